// Bank routing and account numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/mfc/cstring.h"

// Nonzero when `transit` is an acceptable US bank routing number: nine digits whose weighted sum
// 3*(d1+d4+d7) + 7*(d2+d5+d8) + (d3+d6+d9) is a multiple of ten. Blanks around the number are
// removed from the argument first. An empty text is accepted, so that callers can report a
// missing number with a message of their own.
int isValidBankTransit(CString& transit);

namespace vosk::banking {

// True when `routing` is exactly nine digits whose check digit holds (the weighted sum above).
// The one routing-number test of the system: saves, the ACH steps and the bank-file reader use it.
bool IsRoutingNumber(std::string_view routing);

// The widest account number a domestic ACH entry carries (its DFI account number field).
inline constexpr std::size_t kAchAccountWidth = 17;

// An account number as a bank file carries it: blanks and "*" taken out, letters in upper case.
std::string AchAccountText(std::string_view account);

// Why `account` cannot be the account number of a domestic ACH entry, as the end of a sentence
// ("is missing", "is longer than 17 characters"); empty when it can.
std::string AchAccountProblem(std::string_view account);

}  // namespace vosk::banking
