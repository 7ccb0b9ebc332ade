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
    const bool eight = originatingDfi.size() == 8 && AllDigits(originatingDfi);
    const bool nine = originatingDfi.size() == 9 && AllDigits(originatingDfi);
    const std::string given = "The originating DFI \"" + originatingDfi + "\" of the ACH set-up '" + setupId + "'";
    if (nine && !vosk::banking::IsRoutingNumber(originatingDfi)) return given + " fails the routing number's check digit" + end;
    if (!eight && !nine) return given + " is no routing number (eight digits, or nine with the check digit)" + end;
    return {};
}

}  // namespace vosk::procpayroll::taxmoney
