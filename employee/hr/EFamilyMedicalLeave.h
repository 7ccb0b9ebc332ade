// CEFamilyMedicalLeave: a family and medical leave case of an employee (table
// "EFamilyMedicalLeave"), with its events (`DaysTakenDetail`) and two totals worked out from the
// employee's pay totals: the leave hours taken and the hours worked.
//
// The totals follow the company's FMLA period method: "Standard" counts the calendar year of the
// company's check date (the employee's year-to-date totals); any other method the 365 days up to
// the check date (the employee's current totals over that window of runs). The window is set on
// the company object only while the total is read, and its history range is put back afterwards.
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEFamilyMedicalLeave : public KVT_RECORD_BASE(CEFamilyMedicalLeave, EFamilyMedicalLeave) {
public:
    KVT_ENTITY_CLASS(CEFamilyMedicalLeave, IKVTEFamilyMedicalLeave, IDR_EFamilyMedicalLeave)

    CEFamilyMedicalLeave();
    ~CEFamilyMedicalLeave() override;

    // The case's events (fmlaID = the case's identity value), loaded once until
    // KillChildCollections.
    HRESULT get_DaysTakenDetail(IKVTCollection** ppCollection) override;
    // Hours of the earning codes whose hours count as worked; 0 for a new case.
    HRESULT get_TotalHoursWorked(double* pVal) override;
    // The stored hoursTaken when above 0, else the hours of the FMLA earning codes; 0 for a new
    // case.
    HRESULT get_TotalHoursTaken(double* pVal) override;

    // A new case is entitled to 480 hours.
    HRESULT ImplApplyDefaults() override;
    HRESULT KillChildCollections() override;

    // The run key of a date and run number: year*1000000 + month*10000 + day*100 + run.
    static long RunKey(DATE date, int run);

private:
    // The hours of the company's earning codes that `counts` selects, by the company's method.
    HRESULT Total(bool (*counts)(const CString& code, const CString& type, long hoursWorked), double* pVal);

    IKVTCollection* m_events = nullptr;
};
