// CEPaycheck::UpdateBalances, closing stage 21: hands this check's amounts to the employee's
// fringe benefits and deductions (goals, arrears, last taken) and records the plan type and date of
// the insurance premiums it took. The stage saves nothing: the changed records belong to the
// employee's collections, which the history commit saves with the check.
#include "employee/benefits/EIns.h"
#include "employee/benefits/InsPlanReads.h"
#include "employee/paycheck/EPaycheck.h"
#include "outside/kvtmisc/numbers.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;

namespace {

constexpr const char* kAccessDenied = " (Access Denied - Insufficent Rights?)";

CString TextOf(BSTR text) {
    _bstr_t held(text, false);
    const char* s = static_cast<const char*>(held);
    return CString(s ? s : "");
}

// Every record of one of the employee's collections, in collection order.
template <class F>
void EachRecord(IKVTEmployee* employee, HRESULT (IKVTEmployee::*member)(IKVTCollection**), F&& visit) {
    IKVTCollection* list = nullptr;
    links::Check((employee->*member)(&list));
    CollectionPtr records(list, false);
    if (!records) return;
    LONG count = 0;
    links::Check(records->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* raw = nullptr;
        links::Check(records->get_ItemByIx(i, &raw));
        EntityPtr record(raw, false);
        visit(record);
    }
}

// A value of the record by its member of that name, else by its stored field of that name (the
// insurance record's interface does not name every column).
_variant_t Value(IKVTEntity* record, const char* name) {
    _variant_t v;
    if (links::LateTry(record, name, {}, &v)) return v;
    VARIANT raw;
    VariantInit(&raw);
    links::Check(record->get_FieldV(_bstr_t(name), &raw));
    return _variant_t(raw, false);
}

void SetValue(IKVTEntity* record, const char* name, const _variant_t& value) {
    if (links::LateHas(record, name)) {
        links::LatePut(record, name, value);
    } else {
        links::Check(record->put_FieldV(_bstr_t(name), value));
    }
}

// 1 January 1950: a prenote date before it counts as none.
constexpr DATE kFirstPrenoteDate = 18264.0;

// The record's prenote date; 0 when it has none.
DATE PrenoteDateOf(IKVTEntity* record) {
    _variant_t v = Value(record, "prenoteDate");
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) return 0;
    v.ChangeType(VT_DATE);
    return v.date;
}

// One of the employee's own records through its interface; E_NOINTERFACE when it lacks it.
template <class T>
_com_ptr_t<T> Own(IKVTEntity* record, const IID& iid) {
    _com_ptr_t<T> p = QueryAs<T>(record, iid);
    if (!p) _com_issue_error(E_NOINTERFACE);
    return p;
}

EntityPtr CodeOf(IKVTEntity* raw) { return EntityPtr(raw, false); }

LONG IsActiveAt(IKVTEntity* record, DATE date) {
    LONG active = 0;
    links::Check(record->get_IsActive(date, &active));
    return active;
}

}  // namespace

HRESULT CEPaycheck::UpdateBalances() {
    CSingleLock lock(&EntitySync, TRUE);
    try {
        PaycheckPtr self = GetPaycheckPtr();
        EntityPtr employeeRecord = GetEmployee();
        // The employee and its fringe benefits, deductions and enrolments are this system's own
        // records: they are called through their interfaces rather than by member name.
        _com_ptr_t<IKVTEmployee> employee = Own<IKVTEmployee>(employeeRecord, IID_IKVTEmployee);
        auto flag = [&](HRESULT (IKVTEPaycheck::*get)(LONG*)) {
            LONG v = 0;
            links::Check((self.GetInterfacePtr()->*get)(&v));
            return v;
        };
        // Manual, reversal and no-calculation checks hand their amounts on without moving the
        // records' last-taken dates.
        auto updateLast = [&]() -> LONG {
            if (flag(&IKVTEPaycheck::get_IsManual)) return 0;
            if (flag(&IKVTEPaycheck::get_IsReversal)) return 0;
            return flag(&IKVTEPaycheck::get_IsNocalc) == 0 ? 1 : 0;
        };
        DATE periodBegin = 0, periodEnd = 0;
        links::Check(self->get_beginDate(&periodBegin));
        links::Check(self->get_endDate(&periodEnd));
        bool currentCodeRead = false;
        CString currentCode;
        auto currentCalendarCode = [&]() {
            if (!currentCodeRead) {
                EntityPtr calendar = links::AsEntity(links::LateCall(GetCompany(), "CurrentCalendar"));
                if (calendar) currentCode = links::AsText(links::LateCall(calendar, "CalendarCode"));
                currentCodeRead = true;
            }
            return currentCode;
        };
        // Whether a fringe benefit or deduction record takes this check, by its company code's rule.
        auto taken = [&](IKVTEntity* record, IKVTEntity* code, DATE date) {
            LONG usePayPeriod = links::AsLong(links::LateCall(code, "UsePayPeriod"));
            bool take = true;
            if (usePayPeriod == 0) {
                take = IsActiveAt(record, date) != 0;
            } else if (usePayPeriod == 1) {
                DATE start = links::AsDouble(links::LateCall(record, "startDate"));
                DATE end = links::AsDouble(links::LateCall(record, "endDate"));
                take = (periodBegin <= start && start <= periodEnd) || (periodBegin <= end && end <= periodEnd) ||
                       (start <= periodBegin && periodEnd <= end);
            }
            if (take) {
                CString calendarCode = links::AsText(links::LateCall(code, "CalendarCode"));
                if (!calendarCode.IsEmpty() && calendarCode != currentCalendarCode()) take = false;
            }
            return take;
        };
        // Within a calculation the check is not stored yet: each record's fields that the update
        // may change are noted, to be given back when the check is calculated again.
        auto watched = [&](IKVTEntity* record, std::initializer_list<const char*> fields, auto&& update) {
            if (!m_bCalculating) {
                update();
                return;
            }
            vosk::paycheck::ClosingPostings::Watch watch = vosk::paycheck::ClosingPostings::Before(record, fields);
            try {
                update();
            } catch (...) {
                m_closingPostings.After(watch);
                throw;
            }
            m_closingPostings.After(watch);
        };
        auto amountOf = [&](const char* det, const CString& code, bool dropped) {
            double v = 0;
            _bstr_t d(det), c(code.GetString());
            links::Check(dropped ? self->get_DroppedAmount(d, c, &v) : self->get_CurrentAmount(d, c, &v));
            return round(v, 4);
        };

        const DATE fringeDate = GetAutoPayStartDate().m_dt;
        EachRecord(employee, &IKVTEmployee::get_FringeBenefits, [&](IKVTEntity* record) {
            _com_ptr_t<IKVTEFringe> fringe = Own<IKVTEFringe>(record, IID_IKVTEFringe);
            IKVTEntity* rawCode = nullptr;
            links::Check(fringe->get_CEarn(&rawCode));
            EntityPtr code = CodeOf(rawCode);
            if (!code) _com_issue_error(E_POINTER);
            if (!taken(record, code, fringeDate)) return;
            BSTR ecode = nullptr;
            links::Check(fringe->get_ecode(&ecode));
            double amount = amountOf("E", TextOf(ecode), false);
            const LONG last = updateLast();
            watched(record, {"lastDate", "paidTowardsGoal"},
                    [&] { links::Check(fringe->UpdateBalances(fringeDate, amount, last)); });
        });

        const DATE deductionDate = GetDeductionStartDate().m_dt;
        EachRecord(employee, &IKVTEmployee::get_Deductions, [&](IKVTEntity* record) {
            _com_ptr_t<IKVTEDed> ded = Own<IKVTEDed>(record, IID_IKVTEDed);
            IKVTEntity* rawCode = nullptr;
            links::Check(ded->get_CDed(&rawCode));
            EntityPtr code = CodeOf(rawCode);
            if (!code) _com_issue_error(E_POINTER);
            if (!taken(record, code, deductionDate)) return;
            BSTR rawDcode = nullptr;
            links::Check(ded->get_dcode(&rawDcode));
            CString dcode = TextOf(rawDcode);
            double amount = amountOf("D", dcode, false);
            double dropped = amountOf("D", dcode, true);
            // The record's prenote date through its interface (by name for a record that does not
            // implement it).
            auto prenoteDate = [&] {
                DATE d = 0;
                HRESULT hr = ded->get_prenoteDate(&d);
                if (hr == E_NOTIMPL || hr == DISP_E_MEMBERNOTFOUND) return PrenoteDateOf(record);
                links::Check(hr);
                return d;
            };
            const DATE prenoteBefore = prenoteDate();
            const LONG last = updateLast();
            watched(record, {"lastDate", "paidTowardsGoal", "arrear", "prenoteDate"}, [&] {
                links::Check(ded->UpdateBalances(deductionDate, amount, dropped, last));
                // The record stamps the first electronic payment to its payee with the date it is
                // given, which is the deduction's date by the company's option (a hire date,
                // today). The payee's prenote is this check's: the payroll's agency step pays a
                // prenoting deduction on the run whose check date it carries, and the next check
                // pays the payee's account.
                if (prenoteBefore < kFirstPrenoteDate && prenoteDate() >= kFirstPrenoteDate) {
                    // Through the record's interface, by name for a record that does not implement it.
                    const DATE checkDate = GetCheckDate().m_dt;
                    HRESULT hr = ded->put_prenoteDate(checkDate);
                    if (hr == E_NOTIMPL || hr == DISP_E_MEMBERNOTFOUND)
                        SetValue(record, "prenoteDate", _variant_t(checkDate, VT_DATE));
                    else
                        links::Check(hr);
                }
            });
        });

        const DATE insuranceDate = GetInsuranceStartDate().m_dt;
        const DATE checkDate = GetCheckDate().m_dt;
        EachRecord(employee, &IKVTEmployee::get_Insurance, [&](IKVTEntity* record) {
            if (!IsActiveAt(record, insuranceDate)) return;
            _com_ptr_t<IKVTEIns> ins = Own<IKVTEIns>(record, IID_IKVTEIns);
            LONG deduct = 0;
            links::Check(ins->get_deduct(&deduct));
            if (deduct == 0) return;
            // A member the record does not implement yet answers as a late call that finds none.
            auto implemented = [](HRESULT hr) { return hr != E_NOTIMPL && hr != DISP_E_MEMBERNOTFOUND; };
            // The plan of the record; a plan that cannot be found means no premium was taken.
            EntityPtr plan;
            // This system's own enrolment hands out the plan its members read (only read here)
            // rather than a copy of its own: null, as a failed look-up, when none is in force.
            CEIns* own = dynamic_cast<CEIns*>(ins.GetInterfacePtr());
            try {
                IKVTEntity* found = nullptr;
                HRESULT hr = own ? S_OK : ins->get_CInsPlan(insuranceDate, &found);
                if (own) {
                    plan = own->PlanOn(insuranceDate);
                } else if (implemented(hr)) {
                    links::Check(hr);
                    plan = EntityPtr(found, false);
                } else {
                    CString id = links::AsText(Value(record, "insPlanID"));
                    if (id.IsEmpty()) id = links::AsText(Value(record, "icode"));
                    CollectionPtr plans = links::AsCollection(links::LateCall(GetCompany(), "InsurancePlans"));
                    IKVTEntity* raw = nullptr;
                    if (plans) links::Check(plans->get_ItemByKey(_bstr_t(id.GetString()), &raw));
                    plan = EntityPtr(raw, false);
                }
            } catch (const _com_error&) {
                plan = nullptr;
            }
            if (!plan) return;
            LONG s125 = 0;
            links::Check(ins->get_s125(&s125));
            CString code = vosk::benefits::PlanText(plan, s125 == 1 ? vosk::benefits::PlanTexts::s125DedCode
                                                                   : vosk::benefits::PlanTexts::DedCode);
            LONG blocked = 0;
            links::Check(self->get_IsBlocked(_bstr_t("D"), _bstr_t(code.GetString()), &blocked));
            if (blocked) return;
            if (amountOf("D", code, false) <= 0) return;
            CString planType;
            bool known = false;
            BSTR depPlan = nullptr;
            HRESULT hr = ins->get_DepPlan(checkDate, &depPlan);
            if (implemented(hr)) {
                links::Check(hr);
                planType = TextOf(depPlan);
                known = true;
            }
            BSTR rawOverride = nullptr;
            links::Check(ins->get_ovDepPlan(&rawOverride));
            CString overridden = TextOf(rawOverride);
            if (!overridden.IsEmpty()) {
                planType = overridden;
                known = true;
            }
            // Without a plan type from the record, the one recorded before stays.
            watched(record, {"lastPlanType", "lastDate"}, [&] {
                if (known) links::Check(ins->put_lastPlanType(_bstr_t(planType.GetString())));
                links::Check(ins->put_lastDate(checkDate));
            });
        });
        return S_OK;
    } catch (const _com_error& e) {
        try {
            _com_ptr_t<IKVTProgress> sink = QueryAs<IKVTProgress>(m_pProgress, IID_IKVTProgress);
            if (sink) {
                _bstr_t description = e.Description();
                CString text = TextOf(description.copy());
                if (!text.IsEmpty()) sink->AddError(_bstr_t(text.GetString()));
                if (e.Error() == E_ACCESSDENIED) sink->AddError(_bstr_t(kAccessDenied));
            }
        } catch (const _com_error&) {
        }
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
