// The work of the ACH file step (CreateAch.h): one ACH batch's transfer records become one NACHA
// file. The setup names the bank and the file; the setup's scripts override texts of the batch
// headers and entries (AchOverrides.h); consecutive records of one company, description, date,
// entry type and IAT country make one NACHA batch (PPD, CCD or CTX); the records' money is posted
// to the service bureau's ledger; the file's name is recorded against the batch.
//
// The step reaches the outside world through AchWorld and writes its log through AchLog, so
// that the whole of it runs against plain records in tests. The file is staged (AchFile.h) and
// appears under its final name only after the database has taken, in one transaction, its row
// (name and bytes), its trace numbers and its ledger postings. A run that fails or is killed
// before that commit leaves none of them and no file, and the next run writes the whole file.
// A run for a batch whose row exists writes no second file: it puts the recorded bytes in place
// under the recorded name when they are not there yet, else does nothing. Only an explicit
// request (`recreateRequested`) writes a batch's file again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/oaidl.h"
#include "procpayroll/taxmoney/AchOverrides.h"
#include "procpayroll/taxmoney/ach/AchEntries.h"
#include "procpayroll/taxmoney/ach/AchFile.h"

namespace vosk::procpayroll::taxmoney {

struct AchSetup {
    std::string outputDirectory, fileName;
    std::string immediateDestination, immediateDestinationName, immediateOrigin, immediateOriginName;
    std::string originatingDfi, fileIdModifier, referenceCode, loginText, logoutText;
    long taxPaymentsAsCcd = 0, nonDirDepAsCcd = 0, iatEnabled = 0, omitOffsetEntries = 0;
    std::string discretionaryScripts, setupScript;
    long useSbFedId = 0, coNameOnly = 0, useSbNameEachBatch = 0;
    std::string forceCompanyIdChar;
};

// One ACH transfer record. The writer sets its trace number; the number is kept here and saved
// with the file's row (SaveChanges saves nothing by itself).
struct AchRecord final : vosk::ach::AchTransfer {
    std::string transferGuid, co, calendarId, transCode_, transit_, account_, addendum_, id, name_;
    std::string entryDesc_, entryType_, discretionary, country_, currency, sourceGuid_, accountId, achMemo;
    std::string trace;
    double amount_ = 0, debitAmount = 0, creditAmount = 0;
    DATE effectiveDate = 0;
    long skipFlag_ = 0, processId = 0;

    std::string transCode() override { return transCode_; }
    std::string transit() override { return transit_; }
    std::string account() override { return account_; }
    double amount() override { return amount_; }
    std::string addendum() override { return addendum_; }
    std::string ID() override { return id; }
    std::string name() override { return name_; }
    std::string entryDesc() override { return entryDesc_; }
    std::string entryType() override { return entryType_; }
    std::string country() override { return country_; }
    long skipFlag() override { return skipFlag_; }
    std::string sourceGuid() override { return sourceGuid_; }
    std::string traceNumber() override { return trace; }
    void put_traceNumber(const std::string& t) override { trace = t; }
    void SaveChanges() override {}
};

struct AchCompany {
    std::string co, name, federalId, address1, address2, city, state, zip;
};

// The receiver's bank and address of an IAT entry, from the employee's direct deposit and
// addresses.
struct IatReceiver {
    std::string foreignRoutingNumber, routingNumberType, bankName, street, city, province, postalCode;
};

// One posting to the service bureau's ledger. kind names the entry operation: "BillingImpound",
// "TrustImpound", "WCImpound", "DirDepImpound", "TaxImpound", "TaxPayment", "DirDepSent",
// "DirDepSentCash", "AgencyPayment".
struct SbglPosting {
    std::string kind, transferGuid, co, calendarId;
    long memo = 0;  // billing: the transfer's achMemo as a whole number
    DATE date = 0;
    double amount = 0;
    std::string account;
    std::string text;  // tax payment: the group's discretionary; "WorkComp" for the WC impound
    std::string name, id;
};

// The account is not one of the service bureau's bank accounts: its money is not posted.
struct AchNotBureauAccount : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The database failed (a lost session, a missing table, a refused statement): the step cannot
// know what it read or wrote, so it ends with nothing saved.
struct AchDatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file an ACH batch was written to, as its row keeps it.
struct AchWrittenFile {
    std::string name;      // the full path it is published under
    std::string content;   // its bytes; empty for a row saved before the bytes were kept
    bool published = false;  // whether it was put in place under its name
};

class AchLog {
public:
    virtual ~AchLog() = default;
    virtual void Item(const std::string& text) = 0;
    virtual void Info(const std::string& text) = 0;
    virtual void Warning(const std::string& text) = 0;
    virtual void Error(const std::string& text) = 0;
};

// The outside world of the step. Operations that the step's rules guard throw std::exception
// (or AchScriptError) when they fail.
class AchWorld {
public:
    virtual ~AchWorld() = default;
    // The setup; throws when it does not exist or cannot be read.
    virtual AchSetup Setup(const std::string& setupId) = 0;
    // The batch's records in their order.
    virtual std::vector<std::unique_ptr<AchRecord>> Records(const std::string& achBatch) = 0;
    // The company; none when it cannot be loaded.
    virtual std::optional<AchCompany> Company(const std::string& co) = 0;
    // The ACH name of the company's tax code in force on the payroll's check date; none when
    // there is no such company tax record. Throws when the payroll cannot be read.
    virtual std::optional<std::string> TaxAchName(const std::string& co, const std::string& calendarId,
                                                  const std::string& taxCode) = 0;
    // Throws when the employee does not exist.
    virtual IatReceiver Receiver(const std::string& co, const std::string& employeeId, const std::string& account,
                                 const std::string& country, DATE effectiveDate) = 0;
    // The posting flag of a service-bureau bank account; throws AchNotBureauAccount when the
    // account is not one, AchDatabaseError when the accounts cannot be read.
    virtual long BankAccountPosting(const std::string& accountId) = 0;
    // The offset account of the company's transfer set-up for the entry description on the date;
    // none when no set-up matches; throws when the set-ups cannot be read (AchDatabaseError when
    // the database failed).
    virtual std::optional<std::string> OffsetAccount(const std::string& co, const std::string& entryDesc,
                                                     DATE date) = 0;
    // Throws AchDatabaseError when the database fails, another exception when the ledger
    // refuses the posting. A posting may be kept and written with the file's row (SaveFile).
    virtual void Post(const SbglPosting& posting) = 0;
    virtual vosk::ach::AchLookups* Lookups() = 0;
    // A new script runner; null when none can be made.
    virtual std::unique_ptr<AchScriptRunner> ScriptRunner() = 0;
    // The latest file the batch was written to, when it was. Throws when it cannot be read.
    virtual std::optional<AchWrittenFile> WrittenFile(const std::string& achBatch) {
        (void)achBatch;
        return std::nullopt;
    }
    // The file ID modifier of the batch's file made on `day` from `immediateOrigin`, taken so that
    // no other file of that origin and day has it; none keeps the setup's modifier. Throws when no
    // modifier can be had (all 36 of the day taken).
    virtual std::optional<std::string> FileIdModifier(const std::string& immediateOrigin, const std::tm& day,
                                                      const std::string& achBatch) {
        (void)immediateOrigin, (void)day, (void)achBatch;
        return std::nullopt;
    }
    // Saves the file's row (its name and bytes) and every record's trace number and commits them,
    // with the ledger's postings of the run, as one transaction. Throws (having rolled back) when
    // any of it fails.
    virtual void SaveFile(const std::string& achBatch, const std::string& fileName, const std::string& content,
                          const std::vector<std::unique_ptr<AchRecord>>& records) = 0;
    // Records that the batch's file `fileName` is in place. Throws when it cannot.
    virtual void MarkPublished(const std::string& achBatch, const std::string& fileName) = 0;
};

// Where a test stands in for the worker being killed: when the environment's VOSK_KILL_POINT
// names `point`, the process ends there at once (no destructor, no rollback), as a kill would.
// Unset, as in production, nothing happens.
void AchKillPoint(const char* point);

// The ODFI of a setup: the immediate origin's characters 2 to 9 when it is longer than nine,
// else its first eight; a non-empty originating DFI (its first eight) instead.
std::string AchOdfi(const std::string& immediateOrigin, const std::string& originatingDfi);

class AchFileStep {
public:
    AchFileStep(AchWorld& world, AchLog& log, vosk::ach::AchClock clock = vosk::ach::LocalClock())
        : world_(world), log_(log), clock_(std::move(clock)) {}

    // The whole step; true when the file was written and recorded. Every failure has been logged
    // by then; the caller ends the job with Goodbye(0) or Goodbye(-1) once.
    bool Run(const std::string& achBatch, const std::string& setupId);

    // Where the file of `directory` goes: an absolute folder as it is; a relative one (or none)
    // under `base`.
    static std::string OutputFolder(const std::string& base, const std::string& directory);
    // Set by the caller: the folder relative output directories are under.
    std::string outputBase;
    // Set by the caller on an explicit request: a batch written before is written again (the
    // same entries and trace numbers, a new file and row, no ledger entries).
    bool recreateRequested = false;


    // The parts of the run, public for the tests of each.
    bool LoadDiscretionaryScripts();
    bool SetAchDataIntoScript(AchRecord& transfer);
    std::string GetOverrideValue(int index);
    bool BuildBatchesAndEntries(std::vector<std::unique_ptr<AchRecord>>& records);
    vosk::ach::CAchEntries* BeginBatch(AchRecord& transfer);
    bool AddDetail(AchRecord& transfer);
    void PostToLedger(std::vector<std::unique_ptr<AchRecord>>& records);

    AchSetup setup;
    std::unique_ptr<vosk::ach::CAchFile> file;

private:
    // The file ID modifier of this run's file into setup.fileIdModifier; false (logged) when none
    // can be had.
    bool TakeFileIdModifier(const std::string& achBatch, const std::string& recreate);
    // False (logged) when the setup's immediate destination is not a routing number.
    bool DestinationIsARoutingNumber(const std::string& setupId, const std::string& recreate);
    bool PublishWritten(const std::string& achBatch, const AchWrittenFile& written);
    void ScriptFailed();
    void PostRecord(AchRecord& record, const AchRecord& group, std::string& offsetAccount);
    void LookUpOffset(AchRecord& record, const AchRecord& group, std::string& offsetAccount);

    AchWorld& world_;
    AchLog& log_;
    vosk::ach::AchClock clock_;
    std::unique_ptr<AchScriptRunner> runner_;
    bool scriptsLoaded_ = false;
    // Whether the setup's scripts can change an entry's three texts. Without a setup script or a
    // body for the entry's Subs they are empty for every entry, and the engine is not asked.
    bool entryScripts_ = true;

    // The open batch.
    std::string batchCo_, batchDesc_, batchType_, batchCountry_;
    DATE batchDate_ = 0;
    std::unique_ptr<vosk::ach::CAchEntries> writer_;
    std::optional<AchCompany> company_;

    struct CashRow {
        std::string co, calendarId;
        DATE date;
        double amount;
        std::string account;
    };
    std::vector<CashRow> cash_;
};

}  // namespace vosk::procpayroll::taxmoney
