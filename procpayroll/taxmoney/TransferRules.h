// The rules of the transfer step's sections that need no database: which paychecks take part in
// the net-pay and direct-deposit transfers, and which tax rows the social security deferral
// keeps out of the tax transfers.
#pragma once

#include <set>

#include "platform/mfc/cstring.h"

namespace vosk::procpayroll::taxmoney {

// Check attributes compared whole, ignoring letter case: "3Pty" marks a third party sick pay check
// (left out of the transfers), "Rev" a reversal, whose reversed check decides.
bool IsThirdPartySickPay(const CString& checkAttributes);
bool IsReversal(const CString& checkAttributes);
// A reversal is left out when the check it reverses is third party sick pay, "3Pty" or "*3Pty".
bool ReversesThirdPartySickPay(const CString& reversedCheckAttributes);

// The social security deferral: the tax liability step moves a variant's "SS" + variant + "-R"
// liability into "SS" + variant + "COVID21-R" and "...COVID22-R". The money it deferred stays out
// of this payroll's tax transfers: for each variant with a deferred row of an amount other than 0,
// its "-R" row and its deferred rows are left out. Other variants are transferred as usual.
class SocialSecurityDeferral {
public:
    // Feeds one tax row (code and amount) of the scan over the payroll's tax rows.
    void Scan(const CString& code, double amount);
    bool LeavesOut(const CString& code) const;
    bool InEffect() const { return !deferred_.empty(); }

    // The variant of a deferred code ("SS43COVID21-R" -> "43"), or false when the code is none.
    static bool DeferredVariant(const CString& code, CString* variant);

private:
    std::set<CString> deferred_;
};

}  // namespace vosk::procpayroll::taxmoney
