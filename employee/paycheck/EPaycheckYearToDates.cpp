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

// The to-date collections of one year-to-date update, each fetched at its first use and kept for
// the update's other lines: the employee keeps one collection per period, so every line would be
// given the same one. A fetch that fails is tried again for the next line, which then fails as it
// would on its own.
struct CEPaycheck::ToDatePosting {
    static constexpr const char* kKinds[8] = {"YTD", "QTD", "MTD", "DTD", "SSYTD", "SSQTD", "SSMTD", "SSDTD"};
    CollectionPtr totals[8];
    int useSS = -1;  // the company's UseSSToDates is 1; -1 until asked
};

HRESULT CEPaycheck::AddToDateTotals(CString det, CString detCode, double hours, double taxable, double amount) {
    ToDatePosting posting;
    return AddToDateTotals(det, detCode, hours, taxable, amount, posting);
}

HRESULT CEPaycheck::AddToDateTotals(const CString& det, const CString& detCode, double hours, double taxable,
                                    double amount, ToDatePosting& posting) {
    return links::Guard([&]() -> HRESULT {
        DATE checkDate = GetCheckDate();
        EntityPtr employee = GetEmployee();
        const _bstr_t detText = Bstr(det), codeText = Bstr(detCode);
        auto post = [&](int kind) {
            CollectionPtr& totals = posting.totals[kind];
            if (!totals) {
                totals = links::AsCollection(
                    links::LateCall(employee, ToDatePosting::kKinds[kind], {_variant_t(checkDate, VT_DATE)}));
                if (!totals) _com_issue_error(E_POINTER);
            }
            IKVTEntity* raw = nullptr;
            HRESULT found = m_toDates.Find(totals, detText, codeText, &raw);
            EntityPtr entry(raw, false);
            if (FAILED(found)) {
                raw = nullptr;
                links::Check(totals->NewItem(&raw));
                entry = EntityPtr(raw, false);
                if (!entry) _com_issue_error(E_POINTER);
                links::Check(entry->put_Field(Bstr("det"), detText));
                links::Check(entry->put_Field(Bstr("detCode"), codeText));
            }
            if (!entry) _com_issue_error(E_POINTER);
            AddTo(entry, "hours", hours);
            AddTo(entry, "taxable", taxable);
            AddTo(entry, "amount", amount);
        };
        for (int kind = 0; kind < 4; ++kind) post(kind);
        if (posting.useSS < 0) {
            _variant_t flag;
            posting.useSS = links::LateTry(GetCompany(), "UseSSToDates", {}, &flag) && links::AsLong(flag) == 1;
        }
        if (posting.useSS == 1)
            for (int kind = 4; kind < 8; ++kind) post(kind);
        return S_OK;
    });
}

HRESULT CEPaycheck::UpdateYearToDates(LONG taxesOnly) {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return RunReported(sink, nullptr, [&] {
        ToDatePosting posting;
        for (LONG i = 0; i < Count(GetDetailItems()); ++i) {
            auto line = As<Line>(ItemAt(GetDetailItems(), i), IID_IKVTEPaycheckDetail);
            Line* l = line.GetInterfacePtr();
            if (Read(l, &Line::get_IsDropped) != 0) continue;
            CString det = Read(l, &Line::get_det);
            HRESULT hr = S_OK;
            if (det == "E" || (det == "D" && taxesOnly == 0)) {
                hr = AddToDateTotals(det, Read(l, &Line::get_detCode), Read(l, &Line::get_hours), 0,
                                     Read(l, &Line::get_amount), posting);
            } else if (det == "T") {
                hr = AddToDateTotals(det, Read(l, &Line::get_detCode), Read(l, &Line::get_hours),
                                     Read(l, &Line::get_rate), Read(l, &Line::get_amount), posting);
            } else {
                continue;
            }
            if (FAILED(hr)) Error(hr, "Failed to update YTD", nullptr);
        }
    });
}
