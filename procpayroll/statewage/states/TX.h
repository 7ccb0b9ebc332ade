// Texas's county table: the code of a Texas county's name, which the Texas writer counts its
// employees by.
#pragma once

#include <string_view>

namespace vosk::statewage {

// The code of a county named exactly as in the table, letter case aside (no blank trimmed, no part
// of a name); 0 for any other text.
long GetCountyCode(std::string_view name);
// The table's size and its n-th name (1-based), whose code is 2n - 1.
int CountyCount();
const char* CountyName(int n);

}  // namespace vosk::statewage
