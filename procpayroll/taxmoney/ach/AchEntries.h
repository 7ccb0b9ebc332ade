// One batch of one standard entry class in a NACHA file: the batch header, the entry details and
// their addenda, written into a CAchFile. CPPDEntries and CCCDEntries write PPD and CCD batches
// (service class 200, debits and credits); CCTXEntries (CtxEntries.h) writes CTX batches. The
// IAT operations live in the base class and are shared by all three.
//
// An entry the file could not carry validly is refused before anything of it is written: the
// operation answers false and lastError says why (a transaction code that is not two digits, a
// receiving DFI identification that is not nine digits, an amount beyond the field, a debit in a
// credits-only batch, trace numbers used up, a prenotification with an amount); the reason names
// the entry (its identification and name) and the receiving account. An identification number is
// written without the blanks it begins with. Errors of the transfer record pass out as thrown.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "procpayroll/taxmoney/ach/AchFile.h"
#include "procpayroll/taxmoney/ach/AchTransfer.h"

namespace vosk::ach {

// The fourteen texts of an IAT entry's addenda that do not come from the transfer record.
struct IatParties {
    std::string originatorName;
    std::string originatorStreet;
    std::string originatorCity;
    std::string originatorState;
    std::string originatorCountryPostalCode;
    std::string originatingDfiName;
    std::string originatingDfiId;
    std::string receivingDfiName;
    std::string receivingDfiQualifier;
    std::string receivingDfiId;
    std::string receiverStreet;
    std::string receiverCity;
    std::string receiverState;
    std::string receiverPostalCode;
};

class CAchEntries {
public:
    CAchEntries(CAchFile* file, AchLookups* system, std::string entryClassCode);
    virtual ~CAchEntries() = default;
    CAchEntries(const CAchEntries&) = delete;
    CAchEntries& operator=(const CAchEntries&) = delete;

    // Service class and standard entry class come from the subclass.
    virtual bool WriteBatchHeader(std::string_view description, std::string_view odfi,
                                  const std::tm& descriptiveDate, const std::tm& effectiveDate) = 0;
    virtual bool WriteIatBatchHeader(std::string_view description, std::string_view originatorId,
                                     const std::tm& descriptiveDate, const std::tm& effectiveDate,
                                     std::string_view destinationCountry, std::string_view destinationCurrency,
                                     std::string_view odfi) = 0;

    virtual bool WriteBatchHeaderRecord(std::string_view serviceClassCode, std::string_view entryClass,
                                        std::string_view description, std::string_view odfi,
                                        const std::tm& descriptiveDate, const std::tm& effectiveDate);
    virtual bool WriteIatBatchHeaderRecord(std::string_view serviceClassCode, std::string_view entryClass,
                                           std::string_view description, std::string_view originatorId,
                                           const std::tm& descriptiveDate, const std::tm& effectiveDate,
                                           std::string_view destinationCountry,
                                           std::string_view destinationCurrency, std::string_view odfi);

    // One entry with its optional "05" addenda; the trace number goes back to the transfer, which
    // is saved. False when the entry was refused (nothing written) or the stream failed.
    virtual bool AddEntry(AchTransfer& transfer);
    // One IAT entry with its seven addenda.
    virtual bool AddIatEntry(AchTransfer& transfer, const IatParties& parties);

    // The entry detail records; they answer the trace number written.
    virtual std::string WriteEntryDetail(std::string_view transactionCode, std::string_view rdfi,
                                         std::string_view account, double amount);
    virtual std::string WriteIatEntryDetail(std::string_view transactionCode, std::string_view rdfi,
                                            std::string_view account, double amount);
    virtual bool WriteAddenda(std::string_view text);
    virtual bool WriteIatAddenda(AchTransfer& transfer, const IatParties& parties);

    std::string companyName;
    std::string companyId;
    std::string companyDiscretionaryData;
    std::string entryDescription;
    std::string individualName;
    std::string individualId;
    std::string discretionaryData;
    std::string senderId;
    std::string descriptiveDateOption;
    CAchFile* file;
    int hasAddenda = 0;
    AchLookups* system;
    std::string entryClassCode;
    // Why the last refused entry was refused.
    std::string lastError;

protected:
    // The parts of an entry that every class forms the same way.
    struct EntryFields {
        std::string transactionCode;
        std::string rdfi;
        std::string account;
        double amount = 0;
        std::int64_t cents = 0;
    };
    // Forms the entry's fields from the transfer and checks that the file can carry them; false
    // (lastError set) when it cannot. An account wider than `accountWidth` is refused, never cut.
    static constexpr std::size_t kDomesticAccountWidth = 17, kIatAccountWidth = 35;
    bool FormEntry(AchTransfer& transfer, EntryFields& entry, std::size_t accountWidth = kDomesticAccountWidth);
    bool FormBankNumbers(AchTransfer& transfer, EntryFields& entry, std::size_t accountWidth);
    // Counts an entry detail record that was written: counters, hash, totals.
    void CountEntry(std::string_view transactionCode, std::string_view rdfi, std::int64_t cents);
    // Counts an addenda record that was written.
    void CountAddenda();
    // Refuses the entry: lastError names it (EntryLabel) and says why.
    bool Refuse(std::string why);
    // The entry being written, for a refusal: its identification number and name as set.
    std::string EntryLabel() const;
    // Whether the current batch accepts only credits.
    bool CreditsOnly() const;
};

class CPPDEntries : public CAchEntries {
public:
    CPPDEntries(CAchFile* file, AchLookups* system) : CAchEntries(file, system, "PPD") {}
    bool WriteBatchHeader(std::string_view description, std::string_view odfi, const std::tm& descriptiveDate,
                          const std::tm& effectiveDate) override;
    bool WriteIatBatchHeader(std::string_view description, std::string_view originatorId,
                             const std::tm& descriptiveDate, const std::tm& effectiveDate,
                             std::string_view destinationCountry, std::string_view destinationCurrency,
                             std::string_view odfi) override;
};

class CCCDEntries : public CAchEntries {
public:
    CCCDEntries(CAchFile* file, AchLookups* system) : CAchEntries(file, system, "CCD") {}
    bool WriteBatchHeader(std::string_view description, std::string_view odfi, const std::tm& descriptiveDate,
                          const std::tm& effectiveDate) override;
    bool WriteIatBatchHeader(std::string_view description, std::string_view originatorId,
                             const std::tm& descriptiveDate, const std::tm& effectiveDate,
                             std::string_view destinationCountry, std::string_view destinationCurrency,
                             std::string_view odfi) override;
};

// Amount in whole cents, rounded by the system's money rule; -1 when it cannot be a field's figure.
std::int64_t AmountCents(double amount);

}  // namespace vosk::ach
