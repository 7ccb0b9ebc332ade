// CRecalcTaxables ("VoskProcPayroll.RecalcTaxables"): recalculates the taxable wages of paychecks
// already in payroll history and rebuilds the year-to-date records from them, for the job's
// company (or, with "IncludeRelated", the companies whose parent it is), optionally one employee
// ("empid") and one year ("year"), optionally leaving no-calc checks alone ("ExcludeNocalcs").
//
// Per company, in one unit of work: its year-to-date rows go; every selected history paycheck has
// the hours and rate of its tax lines cleared and is saved (the clearing pass); then each is
// recalculated (RecalcTaxables), saved and added into the year-to-date totals (the recalculation
// pass); the company's tax liabilities are fixed up by a procedure; and the year-to-date step
// (CUpdateYtd) runs in-process to rebuild the company's rows. A paycheck that cannot be
// recalculated, or a year-to-date rebuild that fails, takes the whole company's work back, so its
// history and year-to-date rows stay as they were, and the job fails; later companies are not
// touched.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CRecalcTaxables
    : public CProcessor<CRecalcTaxables, &CLSID_RecalcTaxables, IDR_RecalcTaxables, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.RecalcTaxables";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The employee id right-aligned in six characters (a longer id keeps its last six); empty
    // stays empty.
    static CString NormalisedId(const CString& id);
    // The statement that clears a company's year-to-date rows (`quotedCo` is a SQL literal).
    static CString DeleteText(const CString& quotedCo, long year, const CString& id);
    // The tax-liability fix-up of a company.
    static CString FixupText(const CString& quotedCo, long year);

private:
    // One company's two passes, fix-up and rebuild; false when the company's work was taken back
    // and the step has ended.
    bool RecalcCompany(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company, LONG& total);
    // One pass over the company's employees; false after a paycheck that could not be recalculated.
    bool Pass(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company, int pass);
    // The year-to-date step for the company; false when it failed (its result already written).
    bool RebuildYtd(vosk::procpayroll::ProcessorFrame& frame, const CString& co);

    long m_year = 0;
    CString m_empid;
    bool m_excludeNocalcs = false;
    CString m_employeeFilter;
};
