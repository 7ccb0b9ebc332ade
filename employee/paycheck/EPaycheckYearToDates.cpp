// The year-to-date update: once a paycheck is calculated, its earning, deduction and tax lines are
// added into the employee's cached to-date totals (year, quarter, month, day, and the SS family
// when the company keeps it), so that later lookups on the same employee object include it.
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckStageKit.h"

using namespace vosk::paycheck::stages;

namespace {

using Line = IKVTEPaycheckDetail;

double Field(IKVTEntity* record, const char* name) {
    double v = 0;
    links::Check(record->get_FieldDouble(Bstr(name), &v));
    return v;
}

void AddTo(IKVTEntity* record, const char* name, double value) {
    _variant_t sum(Field(record, name) + value);
    _bstr_t text(sum);
    links::Check(record->put_Field(Bstr(name), text));
}

}  // namespace

HRESULT CEPaycheck::AddToDateTotals(CString det, CString detCode, double hours, double taxable, double amount) {
    return links::Guard([&]() -> HRESULT {
        DATE checkDate = GetCheckDate();
        EntityPtr employee = GetEmployee();
        auto post = [&](const char* kind) {
            CollectionPtr totals = links::AsCollection(links::LateCall(employee, kind, {_variant_t(checkDate, VT_DATE)}));
            if (!totals) _com_issue_error(E_POINTER);
            IKVTEntity* raw = nullptr;
            HRESULT found = m_toDates.Find(totals, Bstr(det), Bstr(detCode), &raw);
            EntityPtr entry(raw, false);
            if (FAILED(found)) {
                raw = nullptr;
                links::Check(totals->NewItem(&raw));
                entry = EntityPtr(raw, false);
                if (!entry) _com_issue_error(E_POINTER);
                links::Check(entry->put_Field(Bstr("det"), Bstr(det)));
                links::Check(entry->put_Field(Bstr("detCode"), Bstr(detCode)));
            }
            if (!entry) _com_issue_error(E_POINTER);
            AddTo(entry, "hours", hours);
            AddTo(entry, "taxable", taxable);
            AddTo(entry, "amount", amount);
        };
        for (const char* kind : {"YTD", "QTD", "MTD", "DTD"}) post(kind);
        _variant_t flag;
        if (links::LateTry(GetCompany(), "UseSSToDates", {}, &flag) && links::AsLong(flag) == 1)
            for (const char* kind : {"SSYTD", "SSQTD", "SSMTD", "SSDTD"}) post(kind);
        return S_OK;
    });
}

HRESULT CEPaycheck::UpdateYearToDates(LONG taxesOnly) {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return RunReported(sink, nullptr, [&] {
        for (LONG i = 0; i < Count(GetDetailItems()); ++i) {
            auto line = As<Line>(ItemAt(GetDetailItems(), i), IID_IKVTEPaycheckDetail);
            Line* l = line.GetInterfacePtr();
            if (Read(l, &Line::get_IsDropped) != 0) continue;
            CString det = Read(l, &Line::get_det);
            HRESULT hr = S_OK;
            if (det == "E" || (det == "D" && taxesOnly == 0)) {
                hr = AddToDateTotals(det, Read(l, &Line::get_detCode), Read(l, &Line::get_hours), 0,
                                     Read(l, &Line::get_amount));
            } else if (det == "T") {
                hr = AddToDateTotals(det, Read(l, &Line::get_detCode), Read(l, &Line::get_hours),
                                     Read(l, &Line::get_rate), Read(l, &Line::get_amount));
            } else {
                continue;
            }
            if (FAILED(hr)) Error(hr, "Failed to update YTD", nullptr);
        }
    });
}
