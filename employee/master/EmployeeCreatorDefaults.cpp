// The new-hire defaults of the employee creator: taken once, on the first touch of a field, from
// the hiring company (its state, cost centres, employee status, pay frequency, start-date rules
// and workers' compensation settings), from fixed values and from today's date.
#include "employee/master/EmployeeCreator.h"

using namespace vosk::paysetup;

namespace {

void WriteOwn(IKVTEmployeeCreator* self, HRESULT (IKVTEmployeeCreator::*put)(BSTR), const CString& value) {
    _bstr_t b(value.GetString());
    Check((self->*put)(b.GetBSTR()));
}

// Whether the status list holds the code: a failing look-up only means it does not.
bool HasStatus(IKVTCollection* statuses, const CString& code) {
    IKVTEntity* item = nullptr;
    _bstr_t key(code.GetString());
    HRESULT hr = statuses->get_ItemByKey(key.GetBSTR(), &item);
    if (item) item->Release();
    return SUCCEEDED(hr) && item != nullptr;
}

// The company's default status when its list has it; else "A" when listed; else the first status
// classified "A"; else the first status; else "A".
CString ChooseEmployeeStatus(IKVTEntity* company) {
    CString preferred = AsText(LateCall(company, "DefaultEmployeeStatus"));
    CollectionPtr statuses = AsCollection(LateCall(company, "EmployeeStatuses"));
    if (!statuses) return "A";
    if (!preferred.IsEmpty() && HasStatus(statuses, preferred)) return preferred;
    if (HasStatus(statuses, "A")) return "A";
    LONG count = 0;
    Check(statuses->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* item = nullptr;
        Check(statuses->get_ItemByIx(i, &item));
        EntityPtr held(item, false);
        if (AsText(LateCall(held, "classification")) == "A") return AsText(LateCall(held, "code"));
    }
    if (count > 0) {
        IKVTEntity* item = nullptr;
        Check(statuses->get_ItemByIx(0, &item));
        EntityPtr held(item, false);
        return AsText(LateCall(held, "code"));
    }
    return "A";
}

}  // namespace

void CEmployeeCreator::SetDefaults() {
    if (m_bDefaultsSet) return;
    // Set first: the writes below pass the field operations, which call here again.
    m_bDefaultsSet = true;
    try {
        IKVTEmployeeCreator* self = Self();
        _com_ptr_t<IKVTEntity> company = Company();
        if (!company) _com_issue_error(E_POINTER);

        // Reading the ID hands out the company's next identifier while it is empty.
        ReadOwn(self, &IKVTEmployeeCreator::get_ID);

        CString state = AsText(LateCall(company, "state"));
        WriteOwn(self, &IKVTEmployeeCreator::put_fitw, "FITW");
        WriteOwn(self, &IKVTEmployeeCreator::put_fitwStatus, "S");
        WriteOwn(self, &IKVTEmployeeCreator::put_sitw, state);
        WriteOwn(self, &IKVTEmployeeCreator::put_sitwStatus,
                 ReadOwn(self, &IKVTEmployeeCreator::get_fitwStatus));
        WriteOwn(self, &IKVTEmployeeCreator::put_sui, state);
        WriteOwn(self, &IKVTEmployeeCreator::put_workState, state);
        WriteOwn(self, &IKVTEmployeeCreator::put_local1Status,
                 ReadOwn(self, &IKVTEmployeeCreator::get_fitwStatus));
        WriteOwn(self, &IKVTEmployeeCreator::put_local2Status,
                 ReadOwn(self, &IKVTEmployeeCreator::get_fitwStatus));

        HRESULT (IKVTEmployeeCreator::*const costCentres[])
        (BSTR) = {&IKVTEmployeeCreator::put_cc1, &IKVTEmployeeCreator::put_cc2, &IKVTEmployeeCreator::put_cc3,
                  &IKVTEmployeeCreator::put_cc4, &IKVTEmployeeCreator::put_cc5};
        for (LONG level = 1; level <= 5; ++level)
            WriteOwn(self, costCentres[level - 1],
                     AsText(LateCall(company, "DefaultCostCenter", {_variant_t(level)})));

        WriteOwn(self, &IKVTEmployeeCreator::put_empStatus, ChooseEmployeeStatus(company));
        Check(self->put_hireDate(MidnightToday()));
        WriteOwn(self, &IKVTEmployeeCreator::put_payFrequency,
                 AsText(LateCall(company, "DefaultPayFrequency")));
        WriteOwn(self, &IKVTEmployeeCreator::put_taxForm, "W2");

        DATE start = AsDouble(LateCall(company, "StartDate"));
        CString rule = AsText(LateCall(company, "StartDateRule"));
        rule.MakeUpper();
        if (rule == "HIRE DATE" || rule == "CURRENT DATE") start = MidnightToday();
        Check(self->put_startDate(start));

        // A fresh employee of the company resolves the start-date rules of each record kind.
        CLSID clsid;
        Check(CLSIDFromProgID(u"VoskEmployee.Employee", &clsid));
        IKVTEmployee* employee = nullptr;
        Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEmployee,
                               reinterpret_cast<void**>(&employee)));
        _com_ptr_t<IKVTEmployee> fresh(employee, false);
        Check(fresh->put_Parent(company));
        struct Kind {
            const char* rule;
            HRESULT (IKVTEmployeeCreator::*put)(DATE);
        };
        const Kind kinds[] = {
            {"RateStartDateRule", &IKVTEmployeeCreator::put_startDateRates},
            {"AccrualStartDateRule", &IKVTEmployeeCreator::put_startDateAccruals},
            {"DeductionStartDateRule", &IKVTEmployeeCreator::put_startDateDeductions},
            {"EarningStartDateRule", &IKVTEmployeeCreator::put_startDateEarnings},
            {"WCStartDateRule", &IKVTEmployeeCreator::put_startDateWorkersComp},
        };
        for (const Kind& kind : kinds) {
            _bstr_t option(AsText(LateCall(company, kind.rule)).GetString());
            _bstr_t empty("");
            DATE date = 0;
            Check(fresh->get_RateOptionsStartDate(empty.GetBSTR(), empty.GetBSTR(), option.GetBSTR(), &date));
            Check((self->*kind.put)(date));
        }

        EntityPtr wc = AsEntity(LateCall(company, "WCSettings"));
        if (wc) {
            LONG isNew = 1;
            Check(wc->get_IsNewObject(&isNew));
            if (isNew == 0) WriteOwn(self, &IKVTEmployeeCreator::put_wcc, AsText(LateCall(wc, "defaultWcc")));
        }
    } catch (const _com_error&) {
        // A company that cannot give a default ends the defaults here; what was written stays.
    } catch (CException* e) {
        e->Delete();
    }
}
