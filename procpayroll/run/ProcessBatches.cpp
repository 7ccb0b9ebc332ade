#include "procpayroll/run/ProcessBatches.h"

#include <strings.h>

#include <cstdlib>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "employee/master/EmployeeLoads.h"
#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/dblock.h"
#include "outside/kvtmisc/errors.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/com/safearray.h"
#include "platform/sql/pg.h"
#include "platform/sql/sql.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/ComErrorText.h"
#include "procpayroll/run/PaycheckCalc.h"
#include "procpayroll/run/ProgressHolder.h"

using namespace vosk::procpayroll;

namespace {

constexpr const char* kSyncDownLock = "PaycheckCalc-SyncDown";
constexpr const char* kCalcLock = "calcLock";
// The employees whose checks a batch commits in one write on a database file: the calculated
// employees of a group are held in memory until then.
constexpr std::size_t kCommitGroup = 20;

CString EmpKey(int n) {
    CString key;
    key.Format("Emp%i", n);
    return key;
}

// Whether a key is one of the employee keys "Emp0", "Emp1", ... (any letter case).
bool IsEmpKey(const CString& key) {
    const char* k = key;
    if (strncasecmp(k, "Emp", 3) != 0 || !k[3]) return false;
    for (const char* p = k + 3; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// The text of a cell of the sibling list; empty for an empty cell.
CString Cell(SAFEARRAY* rows, LONG row, LONG column) {
    _variant_t cell;
    LONG index[2] = {row, column};
    HRESULT hr = SafeArrayGetElement(rows, index, &cell);
    if (FAILED(hr)) _com_issue_error(hr);
    if (cell.vt == VT_EMPTY || cell.vt == VT_NULL) return CString();
    cell.ChangeType(VT_BSTR);
    return CString(vosk::BstrToAnsi(cell.bstrVal));
}

// The job's state as the queue holds it; empty when the job has no row (a job run without the
// queue) or the queue cannot be read.
CString JobState(ProcessorFrame& frame, CKVTDatabase* db) {
    try {
        BSTR raw = nullptr;
        if (FAILED(frame.Job()->get_job(&raw))) return CString();
        CString job(vosk::BstrToAnsi(raw));
        SysFreeString(raw);
        if (job.IsEmpty() || !db) return CString();
        std::vector<CString> rows =
            FirstColumn(db, "SELECT state FROM SJob WHERE job = '" + SqlEscape(job) + "'");
        return rows.empty() ? CString() : rows.front();
    } catch (CDBException* e) {
        e->Delete();
    } catch (const _com_error&) {
    }
    return CString();
}

// Why a step stops: its error line.
struct StepFailure {
    CString text;
};

// The employees of the company that `filter` selects. A list that cannot be read is not an empty
// payroll: it raises StepFailure, so the step fails rather than finishing with nobody calculated.
std::vector<CString> SelectedIds(IDispatch* company, const CString& filter, const CString& order) {
    std::vector<CString> ids;
    try {
        for (const SelectedEmployee& e : SelectEmployees(company, filter, order)) ids.push_back(e.id);
    } catch (const _com_error& e) {
        throw StepFailure{"Failed to retrieve employee record set: " + ComErrorText(e)};
    }
    return ids;
}

// The job's own property text, as it was given.
CString PackedProperties(ProcessorFrame& frame) {
    BSTR raw = nullptr;
    HRESULT hr = frame.Job()->get_Properties(&raw);
    if (FAILED(hr)) _com_issue_error(hr);
    CString text(vosk::BstrToAnsi(raw));
    SysFreeString(raw);
    return text;
}

// Queues the child jobs; answers how many were queued. A refused submission raises.
int SubmitChildren(ProcessorFrame& frame, const char* jobClass, const CString& co,
                   const std::vector<CString>& blocks) {
    int queued = 0;
    for (const CString& block : blocks) {
        BSTR job = nullptr;
        BSTR cls = vosk::AllocBstrFromAnsi(jobClass), company = vosk::AllocBstrFromAnsi(static_cast<const char*>(co));
        BSTR props = vosk::AllocBstrFromAnsi(static_cast<const char*>(block)), none = vosk::AllocBstrFromAnsi("");
        BSTR state = vosk::AllocBstrFromAnsi("active");
        HRESULT hr = frame.Job()->SubmitJob(cls, company, props, 0, none, state, &job);
        for (BSTR b : {cls, company, props, none, state}) SysFreeString(b);
        if (job) SysFreeString(job);
        if (FAILED(hr)) {
            IErrorInfo* info = nullptr;
            GetErrorInfo(0, &info);
            throw _com_error(hr, info);
        }
        ++queued;
    }
    return queued;
}

// ------------------------------------------------------------------ a payroll stopped and resumed
//
// The batch calculation of a payroll holds "PaycheckCalc-SyncDown" for the payroll and marks its
// entry's calcLock until the post-calculation step ends the hold. An employee that cannot be paid
// stops the chain before that step: the failed batch job lets the hold go and clears the flag, so
// neither the payroll's lock nor a synchronisation waits on a chain that will not go on. Run again
// (vosk-job --retry), the batch job takes the hold and the flag back before it calculates, and the
// chain goes on to the post-calculation step as a clean run would.

// Whether the job was queued by a payroll's chain (a job run on its own leaves the payroll's hold
// alone).
bool InChain(ProcessorFrame& frame) {
    BSTR raw = nullptr;
    if (FAILED(frame.Job()->get_topCreator(&raw))) return false;
    CString top(vosk::BstrToAnsi(raw).c_str());
    SysFreeString(raw);
    return !top.IsEmpty();
}

// The job's own identifier in the queue; empty for a job without a row.
CString OwnJob(ProcessorFrame& frame) {
    BSTR raw = nullptr;
    if (FAILED(frame.Job()->get_job(&raw))) return CString();
    CString job(vosk::BstrToAnsi(raw).c_str());
    SysFreeString(raw);
    return job;
}

// Whether another job queued with this one (the payroll's other batches) has failed: the payroll
// has stopped, whatever this job does.
bool SiblingFailed(ProcessorFrame& frame) {
    CString job = SqlEscape(OwnJob(frame));
    if (job.IsEmpty()) return false;
    try {
        std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame.OpenDatabase();
        std::vector<CString> rows = FirstColumn(
            manager->GetDatabase(),
            "SELECT COUNT(*) FROM SJob WHERE creator = (SELECT creator FROM SJob WHERE job = '" + job +
                "') AND job <> '" + job + "' AND state IN ('failed', 'cancelled')");
        return !rows.empty() && atol(rows.front()) > 0;
    } catch (CDBException* e) {
        e->Delete();
    }
    return false;
}

// The payroll's calcLock flag and status as the database holds them now.
bool HoldState(ProcessorFrame& frame, const CString& co, const CString& calendarId, LONG* flag, CString* status) {
    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame.OpenDatabase();
    std::vector<CString> rows = FirstColumn(
        manager->GetDatabase(), "SELECT CONVERT(varchar(10), ISNULL(calcLock, 0)) + '|' + ISNULL(status, '') FROM "
                                "CCalendar WHERE co = '" + SqlEscape(co) + "' AND calendarId = '" +
                                    SqlEscape(calendarId) + "'");
    if (rows.empty()) return false;
    int bar = rows.front().Find('|');
    *flag = atol(rows.front().Left(bar));
    *status = rows.front().Mid(bar + 1);
    return true;
}

// Writes the entry's calcLock flag through the entry itself, read afresh.
void WriteHoldFlag(IDispatch* company, const CString& calendarId, LONG flag) {
    IDispatchPtr calendar = FindCalendarEntry(company, calendarId);
    if (!calendar) _com_issue_error(E_FAIL);
    try {
        Call(calendar, "Refresh");
    } catch (const _com_error&) {
        // an entry that cannot be read again is written as it was loaded
    }
    SetField(calendar, kCalcLock, _variant_t(flag));
    Call(calendar, "SaveChanges");
}

// One batch job at a time looks at and changes the payroll's hold.
CString HoldGuardName(const CString& co, const CString& calendarId) {
    return PayrollCalculationLock(co, calendarId) + "-hold";
}

// Before a batch job of a chain calculates: a payroll still "Processing" whose hold an earlier
// failure let go takes it back. False, with the reason in `why`, when it cannot.
bool ResumeHold(ProcessorFrame& frame, IDispatch* company, const CString& co, const CString& calendarId,
                CString* why) {
    try {
        CKVTDatabaseLockResource guard(frame.Dsn(), HoldGuardName(co, calendarId));
        if (!guard.Lock(1, 60)) {
            *why = "Another job of payroll " + calendarId + " holds its calculation lock: try again later";
            return false;
        }
        LONG flag = 0;
        CString status;
        if (!HoldState(frame, co, calendarId, &flag, &status) || flag != 0 || status != kStatusProcessing)
            return true;
        CKVTDatabaseSRMWLock syncDown(frame.Dsn(), kSyncDownLock, FALSE);
        syncDown.SetAutoRelease(FALSE);
        if (!syncDown.TryAcquireLock(TRUE)) {
            *why = "SyncDown in progress: payroll " + calendarId + " cannot take its calculation lock; try again later";
            return false;
        }
        try {
            WriteHoldFlag(company, calendarId, 1);
        } catch (const _com_error&) {
            syncDown.Unlock();
            throw;
        }
        return true;
    } catch (const _com_error& e) {
        *why = "The calculation lock of payroll " + calendarId + " could not be taken again: " + ComErrorText(e);
    } catch (CDBException* e) {
        *why = "The calculation lock of payroll " + calendarId + " could not be taken again: " +
               GetErrorStringFromException(e);
        e->Delete();
    }
    return false;
}

// After a batch job of a chain failed, or ended after another one failed: the payroll stops
// here, so its hold ends; the entry stays "Processing" for the failed job to be run again once the
// employees' data is mended.
void ReleaseStoppedHold(ProcessorFrame& frame, HolderLog& log, IDispatch* company, const CString& co,
                        const CString& calendarId, bool failedHere) {
    try {
        CKVTDatabaseLockResource guard(frame.Dsn(), HoldGuardName(co, calendarId));
        if (!guard.Lock(1, 60)) return;
        LONG flag = 0;
        CString status;
        if (!HoldState(frame, co, calendarId, &flag, &status) || flag == 0) return;
        {
            CKVTDatabaseSRMWLock syncDown(frame.Dsn(), kSyncDownLock, TRUE);
            WriteHoldFlag(company, calendarId, 0);
        }
        if (failedHere)
            log.Info("Payroll " + calendarId + " stopped: its calculation lock was released. Mend the data and " +
                     "run this job again (vosk-job --retry " + OwnJob(frame) + ")");
        else
            log.Info("Payroll " + calendarId + " stopped by another of its jobs: its calculation lock was released");
    } catch (const _com_error& e) {
        log.Warning("The calculation lock of payroll " + calendarId + " could not be released: " + ComErrorText(e));
    } catch (CDBException* e) {
        log.Warning("The calculation lock of payroll " + calendarId + " could not be released: " +
                    GetErrorStringFromException(e));
        e->Delete();
    }
}

}  // namespace

namespace vosk::procpayroll {

std::vector<SelectedEmployee> SelectEmployees(IDispatch* company, const CString& filter, const CString& order) {
    CLSID clsid{};
    std::u16string progId = vosk::AnsiToUtf16("VoskEmployee.Employee");
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) _com_issue_error(hr);
    IDispatchPtr employee;
    IDispatch* raw = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) _com_issue_error(hr);
    employee.Attach(raw);
    Put(employee, "Parent", _variant_t(company));
    _variant_t list =
        Call(employee, "EnumerateSiblings", {Var(filter), Var(order), Var(""), _variant_t(LONG(0)), Var(""), _variant_t(LONG(0))});
    std::vector<SelectedEmployee> found;
    if (!(list.vt & VT_ARRAY) || !list.parray) return found;
    SAFEARRAY* rows = list.parray;
    LONG upper = -1;
    hr = SafeArrayGetUBound(rows, 1, &upper);
    if (FAILED(hr)) _com_issue_error(hr);
    for (LONG i = 0; i <= upper; ++i) {
        SelectedEmployee e;
        e.id = Cell(rows, i, 1);
        // An empty list is one row of empty cells.
        if (e.id.IsEmpty()) continue;
        e.name = Cell(rows, i, 3);
        found.push_back(e);
    }
    return found;
}

struct EmployeesInTurn::Told {
    std::unique_ptr<vosk::employee::LoadsToComeWhile> loads;
};

EmployeesInTurn::EmployeesInTurn(IDispatch* company, const CString& dsn, const CString& filter, const CString& order)
    : company_(company), list_(SelectEmployees(company, filter, order)), told_(std::make_unique<Told>()) {
    if (list_.empty()) return;
    // The loads are told under the company's code as its employees hold it.
    CString co;
    try {
        co = FieldText(company, "co");
    } catch (const _com_error&) {
        return;  // untold, the loads go one by one
    }
    std::vector<std::string> ids;
    ids.reserve(list_.size());
    for (const SelectedEmployee& e : list_) ids.push_back(vosk::voskole::ToUtf8(e.id));
    told_->loads = std::make_unique<vosk::employee::LoadsToComeWhile>(vosk::voskole::ToUtf8(dsn),
                                                                       vosk::voskole::ToUtf8(co), std::move(ids));
}

EmployeesInTurn::~EmployeesInTurn() = default;

IDispatchPtr EmployeesInTurn::Load(std::size_t i) const {
    return Object(company_, "GetEntity", {Var("VoskEmployee.Employee"), Var(list_.at(i).id), _variant_t(LONG(0))});
}

CString BatchSelectionFilter(const CString& calendarId) {
    CString id = SqlEscape(calendarId);
    return "EInfo.id in (SELECT EPayEntry.id FROM EPayEntry WHERE EPayEntry.calendarId = '" + id +
           "' and EPayEntry.batch in (SELECT CCalendarDetail.batch from CCalendarDetail where "
           "CCalendarDetail.calendarId = '" +
           id + "' and CCalendarDetail.status in ('Submitted', 'Transmitted', 'Closed')) )";
}

CString PrecalcBatchSelectionFilter(const CString& calendarId) {
    CString id = SqlEscape(calendarId);
    return "EInfo.id in (SELECT EPayEntry.id FROM EPayEntry left join EPayPrecalc on EPayEntry.Trans = "
           "EPayPrecalc.Trans WHERE EPayEntry.calendarId = '" +
           id +
           "' and EPayEntry.batch in (SELECT CCalendarDetail.batch from CCalendarDetail where "
           "CCalendarDetail.calendarId = '" +
           id + "' and CCalendarDetail.status in ('Open', 'Closed', 'Approved', 'Submitted')) and (EPayPrecalc.Trans is NULL ))";
}

std::vector<CString> ChildBlocks(const char* parent, const std::vector<CString>& ids, bool batchMode) {
    // The parent's own employee keys would run on after a short last list: they are left out.
    CPropertiesBlock base(parent, 10, 0, 1);
    CPropertiesBlock clean;
    for (int i = 0; i < base.GetCount(); ++i)
        if (!IsEmpKey(base.GetKeyAt(i))) clean.SetAt(base.GetKeyAt(i), base.GetValueAt(i));
    CString baseText = clean.Pack();

    std::vector<CString> blocks;
    CPropertiesBlock block(baseText, 10, 0, 1);
    int n = 0;
    auto close = [&] {
        if (batchMode) block.SetAtBool("BatchMode", 1);
        blocks.push_back(block.Pack());
        block.RemoveAll();
        block.Unpack(baseText);
        n = 0;
    };
    for (const CString& id : ids) {
        block.SetAt(EmpKey(n), id);
        if (++n == kEmployeesPerJob) close();
    }
    if (n > 0) close();
    return blocks;
}

int LockRetrySeconds(IDispatch* system) {
    LONG seconds = 0;
    try {
        seconds = Long(system, "NumericSetting", {Var("LockRetrySeconds")});
    } catch (const _com_error&) {
        seconds = 0;
    }
    return seconds > 0 ? static_cast<int>(seconds) : 60;
}

}  // namespace vosk::procpayroll

// ------------------------------------------------------------------------------ ProcessBatches

void CProcessBatches::Run(ProcessorFrame& frame) {
    frame.Start("Processing Payroll");
    IDispatchPtr company = frame.CompanyOrFail();
    if (!company) return;
    CString calendarId = frame.Properties().GetValue("CalendarId");
    IDispatchPtr calendar = CalendarEntryOrFail(frame, company, calendarId,
                                                "Unable to retrieve calendar - CalendarId not specified or not found");
    if (!calendar) return;
    CString co = frame.JobCo();

    // Calculations share the lock; a synchronisation of the database holds it alone. The wait
    // goes on while the synchronisation runs, one line a minute, and ends when this job is no
    // longer running (cancelled, or failed by the queue).
    CKVTDatabaseSRMWLock lock(frame.Dsn(), kSyncDownLock, FALSE);
    lock.SetAutoRelease(FALSE);
    const int waitSeconds = LockRetrySeconds(frame.System());
    std::unique_ptr<CKVTDatabaseConnectionManager> manager;
    while (!lock.TryAcquireLock(TRUE)) {
        frame.Action("SyncDown in progress. Will retry in 1 minute.");
        std::this_thread::sleep_for(std::chrono::seconds(waitSeconds));
        if (!manager) {
            try {
                manager = frame.OpenDatabase();
            } catch (CDBException* e) {
                e->Delete();
            }
        }
        CString state = JobState(frame, manager ? manager->GetDatabase() : nullptr);
        if (!state.IsEmpty() && state != "running") {
            frame.Error("The wait for " + CString(kSyncDownLock) + " ended: the job is " + state);
            frame.Fail();
            return;
        }
    }

    // Until a child job is queued, a failure lets the hold go again and leaves the entry's flag as
    // it was, so that the job run again takes the lock afresh.
    int queued = 0;
    LONG flagBefore = 0;
    bool flagSet = false;
    try {
        flagBefore = FieldLong(calendar, kCalcLock);
        SetField(calendar, kCalcLock, _variant_t(LONG(1)));
        Call(calendar, "SaveChanges");
        flagSet = true;
        frame.Title("Processing Paychecks");
        std::vector<CString> ids = SelectedIds(company, BatchSelectionFilter(calendarId), "lastname, firstname, id");
        std::vector<CString> blocks = ChildBlocks(PackedProperties(frame), ids, false);
        for (const CString& block : blocks) queued += SubmitChildren(frame, "ProcessBatch", co, {block});
        CString info;
        info.Format("%d employees in %d jobs", static_cast<int>(ids.size()), queued);
        frame.Info(info);
    } catch (...) {
        CString why;
        try {
            throw;
        } catch (const _com_error& e) {
            why = ComErrorText(e);
        } catch (const StepFailure& f) {
            why = f.text;
        }
        if (queued == 0) {
            lock.Unlock();
            if (flagSet) {
                try {
                    SetField(calendar, kCalcLock, _variant_t(flagBefore));
                    Call(calendar, "SaveChanges");
                } catch (const _com_error&) {
                }
            }
        }
        CString text;
        text.Format("%d jobs were queued before the failure", queued);
        frame.Error(why);
        frame.Error(text);
        frame.Fail();
        return;
    }
    frame.End();
}

// ------------------------------------------------------------------------------ ProcessBatch

void CProcessBatch::Run(ProcessorFrame& frame) {
    CProgressHolder* made = CProgressHolder::Create(frame.Progress());
    _com_ptr_t<IKVTProgress> holderRef(static_cast<IKVTProgress*>(made), false);
    CProgressHolder* holder = made;
    HolderLog log(holder);
    log.SetMin(0);
    log.SetMax(100);
    log.Title("Processing Employees");

    const CPropertiesBlock& props = frame.Properties();
    CString calendarId = props.GetValue("CalendarId");
    if (calendarId.IsEmpty()) {
        log.Error("CalendarId must be specified");
        log.Goodbye(-1);
        return;
    }
    IDispatchPtr company;
    try {
        company = frame.LoadCompany();
        if (company && Has(company, "IsNewObject") && Long(company, "IsNewObject") != 0) company = nullptr;
    } catch (const _com_error&) {
        company = nullptr;
    }
    if (!company) {
        log.Error("Company number not specified or not found");
        log.Goodbye(-1);
        return;
    }
    CString co = frame.JobCo();

    std::vector<CString> ids;
    for (int i = 0;; ++i) {
        CString id = props.GetValue(EmpKey(i));
        if (id.IsEmpty()) break;
        ids.push_back(id);
    }
    log.SetMax(static_cast<LONG>(ids.size()) + 1);

    // The batches of one payroll calculate side by side; a deletion of the payroll, or a
    // calculation of it by the one-job step, holds the payroll's calculation lock alone and keeps
    // them out meanwhile.
    CKVTDatabaseSRMWLock calculating(frame.Dsn(), PayrollCalculationLock(co, calendarId));
    if (!calculating.TryAcquireLock(TRUE)) {
        log.Error("Payroll " + calendarId + " is being deleted or calculated by another step: try again later");
        log.Goodbye(-1);
        return;
    }

    const bool chained = InChain(frame);
    if (chained && !SiblingFailed(frame)) {
        CString why;
        if (!ResumeHold(frame, company, co, calendarId, &why)) {
            log.Error(why);
            log.Goodbye(-1);
            return;
        }
    }
    RunEntry entry(company, calendarId);
    _variant_t sink(static_cast<IDispatch*>(holder));
    bool anyFailed = false;
    // On a database file, whose one write lock every writer takes in turn, a group of employees is
    // calculated outside any transaction and then the group's checks are committed in one write,
    // each check in a savepoint of its own (a failing check takes back its own writes only): the
    // lock is held for the commits alone, taken once a group, so the batches of other workers
    // calculate meanwhile. The figures the calculation refreshes on an insured employee's
    // enrolments are stored by his check's commit, with the check, so calculating him does not
    // wait for another worker's group to commit. On a server, where writers do not exclude each other, each check is its
    // own transaction, as the commit makes it.
    const CString dsn = frame.Dsn();
    bool grouped = false;
    try {
        vosk::sql::Connection* connection = vosk::voskole::Database(dsn).GetConnection();
        grouped = connection && !vosk::sql::detail::IsPgConnectionText(connection->FilePath());
    } catch (CDBException* e) {
        e->Delete();
    }
    struct Calculated {
        CString id;
        IDispatchPtr employee;   // held while its checks are: they are its records
        IDispatchPtr paychecks;  // null when the calculation failed
        bool failed = false;
        CString why;
    };
    auto fail = [&](Calculated& c, const CString& why) {
        c.failed = true;
        if (c.why.IsEmpty()) c.why = why;
    };
    // Runs one step of the employee's work, noting its failure.
    auto attempt = [&](Calculated& c, auto&& step) {
        holder->ClearError();
        try {
            step();
        } catch (const _com_error& e) {
            fail(c, ComErrorText(e));
        } catch (CDBException* e) {
            fail(c, GetErrorStringFromException(e));
            e->Delete();
        }
        // The calculation or commit said why as it stopped: the first error it gave is the cause.
        if (holder->HasError()) fail(c, holder->FirstError());
    };
    auto report = [&](const Calculated& c) {
        if (!c.failed) return;
        anyFailed = true;
        log.Error("Error calculating " + c.id);
        if (!c.why.IsEmpty()) log.Error("Employee " + c.id + " was not paid: " + c.why);
    };
    // The batch comes in the order of the employees' names, not of their numbers: told so, the
    // employees' loads read them (and their enrolments and accruals) in blocks all the same.
    std::vector<std::string> toCome;
    for (const CString& id : ids) toCome.push_back(vosk::voskole::ToUtf8(id));
    CString storedCo = co;  // the company's code as its employees hold it
    try {
        storedCo = FieldText(company, "co");
    } catch (const _com_error&) {
    }
    vosk::employee::LoadsToComeWhile told(vosk::voskole::ToUtf8(dsn), vosk::voskole::ToUtf8(storedCo),
                                          std::move(toCome));
    const std::size_t group = grouped ? kCommitGroup : 1;
    for (std::size_t first = 0; first < ids.size(); first += group) {
        std::vector<Calculated> calculated;
        for (std::size_t i = first; i < ids.size() && i < first + group; ++i) {
            Calculated c;
            c.id = ids[i];
            log.Step();
            log.Item(c.id);
            attempt(c, [&] {
                IDispatchPtr employee =
                    Object(company, "GetEntity", {Var("VoskEmployee.Employee"), Var(c.id), _variant_t(LONG(0))});
                c.employee = employee;
                // The lookup of an identifier no employee has answers a new, empty employee.
                if (!employee || (Has(employee, "IsNewObject") && Long(employee, "IsNewObject") != 0)) {
                    fail(c, "Company " + co + " has no employee '" + c.id + "'");
                    return;
                }
                IDispatchPtr paychecks = Object(employee, "ReadyForProcessPayEntry", {Var(calendarId)});
                Call(Use(paychecks), "Calculate", {_variant_t(LONG(0)), sink});
                c.paychecks = paychecks;
            });
            calculated.push_back(std::move(c));
        }
        std::unique_ptr<vosk::employee::UnitOfWork> unit;
        if (grouped) {
            try {
                unit = std::make_unique<vosk::employee::UnitOfWork>(dsn, "checks");
            } catch (CDBException* e) {
                // Without the group's transaction each check is committed on its own.
                e->Delete();
            }
        }
        for (Calculated& c : calculated) {
            if (!c.paychecks) continue;
            // A calculation that reported an error still commits the checks it calculated.
            const bool calcFailed = c.failed;
            c.failed = false;
            attempt(c, [&] { Call(c.paychecks, "SaveWithProgress", {sink}); });
            c.failed = c.failed || calcFailed;
        }
        if (unit) {
            try {
                unit->Commit();
            } catch (CDBException* e) {
                // Nothing of the group was stored.
                const CString why = GetErrorStringFromException(e);
                e->Delete();
                for (Calculated& c : calculated) fail(c, "the checks could not be committed: " + why);
            }
        }
        for (const Calculated& c : calculated) report(c);
    }
    // An employee that was not calculated fails the job, so the payroll does not go on as if
    // every check were paid.
    if (chained && (anyFailed || SiblingFailed(frame)))
        ReleaseStoppedHold(frame, log, company, co, calendarId, anyFailed);
    log.Goodbye(anyFailed ? -1 : 0);
}

// ------------------------------------------------------------------------ ProcessPrecalcBatches

void CProcessPrecalcBatches::Run(ProcessorFrame& frame) {
    frame.Start("Precalculating Payroll");
    CString calendarId = frame.Properties().GetValue("CalendarId");
    if (calendarId.IsEmpty()) {
        frame.Error("CalendarId must be specified");
        frame.Fail();
        return;
    }
    frame.Title("Processing Paychecks");
    IDispatchPtr company = frame.CompanyOrFail();
    if (!company) return;
    std::vector<CString> ids;
    try {
        ids = SelectedIds(company, PrecalcBatchSelectionFilter(calendarId), "lastname, firstname, id");
    } catch (const StepFailure& f) {
        frame.Error(f.text);
        frame.Fail();
        return;
    }
    int queued = SubmitChildren(frame, "Precalc", frame.JobCo(), ChildBlocks(PackedProperties(frame), ids, true));
    CString info;
    info.Format("%d employees in %d jobs", static_cast<int>(ids.size()), queued);
    frame.Info(info);
    frame.End();
}

// --------------------------------------------------------------------------- payroll properties

namespace vosk::procpayroll {

namespace {

// The dialog's keys.
constexpr const char* kKeySortOrder = "CheckNumberSortOrder";
constexpr const char* kKeySuppressWorkersComp = "SuppressWorkersCompWarning";
constexpr const char* kKeySuppressTaxMissing = "SuppressTaxMissingWarning";
constexpr const char* kKeyEnableRrop = "EnableRROP";
constexpr const char* kKeyPremiumCode = "OTPremiumEarnCode";
constexpr const char* kKeyOvertimes = "SelectedOvertimes";
constexpr const char* kKeyDoubleTimes = "SelectedDoubleTimes";
constexpr const char* kKeyReportPrinter = "ReportPrinter";
// The printer saved when none is chosen.
constexpr const char* kNoPrinter = "Fake";
// The company's member that keeps the flag word.
constexpr const char* kFlagWord = "payrollFlags";

bool Same(const CString& a, const CString& b) { return strcasecmp(a, b) == 0; }

// A flag's text: "1"/"0" (also "true"/"false", "yes"/"no"); false when it is none of them.
bool ReadFlag(const CString& text, bool* value) {
    for (const char* yes : {"1", "true", "yes", "on"})
        if (Same(text, yes)) return *value = true, true;
    for (const char* no : {"0", "false", "no", "off"})
        if (Same(text, no)) return *value = false, true;
    return false;
}

// The texts of every item of a collection member of `owner`, by the item's member `field`;
// items whose `filter` answers false are left out. A collection that cannot be read is empty.
template <class Filter>
std::vector<CString> Items(IDispatch* owner, const char* collection, const char* field, Filter filter) {
    std::vector<CString> out;
    if (!owner) return out;
    try {
        IDispatchPtr items = Object(owner, collection);
        LONG count = Long(Use(items), "Count");
        for (LONG i = 0; i < count; ++i) {
            IDispatchPtr item = Object(items, "ItemByIx", {_variant_t(i)});
            if (!item || !filter(item.GetInterfacePtr())) continue;
            out.push_back(FieldText(item, field));
        }
    } catch (const _com_error&) {
        out.clear();
    }
    return out;
}

bool Offered(const std::vector<CString>& list, const CString& value, CString* exact) {
    for (const CString& v : list)
        if (Same(v, value)) return *exact = v, true;
    return false;
}

}  // namespace

LONG ProcessBatchesProperties::FlagWord(bool suppressTaxMissing, bool suppressWorkersComp, bool regularRateOfPay) {
    return (suppressTaxMissing ? kSuppressTaxMissing : 0) | (suppressWorkersComp ? kSuppressWorkersComp : 0) |
           (regularRateOfPay ? kRegularRateOfPay : 0);
}

void ProcessBatchesProperties::ReadFlagWord(LONG word, bool* taxMissing, bool* workersComp, bool* rrop) {
    if (word == 3) {
        // Written before Regular Rate of Pay had a bit of its own: 3 was the word of RROP.
        *taxMissing = *workersComp = *rrop = true;
        return;
    }
    *taxMissing = (word & kSuppressTaxMissing) != 0;
    *workersComp = (word & kSuppressWorkersComp) != 0;
    *rrop = (word & kRegularRateOfPay) != 0;
}

CString ProcessBatchesProperties::JoinCodes(const std::vector<CString>& marked) {
    CString text;
    for (const CString& code : marked) text += code + ",";
    return text;
}

bool ProcessBatchesProperties::ListHolds(const CString& list, const CString& code) {
    if (code.IsEmpty()) return false;
    std::string text(static_cast<const char*>(list));
    std::string needle = std::string(static_cast<const char*>(code)) + ",";
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        if (at == 0 || text[at - 1] == ',') return true;
    return false;
}

void ProcessBatchesProperties::Load(const char* packed, IDispatch* system, IDispatch* company) {
    block_.Unpack(packed ? packed : "");
    premiumCodes_ = {CString()};
    for (const CString& c : Items(company, "EarningCodes", "ecode", [](IDispatch* e) {
             return FieldLong(e, "otPremium") == 1;
         }))
        premiumCodes_.push_back(c);
    overtimeCodes_ = Items(company, "EarningCodes", "ecode", [](IDispatch* e) { return FieldText(e, "earnType") == "OT"; });
    printers_ = Items(system, "Printers", "printerCode", [](IDispatch*) { return true; });

    sortOrder_ = block_.GetValue(kKeySortOrder);
    suppressWorkersComp_ = block_.GetValueBool(kKeySuppressWorkersComp) != 0;
    suppressTaxMissing_ = block_.GetValueBool(kKeySuppressTaxMissing) != 0;
    rrop_ = block_.GetValueBool(kKeyEnableRrop) != 0;
    // A choice the lists do not offer is not chosen.
    CString stored = block_.GetValue(kKeyPremiumCode), exact;
    premiumCode_.Empty();
    for (const CString& c : premiumCodes_)
        if (c == stored) premiumCode_ = c;
    stored = block_.GetValue(kKeyReportPrinter);
    printer_.Empty();
    for (const CString& p : printers_)
        if (p == stored) printer_ = p;
    overtimes_.assign(overtimeCodes_.size(), false);
    doubleTimes_.assign(overtimeCodes_.size(), false);
    for (std::size_t i = 0; i < overtimeCodes_.size(); ++i) {
        overtimes_[i] = ListHolds(block_.GetValue(kKeyOvertimes), overtimeCodes_[i]);
        doubleTimes_[i] = ListHolds(block_.GetValue(kKeyDoubleTimes), overtimeCodes_[i]);
    }
}

CString ProcessBatchesProperties::Apply(const CString& assignment) {
    int eq = assignment.Find('=');
    if (eq <= 0) return "'" + assignment + "' is not key=value";
    CString key = assignment.Left(eq), value = assignment.Mid(eq + 1), exact;
    auto flag = [&](bool* target) -> CString {
        if (!ReadFlag(value, target)) return key + " takes 0 or 1, not '" + value + "'";
        return CString();
    };
    if (Same(key, kKeySortOrder)) {
        sortOrder_ = value;
        return CString();
    }
    if (Same(key, kKeySuppressWorkersComp)) return flag(&suppressWorkersComp_);
    if (Same(key, kKeySuppressTaxMissing)) return flag(&suppressTaxMissing_);
    if (Same(key, kKeyEnableRrop)) return flag(&rrop_);
    if (Same(key, kKeyPremiumCode)) {
        if (!Offered(premiumCodes_, value, &exact))
            return "'" + value + "' is no overtime premium earning code of the company";
        premiumCode_ = exact;
        return CString();
    }
    if (Same(key, kKeyReportPrinter)) {
        if (value.IsEmpty()) {
            printer_.Empty();
            return CString();
        }
        if (!Offered(printers_, value, &exact)) return "'" + value + "' is no printer of the system";
        printer_ = exact;
        return CString();
    }
    if (Same(key, kKeyOvertimes) || Same(key, kKeyDoubleTimes)) {
        std::vector<bool>& marks = Same(key, kKeyOvertimes) ? overtimes_ : doubleTimes_;
        std::vector<bool> chosen(overtimeCodes_.size(), false);
        std::string text(static_cast<const char*>(value));
        std::size_t from = 0;
        while (from <= text.size()) {
            std::size_t comma = text.find(',', from);
            CString code(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            code.Trim();
            if (!code.IsEmpty()) {
                bool found = false;
                for (std::size_t i = 0; i < overtimeCodes_.size(); ++i)
                    if (Same(overtimeCodes_[i], code)) chosen[i] = found = true;
                if (!found) return "'" + code + "' is no overtime earning code of the company";
            }
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        marks = chosen;
        return CString();
    }
    return "'" + key + "' is not a payroll property";
}

CString ProcessBatchesProperties::Pack() const {
    CPropertiesBlock out = block_;
    out.SetAt(kKeySortOrder, sortOrder_);
    out.SetAtBool(kKeySuppressWorkersComp, suppressWorkersComp_ ? 1 : 0);
    out.SetAtBool(kKeySuppressTaxMissing, suppressTaxMissing_ ? 1 : 0);
    out.SetAtBool(kKeyEnableRrop, rrop_ ? 1 : 0);
    out.SetAt(kKeyPremiumCode, premiumCode_);
    std::vector<CString> overtimes, doubleTimes;
    for (std::size_t i = 0; i < overtimeCodes_.size(); ++i) {
        if (overtimes_[i]) overtimes.push_back(overtimeCodes_[i]);
        if (doubleTimes_[i]) doubleTimes.push_back(overtimeCodes_[i]);
    }
    out.SetAt(kKeyOvertimes, JoinCodes(overtimes));
    out.SetAt(kKeyDoubleTimes, JoinCodes(doubleTimes));
    out.SetAt(kKeyReportPrinter, printer_.IsEmpty() ? CString(kNoPrinter) : printer_);
    return out.Pack();
}

LONG ProcessBatchesProperties::FlagWord() const { return FlagWord(suppressTaxMissing_, suppressWorkersComp_, rrop_); }

}  // namespace vosk::procpayroll

HRESULT vosk::procpayroll::EditPayrollProperties(IUnknown* pSystem, BSTR co, BSTR* pProperties,
                                                VARIANT_BOOL* bResult) {
    constexpr const char* kProgId = CProcessBatches::kProgId;
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pProperties || !bResult) return E_POINTER;
    *bResult = 0;
    try {
        IDispatchPtr system;
        if (pSystem) {
            IDispatch* raw = nullptr;
            if (SUCCEEDED(pSystem->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&raw)))) system.Attach(raw);
        }
        IDispatchPtr company;
        if (system) {
            try {
                company = Object(system, "GetEntity",
                                 {Var("VoskCompany.Company"), Var(vosk::BstrToAnsi(co).c_str()), _variant_t(LONG(0))});
                if (company && Has(company, "IsNewObject") && Long(company, "IsNewObject") != 0) company = nullptr;
            } catch (const _com_error&) {
                company = nullptr;  // the dialog opens without the company's codes
            }
        }
        // The values the user sets come in the block as "Edit.<key>" entries; the rest is the
        // block being edited.
        CPropertiesBlock given(vosk::BstrToAnsi(*pProperties).c_str(), 10, 0, 1), kept;
        std::vector<CString> edits;
        for (int i = 0; i < given.GetCount(); ++i) {
            CString key = given.GetKeyAt(i);
            if (strncasecmp(key, "Edit.", 5) == 0)
                edits.push_back(key.Mid(5) + "=" + given.GetValueAt(i));
            else
                kept.SetAt(key, given.GetValueAt(i));
        }
        ProcessBatchesProperties dialog;
        dialog.Load(kept.Pack(), system, company);
        CString refused;
        for (const CString& edit : edits) {
            CString why = dialog.Apply(edit);
            if (!why.IsEmpty()) refused += (refused.IsEmpty() ? "" : "\n") + why;
        }
        if (!refused.IsEmpty()) return ProcessorError(E_INVALIDARG, kProgId, refused);

        BSTR packed = vosk::AllocBstrFromAnsi(static_cast<const char*>(dialog.Pack()));
        SysFreeString(*pProperties);
        *pProperties = packed;
        *bResult = 1;
        if (company) {
            try {
                SetField(company, kFlagWord, _variant_t(dialog.FlagWord()));
                Call(company, "SaveChanges");
            } catch (const _com_error& e) {
                // The properties stand; the company's warning and pay-rule flags were not stored.
                return ProcessorError(FAILED(e.Error()) ? e.Error() : E_FAIL, kProgId,
                                      "The company's payroll flags could not be saved: " + ComErrorText(e));
            }
        }
        return S_OK;
    } catch (const _com_error& e) {
        return ProcessorComError(e, kProgId);
    }
}

VOSK_OBJECT_ROW(CLSID_ProcessBatches, CProcessBatches);

VOSK_OBJECT_ROW(CLSID_ProcessBatch, CProcessBatch);

VOSK_OBJECT_ROW(CLSID_ProcessPrecalcBatches, CProcessPrecalcBatches);
