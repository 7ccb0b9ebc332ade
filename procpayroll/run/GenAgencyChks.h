// CGenAgencyChks ("VoskProcPayroll.GenAgencyChks"): the checks a payroll owes to agencies. Unless
// agency checks are blocked for the payroll, every agency of the company whose check is due gets
// its check (the agency writes it) and then the payroll's check date as its last check date.
// Then every deduction line of the payroll paid to an agency through a direct deposit that is
// prenoting with this payroll is paid by a miscellaneous check of its own
// (GeneratePrenotePayment), since the deposit cannot carry money yet.
#pragma once

#include "procpayroll/run/PrenotePayment.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CGenAgencyChks : public CProcessor<CGenAgencyChks, &CLSID_GenAgencyChks, IDR_GenAgencyChks> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.GenAgencyChks";
    virtual ~CGenAgencyChks() = default;

    // Pays one prenoting deduction line by a miscellaneous check of the line's agency, with its
    // general-ledger entry when the paying bank account posts to the ledger.
    virtual HRESULT GeneratePrenotePayment(IDispatch* company, IDispatch* calendar, IDispatch* employee,
                                           IDispatch* paycheck, IDispatch* line, IDispatch* deductionCode,
                                           IDispatch* employeeDeduction, IDispatch* system,
                                           vosk::procpayroll::ProcessorFrame& frame);

    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    // The agency pass: false when the step must end (a failed agency save).
    bool PayDueAgencies(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company, IDispatch* calendar);
    void PayPrenotingDeductions(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company, IDispatch* calendar);
};

