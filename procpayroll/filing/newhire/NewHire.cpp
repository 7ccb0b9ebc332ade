#include "procpayroll/filing/newhire/NewHire.h"

#include <string>

#include "outside/kvtmisc/dblock.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/files.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/codepage.h"
#include "platform/sql/sql.h"
#include "procpayroll/filing/newhire/NewHirePropDlg.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/PayrollJobQueue.h"

using vosk::procpayroll::Date;
using vosk::procpayroll::FieldText;
using vosk::procpayroll::Has;
using vosk::procpayroll::Long;
using vosk::procpayroll::Object;
using vosk::procpayroll::ProcessorFrame;
using vosk::procpayroll::Text;
using vosk::procpayroll::Use;
using vosk::procpayroll::Var;

namespace {

_variant_t DateVar(DATE d) { return _variant_t(d, VT_DATE); }

// The record `GetEntity(progId, key)` of the system answers; null for a key no record has (the
// lookup then answers a new, empty record).
IDispatchPtr Record(IDispatch* system, const char* progId, const CString& key) {
    IDispatchPtr record = Object(system, "GetEntity", {Var(progId), Var(key), _variant_t(LONG(0))});
    if (record && Has(record, "IsNewObject") && Long(record, "IsNewObject") != 0) return nullptr;
    return record;
}

// Whether the packed block of `holder`'s `member` says "SB".
bool SaysInPayroll(IDispatch* holder, const char* member) {
    CPropertiesBlock block(Text(Use(holder), member), 10, 0, 1);
    return block.GetValueBool("SB") != 0;
}

// A text the database gave, in the code page of the step's texts.
CString Ansi(const vosk::sql::Value& value) {
    return vosk::Utf8ToAnsi(value.AsText()).c_str();
}

// The first column of the first row of `r` as a number (0 when there is none).
LONG Count(const vosk::sql::BatchResult& r) {
    if (r.resultSets.empty() || r.resultSets[0].rows.empty()) return 0;
    return static_cast<LONG>(r.resultSets[0].rows[0][0].AsInteger());
}

}  // namespace

void CNewHire::Run(ProcessorFrame& frame) {
    frame.Job();  // a missing job fails the call before anything is logged
    RunValues run;
    run.now = COleDateTime::GetCurrentTime();
    stepName = "NewHire";
    const CPropertiesBlock& props = frame.Properties();
    run.isEVS = props.GetValueBool("IsEVS") != 0;
    if (run.isEVS) stepName = "EVS";
    frame.Start(run.isEVS ? "Employment Verification Reporting" : "New Hire Reporting");
    bool sb = props.GetValueBool("SB") != 0;
    run.companyCode = frame.JobCo();
    if (!run.companyCode.IsEmpty() && sb && ServiceRunsInPayroll(frame, run.companyCode)) sb = false;

    if (run.isEVS) {
        frame.Title("Processing Employees");
        run.setupCode = props.GetValue("NewHireSetupCode");
        // The day is the batch, whatever the job names.
        run.batch = run.now.Format("%m/%d/%Y");
        if (!ChooseOutput(frame, run) || !MarkVerifications(frame, run)) return;
        if (run.outputType == 1)
            OutputToFile(frame, run);
        else
            OutputReport(frame, run);
        if (!frame.SaidGoodbye()) frame.End();
    } else if (sb) {
        ServiceBureau(frame, run);
    } else {
        MarkInPayroll(frame, run);
    }
}

bool CNewHire::ServiceRunsInPayroll(ProcessorFrame& frame, const CString& co) {
    // Each record is asked only when the one before it could be read.
    try {
        IDispatchPtr company = Object(frame.System(), "GetEntity", {Var("VoskCompany.Company"), Var(co), _variant_t(LONG(0))});
        const DATE asOf = Date(Use(company), "asOfDate");
        IDispatchPtr service = Object(Use(Object(company, "services")), "ItemByKeyDate", {Var("NewHire"), DateVar(asOf)});
        if (SaysInPayroll(service, "options")) return true;
        IDispatchPtr jobClass =
            Object(frame.System(), "GetEntity", {Var("VoskSystem.SJobClass"), Var("NewHire"), _variant_t(LONG(0))});
        return SaysInPayroll(jobClass, "properties");
    } catch (const _com_error&) {
        return false;
    }
}

bool CNewHire::Execute(ProcessorFrame& frame, const CString& sql) {
    try {
        auto connection = frame.OpenDatabase();
        connection->GetDatabase()->ExecuteSQLBatches(sql);
        return true;
    } catch (CException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
    } catch (const _com_error& e) {
        frame.Error(GetErrorStringFromException(e));
    }
    frame.Fail();
    return false;
}

void CNewHire::MarkInPayroll(ProcessorFrame& frame, RunValues& run) {
    frame.Info("In Payroll Process");
    const CString calendarId = frame.Properties().GetValue("CalendarId");
    if (run.companyCode.IsEmpty()) {
        // No company: no payroll whose hires could be marked.
        frame.EndWith(0);
        return;
    }
    IDispatchPtr company = frame.CompanyOrFail();
    if (!company) return;
    IDispatchPtr calendar = vosk::procpayroll::CalendarEntryOrFail(frame, company, calendarId);
    if (!calendar) return;
    CString serviceLevel;
    try {
        const DATE checkDate = Date(calendar, vosk::procpayroll::kCalendarCheckDate);
        IDispatchPtr service;
        try {
            service = Object(Use(Object(company, "services")), "ItemByKeyDate", {Var("NewHire"), DateVar(checkDate)});
        } catch (const _com_error& e) {
            if (e.Error() != E_INVALIDARG) throw;
        }
        if (!service) {
            // The company does not report its new hires through the bureau on that date.
            frame.EndWith(0);
            return;
        }
        serviceLevel = FieldText(service, "serviceLevel");
    } catch (const _com_error& e) {
        frame.Error(GetErrorStringFromException(e));
        frame.Fail();
        return;
    }
    CString sql;
    sql.Format("KVT_NewHire_Mark_Inprocess %s, %s, %s", AddQuotesAndCleanup(run.companyCode).GetString(),
               AddQuotesAndCleanup(calendarId).GetString(), AddQuotesAndCleanup(serviceLevel).GetString());
    if (Execute(frame, sql)) frame.EndWith(0);
}

bool CNewHire::MarkVerifications(ProcessorFrame& frame, RunValues& run) {
    const CPropertiesBlock& props = frame.Properties();
    const int paid = props.GetValueBool("EVS_Paid") ? 1 : 0;
    CString sql;
    sql.Format("Dunmarsh_EVS_MarkEmployees %d, %s, %s, %s, %s, %s", paid,
               AddQuotesAndCleanup(run.batch).GetString(),
               AddQuotesAndCleanup(props.GetValue("EVS_SB")).GetString(),
               AddQuotesAndCleanup(props.GetValue("EVS_CompanySet")).GetString(),
               AddQuotesAndCleanup(props.GetValue("EVS_StatusType")).GetString(),
               AddQuotesAndCleanup(props.GetValue("EVS_SingleCompany")).GetString());
    if (!Execute(frame, sql)) return false;
    frame.Item("Finished marking employee's to be reported.");
    return true;
}

void CNewHire::ServiceBureau(ProcessorFrame& frame, RunValues& run) {
    const CPropertiesBlock& props = frame.Properties();
    frame.Info("Service Bureau New Hire Reporting");
    run.setupCode = props.GetValue("newhireSetupCode");
    run.outputCompany = props.GetValue("co");
    run.companySet = props.GetValue("companySet");
    run.batch = props.GetValue("NewHireBatch");
    run.reportAgain = !run.batch.IsEmpty();
    // The state's record is the one in force on the batch: the run's moment for a new one.
    if (!run.reportAgain) run.batch = SQLDateTimeFormat(run.now);
    if (!ChooseOutput(frame, run)) return;

    // One run at a time stamps and names: two runs never take one batch's hires or one file name.
    CKVTDatabaseLockResource lock(frame.Dsn(), "NewHire");
    if (!lock.Lock(10, 60)) {
        frame.Error(
            "Unable to take the lock \"NewHire\": another new-hire run holds it; nobody was stamped.");
        frame.Fail();
        return;
    }
    CString fileName;
    try {
        auto connection = frame.OpenDatabase();
        CKVTDatabase& db = *connection->GetDatabase();
        if (run.outputType == 1) QueueUnqueuedBatches(frame, db);
        if (!MarkServiceBureau(frame, run, db, &fileName)) return;
        if (run.outputType == 1) {
            // Queued after the commit: a run that dies here leaves the row without its job, and the
            // next run queues it.
            vosk::sql::BatchResult r =
                db.Run("SELECT properties FROM SNewHireBatch WHERE fileName = ?", {fileName.GetString()});
            const CString properties = Ansi(r.resultSets.at(0).rows.at(0).at(0));
            QueueBatchFile(frame, db, fileName, run.outputCompany, properties);
        }
    } catch (CException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
        frame.Fail();
        return;
    } catch (const _com_error& e) {
        frame.Error(GetErrorStringFromException(e));
        frame.Fail();
        return;
    }
    if (run.outputType != 1) OutputReport(frame, run);
    if (!frame.SaidGoodbye()) frame.End();
}

bool CNewHire::MarkServiceBureau(ProcessorFrame& frame, RunValues& run, CKVTDatabase& db, CString* fileName) {
    if (run.reportAgain) {
        // That batch is reported again; nobody is stamped.
        const LONG hires =
            Count(db.Run("SELECT COUNT(*) FROM EInfo WHERE newhireReportDate = CAST(? AS datetime)",
                         {run.batch.GetString()}));
        if (hires == 0) {
            frame.Error("The batch " + run.batch + " holds no new hire to report again.");
            frame.Fail();
            return false;
        }
        if (run.outputType != 1) return true;
    } else {
        if (!run.outputCompany.IsEmpty()) frame.Item("Company Code: " + run.outputCompany);
        if (!run.companySet.IsEmpty()) frame.Item("Company Set: " + run.companySet);
        if (!run.setupCode.IsEmpty()) {
            frame.Item("New Hire Setup Code: " + run.setupCode);
        } else {
            frame.Warning("No New Hire Setup Code Found.");
            frame.Warning(
                "To stop getting this warning, you must setup a New Hire Setup code on All Companies.");
        }
    }
    const bool stamping = !run.reportAgain;
    db.BeginTrans();
    try {
        if (stamping) {
            // The batch is a moment no other batch has: a second run in the same second takes the next.
            COleDateTime stamp = run.now;
            for (;;) {
                run.batch = SQLDateTimeFormat(stamp);
                const char* taken =
                    "SELECT (SELECT COUNT(*) FROM EInfo WHERE newhireReportDate = CAST(? AS datetime)) + "
                    "(SELECT COUNT(*) FROM SNewHireBatch WHERE batch = CAST(? AS datetime))";
                if (Count(db.Run(taken, {run.batch.GetString(), run.batch.GetString()})) == 0) break;
                stamp += COleDateTimeSpan(0, 0, 0, 1);
            }
            const CString args = AddQuotesAndCleanup(run.batch) + ", " + AddQuotesAndCleanup(run.setupCode) +
                                 ", " + AddQuotesAndCleanup(run.outputCompany) + ", " +
                                 AddQuotesAndCleanup(run.companySet);
            // A hire a registry would refuse is named, and reported once his number is entered.
            vosk::sql::BatchResult missing = db.Run("KVT_NewHire_Without_SSN " + args);
            if (!missing.resultSets.empty())
                for (const auto& row : missing.resultSets[0].rows) {
                    CString id = Ansi(row[1]);
                    id.Trim();
                    frame.Warning("Employee " + id + " of company " + Ansi(row[0]) + " (" + Ansi(row[2]) +
                                  ", " + Ansi(row[3]) +
                                  ") has no social security number of nine digits: he is not reported "
                                  "until it is entered.");
                }
            db.ExecuteSQLBatches("KVT_NewHire_Mark_SB_Version2 " + args);
            vosk::procpayroll::KillPoint("NewHire.Marked");
            const LONG hires =
                Count(db.Run("SELECT COUNT(*) FROM EInfo WHERE newhireReportDate = CAST(? AS datetime)",
                             {run.batch.GetString()}));
            if (hires == 0) {
                db.Rollback();
                frame.Item("Finished marking employee's to be reported.");
                frame.Info("No new hire to report: nothing is queued.");
                frame.End();
                return false;
            }
            CString counted;
            counted.Format("%ld new hire(s) in the batch %s.", static_cast<long>(hires),
                           run.batch.GetString());
            frame.Info(counted);
        }
        if (run.outputType == 1) {
            // The name is one no batch has, and no file of the folder.
            auto taken = [&](const CString& name) {
                if (CheckFileExists(name)) return true;
                return Count(db.Run("SELECT COUNT(*) FROM SNewHireBatch WHERE fileName = ?",
                                    {name.GetString()})) != 0;
            };
            CString name = NameFile(frame, run, taken);
            if (name.IsEmpty()) {
                db.Rollback();
                frame.Fail();
                return false;
            }
            vosk::sql::BatchResult holder = db.Run(
                "SELECT CONVERT(varchar(19), batch, 120), CONVERT(varchar(19), CAST(? AS datetime), 120) "
                "FROM SNewHireBatch WHERE fileName = ?",
                {run.batch.GetString(), name.GetString()});
            const CString properties = FileJobProperties(frame, run, name);
            const LONG hires =
                Count(db.Run("SELECT COUNT(*) FROM EInfo WHERE newhireReportDate = CAST(? AS datetime)",
                             {run.batch.GetString()}));
            CString hiresText;
            hiresText.Format("%ld", static_cast<long>(hires));
            if (!holder.resultSets.empty() && !holder.resultSets[0].rows.empty()) {
                const auto& row = holder.resultSets[0].rows[0];
                if (row[0].AsText() != row[1].AsText()) {
                    // The set-up names one file for every batch: an earlier batch's file is never written
                    // over.
                    frame.Error(
                        "The file " + name + " is the file of the batch of " + Ansi(row[0]) +
                        ": the set-up's file name must change from batch to batch (a date token), or be left "
                        "empty for numbered names. Nobody was stamped.");
                    db.Rollback();
                    frame.Fail();
                    return false;
                }
                db.Run("UPDATE SNewHireBatch SET properties = ?, hires = ?, job = NULL WHERE fileName = ?",
                       {properties.GetString(), hiresText.GetString(), name.GetString()});
            } else {
                db.Run(
                    "INSERT INTO SNewHireBatch (fileName, batch, setupCode, co, hires, properties) "
                    "VALUES (?, CAST(? AS datetime), ?, ?, ?, ?)",
                    {name.GetString(), run.batch.GetString(), run.setupCode.GetString(),
                     run.outputCompany.GetString(), hiresText.GetString(), properties.GetString()});
            }
            *fileName = name;
        }
        db.CommitTrans();
    } catch (...) {
        try {
            db.Rollback();
        } catch (CDBException* e) {
            e->Delete();
        }
        throw;
    }
    vosk::procpayroll::KillPoint("NewHire.Committed");
    if (stamping) frame.Item("Finished marking employee's to be reported.");
    return true;
}

void CNewHire::QueueUnqueuedBatches(ProcessorFrame& frame, CKVTDatabase& db) {
    vosk::sql::BatchResult r = db.Run(
        "SELECT fileName, co, properties, CONVERT(varchar(19), batch, 120) FROM SNewHireBatch WHERE job IS "
        "NULL "
        "ORDER BY batch, fileName");
    if (r.resultSets.empty()) return;
    for (const auto& row : r.resultSets[0].rows) {
        const CString name = Ansi(row[0]);
        frame.Info("The batch of " + Ansi(row[3]) + " was stamped by a run that did not queue its file " +
                   name + ": it is queued now.");
        QueueBatchFile(frame, db, name, Ansi(row[1]), Ansi(row[2]));
    }
}

void CNewHire::QueueBatchFile(ProcessorFrame& frame, CKVTDatabase& db, const CString& fileName,
                              const CString& co, const CString& properties) {
    // A run killed after the job was queued and before it was recorded left a job of the file.
    CPropertiesBlock one;
    one.SetAt("filename", fileName);
    CString pattern = "%";
    for (const char c : std::string(one.Pack().GetString())) {
        if (c == '%' || c == '_' || c == '[')
            pattern += CString("[") + c + "]";
        else
            pattern += c;
    }
    pattern += "%";
    CString job;
    vosk::sql::BatchResult queued =
        db.Run("SELECT job, properties FROM SJob WHERE jobClass = 'SpecRunner' AND properties LIKE ?",
               {pattern.GetString()});
    if (!queued.resultSets.empty())
        for (const auto& row : queued.resultSets[0].rows)
            if (CPropertiesBlock(Ansi(row[1]), 10, 0, 1).GetValue("filename") == fileName) job = Ansi(row[0]);
    if (job.IsEmpty()) {
        IDispatchPtr jobQueue = Object(frame.System(), "jobQueue");
        job =
            Text(Use(jobQueue), "SubmitJob",
                 {Var("SpecRunner"), Var(co), Var(properties), _variant_t(LONG(0)), Var(""), Var("active")});
        vosk::procpayroll::KillPoint("NewHire.Queued");
    }
    db.Run("UPDATE SNewHireBatch SET job = ? WHERE fileName = ?", {job.GetString(), fileName.GetString()});
}

CString CNewHire::StateDefault(ProcessorFrame& frame, const RunValues& run, const char* member) {
    const CString batch = AddQuotesAndCleanup(run.batch);
    const CString filter = "startdate <= " + batch + " and enddate >= " + batch;
    IDispatchPtr infos = Object(frame.System(), "newHireInfos", {Var(filter), Var("")});
    IDispatchPtr info = Object(Use(infos), "ItemByKey", {Var(Text(Use(run.setup), "state"))});
    return Text(Use(info), member);
}

bool CNewHire::ChooseOutput(ProcessorFrame& frame, RunValues& run) {
    frame.Item("Determing output type.");
    if (run.setupCode.IsEmpty()) {
        frame.Item("Setting up Default Parameters");
        run.outputName = "KVT_7201";
        run.outputType = 0;
    } else {
        try {
            run.setup = Record(frame.System(), "VoskSystem.SNewHireSetup", run.setupCode);
            if (!run.setup) _com_issue_error(E_INVALIDARG);
            run.outputName = Text(run.setup, "spec");
            run.outputType = Long(run.setup, "outputType");
        } catch (const _com_error&) {
            frame.Error("Invalid New Hire Setup Code: " + run.setupCode);
            frame.Fail();
            return false;
        }
    }
    if (run.outputName.IsEmpty()) {
        if (run.isEVS) {
            run.outputName = "EVS";
            frame.Info("Using EVS Spec");
        } else if (run.outputType == 1) {
            try {
                run.outputName = StateDefault(frame, run, "defaultSpec");
            } catch (const _com_error&) {
                frame.Error("Unable to Load New Hire Info Record to obtain default Spec");
                frame.Fail();
                return false;
            }
        } else {
            // A report set-up takes the state's report, else the new-hire list.
            frame.Item("No report assigned to " + stepName + " Setup code: " + run.setupCode);
            try {
                run.outputName = StateDefault(frame, run, "defaultReport");
            } catch (const _com_error&) {
                run.outputName.Empty();
            }
            if (run.outputName.IsEmpty()) {
                frame.Warning("Unable to determine New Hire Report, using KVT_7201");
                run.outputName = "KVT_7201";
            }
        }
    }
    if (run.outputName.IsEmpty()) {
        frame.Error("No specification is set up for " + stepName + " Setup code: " + run.setupCode +
                    ", nor for its state; nothing was produced.");
        frame.Fail();
        return false;
    }
    if (run.outputType == 1) return PrepareFile(frame, run);
    // The report must be there before anyone is stamped for it.
    bool found = false;
    try {
        IDispatchPtr helper = Object(frame.System(), "reportHelper");
        found = Object(Use(helper), "GetReport", {Var(run.outputName)}) != nullptr;
    } catch (const _com_error&) {
        found = false;
    }
    if (!found) {
        frame.Error("Error getting adhoc report " + run.outputName + ": nobody was stamped.");
        frame.Fail();
        return false;
    }
    return true;
}

HRESULT CNewHire::EditProperties(IUnknown* pSystem, BSTR co, VARIANT_BOOL, BSTR* pProperties, VARIANT_BOOL* bResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    std::string refusal;
    HRESULT hr = EditNewHireProperties(pSystem, co, pProperties, bResult, &refusal);
    if (FAILED(hr) && !refusal.empty()) return vosk::procpayroll::ProcessorError(hr, kProgId, refusal.c_str());
    return hr;
}

VOSK_OBJECT_ROW(CLSID_NewHire, CNewHire);
