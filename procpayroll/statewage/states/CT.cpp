// Connecticut's odd rules: the employee's name cleaned to letters, the excess wages and the
// contribution due of the employer total.
#include "outside/kvtmisc/numbers.h"
#include "procpayroll/statewage/functions.h"

namespace {

// A letter of the Windows-1252 code page (the system's 8-bit texts): A-Z, a-z and the accented
// letters, so a name keeps its accents.
bool IsLetter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F) return true;
    return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

std::string Keep(const std::string& text, bool hyphens) {
    std::string out;
    for (char c : text)
        if (IsLetter(static_cast<unsigned char>(c)) || (hyphens && c == '-')) out += c;
    return out;
}

}  // namespace

// The last name's letters and hyphens, a blank, the first name's letters.
VOSK_STATEWAGE_FUNCTION(CT, employee_name, Text) {
    return vosk::statewage::Value::Of(Keep(ctx.Text("detail.lastname"), true) + " " + Keep(ctx.Text("detail.firstname"), false));
}

// The company's wages above the taxable base.
VOSK_STATEWAGE_FUNCTION(CT, excess, Number) {
    return vosk::statewage::Value::Of(ctx.Number("company.wages") - ctx.Number("company.taxable"));
}

// The company's rate on the period end times its taxable wages, to the cent.
VOSK_STATEWAGE_FUNCTION(CT, contribution_due, Number) {
    return vosk::statewage::Value::Of(::round(ctx.Number("tax.Rate") * ctx.Number("company.taxable"), 2));
}
