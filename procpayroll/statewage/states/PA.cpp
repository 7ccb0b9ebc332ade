// Pennsylvania's odd rules: the account number as the tax record keeps it, and the weeks in the
// quarter the preparer's "PASUI" item gives.
#include <cctype>
#include <string>

#include "procpayroll/statewage/functions.h"

// The account number, cut before its first space when that space follows at least two characters.
VOSK_STATEWAGE_FUNCTION(PA, account, Text) {
    std::string account = ctx.Text("tax.AccountNumber");
    const size_t space = account.find(' ');
    if (space != std::string::npos && space >= 2) account.resize(space);
    return vosk::statewage::Value::Of(account);
}

// The weeks in the quarter: the number the first two characters of the item's weeks begin with,
// 12 to 14; 13 for any other text, an empty one included.
VOSK_STATEWAGE_FUNCTION(PA, weeks_in_quarter, Number) {
    const std::string weeks = ctx.Text("prep.item.2").substr(0, 2);
    int n = 0;
    for (char c : weeks) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = n * 10 + (c - '0');
    }
    return vosk::statewage::Value::Of(n >= 12 && n <= 14 ? static_cast<double>(n) : 13.0);
}
