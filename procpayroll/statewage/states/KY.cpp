// Kentucky's odd rules: the account number in Kentucky's form with its letter suffix, and the
// rate written as its decimals after the point.
#include <string>

#include "outside/kvtmisc/numbers.h"
#include "procpayroll/statewage/engine.h"
#include "procpayroll/statewage/functions.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The account's letters and digits: six are zeros and the six and a blank; seven (six digits and
// a letter) are zero-filled to nine; eight get a blank; any other length stays. Seven that end in
// a digit would lose that digit in the file's account field, so the company fails, naming it.
VOSK_STATEWAGE_FUNCTION(KY, account, Text) {
    std::string n = ctx.Text("alnum(tax.AccountNumber)");
    if (n.size() == 6) {
        n = "00" + n + " ";
    } else if (n.size() == 7) {
        if (IsDigit(n.back()))
            throw vosk::statewage::WriterError("Company " + ctx.Text("company.Code") + ": the account number " +
                                               ctx.Text("tax.AccountNumber") +
                                               " has seven letters and digits ending in a digit, which the file's account "
                                               "field would drop; a Kentucky account is 6 digits, 6 digits and a letter, 8 or "
                                               "10 digits.");
        n = "00" + n;
    } else if (n.size() == 8) {
        n += " ";
    }
    return vosk::statewage::Value::Of(n);
}

// The ninth character of the account when it is no digit (a letter or the blank); else nothing.
VOSK_STATEWAGE_FUNCTION(KY, account_suffix, Text) {
    const std::string n = ctx.Text("account");
    return vosk::statewage::Value::Of(n.size() >= 9 && !IsDigit(n[8]) ? std::string(1, n[8]) : std::string());
}

// The rate's decimals from its point, zero-filled on the right to six characters: 0.027 is
// ".02700".
VOSK_STATEWAGE_FUNCTION(KY, rate_text, Text) {
    std::string text = fmtd(ctx.Number("tax.Rate"), 0, 5).GetString();
    const size_t point = text.find('.');
    if (point != std::string::npos) text = text.substr(point);
    if (text.size() < 6) text.append(6 - text.size(), '0');
    return vosk::statewage::Value::Of(text);
}
