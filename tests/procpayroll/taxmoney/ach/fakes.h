// Plain stand-ins for the writer's outside world: a transfer record and the CTX look-ups.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "procpayroll/taxmoney/ach/AchTransfer.h"

namespace vosk::ach::testing {

struct Transfer : AchTransfer {
    std::string code = "22", routing = "123456780", acct = "12345", add, id, nm, desc = "DIRDEP", type = "Pay",
                ctry, source, trace;
    double amt = 10.00;
    long skip = 0;
    int saves = 0;

    std::string transCode() override { return code; }
    std::string transit() override { return routing; }
    std::string account() override { return acct; }
    double amount() override { return amt; }
    std::string addendum() override { return add; }
    std::string ID() override { return id; }
    std::string name() override { return nm; }
    std::string entryDesc() override { return desc; }
    std::string entryType() override { return type; }
    std::string country() override { return ctry; }
    long skipFlag() override { return skip; }
    std::string sourceGuid() override { return source; }
    std::string traceNumber() override { return trace; }
    void put_traceNumber(const std::string& t) override { trace = t; }
    void SaveChanges() override { ++saves; }
};

struct Lookups : AchLookups {
    std::map<std::string, std::string> transferSource;  // transfer GUID -> its sourceGuid
    std::map<std::string, CheckHistory> checks;          // Trans -> check history
    std::map<std::string, std::string> systemAccounts;   // accountId -> GUID
    std::map<std::pair<std::string, std::string>, std::string> companyAccounts;  // (accountId, co) -> GUID
    std::map<std::string, BankAccountDetail> details;    // account GUID -> detail

    template <class M, class K>
    static auto Find(const M& m, const K& k) -> std::optional<typename M::mapped_type> {
        const auto it = m.find(k);
        if (it == m.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> TransferSourceGuid(const std::string& g) override { return Find(transferSource, g); }
    std::optional<CheckHistory> CheckHistoryByTrans(const std::string& g) override { return Find(checks, g); }
    std::optional<std::string> SystemBankAccountGuid(const std::string& a) override { return Find(systemAccounts, a); }
    std::optional<std::string> CompanyBankAccountGuid(const std::string& a, const std::string& co) override {
        return Find(companyAccounts, std::make_pair(a, co));
    }
    std::optional<BankAccountDetail> BankAccountDetailByGuid(const std::string& g) override { return Find(details, g); }

    // One child-support payment: transfer GUID "T1" names the check history "P1" of company
    // "DEMO", paid from the service bureau's account "SB1" with the given remittance text.
    static Lookups OnePayment(const std::string& remittance) {
        Lookups l;
        l.checks["P1"] = CheckHistory{"DEMO", "SB1", remittance};
        l.systemAccounts["SB1"] = "A-SB1";
        l.details["A-SB1"] = BankAccountDetail{"091000019", "55500012"};
        return l;
    }
};

}  // namespace vosk::ach::testing
