// CStartPayroll ("VoskProcPayroll.StartPayroll"): opens a scheduled payroll. It needs the
// calendar entry ("calendarId") "Scheduled" or "Open", has every payroll group of the company
// reapply its criteria, starts the entry's batches (all of them, or the one "batch" names; a
// "VM" batch is never started) and leaves the entry "Open".
//
// A batch that cannot be started stops the step with its error before the entry is changed (the
// batches started before it stay started); any other failure is reported with its error code.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CStartPayroll : public CProcessor<CStartPayroll, &CLSID_StartPayroll, IDR_StartPayroll> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.StartPayroll";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    static void Start(vosk::procpayroll::ProcessorFrame& frame);
};
