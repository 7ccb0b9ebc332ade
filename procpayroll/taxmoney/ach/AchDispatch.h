// The writer's outside world over COM: adaptors that read an ACH transfer record and the system
// object's CTX look-ups by member name, as the ACH file step has them (late bound, so that the
// step builds without the components' headers). Failures of the objects raise _com_error, which
// passes out of the writer to the step.
#pragma once

#include "platform/com/comdef.h"
#include "procpayroll/taxmoney/ach/AchTransfer.h"

namespace vosk::ach {

// An ACH transfer record ("VoskCompany.CAchTransfer"): each value is the record's property of
// that name, or its stored field when it has no such property; SaveChanges saves the record.
class DispatchAchTransfer : public AchTransfer {
public:
    explicit DispatchAchTransfer(IDispatch* record);
    ~DispatchAchTransfer() override;
    DispatchAchTransfer(const DispatchAchTransfer&) = delete;
    DispatchAchTransfer& operator=(const DispatchAchTransfer&) = delete;

    std::string transCode() override;
    std::string transit() override;
    std::string account() override;
    double amount() override;
    std::string addendum() override;
    std::string ID() override;
    std::string name() override;
    std::string entryDesc() override;
    std::string entryType() override;
    std::string country() override;
    long skipFlag() override;
    std::string sourceGuid() override;
    std::string traceNumber() override;
    void put_traceNumber(const std::string& trace) override;
    void SaveChanges() override;

private:
    std::string Text(const char* name);
    IDispatch* record_;
};

// The CTX chain through the system object: GetEntity(ProgID, filter, 512) for each record, found
// when the answer is not a new object. Values put into the filters have their quotes doubled.
class DispatchAchLookups : public AchLookups {
public:
    explicit DispatchAchLookups(IDispatch* system);
    ~DispatchAchLookups() override;
    DispatchAchLookups(const DispatchAchLookups&) = delete;
    DispatchAchLookups& operator=(const DispatchAchLookups&) = delete;

    std::optional<std::string> TransferSourceGuid(const std::string& guid) override;
    std::optional<CheckHistory> CheckHistoryByTrans(const std::string& guid) override;
    std::optional<std::string> SystemBankAccountGuid(const std::string& accountId) override;
    std::optional<std::string> CompanyBankAccountGuid(const std::string& accountId, const std::string& co) override;
    std::optional<BankAccountDetail> BankAccountDetailByGuid(const std::string& accountGuid) override;

private:
    // The record the filter selects, or null when there is none.
    IDispatchPtr Find(const char* progId, const std::string& filter);
    IDispatch* system_;
};

}  // namespace vosk::ach
