#include "procpayroll/taxmoney/AchFileStep.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <unistd.h>

#include "outside/kvtmisc/banking.h"
#include "outside/kvtmisc/basescript.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/taxmoney/ach/AchLayout.h"
#include "procpayroll/taxmoney/ach/CtxEntries.h"

namespace vosk::procpayroll::taxmoney {

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Two dates are the same when they lie within half a second of each other.
bool SameDate(DATE a, DATE b) { return std::fabs(a - b) < 0.5 / 86400.0; }

// The first `n` characters, trailing white space removed, upper case.
std::string CutUpper(const std::string& text, std::size_t n) {
    std::string s = text.substr(0, n);
    while (!s.empty() && std::strchr(" \t\r\n\f\v", s.back())) s.pop_back();
    return Upper(s);
}

std::string Without(std::string s, char c) {
    std::string out;
    for (char x : s)
        if (x != c) out += x;
    return out;
}

std::tm Tm(DATE date) {
    COleDateTime d(date);
    std::tm t{};
    t.tm_year = d.GetYear() - 1900;
    t.tm_mon = d.GetMonth() - 1;
    t.tm_mday = d.GetDay();
    return t;
}

std::string DateText(DATE date) { return static_cast<const char*>(COleDateTime(date).Format("%m/%d/%Y")); }
std::string Amount(double amount) { return static_cast<const char*>(fmtd(amount, 2, 2)); }

// The amount a record moves: its credit less its debit, to the cent.
double RecordAmount(const AchRecord& r) { return round(r.creditAmount - r.debitAmount, 2); }

}  // namespace

std::string AchOdfi(const std::string& immediateOrigin, const std::string& originatingDfi) {
    if (!originatingDfi.empty()) return originatingDfi.substr(0, 8);
    if (immediateOrigin.size() > 9) return immediateOrigin.substr(1, 8);
    return immediateOrigin.substr(0, 8);
}

std::string AchFileStep::OutputFolder(const std::string& base, const std::string& directory) {
    std::string dir = directory;
    for (char& c : dir)
        if (c == '\\') c = '/';
    if (!dir.empty() && dir.front() == '/') return dir;
    if (dir.empty()) return base;
    return base + (base.empty() || base.back() == '/' ? "" : "/") + dir;
}

// ------------------------------------------------------------------------------- the scripts

bool AchFileStep::LoadDiscretionaryScripts() {
    scriptsLoaded_ = false;
    runner_ = world_.ScriptRunner();
    if (!runner_) {
        log_.Error("Unable to create an instance of the script runner");
        return false;
    }
    try {
        runner_->Initialise();
        const std::string base = static_cast<const char*>(GetBaseVBScript());
        runner_->Load(BuildAchScript(setup.setupScript, setup.discretionaryScripts, base + AchBaseScript()));
        scriptsLoaded_ = true;
        // The entry's Subs run on values the engine clears for each record: with no body of
        // their own and no setup script around them, they leave the three texts empty.
        CPropertiesBlock bodies(setup.discretionaryScripts.c_str(), 10, 0, 1);
        auto blank = [](const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; };
        entryScripts_ = !blank(setup.setupScript);
        for (int i = 5; i < kAchOverrideCount; ++i)
            if (!blank(static_cast<const char*>(bodies.GetValue(kAchOverrideFields[i].label)))) entryScripts_ = true;
        return true;
    } catch (const AchScriptError&) {
        ScriptFailed();
        return false;
    }
}

void AchFileStep::ScriptFailed() {
    log_.Error(runner_->ErrorDescription());
    log_.Error(runner_->ErrorText());
}

bool AchFileStep::SetAchDataIntoScript(AchRecord& t) {
    if (!scriptsLoaded_) return false;
    // A batch's company is loaded before its first record's values go in (BeginBatch); without
    // one the company's values cannot be given.
    if (!company_) return false;
    try {
        AchScriptRunner& r = *runner_;
        r.Run("ClearAchTrans");
        r.RunText("SetCo", t.co);
        r.RunText("SetTransCode", t.transCode_);
        r.RunText("SetID", t.id);
        r.RunText("SetName", t.name_);
        r.RunText("SetDiscretionary", t.discretionary);
        r.RunText("SetEntryDesc", t.entryDesc_);
        r.RunText("SetAddendum", t.addendum_);
        r.RunLong("SetProcessId", t.processId);
        r.RunText("SetAccountID", t.accountId);
        r.RunText("SetAchMemo", t.achMemo);
        r.RunText("SetEntryType", t.entryType_);
        r.RunText("SetCoName", company_->name);
        r.RunText("SetCoEIN", company_->federalId);
        r.RunText("SetImmediateDestinationABA", setup.immediateDestination);
        r.RunText("SetImmediateDestinationName", setup.immediateDestinationName);
        r.RunText("SetImmediateOriginABA", setup.immediateOrigin);
        r.RunText("SetImmediateOriginName", setup.immediateOriginName);
        r.RunText("SetOriginatingDFI", setup.originatingDfi);
        r.RunFlag("SetUseSBFedID", setup.useSbFedId);
        r.RunFlag("SetCoNameOnly", setup.coNameOnly);
        r.RunFlag("SetUseSBNameEachBatch", setup.useSbNameEachBatch);
        r.RunText("SetForceCompanyIdChar", setup.forceCompanyIdChar);
        return true;
    } catch (const AchScriptError&) {
        ScriptFailed();
        return false;
    }
}

std::string AchFileStep::GetOverrideValue(int index) {
    if (!scriptsLoaded_ || index < 0 || index >= kAchOverrideCount) return "";
    try {
        runner_->Run(kAchOverrideFields[index].sub);
        return runner_->Evaluate(kAchOverrideFields[index].key);
    } catch (const AchScriptError&) {
        ScriptFailed();
        return "";
    }
}

// ------------------------------------------------------------------------ batches and entries

bool AchFileStep::BuildBatchesAndEntries(std::vector<std::unique_ptr<AchRecord>>& records) {
    if (records.empty()) return true;
    batchCo_.clear();
    batchDesc_.clear();
    batchCountry_.clear();
    batchDate_ = 0;
    try {
        for (auto& record : records) {
            if (!BeginBatch(*record)) {
                log_.Error("Error Doing Batch Header");
                log_.Error("Nothing added to the GL.");
                return false;
            }
            if (!AddDetail(*record)) {
                log_.Error("Error doing batch detail.");
                log_.Error("Nothing added to the GL.");
                return false;
            }
        }
    } catch (const std::exception& e) {
        log_.Error("Unexpected error reading and processing the ACH Transfer records");
        if (*e.what()) log_.Error(e.what());
        return false;
    }
    return true;
}

vosk::ach::CAchEntries* AchFileStep::BeginBatch(AchRecord& t) {
    const std::string co = t.co;
    const std::string desc = Upper(t.entryDesc_);
    std::string type = Upper(t.entryType_);
    const std::string country = setup.iatEnabled != 0 ? t.country_ : std::string();
    const DATE date = t.effectiveDate;
    // All deduction types share batches.
    if (type.size() >= 9 && type.compare(0, 9, "DEDUCTION") == 0) type = "Deduction";

    if (!batchDesc_.empty()) {
        if (SameText(co, batchCo_) && desc == batchDesc_ && SameDate(date, batchDate_) && type == batchType_ &&
            country == batchCountry_)
            return writer_.get();
        file->WriteBatchControl();
    }

    // A batch carries its own company's name and federal number, never another company's: a
    // company that cannot be loaded fails the batch.
    company_ = world_.Company(co);
    writer_.reset();
    if (!company_) {
        log_.Error("Unable to load company " + co);
        return nullptr;
    }

    vosk::ach::AchLookups* lookups = world_.Lookups();
    if (desc == "AGENCY" && type == "CHLDSUPPCTX")
        writer_ = std::make_unique<vosk::ach::CCTXEntries>(file.get(), lookups);
    else if (setup.nonDirDepAsCcd == 1 && desc != "DIRDEP")
        writer_ = std::make_unique<vosk::ach::CCCDEntries>(file.get(), lookups);
    else if (setup.taxPaymentsAsCcd == 1 && desc == "TAXPAYMENT")
        writer_ = std::make_unique<vosk::ach::CCCDEntries>(file.get(), lookups);
    else
        writer_ = std::make_unique<vosk::ach::CPPDEntries>(file.get(), lookups);

    const std::string odfi = AchOdfi(setup.immediateOrigin, setup.originatingDfi);
    if (!SetAchDataIntoScript(t)) {
        log_.Error("Error setting ACH data into scripting engine!");
        writer_.reset();
        return nullptr;
    }
    writer_->companyName = GetOverrideValue(0);
    writer_->companyId = GetOverrideValue(1);
    writer_->companyDiscretionaryData = GetOverrideValue(2);
    writer_->entryDescription = GetOverrideValue(3);
    writer_->descriptiveDateOption = GetOverrideValue(4);

    const std::tm when = Tm(date);
    bool ok;
    // An IAT batch names the same originating DFI as every other batch: its entries' trace
    // numbers begin with it.
    if (setup.iatEnabled != 0 && !country.empty())
        ok = writer_->WriteIatBatchHeader(desc, odfi, when, when, country, t.currency, odfi);
    else
        ok = writer_->WriteBatchHeader(desc, odfi, when, when);
    if (!ok) {
        writer_.reset();
        return nullptr;
    }
    // Entries settle one banking day after the file reaches the bank at the earliest: a batch
    // effective on the day its file is made (or before) is paid late, which for a tax payment
    // means after its due day. The file is still written; the batch is named.
    const std::tm made = clock_();
    const COleDateTime madeDay(made.tm_year + 1900, made.tm_mon + 1, made.tm_mday, 0, 0, 0);
    if (std::floor(date) <= madeDay.m_dt)
        log_.Warning("The " + desc + " batch of company " + co + " is effective on " + DateText(date) +
                     ", not after the day its file is made (" + DateText(madeDay.m_dt) +
                     "): its entries settle one banking day after the file at the earliest.");
    batchCo_ = co;
    batchDesc_ = desc;
    batchDate_ = date;
    batchType_ = type;
    batchCountry_ = country;
    return writer_.get();
}

bool AchFileStep::AddDetail(AchRecord& t) {
    if (setup.omitOffsetEntries == 1 && t.skipFlag_ == 1) return true;
    vosk::ach::CAchEntries& w = *writer_;
    if (entryScripts_) {
        if (!SetAchDataIntoScript(t)) {
            log_.Error("Error setting ACH data into scripting engine!");
            return false;
        }
        w.individualName = GetOverrideValue(5);
        w.individualId = GetOverrideValue(6);
        w.discretionaryData = GetOverrideValue(7);
    } else {
        if (!scriptsLoaded_ || !company_) {
            log_.Error("Error setting ACH data into scripting engine!");
            return false;
        }
        w.individualName.clear();
        w.individualId.clear();
        w.discretionaryData.clear();
    }
    if (w.individualId.empty()) w.individualId = t.id;
    w.individualId = CutUpper(w.individualId, 15);
    if (w.discretionaryData.empty()) w.discretionaryData = t.discretionary;
    w.discretionaryData = CutUpper(w.discretionaryData, 2);
    if (w.individualName.empty()) {
        if (t.entryDesc_ == "TAXPAYMENT" && t.id == "MA") {
            try {
                w.individualName = world_.TaxAchName(t.co, t.calendarId, t.id).value_or("");
            } catch (const std::exception&) {
                w.individualName.clear();  // the agency's name is left empty when it cannot be read
            }
        } else {
            w.individualName = Without(company_ ? company_->name : std::string(), ',');
        }
    }
    w.individualName = CutUpper(w.individualName, 22);
    vosk::ach::FoldEntryName(w.individualName);
    w.senderId = company_ ? company_->federalId : std::string();

    bool ok;
    if (setup.iatEnabled != 0 && !t.country_.empty()) {
        vosk::ach::IatParties p;
        const AchCompany& c = *company_;
        p.originatorName = Upper(c.name);
        p.originatorStreet = Upper(c.address1 + (c.address2.empty() ? "" : " " + c.address2));
        p.originatorCity = Upper(c.city);
        p.originatorState = Upper(c.state);
        p.originatorCountryPostalCode = Without(c.zip, '-');
        p.originatingDfiName = setup.immediateDestinationName;
        p.originatingDfiId = setup.originatingDfi;
        if (t.skipFlag_ == 0) {
            IatReceiver r = world_.Receiver(t.co, t.id, t.account_, t.country_, t.effectiveDate);
            p.receivingDfiName = Upper(r.bankName);
            p.receivingDfiQualifier = Upper(r.routingNumberType);
            p.receivingDfiId = Upper(r.foreignRoutingNumber);
            p.receiverStreet = Upper(r.street).substr(0, 35);
            p.receiverCity = Upper(r.city);
            p.receiverState = Upper(r.province);
            p.receiverPostalCode = Upper(Without(r.postalCode, '-'));
        }
        ok = w.AddIatEntry(t, p);
    } else {
        ok = w.AddEntry(t);
    }
    if (!ok && !w.lastError.empty()) log_.Error(w.lastError);
    return ok;
}

// ---------------------------------------------------------------------------- ledger postings

void AchFileStep::PostToLedger(std::vector<std::unique_ptr<AchRecord>>& records) {
    const std::size_t n = records.size();
    std::size_t start = 0;
    bool open = false;
    std::string offset;
    for (std::size_t i = 0; i <= n; ++i) {
        AchRecord* r = i < n ? records[i].get() : nullptr;
        if (open) {
            const AchRecord& g = *records[start];
            if (!r || !SameText(r->co, g.co) || !SameDate(r->effectiveDate, g.effectiveDate) ||
                !SameText(r->entryDesc_, g.entryDesc_) || !SameText(r->discretionary, g.discretionary)) {
                for (std::size_t k = start; k < i; ++k) PostRecord(*records[k], g, offset);
                open = false;
            }
        }
        if (!r) break;
        if (!open) {
            open = true;
            start = i;
            offset.clear();
        }
        if (r->skipFlag_ == 1) offset = r->accountId;
    }
    for (const CashRow& row : cash_) {
        SbglPosting p;
        p.kind = "DirDepSentCash";
        p.transferGuid = "00000000-0000-0000-0000-000000000000";
        p.co = row.co;
        p.calendarId = row.calendarId;
        p.date = row.date;
        p.amount = round(row.amount, 2);
        p.account = row.account;
        try {
            world_.Post(p);
        } catch (const AchDatabaseError&) {
            throw;
        } catch (const std::exception&) {
            log_.Warning("Couldn't add dir dep sent cash general ledger entry");
        }
    }
}

void AchFileStep::PostRecord(AchRecord& r, const AchRecord& g, std::string& offset) {
    if (r.skipFlag_ != 0) return;
    const double amount = RecordAmount(r);
    if (amount == 0) return;  // a prenotification moves no money: nothing for the ledger
    std::string account;
    // One ledger entry; its failure is two warnings and the walk goes on.
    auto post = [&](SbglPosting p, const char* warning) {
        p.transferGuid = r.transferGuid;
        p.co = r.co;
        p.calendarId = r.calendarId;
        p.date = r.effectiveDate;
        p.amount = amount;
        if (p.account.empty()) p.account = account;
        try {
            world_.Post(p);
        } catch (const AchDatabaseError&) {
            throw;
        } catch (const std::exception&) {
            log_.Warning(warning);
            log_.Warning("Account '" + account + "', Amount : " + Amount(amount));
        }
    };
    try {
        if (g.entryDesc_ == "Transfer") {
            account = r.accountId;
            if (world_.BankAccountPosting(account) != 1) return;
            const std::string& d = g.discretionary;
            SbglPosting p;
            if (d == "Billing") {
                p.kind = "BillingImpound";
                p.memo = std::atol(r.achMemo.c_str());
                post(p, "Couldn't add billing impound to general ledger!");
            } else if (d == "Paychecks" || d == "Agency") {
                p.kind = "TrustImpound";
                post(p, "Couldn't add trust impound to general ledger!");
            } else if (d == "WC") {
                p.kind = "WCImpound";
                p.text = "WorkComp";
                post(p, "Couldn't add workers' compensation impound to general ledger!");
            } else if (d == "DirDep") {
                p.kind = "DirDepImpound";
                post(p, "Couldn't add dir dep impound to general ledger!");
            } else if (d == "DirDep-Ded") {
                p.kind = "DirDepImpound";
                post(p, "Couldn't add dir dep [deductions] impound to general ledger!");
            } else if (d == "Tax") {
                p.kind = "TaxImpound";
                post(p, "Couldn't add tax impound to general ledger!");
            }
            return;
        }
        if (offset.empty()) LookUpOffset(r, g, offset);
        account = offset;
        const std::string& desc = g.entryDesc_;
        SbglPosting p;
        if (desc == "TAXPAYMENT") {
            if (world_.BankAccountPosting(account) != 1) return;
            p.kind = "TaxPayment";
            p.text = g.discretionary;
            p.name = r.name_;
            post(p, "Couldn't add tax payment to general ledger!");
        } else if (desc.compare(0, 6, "DirDep") == 0) {
            if (world_.BankAccountPosting(account) != 1) return;
            bool found = false;
            for (CashRow& row : cash_) {
                if (row.co == r.co && row.calendarId == r.calendarId && SameDate(row.date, r.effectiveDate) &&
                    row.account == account) {
                    row.amount = round(row.amount + amount, 2);
                    found = true;
                    break;
                }
            }
            if (!found) cash_.push_back({r.co, r.calendarId, r.effectiveDate, amount, account});
            p.kind = "DirDepSent";
            post(p, "Couldn't add dir dep sent general ledger entry");
        } else if (desc == "Agency") {
            if (world_.BankAccountPosting(account) != 1) return;
            p.kind = "AgencyPayment";
            p.name = r.name_;
            p.id = r.id;
            post(p, "Couldn't add agency payment to general ledger!");
        }
    } catch (const AchNotBureauAccount&) {
        // Only an account that is not the bureau's is passed over; any other failure (the
        // database's) ends the step, so that the ledger is never left short.
        log_.Info("Account '" + (account.empty() ? std::string("<blank>") : account) +
                  "' is not a Service Bureau bank account, no SBGL entry will be added.");
        log_.Info("    Details:  Co: '" + g.co + "',  Entry description: '" + g.entryDesc_ + "',  Date '" +
                  DateText(g.effectiveDate) + "',  Amount " + Amount(amount));
    }
}

void AchFileStep::LookUpOffset(AchRecord& r, const AchRecord& g, std::string& offset) {
    company_ = world_.Company(r.co);
    if (!company_) {
        log_.Error("Unable to load company " + r.co);
        return;
    }
    try {
        if (std::optional<std::string> found = world_.OffsetAccount(r.co, g.entryDesc_, r.effectiveDate))
            offset = *found;
        log_.Info("The offsetting account identifier for '" + g.entryDesc_ + "' items on company '" + g.co + "' for");
        log_.Info("effective date " + DateText(g.effectiveDate) + ", totaling " + Amount(RecordAmount(r)) +
                  ", could not be found within the");
        log_.Info("transactions used for this file.  This may be because you are forcing an unbalanced");
        log_.Info("file or are including fix entries.  We will use the offset account '" + offset + "'");
        log_.Info("configured on the transfers screen located under the company transfers.  We use");
        log_.Info("this offset account when posting to the service bureau general ledger.");
    } catch (const AchDatabaseError&) {
        throw;
    } catch (const std::exception&) {
        log_.Warning("Unable to get a valid Offset Account ID.  Check your transfer setup.  AchEntryDesc: " +
                     g.entryDesc_ + "  AchEntryDate: " + DateText(r.effectiveDate));
    }
}

// ------------------------------------------------------------------------- a file written before

void AchKillPoint(const char* point) {
    const char* at = std::getenv("VOSK_KILL_POINT");
    if (at && std::strcmp(at, point) == 0) ::_exit(137);
}

bool AchFileStep::PublishWritten(const std::string& achBatch, const AchWrittenFile& written) {
    const std::string again = "To write it again, run the step for the batch with Recreate=1.";
    if (written.published) {
        log_.Info("ACH batch '" + achBatch + "' was written to " + written.name + ": no second file is written.");
        return true;
    }
    std::ifstream in(written.name, std::ios::binary);
    if (in) {
        // The file reached its place before the run that wrote it could record so.
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!written.content.empty() && bytes.str() != written.content) {
            log_.Error("ACH batch '" + achBatch + "' was written to " + written.name +
                       ", but that file now holds other text: it is not replaced.");
            log_.Error(again);
            return false;
        }
    } else {
        if (written.content.empty()) {
            log_.Error("ACH batch '" + achBatch + "' was written to " + written.name +
                       ", which is not there, and its text was not kept.");
            log_.Error(again);
            return false;
        }
        std::string error;
        if (!vosk::ach::CAchFile::PlaceBytes(written.name, written.content, error)) {
            log_.Error("The file of ACH batch '" + achBatch + "' could not be put in place: " + error);
            return false;
        }
        log_.Info("ACH batch '" + achBatch + "' was saved as " + written.name +
                  " by an earlier run that did not finish: that file is put in place.");
    }
    try {
        world_.MarkPublished(achBatch, written.name);
    } catch (const std::exception& e) {
        log_.Error("The file " + written.name + " is in place, but that could not be recorded: " + e.what());
        return false;
    }
    return true;
}

// ------------------------------------------------------------------------------------ the step

// The bank the file goes to is named by its routing number in the file header: one whose check
// digit fails has the file refused, or sends it astray.
bool AchFileStep::DestinationIsARoutingNumber(const std::string& setupId, const std::string& recreate) {
    std::string destination = setup.immediateDestination;
    while (!destination.empty() && destination.front() == ' ') destination.erase(0, 1);
    while (!destination.empty() && destination.back() == ' ') destination.pop_back();
    if (vosk::banking::IsRoutingNumber(destination)) return true;
    log_.Error("The immediate destination \"" + setup.immediateDestination + "\" of ACH setup '" + setupId +
               "' is not a routing number whose check digit holds.");
    log_.Error(recreate);
    return false;
}

bool AchFileStep::TakeFileIdModifier(const std::string& achBatch, const std::string& recreate) {
    try {
        if (std::optional<std::string> taken = world_.FileIdModifier(setup.immediateOrigin, clock_(), achBatch))
            setup.fileIdModifier = *taken;
        return true;
    } catch (const std::exception& e) {
        log_.Error(e.what());
        log_.Error(recreate);
        return false;
    }
}

bool AchFileStep::Run(const std::string& achBatch, const std::string& setupId) {
    const std::string recreate = "File will not be created.  You may recreate the ACH file by selecting the ACH batch, '" +
                                 achBatch + "', and pressing the 'Recreate File'";
    try {
        setup = world_.Setup(setupId);
    } catch (const std::exception& e) {
        log_.Error("Couldn't use ach setup '" + setupId + "': " + e.what());
        log_.Error(recreate);
        return false;
    }
    // A batch written before gets no second file: its recorded file is put in place when it is
    // not there yet. Only an explicit request writes it again, entry for entry; its money is in
    // the ledger already, so the ledger pass is left out then.
    std::optional<AchWrittenFile> written;
    try {
        written = world_.WrittenFile(achBatch);
    } catch (const std::exception& e) {
        log_.Error("Couldn't read the files of ACH batch '" + achBatch + "': " + e.what());
        log_.Error(recreate);
        return false;
    }
    if (written && !recreateRequested) return PublishWritten(achBatch, *written);
    if (written) {
        log_.Info("ACH batch '" + achBatch + "' was written to " + written->name + " before: the file is recreated.");
        log_.Info("The general ledger keeps the entries of the first file; none are added.");
    }
    if (!LoadDiscretionaryScripts()) log_.Warning("Unable to load discretionary scripts!");

    file = std::make_unique<vosk::ach::CAchFile>(OutputFolder(outputBase, setup.outputDirectory), setup.fileName,
                                                 clock_, true);
    log_.Item("Creating file " + file->fileName);
    if (!file->isOpen) {
        log_.Error("Unable to open output file: " + setup.outputDirectory + "\\" + setup.fileName + "\n");
        log_.Error("Verify that the path and file name are correct");
        if (!file->openError.empty()) log_.Error(file->openError);
        log_.Error(recreate);
        return false;
    }
    log_.Item("Adding ACH login information.");
    if (!file->WriteRaw(setup.loginText)) {
        log_.Error("Error Adding ACH login information.");
        log_.Error("Nothing added to the GL.");
        return false;
    }
    if (!DestinationIsARoutingNumber(setupId, recreate)) return false;
    if (!TakeFileIdModifier(achBatch, recreate)) return false;
    log_.Item("Adding file header.");
    if (!file->WriteFileHeader(setup.immediateDestination, setup.immediateOrigin, setup.fileIdModifier,
                               setup.immediateDestinationName, setup.immediateOriginName, setup.referenceCode)) {
        log_.Error("Error creating file header");
        log_.Error("Nothing added to the GL.");
        return false;
    }
    file->traceNumber = AchOdfi(setup.immediateOrigin, setup.originatingDfi) + "0000000";

    std::vector<std::unique_ptr<AchRecord>> records = world_.Records(achBatch);
    if (records.empty()) {
        // Nothing to send: no file at all rather than one the bank would reject.
        log_.Warning("No ACH records in batch");
        file->Discard();
        return true;
    }
    if (!BuildBatchesAndEntries(records)) {
        log_.Warning("Couldn't create batch and entry records!");
        return false;
    }
    if (!written) {
        log_.Item("Adding to GL.");
        try {
            PostToLedger(records);
        } catch (const std::exception& e) {
            log_.Error(std::string("The general ledger could not be posted: ") + e.what());
            log_.Error("Nothing added to the GL.");
            return false;
        }
    }

    log_.Item("Adding batch control");
    if (!file->WriteBatchControl()) {
        log_.Error("Error creating batch control");
        return false;
    }
    log_.Item("Adding file control");
    if (!file->WriteFileControl()) {
        log_.Error("Error creating file control");
        return false;
    }
    log_.Item("Blocking file with 9s");
    if (!file->BlockWithNines()) {
        log_.Error("Could not block file with 9s");
        return false;
    }
    log_.Item("Adding ACH logout information");
    if (!file->WriteRaw(setup.logoutText)) {
        log_.Error("Error adding ACH logout information;");
        return false;
    }

    // The file's bytes, read back from its staged copy, are saved with its row: a run taken
    // again after a kill puts these same bytes in place rather than writing another file.
    std::string content;
    {
        std::ifstream in;
        if (file->Flush()) in.open(file->partialName(), std::ios::binary);
        std::ostringstream bytes;
        if (in) bytes << in.rdbuf();
        if (!in || in.bad()) {
            log_.Error(file->partialName() + ": the file could not be written to the disk");
            log_.Error("Error saving Ach filename.");
            return false;
        }
        content = bytes.str();
    }
    try {
        world_.SaveFile(achBatch, file->fileName, content, records);
    } catch (const std::exception& e) {
        if (*e.what()) log_.Error(e.what());
        log_.Error("Error saving Ach filename.");
        return false;
    }
    AchKillPoint("AchFile.Saved");
    // The row is committed: from here on a failure leaves the row, and the next run puts the
    // same file in place.
    if (!file->Publish()) {
        log_.Error("The file of ACH batch '" + achBatch + "' is saved but could not be put in place: " +
                   file->openError);
        return false;
    }
    AchKillPoint("AchFile.Published");
    try {
        world_.MarkPublished(achBatch, file->fileName);
    } catch (const std::exception& e) {
        log_.Error("The file " + file->fileName + " is in place, but that could not be recorded: " + e.what());
        return false;
    }
    AchKillPoint("AchFile.Recorded");

    if (runner_) {
        try {
            runner_->Shutdown();
        } catch (const AchScriptError&) {
            log_.Warning("Unable to properly shut down script runner.");
        }
    }
    return true;
}

}  // namespace vosk::procpayroll::taxmoney
