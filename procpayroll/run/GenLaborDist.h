// CGenLaborDist ("VoskProcPayroll.GenLaborDist"): a step of the payroll run that has no work of its
// own (the paycheck commit writes the labor distribution): it writes its title and ends finished.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CGenLaborDist : public CProcessor<CGenLaborDist, &CLSID_GenLaborDist, IDR_GenLaborDist> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.GenLaborDist";
    void Run(vosk::procpayroll::ProcessorFrame& frame) {
        frame.Start("GenLaborDist");
        frame.Properties();
        frame.End();
    }
};
