#include "procpayroll/taxmoney/TransferRules.h"

namespace vosk::procpayroll::taxmoney {

namespace {
// The federal codes' variants as the liability step writes them.
const char* const kVariantsOfSS[] = {"", "43", "PR", "43PR"};
}  // namespace

bool IsThirdPartySickPay(const CString& checkAttributes) { return checkAttributes.CompareNoCase("3Pty") == 0; }

bool IsReversal(const CString& checkAttributes) { return checkAttributes.CompareNoCase("Rev") == 0; }

bool ReversesThirdPartySickPay(const CString& reversed) {
    return reversed.CompareNoCase("3Pty") == 0 || reversed.CompareNoCase("*3Pty") == 0;
}

bool SocialSecurityDeferral::DeferredVariant(const CString& code, CString* variant) {
    if (code.GetLength() < 11 || code.Left(2) != "SS") return false;
    CString tail = code.Right(9);
    if (tail != "COVID21-R" && tail != "COVID22-R") return false;
    if (variant) *variant = code.Mid(2, code.GetLength() - 11);
    return true;
}

void SocialSecurityDeferral::Scan(const CString& code, double amount) {
    CString variant;
    if (amount != 0 && DeferredVariant(code, &variant)) deferred_.insert(variant);
}

bool SocialSecurityDeferral::LeavesOut(const CString& code) const {
    CString variant;
    if (DeferredVariant(code, &variant)) return deferred_.count(variant) != 0;
    for (const char* v : kVariantsOfSS) {
        if (code == CString("SS") + v + "-R") return deferred_.count(v) != 0;
    }
    return false;
}

}  // namespace vosk::procpayroll::taxmoney
