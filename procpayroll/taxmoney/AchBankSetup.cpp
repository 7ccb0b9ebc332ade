#include "procpayroll/taxmoney/AchBankSetup.h"

#include "outside/kvtmisc/banking.h"

namespace vosk::procpayroll::taxmoney {

namespace {

bool AllDigits(const std::string& s) {
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

}  // namespace

std::string AchOdfiProblem(const std::string& setupId, const std::string& originatingDfi) {
    const std::string setup = "The ACH set-up '" + setupId + "'";
    const std::string end = "; the file will not be created.";
    if (originatingDfi.find_first_not_of(' ') == std::string::npos)
        return setup + " names no originating bank (ODFI): enter its routing number as the originating DFI" + end;
    // The nine digits with the check digit, so that a digit typed wrong or left out is caught
    // here: eight digits carry no check, and the batch headers would name a bank that may not
    // be one.
    const bool nine = originatingDfi.size() == 9 && AllDigits(originatingDfi);
    const std::string given = "The originating DFI \"" + originatingDfi + "\" of the ACH set-up '" + setupId + "'";
    if (nine && !vosk::banking::IsRoutingNumber(originatingDfi)) return given + " fails the routing number's check digit" + end;
    if (!nine) return given + " is no routing number (nine digits with the check digit)" + end;
    return {};
}

}  // namespace vosk::procpayroll::taxmoney
