// CPostCalc ("VoskProcPayroll.PostCalc"): the clean-up after a payroll's paychecks are
// calculated. It adds the company's new history paychecks into the stored year-to-date totals
// as the year-to-date procedure does (PostYtd, PostCalcYtd.h; with the parent company the step
// passes when the installation's NewStoredProcedures setting is not 0, as DunMarsh_Update_InYtd
// records it), marks the checks the payroll voids (KVT_MarkVoids), and
// ends the calculation's hold on "PaycheckCalc-SyncDown", clearing the entry's calcLock (a payroll
// whose calcLock is 0 already holds nothing, and its run lets no hold go).
//
// The flag and the hold are reset even when a procedure failed (the failure is an error line and
// the job fails); the void marking is skipped when the year-to-date update failed.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CPostCalc : public CProcessor<CPostCalc, &CLSID_PostCalc, IDR_PostCalc> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.PostCalc";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    static CString MarkVoidsText(const CString& calendarId);
};
