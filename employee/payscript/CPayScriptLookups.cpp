// The paycheck script host's lookups of what surrounds the held paycheck: the company's codes,
// the employee's records and to-date totals, the system's dated variables and taxable-benefit
// limits, the company's calendar and the workers' compensation class of a transaction.
//
// The records are reached from the held paycheck: its parent is the employee, the employee's
// parent the company, and the system is the first parent up the chain that is one. The company
// and system are separate components, so their members are called by name. Lookups treat a
// record they cannot reach as no value: each member says what it answers then.
#include <cctype>
#include <string>

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/payscript/CPayScript.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"

namespace {

using vosk::paysetup::AsCollection;
using vosk::paysetup::AsDouble;
using vosk::paysetup::AsEntity;
using vosk::paysetup::AsLong;
using vosk::paysetup::AsText;
using vosk::paysetup::CollectionPtr;
using vosk::paysetup::EntityPtr;
using vosk::paysetup::LateCall;

// A failure inside a lookup; the member decides what it answers for it.
struct NotFound {};

void Need(HRESULT hr) {
    if (FAILED(hr)) throw NotFound{};
}

template <class T>
T* NeedPtr(T* p) {
    if (!p) throw NotFound{};
    return p;
}

// Runs a lookup body; a failure anywhere in it (a missing record, a failing call, an exception of
// the late-bound calls) answers `onFailure`.
template <class F>
HRESULT Lookup(HRESULT onFailure, F&& body) noexcept {
    try {
        return body();
    } catch (const NotFound&) {
    } catch (const _com_error&) {
    } catch (...) {
    }
    return onFailure;
}

_variant_t DateArg(DATE d) {
    return _variant_t(d, VT_DATE);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

EntityPtr EmployeeOf(IKVTEPaycheck* paycheck) {
    NeedPtr(paycheck);
    IKVTEntity* parent = nullptr;
    Need(paycheck->get_Parent(&parent));
    EntityPtr employee;
    employee.Attach(NeedPtr(parent));
    return employee;
}

EntityPtr CompanyOf(IKVTEPaycheck* paycheck) {
    EntityPtr employee = EmployeeOf(paycheck);
    IKVTEntity* parent = nullptr;
    Need(employee->get_Parent(&parent));
    EntityPtr company;
    company.Attach(NeedPtr(parent));
    return company;
}

// The system object: the first record up the paycheck's parents that is one, else a system object
// of our own (a paycheck of a company loaded on its own has none above it); null when neither
// can be had.
EntityPtr SystemOf(IKVTEPaycheck* paycheck) {
    try {
        IKVTEntity* parent = nullptr;
        if (paycheck && SUCCEEDED(paycheck->get_Parent(&parent)) && parent) {
            EntityPtr first;
            first.Attach(parent);
            if (IKVTEntity* system = vosk::paysetup::FindOnChain(first, vosk::paysetup::kIID_IKVTSystem))
                return EntityPtr(system);
        }
        return vosk::paysetup::CreateEntity(vosk::paysetup::kCLSID_System);
    } catch (...) {
        return nullptr;
    }
}

DATE CheckDateOf(IKVTEPaycheck* paycheck) {
    DATE date = 0;
    Need(NeedPtr(paycheck)->get_checkDate(&date));
    return date;
}

CollectionPtr Collection(IUnknown* owner, const char* member, std::initializer_list<_variant_t> args = {}) {
    CollectionPtr c = AsCollection(LateCall(owner, member, args));
    return CollectionPtr(NeedPtr(c.GetInterfacePtr()));
}

EntityPtr ByKey(IKVTCollection* c, BSTR key) {
    IKVTEntity* found = nullptr;
    Need(c->get_ItemByKey(key, &found));
    EntityPtr item;
    item.Attach(NeedPtr(found));
    return item;
}

EntityPtr ByKeyDate(IKVTCollection* c, BSTR key, DATE date) {
    IKVTEntity* found = nullptr;
    Need(c->get_ItemByKeyDate(key, date, &found));
    EntityPtr item;
    item.Attach(NeedPtr(found));
    return item;
}

EntityPtr ByPosition(IKVTCollection* c, LONG position) {
    VARIANT key, none;
    VariantInit(&key);
    VariantInit(&none);
    key.vt = VT_I4;
    key.lVal = position;
    IKVTEntity* found = nullptr;
    Need(c->get_Item(key, none, &found));
    EntityPtr item;
    item.Attach(NeedPtr(found));
    return item;
}

// The text of a late-bound property, empty when it holds no value.
std::string TextOf(IUnknown* object, const char* member, std::initializer_list<_variant_t> args = {}) {
    _variant_t v = LateCall(object, member, args);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return std::string();
    return std::string(AsText(v).GetString());
}

// A stored field of a record as text, empty when it holds no value; NotFound when the record
// has no such field.
std::string FieldText(IKVTEntity* record, const char* name) {
    _bstr_t field(name);
    BSTR value = nullptr;
    Need(NeedPtr(record)->get_Field(field.GetBSTR(), &value));
    std::string text = value ? vosk::BstrToAnsi(value) : std::string();
    SysFreeString(value);
    return text;
}

BSTR NewBstr(const std::string& text) {
    return vosk::AllocBstrFromAnsi(text);
}

}  // namespace

// ------------------------------------------------------------------------------ company codes

HRESULT CCPayScript::CompanyCodeField(const char* collection, LONG level, BSTR bstrCode, BSTR bstrField,
                                      VARIANT* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    VariantInit(pVal);
    EntityPtr item;
    hr = Lookup(S_OK, [&] {
        EntityPtr company = CompanyOf(HeldPaycheck());
        CollectionPtr codes = level > 0 ? Collection(company, "Departments", {_variant_t(level)})
                                        : Collection(company, collection);
        item = ByKey(codes, bstrCode);
        return S_OK;
    });
    if (!item) return S_OK;
    // A field the record lacks answers the field read's own failure.
    return item->get_FieldV(bstrField, pVal);
}

HRESULT CCPayScript::CDed(BSTR c, BSTR f, VARIANT* v) { return CompanyCodeField("DeductionCodes", 0, c, f, v); }
HRESULT CCPayScript::CEarn(BSTR c, BSTR f, VARIANT* v) { return CompanyCodeField("EarningCodes", 0, c, f, v); }
HRESULT CCPayScript::CJob(BSTR c, BSTR f, VARIANT* v) { return CompanyCodeField("Jobs", 0, c, f, v); }
HRESULT CCPayScript::CDept1(BSTR c, BSTR f, VARIANT* v) { return CompanyCodeField(nullptr, 1, c, f, v); }
HRESULT CCPayScript::CDept2(BSTR c, BSTR f, VARIANT* v) { return CompanyCodeField(nullptr, 2, c, f, v); }
HRESULT CCPayScript::CDept3(BSTR c, BSTR f, VARIANT* v) { return CompanyCodeField(nullptr, 3, c, f, v); }
HRESULT CCPayScript::CDept4(BSTR c, BSTR f, VARIANT* v) { return CompanyCodeField(nullptr, 4, c, f, v); }
HRESULT CCPayScript::CDept5(BSTR c, BSTR f, VARIANT* v) { return CompanyCodeField(nullptr, 5, c, f, v); }

HRESULT CCPayScript::CInfo(BSTR bstrField, VARIANT* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    EntityPtr company;
    hr = Lookup(E_FAIL, [&] {
        company = CompanyOf(HeldPaycheck());
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    return company->get_FieldV(bstrField, pVal);
}

HRESULT CCPayScript::CInsurance(BSTR bstrCode, BSTR bstrField, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    std::string field = Lower(vosk::BstrToAnsi(bstrField));
    // The plan's premium calculation script is never handed to a script.
    if (field == "premiumcalcscript") return S_OK;
    EntityPtr plan;
    HRESULT hr = Lookup(S_OK, [&] {
        DATE checkDate = CheckDateOf(HeldPaycheck());
        EntityPtr employee = EmployeeOf(HeldPaycheck());
        EntityPtr insurance = ByKeyDate(Collection(employee, "Insurance"), bstrCode, checkDate);
        plan = AsEntity(LateCall(insurance, "CInsPlan", {DateArg(checkDate)}));
        NeedPtr(plan.GetInterfacePtr());
        if (field != "premium") return S_FALSE;  // a field of the plan, read below
        LONG age = AsLong(LateCall(insurance, "CalcAge", {DateArg(checkDate)}));
        if (age < 1) return S_OK;
        CollectionPtr rows = Collection(plan, "Rates");
        LONG count = 0;
        Need(rows->get_Count(&count));
        // The last row whose minimum age the insured's age has reached.
        EntityPtr row;
        for (LONG i = count - 1; i >= 0 && !row; --i) {
            IKVTEntity* r = nullptr;
            Need(rows->get_ItemByIx(i, &r));
            EntityPtr candidate;
            candidate.Attach(NeedPtr(r));
            if (AsLong(LateCall(candidate, "minAge")) <= age) row = candidate;
        }
        if (!row) return S_OK;
        std::string level = TextOf(insurance, "ovDepPlan");
        if (level.empty()) level = TextOf(insurance, "DepPlan", {DateArg(checkDate)});
        // Levels compare exactly: any other spelling takes the employee premium.
        const char* column = "employee";
        if (level == "Spouse") column = "spouse";
        else if (level == "Child") column = "child";
        else if (level == "Family") column = "family";
        else if (level == "Custom1") column = "custom1";
        else if (level == "Custom2") column = "custom2";
        else if (level == "Custom3") column = "custom3";
        else if (level == "Custom4") column = "custom4";
        double premium = AsDouble(LateCall(row, column));
        pVal->vt = VT_R8;
        pVal->dblVal = premium;
        return S_OK;
    });
    if (hr != S_FALSE || !plan) return S_OK;
    return plan->get_FieldV(bstrField, pVal);
}

HRESULT CCPayScript::CompanyCustomValue(BSTR bstrTabName, BSTR bstrField, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    return Lookup(E_FAIL, [&] {
        EntityPtr company = CompanyOf(HeldPaycheck());
        _variant_t value = LateCall(company, "CustomValue", {_variant_t(bstrTabName), _variant_t(bstrField)});
        std::string text = value.vt == VT_EMPTY || value.vt == VT_NULL ? std::string() : AsText(value).GetString();
        VariantInit(pVal);
        pVal->vt = VT_BSTR;
        pVal->bstrVal = NewBstr(text);
        return S_OK;
    });
}

bool CCPayScript::CompanyHasCode(const std::string& code) {
    HRESULT hr = Lookup(E_FAIL, [&] {
        EntityPtr company = CompanyOf(HeldPaycheck());
        _bstr_t key(code.c_str());
        ByKey(Collection(company, "CodeGroups"), key.GetBSTR());
        return S_OK;
    });
    return hr == S_OK;
}

// ------------------------------------------------------------------------------ employee records

HRESULT CCPayScript::EmployeeCodeField(const char* collection, BSTR bstrCode, BSTR bstrField, VARIANT* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    VariantInit(pVal);
    EntityPtr item;
    Lookup(S_OK, [&] {
        DATE checkDate = CheckDateOf(HeldPaycheck());
        item = ByKeyDate(Collection(EmployeeOf(HeldPaycheck()), collection), bstrCode, checkDate);
        return S_OK;
    });
    if (!item) return S_OK;
    return item->get_FieldV(bstrField, pVal);
}

HRESULT CCPayScript::EDed(BSTR c, BSTR f, VARIANT* v) { return EmployeeCodeField("Deductions", c, f, v); }
HRESULT CCPayScript::EEarn(BSTR c, BSTR f, VARIANT* v) { return EmployeeCodeField("FringeBenefits", c, f, v); }
HRESULT CCPayScript::ERate(BSTR c, BSTR f, VARIANT* v) { return EmployeeCodeField("Rates", c, f, v); }

HRESULT CCPayScript::EmployeeIndexField(const char* collection, LONG nCode, BSTR bstrField, VARIANT* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    VariantInit(pVal);
    EntityPtr item;
    Lookup(S_OK, [&] {
        CollectionPtr records = Collection(EmployeeOf(HeldPaycheck()), collection);
        // A position outside the collection is no record: Empty, not an error.
        LONG count = 0;
        Need(records->get_Count(&count));
        if (nCode < 0 || nCode >= count) return S_OK;
        item = ByPosition(records, nCode);
        return S_OK;
    });
    if (!item) return S_OK;
    return item->get_FieldV(bstrField, pVal);
}

HRESULT CCPayScript::EDedIndex(LONG n, BSTR f, VARIANT* v) { return EmployeeIndexField("Deductions", n, f, v); }
HRESULT CCPayScript::EEarnIndex(LONG n, BSTR f, VARIANT* v) { return EmployeeIndexField("FringeBenefits", n, f, v); }
HRESULT CCPayScript::ERateIndex(LONG n, BSTR f, VARIANT* v) { return EmployeeIndexField("Rates", n, f, v); }

HRESULT CCPayScript::EmployeeCount(const char* collection, LONG* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    Lookup(S_OK, [&] {
        LONG count = 0;
        Need(Collection(EmployeeOf(HeldPaycheck()), collection)->get_Count(&count));
        *pVal = count;
        return S_OK;
    });
    return S_OK;
}

HRESULT CCPayScript::EDedCount(LONG* v) { return EmployeeCount("Deductions", v); }
HRESULT CCPayScript::EEarnCount(LONG* v) { return EmployeeCount("FringeBenefits", v); }
HRESULT CCPayScript::ERateCount(LONG* v) { return EmployeeCount("Rates", v); }

HRESULT CCPayScript::AccrualValue(const char* member, BSTR bstrCode, double* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    Lookup(S_OK, [&] {
        DATE checkDate = CheckDateOf(HeldPaycheck());
        EntityPtr accrual = ByKeyDate(Collection(EmployeeOf(HeldPaycheck()), "Accruals"), bstrCode, checkDate);
        _bstr_t field(member);
        double value = 0;
        Need(accrual->get_FieldDouble(field.GetBSTR(), &value));
        *pVal = value;
        return S_OK;
    });
    return S_OK;
}

HRESULT CCPayScript::EAccrAvailableHours(BSTR c, double* v) { return AccrualValue("availableHours", c, v); }
HRESULT CCPayScript::EAccrAvailableDollars(BSTR c, double* v) { return AccrualValue("availableDollars", c, v); }
HRESULT CCPayScript::EAccrUsedHours(BSTR c, double* v) { return AccrualValue("usedHours", c, v); }
HRESULT CCPayScript::EAccrUsedDollars(BSTR c, double* v) { return AccrualValue("usedDollars", c, v); }

HRESULT CCPayScript::EInfo(BSTR bstrField, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    if (!HeldPaycheck()) return E_FAIL;
    EntityPtr employee;
    HRESULT hr = Lookup(E_FAIL, [&] {
        IKVTEPaycheck* paycheck = HeldPaycheck();
        employee = EmployeeOf(paycheck);
        std::string field = Lower(vosk::BstrToAnsi(bstrField));
        const char* computed = field == "salary"                       ? "Salary"
                               : field == "rate" || field == "baserate" ? "BaseRate"
                               : field == "annualsalary"               ? "AnnualSalary"
                                                                       : nullptr;
        if (!computed) return S_FALSE;
        // The pay values are those of the check date, or of the pay period's first day when the
        // company says so (pay-date option 1).
        DATE date = CheckDateOf(paycheck);
        if (AsLong(LateCall(CompanyOf(paycheck), "PayDateOption")) == 1) Need(paycheck->get_beginDate(&date));
        double value = AsDouble(LateCall(employee, computed, {DateArg(date)}));
        VariantInit(pVal);
        pVal->vt = VT_R8;
        pVal->dblVal = value;
        return S_OK;
    });
    if (hr != S_FALSE) return hr;
    return employee->get_FieldV(bstrField, pVal);
}

HRESULT CCPayScript::EInsurance(BSTR bstrCode, BSTR bstrField, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    EntityPtr insurance;
    HRESULT hr = Lookup(S_OK, [&] {
        DATE checkDate = CheckDateOf(HeldPaycheck());
        insurance = ByKeyDate(Collection(EmployeeOf(HeldPaycheck()), "Insurance"), bstrCode, checkDate);
        std::string field = Lower(vosk::BstrToAnsi(bstrField));
        if (field == "dependentcount") {
            LONG count = 0;
            Need(Collection(insurance, "CoveredDependents")->get_Count(&count));
            pVal->vt = VT_I4;
            pVal->lVal = count;
        } else if (field == "dependentplan" || field == "plantype") {
            std::string level = TextOf(insurance, "ovDepPlan");
            if (level.empty()) level = TextOf(insurance, "DepPlan", {DateArg(checkDate)});
            pVal->vt = VT_BSTR;
            pVal->bstrVal = NewBstr(level);
        } else if (field == "age") {
            LONG age = AsLong(LateCall(insurance, "CalcAge", {DateArg(checkDate)}));
            pVal->vt = VT_I4;
            pVal->lVal = age;
        } else {
            return S_FALSE;
        }
        insurance = nullptr;
        return S_OK;
    });
    if (hr != S_FALSE || !insurance) return S_OK;
    return insurance->get_FieldV(bstrField, pVal);
}

HRESULT CCPayScript::EInsDep(BSTR bstrCode, LONG nIndex, BSTR bstrField, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    EntityPtr dependent;
    HRESULT hr = Lookup(S_OK, [&] {
        DATE checkDate = CheckDateOf(HeldPaycheck());
        EntityPtr insurance = ByKeyDate(Collection(EmployeeOf(HeldPaycheck()), "Insurance"), bstrCode, checkDate);
        _bstr_t key(std::to_string(nIndex).c_str());
        EntityPtr covered = ByKeyDate(Collection(insurance, "CoveredDependents"), key.GetBSTR(), checkDate);
        dependent = AsEntity(LateCall(covered, "EDep"));
        NeedPtr(dependent.GetInterfacePtr());
        if (Lower(vosk::BstrToAnsi(bstrField)) != "age") return S_FALSE;
        DATE birth = 0;
        _bstr_t birthField("birthDate");
        Need(dependent->get_FieldDate(birthField.GetBSTR(), &birth));
        pVal->vt = VT_I4;
        pVal->lVal = Age(COleDateTime(checkDate), COleDateTime(birth));
        return S_OK;
    });
    if (hr != S_FALSE || !dependent) return S_OK;
    return dependent->get_FieldV(bstrField, pVal);
}

HRESULT CCPayScript::EmployeeCustomValue(BSTR bstrTabName, BSTR bstrField, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    return Lookup(E_FAIL, [&] {
        EntityPtr employee = EmployeeOf(HeldPaycheck());
        _variant_t value = LateCall(employee, "CFTDataVal", {_variant_t(bstrTabName), _variant_t(bstrField)});
        std::string text = value.vt == VT_EMPTY || value.vt == VT_NULL ? std::string() : AsText(value).GetString();
        VariantInit(pVal);
        pVal->vt = VT_BSTR;
        pVal->bstrVal = NewBstr(text);
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ to-date totals

HRESULT CCPayScript::ToDate(BSTR bstrCode, char kind, DATE date, LONG mode, const char* value, double* pVal) {
    // A code group's key stands for all of its codes: a blank in front makes it one text of an
    // empty kind, which the to-date collection answers with the group's sum.
    std::string code = vosk::BstrToAnsi(bstrCode);
    if (CompanyHasCode(code)) code = " " + code;
    if (code.size() < 2) return E_INVALIDARG;
    std::string det = code.substr(0, 1), detCode = code.substr(1);
    // Leading white space of the kind is no kind: the group's sum.
    if (std::isspace(static_cast<unsigned char>(det[0]))) det.clear();
    *pVal = 0;
    Lookup(S_OK, [&] {
        EntityPtr employee = EmployeeOf(HeldPaycheck());
        const char* period = kind == 'Y' ? "YTD" : kind == 'M' ? "MTD" : "DTD";
        if (kind == 'D') {
            bool bySsn = mode == 1 || (mode != 0 && AsLong(LateCall(CompanyOf(HeldPaycheck()), "UseSSToDates")) != 0);
            if (bySsn) period = "SSDTD";
        }
        CollectionPtr totals = Collection(employee, period, {DateArg(date)});
        IKVTEntity* found = nullptr;
        _bstr_t k1(det.c_str()), k2(detCode.c_str());
        Need(totals->get_ItemByKey2(k1.GetBSTR(), k2.GetBSTR(), &found));
        EntityPtr record;
        record.Attach(NeedPtr(found));
        _bstr_t field(value);
        double v = 0;
        Need(record->get_FieldDouble(field.GetBSTR(), &v));
        *pVal = v;
        return S_OK;
    });
    return S_OK;
}

HRESULT CCPayScript::ToDateOnCheckDate(BSTR bstrCode, char kind, LONG year, LONG month, LONG mode,
                                       const char* value, double* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    DATE date = 0;
    if (FAILED(HeldPaycheck()->get_checkDate(&date))) {
        // Without a check date there is no period to read; the group test and length still apply.
        date = 0;
    }
    if (year > 0 || month > 0) {
        COleDateTime check(date);
        int y = year > 0 ? static_cast<int>(year) : check.GetYear();
        int m = month > 0 ? static_cast<int>(month) : 1;
        COleDateTime first(y, m, 1, 0, 0, 0);
        // A month or year that makes no date reads no period: its totals are 0.
        date = first.GetStatus() == COleDateTime::valid ? static_cast<DATE>(first) : -1e9;
    }
    return ToDate(bstrCode, kind, date, mode, value, pVal);
}

HRESULT CCPayScript::EYtdHours(BSTR c, double* v) { return ToDateOnCheckDate(c, 'Y', 0, 0, 2, "hours", v); }
HRESULT CCPayScript::EYtdTaxable(BSTR c, double* v) { return ToDateOnCheckDate(c, 'Y', 0, 0, 2, "Taxable", v); }
HRESULT CCPayScript::EYtdAmount(BSTR c, double* v) { return ToDateOnCheckDate(c, 'Y', 0, 0, 2, "amount", v); }
HRESULT CCPayScript::EYYtdHours(BSTR c, LONG y, double* v) { return ToDateOnCheckDate(c, 'Y', y, 1, 2, "hours", v); }
HRESULT CCPayScript::EYYtdTaxable(BSTR c, LONG y, double* v) {
    return ToDateOnCheckDate(c, 'Y', y, 1, 2, "Taxable", v);
}
HRESULT CCPayScript::EYYtdAmount(BSTR c, LONG y, double* v) { return ToDateOnCheckDate(c, 'Y', y, 1, 2, "amount", v); }
HRESULT CCPayScript::EMonthHours(BSTR c, LONG m, double* v) { return ToDateOnCheckDate(c, 'M', 0, m, 2, "hours", v); }
HRESULT CCPayScript::EMonthTaxable(BSTR c, LONG m, double* v) {
    return ToDateOnCheckDate(c, 'M', 0, m, 2, "Taxable", v);
}
HRESULT CCPayScript::EMonthAmount(BSTR c, LONG m, double* v) {
    return ToDateOnCheckDate(c, 'M', 0, m, 2, "amount", v);
}
HRESULT CCPayScript::EYMonthHours(BSTR c, LONG y, LONG m, double* v) {
    return ToDateOnCheckDate(c, 'M', y, m, 2, "hours", v);
}
HRESULT CCPayScript::EYMonthTaxable(BSTR c, LONG y, LONG m, double* v) {
    return ToDateOnCheckDate(c, 'M', y, m, 2, "Taxable", v);
}
HRESULT CCPayScript::EYMonthAmount(BSTR c, LONG y, LONG m, double* v) {
    return ToDateOnCheckDate(c, 'M', y, m, 2, "amount", v);
}
HRESULT CCPayScript::EDtdHours(BSTR c, LONG s, double* v) { return ToDateOnCheckDate(c, 'D', 0, 0, s, "hours", v); }
HRESULT CCPayScript::EDtdTaxable(BSTR c, LONG s, double* v) {
    return ToDateOnCheckDate(c, 'D', 0, 0, s, "Taxable", v);
}
HRESULT CCPayScript::EDtdAmount(BSTR c, LONG s, double* v) { return ToDateOnCheckDate(c, 'D', 0, 0, s, "amount", v); }

// ------------------------------------------------------------------------------ variables

HRESULT CCPayScript::Variable(const char16_t* name, BSTR bstrCode, VARIANT* pValue) {
    // pValue holds the record's variable entity on success (VT_DISPATCH), else stays Empty.
    VariantInit(pValue);
    return Lookup(S_OK, [&] {
        DATE checkDate = CheckDateOf(HeldPaycheck());
        EntityPtr system = SystemOf(HeldPaycheck());
        if (!system) return S_OK;
        CollectionPtr variables = Collection(system, "Variables");
        IKVTEntity* found = nullptr;
        _bstr_t key(name), empty(u"");
        Need(variables->get_ItemByKeyDate2(key.GetBSTR(), bstrCode ? bstrCode : empty.GetBSTR(), checkDate, &found));
        if (!found) return S_OK;
        pValue->vt = VT_DISPATCH;
        pValue->pdispVal = found;  // IKVTEntity derives from IDispatch; the reference passes on
        return S_OK;
    });
}

namespace {

// A value of the variable record in `record` (VT_DISPATCH or Empty); false when there is none.
bool VariableValue(const VARIANT& record, const char* column, _variant_t* out) {
    if (record.vt != VT_DISPATCH || !record.pdispVal) return false;
    try {
        *out = LateCall(record.pdispVal, column);
        return out->vt != VT_EMPTY && out->vt != VT_NULL;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool CCPayScript::VariableField(BSTR bstrVar, BSTR bstrCode, const char* column, _variant_t* out) {
    _variant_t record;
    std::u16string name(vosk::BstrView(bstrVar));
    _bstr_t empty(u"");
    Variable(name.c_str(), bstrCode ? bstrCode : empty.GetBSTR(), &record);
    return VariableValue(record, column, out);
}

HRESULT CCPayScript::GetVariableD(BSTR bstrVar, BSTR bstrCode, double* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    _variant_t v;
    if (VariableField(bstrVar, bstrCode, "numberValue", &v)) Lookup(S_OK, [&] {
            *pVal = AsDouble(v);
            return S_OK;
        });
    return S_OK;
}

HRESULT CCPayScript::GetVariableL(BSTR bstrVar, BSTR bstrCode, LONG* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    _variant_t v;
    if (VariableField(bstrVar, bstrCode, "longValue", &v)) Lookup(S_OK, [&] {
            *pVal = AsLong(v);
            return S_OK;
        });
    return S_OK;
}

HRESULT CCPayScript::GetVariableDate(BSTR bstrVar, BSTR bstrCode, DATE* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    HeldPaycheck()->get_checkDate(pVal);  // the default: the check date
    _variant_t v;
    if (VariableField(bstrVar, bstrCode, "dateValue", &v)) {
        _variant_t d;
        if (SUCCEEDED(VariantChangeType(&d, &v, 0, VT_DATE))) *pVal = d.date;
    }
    return S_OK;
}

HRESULT CCPayScript::GetVariableT(BSTR bstrVar, BSTR bstrCode, BSTR* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    std::string text;
    _variant_t v;
    if (VariableField(bstrVar, bstrCode, "textValue", &v)) {
        try {
            text = AsText(v).GetString();
        } catch (...) {
            text.clear();
        }
    }
    *pVal = NewBstr(text);
    return S_OK;
}

HRESULT CCPayScript::GetMinWage(BSTR bstrCode, double* pVal) {
    return GetVariableD(_bstr_t(u"MinWage").GetBSTR(), bstrCode, pVal);
}

HRESULT CCPayScript::GetMinWageTC(BSTR bstrCode, double* pVal) {
    return GetVariableD(_bstr_t(u"MinWageTC").GetBSTR(), bstrCode, pVal);
}

HRESULT CCPayScript::GetFedMinWage(double* pVal) {
    return GetVariableD(_bstr_t(u"MinWage").GetBSTR(), _bstr_t(u"").GetBSTR(), pVal);
}

// ------------------------------------------------------------------------------ taxable benefits

HRESULT CCPayScript::GetMiscTaxableBenefitFieldValue(BSTR bstrCodeType, BSTR bstrField, VARIANT* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    VariantInit(pVal);
    EntityPtr record;
    Lookup(S_OK, [&] {
        DATE checkDate = CheckDateOf(HeldPaycheck());
        EntityPtr system = SystemOf(HeldPaycheck());
        if (!system) return S_OK;
        record = ByKeyDate(Collection(system, "TaxableBenefits"), bstrCodeType, checkDate);
        return S_OK;
    });
    if (!record) return S_OK;
    return record->get_FieldV(bstrField, pVal);
}

HRESULT CCPayScript::GetCodeLimit(BSTR bstrCodeType, double* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    Lookup(S_OK, [&] {
        IKVTEPaycheck* paycheck = HeldPaycheck();
        DATE checkDate = CheckDateOf(paycheck);
        EntityPtr system = SystemOf(paycheck);
        if (!system) return S_OK;
        // The script's code type stands in the filter as a quoted literal: a quote in it is part
        // of the code, never of the statement.
        std::string codeType = vosk::BstrToAnsi(bstrCodeType);
        std::string date = SQLDateFormat(COleDateTime(checkDate)).GetString();
        std::string filter = "code = " + std::string(AddQuotesAndCleanup(codeType.c_str()).GetString()) +
                             " AND startDate <= '" + date + "' AND endDate >= '" + date + "'";
        CollectionPtr rows = Collection(system, "CodeLimitRows", {_variant_t(filter.c_str()), _variant_t("")});
        LONG count = 0;
        Need(rows->get_Count(&count));
        if (count == 0) return S_OK;
        IKVTEntity* first = nullptr;
        Need(rows->get_ItemByIx(0, &first));
        EntityPtr row;
        row.Attach(NeedPtr(first));
        std::string key = TextOf(row, "limitKey");
        if (key.empty()) key = codeType;

        _bstr_t benefitKey(key.c_str());
        EntityPtr benefit = ByKeyDate(Collection(system, "TaxableBenefits"), benefitKey.GetBSTR(), checkDate);
        double limit = AsDouble(LateCall(benefit, "BandValue", {_variant_t(LONG(1))}));
        *pVal = limit;

        // The employee's age at the end of the year of the company's current check date.
        EntityPtr employee = EmployeeOf(paycheck);
        DATE birth = 0;
        _bstr_t birthField("birthDate");
        if (FAILED(employee->get_FieldDate(birthField.GetBSTR(), &birth)) || !(birth > 0)) return S_OK;
        COleDateTime companyDate(AsDouble(LateCall(CompanyOf(paycheck), "CheckDate")));
        COleDateTime yearEnd(companyDate.GetYear(), 12, 31, 0, 0, 0);
        int age = Age(yearEnd, COleDateTime(birth));
        if (key == "GTL") {
            for (LONG band = 1; band <= 15; ++band) {
                if (AsDouble(LateCall(benefit, "BandMaxAge", {_variant_t(band)})) >= age) {
                    *pVal = AsDouble(LateCall(benefit, "BandValue", {_variant_t(band)}));
                    break;
                }
            }
        } else {
            double catchUpAge = AsDouble(LateCall(benefit, "BandValue", {_variant_t(LONG(3))}));
            double catchUpLimit = AsDouble(LateCall(benefit, "BandValue", {_variant_t(LONG(4))}));
            if (catchUpAge > 0 && catchUpLimit > 0 && age >= catchUpAge) *pVal = catchUpLimit;
        }
        return S_OK;
    });
    return S_OK;
}

// ------------------------------------------------------------------------------ calendar

HRESULT CCPayScript::CalendarFlag(const char* member, LONG* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    return Lookup(E_FAIL, [&] {
        EntityPtr entry = AsEntity(LateCall(CompanyOf(HeldPaycheck()), "CurrentCalendar"));
        *pVal = AsLong(LateCall(NeedPtr(entry.GetInterfacePtr()), member));
        return S_OK;
    });
}

HRESULT CCPayScript::IsFirstCheckDateOfMonth(LONG* v) { return CalendarFlag("FirstOfMonth", v); }
HRESULT CCPayScript::IsLastCheckDateOfMonth(LONG* v) { return CalendarFlag("LastOfMonth", v); }
HRESULT CCPayScript::IsLastCheckDateOfQuarter(LONG* v) { return CalendarFlag("LastOfQuarter", v); }

HRESULT CCPayScript::IsFirstCheckDateOfQuarter(LONG* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    return Lookup(E_FAIL, [&] {
        EntityPtr entry = AsEntity(LateCall(CompanyOf(HeldPaycheck()), "CurrentCalendar"));
        NeedPtr(entry.GetInterfacePtr());
        LONG first = AsLong(LateCall(entry, "FirstOfMonth"));
        int month = COleDateTime(AsDouble(LateCall(entry, "CheckDate"))).GetMonth();
        *pVal = first != 0 && (month == 1 || month == 4 || month == 7 || month == 10) ? 1 : 0;
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ workers' compensation

std::string CCPayScript::GetDepartmentWcc(IKVTEPaycheckDetail* detail) {
    std::string wcc;
    Lookup(S_OK, [&] {
        if (FieldText(detail, "det") != "E") return S_OK;
        EntityPtr employee = EmployeeOf(HeldPaycheck());
        EntityPtr company = CompanyOf(HeldPaycheck());
        for (LONG level = 1; level <= 5; ++level) {
            if (TextOf(company, "CostCenterCaption", {_variant_t(level)}).empty()) continue;
            std::string column = "cc" + std::to_string(level);
            std::string value = FieldText(detail, column.c_str());
            if (value.empty()) value = FieldText(employee, column.c_str());
            if (value.empty()) continue;
            _bstr_t key(value.c_str());
            // A department the company lacks ends the search: the later levels are not tried.
            EntityPtr dept = ByKey(Collection(company, "Departments", {_variant_t(level)}), key.GetBSTR());
            std::string deptWcc = FieldText(dept, "wcc");
            if (!deptWcc.empty()) {
                wcc = deptWcc;
                return S_OK;
            }
        }
        return S_OK;
    });
    return wcc;
}

HRESULT CCPayScript::GetDetailWcc(LONG nIndex, BSTR bstrItemWcc, double overrideRate, BSTR* pVal) {
    HRESULT hr = CheckIndex(nIndex, pVal);
    if (FAILED(hr)) return hr;
    return Lookup(E_FAIL, [&] {
        IKVTEPaycheckDetail* detail = nullptr;
        Need(Detail(nIndex, &detail));
        _com_ptr_t<IKVTEPaycheckDetail> held;
        held.Attach(NeedPtr(detail));
        std::string wcc = vosk::BstrToAnsi(bstrItemWcc);
        if (wcc.empty()) wcc = GetDepartmentWcc(detail);
        if (wcc.empty()) wcc = FieldText(detail, "wcc");
        if (wcc.empty()) wcc = FieldText(HeldPaycheck(), "wcc");
        if (wcc.empty()) wcc = FieldText(EmployeeOf(HeldPaycheck()), "wcc");
        if (!wcc.empty()) {
            _bstr_t key(wcc.c_str());
            EntityPtr cls = ByKey(Collection(CompanyOf(HeldPaycheck()), "WorkersCompClasses"), key.GetBSTR());
            std::string alternate = TextOf(cls, "AlternateCode");
            if (!alternate.empty() && overrideRate >= AsDouble(LateCall(cls, "ThresholdRate"))) wcc = alternate;
        }
        *pVal = NewBstr(wcc);
        return S_OK;
    });
}
