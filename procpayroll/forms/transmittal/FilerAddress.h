// The filer's address lines of a transmittal (W-3, 1096): line 1 is the first street line, else
// the second; the second street line, when line 1 has the first, goes on line 2; the city line
// ("<city>, <state>  <zip>", two blanks before the ZIP code) follows on the first free line.
#pragma once

#include <string>

namespace vosk::forms {

struct FilerAddressLines {
    std::string line1, line2, line3;
};

inline FilerAddressLines FilerLines(const std::string& address1, const std::string& address2,
                                    const std::string& city, const std::string& state, const std::string& zip) {
    FilerAddressLines lines;
    lines.line1 = address1;
    (lines.line1.empty() ? lines.line1 : lines.line2) = address2;
    const std::string cityLine = city + ", " + state + "  " + zip;
    (lines.line2.empty() ? lines.line2 : lines.line3) = cityLine;
    return lines;
}

}  // namespace vosk::forms
