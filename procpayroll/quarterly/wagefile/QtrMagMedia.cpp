/*
 * Turns quarterly tax tasks into a state's wage file and then closes those tasks. Process wraps
 * the job and calls Run, which takes its tasks from a query or a task-list file, gathers their
 * wages into m_details, has them written and closes what was filed. WriteFiles feeds a
 * state-specific writer, which calls back into WriteRecord and WriteToMasterTransmittal to put
 * text in the staged files. The order matters: records are sorted before they are grouped,
 * companies are tried before they are written, and files are published before a task is closed.
 */
#include "procpayroll/quarterly/wagefile/QtrMagMedia.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/atl/objectrow.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/winapp.h"
#include "platform/sql/sql.h"
#include "employee/runtime/UnitOfWork.h"
#include "procpayroll/run/PayrollJobQueue.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/ProgressHolder.h"

using vosk::procpayroll::Call;
using vosk::procpayroll::Date;
using vosk::procpayroll::FieldText;
using vosk::procpayroll::Has;
using vosk::procpayroll::Long;
using vosk::procpayroll::Object;
using vosk::procpayroll::ProcessorFrame;
using vosk::procpayroll::Put;
using vosk::procpayroll::Text;
using vosk::procpayroll::Use;
using vosk::procpayroll::Var;
using namespace vosk::procpayroll::quarterly;

namespace {

// DATE is a plain double, so without the explicit VT_DATE the variant would hold a number instead
// of a date.
_variant_t DateVar(DATE d) { return _variant_t(d, VT_DATE); }

// A writer call that must succeed: a failure raises _com_error with the writer's error text.
void Check(HRESULT hr) {
    if (FAILED(hr)) {
        IErrorInfo* info = nullptr;
        // With no error object set, GetErrorInfo answers S_FALSE, which is a success code; hence
        // the comparison with S_OK and not FAILED.
        if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
        // _com_error takes over the reference that GetErrorInfo handed out, so it is not released
        // here.
        throw _com_error(hr, info);
    }
}

// Only the first five characters count, and case matters: "Reset" and "Reset by user" both match,
// "reset" does not.
bool IsReset(const CString& status) { return status.Left(5) == "Reset"; }

}  // namespace

void CQtrMagMedia::FinalRelease() {
    if (m_progress) m_progress->Release();
    m_progress = nullptr;
    if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
    m_pUnkMarshaler = nullptr;
}

// A failure inside Run belongs to the job: it is reported through the frame and the call still
// answers S_OK. A failing HRESULT means that the frame could not begin, that a COM error arose
// outside Run, or that memory ran out.
HRESULT CQtrMagMedia::Process(IUnknown* pSystem, IUnknown* pJob, IUnknown* pProgress) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    try {
        ProcessorFrame frame;
        HRESULT hr = frame.Begin(pSystem, pJob, pProgress);
        if (FAILED(hr)) return hr;
        // The object holds its own reference because ReportWarning, called by the writer, reaches
        // the progress object without the frame. The one from an earlier Process call is given up
        // first.
        if (m_progress) m_progress->Release();
        m_progress = frame.Progress();
        m_progress->AddRef();
        try {
            Run(frame);
        } catch (const _com_error& e) {
            frame.Error(GetErrorStringFromException(e));
            frame.Fail();
        } catch (CException* e) {
            CString text = GetErrorStringFromException(e);
            // An MFC exception caught by pointer belongs to the catcher. Its text is taken before
            // it is deleted.
            e->Delete();
            frame.Error(text);
            frame.Fail();
        }
        // Reached after a normal return from Run as well as after either handler above, so no
        // staged file is carried over into the next call.
        m_data.Discard();
        m_transmittal.Discard();
        m_listing.Discard();
        return S_OK;
    } catch (const _com_error& e) {
        return vosk::procpayroll::ProcessorComError(e, kProgId);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// An early return leaves all tasks open: closing starts only once WriteFiles has answered Written.
// COM and MFC errors not handled here go up to Process, which fails the job.
void CQtrMagMedia::Run(ProcessorFrame& frame) {
    frame.Start("Quarterly Mag Media Processing");
    frame.Info("Unpacking properties");
    m_system = frame.System();
    IKVTSJob* job = frame.Job();
    m_jobProperties = Text(job, "Properties");
    // The step's own properties; a job without a step block of its own answers its properties.
    CString packed = Has(job, "StepProperties") ? Text(job, "StepProperties") : m_jobProperties;
    CPropertiesBlock props(packed, 10, 0, 1);
    const COleDateTime periodEnd(props.GetValueDate("periodEnd"));
    const CString filter = props.GetValue("filter");
    const CString copyType = props.GetValue("copyType");
    m_taskCode = props.GetValue("taskCode");
    // The property is accepted under either spelling, the lower-case one first.
    if (m_taskCode.IsEmpty()) m_taskCode = props.GetValue("TaskCode");
    const LONG includeLocal = props.GetValueBool("includeLocal");
    const CString coSet = props.GetValue("CoSet");
    const LONG includeDone = props.GetValueBool("includeDone");
    const CString preparer = props.GetValue("preparer");
    m_outputFilename1 = props.GetValue("OutputFilename1");
    m_transmittalFilename = props.GetValue("TransmittalFilename");
    m_mtDataFilename = props.GetValue("MTDataFilename");
    m_taskListFile = props.GetValue("TaskListFile");
    // The presence of a task-list file decides the mode for the whole run: where tasks come from,
    // which files are opened, and whether a task is loaded again before it is closed.
    m_fromScreen = m_taskListFile.IsEmpty();
    frame.Info(m_fromScreen ? "Job submitted from quarterly tasks screen" : "Job submitted by FilingDispatch");

    // A refusal does nothing the job asked: it fails, touching no task and making no file.
    auto refuse = [&frame](const CString& text) {
        frame.Error(text);
        frame.Fail();
    };
    if (preparer.IsEmpty()) return refuse("Unable to process: No preparer/transmitter was selected");
    try {
        m_preparer = Object(Use(Object(m_system, "TaxPreparers")), "ItemByKey", {Var(preparer)});
    } catch (const _com_error&) {
        // A lookup that throws and one that finds nothing end in the same refusal below.
        m_preparer = nullptr;
    }
    if (!m_preparer) return refuse("Unable to process: Unable to load tax preparer info.");

    // These are members, so what an earlier call on the same object left in them would otherwise
    // be filed or held back again.
    m_tasks.clear();
    m_failedAccounts.clear();
    IDispatchPtr service;
    if (m_fromScreen) {
        service = Object(m_system, "TaxTasks");
        // The filter becomes three flags of which at most one is 1; with any other filter text all
        // three are 0.
        IDispatchPtr list = Object(Use(service), "GetTaskList",
                                   {Var(""), Var(frame.JobCo()), DateVar(periodEnd), _variant_t(LONG(filter == "Full Tax Service Only")),
                                    _variant_t(LONG(filter == "Mini Tax Service Only")),
                                    _variant_t(LONG(filter == "Non Tax Service Only")), _variant_t(includeDone),
                                    _variant_t(includeLocal), Var(coSet), Var(m_taskCode), Var(copyType), Var("")});
        const LONG count = list ? Long(list, "Count") : 0;
        if (count == 0)
            return refuse("There is no task " + m_taskCode + " to file for the period ending " +
                          periodEnd.Format("%m/%d/%Y") + ".");
        for (LONG i = 0; i < count; ++i) {
            m_tasks.emplace_back();
            m_tasks.back().task = Object(list, "ItemByIx", {_variant_t(i)});
        }
        // The state tax code: the first code of the first task's definition.
        IDispatch* first = Use(m_tasks.front().task);
        // The definition has to be in force on the period's last day. For a period ending 31
        // March, one running from 1 January to 31 December matches, and one that starts on 1 April
        // does not.
        const COleDateTime firstEnd(Date(first, "PeriodEnd"));
        CString condition;
        condition.Format("taskCode = %s and startDate <= '%s' and '%s' <= endDate",
                         AddQuotesAndCleanup(Text(first, "TaskCode")).GetString(), SQLDateFormat(firstEnd).GetString(),
                         SQLDateFormat(firstEnd).GetString());
        IDispatchPtr defs = Object(Use(service), "GetTaskDefinitions", {Var(condition)});
        IDispatchPtr def = Object(Use(defs), "ItemByIx", {_variant_t(LONG(0))});
        CString codes = Text(Use(Object(Use(def), "TaxCodeSet")), "Codes");
        // A set of "PASUI,PAWH" gives "PASUI"; a set without a comma is taken whole.
        int comma = codes.Find(',');
        m_stateTaxCode = comma >= 0 ? codes.Left(comma) : codes;
        frame.SetMax(count);
    } else {
        std::ifstream in(m_taskListFile.GetString(), std::ios::binary);
        if (!in) return refuse("Error, cannot open task file " + m_taskListFile);
        std::vector<CString> lines;
        std::string line;
        while (std::getline(in, line)) {
            // The file is opened in binary mode, so a line ended by CR LF still carries its CR
            // here, and the key would not match with it.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.emplace_back(line.c_str());
        }
        // An empty list is not refused at this point. It leaves no tasks, so nothing is gathered
        // and WriteFiles refuses for want of data.
        frame.SetMax(static_cast<LONG>(lines.size()) + 5);
        service = Object(m_system, "TaxTasks");
        // A task code starting with "PA" gives "PASUI". Only this mode builds the code by rule;
        // the screen's mode reads it from the task definition.
        m_stateTaxCode = m_taskCode.Left(2) + "SUI";
        for (const CString& key : lines) {
            m_tasks.emplace_back();
            m_tasks.back().task = Object(Use(service), "GetEntity", {Var("VoskSystem.STaxTask"), Var(key), _variant_t(LONG(0))});
            // Kept to load the task again when it is closed and to name it in messages. In the
            // screen's mode the key stays empty.
            m_tasks.back().key = key;
        }
        // The staging files a killed run of these names left behind.
        const CString data = ReplaceExtension(m_outputFilename1, DataFileExtension(m_taskCode.Left(2)));
        for (const CString& name : {data, m_mtDataFilename, m_transmittalFilename})
            if (!name.IsEmpty()) StagedFile::RemoveStale(name);
        // The records are kept beside the file they are gathered for (a dead run's are removed).
        const CString beside = !m_outputFilename1.IsEmpty() ? data : m_mtDataFilename;
        // Set before the first Gather. The name follows the data file, or the master transmittal's
        // when the job names no output file, as a Georgia job may.
        if (!beside.IsEmpty()) m_details.SetWorkingFile(beside + ".records");
    }

    // Starts as Failed so that the handler for WageRecordsError, which sets nothing, ends in the
    // failure branch.
    Outcome outcome = Outcome::Failed;
    // With three listed tasks the positions are 1 to 3 for the tasks, 4 before the sort, 5 after
    // it and 6 after the writing. From the screen only the tasks move it, from 0 to 2.
    LONG pos = m_fromScreen ? 0 : 1;
    try {
        auto connection = frame.OpenDatabase();
        CKVTDatabase* db = connection->GetDatabase();
        for (TaskEntry& entry : m_tasks) {
            frame.SetPos(pos++);
            entry.co = Text(Use(entry.task), "Co");
            // A reset task adds no wages, and its state is left as constructed. The closing loop
            // below holds back only refused, empty and failed ones, so this task still gets its
            // action.
            if (IsReset(Text(entry.task, "Status"))) continue;
            frame.Item(entry.co);
            Gather(frame, db, entry);
        }
        // Gathering was the last use of this connection; WriteFiles works from m_details and
        // m_system.
        connection.reset();
        if (!m_fromScreen) frame.SetPos(pos++);
        // Groups starts a new group at each change of account, so an account's records must stand
        // side by side before WriteFiles runs.
        m_details.Sort();
        if (!m_fromScreen) frame.SetPos(pos++);
        outcome = WriteFiles(frame);
    } catch (const WageRecordsError& e) {
        // The records gathered are not whole: no file is made and no task is closed.
        frame.Error("The " + m_taskCode.Left(2) + " wage file was not written: " + e.what());
        m_data.Discard();
        m_transmittal.Discard();
        m_listing.Discard();
    }
    if (!m_fromScreen) frame.SetPos(pos++);
    // Refused and Failed are treated alike here: the job fails and no task is closed.
    if (outcome != Outcome::Written) {
        frame.Fail();
        return;
    }

    // The tasks filed (and the reset ones, which get their action) are closed together: a run
    // stopped part way leaves every task as it was, and the run again closes each once. A task
    // this job closed already (a run of it stopped after its closing was committed) keeps that
    // closing: the run again writes the same files and adds no second "Done".
    std::vector<bool> closedBefore(m_tasks.size(), false);
    {
        // All the questions are asked before the first CloseTask, so a "Done" added by this run
        // cannot pass for one from an earlier run.
        auto closing = frame.OpenDatabase();
        for (size_t i = 0; i < m_tasks.size(); ++i)
            closedBefore[i] = ClosedByThisJob(closing->GetDatabase(), m_tasks[i]);
    }
    vosk::employee::UnitOfWork work(frame.Dsn(), "qtrwagefile");
    int closed = 0;
    size_t index = 0;
    for (TaskEntry& entry : m_tasks) {
        // The index moves on inside the test because several branches below continue; stepping it
        // at the loop's end would pair tasks with the wrong answers.
        if (closedBefore[index++]) {
            frame.Info("Task " + TaskName(entry) + " was closed by an earlier run of this job.");
            continue;
        }
        // Refused and empty companies are not in the file, so their tasks stay open for a later
        // run.
        if (entry.state == TaskEntry::State::Refused || entry.state == TaskEntry::State::Empty) continue;
        // A gathered company can still have been dropped by the writer's trial. The test is by
        // account, so companies sharing a failed account all stay open.
        if (entry.state == TaskEntry::State::Gathered &&
            std::find(m_failedAccounts.begin(), m_failedAccounts.end(), entry.account) != m_failedAccounts.end())
            continue;
        // Task-file mode closes each task as loaded again by its key, as another step would see it.
        IDispatchPtr current = entry.task;
        if (!m_fromScreen) {
            try {
                current = Object(Use(service), "GetEntity", {Var("VoskSystem.STaxTask"), Var(entry.key), _variant_t(LONG(0))});
            } catch (const _com_error& e) {
                frame.Warning("Task " + entry.key + " could not be loaded to be closed: " + GetErrorStringFromException(e));
                continue;
            }
        }
        // In the screen's mode the key is empty, and CloseTask looks up the task's own id for its
        // messages.
        CloseTask(frame, current, entry.key);
        CString point;
        // Counts the tasks handed to CloseTask, including one whose closing ended in a warning,
        // since CloseTask does not throw COM errors on.
        point.Format("QtrMagMedia.Closed.%d", ++closed);
        vosk::procpayroll::KillPoint(point);
    }
    // Comes after the last CloseTask, so that the closings take effect as one.
    work.Commit();
    vosk::procpayroll::KillPoint("QtrMagMedia.Committed");
    frame.End();
}

// Finds the company's state account, then hands over to m_details to collect its wages. A company
// that cannot be filed is marked and the method returns normally, so the next one goes on. A
// WageRecordsError is not caught here: it ends the gathering for all.
void CQtrMagMedia::Gather(ProcessorFrame& frame, CKVTDatabase* db, TaskEntry& entry) {
    WageTask info;
    info.co = entry.co;
    info.periodEnd = Date(Use(entry.task), "PeriodEnd");
    // A task without an id of its own goes by its company code.
    info.id = Has(entry.task, "TaskId") ? Text(entry.task, "TaskId") : info.co;
    // WriteFiles gives this date to the writer and prints it in the listing. It is left at the
    // period end of the last task to get here, so the tasks of one run are taken to share a
    // quarter.
    m_periodEnd = info.periodEnd;

    WageAccount account;
    CString why, detail;  // why the company has no account to file under, and what the record said
    try {
        IDispatchPtr company = Object(m_system, "GetEntity", {Var("VoskCompany.Company"), Var(info.co), _variant_t(LONG(0))});
        IDispatchPtr taxes = Object(Use(company), "Taxes");
        IDispatchPtr tax = Object(Use(taxes), "ItemByKeyDate", {Var(m_stateTaxCode), DateVar(info.periodEnd)});
        if (tax) {
            // The AccountNumber property comes first, and the taxId field is read only when the
            // tax object has no such property.
            account.number = Has(tax, "AccountNumber") ? Text(tax, "AccountNumber") : FieldText(tax, "taxId");
            if (Has(tax, "ReportWagesAsZero")) account.wagesAsZero = Long(tax, "ReportWagesAsZero") != 0;
            // Trimmed before the tests, so a number made of blanks counts as none and leading
            // blanks do not hide the word tested below.
            account.number.Trim();
            // A copy is upper-cased for the test, so "Applied for" is caught while the error line
            // can still quote the record as it was typed.
            CString upper = account.number;
            upper.MakeUpper();
            if (account.number.IsEmpty()) {
                why = "has no account number";
            } else if (upper.Left(7) == "APPLIED") {
                why = "has only applied for its account number";
                detail = " (its tax record says \"" + account.number + "\")";
            }
        } else {
            why = "has no tax record";
        }
    } catch (const _com_error& e) {
        // A company, tax list or tax record that fails to load refuses this company alone; the
        // error's text goes into the message.
        why = "has no tax record";
        detail = " (" + GetErrorStringFromException(e) + ")";
    }
    // A record without the employer's account is of no use to the agency and could be taken for
    // another employer's: the company is left out and its task kept open until it has one.
    if (!why.IsEmpty()) {
        frame.Error("Company " + info.co + " " + why + " for " + m_stateTaxCode + " in force on " +
                    info.periodEnd.Format("%m/%d/%Y") + detail + ": it is not in the " + m_taskCode.Left(2) +
                    " wage file and its task stays open.");
        entry.state = TaskEntry::State::Refused;
        return;
    }
    // A state whose weeks are counted by a weekly amount (Pennsylvania's credit weeks) cannot file a
    // quarter whose year has none: its weeks would be made up.
    const CString weeksRefused = WeeksRefusal(db, m_taskCode.Left(2), info.periodEnd);
    if (!weeksRefused.IsEmpty()) {
        frame.Error("Company " + info.co + " " + weeksRefused + ": it is not in the " + m_taskCode.Left(2) +
                    " wage file and its task stays open.");
        entry.state = TaskEntry::State::Refused;
        return;
    }
    // Accounts are compared as plain text when records are grouped and failures matched.
    // Upper-casing makes "12a4" and "12A4" one account; entry.account takes the same form as the
    // one passed to m_details.
    account.number.MakeUpper();
    entry.account = account.number;
    const size_t taken = m_details.Gather(frame, db, info, account, CString(), m_stateTaxCode, m_taskCode);
    if (taken == 0) {
        frame.Warning("Company " + info.co + " has no employee to file under " + m_stateTaxCode +
                      " for the quarter ending " + info.periodEnd.Format("%m/%d/%Y") + ": it is not in the " +
                      m_taskCode.Left(2) + " wage file and its task stays open.");
        // Kept apart from Refused because this is only a warning, but the closing loop leaves the
        // task open in both cases.
        entry.state = TaskEntry::State::Empty;
        return;
    }
    entry.state = TaskEntry::State::Gathered;
}

// Gives one pair of first index and count for each run of equal accounts. Sorted accounts A, A, B
// give (0, 2) and (2, 1); no records give an empty list.
std::vector<std::pair<size_t, size_t>> CQtrMagMedia::Groups() {
    std::vector<std::pair<size_t, size_t>> groups;
    CString group;
    for (size_t i = 0; i < m_details.Size(); ++i) {
        const CString ein = m_details.AccountAt(i);
        // The emptiness test is needed for the first record: group starts out as an empty string,
        // and a record whose account was empty would otherwise reach back() on an empty vector.
        if (groups.empty() || ein != group) {
            groups.emplace_back(i, 0);
            group = ein;
        }
        ++groups.back().second;
    }
    return groups;
}

namespace {

// A writer created by its ProgID, running (OleRun) and asked for IQtrWage.
CComPtr<IQtrWage> MakeWriter(const CString& progId, IUnknownPtr& unknown) {
    CLSID clsid{};
    kvt_bstr_t name(progId);
    Check(CLSIDFromProgID(name.GetBSTR(), &clsid));
    // The caller gets this reference as well as the returned writer, and uses it to ask for
    // ISetProgress. Both have to be released before the writer can go.
    Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    OleRun(unknown);
    CComPtr<IQtrWage> writer;
    Check(unknown->QueryInterface(IID_IQtrWage, reinterpret_cast<void**>(&writer.p)));
    return writer;
}

}  // namespace

// Runs one account's records through a fresh writer without making a file, and answers an empty
// string on success or the error's text. The file trailer is not tried. The flag tells the caller
// that the failure came from the file header, before any company was involved.
CString CQtrMagMedia::TryCompany(const CString& progId, size_t first, size_t count, bool& fileHeaderFailed) {
    fileHeaderFailed = false;
    // While this is set, the three write callbacks and ReportWarning answer S_OK and drop what
    // they are given, so the writer runs its real code with no output.
    m_trying = true;
    CString error;
    try {
        IUnknownPtr unknown;
        CComPtr<IQtrWage> writer = MakeWriter(progId, unknown);
        // A writer that warns through the job's progress object warns into nothing here: the
        // company's warnings come when it is written.
        CComPtr<ISetProgress> setProgress;
        if (SUCCEEDED(unknown->QueryInterface(IID_ISetProgress, reinterpret_cast<void**>(&setProgress.p))) && setProgress) {
            vosk::procpayroll::CProgressHolder* quiet = vosk::procpayroll::CProgressHolder::Create(nullptr);
            setProgress->put_progress(quiet);
            quiet->Release();
        }
        // The writer's setup follows the order used in WriteFiles. The two should be changed
        // together, or the trial stops telling how the real writing will go.
        Check(writer->put_QtrMagMediaProcessor(static_cast<IQtrMagMedia*>(this)));
        Check(writer->put_STaxPrepInfo(m_preparer));
        Check(writer->put_periodEnd(m_periodEnd));
        kvt_bstr_t taxCode(m_stateTaxCode);
        Check(writer->put_taxCode(taxCode.GetBSTR()));
        try {
            Check(writer->DoFileHeader(m_system));
        } catch (const _com_error&) {
            // Marked and thrown on, so the outer handler still makes the error text.
            fileHeaderFailed = true;
            throw;
        }
        // An account may cover records of several companies; one company, picked from the account,
        // stands for all of them in the header. WriteFiles picks it the same way.
        const CString company = m_details.CompanyOfAccount(m_details.AccountAt(first));
        IDispatchPtr entity = Object(m_system, "GetEntity", {Var("VoskCompany.Company"), Var(company), _variant_t(LONG(0))});
        Check(writer->DoCompanyHeader(entity));
        for (size_t i = first; i < first + count; ++i) Check(writer->DoDetail(m_details.At(i)));
        Check(writer->DoCompanyTrailer());
    } catch (const _com_error& e) {
        error = GetErrorStringFromException(e);
    }
    m_trying = false;
    return error;
}

// Tries each account's records alone, opens the files, writes the accepted ones through one
// writer, then seals and publishes. Refused means there was nothing that could be made, Failed
// that the attempt went wrong, and Written that each file opened has been published. Run closes
// tasks on Written alone.
CQtrMagMedia::Outcome CQtrMagMedia::WriteFiles(ProcessorFrame& frame) {
    if (m_details.Size() == 0) {
        frame.Error("There is no data to be inserted into the mag media file, job stopped.");
        return Outcome::Refused;
    }
    frame.Info("Processing Quarterly Mag Media");
    const CString progId = WriterProgId(m_taskCode);
    if (progId.IsEmpty()) {
        frame.Error("There is no mag media file produced for task " + m_taskCode);
        return Outcome::Refused;
    }
    const CString state = m_taskCode.Left(2);
    const bool georgia = state == "GA";
    // Georgia's writer reports only through the master transmittal, which the screen's way in does
    // not open: such a run would make no file at all.
    if (georgia && m_fromScreen) {
        frame.Error("There is no mag media file produced for task " + m_taskCode);
        return Outcome::Refused;
    }
    CString company;  // the company being written, for the error line
    // Captures by reference, so the message names the company being written at the moment of
    // failure, and none while company is empty. All three files are dropped together, since they
    // describe one another.
    auto fail = [&](const CString& error) {
        frame.Error("The " + state + " wage file was not written" + (company.IsEmpty() ? CString() : ", company " + company) +
                    ": " + error);
        m_data.Discard();
        m_transmittal.Discard();
        m_listing.Discard();
        return Outcome::Failed;
    };

    // Each company tried alone first: one the writer fails on is left out, the others are filed.
    const std::vector<std::pair<size_t, size_t>> groups = Groups();
    std::vector<bool> filed(groups.size(), true);
    size_t filedCount = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        bool headerFailed = false;
        const CString error = TryCompany(progId, groups[g].first, groups[g].second, headerFailed);
        // A header does not depend on the company, so its failure stops the run instead of being
        // blamed on each company in turn.
        if (headerFailed) return fail(error);
        if (error.IsEmpty()) {
            ++filedCount;
            continue;
        }
        filed[g] = false;
        const CString account = m_details.AccountAt(groups[g].first);
        // Read by Run's closing loop to keep these tasks open.
        m_failedAccounts.push_back(account);
        // One account may belong to several tasks, and each gets its own error line.
        for (const TaskEntry& entry : m_tasks)
            if (entry.state == TaskEntry::State::Gathered && entry.account == account)
                frame.Error("Company " + entry.co + " is not in the " + state + " wage file and its task stays open: " +
                            error);
    }
    // Without this stop the real writing would produce a header and trailer with no company
    // between them.
    if (filedCount == 0) {
        frame.Error("The " + state + " wage file was not written: the writer took none of its companies.");
        return Outcome::Failed;
    }

    try {
        IUnknownPtr unknown;
        // A new writer, so nothing counted or remembered during the trials reaches the real file.
        CComPtr<IQtrWage> writer = MakeWriter(progId, unknown);

        CString dataName, error;
        if (m_fromScreen) {
            if (!georgia) {
                CString temp = Text(Use(Object(Use(Object(m_system, "FileLocations")), "ItemByKey", {Var("Temp")})), "Path");
                std::remove(temp);
                dataName = ScreenDataFileName(temp, state);
                // The only file opened in the screen's mode. The transmittal and listing stay
                // closed, which is why later writes to them ask IsOpen first.
                if (!m_data.Open(dataName, error)) return fail(dataName + ": " + error);
            }
        } else {
            // The dispatcher names every file; a missing name is never made up in the current folder.
            for (auto [key, value] : {std::pair<const char*, const CString*>{"OutputFilename1", &m_outputFilename1},
                                      {"MTDataFilename", &m_mtDataFilename},
                                      {"TransmittalFilename", &m_transmittalFilename}})
                if (value->IsEmpty() && (!georgia || value == &m_mtDataFilename))
                    return fail(CString("the job names no ") + key);
            // The extension is set by the state, whatever the job gave, and the result is stored
            // back so that the member and the messages agree.
            dataName = m_outputFilename1 = ReplaceExtension(m_outputFilename1, DataFileExtension(state));
            // Georgia opens neither this file nor the listing, only the master transmittal, so
            // that is the one name it must have.
            if (!georgia && !m_data.Open(dataName, error)) return fail(dataName + ": " + error);
            if (!m_transmittal.Open(m_mtDataFilename, error)) return fail(m_mtDataFilename + ": " + error);
            // Written before the writer starts, so these lines stand above whatever it adds
            // through WriteToMasterTransmittal.
            m_transmittal.Write(state + " Wage File", true);
            if (!georgia) {
                m_transmittal.Write("  Output file: " + dataName, true);
                m_transmittal.Write("  A detailed listing of the companies included in the file can be found at:", true);
                m_transmittal.Write("  " + m_transmittalFilename, true);
                if (!m_listing.Open(m_transmittalFilename, error)) return fail(m_transmittalFilename + ": " + error);
                m_listing.Write(state + " Wage File", true);
                m_listing.Write("  For Period Ending: " + m_periodEnd.Format("%m/%d/%Y"), true);
                m_listing.Write("  Output File: " + dataName, true);
                m_listing.Write("", true);
            }
        }

        // This time the writer gets the job's own progress object, so the warnings kept quiet in
        // the trial are reported once.
        CComPtr<ISetProgress> setProgress;
        if (SUCCEEDED(unknown->QueryInterface(IID_ISetProgress, reinterpret_cast<void**>(&setProgress.p))) && setProgress)
            setProgress->put_progress(m_progress);

        Check(writer->put_QtrMagMediaProcessor(static_cast<IQtrMagMedia*>(this)));
        Check(writer->put_STaxPrepInfo(m_preparer));
        Check(writer->put_periodEnd(m_periodEnd));
        kvt_bstr_t taxCode(m_stateTaxCode);
        Check(writer->put_taxCode(taxCode.GetBSTR()));
        Check(writer->DoFileHeader(m_system));

        long companies = 0, details = 0;
        for (size_t g = 0; g < groups.size(); ++g) {
            // Companies that failed their trial are passed over and appear in neither the listing
            // nor the totals.
            if (!filed[g]) continue;
            const auto [first, count] = groups[g];
            const CString ein = m_details.AccountAt(first);
            // Set before the company is loaded, so that a failure to load it is reported under its
            // code.
            company = m_details.CompanyOfAccount(ein);
            IDispatchPtr entity = Object(m_system, "GetEntity", {Var("VoskCompany.Company"), Var(company), _variant_t(LONG(0))});
            // The listing exists only in task-file mode and not for Georgia.
            if (m_listing.IsOpen())
                m_listing.Write("    " + ein + "   " + Text(Use(entity), "Name") + " (" + company + ")", true);
            // Counts accounts: two companies filing under one account add 1 here.
            ++companies;
            Check(writer->DoCompanyHeader(entity));
            frame.Info("Company " + company + " is being processed.");
            for (size_t i = first; i < first + count; ++i) Check(writer->DoDetail(m_details.At(i)));
            details += static_cast<long>(count);
            Check(writer->DoCompanyTrailer());
            CString line;
            line.Format("      %ld detail records", static_cast<long>(count));
            if (m_listing.IsOpen()) m_listing.Write(line, true);
        }
        if (m_listing.IsOpen()) {
            CString line;
            line.Format("  Grand total of %ld company codes, %ld detail records processed.", companies, details);
            m_listing.Write("", true);
            m_listing.Write(line, true);
        }
        // From here on an error concerns the file as a whole, so the message must no longer name
        // the last company.
        company.Empty();
        Check(writer->DoFileTrailer());
        // Both references from MakeWriter are given up, letting the writer go before the closing
        // line is added and the files are sealed.
        writer.Release();
        unknown = nullptr;
        if (m_transmittal.IsOpen()) {
            CString line;
            line.Format("  %ld company codes, %ld detail records processed.", companies, details);
            m_transmittal.Write(line, true);
        }
        // Every file whole on the disk before any takes its name, then the names one by one.
        StagedFile* files[] = {&m_data, &m_transmittal, &m_listing};
        // Files never opened are passed over: a Georgia run seals one, a screen run one, and the
        // other runs three.
        for (StagedFile* file : files)
            if (file->IsOpen() && !file->Seal(error)) return fail(file->Name() + ": " + error);
        vosk::procpayroll::KillPoint("QtrMagMedia.Sealed");
        int renamed = 0;
        for (StagedFile* file : files) {
            // Skips the files this run did not open, so the numbered points count actual renames:
            // 1 to 3 for a full set.
            if (file->Name().IsEmpty() || !file->Sealed()) continue;
            if (!file->Publish(error)) return fail(file->Name() + ": " + error);
            CString point;
            point.Format("QtrMagMedia.Renamed.%d", ++renamed);
            vosk::procpayroll::KillPoint(point);
        }
        // Georgia has no data file, so there is no name to report.
        if (!georgia) frame.Info("File has been saved as " + dataName);
        return Outcome::Written;
    } catch (const _com_error& e) {
        return fail(GetErrorStringFromException(e));
    }
}

CString CQtrMagMedia::TaskName(const TaskEntry& entry) {
    // An empty answer means the task cannot be identified, either because it has no id or because
    // reading it failed. ClosedByThisJob then answers false.
    if (!entry.key.IsEmpty()) return entry.key;
    try {
        return Has(entry.task, "TaskId") ? Text(entry.task, "TaskId") : CString();
    } catch (const _com_error&) {
        return CString();
    }
}

// Two things must both hold: the stored status is still a closed or reset one, and a "Done" action
// carries this job's properties. The action alone is not enough, since a task opened again since
// then keeps its old action but has to be closed again.
bool CQtrMagMedia::ClosedByThisJob(CKVTDatabase* db, const TaskEntry& entry) {
    // Other states are not closed by Run in any case, so the database is not asked.
    if (entry.state != TaskEntry::State::Gathered && entry.state != TaskEntry::State::Reset) return false;
    const CString id = TaskName(entry);
    if (id.IsEmpty()) return false;
    // The task's status as stored now: closed, or reset (which keeps its status when closed).
    vosk::sql::BatchResult status =
        db->Run("SELECT status FROM STaxTask WHERE taskId = ?", {std::string(id.GetString())});
    // No stored row counts as not closed.
    if (status.resultSets.empty() || status.resultSets[0].rows.empty()) return false;
    const CString now = status.resultSets[0].rows[0][0].AsText().c_str();
    if (now != "Done" && !IsReset(now)) return false;
    vosk::sql::BatchResult actions =
        db->Run("SELECT details FROM STaxTaskAction WHERE taskId = ? AND action = 'Done'", {std::string(id.GetString())});
    if (actions.resultSets.empty()) return false;
    // CloseTask stores the job's properties as the action's details, and that text is how the job
    // recognises its own closing. It has to be equal character for character, so a rerun must
    // carry unchanged properties.
    for (const auto& row : actions.resultSets[0].rows)
        if (row[0].AsText() == m_jobProperties.GetString()) return true;
    return false;
}

// Adds a "Done" action to the task and then, unless it was reset, sets its status. A COM failure
// becomes a warning here, so one bad task does not keep the others from being closed.
void CQtrMagMedia::CloseTask(ProcessorFrame& frame, IDispatch* task, const CString& key) {
    CString name = key;
    try {
        if (name.IsEmpty() && Has(task, "TaskId")) name = Text(task, "TaskId");
        CLSID clsid{};
        Check(CLSIDFromProgID(u"VoskSystem.STaxTaskAction", &clsid));
        IDispatchPtr action;
        Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&action)));
        Put(action, "Parent", _variant_t(static_cast<IDispatch*>(task)));
        Put(action, "Action", Var("Done"));
        // ClosedByThisJob looks for exactly this text; shortening or reformatting it would make a
        // rerun add a second action.
        Put(action, "Details", Var(m_jobProperties));
        Put(action, "Message", Var(""));
        Call(action, "SaveChanges");
        // A reset task keeps its status, so the action alone records that it was dealt with.
        if (!IsReset(Text(task, "Status"))) {
            Put(task, "Status", Var("Done"));
            Put(task, "LastResult", Var("Done"));
            Call(task, "SaveChanges");
        }
    } catch (const _com_error& e) {
        frame.Warning("Task " + name + " was not closed: " + GetErrorStringFromException(e));
    }
}

// Called by the writer for a record that ends its line. The trial is tested first because no data
// file is open yet at that time, and E_UNEXPECTED would fail each company.
HRESULT CQtrMagMedia::WriteRecord(BSTR bstrRecord) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_trying) return S_OK;
    if (!m_data.IsOpen()) return E_UNEXPECTED;
    if (!m_data.Write(kvt_bstr_t(bstrRecord, true), true)) return E_FAIL;
    return S_OK;
}

// As WriteRecord but with no line end, so a writer can build a line from several calls or write
// records back to back.
HRESULT CQtrMagMedia::WriteRecordNoEndLine(BSTR bstrRecord) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_trying) return S_OK;
    if (!m_data.IsOpen()) return E_UNEXPECTED;
    if (!m_data.Write(kvt_bstr_t(bstrRecord, true), false)) return E_FAIL;
    return S_OK;
}

HRESULT CQtrMagMedia::WriteToMasterTransmittal(BSTR bstrText) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_trying) return S_OK;
    // A closed transmittal is no error here, unlike a closed data file: the screen's mode does not
    // open one, and writers may send their text regardless.
    if (m_transmittal.IsOpen() && !m_transmittal.Write(kvt_bstr_t(bstrText, true), true)) return E_FAIL;
    return S_OK;
}

HRESULT CQtrMagMedia::ReportWarning(BSTR bstrText) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Tested before the trial flag, so a call with no progress object fails even during a trial.
    if (!m_progress) return E_POINTER;
    if (m_trying) return S_OK;
    return m_progress->AddWarning(bstrText);
}

VOSK_OBJECT_ROW(CLSID_QtrMagMedia, CQtrMagMedia);
