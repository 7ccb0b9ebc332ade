// The recurring pays: the employee's auto pay (hours, or salary less the reducing hours at the base
// rate) and the fringe benefit earnings due on this check, those with a calculation code after gross
// pay, held within each record's bounds.
#include <cmath>

#include "employee/paycheck/EPaycheckEarnings.h"

using namespace vosk::paycheck::earn;
using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
namespace links = vosk::paysetup;

namespace {

double Day(DATE d) { return static_cast<double>(static_cast<long long>(d)); }

bool Within(DATE d, DATE from, DATE to) { return d != 0 && Day(d) >= Day(from) && Day(d) <= Day(to); }

}  // namespace

// A fringe's calculation code works as a deduction's does.
void CEPaycheck::EvaluateFringeCalcCode(IKVTEPaycheckDetail* line, const CString& calcCode) {
    links::Check(EvaluateCalcCode(line, calcCode));
}

HRESULT CEPaycheck::PostRecurring(LONG bOther) {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    try {
        EntityPtr company = GetCompany();
        EntityPtr employee = GetEmployee();
        PaycheckPtr self = GetPaycheckPtr();
        CollectionPtr earnings = GetCompanyEarnings();
        if (!bOther && links::ReadLong(*this, "autoPay") != 0) {
            // Hours of lines whose code reduces the auto pay come off it.
            double reduce = 0;
            CollectionPtr lines = GetDetailItems();
            for (LONG i = 0; i < CountOf(lines); ++i) {
                DetailPtr line = LineAt(lines, i);
                if (Det(line) != "E") continue;
                if (LongOf(ItemByKey(earnings, DetCode(line)), "ReducesAutoPay") != 0) reduce += Hours(line);
            }
            double hours = NumberOf(employee, "defaultHours");
            double base = 0, salary = 0;
            try {
                const DATE rateDate = GetRateStartDate().m_dt;
                // The employee is this system's own record: its rates are asked through its
                // interface, by member name only for an object without it.
                _com_ptr_t<IKVTEmployee> person = vosk::paycheck::QueryAs<IKVTEmployee>(employee, IID_IKVTEmployee);
                if (person) {
                    links::Check(person->get_BaseRate(rateDate, &base));
                    links::Check(person->get_Salary(rateDate, &salary));
                } else {
                    _variant_t date(rateDate, VT_DATE);
                    base = links::AsDouble(links::LateCall(employee, "BaseRate", {date}));
                    salary = links::AsDouble(links::LateCall(employee, "Salary", {date}));
                }
            } catch (const _com_error&) {
                AddWarning(sink, "Warning: Employee does not have a 'Base' rate record and is being auto paid!");
            }
            CString kind = TextOf(employee, "autoPay");
            bool hourly = kind == "Hours" || (kind != "Salary" && salary == 0);
            if (hourly) {
                CString code = TextOf(company, "DefaultRegularEarningCode");
                if (code.IsEmpty()) AddError(sink, "Default regular earning code not set up on company!");
                AddDetail("E", code, hours - reduce, 0);
            } else if (salary != 0) {
                CString code = TextOf(company, "DefaultSalaryEarningCode");
                if (code.IsEmpty()) AddError(sink, "Default salary earning code not set up on company!");
                AddDetail("E", code, hours - reduce, ::round(salary - base * reduce, 2));
            }
        }

        DATE begin = links::ReadDate(*this, "beginDate");
        DATE end = links::ReadDate(*this, "endDate");
        CollectionPtr fringes = EmployeeCollection("FringeBenefits");
        for (LONG i = 0; i < CountOf(fringes); ++i) {
            EntityPtr fringe = ItemAt(fringes, i);
            // The employee's fringe benefits are this system's own records: called through their
            // interface (by member name only for a record without it).
            _com_ptr_t<IKVTEFringe> typed = vosk::paycheck::QueryAs<IKVTEFringe>(fringe, IID_IKVTEFringe);
            CString ecode = TextOf(fringe, "ecode");
            bool due = true;
            LONG blocked = 0;
            links::Check(self->get_IsBlocked(_bstr_t("E"), _bstr_t(static_cast<const char*>(ecode)), &blocked));
            if (blocked) due = false;
            bool dependent = LongOf(fringe, "IsDependent") != 0;
            if (dependent != (bOther != 0)) due = false;
            EntityPtr earn;
            if (typed) {
                IKVTEntity* raw = nullptr;
                links::Check(typed->get_CEarn(&raw));
                earn = EntityPtr(raw, false);
            } else {
                earn = links::AsEntity(links::LateCall(fringe, "CEarn"));
            }
            if (!earn) _com_issue_error(E_POINTER);
            if (LongOf(earn, "UsePayPeriod") != 1) {
                if (due) {
                    LONG time = 0;
                    if (typed)
                        links::Check(typed->get_IsTimeForEvent(GetAutoPayStartDate().m_dt, begin, end, &time));
                    else
                        time = links::AsLong(links::LateCall(fringe, "IsTimeForEvent",
                                                             {_variant_t(GetAutoPayStartDate().m_dt, VT_DATE),
                                                              _variant_t(begin, VT_DATE), _variant_t(end, VT_DATE)}));
                    if (time == 0) due = false;
                }
            } else {
                DATE start = DateOf(fringe, "startDate");
                DATE stop = DateOf(fringe, "endDate");
                bool overlaps = Within(start, begin, end) || Within(stop, begin, end) ||
                                (start != 0 && Day(start) <= Day(begin) && (stop == 0 || Day(stop) >= Day(end)));
                if (!overlaps) due = false;
            }
            if (due) {
                CString runType = TextOf(earn, "runType");
                if (!runType.IsEmpty()) {
                    EntityPtr calendar = links::AsEntity(links::LateCall(company, "CurrentCalendar"));
                    if (!calendar || TextOf(calendar, "runType") != runType) due = false;
                }
            }
            if (!due) continue;

            _com_ptr_t<IKVTEFringe> record = typed;
            if (!record) _com_issue_error(E_NOINTERFACE);
            DetailPtr line = AddFringeEarningDetail(record);
            CString calc = TextOf(fringe, "calcCode");
            if (bOther) {
                try {
                    EvaluateFringeCalcCode(line, calc);
                } catch (const _com_error&) {
                }
                ExtendHours(line);
            }
            auto bounds = [&] {
                double bounded = 0;
                links::Check(record->CheckCurrentAmountBounds(Amount(line), &bounded));
                SetAmount(line, bounded);
                if (NumberOf(fringe, "annualMaximum") == 0) return;
                // The year to date counts the other lines of the code on this check as paid.
                double current = 0;
                links::Check(self->get_CurrentAmount(_bstr_t("E"), _bstr_t(static_cast<const char*>(ecode)), &current));
                double ytd = YearToDateAmount("E", ecode) + current;
                double amount = Amount(line);
                links::Check(record->CheckYearToDateBounds(amount, ytd - amount, &bounded));
                SetAmount(line, bounded);
            };
            bounds();
            if (bOther) {
                RunLineCalcCode(line, calc, fringe);
                bounds();
            }
        }
        return S_OK;
    } catch (const _com_error& e) {
        AddError(sink, "Error posting auto pay and/or fringe benefit earnings.");
        ReportError(sink, e);
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
}
