// CEPaycheck's computed amounts and hours: every figure is worked out from the detail lines as they
// are at the call. Money and hours are rounded to cents, code-group and type sums to six places;
// taxable figures come from the taxables calculation.
//
// The fields the sums read of each line are read once and kept (LineFigures); a later sum uses
// them again only while no line can have changed, and reads the lines afresh otherwise.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/EPaycheckDetail.h"
#include "employee/paycheck/EPaycheckDetailsCollection.h"
#include "employee/paycheck/PaycheckCodeRule.h"
#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/PaycheckOwnLists.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paysetup/CompanyLookups.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/com/bstr.h"

namespace columns = vosk::paycheck::taxreads::column;

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;
namespace co = vosk::paycheck::company;

namespace {

// Whether a line's text field holds exactly `text` (ASCII): what kvt_bstr_t == "text" answers,
// without turning the text into a wide string at every comparison.
bool Is(const kvt_bstr_t& value, std::u16string_view text) {
    return vosk::BstrView(value.GetBSTR()) == text;
}

// The letter a one-letter text holds, 0 for any other text: Is(value, u"E") is Letter(value) ==
// u'E', with the text looked at once for all the letters asked.
char16_t Letter(const kvt_bstr_t& value) {
    const std::u16string_view text = vosk::BstrView(value.GetBSTR());
    return text.size() == 1 ? text[0] : u'\0';
}

// The paycheck's lines in collection order until `visit` answers false. The count is read again
// before every line: a line added on the way is visited too.
template <class Visit>
void EachLine(CEPaycheck& paycheck, Visit&& visit) {
    for (LONG i = 0;; ++i) {
        CollectionPtr details = paycheck.GetDetailItems();
        LONG count = 0;
        links::Check(details->get_Count(&count));
        if (i >= count) break;
        lines::DetailPtr line = lines::At(details, i);
        if (!visit(line.GetInterfacePtr())) break;
    }
}

}  // namespace

template <class Visit>
HRESULT CEPaycheck::WalkLines(Visit&& visit) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        EachLine(*this, [&](IKVTEPaycheckDetail* line) {
            visit(line);
            return true;
        });
        return S_OK;
    });
}

// The figures of the lines in collection order, with what tells whether they still hold.
struct CEPaycheck::KeptLines {
    std::uint64_t changes = 0;           // CEPaycheckDetail::Changes() before the lines were read
    std::vector<std::uint64_t> serials;  // the line objects read, in order
    std::vector<std::uint64_t> stamps;   // each line's FigureStamp() when it was read
    std::vector<lines::Figures> figures;
};

namespace {

// Moves the figures `old` holds for the line `serial` into `into` when the line has not changed
// since they were read (its stamp is the one kept with them); false otherwise. `next` is where
// the search starts: lines mostly come in the order they had, so the kept line looked for is
// usually the one after the last found.
bool TakeKept(std::vector<std::uint64_t>& serials, std::vector<std::uint64_t>& stamps,
              std::vector<lines::Figures>& figures, size_t& next, std::uint64_t serial, std::uint64_t stamp,
              lines::Figures& into) {
    if (stamp == 0) return false;
    const size_t n = serials.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t at = (next + k) % n;
        if (serials[at] != serial) continue;
        if (stamps[at] != stamp) return false;
        into = std::move(figures[at]);
        // Taken once: a collection holding the same object twice reads it again.
        stamps[at] = 0;
        next = at + 1;
        return true;
    }
    return false;
}

// Whether this module's detail collection holds the line objects `serials` names, in that order:
// its item list is looked at in place under the collection's lock, no item handed out.
bool HoldsLines(CEPaycheckDetailsCollection& list, const std::vector<std::uint64_t>& serials) {
    CSingleLock lock(&list.m_sync, TRUE);
    const INT_PTR count = list.m_items.GetSize();
    if (static_cast<size_t>(count) != serials.size()) return false;
    for (INT_PTR i = 0; i < count; ++i) {
        auto* own = vosk::paycheck::linereads::OwnLine(list.m_items[i].Entity());
        if (!own || own->Serial() != serials[static_cast<size_t>(i)]) return false;
    }
    return true;
}

}  // namespace

// Kept figures are used again only when both hold:
// - CEPaycheckDetail::Changes() has not moved since they were read: no line anywhere had a field
//   the figures read written, was loaded, refreshed, emptied, given another mode or parent, or
//   marked memo;
// - the detail collection the paycheck works with now holds the same line objects in the same
//   order (a serial names one object for the process's life): no line was added, removed or
//   moved, and no other collection took the place of the one read (a revert or a new copy).
// Then every line would answer each figure as it did. Checking costs a look at each line, far
// less than reading its fields. Otherwise the lines are walked again, and a line whose own stamp
// has not moved since its figures were read gives the kept figures without being read.
const CEPaycheck::KeptLines* CEPaycheck::LineFigures() {
    if (const KeptLines* kept = m_pKeptLines.get(); kept && kept->changes == CEPaycheckDetail::Changes()) {
        CollectionPtr details = GetDetailItems();
        // The paycheck's own collection is looked at in place; any other is asked item by item.
        using vosk::paycheck::linereads::OwnLine;
        auto* list = OwnLine<IKVTCollection, CEPaycheckDetailsCollection>(details.GetInterfacePtr());
        LONG count = 0;
        if (!list) links::Check(details->get_Count(&count));
        bool same = list ? HoldsLines(*list, kept->serials) : kept->serials.size() == static_cast<size_t>(count);
        for (LONG i = 0; !list && same && i < count; ++i) {
            // The object itself is all the look needs: a line of another class is not the same,
            // and the reading below meets it as it would.
            IKVTEntity* raw = nullptr;
            links::Check(details->get_ItemByIx(i, &raw));
            EntityPtr item(raw, false);
            auto* own = vosk::paycheck::linereads::OwnLine(raw);
            same = own && own->Serial() == kept->serials[static_cast<size_t>(i)];
        }
        if (same) return kept;
    }
    std::shared_ptr<KeptLines> old = std::move(m_pKeptLines);
    m_pKeptLines.reset();
    auto fresh = std::make_shared<KeptLines>();
    fresh->changes = CEPaycheckDetail::Changes();
    // Reading a line's figures adds, removes or replaces no line: the collection and its count
    // are read once for the whole walk.
    CollectionPtr details = GetDetailItems();
    LONG count = 0;
    links::Check(details->get_Count(&count));
    fresh->serials.reserve(static_cast<size_t>(count));
    fresh->stamps.reserve(static_cast<size_t>(count));
    fresh->figures.reserve(static_cast<size_t>(count));
    size_t next = 0;
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* raw = nullptr;
        links::Check(details->get_ItemByIx(i, &raw));
        EntityPtr item(raw, false);
        auto* own = vosk::paycheck::linereads::OwnLine(raw);
        // A line of another class cannot be watched for changes: nothing is kept, and the sums
        // read the lines one by one (meeting a line that is no detail line as they would).
        if (!own) return nullptr;
        const std::uint64_t stamp = own->FigureStamp();
        fresh->serials.push_back(own->Serial());
        fresh->stamps.push_back(stamp);
        fresh->figures.emplace_back();
        lines::Figures& f = fresh->figures.back();
        if (old && TakeKept(old->serials, old->stamps, old->figures, next, own->Serial(), stamp, f)) continue;
        own->ReadFigures(f);
    }
    m_pKeptLines = std::move(fresh);
    return m_pKeptLines.get();
}

template <class Keep, class Select>
HRESULT CEPaycheck::SumFigures(double* pVal, bool hours, Keep&& keep, Select&& select) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = 0;
    bool kept = false;
    double sum = 0;
    HRESULT hr = Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        const KeptLines* held = LineFigures();
        if (!held) return S_OK;
        kept = true;
        for (const lines::Figures& f : held->figures)
            if (keep(f)) sum += hours ? f.hours : f.amount;
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    if (!kept) return SumLines(pVal, hours, std::forward<Select>(select));
    *pVal = ::round(sum, 2);
    return hr;
}

template <class Select>
HRESULT CEPaycheck::SumLines(double* pVal, bool hours, Select&& select) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    double sum = 0;
    HRESULT hr = WalkLines([&](IKVTEPaycheckDetail* line) {
        if (select(line)) sum += hours ? lines::Hours(line) : lines::Amount(line);
    });
    if (SUCCEEDED(hr)) *pVal = ::round(sum, 2);
    return hr;
}

HRESULT CEPaycheck::get_TotalPay(double* pVal) {
    return SumFigures(
        pVal, false, [](const lines::Figures& f) { return f.paid && Is(f.det, u"E"); },
        [](IKVTEPaycheckDetail* l) { return lines::Paid(l) && lines::DetIs(l, "E"); });
}

HRESULT CEPaycheck::get_TotalHours(double* pVal) {
    return SumFigures(
        pVal, true, [](const lines::Figures& f) { return f.paid && Is(f.det, u"E"); },
        [](IKVTEPaycheckDetail* l) { return lines::Paid(l) && lines::DetIs(l, "E"); });
}

HRESULT CEPaycheck::get_TotalTaxes(double* pVal) {
    return SumFigures(
        pVal, false, [](const lines::Figures& f) { return f.paid && Is(f.det, u"T"); },
        [](IKVTEPaycheckDetail* l) { return lines::Paid(l) && lines::DetIs(l, "T"); });
}

HRESULT CEPaycheck::get_TotalDeductions(double* pVal) {
    return SumFigures(
        pVal, false, [](const lines::Figures& f) { return f.paid && Is(f.det, u"D") && !f.dirDep; },
        [](IKVTEPaycheckDetail* l) {
            return lines::Paid(l) && lines::DetIs(l, "D") && !lines::Flag(l, &IKVTEPaycheckDetail::get_IsDirDep);
        });
}

HRESULT CEPaycheck::get_TotalDirectDeposit(double* pVal) {
    return SumFigures(
        pVal, false, [](const lines::Figures& f) { return f.paid && f.dirDep; },
        [](IKVTEPaycheckDetail* l) {
            return lines::Paid(l) && lines::Flag(l, &IKVTEPaycheckDetail::get_IsDirDep) == 1;
        });
}

HRESULT CEPaycheck::get_CurrentAmount(BSTR bstrDET, BSTR bstrDETCode, double* pVal) {
    namespace coderule = vosk::paycheck::coderule;
    kvt_bstr_t det(bstrDET, true);
    kvt_bstr_t code(bstrDETCode, true);
    // Without a code the sum asks each line its memo answer, which the kept figures leave out.
    if (!code.IsEmpty())
        return SumFigures(
            pVal, false, [&](const lines::Figures& f) { return coderule::Counts(f.dropped, f.det, f.code, det, code); },
            [&](IKVTEPaycheckDetail* l) {
                return coderule::Counts(lines::Flag(l, &IKVTEPaycheckDetail::get_IsDropped) != 0, lines::Det(l),
                                        lines::Code(l), det, code);
            });
    return SumLines(pVal, false, [&](IKVTEPaycheckDetail* l) {
        if (lines::Flag(l, &IKVTEPaycheckDetail::get_IsDropped) || lines::Det(l) != det) return false;
        if (code.IsEmpty()) return !lines::Flag(l, &IKVTEPaycheckDetail::get_IsMemo);
        return lines::Code(l) == code;
    });
}

HRESULT CEPaycheck::get_CurrentHours(BSTR bstrDET, BSTR bstrDETCode, double* pVal) {
    namespace coderule = vosk::paycheck::coderule;
    kvt_bstr_t det(bstrDET, true);
    kvt_bstr_t code(bstrDETCode, true);
    // Without a code, every line of the letter that is not dropped.
    return SumFigures(
        pVal, true,
        [&](const lines::Figures& f) {
            return code.IsEmpty() ? !f.dropped && f.det == det : coderule::Counts(f.dropped, f.det, f.code, det, code);
        },
        [&](IKVTEPaycheckDetail* l) {
            const bool dropped = lines::Flag(l, &IKVTEPaycheckDetail::get_IsDropped) != 0;
            kvt_bstr_t lineDet = lines::Det(l);
            if (code.IsEmpty()) return !dropped && lineDet == det;
            return coderule::Counts(dropped, lineDet, lines::Code(l), det, code);
        });
}

HRESULT CEPaycheck::get_DroppedAmount(BSTR bstrDET, BSTR bstrDETCode, double* pVal) {
    kvt_bstr_t det(bstrDET, true);
    kvt_bstr_t code(bstrDETCode, true);
    return SumFigures(
        pVal, false, [&](const lines::Figures& f) { return f.dropped && f.det == det && f.code == code; },
        [&](IKVTEPaycheckDetail* l) {
            return lines::Flag(l, &IKVTEPaycheckDetail::get_IsDropped) && lines::Det(l) == det &&
                   lines::Code(l) == code;
        });
}

LONG CEPaycheck::KeptDroppedLines() {
    const KeptLines* held = LineFigures();
    if (!held) return -1;
    LONG n = 0;
    for (const lines::Figures& f : held->figures)
        if (f.dropped) ++n;
    return n;
}

// Total pay less total deductions and total taxes, each total rounded as its own member rounds it,
// from one walk over the lines (a commit reads the net several times).
HRESULT CEPaycheck::get_NetPay(double* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = 0;
    double pay = 0, deductions = 0, taxes = 0;
    bool kept = false;
    HRESULT hr = Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        const KeptLines* held = LineFigures();
        if (!held) return S_OK;
        kept = true;
        for (const lines::Figures& f : held->figures) {
            if (!f.paid) continue;
            const char16_t letter = Letter(f.det);
            if (letter == u'E')
                pay += f.amount;
            else if (letter == u'T')
                taxes += f.amount;
            else if (letter == u'D' && !f.dirDep)
                deductions += f.amount;
        }
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    if (!kept) {
        hr = WalkLines([&](IKVTEPaycheckDetail* l) {
            if (!lines::Paid(l)) return;
            kvt_bstr_t det = lines::Det(l);
            if (det == "E")
                pay += lines::Amount(l);
            else if (det == "T")
                taxes += lines::Amount(l);
            else if (det == "D" && !lines::Flag(l, &IKVTEPaycheckDetail::get_IsDirDep))
                deductions += lines::Amount(l);
        });
        if (FAILED(hr)) return hr;
    }
    *pVal = ::round(::round(pay, 2) - ::round(deductions, 2) - ::round(taxes, 2), 2);
    return S_OK;
}

// ------------------------------------------------------------------------------ code groups

HRESULT CEPaycheck::CodeSum(BSTR bstrCode, bool hours, double* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        CString code = vosk::paycheck::Text(bstrCode);
        EntityPtr group;
        try {
            // The group of the name, asked of the company's code groups by key: this system's
            // company answers from the records it keeps, without copying its whole list for one
            // look-up. A lookup that fails (no group of the name, or a company without groups)
            // answers none, without raising.
            IKVTEntity* raw = nullptr;
            HRESULT hr = links::CompanyListItem(GetCompany(), links::CompanyList::CodeGroups, bstrCode, nullptr, &raw);
            EntityPtr found(raw, false);
            if (SUCCEEDED(hr)) group = found;
        } catch (const _com_error&) {
            group = nullptr;
        }
        if (!group) {
            // No such group: the code's rule (PaycheckCodeRule.h) on the current hours or amount of
            // its letter and code, which the line sums round to the cent as the rule's Figure does.
            CString letter, rest;
            if (!vosk::paycheck::coderule::Split(code, &letter, &rest)) return S_FALSE;
            PaycheckPtr self = GetPaycheckPtr();
            _bstr_t det(letter.GetString()), detCode(rest.GetString());
            return hours ? self->get_CurrentHours(det, detCode, pVal) : self->get_CurrentAmount(det, detCode, pVal);
        }
        double sum = 0;
        for (LONG i = 0;; ++i) {
            CollectionPtr details = GetDetailItems();
            LONG count = 0;
            links::Check(details->get_Count(&count));
            if (i >= count) break;
            DetailPtr line = lines::At(details, i);
            if (lines::Flag(line, &IKVTEPaycheckDetail::get_IsDropped)) continue;
            _variant_t det(lines::Det(line).ToVariant());
            _variant_t detCode(lines::Code(line).ToVariant());
            if (links::AsLong(links::LateCall(group, "IsCodeInGroup", {det, detCode})) != 0)
                sum += hours ? lines::Hours(line) : lines::Amount(line);
        }
        *pVal = ::round(sum, 6);
        return S_OK;
    });
}

HRESULT CEPaycheck::get_CodeAmount(BSTR bstrCode, double* pVal) {
    return CodeSum(bstrCode, false, pVal);
}

HRESULT CEPaycheck::get_CodeHours(BSTR bstrCode, double* pVal) {
    return CodeSum(bstrCode, true, pVal);
}

// ------------------------------------------------------------------------------ type sums

HRESULT CEPaycheck::TypeSum(bool earnings, BSTR bstrType, bool hours, double* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    CString wanted;
    HRESULT hr = links::Guard([&] {
        wanted = vosk::paycheck::Text(bstrType);
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    HRESULT read = S_OK;
    hr = TypeSums(earnings, &wanted, 1, hours ? nullptr : pVal, hours ? pVal : nullptr, &read);
    return FAILED(hr) ? hr : read;
}

HRESULT CEPaycheck::TypeSums(bool earnings, const CString* types, int count, double* amounts, double* hours,
                             HRESULT* reads) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (count <= 0) return S_OK;
    if (!reads || (!amounts && !hours)) return E_POINTER;
    for (int t = 0; t < count; ++t) {
        if (amounts) amounts[t] = 0;
        if (hours) hours[t] = 0;
        reads[t] = S_OK;
    }
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        // codes[t]: the company's codes of types[t], in the company's order.
        std::vector<std::vector<CString>> codes(static_cast<size_t>(count));
        // The codes of types first .. last-1 from one pass over the company's codes: each record's
        // type is read once, and its code once when some of those types is its type.
        auto readCodes = [&](int first, int last) {
            // The company's list asked afresh (its records may have changed since the last sum):
            // through its interface where it is this system's company, else by name.
            const char* member = earnings ? co::kEarningCodes : co::kDeductionCodes;
            EntityPtr company = GetCompany();
            CollectionPtr records;
            if (!vosk::paycheck::ownlists::CompanyCodes(company, member, records))
                records = links::AsCollection(links::LateCall(company, member));
            if (!records) _com_issue_error(E_POINTER);
            LONG n = 0;
            links::Check(records->get_Count(&n));
            for (LONG i = 0; i < n; ++i) {
                IKVTEntity* raw = nullptr;
                links::Check(records->get_ItemByIx(i, &raw));
                EntityPtr record(raw, false);
                CString type = lines::RecordText(record, earnings ? columns::kEarnType : columns::kDedType);
                if (type.IsEmpty()) continue;
                CString code;
                bool codeRead = false;
                for (int t = first; t < last; ++t) {
                    bool match = earnings ? type == types[t] : type.CompareNoCase(types[t]) == 0;
                    if (!match) continue;
                    if (!codeRead) code = lines::RecordText(record, earnings ? columns::kEarnCode : columns::kDedCode);
                    codeRead = true;
                    codes[static_cast<size_t>(t)].push_back(code);
                }
            }
        };
        // A company or code that cannot be read gives 0 for the type. When the pass for all the
        // types fails, each type is read on its own, so that each answers as its own sum would.
        try {
            readCodes(0, count);
        } catch (const _com_error&) {
            for (int t = 0; t < count; ++t) {
                codes[static_cast<size_t>(t)].clear();
                try {
                    readCodes(t, t + 1);
                } catch (const _com_error&) {
                    codes[static_cast<size_t>(t)].clear();
                    reads[t] = S_FALSE;
                }
            }
        }
        bool any = false;
        for (const auto& c : codes) any = any || !c.empty();
        if (!any) return S_OK;
        // One walk over the lines picks out the lines of the family with their codes; each type's
        // sum then adds them code by code in the company's order, line by line within a code, as a
        // walk per code would (a code the company lists twice counts its lines twice).
        const char* family = earnings ? "E" : "D";
        struct Picked {
            std::vector<bool> of;  // which of the type's codes the line's code is
            double amount;
            double hours;
        };
        std::vector<std::vector<Picked>> picked(static_cast<size_t>(count));
        auto pick = [&](const kvt_bstr_t& code, auto&& amount, auto&& hour) {
            bool valuesRead = false;
            double a = 0, h = 0;
            for (size_t t = 0; t < codes.size(); ++t) {
                const std::vector<CString>& own = codes[t];
                if (own.empty()) continue;
                Picked p{std::vector<bool>(own.size()), 0, 0};
                bool listed = false;
                for (size_t c = 0; c < own.size(); ++c)
                    if (code == own[c]) p.of[c] = listed = true;
                if (!listed) continue;
                if (!valuesRead) {
                    if (amounts) a = amount();
                    if (hours) h = hour();
                    valuesRead = true;
                }
                p.amount = a;
                p.hours = h;
                picked[t].push_back(std::move(p));
            }
        };
        if (const KeptLines* kept = LineFigures()) {
            for (const lines::Figures& f : kept->figures)
                if (!f.dropped && Is(f.det, earnings ? u"E" : u"D"))
                    pick(f.code, [&] { return f.amount; }, [&] { return f.hours; });
        } else {
            for (LONG i = 0;; ++i) {
                CollectionPtr details = GetDetailItems();
                LONG n = 0;
                links::Check(details->get_Count(&n));
                if (i >= n) break;
                DetailPtr line = lines::At(details, i);
                if (lines::Flag(line, &IKVTEPaycheckDetail::get_IsDropped)) continue;
                if (lines::Det(line) != family) continue;
                pick(lines::Code(line), [&] { return lines::Amount(line); }, [&] { return lines::Hours(line); });
            }
        }
        for (size_t t = 0; t < codes.size(); ++t) {
            double amount = 0, hour = 0;
            for (size_t c = 0; c < codes[t].size(); ++c)
                for (const Picked& p : picked[t])
                    if (p.of[c]) amount += p.amount, hour += p.hours;
            if (amounts) amounts[t] = ::round(amount, 6);
            if (hours) hours[t] = ::round(hour, 6);
        }
        return S_OK;
    });
}

HRESULT CEPaycheck::get_EarnTypeAmount(BSTR bstrType, double* pVal) {
    return TypeSum(true, bstrType, false, pVal);
}

HRESULT CEPaycheck::get_EarnTypeHours(BSTR bstrType, double* pVal) {
    return TypeSum(true, bstrType, true, pVal);
}

HRESULT CEPaycheck::get_DedTypeAmount(BSTR bstrType, double* pVal) {
    return TypeSum(false, bstrType, false, pVal);
}

HRESULT CEPaycheck::get_DedTypeHours(BSTR bstrType, double* pVal) {
    return TypeSum(false, bstrType, true, pVal);
}

namespace {

HRESULT OwnFigure(CEPaycheck& paycheck, HRESULT (IKVTEPaycheck::*figure)(BSTR, double*), const char* type,
                  double* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    CEPaycheck::PaycheckPtr self;
    HRESULT hr = links::Guard([&] {
        self = paycheck.GetPaycheckPtr();
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    return (self.GetInterfacePtr()->*figure)(_bstr_t(type), pVal);
}

}  // namespace

HRESULT CEPaycheck::get_RegularAmount(double* pVal) {
    return OwnFigure(*this, &IKVTEPaycheck::get_EarnTypeAmount, "Reg", pVal);
}

HRESULT CEPaycheck::get_RegularHours(double* pVal) {
    return OwnFigure(*this, &IKVTEPaycheck::get_EarnTypeHours, "Reg", pVal);
}

HRESULT CEPaycheck::get_OvertimeAmount(double* pVal) {
    return OwnFigure(*this, &IKVTEPaycheck::get_EarnTypeAmount, "OT", pVal);
}

HRESULT CEPaycheck::get_OvertimeHours(double* pVal) {
    return OwnFigure(*this, &IKVTEPaycheck::get_EarnTypeHours, "OT", pVal);
}

// ------------------------------------------------------------------------------ taxable figures

HRESULT CEPaycheck::TaxableFigure(BSTR bstrDETCode, bool hours, double* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        if (!m_bTaxablesCalculated) {
            HRESULT hr = CalculateTaxables();
            if (FAILED(hr)) return hr;
        }
        // The first tax in force with the code; while a tax calculation runs, which tax that is
        // is kept for the calculation.
        const LONG i = KeptFirstTaxWithField(bstrDETCode, GetCheckDate());
        if (i < 0) return hours ? E_FAIL : S_OK;
        const CArray<double, double>& figures = hours ? m_TaxableHours : m_Taxable;
        if (i < figures.GetSize()) *pVal = ::round(figures[i], 2);
        return S_OK;
    });
}

HRESULT CEPaycheck::get_Taxable(BSTR bstrDETCode, double* pVal) {
    return TaxableFigure(bstrDETCode, false, pVal);
}

HRESULT CEPaycheck::get_TaxableHours(BSTR bstrDETCode, double* pVal) {
    return TaxableFigure(bstrDETCode, true, pVal);
}

// The paid earning lines of the check whose earning code is blocked for the tax code, summed and
// rounded to the cent. The lines' codes and amounts come from the kept figures while they hold.
HRESULT CEPaycheck::get_Blocked(BSTR bstrDETCode, double* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Call([&] {
        CSingleLock lock(&EntitySync, TRUE);
        // While a tax calculation runs, each earning's record is found once for it.
        auto blocked = [&](BSTR ecode) { return KeptEarningBlocks(ecode, bstrDETCode); };
        double sum = 0;
        if (const KeptLines* kept = LineFigures()) {
            for (const lines::Figures& f : kept->figures)
                if (f.paid && Is(f.det, u"E") && blocked(f.code.GetBSTR())) sum += f.amount;
        } else {
            CollectionPtr details = GetDetailItems();
            LONG count = 0;
            links::Check(details->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                DetailPtr line = lines::At(details, i);
                if (!lines::DetIs(line, "E") || !lines::Paid(line)) continue;
                if (blocked(lines::Code(line).GetBSTR())) sum += lines::Amount(line);
            }
        }
        *pVal = ::round(sum, 2);
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ pay periods

HRESULT CEPaycheck::get_TaxPeriods(double* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = 52;
    try {
        PaycheckPtr self = GetPaycheckPtr();
        // A paycheck without a tax frequency takes the employee's pay frequency and keeps it.
        try {
            if (links::ReadText(*this, "taxFrequency").IsEmpty()) {
                _com_ptr_t<IKVTEmployee> ee = QueryAs<IKVTEmployee>(GetEmployee(), IID_IKVTEmployee);
                if (ee) {
                    BSTR raw = nullptr;
                    links::Check(ee->get_payFrequency(&raw));
                    _bstr_t frequency(raw, false);
                    links::Check(self->put_taxFrequency(frequency));
                }
            }
        } catch (const _com_error&) {
        }
        CString frequency = links::ReadText(*this, "taxFrequency");
        EntityPtr record = links::CompanyCodeItem(GetCompany(), co::kPayFrequencies, frequency);
        if (record) {
            _variant_t periods;
            if (!links::LateTry(record, "TaxPeriods", {}, &periods)) periods = links::LateCall(record, "Periods");
            *pVal = links::AsDouble(periods);
        }
    } catch (const _com_error&) {
        *pVal = 52;
    }
    if (*pVal == 0) *pVal = 52;
    return S_OK;
}
