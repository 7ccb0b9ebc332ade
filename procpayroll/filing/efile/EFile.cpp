#include "procpayroll/filing/efile/EFile.h"

#include <fstream>
#include <string>

#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/files.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "outside/kvtmisc/sqlformat.h"
#include "outside/kvtmisc/textfold.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "procpayroll/filing/RunProperties.h"

using vosk::procpayroll::Call;
using vosk::procpayroll::Date;
using vosk::procpayroll::FieldLong;
using vosk::procpayroll::FieldText;
using vosk::procpayroll::Has;
using vosk::procpayroll::Long;
using vosk::procpayroll::Object;
using vosk::procpayroll::ProcessorFrame;
using vosk::procpayroll::Put;
using vosk::procpayroll::Text;
using vosk::procpayroll::Use;
using vosk::procpayroll::Var;

namespace {

bool IsReset(const CString& status) { return status.Left(5) == "Reset"; }

_variant_t DateVar(DATE d) { return _variant_t(d, VT_DATE); }

}  // namespace

IDispatchPtr CEFile::Create(const char* progId) {
    CLSID clsid{};
    kvt_bstr_t name(progId);
    IDispatchPtr made;
    if (FAILED(CLSIDFromProgID(name.GetBSTR(), &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&made))))
        return nullptr;
    return made;
}

namespace {

// Every text of a collected record as an agency's file may carry it (outside/kvtmisc/textfold.h):
// whatever wrote the employees' rows (an import by SQL past the record's checks), no line break,
// tab or other control character of a name or an address reaches a record the specification
// writes, and a letter with marks is its plain letters.
void FoldWageTexts(IQWageDetail* record) {
#define VOSK_QWD_TEXT(name)                                                                  \
    {                                                                                        \
        BSTR text = nullptr;                                                                 \
        if (FAILED(record->get_##name(&text))) _com_issue_error(E_FAIL);                     \
        const std::string ansi = vosk::BstrToAnsi(text);                                     \
        SysFreeString(text);                                                                 \
        const std::string folded = vosk::FoldFileText(ansi);                                 \
        if (folded != ansi) {                                                                \
            BSTR put = vosk::AllocBstrFromAnsi(folded.c_str());                              \
            const HRESULT hr = record->put_##name(put);                                      \
            SysFreeString(put);                                                              \
            if (FAILED(hr)) _com_issue_error(hr);                                            \
        }                                                                                    \
    }
#define VOSK_QWD_DATE(name)
#define VOSK_QWD_NUMBER(name)
#define VOSK_QWD_FLAG(name)
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
}

}  // namespace

void CEFile::Run(ProcessorFrame& frame) {
    m_frame = &frame;
    m_system = frame.System();  // a missing system or job fails the call before anything is logged
    frame.Job();
    frame.Start("Quarterly Mag Media Processing");
    frame.Info("Unpacking properties");
    CString error;
    if (!vosk::procpayroll::filing::RunProperties(frame.Job(), m_jobProperties, error)) {
        frame.Error(error);
        frame.Fail();
        return;
    }
    CPropertiesBlock props(m_jobProperties, 10, 0, 1);
    const CString periodEndText = props.GetValue("periodEnd");
    const COleDateTime periodEnd(props.GetValueDate("periodEnd"));
    m_periodEnd = periodEnd;  // each collected task sets its own
    m_taskCode = props.GetValue("taskCode");
    if (m_taskCode.IsEmpty()) m_taskCode = props.GetValue("TaskCode");
    const CString preparer = props.GetValue("preparer");
    for (int n = 0; n < 10; ++n) {
        CString key;
        key.Format("OutputFilename%d", n + 1);
        m_names.outputFiles[n] = props.GetValue(key);
    }
    m_names.rootDirectory = props.GetValue("RootDirectory");
    m_names.transmittal = props.GetValue("TransmittalFilename");
    m_names.masterTransmittalData = props.GetValue("MTDataFilename");
    m_names.taskCode = m_taskCode;
    m_taskListFile = props.GetValue("TaskListFile");
    frame.JobCo();  // which companies are filed is the task list's alone
    // The task code names the batch folders: it may name no other folder.
    if (!m_taskCode.IsEmpty())
        if (const std::string refused = vosk::FileNamePartRefusal("The job's TaskCode", m_taskCode.str());
            !refused.empty()) {
            frame.Error((refused + ". Nothing was filed.").c_str());
            frame.Fail();
            return;
        }
    frame.Info("Job submitted by FilingDispatch");

    if (preparer.IsEmpty()) {
        frame.Error("Unable to process: No preparer/transmitter was selected");
        frame.EndWith(0);
        return;
    }
    try {
        m_preparer = Object(Use(Object(m_system, "TaxPreparers")), "ItemByKey", {Var(preparer)});
    } catch (const _com_error&) {
        frame.Error("Unable to process: Unable to load tax preparer info.");
        frame.EndWith(0);
        return;
    }
    std::vector<CString> keys;
    {
        std::ifstream in(m_taskListFile.GetString(), std::ios::binary);
        if (m_taskListFile.IsEmpty() || !in) {
            frame.Error("Error, cannot open task file " + m_taskListFile);
            frame.EndWith(0);
            return;
        }
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            keys.emplace_back(line.c_str());
        }
    }
    const LONG n = static_cast<LONG>(keys.size());

    m_output = std::make_unique<vosk::procpayroll::filing::EFileOutput>(frame, m_names, m_batches);
    auto& output = *m_output;
    output.ClearDeadStaging();
    try {
        frame.SetMax(n + 5);
        m_dataTaxCode = m_taskCode.Left(2) + "SUI";
        m_taxTasks = Object(m_system, "TaxTasks");
        IDispatchPtr schedule = Schedule(periodEnd);
        if (!schedule) {
            frame.Error("There is no e-file schedule of task code '" + m_taskCode + "' in force on " + periodEndText +
                        ".");
            frame.Fail();
            return;
        }
        const LONG includeZeroPays = FieldLong(schedule, "includeZeroPays");
        for (LONG i = 0; i < n; ++i) {
            frame.SetPos(i + 1);
            IDispatchPtr task = Object(Use(m_taxTasks), "GetEntity",
                                       {Var("VoskSystem.STaxTask"), Var(keys[i]), _variant_t(LONG(0))});
            if (IsReset(Text(Use(task), "Status"))) continue;
            frame.Item(Text(task, "Co"));
            CollectTaskWages(task, includeZeroPays);
        }
        frame.SetPos(n + 1);
        SortWageDetails();
        frame.SetPos(n + 2);
        const bool written = RunSpec(schedule);
        frame.SetPos(n + 3);
        if (!written) {
            output.Discard();
            frame.Fail();
            return;
        }
    } catch (const _com_error& e) {
        frame.Error(GetErrorStringFromException(e));
        output.Discard();
        frame.Fail();
        return;
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error(text);
        output.Discard();
        frame.Fail();
        return;
    } catch (const vosk::procpayroll::quarterly::WageRecordsError& e) {
        // The records collected are not whole: nothing is filed and no task is marked.
        frame.Error(CString("The wage records were not filed: ") + e.what());
        output.Discard();
        frame.Fail();
        return;
    }
    CloseTasks(keys);
    frame.EndWith(0);
}

IDispatchPtr CEFile::Schedule(const COleDateTime& date) {
    CString filter;
    filter.Format("taskCode = %s and startDate <= '%s' and '%s' <= endDate", AddQuotesAndCleanup(m_taskCode).GetString(),
                  SQLDateFormat(date).GetString(), SQLDateFormat(date).GetString());
    IDispatchPtr schedules = Object(Use(m_taxTasks), "GetTaskDefinitions", {Var(filter)});
    if (!schedules || Long(schedules, "Count") == 0) return nullptr;
    return Object(schedules, "ItemByIx", {_variant_t(LONG(0))});
}

void CEFile::CloseTasks(const std::vector<CString>& keys) {
    for (const CString& key : keys) {
        try {
            IDispatchPtr task =
                Object(Use(m_taxTasks), "GetEntity", {Var("VoskSystem.STaxTask"), Var(key), _variant_t(LONG(0))});
            IDispatchPtr action = Create("VoskSystem.STaxTaskAction");
            if (!action) _com_issue_error(REGDB_E_CLASSNOTREG);
            Put(action, "Parent", _variant_t(static_cast<IDispatch*>(Use(task))));
            Put(action, "Action", Var("Done"));
            Put(action, "jobProperties", Var(m_jobProperties));
            Put(action, "note", Var(""));
            Call(action, "SaveChanges");
            if (!IsReset(Text(task, "Status"))) {
                Put(task, "Status", Var("Done"));
                Put(task, "lastAction", Var("Done"));
                Call(task, "SaveChanges");
            }
        } catch (const _com_error& e) {
            m_frame->Warning("Task " + key + " was not marked done: " + GetErrorStringFromException(e));
        }
    }
}

void CEFile::CollectTaskWages(IDispatch* task, LONG includeZeroPays) {
    ProcessorFrame& frame = *m_frame;
    vosk::procpayroll::quarterly::WageTask info;
    info.co = Text(task, "Co");
    info.periodEnd = Date(task, "PeriodEnd");
    info.id = Has(task, "TaskId") ? Text(task, "TaskId") : info.co;
    m_periodEnd = info.periodEnd;

    ProbeSpec();
    if (!m_overrideTaxCode.IsEmpty()) m_dataTaxCode = m_overrideTaxCode;
    const CString taxCode = m_dataTaxCode;

    // The company's account with the agency of the tax code is the filing's EIN.
    vosk::procpayroll::quarterly::WageAccount account;
    CString accountError;
    try {
        IDispatchPtr company =
            Object(m_system, "GetEntity", {Var("VoskCompany.Company"), Var(info.co), _variant_t(LONG(0))});
        IDispatchPtr tax = Object(Use(Object(Use(company), "Taxes")), "ItemByKeyDate", {Var(taxCode), DateVar(m_periodEnd)});
        if (tax) {
            account.number = Has(tax, "AccountNumber") ? Text(tax, "AccountNumber") : FieldText(tax, "taxId");
            if (Has(tax, "ReportWagesAsZero")) account.wagesAsZero = Long(tax, "ReportWagesAsZero") != 0;
        }
    } catch (const _com_error& e) {
        accountError = GetErrorStringFromException(e);
    }
    CString ein = account.number;
    ein.MakeUpper();
    if (ein.Left(7) == "APPLIED") ein.Empty();
    if (ein.IsEmpty()) ein = "APPLIED FOR " + info.co;
    m_einMap.emplace(ein, info.co);

    ProbeSpec();
    if (!m_wageListing) {
        if (!accountError.IsEmpty())
            frame.Warning("Task " + info.id + ", company " + info.co + ": the tax record of " + taxCode +
                          " could not be read: " + accountError);
        return;
    }
    auto connection = frame.OpenDatabase();
    m_details.Gather(frame, connection->GetDatabase(), info, account, accountError, taxCode, m_taskCode,
                     includeZeroPays == 1);
}

void CEFile::SortWageDetails() { m_details.Sort(vosk::FoldFileText); }

CComPtr<IQWageDetail> CEFile::WageRecord(size_t i) {
    CComPtr<IQWageDetail> record = m_details.At(i);
    FoldWageTexts(record);
    return record;
}
VOSK_OBJECT_ROW(CLSID_EFile, CEFile);
