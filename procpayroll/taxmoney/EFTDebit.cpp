#include "procpayroll/taxmoney/EFTDebit.h"

#include <cstdlib>
#include <stdexcept>

#include "outside/kvtmisc/errors.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"
#include "platform/registry/home.h"
#include "procpayroll/taxmoney/EFTDebitFiles.h"
#include "procpayroll/taxmoney/EFTDebitPropDlg.h"
#include "procpayroll/taxmoney/StepSupport.h"

using namespace vosk::procpayroll;
using namespace vosk::procpayroll::taxmoney;

namespace {

using Rows = RowReader;

void Execute(CKVTDatabase* db, const CString& sql) {
    try {
        db->ExecuteSQL(sql);
    } catch (CException* e) {
        Rethrow(e);
    }
}

// The step's world on the installation's database, every write inside the run's transaction.
class DbEftWorld : public EftWorld {
public:
    explicit DbEftWorld(CKVTDatabase* db) : db_(db) {}

    std::vector<EftPayment> Payments(const std::string& batch) override {
        std::vector<EftPayment> out;
        Rows r(db_,
               "SELECT co, code, paymentMethod, fileRecord, Trans, amount, date2, printDate, bankAccount, calendarId, "
               "checkDate, number, name FROM CMiscCheckHist WHERE printDate = " +
                   Quoted(batch) +
                   " AND checkType = 'Tax' AND (status IS NULL OR status <> 'V') ORDER BY co, checkDate, code, Trans");
        while (r.Next()) {
            EftPayment p;
            p.co = r.Text(0);
            p.taxType = r.Text(1);
            p.method = r.Text(2);
            p.fileRecord = r.Text(3);
            p.trans = r.Text(4);
            p.amount = r.Number(5);
            p.dueDate = r.Date(6);
            p.printDate = r.Date(7);
            p.bankAccount = r.Text(8);
            p.ledgerTextA = r.Text(9);
            p.ledgerDate = r.Date(10);
            p.ledgerNumber = r.Long(11);
            p.ledgerTextB = r.Text(12);
            out.push_back(std::move(p));
        }
        return out;
    }

    std::optional<EftMethod> Method(const std::string& name) override {
        Rows r(db_, "SELECT format, headerLine, trailerLine FROM SEftPaymentMethod WHERE methodName = " + Quoted(name));
        if (!r.Next()) return std::nullopt;
        return EftMethod{r.Text(0), r.Text(1), r.Text(2)};
    }

    bool IsTaxCode(const std::string& key) override {
        Rows r(db_, "SELECT tcode FROM STaxCode WHERE tcode = " + Quoted(key));
        return r.Next();
    }

    std::string CompanyEin(const std::string& co) override {
        Rows r(db_, "SELECT federalId FROM Company WHERE co = " + Quoted(co));
        if (!r.Next()) throw std::runtime_error("Company " + co + " not found.");
        return r.Text(0);
    }

    std::optional<long> BankAccountPosting(const std::string& co, const std::string& account) override {
        Rows r(db_, "SELECT postGL FROM CBankAccount WHERE co = " + Quoted(co) + " AND accountId = " + Quoted(account));
        if (!r.Next()) return std::nullopt;
        return r.Long(0);
    }

    // One entry per payment and file: a batch written again replaces its entries.
    void PostTaxPayment(const EftLedgerEntry& e) override {
        Execute(db_, "DELETE FROM SBGLEntry WHERE entryType = 'TaxPayment' AND Trans = " + Quoted(e.trans) +
                         " AND memo = " + Quoted(e.description));
        Execute(db_,
                "INSERT INTO SBGLEntry (entryType, Trans, co, calendarId, checkDate, amount, accountId, checkNumber, "
                "name, memo, reference, flag) VALUES ('TaxPayment', " +
                    Quoted(e.trans) + ", " + Quoted(e.co) + ", " + Quoted(e.textA) + ", " +
                    QuotedDateTime(e.ledgerDate) + ", " + Money(e.amount) + ", " + Quoted(e.bankAccount) + ", " +
                    Quoted(std::to_string(e.ledgerNumber)) + ", " + Quoted(e.textB) + ", " + Quoted(e.description) +
                    ", " + Quoted(e.taxType) + ", " + std::to_string(e.flag).c_str() + ")");
    }

    void ResetPrintDate(const EftPayment& p) override {
        Execute(db_, "UPDATE CMiscCheckHist SET printDate = NULL WHERE Trans = " + Quoted(p.trans));
    }

    // The folder of the named location "ACH"; empty when the installation has none.
    std::string AchFolder() {
        Rows r(db_, "SELECT path FROM SFolder WHERE folderName = 'ACH'");
        return r.Next() ? r.Text(0) : std::string();
    }

    // The report's definition: its property text, or none when there is no such report.
    std::optional<std::string> ReportProperties(const std::string& code) {
        Rows r(db_, "SELECT properties FROM SReport WHERE reportCode = " + Quoted(code));
        if (!r.Next()) return std::nullopt;
        return r.Text(0);
    }
    void SetReportProperties(const std::string& code, const std::string& text) {
        Execute(db_, "UPDATE SReport SET properties = " + Quoted(text) + " WHERE reportCode = " + Quoted(code));
    }

private:
    CKVTDatabase* db_;
};

class FrameLog : public EftLog {
public:
    explicit FrameLog(ProcessorFrame& frame) : frame_(frame) {}
    void Info(const std::string& text) override { frame_.Info(text.c_str()); }
    void Warning(const std::string& text) override { frame_.Warning(text.c_str()); }
    void Error(const std::string& text) override { frame_.Error(text.c_str()); }

private:
    ProcessorFrame& frame_;
};

// The output folder: the named location's path (back slashes read as slashes); a relative one
// lies in the company's output folder of the runtime home, as does the folder when none is named.
std::string OutputFolder(const std::string& named, const std::string& co) {
    std::string dir = named;
    for (char& c : dir)
        if (c == '\\') c = '/';
    if (!dir.empty() && dir.front() == '/') return dir;
    std::string base = vosk::FilesHome() + "/output" + (co.empty() ? "" : "/" + co);
    return dir.empty() ? base : base + "/" + dir;
}

const char* const kReportName = "EFT Debit Transactions Report (RP_950_3103).\n\n";

// Queues the batch's report after the run's work is committed; a failure is a warning.
void QueueReport(ProcessorFrame& frame, const std::optional<std::string>& definition, const CString& batch,
                 const CString& printer) {
    if (!definition) {
        frame.Warning(CString("Unable to access internal system report:\n") + kReportName);
        return;
    }
    CPropertiesBlock props(definition->c_str(), 10, 0, 1);
    props.SetAt("YYYPrintDate", batch);
    props.SetAt("ReportCode", CEFTDebit::kReportCode);
    props.SetAt("ReportPrinterName", printer);
    BSTR cls = vosk::AllocBstrFromAnsi(CEFTDebit::kReportJobClass);
    BSTR company = vosk::AllocBstrFromAnsi(static_cast<const char*>(frame.JobCo()));
    BSTR packed = vosk::AllocBstrFromAnsi(static_cast<const char*>(props.Pack()));
    BSTR deps = vosk::AllocBstrFromAnsi("");
    BSTR state = vosk::AllocBstrFromAnsi("active");
    BSTR id = nullptr;
    HRESULT hr = E_POINTER;
    try {
        hr = frame.Job()->SubmitJob(cls, company, packed, 0, deps, state, &id);
    } catch (const _com_error& e) {
        hr = e.Error();
    }
    for (BSTR b : {cls, company, packed, deps, state, id}) SysFreeString(b);
    if (FAILED(hr)) frame.Warning(CString("Unable to submit print job for the internal system report:\n") + kReportName);
}

}  // namespace

void CEFTDebit::Run(ProcessorFrame& frame) {
    frame.Start("Produce EFT Debit File");
    const CPropertiesBlock& props = frame.Properties();
    EftJobValues job;
    job.batch = StdText(props.GetValue("Batch"));
    job.batchFilerId = StdText(props.GetValue("BatchFilerId"));
    job.masterInquiryPin = StdText(props.GetValue("MasterInquiryPin"));
    job.fileSequenceNumber = props.GetValueLong("FileSequenceNumber");
    const bool printReport = props.GetValueBool("PrintReport") != 0;
    const CString printer = props.GetValue("ReportPrinterName");
    // The batch is the print date of its debits: a text that is no date names no batch.
    COleDateTime batchDate;
    if (job.batch.empty() || !batchDate.ParseDateTime(job.batch.c_str())) {
        frame.Error(job.batch.empty() ? CString("The job names no EFT batch (Batch, the print date of its debits)")
                                      : CString(("The EFT batch \"" + job.batch +
                                                 "\" is not a date: a batch is named by the print date of its "
                                                 "debits, as 03/15/2024")
                                                    .c_str()));
        frame.Fail();
        return;
    }

    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame.OpenDatabase();
    CKVTDatabase* db = manager ? manager->GetDatabase() : nullptr;
    if (!db) {
        frame.Error("Can't attach to database");
        frame.Fail();
        return;
    }
    std::optional<std::string> report;
    bool ok = false, reportFailed = false;
    RunToTheEdge(frame, "Unable to produce the EFT debit files: ", [&] {
        DbEftWorld world(db);
        FrameLog log(frame);
        if (!db->BeginTrans()) throw std::runtime_error("Can't begin transaction.");
        // Whatever ends the run before its commit takes its database writes back and its files
        // away, staged or in place.
        bool open = true;
        std::unique_ptr<EftDebitRun> run;
        auto undo = [&] {
            if (!open) return;
            if (run) run->Unpublish();
            db->Rollback();
            open = false;
        };
        try {
            const std::string folder = OutputFolder(world.AchFolder(), StdText(frame.JobCo()));
            vosk::MakeDirectories(folder);
            run = std::make_unique<EftDebitRun>(world, log, job, folder, COleDateTime::GetCurrentTime().m_dt);
            if (!run->Write()) throw Reported{};
            if (printReport) {
                frame.Info("\nSubmitting EFT Debit Transactions Report (RP_950_3103).\n");
                try {
                    report = world.ReportProperties(kReportCode);
                    if (report) {
                        CPropertiesBlock definition(report->c_str(), 10, 0, 1);
                        definition.SetAt("YYYPrintDate", job.batch.c_str());
                        world.SetReportProperties(kReportCode, StdText(definition.Pack()));
                    }
                } catch (const std::exception&) {
                    report.reset();
                    frame.Warning(CString("Unable to access the internal system report:\n") + kReportName);
                    reportFailed = true;
                }
            } else {
                frame.Info("\nSkipping EFT Debit Transactions Report (RP_950_3103) at user's request.\n");
            }
            if (!run->Publish()) throw Reported{};
            StepFault("EFTDebit.BeforeCommit");
            if (!db->CommitTrans()) throw std::runtime_error("Can't commit transaction.");
            open = false;
            run->Committed();
            ok = true;
        } catch (const std::exception& e) {
            undo();
            frame.Error(CString("Unable to produce the EFT debit files: ") + e.what());
            throw Reported{};
        } catch (...) {
            undo();
            throw;
        }
    });
    if (!ok) {
        if (!frame.SaidGoodbye()) frame.Fail();
        return;
    }
    if (printReport && !reportFailed) QueueReport(frame, report, props.GetValue("Batch"), printer);
    frame.End();
}

HRESULT CEFTDebit::EditProperties(IUnknown* pSystem, BSTR, VARIANT_BOOL, BSTR* pProperties, VARIANT_BOOL* bResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    std::string refusal;
    HRESULT hr = EditEftDebitProperties(pSystem, pProperties, bResult, &refusal);
    if (hr == E_INVALIDARG && !refusal.empty()) return ProcessorError(hr, kProgId, refusal.c_str());
    return hr;
}

VOSK_OBJECT_ROW(CLSID_EFTDebit, CEFTDebit);
