// CQtrProcess ("VoskProcPayroll.QtrProcess"): the job step that starts the quarterly production
// of tax packages. It asks the tax tasks for the period's tasks of its selection (the job's
// StepProperties: "periodEnd", "filter", "copyType", "taskCode", "includeDone", "includeLocal",
// "CoSet", and the job's company) and queues "QtrTask" jobs over them, each with the job's own
// properties and the task keys "taskId0", "taskId1", …:
//
// - package mode ("taskCode" given): jobs of at most 21 tasks, of any companies;
// - company mode: one job per run of consecutive tasks of one company (the list is in company
//   order), for that company.
//
// Tasks whose status begins "Reset" are passed over. With "CollateForms" each "QtrTask" job is
// given an output file ("OutputFile") and three "FileHandler" jobs follow: "Copy" puts the 31
// soft fonts of the "TaxForms" folder into the collated file (not for "Payment" packages),
// "Move" appends every output file named in the InputList file to it once the Copy job and all
// the "QtrTask" jobs are done, and "Print" prints it on "printer" and deletes it.
//
// Every file is a new one of the "Temp" location. The jobs are queued in one chain: all or none.
// Refusals (nothing queued, an error and Goodbye(-1)): an InputList file that cannot be made; a
// collated package whose "TaxForms" location names no folder. A step taken again after its
// worker was lost that finds its jobs queued queues nothing more.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CQtrProcess : public CProcessor<CQtrProcess, &CLSID_QtrProcess, IDR_QtrProcess, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.QtrProcess";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    void Work(vosk::procpayroll::ProcessorFrame& frame);
};
