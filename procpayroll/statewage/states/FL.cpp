// Florida's odd rules: the SSN rule that numbers the unusable ones within their company, the
// warning for a company with too many of them, and the ZIP code filled with nines.
#include <string>

#include "procpayroll/statewage/functions.h"

namespace {

std::string Digits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

bool Unusable(const std::string& digits) {
    static const char* kRefused[] = {"000000000", "111111111", "333333333", "999999999", "123456789"};
    if (digits.size() != 9) return true;
    for (const char* r : kRefused)
        if (digits == r) return true;
    return false;
}

}  // namespace

// 1 when the employee's SSN cannot be used.
VOSK_STATEWAGE_FUNCTION(FL, bad_ssn, Number) {
    return vosk::statewage::Value::Of(Unusable(Digits(ctx.Text("detail.ssn"))) ? 1.0 : 0.0);
}

// The SSN's digits; an unusable one is "00000000" and its number among the company's unusable
// SSNs, kept to its last nine characters.
VOSK_STATEWAGE_FUNCTION(FL, ssn, Text) {
    std::string digits = Digits(ctx.Text("detail.ssn"));
    if (!Unusable(digits)) return vosk::statewage::Value::Of(digits);
    std::string numbered = "00000000" + std::to_string(static_cast<long>(ctx.Number("company.bad")) + 1);
    return vosk::statewage::Value::Of(numbered.substr(numbered.size() - 9));
}

// 1 when the company has more than 25 unusable SSNs or they are at least a tenth of its
// employees (the ratio in single precision, as the state's rule reads it).
VOSK_STATEWAGE_FUNCTION(FL, too_many_bad_ssns, Number) {
    const long bad = static_cast<long>(ctx.Number("company.bad"));
    const long count = static_cast<long>(ctx.Number("company.count"));
    const float ratio = count < 1 ? 0.0f : static_cast<float>(bad) / static_cast<float>(count);
    return vosk::statewage::Value::Of(bad > 25 || ratio >= 0.1f ? 1.0 : 0.0);
}

// The company ZIP code's digits, filled with nines to nine: a five-digit ZIP gets "9999".
VOSK_STATEWAGE_FUNCTION(FL, zip, Text) {
    std::string digits = Digits(ctx.Text("company.Zip"));
    digits.resize(10, '9');
    return vosk::statewage::Value::Of(digits.substr(0, 9));
}

// Virginia numbers and counts its unusable SSNs by the same rule.
VOSK_STATEWAGE_SHARED(VA, FL, bad_ssn);
VOSK_STATEWAGE_SHARED(VA, FL, ssn);
VOSK_STATEWAGE_SHARED(VA, FL, too_many_bad_ssns);
