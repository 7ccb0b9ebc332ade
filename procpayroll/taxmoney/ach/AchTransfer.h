// What the ACH file writer reads of the outside world: the transfer record of each entry and, for
// CTX entries, the look-ups that find the paying bank account. Both are interfaces, so that the
// writer works without COM: the ACH file step hands it adaptors over the company and system
// objects, the tests hand it plain records.
#pragma once

#include <optional>
#include <string>

namespace vosk::ach {

// One money movement of an ACH batch. Texts are Windows-1252. A failing read or save throws; the
// exception passes out of the writer to its caller.
class AchTransfer {
public:
    virtual ~AchTransfer() = default;
    virtual std::string transCode() = 0;   // its last two characters are the transaction code
    virtual std::string transit() = 0;     // receiving DFI routing number with check digit
    virtual std::string account() = 0;     // receiver's DFI account number
    virtual double amount() = 0;           // signed dollars
    virtual std::string addendum() = 0;    // payment-related information, empty for none
    virtual std::string ID() = 0;          // receiver identification number
    virtual std::string name() = 0;        // receiver name
    virtual std::string entryDesc() = 0;
    virtual std::string entryType() = 0;
    virtual std::string country() = 0;     // ISO destination country of an IAT entry
    virtual long skipFlag() = 0;           // 1 marks the offset record of a group
    virtual std::string sourceGuid() = 0;
    virtual std::string traceNumber() = 0;
    virtual void put_traceNumber(const std::string& trace) = 0;
    virtual void SaveChanges() = 0;
};

struct CheckHistory {
    std::string co;
    std::string accountId;
    std::string remittanceSegments;  // a decimal segment count, "*", then the X12 segments
};

struct BankAccountDetail {
    std::string routingNumber;
    std::string accountNumber;
};

// The system object's look-ups of the CTX chain; each answers nothing when no record is found.
class AchLookups {
public:
    virtual ~AchLookups() = default;
    // The sourceGuid of the ACH transfer whose GUID is `guid`.
    virtual std::optional<std::string> TransferSourceGuid(const std::string& guid) = 0;
    // The check history whose transaction GUID ("Trans") is `guid`.
    virtual std::optional<CheckHistory> CheckHistoryByTrans(const std::string& guid) = 0;
    // The GUID of the service bureau's bank account `accountId`.
    virtual std::optional<std::string> SystemBankAccountGuid(const std::string& accountId) = 0;
    // The GUID of company `co`'s bank account `accountId`.
    virtual std::optional<std::string> CompanyBankAccountGuid(const std::string& accountId, const std::string& co) = 0;
    // The detail of the bank account whose GUID is `accountGuid`.
    virtual std::optional<BankAccountDetail> BankAccountDetailByGuid(const std::string& accountGuid) = 0;
};

}  // namespace vosk::ach
