// Tennessee's odd rule: the account number's digits, of which a number of more than six digits that
// begins with a zero keeps the six after that zero.
#include <string>

#include "procpayroll/statewage/functions.h"

VOSK_STATEWAGE_FUNCTION(TN, account, Text) {
    const std::string digits = ctx.Text("digits(tax.AccountNumber)");
    if (digits.size() > 6 && digits[0] == '0') return vosk::statewage::Value::Of(digits.substr(1, 6));
    return vosk::statewage::Value::Of(digits);
}
