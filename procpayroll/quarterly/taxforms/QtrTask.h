// CQtrTask ("VoskProcPayroll.QtrTask"): the job step that runs a job's quarterly tax tasks
// (properties "taskId0", "taskId1", … up to the first empty one) through the tax-form engine, by
// the job's copy type: "Audit" only audits, "Payment" also posts each task's deposit and queues a
// "PrintTaxChecks" job for a task whose deposit made live checks, any other copy type fills the
// tasks' forms, hands each task's pages to the print step and ends with a combine or print job.
//
// Ends: no task key is two errors and Goodbye(-1); a task the engine reports failed has its
// "Error" action and the run goes on (Goodbye(0)); a task that cannot be loaded, or a failure the
// engine does not guard, is an error naming the task key and the error, the run goes on with the
// next task and ends Goodbye(-1); so does a list file of the PDF names that cannot be made, and
// then no combine or print job is queued.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CQtrTask : public CProcessor<CQtrTask, &CLSID_QtrTask, IDR_QtrTask, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.QtrTask";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    // Grows by the task count and one on every run of the object, as the step always has.
    int m_progressMax = 100;
};
