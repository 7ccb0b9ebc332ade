// The fixed-width field functions of the state wage files, as every writer uses them.
//
// ULEFT cuts or blank-fills a text and keeps its letter case. RIGHT writes a number as the
// nearest whole number (halves away from zero, by the system's one rounding rule), right-justified
// and zero-filled; what it does with a negative value or a number too wide for its field is
// reported to the caller, which names the field. The standard SSN rule, the numeric state codes
// and the ZIP code parts are here too, so every writer applies them the same way.
#pragma once

#include <string>
#include <string_view>

#include "platform/mfc/cstring.h"

namespace vosk::statewage {

// `text` at the left of exactly `width` characters: cut when longer, blanks on the right.
void AppendLeft(std::string& out, std::string_view text, int width);
CString ULEFT(const CString& text, int width);

enum class RightStatus { Ok, Negative, TooWide };
// RIGHT(value, width) appended to `out`: the nearest whole number, zero-filled on the left. A
// value whose whole number is negative is written as zeros (Negative); a number with more digits
// than the field is written as its last `width` digits (TooWide) — the caller fails the file.
RightStatus AppendRight(std::string& out, double value, int width);
CString RIGHT(double value, int width);

// The standard SSN rule: the digits of the number, or "I" and eight blanks when they are not
// nine, or are all zeros or all nines.
std::string StandardSsn(std::string_view ssn);

// The two-digit federal (FIPS) code of a state, district or territory abbreviation, ignoring
// letter case ("NV" "32", "PR" "72"); empty for an abbreviation that has none.
const char* NumericState(std::string_view abbreviation);

// `text` with XML's markup characters as entities: & " ' < > become &amp; &quot; &apos; &lt; &gt;.
void AppendXmlEscaped(std::string& out, std::string_view text);

// A ZIP code taken from its digits: the first five, and the four-digit extension when the code
// holds nine digits ("12345-6789" and "123456789" alike); an extension is empty otherwise.
struct ZipParts {
    std::string five, extension;
};
ZipParts SplitZip(std::string_view zip);
// The extension as a field of `width` characters shows it: five characters are "-" and the four
// digits, four characters the digits alone; blanks when there is none.
void AppendZipExtension(std::string& out, const ZipParts& zip, int width);

}  // namespace vosk::statewage
