// The save rule of a bank account's numbers, shared by the company's and the bureau's bank
// accounts and the agencies paid by ACH: a routing number must hold its check digit and an account
// number must fit a bank file's account field whole, or the record is not saved.
#pragma once

#include <string>

#include "outside/kvtmisc/banking.h"
#include "platform/mfc/cstring.h"

namespace vosk::components {

struct BankNumbers {
    const char* transitField;
    std::string transit;
    const char* accountField;
    std::string account;
};

// Adds to `error` and `fields` why the numbers of `whose` (as "bank account 'OPER'") cannot be
// saved; false when they cannot. With `required` both numbers must be there; else an empty one
// passes (an account that only checks are drawn on has no routing number).
inline bool CheckBankNumbers(const std::string& whose, const BankNumbers& n, bool required, CString& error,
                             CString& fields) {
    bool ok = true;
    auto refuse = [&](const std::string& text, const char* field) {
        ok = false;
        error += (text + "\n").c_str();
        fields += (std::string(field) + ",").c_str();
    };
    std::string transit = n.transit;
    while (!transit.empty() && transit.back() == ' ') transit.pop_back();
    while (!transit.empty() && transit.front() == ' ') transit.erase(0, 1);
    if (transit.empty()) {
        if (required) refuse("The bank transit number of " + whose + " cannot be left blank.", n.transitField);
    } else if (!vosk::banking::IsRoutingNumber(transit)) {
        refuse("The bank transit number " + transit + " of " + whose + " is invalid.", n.transitField);
    }
    const std::string account = vosk::banking::AchAccountText(n.account);
    if (account.empty()) {
        if (required) refuse("The account number of " + whose + " cannot be left blank.", n.accountField);
    } else if (account.size() > vosk::banking::kAchAccountWidth) {
        refuse("The account number " + n.account + " of " + whose + " is longer than " +
                   std::to_string(vosk::banking::kAchAccountWidth) + " characters.",
               n.accountField);
    }
    return ok;
}

}  // namespace vosk::components
