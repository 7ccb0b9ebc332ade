// New Jersey's odd rules: the SSNs the state refuses, the employee's name in plain letters, the
// base weeks of the database's procedure, the account zero-filled on the right and the year's last
// digit.
#include <cstdlib>
#include <string>

#include "outside/kvtmisc/numbers.h"
#include "procpayroll/statewage/functions.h"

using vosk::statewage::Value;

namespace {

bool Refused(const std::string& digits) {
    if (digits.size() != 9 || digits.compare(0, 3, "000") == 0 || digits[0] == '8' || digits[0] == '9') return true;
    if (digits == "123456789") return true;
    return digits.find_first_not_of(digits[0]) == std::string::npos;  // one digit nine times
}

bool InFile(vosk::statewage::Context& ctx) { return ctx.Number("detail.includeInFile") == 1; }

std::string Letters(const std::string& text) {
    std::string out;
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ') out += c;
    return out;
}

}  // namespace

// 1 for an employee of the file whose SSN the state refuses: left out with a warning.
VOSK_STATEWAGE_FUNCTION(NJ, skipped_ssn, Number) {
    return Value::Of(InFile(ctx) && Refused(ctx.Text("digits(detail.ssn)")) ? 1.0 : 0.0);
}

// 1 for an employee of the file with a usable SSN.
VOSK_STATEWAGE_FUNCTION(NJ, written, Number) {
    return Value::Of(InFile(ctx) && !Refused(ctx.Text("digits(detail.ssn)")) ? 1.0 : 0.0);
}

// The last name, a blank, the first name, a blank and the middle initial, each of its ASCII
// letters and blanks only (the frame has already written a letter with marks in its plain
// letters: "Mu\xF1oz" is "Munoz").
VOSK_STATEWAGE_FUNCTION(NJ, employee_name, Text) {
    const std::string middle = Letters(ctx.Text("detail.middleName"));
    return Value::Of(Letters(ctx.Text("detail.lastname")) + " " + Letters(ctx.Text("detail.firstname")) + " " + middle.substr(0, 1));
}

// The employee's base weeks of the procedure's row, to the whole week, in two characters: 12.6
// is "13", 5 "05", 100 "10"; an employee without a row "00".
VOSK_STATEWAGE_FUNCTION(NJ, base_weeks, Text) {
    const std::string value = ctx.Text("rows(\"KVT_CQMM_NJBaseWeeks\", detail.ssn)");
    if (value.empty()) return Value::Of(std::string("00"));
    std::string text = fmtd(::round(::round(std::atof(value.c_str()), 2), 0), 1, 0).GetString();
    if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
    return Value::Of(text.substr(0, 2));
}

// The account's digits, zero-filled on the right to twelve.
VOSK_STATEWAGE_FUNCTION(NJ, account, Text) {
    std::string digits = ctx.Text("digits(tax.AccountNumber)");
    if (digits.size() < 12) digits.append(12 - digits.size(), '0');
    return Value::Of(digits);
}

// The last digit of the period's year.
VOSK_STATEWAGE_FUNCTION(NJ, year_digit, Text) {
    const std::string year = ctx.Text("period:%y");
    return Value::Of(year.substr(year.empty() ? 0 : year.size() - 1));
}
