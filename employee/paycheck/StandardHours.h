// The standard hours of a salaried employee's pay period, which turn his salary into an hourly
// rate wherever one is needed without hours worked to divide by (the paycheck's hourly rate, the
// accrual banks valued in hours).
#pragma once

#include "employee/paysetup/PaySetupLinks.h"

namespace vosk::paycheck {

// 52 weeks of 40 hours over the pay periods a year of the employee's pay frequency (52 periods when
// the frequency gives none). `company` and `employee` are read by member name; _com_error when
// the company has no such frequency.
inline double StandardPeriodHours(IUnknown* company, IUnknown* employee) {
    namespace links = vosk::paysetup;
    links::CollectionPtr frequencies = links::AsCollection(links::LateCall(company, "PayFrequencies"));
    if (!frequencies) _com_issue_error(E_POINTER);
    const CString code = links::AsText(links::LateCall(employee, "payFrequency"));
    IKVTEntity* raw = nullptr;
    links::Check(frequencies->get_ItemByKey(_bstr_t(static_cast<const char*>(code)), &raw));
    links::EntityPtr frequency(raw, false);
    if (!frequency) _com_issue_error(E_INVALIDARG);
    _variant_t v;
    if (!links::LateTry(frequency, "TaxPeriods", {}, &v)) v = links::LateCall(frequency, "Periods");
    double periods = links::AsDouble(v);
    if (periods == 0) periods = 52;
    return 2080 / periods;
}

}  // namespace vosk::paycheck
