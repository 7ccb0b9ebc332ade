// CTaxUpdateTasks ("VoskProcPayroll.TaxUpdateTasks"): the job step that keeps the quarterly tax
// tasks of a period end up to date. Its properties (the job's Properties): "periodEnd", "filter"
// (which companies), "newTaxUpdateTasks" and "activateCompaniesWithOpenPayrolls".
//
// The company condition: the job's company ("co = 'ABC'") when it has one; else "1=1" for an
// empty filter or "All Clients", "Tax Service Only", "Non-Tax Service Only"; else the filter
// itself, a SQL condition over the task table, taken only when it is one boolean expression (no
// second statement, no subquery).
//
// Procedure mode ("newTaxUpdateTasks" true): the database's procedures do the work
// (db/schema/393): KVT_CTaxFiling_Populate, KVT_TaxUpdateTasks_UpdateActive,
// KVT_TaxUpdateTasks_OpenToActive and, with "activateCompaniesWithOpenPayrolls", its
// _WithOpenPayrolls sibling, each given the condition with its quotes doubled (and the period
// end). A procedure that fails is an error line and the others still run.
//
// Object mode: the period's "Open" tasks with no remaining payroll become "Ready"; each is then
// expanded by the schedule program: the definitions with the quarter's frequencies, their needs
// scripts joined after the base script (TaskSchedule.h) and loaded into the script runner once;
// for each ready task's company only the definitions whose script quotes one of the company's
// tax codes are asked (Needs_<task code>); a needed one makes an "Active" task ("Queued Task")
// per copy type and the ready task "Active".
//
// Both modes end by letting KVT_TaxUpdateTasks_SetDone mark the finished filings done.
//
// Runs of the step on one database never overlap: each holds the named lock "TaxUpdateTasks"
// for its whole run, waiting for it at most the installation's "LockRetrySeconds" (60 when not
// set). A lock not obtained, or a condition refused, is an error and Goodbye(-1) with nothing
// changed. A task whose status cannot be saved, a needs script that cannot be evaluated (the
// task then stays "Ready" unless another definition needs it) and a company that cannot be
// loaded are warnings; a failure outside those guards is an error and Goodbye(-1). The run ends
// Goodbye(0), or Goodbye(-1) when it logged an error.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CTaxUpdateTasks : public CProcessor<CTaxUpdateTasks, &CLSID_TaxUpdateTasks, IDR_TaxUpdateTasks, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.TaxUpdateTasks";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    void Work(vosk::procpayroll::ProcessorFrame& frame);
    void ProcedureMode(vosk::procpayroll::ProcessorFrame& frame, const CString& condition, const COleDateTime& periodEnd,
                       bool openPayrolls);
    void ObjectMode(vosk::procpayroll::ProcessorFrame& frame, const CString& condition, const COleDateTime& periodEnd);
    // Expands the Ready pass's tasks (their ids) by the schedule program.
    void Expand(vosk::procpayroll::ProcessorFrame& frame, IDispatch* taxTasks, const std::vector<CString>& taskIds,
                const std::vector<CString>& rowTexts, const COleDateTime& periodEnd);

    // The script word index: a word quoted in a definition's needs script, and the definitions
    // (their positions in the run's definitions) whose script quotes it, repeats included.
    // Emptied at the start of every run: its positions belong to one run's definitions.
    std::map<std::string, std::vector<long>> m_wordIndex;
};
