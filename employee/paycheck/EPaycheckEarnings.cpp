// The earnings steps' shared helpers (EPaycheckEarnings.h).
#include "employee/paycheck/EPaycheckEarnings.h"

#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckOwnLists.h"
#include "outside/kvtmisc/dates.h"

namespace vosk::paycheck::earn {

namespace links = vosk::paysetup;

CString Get(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
    return linereads::Text(line, get);
}

void Put(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*put)(BSTR), const CString& value) {
    links::Check((line->*put)(_bstr_t(static_cast<const char*>(value))));
}

double GetNumber(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(double*)) {
    return linereads::Number(line, get);
}

DATE GetDate(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(DATE*)) {
    return linereads::Date(line, get);
}

void SetHours(IKVTEPaycheckDetail* line, double value) { links::Check(line->put_hours(value)); }
void SetRate(IKVTEPaycheckDetail* line, double value) { links::Check(line->put_rate(value)); }
void SetAmount(IKVTEPaycheckDetail* line, double value) { links::Check(line->put_amount(value)); }

CString LineCostCentre(IKVTEPaycheckDetail* line, int level) {
    using D = IKVTEPaycheckDetail;
    switch (level) {
        case 1: return Get(line, &D::get_cc1);
        case 2: return Get(line, &D::get_cc2);
        case 3: return Get(line, &D::get_cc3);
        case 4: return Get(line, &D::get_cc4);
        case 5: return Get(line, &D::get_cc5);
        default: _com_issue_error(E_INVALIDARG);
    }
}

LONG CountOf(IKVTCollection* items) {
    if (!items) _com_issue_error(E_POINTER);
    LONG n = 0;
    links::Check(items->get_Count(&n));
    return n;
}

EntityPtr ItemAt(IKVTCollection* items, LONG index) {
    if (!items) _com_issue_error(E_POINTER);
    IKVTEntity* raw = nullptr;
    links::Check(items->get_ItemByIx(index, &raw));
    return EntityPtr(raw, false);
}

DetailPtr LineAt(IKVTCollection* lines, LONG index) {
    DetailPtr line = QueryAs<IKVTEPaycheckDetail>(ItemAt(lines, index), IID_IKVTEPaycheckDetail);
    if (!line) _com_issue_error(E_NOINTERFACE);
    return line;
}

CString TextOf(IUnknown* record, const char* member) { return links::AsText(links::LateCall(record, member)); }
double NumberOf(IUnknown* record, const char* member) { return links::AsDouble(links::LateCall(record, member)); }
LONG LongOf(IUnknown* record, const char* member) { return links::AsLong(links::LateCall(record, member)); }

DATE DateOf(IUnknown* record, const char* member) {
    _variant_t v = links::LateCall(record, member);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    return links::AsDouble(v);
}

// This system's company, employee and class objects answer through their interfaces; any other
// object by name.
CollectionPtr CollectionOf(IUnknown* object, const char* member, std::initializer_list<_variant_t> args) {
    CollectionPtr items;
    if (!ownlists::Collection(object, member, args, items))
        items = links::AsCollection(links::LateCall(object, member, args));
    if (!items) _com_issue_error(E_POINTER);
    return items;
}

EntityPtr ItemByKey(IKVTCollection* items, const CString& key) {
    if (!items) _com_issue_error(E_POINTER);
    IKVTEntity* raw = nullptr;
    links::Check(items->get_ItemByKey(_bstr_t(static_cast<const char*>(key)), &raw));
    EntityPtr item(raw, false);
    if (!item) _com_issue_error(E_INVALIDARG);
    return item;
}

EntityPtr ItemByKeyDate(IKVTCollection* items, const CString& key, DATE date) {
    if (!items) _com_issue_error(E_POINTER);
    IKVTEntity* raw = nullptr;
    links::Check(items->get_ItemByKeyDate(_bstr_t(static_cast<const char*>(key)), date, &raw));
    EntityPtr item(raw, false);
    if (!item) _com_issue_error(E_INVALIDARG);
    return item;
}

// A key the collection does not hold is an answer here, not a failure: no exception is raised
// for it (a raised one costs far more than the lookup).
EntityPtr FindByKey(IKVTCollection* items, const CString& key) {
    if (!items || key.IsEmpty()) return EntityPtr();
    IKVTEntity* raw = nullptr;
    const HRESULT hr = items->get_ItemByKey(_bstr_t(static_cast<const char*>(key)), &raw);
    EntityPtr item(raw, false);
    return SUCCEEDED(hr) ? item : EntityPtr();
}

EntityPtr FindByKeyDate(IKVTCollection* items, const CString& key, DATE date) {
    if (!items || key.IsEmpty()) return EntityPtr();
    IKVTEntity* raw = nullptr;
    const HRESULT hr = items->get_ItemByKeyDate(_bstr_t(static_cast<const char*>(key)), date, &raw);
    EntityPtr item(raw, false);
    return SUCCEEDED(hr) ? item : EntityPtr();
}

bool InForce(IUnknown* record, DATE date) {
    DATE start = DateOf(record, "startDate");
    DATE end = DateOf(record, "endDate");
    // Dates are compared by day: a record starting or ending on the day is in force that day.
    double day = static_cast<double>(static_cast<long long>(date));
    if (start != 0 && static_cast<double>(static_cast<long long>(start)) > day) return false;
    if (end != 0 && static_cast<double>(static_cast<long long>(end)) < day) return false;
    return true;
}

void AddError(IKVTProgress* sink, const CString& text) {
    if (sink) sink->AddError(_bstr_t(static_cast<const char*>(text)));
}

void AddWarning(IKVTProgress* sink, const CString& text) {
    if (sink) sink->AddWarning(_bstr_t(static_cast<const char*>(text)));
}

CString Description(const _com_error& e) {
    _bstr_t d = e.Description();
    return d.length() ? CString(static_cast<const char*>(d)) : CString();
}

void ReportError(IKVTProgress* sink, const _com_error& e) {
    if (!sink) return;
    CString text = Description(e);
    if (!text.IsEmpty()) AddError(sink, text);
    if (e.Error() == E_ACCESSDENIED) AddError(sink, " (Access Denied - Insufficent Rights?)");
}

}  // namespace vosk::paycheck::earn
