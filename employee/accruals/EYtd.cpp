#include "employee/accruals/EYtd.h"

#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/mfc/oledatetime.h"

namespace {

using vosk::paysetup::Check;
using vosk::paysetup::Guard;

// Reads a figure and writes it back with `delta` added.
void AddTo(CKVTEntityBase& record, const char* name, double delta) {
    double value = 0;
    Check(record.ImplGetFieldDouble(name, &value));
    Check(record.ImplPutFieldDouble(name, value + delta));
}

// The figure `kind` ("hours", "taxable" or "amount") of month or quarter `n` under `prefix`
// ("m" or "q"), as a field name kept for the process's life.
const char* PeriodField(const char* prefix, const char* kind, int n) {
    CString name;
    name.Format("%s%s%d", prefix, kind, n);
    return CKVTEntityBase::KeptFieldName(name.GetString());
}

// A text property of `obj` read late-bound.
_bstr_t TextProperty(IKVTEntity* obj, const char16_t* name) {
    _variant_t value;
    Check(payrecords::GetProperty(obj, name, {}, &value));
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return _bstr_t("");
    Check(VariantChangeType(&value, &value, 0, VT_BSTR));
    return _bstr_t(value.bstrVal);
}

}  // namespace

CEYtd::CEYtd() {
    TableName = "EYtd";
    KeyFieldName = "det";
    Key2FieldName = "detcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "YTDID";
}

HRESULT CEYtd::Add(double dHours, double dTaxable, double dAmount, LONG nMonth) {
    return RecordCall([&] {
        return Guard([&] {
            AddTo(*this, "ahours", dHours);
            AddTo(*this, "ataxable", dTaxable);
            AddTo(*this, "aamount", dAmount);

            _com_ptr_t<IKVTEntity> self = GetOuterEntity();
            _bstr_t ssn = TextProperty(payrecords::LinkEmployee(m_employee, self), u"ssn");
            Check(ImplPutField("ssn", ssn));
            _bstr_t parent = TextProperty(payrecords::LinkCompany(m_company, self), u"parentCo");
            Check(ImplPutField("parentCompany", parent));

            if (nMonth < 1 || nMonth > 12) return E_FAIL;
            const int month = static_cast<int>(nMonth);
            const int quarter = (month - 1) / 3 + 1;
            const struct {
                const char* kind;
                double delta;
            } figures[] = {{"hours", dHours}, {"taxable", dTaxable}, {"amount", dAmount}};
            for (const auto& f : figures) AddTo(*this, PeriodField("m", f.kind, month), f.delta);
            for (const auto& f : figures) AddTo(*this, PeriodField("q", f.kind, quarter), f.delta);
            return S_OK;
        });
    });
}

CString CEYtd::BuildBulkLoadSQL(const char* filter, const char* order) {
    const LONG year = m_nMode;
    if (year < 1000) return CKVTEntityBase::BuildBulkLoadSQL(filter, order);
    // The framework's "0" stands for no filter, as an empty one does.
    const bool none = !filter || !*filter || (filter[0] == '0' && !filter[1]);
    CString restricted;
    if (none)
        restricted.Format("year = %i", static_cast<int>(year));
    else
        restricted.Format("(year = %i and (%s))", static_cast<int>(year), filter);
    return CKVTEntityBase::BuildBulkLoadSQL(restricted, order);
}

HRESULT CEYtd::YearDay(int month, int day, double* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        LONG year = 0;
        Check(ImplGetFieldLong("year", &year));
        COleDateTime date;
        if (date.SetDate(static_cast<int>(year), month, day) != 0) {
            LastError.Format("The year %ld cannot form a date.", static_cast<long>(year));
            return E_INVALIDARG;
        }
        *pVal = date;
        return S_OK;
    });
}

HRESULT CEYtd::ImplKeyStartDate(double* pVal) { return YearDay(1, 1, pVal); }

HRESULT CEYtd::ImplKeyEndDate(double* pVal) { return YearDay(12, 31, pVal); }

HRESULT CEYtd::ImplIsActive(double checkDate, int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = FALSE;
    return Guard([&] {
        LONG year = 0;
        Check(ImplGetFieldLong("year", &year));
        COleDateTime date(checkDate);
        *pVal = date.GetStatus() == COleDateTime::valid && date.GetYear() == year ? TRUE : FALSE;
        return S_OK;
    });
}

HRESULT CEYtd::ImplCanSaveChanges(int* pVal) { return payrecords::AcceptEveryRow(*this, pVal); }

VOSK_OBJECT_ROW(CLSID_EYtd, CEYtd);
