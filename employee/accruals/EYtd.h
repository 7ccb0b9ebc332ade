// CEYtd: the stored yearly totals of an employee for one code (table "EYtd"): hours, taxable wages
// and amount of each month, each quarter and the whole year, with the employee's social security
// number and the company's parent company as they were when figures were last posted.
//
// A collection loaded with a year as its mode (1000 and above) holds that year's rows only. A row
// is dated by its year: its key dates are 1 January and 31 December, and it is active on any
// moment of that year.
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEYtd : public KVT_ENTITY_BASE(CEYtd, EYtd) {
public:
    KVT_ENTITY_CLASS(CEYtd, IKVTEYtd, IDR_EYtd)

    CEYtd();

    // Posts one month's figures: the year's totals first, then the employee's number and the
    // parent company, then (for a month 1 to 12) the month and its quarter. Every figure is read
    // and written through the record's field access, so a class's override of it comes first;
    // nothing is saved. A month outside 1 to 12 answers E_FAIL with the year's totals, the number
    // and the parent company already posted: a caller may post a total to the year alone.
    HRESULT Add(double dHours, double dTaxable, double dAmount, LONG nMonth) override;

    // ------------------------------------------------------------------------------ framework
    // With a year as the mode, the filter keeps to that year's rows.
    CString BuildBulkLoadSQL(const char* filter, const char* order) override;
    HRESULT ImplKeyStartDate(double* pVal) override;
    HRESULT ImplKeyEndDate(double* pVal) override;
    HRESULT ImplIsActive(double checkDate, int* pVal) override;
    // Every row may be saved.
    HRESULT ImplCanSaveChanges(int* pVal) override;

private:
    // 1 January or 31 December of the row's year, midnight.
    HRESULT YearDay(int month, int day, double* pVal);

    payrecords::RecordLink m_employee;
    payrecords::RecordLink m_company;
};
