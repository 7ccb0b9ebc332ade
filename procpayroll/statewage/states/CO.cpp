// Colorado's odd rules.
#include "procpayroll/statewage/functions.h"

// The seasonal indicator: "S" for a seasonal employee, else blank.
VOSK_STATEWAGE_FUNCTION(CO, seasonal, Text) {
    return vosk::statewage::Value::Of(std::string(ctx.Number("detail.seasonal") != 0 ? "S" : ""));
}
