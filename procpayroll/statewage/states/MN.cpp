// Minnesota's odd rules: the quarter's weeks from the preparer's "MNSUI" item, and the account
// number as a base of eight digits and a suffix of three.
#include <cstdlib>
#include <string>

#include "procpayroll/statewage/functions.h"

using vosk::statewage::Value;

// The number the item's first two characters begin with; 13 unless it is 12, 13 or 14.
VOSK_STATEWAGE_FUNCTION(MN, weeks_in_quarter, Number) {
    const int weeks = std::atoi(ctx.Text("prep.item.2").substr(0, 2).c_str());
    return Value::Of(weeks < 12 || weeks > 14 ? 13.0 : static_cast<double>(weeks));
}

// The account's digits without a suffix: the first 7 of 10, the first 8 of 11, else the first 8
// (all of fewer), zero-filled on the left to 8.
VOSK_STATEWAGE_FUNCTION(MN, account_base, Text) {
    const std::string digits = ctx.Text("digits(tax.AccountNumber)");
    std::string base = digits.substr(0, digits.size() == 10 ? 7 : 8);
    if (base.size() < 8) base.insert(0, 8 - base.size(), '0');
    return Value::Of(base);
}

// The last 3 digits of an account of 10 or 11; else "000".
VOSK_STATEWAGE_FUNCTION(MN, account_suffix, Text) {
    const std::string digits = ctx.Text("digits(tax.AccountNumber)");
    return Value::Of(digits.size() == 10 || digits.size() == 11 ? digits.substr(digits.size() - 3) : std::string("000"));
}
