// The year-to-date update: once a paycheck is calculated, its earning, deduction and tax lines are
// added into the employee's cached to-date totals (year, quarter, month, day, and the SS family
// when the company keeps it), so that later lookups on the same employee object include it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "employee/accruals/EToDate.h"
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckStageKit.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/fieldreads.h"
#include "outside/voskole/numbers.h"
#include "platform/sql/sql.h"

using namespace vosk::paycheck::stages;

namespace {

using Line = IKVTEPaycheckDetail;

// Whether a record's framework part is this server's to-date class (made here as a plain object,
// mostly, which its type tells without a search of the class's bases).
bool IsToDateRecord(CKVTEntityBase* own) {
    return own && (typeid(*own) == typeid(CComObject<CEToDate>) || dynamic_cast<CEToDate*>(own) != nullptr);
}

// The three figures of one to-date record as a posting adds to them. A record of this framework
// is read and written through its own part, without the interface's name conversion; a step that
// fails there is done again through the interface, which reports the failure as it always has.
// A to-date record the posting's lookup has just made holds the zeros it was given: nothing is
// read, and a zero added to it leaves it as it is.
class PostedFigures {
public:
    enum Figure { kHours, kTaxable, kAmount };

    // `noted`, when given, is told every figure written, with what it held before.
    PostedFigures(IKVTEntity* record, bool madeZero, vosk::paycheck::ClosingPostings* noted = nullptr)
        : record_(record), own_(vosk::voskole::EntityPart(record)), toDate_(IsToDateRecord(own_)), zero_(madeZero && toDate_),
          noted_(noted) {}

    void Add(Figure figure, double value) {
        bool held = false;
        const double current = zero_ ? 0.0 : Get(figure, &held);
        const double sum = current + value;
        const double stored = std::isfinite(sum) ? vosk::voskole::AsWrittenReal(sum) : sum;
        if (std::isfinite(stored)) {
            if (zero_ && stored == 0) return;  // the zero the record holds
            // A to-date record that holds this very number already (a zero added, mostly) keeps
            // its value and state on the write, so there is none.
            if (held && std::memcmp(&stored, &current, sizeof stored) == 0 && toDate_) return;
            if (!own_ || FAILED(Put(figure, stored))) links::Check(record_->put_FieldDouble(BName(figure), stored));
            if (noted_) noted_->Note(record_, Name(figure), current, stored);
        } else {
            // Not a number the field takes as text: written as text, so it fails as it always has.
            const _bstr_t text{_variant_t(sum)};
            links::Check(record_->put_Field(BName(figure), text));
        }
    }

private:
    static const char* Name(Figure figure) {
        static const char* const kNames[] = {"hours", "taxable", "amount"};
        return kNames[figure];
    }
    static const vosk::voskole::FieldSite& Site(Figure figure) {
        static const vosk::voskole::FieldSite kSites[] = {vosk::voskole::FieldSite("hours"),
                                                          vosk::voskole::FieldSite("taxable"),
                                                          vosk::voskole::FieldSite("amount")};
        return kSites[figure];
    }
    static const _bstr_t& BName(Figure figure) {
        static const _bstr_t kNames[] = {_bstr_t("hours"), _bstr_t("taxable"), _bstr_t("amount")};
        return kNames[figure];
    }

    // The figure written through the record's own part. The to-date class's figures are real
    // columns at fixed places (the class declares its columns once, in one order), so a real goes
    // in at the figure's place as a put of it by name stores it; any other record is written by name.
    HRESULT Put(Figure figure, double value) {
        if (!toDate_) return own_->ImplPutFieldDouble(Name(figure), value);
        static const int kAt[] = {own_->FieldIndex("hours"), own_->FieldIndex("taxable"), own_->FieldIndex("amount")};
        if (kAt[figure] < 0) return own_->ImplPutFieldDouble(Name(figure), value);
        return own_->StoreFieldValue(kAt[figure], vosk::sql::Value::Double(value));
    }

    // The figure; *held tells that the record's own part holds it as this very number (a real,
    // not a null or a value of another type read as one).
    double Get(Figure figure, bool* held) {
        *held = false;
        double v = 0;
        if (own_) {
            // The to-date class has no read rule of its own: a number is read where it is stored.
            if (toDate_ && vosk::voskole::ReadStoredNumber(*own_, Site(figure), &v) == S_OK) {
                *held = true;
                return v;
            }
            VARIANT raw;
            VariantInit(&raw);
            if (SUCCEEDED(own_->ImplGetFieldV(Name(figure), &raw)) && raw.vt == VT_R8) {
                *held = true;
                return raw.dblVal;
            }
            VariantClear(&raw);
            if (SUCCEEDED(own_->ImplGetFieldDouble(Name(figure), &v))) return v;
        }
        v = 0;
        links::Check(record_->get_FieldDouble(BName(figure), &v));
        return v;
    }

    IKVTEntity* record_;
    CKVTEntityBase* own_;
    bool toDate_;  // the record is this server's to-date class
    bool zero_;
    vosk::paycheck::ClosingPostings* noted_;
};

}  // namespace

// The to-date collections of one year-to-date update, each fetched at its first use and kept for
// the update's other lines: the employee keeps one collection per period, so every line would be
// given the same one. A fetch that fails is tried again for the next line, which then fails as it
// would on its own.
struct CEPaycheck::ToDatePosting {
    static constexpr const char* kKinds[8] = {"YTD", "QTD", "MTD", "DTD", "SSYTD", "SSQTD", "SSMTD", "SSDTD"};
    static constexpr HRESULT (IKVTEmployee::*kViews[8])(DATE, IKVTCollection**) = {
        &IKVTEmployee::get_YTD,   &IKVTEmployee::get_QTD,   &IKVTEmployee::get_MTD,   &IKVTEmployee::get_DTD,
        &IKVTEmployee::get_SSYTD, &IKVTEmployee::get_SSQTD, &IKVTEmployee::get_SSMTD, &IKVTEmployee::get_SSDTD,
    };
    CollectionPtr totals[8];
    int useSS = -1;  // the company's UseSSToDates is 1; -1 until asked
    vosk::paycheck::ClosingPostings* noted = nullptr;  // told every figure written, when set
};

HRESULT CEPaycheck::AddToDateTotals(CString det, CString detCode, double hours, double taxable, double amount) {
    ToDatePosting posting;
    return AddToDateTotals(det, detCode, hours, taxable, amount, posting);
}

HRESULT CEPaycheck::AddToDateTotals(const CString& det, const CString& detCode, double hours, double taxable,
                                    double amount, ToDatePosting& posting) {
    return links::Guard([&]() -> HRESULT {
        DATE checkDate = GetCheckDate();
        // The kinds a paycheck posts are made once; any other kind is made for the call.
        static const _bstr_t kEarning("E"), kDeduction("D"), kTax("T");
        const _bstr_t* kind = nullptr;
        if (det.GetLength() == 1) {
            switch (det[0]) {
            case 'E': kind = &kEarning; break;
            case 'D': kind = &kDeduction; break;
            case 'T': kind = &kTax; break;
            default: break;
            }
        }
        _bstr_t otherKind;
        if (!kind) {
            otherKind = Bstr(det);
            kind = &otherKind;
        }
        const _bstr_t& detText = *kind;
        const _bstr_t codeText = Bstr(detCode);
        // The employee, asked for when a line needs a view the update has not fetched yet.
        EntityPtr employee;
        _com_ptr_t<IKVTEmployee> views;
        auto post = [&](int kind) {
            CollectionPtr& totals = posting.totals[kind];
            if (!totals) {
                if (!employee) {
                    employee = GetEmployee();
                    views = vosk::paycheck::QueryAs<IKVTEmployee>(employee, IID_IKVTEmployee);
                }
                if (views) {
                    // The employee's own view, as its late-bound member of the kind's name answers.
                    IKVTCollection* raw = nullptr;
                    const auto view_of = ToDatePosting::kViews[kind];
                    HRESULT hr = (views->*view_of)(checkDate, &raw);
                    CollectionPtr view(raw, false);
                    links::Check(hr);
                    totals = view;
                } else {
                    totals = links::AsCollection(
                        links::LateCall(employee, ToDatePosting::kKinds[kind], {_variant_t(checkDate, VT_DATE)}));
                }
                if (!totals) _com_issue_error(E_POINTER);
            }
            IKVTEntity* raw = nullptr;
            bool made = false;
            HRESULT found = m_toDates.Find(totals, detText, codeText, &raw, &made);
            EntityPtr entry(raw, false);
            if (FAILED(found)) {
                raw = nullptr;
                made = false;
                links::Check(totals->NewItem(&raw));
                entry = EntityPtr(raw, false);
                if (!entry) _com_issue_error(E_POINTER);
                links::Check(entry->put_Field(Bstr("det"), detText));
                links::Check(entry->put_Field(Bstr("detCode"), codeText));
            }
            if (!entry) _com_issue_error(E_POINTER);
            PostedFigures figures(entry, made, posting.noted);
            figures.Add(PostedFigures::kHours, hours);
            figures.Add(PostedFigures::kTaxable, taxable);
            figures.Add(PostedFigures::kAmount, amount);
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
        // Within a calculation the check is not stored yet: what it adds is noted, to be taken
        // back when the check is calculated again.
        if (m_bCalculating) {
            posting.noted = &m_closingPostings;
            // At most three figures of each line in each plain view (the SS views, when kept,
            // add to the list as it grows).
            posting.noted->Reserve(static_cast<std::size_t>(Count(GetDetailItems())) * 4 * 3);
        }
        // The paycheck's list of lines, asked for once: the posting adds no line and changes no list.
        const CollectionPtr items = GetDetailItems();
        for (LONG i = 0; i < Count(items); ++i) {
            auto line = As<Line>(ItemAt(items, i), IID_IKVTEPaycheckDetail);
            Line* l = line.GetInterfacePtr();
            if (Read(l, &Line::get_IsDropped) != 0) continue;
            CString det = Read(l, &Line::get_det);
            HRESULT hr = S_OK;
            // The figures straight from a line of this server (PaycheckLineReads.h), as their
            // properties answer them.
            using vosk::paycheck::linereads::Number;
            if (det == "E" || (det == "D" && taxesOnly == 0)) {
                hr = AddToDateTotals(det, Read(l, &Line::get_detCode), Number(l, &Line::get_hours), 0,
                                     Number(l, &Line::get_amount), posting);
            } else if (det == "T") {
                hr = AddToDateTotals(det, Read(l, &Line::get_detCode), Number(l, &Line::get_hours),
                                     Number(l, &Line::get_rate), Number(l, &Line::get_amount), posting);
            } else {
                continue;
            }
            if (FAILED(hr)) Error(hr, "Failed to update YTD", nullptr);
        }
    });
}
