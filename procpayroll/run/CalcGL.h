// CCalcGL ("VoskProcPayroll.CalcGL"): the general-ledger entries of one calendar entry, computed
// by the database's KVT_CalcGL for the job's company, with a long statement time-out. The entries
// are written to CJEntries and balanced by a NET credit.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CCalcGL : public CProcessor<CCalcGL, &CLSID_CalcGL, IDR_CalcGL> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.CalcGL";
    static constexpr DWORD kTimeoutSeconds = 600;
    void Run(vosk::procpayroll::ProcessorFrame& frame);
};
