// CCreateAch ("VoskProcPayroll.CreateAch", "Create ACH"): writes the transfers of one ACH batch
// (job property AchBatch) into one NACHA file as the ACH setup (job property AchSetup,
// table SAchSetup) describes it. The work is AchFileStep's; this class gives it the database
// (the transfers, companies, bank accounts, transfer set-ups and the service bureau's ledger),
// the CTX look-ups and the script runner, and ends the job: Goodbye(0) when the file was written
// (or the batch was empty), Goodbye(-1) once when it was not.
//
// The file goes to the setup's output directory; a relative one (or none) lies in the runtime
// home's output folder of the job's company: <home>/output/<co>/.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CCreateAch : public CProcessor<CCreateAch, &CLSID_CreateAch, IDR_CreateAch> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.CreateAch";
    void Run(vosk::procpayroll::ProcessorFrame& frame);
};
