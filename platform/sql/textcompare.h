// The database's comparison of texts, for code that groups or matches values read from it the
// way its statements would: letters of ASCII and Windows-1252 without regard to case, trailing
// blanks not counted ('abc' = 'ABC  '). The same rule as the VOSK_CI collation on either back end.
#pragma once

#include <string_view>

namespace vosk::sql {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int CompareTexts(std::string_view a, std::string_view b);

inline bool SameText(std::string_view a, std::string_view b) { return CompareTexts(a, b) == 0; }

}  // namespace vosk::sql
