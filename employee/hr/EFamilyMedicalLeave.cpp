#include "employee/hr/EFamilyMedicalLeave.h"

#include <vector>

#include "employee/master/Employee.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paysetup;

namespace {

// One earning code of the company as the totals see it.
struct EarningCode {
    CString code;
    CString type;
    long hoursWorked = 0;
};

std::vector<EarningCode> EarningCodesOf(IKVTEntity* company) {
    std::vector<EarningCode> codes;
    CollectionPtr list = AsCollection(LateCall(company, "EarningCodes"));
    if (!list) return codes;
    LONG count = 0;
    Check(list->get_Count(&count));
    for (LONG i = 0; i < count; Check(list->get_Count(&count)), ++i) {
        IKVTEntity* raw = nullptr;
        Check(list->get_ItemByIx(i, &raw));
        EntityPtr item(raw, false);
        if (!item) continue;
        EarningCode code;
        code.code = AsText(LateCall(item, "Code"));
        code.type = AsText(LateCall(item, "earnType"));
        code.hoursWorked = AsLong(LateCall(item, "HoursWorked"));
        codes.push_back(code);
    }
    return codes;
}

// The company's history range, put back as it was when the object goes.
class HeldRange {
public:
    explicit HeldRange(IKVTEntity* company) : company_(company) {
        from_ = AsLong(LateCall(company, "ReptFromProcess"));
        to_ = AsLong(LateCall(company, "ReptToProcess"));
    }
    ~HeldRange() {
        company_->put_FieldLong(_bstr_t("reptFromProcess"), from_);
        company_->put_FieldLong(_bstr_t("reptToProcess"), to_);
    }
    void Set(long from, long to) {
        Check(company_->put_FieldLong(_bstr_t("reptFromProcess"), from));
        Check(company_->put_FieldLong(_bstr_t("reptToProcess"), to));
    }
    HeldRange(const HeldRange&) = delete;
    HeldRange& operator=(const HeldRange&) = delete;

private:
    IKVTEntity* company_;
    long from_ = 0;
    long to_ = 0;
};

// The hours of one code in a to-date collection; nothing when the code has no total there.
double HoursOf(IKVTCollection* totals, const CString& code) {
    try {
        IKVTEntity* raw = nullptr;
        Check(totals->get_ItemByKey2(_bstr_t("E"), _bstr_t(code.GetString()), &raw));
        EntityPtr item(raw, false);
        if (!item) return 0;
        double hours = 0;
        Check(item->get_FieldDouble(_bstr_t("hours"), &hours));
        return hours;
    } catch (const _com_error&) {
        // A code without a total adds nothing; the others still count.
        return 0;
    }
}

// The hours of one earning code in the current totals, which may hold the code once per run:
// every item of kind "E" and that code adds.
double CurrentHoursOf(IKVTCollection* totals, const CString& code) {
    double hours = 0;
    LONG count = 0;
    Check(totals->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        try {
            IKVTEntity* raw = nullptr;
            Check(totals->get_ItemByIx(i, &raw));
            EntityPtr item(raw, false);
            if (!item) continue;
            BSTR det = nullptr, detCode = nullptr;
            Check(item->get_Field(_bstr_t("det"), &det));
            CString kind(vosk::BstrToAnsi(det).c_str());
            SysFreeString(det);
            Check(item->get_Field(_bstr_t("detCode"), &detCode));
            CString itemCode(vosk::BstrToAnsi(detCode).c_str());
            SysFreeString(detCode);
            kind.Trim();
            itemCode.Trim();
            if (kind != "E" || itemCode != code) continue;
            double h = 0;
            Check(item->get_FieldDouble(_bstr_t("hours"), &h));
            hours += h;
        } catch (const _com_error&) {
            // An item that cannot be read adds nothing; the others still count.
        }
    }
    return hours;
}

bool IsLeaveCode(const CString& code, const CString& type, long) { return type == "FMLA" || code == "FMLA"; }
bool IsWorkedCode(const CString&, const CString&, long hoursWorked) { return hoursWorked == 1; }

}  // namespace

CEFamilyMedicalLeave::CEFamilyMedicalLeave() {
    TableName = "EFamilyMedicalLeave";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "fmlaCode + ' ' + fmlaDesc";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by fmlaCode";
}

CEFamilyMedicalLeave::~CEFamilyMedicalLeave() { KillChildCollections(); }

long CEFamilyMedicalLeave::RunKey(DATE date, int run) {
    COleDateTime d(date);
    return d.GetYear() * 1000000L + d.GetMonth() * 10000L + d.GetDay() * 100L + run;
}

HRESULT CEFamilyMedicalLeave::get_DaysTakenDetail(IKVTCollection** ppCollection) {
    if (!ppCollection) return E_POINTER;
    *ppCollection = nullptr;
    return Guard([&]() -> HRESULT {
        VARIANT identity;
        VariantInit(&identity);
        Check(get_IdentityFieldValue(&identity));
        _variant_t held;
        held.Attach(identity);
        CString value = AsText(held);
        value.Replace("'", "''");
        CString filter;
        filter.Format("fmlaID = '%s'", value.GetString());
        CSingleLock lock(&EntitySync, TRUE);
        if (!m_events) {
            HRESULT hr = ImplLoadCollection("VoskEmployee.EFamilyMedicalLeaveEvents", &m_events, 0, filter.GetString());
            if (FAILED(hr)) {
                if (m_events) m_events->Release();
                m_events = nullptr;
                return hr;
            }
            if (!m_events) return E_FAIL;
        }
        return m_events->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(ppCollection));
    });
}

HRESULT CEFamilyMedicalLeave::KillChildCollections() {
    CSingleLock lock(&EntitySync, TRUE);
    if (m_events) m_events->Release();
    m_events = nullptr;
    return S_OK;
}

HRESULT CEFamilyMedicalLeave::ImplApplyDefaults() {
    return Guard([&]() -> HRESULT {
        Check(put_TotalHours(480.0));
        return S_OK;
    });
}

HRESULT CEFamilyMedicalLeave::Total(bool (*counts)(const CString&, const CString&, long), double* pVal) {
    return Guard([&]() -> HRESULT {
        _com_ptr_t<IKVTEmployee> employee = GetEmployee();
        if (!employee) _com_issue_error(E_POINTER);
        // The company whose range the employee's current totals follow: the employee's own, where
        // the employee is one of this server's.
        EntityPtr company;
        if (auto* own = dynamic_cast<CEmployee*>(employee.GetInterfacePtr())) company = EntityPtr(own->GetCompany());
        if (!company) company = GetCompany();
        if (!company) _com_issue_error(E_POINTER);
        std::vector<EarningCode> codes = EarningCodesOf(company);
        DATE checkDate = 0;
        {
            _variant_t v = LateCall(company, "CheckDate");
            Check(VariantChangeType(&v, &v, 0, VT_DATE));
            checkDate = v.date;
        }
        BSTR rawMethod = nullptr;
        Check(company->get_Field(_bstr_t("fmlaPeriodMethod"), &rawMethod));
        CString method(vosk::BstrToAnsi(rawMethod).c_str());
        SysFreeString(rawMethod);

        double total = 0;
        if (method == "Standard") {
            IKVTCollection* raw = nullptr;
            Check(employee->get_YTD(checkDate, &raw));
            CollectionPtr totals(raw, false);
            if (!totals) _com_issue_error(E_POINTER);
            for (const EarningCode& c : codes)
                if (counts(c.code, c.type, c.hoursWorked)) total += HoursOf(totals, c.code);
        } else {
            // The 365 days up to the check date, run 1 of the first to run 99 of the last. The
            // company object is shared: its own range comes back once the total is read.
            HeldRange range(company);
            range.Set(RunKey(checkDate - 365, 1), RunKey(checkDate, 99));
            IKVTCollection* raw = nullptr;
            Check(employee->get_Current(&raw));
            CollectionPtr totals(raw, false);
            if (!totals) _com_issue_error(E_POINTER);
            for (const EarningCode& c : codes)
                if (counts(c.code, c.type, c.hoursWorked)) total += CurrentHoursOf(totals, c.code);
        }
        *pVal = total;
        return S_OK;
    });
}

HRESULT CEFamilyMedicalLeave::get_TotalHoursTaken(double* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&]() -> HRESULT {
        LONG isNew = 0;
        Check(get_IsNewObject(&isNew));
        if (isNew) return S_OK;
        double stored = 0;
        Check(get_hoursTaken(&stored));
        if (stored > 0) {
            *pVal = stored;
            return S_OK;
        }
        return Total(&IsLeaveCode, pVal);
    });
}

HRESULT CEFamilyMedicalLeave::get_TotalHoursWorked(double* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&]() -> HRESULT {
        LONG isNew = 0;
        Check(get_IsNewObject(&isNew));
        if (isNew) return S_OK;
        return Total(&IsWorkedCode, pVal);
    });
}

VOSK_OBJECT_ROW(CLSID_EFamilyMedicalLeave, CEFamilyMedicalLeave);
