#include "procpayroll/quarterly/tasks/TaxUpdateTasks.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/dblock.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/mfc/exceptions.h"
#include "platform/sql/condition.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"
#include "procpayroll/quarterly/tasks/TaskSchedule.h"
#include "procpayroll/run/ProcessBatches.h"

using namespace vosk::procpayroll;
using namespace vosk::procpayroll::quarterly;

namespace {

constexpr const char* kLockName = "TaxUpdateTasks";

CString ComText(const _com_error& e) { return GetErrorStringFromException(e); }

// The company condition of the run; empty `why` when it may be used, else why the filter is
// refused.
CString CompanyCondition(const CString& co, const CString& filter, std::string* why) {
    if (!co.IsEmpty()) return "co = " + AddQuotesAndCleanup(co);
    if (filter.IsEmpty() || filter == "All Clients" || filter == "Tax Service Only" || filter == "Non-Tax Service Only")
        return "1=1";
    // Any other filter is a condition a job brings: it may only choose tasks.
    *why = vosk::sql::CheckCondition(filter.GetString());
    return filter;
}

// The three warnings of a task whose change was not saved: which task, then its own error texts.
void SaveWarnings(ProcessorFrame& frame, IDispatch* task, const char* status) {
    CString head;
    head.Format("Unable to set task status to '%s' for task '%s' and company: %s", status,
                TextOr(task, "TaskCode").GetString(), TextOr(task, "Co").GetString());
    frame.Warning(head);
    frame.Warning(TextOr(task, "LastError"));
    frame.Warning(TextOr(task, "LastErrorExtended"));
}

// Sets a task's status and saves it; the three warnings when that fails.
bool SaveStatus(ProcessorFrame& frame, IDispatch* task, const char* status) {
    try {
        Put(task, "Status", Var(status));
        Call(task, "SaveChanges");
        return true;
    } catch (const _com_error&) {
        SaveWarnings(frame, task, status);
        return false;
    }
}

// Whether the program defines the function `name` (letter case ignored, as the script's).
bool DefinesFunction(const std::string& program, const CString& name) {
    std::string lower = program, wanted = std::string("function ") + name.GetString();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = lower.find(wanted); at != std::string::npos; at = lower.find(wanted, at + 1)) {
        const std::size_t end = at + wanted.size();
        if ((at == 0 || !identifier(lower[at - 1])) && (end == lower.size() || !identifier(lower[end]))) return true;
    }
    return false;
}

// Runs one batch of the procedure mode; a database error is an error line and the run goes on.
void RunBatch(ProcessorFrame& frame, CKVTDatabase* db, const CString& sql) {
    try {
        db->ExecuteSQLBatches(sql);
    } catch (CException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
    }
    frame.Action("... done");
}

}  // namespace

void CTaxUpdateTasks::Run(ProcessorFrame& frame) {
    m_wordIndex.clear();
    try {
        Work(frame);
    } catch (const _com_error& e) {
        frame.Error(ComText(e));
        frame.Fail();
    } catch (CException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
        frame.Fail();
    }
}

void CTaxUpdateTasks::Work(ProcessorFrame& frame) {
    IKVTProgress* progress = frame.Progress();
    progress->put_Min(0);
    progress->put_Max(100);
    frame.Title("Update Tax Tasks");
    IDispatch* system = frame.System();

    // One run at a time on a database; a run that cannot have the lock in time changes nothing.
    CKVTDatabaseLockResource lock(frame.Dsn(), kLockName);
    const int wait = LockRetrySeconds(system);
    if (!lock.Lock(1, static_cast<DWORD>(wait))) {
        CString text;
        text.Format("Another run holds the lock %s; none came free within %d seconds. Nothing was changed: run the "
                    "job again once that run has ended.",
                    kLockName, wait);
        frame.Error(text);
        frame.Fail();
        return;
    }

    const CPropertiesBlock& props = frame.Properties();
    const COleDateTime periodEnd(props.GetValueDate("periodEnd"));
    if (periodEnd.GetStatus() != COleDateTime::valid || periodEnd.m_dt == 0) {
        frame.Error("The job names no period end (periodEnd): nothing was changed.");
        frame.Fail();
        return;
    }
    CString co = frame.JobCo();
    co.Trim();
    std::string why;
    const CString condition = CompanyCondition(co, props.GetValue("filter"), &why);
    if (!why.empty()) {
        frame.Error("The filter \"" + condition + "\" is refused: " + CString(why.c_str()) + ". Nothing was changed.");
        frame.Fail();
        return;
    }
    frame.Item("Company filter: " + condition);

    if (props.GetValueBool("newTaxUpdateTasks"))
        ProcedureMode(frame, condition, periodEnd, props.GetValueBool("activateCompaniesWithOpenPayrolls") != 0);
    else
        ObjectMode(frame, condition, periodEnd);

    frame.Action("Looking for completed tasks...");
    try {
        std::unique_ptr<CKVTDatabaseConnectionManager> connection = frame.OpenDatabase();
        connection->GetDatabase()->ExecuteSQLBatches("KVT_TaxUpdateTasks_SetDone");
    } catch (CException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
    }
    frame.Action("... done");
    frame.End();
}

void CTaxUpdateTasks::ProcedureMode(ProcessorFrame& frame, const CString& condition, const COleDateTime& periodEnd,
                                    bool openPayrolls) {
    IKVTProgress* progress = frame.Progress();
    frame.SetMax(5);
    progress->Step();
    frame.Action("Loading Company Defaults...");
    // The condition stands inside a SQL text literal of each call.
    CString quoted = condition;
    quoted.Replace("'", "''");
    const CString day = QuotedSQLDateFormat(periodEnd);
    try {
        std::unique_ptr<CKVTDatabaseConnectionManager> connection = frame.OpenDatabase();
        CKVTDatabase* db = connection->GetDatabase();
        CString sql;
        sql.Format("{call KVT_CTaxFiling_Populate('%s')}", quoted.GetString());
        RunBatch(frame, db, sql);
        progress->Step();
        frame.Action("Updating Active Tasks...");
        sql.Format("{call KVT_TaxUpdateTasks_UpdateActive('%s',%s)}", quoted.GetString(), day.GetString());
        RunBatch(frame, db, sql);
        progress->Step();
        frame.Action("Activating Open Tasks...");
        sql.Format("{call KVT_TaxUpdateTasks_OpenToActive('%s',%s)}", quoted.GetString(), day.GetString());
        RunBatch(frame, db, sql);
        if (openPayrolls) {
            progress->Step();
            frame.Action("Activating Open Tasks For Companies with Open Payrolls...");
            sql.Format("{call KVT_TaxUpdateTasks_OpenToActive_WithOpenPayrolls('%s',%s)}", quoted.GetString(),
                       day.GetString());
            RunBatch(frame, db, sql);
        }
    } catch (CException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
    }
    progress->Step();
}

void CTaxUpdateTasks::ObjectMode(ProcessorFrame& frame, const CString& condition, const COleDateTime& periodEnd) {
    frame.Action("Updating Ready Status...");
    IDispatchPtr taxTasks = Object(frame.System(), "TaxTasks");
    Use(taxTasks);
    // The company condition stands in parentheses, so a condition with OR chooses among the
    // period's open tasks only.
    const CString where = "periodEnd = " + QuotedSQLDateFormat(periodEnd) +
                          " and status = 'Open' and remainingPayrolls = 0 and (" + condition + ")";
    IDispatchPtr rows = Object(taxTasks, "GetTaskRows", {Var(where)});
    const LONG count = Long(Use(rows), "Count");
    std::vector<CString> ids, texts;
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr row = Object(rows, "ItemByIx", {LongVar(i)});
        const CString id = Text(Use(row), "TaskId");
        ids.push_back(id);
        texts.push_back("Company " + Text(row, "Co") + " - " + Text(row, "Caption"));
        IDispatchPtr task;
        try {
            task = Object(taxTasks, "GetEntity", {Var("VoskSystem.STaxTask"), Var(id), LongVar(0)});
            Use(task);
        } catch (const _com_error& e) {
            frame.Warning("Unable to load task " + id + " to set its status to 'Ready': " + ComText(e));
            continue;
        }
        SaveStatus(frame, task, "Ready");
    }
    frame.Action("... done");
    Expand(frame, taxTasks, ids, texts, periodEnd);
}

void CTaxUpdateTasks::Expand(ProcessorFrame& frame, IDispatch* taxTasks, const std::vector<CString>& taskIds,
                             const std::vector<CString>& rowTexts, const COleDateTime& periodEnd) {
    IKVTProgress* progress = frame.Progress();
    IDispatch* system = frame.System();
    const _variant_t onPeriodEnd = DateVar(periodEnd.m_dt);

    frame.Action("Loading Schedule...");
    IDispatchPtr definitions =
        Object(taxTasks, "GetTaskDefinitions", {Var(ScheduleFrequencyCondition(Quarter(periodEnd)).c_str())});
    const LONG definitionCount = Long(Use(definitions), "Count");
    frame.Action("... done");

    frame.Action("Building Task List...");
    IDispatchPtr runner = CreateByProgId("VoskSystem.SVBScript");
    Call(runner, "Init", {_variant_t(static_cast<IDispatch*>(progress)), LongVar(1)});
    std::string program = kScheduleBaseScript;
    for (LONG i = 0; i < definitionCount; ++i) {
        IDispatchPtr definition = Object(definitions, "ItemByIx", {LongVar(i)});
        if (Long(Use(definition), "IsActive", {onPeriodEnd}) != 1) continue;
        const std::string script = Text(Use(Object(definition, "NeedsScript")), "Codes").GetString();
        for (const std::string& word : QuotedWords(script)) m_wordIndex[word].push_back(i);
        program += script + "\n";
    }
    Call(runner, "AddCode", {Var(program.c_str())});
    Call(runner, "RunWithObject", {Var("SetSys"), _variant_t(system)});
    Call(runner, "RunWithObject", {Var("SetProgress"), _variant_t(static_cast<IDispatch*>(progress))});

    frame.Action("Expanding 'Ready' Tasks...");
    CString found;
    found.Format("%i Ready Task(s) Found", static_cast<int>(taskIds.size()));
    frame.Info(found);
    frame.SetMax(static_cast<LONG>(taskIds.size()) + 1);
    for (std::size_t r = 0; r < taskIds.size(); ++r) {
        progress->Step();
        IDispatchPtr task;
        try {
            task = Object(taxTasks, "GetEntity", {Var("VoskSystem.STaxTask"), Var(taskIds[r]), LongVar(0)});
            Use(task);
        } catch (const _com_error& e) {
            frame.Warning("Unable to load task " + taskIds[r] + " to expand it: " + ComText(e));
            continue;
        }
        frame.Item(rowTexts[r]);
        const CString co = Text(task, "Co");
        IDispatchPtr company;
        try {
            company = Object(system, "GetEntity", {Var("VoskCompany.Company"), Var(co), LongVar(0)});
            if (company && Long(company, "IsNewObject") == 1) company = nullptr;
        } catch (const _com_error&) {
            company = nullptr;
        }
        if (!company) {
            frame.Warning("Skipping company " + co + "... cannot load company!");
            continue;
        }
        Call(runner, "RunWithObject", {Var("SetCo"), _variant_t(static_cast<IDispatch*>(company))});

        // The definitions whose needs script quotes one of the company's tax codes, once each.
        std::vector<long> candidates;
        IDispatchPtr taxes = Object(company, "Taxes");
        const LONG taxCount = Long(Use(taxes), "Count");
        for (LONG t = 0; t < taxCount; ++t) {
            const std::string code = Text(Use(Object(taxes, "ItemByIx", {LongVar(t)})), "TaxCode").GetString();
            auto it = m_wordIndex.find(code);
            if (it == m_wordIndex.end()) continue;
            for (long index : it->second)
                if (std::find(candidates.begin(), candidates.end(), index) == candidates.end())
                    candidates.push_back(index);
        }
        if (candidates.empty()) continue;

        // A company files electronically for itself, or as the head of its group; a member's
        // wages go in its head's file.
        const LONG consolidated = Long(company, "Consolidated");
        const bool ownFile =
            consolidated == 0 || (consolidated == 1 && Text(company, "ConsolidatedWith") == Text(company, "co"));

        for (long index : candidates) {
            IDispatchPtr definition = Object(definitions, "ItemByIx", {LongVar(index)});
            if (Long(Use(definition), "IsActive", {onPeriodEnd}) != 1) continue;
            Call(runner, "RunWithObject", {Var("SetTask"), _variant_t(static_cast<IDispatch*>(task))});
            Call(runner, "RunWithObject", {Var("SetTaxTaskSched"), _variant_t(static_cast<IDispatch*>(definition))});
            const CString taskCode = Text(definition, "TaskCode");
            // A need that cannot be told does not expand the task: it stays "Ready" to be seen.
            const CString function = "Needs_" + taskCode;
            auto unknown = [&](const CString& why) {
                frame.Warning("Unable to tell whether company " + co + " needs task definition " + taskCode + ": " +
                              why + ". The task stays 'Ready' unless another definition needs it.");
            };
            // The script engine answers a name it does not know as empty, not as an error.
            if (!DefinesFunction(program, function)) {
                unknown("the schedule has no function " + function);
                continue;
            }
            bool needed = false;
            try {
                needed = VarNumber(Call(runner, "Evaluate", {Var(function)})) != 0;
            } catch (const _com_error& e) {
                unknown(ComText(e));
                continue;
            }
            if (!needed) continue;

            const bool electronic = Text(definition, "FilingMethod") == "Electronic" && ownFile;
            try {
                for (const ExpansionCopyType& copy : kExpansionCopyTypes) {
                    if (copy.electronicOnly && !electronic) continue;
                    IDispatchPtr made = CreateByProgId("VoskSystem.STaxTask");
                    // The service hands its tasks out below the system object; a new one stands there.
                    Put(made, "Parent", _variant_t(system));
                    Put(made, "Co", Var(co));
                    Put(made, "PeriodEnd", DateVar(Date(task, "PeriodEnd")));
                    Put(made, "Frequency", Var(Text(definition, "Frequency")));
                    Put(made, "TaskCode", Var(taskCode));
                    Put(made, "Status", Var("Active"));
                    Put(made, "LastResult", Var("Queued Task"));
                    Put(made, "JobClass", Var(Text(definition, "JobClass")));
                    Put(made, "CopyType", Var(copy.name));
                    try {
                        Call(made, "SaveChanges");
                    } catch (const _com_error&) {
                        SaveWarnings(frame, made, "Active");
                    }
                }
            } catch (const _com_error& e) {
                frame.Warning("Unable to make the tasks of task definition " + taskCode + " for company " + co + ": " +
                              ComText(e) + ". The task stays 'Ready' unless another definition needs it.");
                continue;
            }
            SaveStatus(frame, task, "Active");
        }
    }
    frame.Action("... done");
    Call(runner, "Shutdown");
}

VOSK_OBJECT_ROW(CLSID_TaxUpdateTasks, CTaxUpdateTasks);
