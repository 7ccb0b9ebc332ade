#include "procpayroll/statewage/fields.h"

#include <strings.h>

#include <cmath>
#include <cstdio>

#include "outside/kvtmisc/numbers.h"

namespace vosk::statewage {

void AppendLeft(std::string& out, std::string_view text, int width) {
    if (width <= 0) return;
    const size_t w = static_cast<size_t>(width);
    if (text.size() >= w) {
        out.append(text.data(), w);
    } else {
        out.append(text.data(), text.size());
        out.append(w - text.size(), ' ');
    }
}

void AppendXmlEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

CString ULEFT(const CString& text, int width) {
    std::string out;
    AppendLeft(out, std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())), width);
    return CString(out.c_str());
}

RightStatus AppendRight(std::string& out, double value, int width) {
    if (width <= 0) return RightStatus::Ok;
    double whole = ::round(value, 0);
    if (whole == 0) whole = 0;  // a negative fraction rounds to zero, never to "-0"
    if (whole < 0) {
        out.append(static_cast<size_t>(width), '0');
        return RightStatus::Negative;
    }
    char digits[64];
    int n = 0;
    if (whole < 1e18) {
        // The whole number's digits, without the cost of a formatted print for every amount.
        unsigned long long v = static_cast<unsigned long long>(whole);
        char reversed[24];
        do {
            reversed[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    } else {
        n = std::snprintf(digits, sizeof digits, "%.0f", whole);
        if (n < 0 || n >= static_cast<int>(sizeof digits)) n = static_cast<int>(sizeof digits) - 1;
    }
    if (n > width) {
        out.append(digits + (n - width), static_cast<size_t>(width));
        return RightStatus::TooWide;
    }
    out.append(static_cast<size_t>(width - n), '0');
    out.append(digits, static_cast<size_t>(n));
    return RightStatus::Ok;
}

CString RIGHT(double value, int width) {
    std::string out;
    AppendRight(out, value, width);
    return CString(out.c_str());
}

std::string StandardSsn(std::string_view ssn) {
    std::string digits;
    for (char c : ssn)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() != 9 || digits == "000000000" || digits == "999999999") return "I        ";
    return digits;
}

namespace {

struct StateCode {
    const char* abbreviation;
    const char* code;
};

// The federal numeric codes of the states, the District of Columbia and the territories
// (FIPS 5-2).
constexpr StateCode kStateCodes[] = {
    {"AL", "01"}, {"AK", "02"}, {"AZ", "04"}, {"AR", "05"}, {"CA", "06"}, {"CO", "08"}, {"CT", "09"},
    {"DE", "10"}, {"DC", "11"}, {"FL", "12"}, {"GA", "13"}, {"HI", "15"}, {"ID", "16"}, {"IL", "17"},
    {"IN", "18"}, {"IA", "19"}, {"KS", "20"}, {"KY", "21"}, {"LA", "22"}, {"ME", "23"}, {"MD", "24"},
    {"MA", "25"}, {"MI", "26"}, {"MN", "27"}, {"MS", "28"}, {"MO", "29"}, {"MT", "30"}, {"NE", "31"},
    {"NV", "32"}, {"NH", "33"}, {"NJ", "34"}, {"NM", "35"}, {"NY", "36"}, {"NC", "37"}, {"ND", "38"},
    {"OH", "39"}, {"OK", "40"}, {"OR", "41"}, {"PA", "42"}, {"RI", "44"}, {"SC", "45"}, {"SD", "46"},
    {"TN", "47"}, {"TX", "48"}, {"UT", "49"}, {"VT", "50"}, {"VA", "51"}, {"WA", "53"}, {"WV", "54"},
    {"WI", "55"}, {"WY", "56"}, {"AS", "60"}, {"GU", "66"}, {"MP", "69"}, {"PR", "72"}, {"VI", "78"},
};

}  // namespace

const char* NumericState(std::string_view abbreviation) {
    if (abbreviation.size() != 2) return "";
    for (const StateCode& s : kStateCodes)
        if (strncasecmp(s.abbreviation, abbreviation.data(), 2) == 0) return s.code;
    return "";
}

ZipParts SplitZip(std::string_view zip) {
    std::string digits;
    for (char c : zip)
        if (c >= '0' && c <= '9') digits += c;
    ZipParts parts;
    parts.five = digits.substr(0, 5);
    if (digits.size() == 9) parts.extension = digits.substr(5, 4);
    return parts;
}

void AppendZipExtension(std::string& out, const ZipParts& zip, int width) {
    if (zip.extension.empty()) {
        AppendLeft(out, "", width);
    } else if (width >= 5) {
        AppendLeft(out, "-" + zip.extension, width);
    } else {
        AppendLeft(out, zip.extension, width);
    }
}

}  // namespace vosk::statewage
