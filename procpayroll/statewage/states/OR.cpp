// Oregon's odd rule: the hours worked as a whole number written as text, "999" when they need more
// than three characters.
#include <string>

#include "outside/kvtmisc/numbers.h"
#include "procpayroll/statewage/functions.h"

VOSK_STATEWAGE_FUNCTION(OR, hours, Text) {
    CString text = fmt(ctx.Number("detail.QHours"), 0);
    if (text.GetLength() > 3) return vosk::statewage::Value::Of(std::string("999"));
    return vosk::statewage::Value::Of(std::string(text.GetString()));
}
