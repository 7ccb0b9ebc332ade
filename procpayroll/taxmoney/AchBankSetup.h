// What the ACH file step requires of an ACH set-up's bank before it writes a file.
#pragma once

#include <string>

namespace vosk::procpayroll::taxmoney {

// Why the set-up's originating bank (ODFI) cannot go into a file, naming the set-up; empty when
// it can. The ODFI is the originating DFI's routing number as the set-up keeps it: all nine digits
// with a check digit that holds (the batch headers carry its first eight). It is never derived from the immediate
// origin, which is often the company's tax ID: a set-up without one is refused, so that no batch
// header or trace number names a bank that is not one.
std::string AchOdfiProblem(const std::string& setupId, const std::string& originatingDfi);

}  // namespace vosk::procpayroll::taxmoney
