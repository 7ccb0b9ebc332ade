// The employee's pay figures and length of service: the fields of the base rate in force on a
// date, the yearly pay, the pay periods of a year, the one-line description of the automatic pay,
// the date a company start-date option stands for, and the months, days or years of service.
//
// Every value of the employee is read through its own interface, so its overrides apply; the
// company's set-up (pay frequencies, calendar, check date, statuses) is read through the company
// look-ups or by member name, but for the current calendar entry's period begin, asked of the
// entry's own interface when it has one.
#include <cmath>
#include <new>

#include "employee/master/Employee.h"
#include "employee/paysetup/CompanyLookups.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "outside/components/company/VoskCompany.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/com/bstr.h"

namespace {

using vosk::paysetup::AsCollection;
using vosk::paysetup::AsDouble;
using vosk::paysetup::AsEntity;
using vosk::paysetup::AsText;
using vosk::paysetup::Check;
using vosk::paysetup::LateCall;

// The code of the base rate among an employee's rate records.
constexpr const char* kBaseRateCode = "Base";

CString TextOf(CEmployee& e, HRESULT (CEmployee::*get)(BSTR*)) {
    BSTR b = nullptr;
    Check((e.*get)(&b));
    CString text(vosk::BstrToAnsi(b).c_str());
    SysFreeString(b);
    return text;
}

DATE DateOf(CEmployee& e, HRESULT (CEmployee::*get)(DATE*)) {
    DATE d = 0;
    Check((e.*get)(&d));
    return d;
}

double NumberOf(CEmployee& e, HRESULT (CEmployee::*get)(double*)) {
    double d = 0;
    Check((e.*get)(&d));
    return d;
}

// The employee's rate record of code "Base" in force on `date`. Raises _com_error when the
// employee has none then.
_com_ptr_t<IKVTERate> BaseRateOn(CEmployee& e, DATE date) {
    _com_ptr_t<IKVTCollection> rates;
    Check(e.get_Rates(&rates));
    if (!rates) _com_issue_error(E_POINTER);
    _com_ptr_t<IKVTEntity> item;
    Check(rates->get_ItemByKeyDate(_bstr_t(kBaseRateCode), date, &item));
    if (!item) _com_issue_error(E_POINTER);
    _com_ptr_t<IKVTERate> rate;
    Check(item->QueryInterface(IID_IKVTERate, reinterpret_cast<void**>(&rate)));
    return rate;
}

// The number of pay periods a year of the employee's pay frequency, as the company defines the
// code. Raises _com_error when the company does not define it.
double TaxPeriodsOf(CEmployee& e) {
    CString code = TextOf(e, &CEmployee::get_payFrequency);
    IKVTEntity* item = nullptr;
    const HRESULT hr = vosk::paysetup::CompanyListItem(e.GetCompany(), vosk::paysetup::CompanyList::PayFrequencies,
                                                       _bstr_t(code.GetString()), nullptr, &item);
    _com_ptr_t<IKVTEntity> frequency(item, false);
    if (hr == S_FALSE) _com_issue_error(E_POINTER);
    Check(hr);
    if (!frequency) _com_issue_error(E_POINTER);
    // The company's own frequency answers through its interface; another object by name.
    return vosk::paysetup::OwnMembers<IKVTCPayFrequency>(frequency, IID_IKVTCPayFrequency)
        .Double(&IKVTCPayFrequency::get_TaxPeriods, "TaxPeriods");
}

DATE TodayAtMidnight() {
    return TODAY().m_dt;
}

// A field of the base rate in force on `date`, handed straight to the caller's out-parameter.
template <class T>
HRESULT BaseRateField(CEmployee& e, DATE date, HRESULT (IKVTERate::*get)(T*), T* pVal) {
    try {
        _com_ptr_t<IKVTERate> rate = BaseRateOn(e, date);
        return (rate.GetInterfacePtr()->*get)(pVal);
    } catch (const _com_error& err) {
        return FAILED(err.Error()) ? err.Error() : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The class of a status code in the company's status table ("T" marks a terminated status).
// Raises _com_error when the company does not know the code.
CString StatusClassOf(CEmployee& e, const CString& status) {
    vosk::paysetup::CollectionPtr statuses = AsCollection(LateCall(e.GetCompany(), "EmployeeStatuses"));
    if (!statuses) _com_issue_error(E_POINTER);
    _com_ptr_t<IKVTEntity> item;
    Check(statuses->get_ItemByKey(_bstr_t(status.GetString()), &item));
    if (!item) _com_issue_error(E_POINTER);
    return AsText(LateCall(item, "StatusClass"));
}

// Whole months from `start` to `end`: a month is complete on the same day of a later month.
int WholeMonths(const COleDateTime& start, const COleDateTime& end) {
    int years = end.GetYear() - start.GetYear();
    int months = 0;
    if (years > 0) months = end.GetMonth() < start.GetMonth() ? 12 * (years - 1) : 12 * years;
    if (end.GetMonth() < start.GetMonth())
        months += end.GetMonth() + (12 - start.GetMonth());
    else
        months += end.GetMonth() - start.GetMonth();
    if (end.GetDay() < start.GetDay()) months -= 1;
    return months;
}

// Whole days from `start` to `end`, half a second rounding away a clock's binary error.
int WholeDays(const COleDateTime& start, const COleDateTime& end) {
    double span = end.m_dt - start.m_dt;
    double halfSecond = 0.5 / 86400.0;
    return static_cast<int>(std::trunc(span + (span < 0 ? -halfSecond : halfSecond)));
}

}  // namespace

// ================================================================================== base rate

HRESULT CEmployee::get_PayGrade(DATE checkDate, BSTR* pVal) {
    return BaseRateField(*this, checkDate, &IKVTERate::get_PayGrade, pVal);
}

HRESULT CEmployee::get_BaseRate(DATE checkDate, double* pVal) {
    return BaseRateField(*this, checkDate, &IKVTERate::get_rate, pVal);
}

HRESULT CEmployee::get_RatePer(DATE checkDate, BSTR* pVal) {
    return BaseRateField(*this, checkDate, &IKVTERate::get_RatePer, pVal);
}

HRESULT CEmployee::get_Salary(DATE checkDate, double* pVal) {
    return BaseRateField(*this, checkDate, &IKVTERate::get_Salary, pVal);
}

// ================================================================================== yearly figures

// Hourly employees (autoPay "Hours", or a base salary of 0) earn periods x rate x hours a year,
// the others periods x salary. Without a base rate or a known frequency the figure is 0.
HRESULT CEmployee::get_AnnualSalary(DATE checkDate, double* pVal) {
    if (!pVal) return E_POINTER;
    try {
        _com_ptr_t<IKVTERate> base = BaseRateOn(*this, checkDate);
        double periods = TaxPeriodsOf(*this);
        double salary = 0;
        Check(base->get_Salary(&salary));
        bool hourly = TextOf(*this, &CEmployee::get_autoPay) == "Hours" || salary == 0.0;
        if (hourly) {
            double rate = 0;
            Check(base->get_rate(&rate));
            *pVal = periods * rate * NumberOf(*this, &CEmployee::get_defaultHours);
        } else {
            *pVal = periods * salary;
        }
    } catch (const _com_error&) {
        *pVal = 0.0;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The pay periods a year of the employee's frequency, truncated; 52 when the company does not
// define the code.
HRESULT CEmployee::get_TimesPaidPerYear(LONG* pVal) {
    if (!pVal) return E_POINTER;
    try {
        try {
            *pVal = static_cast<LONG>(TaxPeriodsOf(*this));
        } catch (const _com_error&) {
            *pVal = 52;
        }
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

// "40.00 Hours" for hourly pay, "$1000.00" for a salary; "No Autopay" when the figures cannot be
// had, "Unknown" when reading them is refused.
HRESULT CEmployee::get_AutoPayMessage(DATE effDate, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    CString message;
    try {
        CString kind = TextOf(*this, &CEmployee::get_autoPay);
        bool hours = kind == "Hours";
        bool haveSalary = false;
        double salary = 0;
        if (!hours && kind != "Salary") {
            Check(get_Salary(effDate, &salary));
            haveSalary = true;
            hours = salary == 0.0;
        }
        if (hours) {
            message = fmt(NumberOf(*this, &CEmployee::get_defaultHours), 2) + " Hours";
        } else {
            if (!haveSalary) Check(get_Salary(effDate, &salary));
            message = "$" + fmt(salary, 2);
        }
    } catch (const _com_error& err) {
        message = err.Error() == E_ACCESSDENIED ? "Unknown" : "No Autopay";
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *pVal = vosk::AllocBstrFromAnsi(message.GetString());
    return S_OK;
}

// ================================================================================== start-date option

// The date a company start-date option stands for. Options that give no good date fall through:
// the batch periods to the calendar entry's period begin, that to the company's check date, and
// the last resort is today at midnight. A failing call on the company or its calendar answers its
// failure.
HRESULT CEmployee::get_RateOptionsStartDate(BSTR bstrEmpID, BSTR bstrBatch, BSTR startDateField, DATE* pVal) {
    if (!pVal) return E_POINTER;
    try {
        CString option(startDateField ? vosk::BstrToAnsi(startDateField).c_str() : "");
        option.MakeUpper();
        CString employeeId(bstrEmpID ? vosk::BstrToAnsi(bstrEmpID).c_str() : "");
        CString batch(bstrBatch ? vosk::BstrToAnsi(bstrBatch).c_str() : "");

        if (option == "HIRE DATE") {
            if (!TextOf(*this, &CEmployee::get_ID).IsEmpty()) {
                *pVal = DateOf(*this, &CEmployee::get_hireDate);
                return S_OK;
            }
            option = "CHECK DATE";
        }
        if (option == "ENTERED DATE") {
            *pVal = TodayAtMidnight();
            return S_OK;
        }
        bool batchBegin = option == "BATCH PERIOD BEGIN";
        if (batchBegin || option == "BATCH PERIOD END") {
            if (!employeeId.IsEmpty()) {
                vosk::paysetup::EntityPtr calendar = vosk::paysetup::CompanyCurrentCalendar(GetCompany());
                if (!calendar) _com_issue_error(E_POINTER);
                vosk::paysetup::CollectionPtr batches = AsCollection(LateCall(calendar, "Details"));
                if (!batches) _com_issue_error(E_POINTER);
                const char* member = batchBegin ? "PeriodBegin" : "PeriodEnd";
                DATE date = 0;
                if (!batch.IsEmpty()) {
                    _com_ptr_t<IKVTEntity> detail;
                    Check(batches->get_ItemByKey(_bstr_t(batch.GetString()), &detail));
                    if (!detail) _com_issue_error(E_POINTER);
                    date = AsDouble(LateCall(detail, member));
                } else {
                    // The earliest of the entry's batches.
                    date = COleDateTime(2100, 12, 31, 0, 0, 0).m_dt;
                    LONG count = 0;
                    Check(batches->get_Count(&count));
                    for (LONG i = 0; i < count; ++i) {
                        _com_ptr_t<IKVTEntity> detail;
                        Check(batches->get_ItemByIx(i, &detail));
                        if (!detail) continue;
                        DATE d = AsDouble(LateCall(detail, member));
                        if (d < date) date = d;
                    }
                }
                if (IsGood(date)) {
                    *pVal = date;
                    return S_OK;
                }
            }
            option = "CALENDAR PERIOD BEGIN";
        }
        if (option == "CALENDAR PERIOD BEGIN") {
            vosk::paysetup::EntityPtr calendar = vosk::paysetup::CompanyCurrentCalendar(GetCompany());
            if (!calendar) _com_issue_error(E_POINTER);
            DATE date = vosk::paysetup::OwnMembers<IKVTCCalendar>(calendar, IID_IKVTCCalendar)
                            .Double(&IKVTCCalendar::get_PeriodBegin, "PeriodBegin");
            if (IsGood(date)) {
                *pVal = date;
                return S_OK;
            }
            option = "CHECK DATE";
        }
        if (option == "CHECK DATE" || option.IsEmpty()) {
            DATE date = vosk::paysetup::CompanyCheckDate(GetCompany());
            if (IsGood(date)) {
                *pVal = date;
                return S_OK;
            }
        }
        *pVal = TodayAtMidnight();
        return S_OK;
    } catch (const _com_error& err) {
        return FAILED(err.Error()) ? err.Error() : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ================================================================================== length of service

// Service runs from the adjusted seniority date (else the hire date) to today, or to the
// termination date when the employee's status is of the terminated class "T"; a rehired employee
// whose status is not terminated counts from the rehire date (or the adjusted seniority date).
// "M" counts whole months, "D" whole days, anything else whole years; -1 when there is no
// usable span or it would start after today.
HRESULT CEmployee::GetLOS(BSTR bstrLOSType, INT* nLOS) {
    if (!nLOS) return E_POINTER;
    COleDateTime today = TODAY();
    try {
        DATE adjusted = DateOf(*this, &CEmployee::get_adjSeniorityDate);
        COleDateTime start(IsGood(adjusted) ? adjusted : DateOf(*this, &CEmployee::get_hireDate));
        COleDateTime end(0.0);
        DATE term = DateOf(*this, &CEmployee::get_termDate);
        if (IsGood(term)) {
            end = term;
            DATE rehire = DateOf(*this, &CEmployee::get_rehireDate);
            if (IsGood(rehire) && StatusClassOf(*this, TextOf(*this, &CEmployee::get_empStatus)) != "T") {
                end = today;
                start = IsGood(adjusted) ? adjusted : rehire;
            }
        } else if (StatusClassOf(*this, TextOf(*this, &CEmployee::get_empStatus)) != "T") {
            end = today;
        }

        int result = -1;
        if (IsGood(start) && IsGood(end) && start < today) {
            CString unit(bstrLOSType ? vosk::BstrToAnsi(bstrLOSType).c_str() : "");
            if (unit == "M")
                result = WholeMonths(start, end);
            else if (unit == "D")
                result = WholeDays(start, end);
            else
                result = Age(end, start);
        }
        *nLOS = result;
        return S_OK;
    } catch (const _com_error& err) {
        return FAILED(err.Error()) ? err.Error() : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
