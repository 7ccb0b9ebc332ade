// CGenWorkersComp ("VoskProcPayroll.GenWorkersComp"): has the database compute and write the
// workers' compensation figures of one payroll. For every workers' compensation rate of the
// company in force on the effective date (the company's workCompStartDateOption turned into a
// date by the employee object's RateOptionsStartDate), optionally of one class ("wcc"), it calls
// KVT_CalcAndGenWorkersComp once with the calendar entry, the rate's keys and its factors.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CGenWorkersComp : public CProcessor<CGenWorkersComp, &CLSID_GenWorkersComp, IDR_GenWorkersComp> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.GenWorkersComp";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The procedure call of one rate: the calendar entry, the rate's class, state, rate and six
    // factors (a factor of 0 already replaced by 1), allocation flag and premium code.
    struct RateCall {
        CString calendarId, wcc, state, premiumCode;
        double rate = 0, factors[6] = {0, 0, 0, 0, 0, 0};
        LONG allocationFlag = 0;
    };
    static CString CallText(const RateCall& call);
};
