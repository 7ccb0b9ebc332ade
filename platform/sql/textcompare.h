// The database's comparison of texts, for code that groups or matches values read from it the
// way its statements would: letters of ASCII and Windows-1252 without regard to case, trailing
// blanks not counted ('abc' = 'ABC  '), marks counted (Celik and Çelik differ), a letter with marks
// sorted with its plain letter (Celik, Çelik, Cooper). Equal where the VOSK_CI collation of either
// back end finds texts equal, and in the order both back ends give letters; a server's collation
// orders punctuation otherwise (`{k1}`, `k_1`, `K-1`, `k1` sort differently there), so code that must
// put texts with punctuation in a server's ORDER BY asks the database for that order.
#pragma once

#include <string_view>

namespace vosk::sql {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int CompareTexts(std::string_view a, std::string_view b);

inline bool SameText(std::string_view a, std::string_view b) { return CompareTexts(a, b) == 0; }

// Whether `text` is ASCII letters, digits and blanks only: a text that the collations of both
// back ends, and SameText, find equal to the same texts (code that matches such keys itself
// keeps to them and leaves any other text to the database).
inline bool PlainText(std::string_view text) {
    for (char c : text)
        if (!(c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

}  // namespace vosk::sql
