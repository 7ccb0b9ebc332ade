#include "procpayroll/filing/newhire/NewHire.h"

#include <string>

#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/sqlformat.h"
#include "procpayroll/filing/newhire/NewHirePropDlg.h"
#include "procpayroll/run/CalendarEntry.h"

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
        if (!MarkVerifications(frame, run)) return;
    } else if (sb) {
        if (!MarkServiceBureau(frame, run)) return;
    } else {
        MarkInPayroll(frame, run);
        return;
    }
    if (!ChooseOutput(frame, run)) return;
    if (run.outputType == 1)
        OutputToFile(frame, run);
    else
        OutputReport(frame, run);
    if (!frame.SaidGoodbye()) frame.EndWith(0);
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
    frame.Title("Processing Employees");
    const int paid = props.GetValueBool("EVS_Paid") ? 1 : 0;
    run.setupCode = props.GetValue("NewHireSetupCode");
    const CString day = run.now.Format("%m/%d/%Y");
    CString sql;
    sql.Format("Dunmarsh_EVS_MarkEmployees %d, %s, %s, %s, %s, %s", paid, AddQuotesAndCleanup(day).GetString(),
               AddQuotesAndCleanup(props.GetValue("EVS_SB")).GetString(),
               AddQuotesAndCleanup(props.GetValue("EVS_CompanySet")).GetString(),
               AddQuotesAndCleanup(props.GetValue("EVS_StatusType")).GetString(),
               AddQuotesAndCleanup(props.GetValue("EVS_SingleCompany")).GetString());
    if (!Execute(frame, sql)) return false;
    // The day is the batch, whatever the job names.
    run.batch = day;
    frame.Item("Finished marking employee's to be reported.");
    return true;
}

bool CNewHire::MarkServiceBureau(ProcessorFrame& frame, RunValues& run) {
    const CPropertiesBlock& props = frame.Properties();
    frame.Info("Service Bureau New Hire Reporting");
    run.setupCode = props.GetValue("newhireSetupCode");
    run.outputCompany = props.GetValue("co");
    const CString companySet = props.GetValue("companySet");
    run.batch = props.GetValue("NewHireBatch");
    if (!run.batch.IsEmpty()) return true;  // that batch is reported again
    if (!run.outputCompany.IsEmpty()) frame.Item("Company Code: " + run.outputCompany);
    if (!companySet.IsEmpty()) frame.Item("Company Set: " + companySet);
    if (!run.setupCode.IsEmpty()) {
        frame.Item("New Hire Setup Code: " + run.setupCode);
    } else {
        frame.Warning("No New Hire Setup Code Found.");
        frame.Warning("To stop getting this warning, you must setup a New Hire Setup code on All Companies.");
    }
    const CString batch = SQLDateTimeFormat(run.now);
    CString sql;
    sql.Format("KVT_NewHire_Mark_SB_Version2 %s, %s, %s, %s", AddQuotesAndCleanup(batch).GetString(),
               AddQuotesAndCleanup(run.setupCode).GetString(), AddQuotesAndCleanup(run.outputCompany).GetString(),
               AddQuotesAndCleanup(companySet).GetString());
    if (!Execute(frame, sql)) return false;
    run.batch = batch;
    frame.Item("Finished marking employee's to be reported.");
    return true;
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
        return true;
    }
    try {
        run.setup = Record(frame.System(), "VoskSystem.SNewHireSetup", run.setupCode);
        if (!run.setup) _com_issue_error(E_INVALIDARG);
        run.outputName = Text(run.setup, "spec");
        run.outputType = Long(run.setup, "outputType");
    } catch (const _com_error&) {
        frame.Error("Invalid New Hire Setup Code: " + run.setupCode);
        frame.EndWith(0);
        return false;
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
                frame.EndWith(0);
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
        frame.EndWith(0);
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
