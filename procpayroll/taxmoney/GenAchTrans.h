// CGenAchTrans ("VoskProcPayroll.GenAchTrans", "Generating Ach Transactions"): makes the ACH
// transfers of one payroll (job property CalendarId) with DunMarsh_GenAchTransactions, in one
// transaction, unless the payroll's ACH transactions are blocked (the entry's blockAch, or its
// run type's when the run type overrides blocks).
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CGenAchTrans : public CProcessor<CGenAchTrans, &CLSID_GenAchTrans, IDR_GenAchTrans> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.GenAchTrans";
    void Run(vosk::procpayroll::ProcessorFrame& frame);
};
