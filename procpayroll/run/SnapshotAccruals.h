// CSnapshotAccruals ("VoskProcPayroll.SnapshotAccruals"): captures the accrual balances of a
// company's employees for one calendar entry into EAccrBalanceHistory, optionally of one employee
// ("EmployeeId") and one accrual code ("Bcode"). The step checks and resolves its inputs; the
// company extension "VuvEvevaderiz.CompanyExtension" does the capture, through its member
// SnapshotAccrualBalances(company, calendar entry, progress, employee or null, code or null).
// A calendar entry whose accruals are fully blocked has nothing to capture.
//
// A capture that cannot be made (no extension, or the extension fails) fails the job.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CSnapshotAccruals
    : public CProcessor<CSnapshotAccruals, &CLSID_SnapshotAccruals, IDR_SnapshotAccruals, CComTypeInfoHolderKVT> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.SnapshotAccruals";
    static constexpr const char* kExtensionProgId = "VuvEvevaderiz.CompanyExtension";
    static constexpr const char* kSnapshotMember = "SnapshotAccrualBalances";
    void Run(vosk::procpayroll::ProcessorFrame& frame);
};
