// Automatic labor distribution: every earning line is split over the employee's labor allocation
// records in force, each share carrying the allocation's cost centres and job. The paycheck's labor
// distribution records are built later from the lines' codes.
//
// With allocations adding up to exactly 100 per cent the first one takes over the line itself;
// otherwise every allocation gets a line of its own and the earning line keeps the rest. The line
// also keeps the rounding difference, so the lines always add up to the starting hours and amount.
#include <optional>

#include "employee/paycheck/EPaycheckEarnings.h"

using namespace vosk::paycheck::earn;
using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;

namespace {

using D = IKVTEPaycheckDetail;
using DeptPtr = _com_ptr_t<IKVTEDept>;
using GetText = HRESULT (D::*)(BSTR*);
using SetText = HRESULT (D::*)(BSTR);

// The codes an allocation gives the lines it receives, in the order they are given.
struct CodeField {
    GetText get;
    SetText put;
    HRESULT (IKVTEDept::*record)(BSTR*);
};
const CodeField kCodes[] = {
    {&D::get_cc1, &D::put_cc1, &IKVTEDept::get_cc1}, {&D::get_cc2, &D::put_cc2, &IKVTEDept::get_cc2},
    {&D::get_cc3, &D::put_cc3, &IKVTEDept::get_cc3}, {&D::get_cc4, &D::put_cc4, &IKVTEDept::get_cc4},
    {&D::get_cc5, &D::put_cc5, &IKVTEDept::get_cc5}, {&D::get_jobCode, &D::put_jobCode, &IKVTEDept::get_jobCode},
};

// A failure while a code group is asked whether it holds a line's code: it ends the distribution
// with its code and no message.
struct GroupQuestionFailed {
    HRESULT hr;
};

CString DeptText(IKVTEDept* dept, HRESULT (IKVTEDept::*get)(BSTR*)) {
    BSTR raw = nullptr;
    links::Check((dept->*get)(&raw));
    return vosk::paycheck::Text(_bstr_t(raw, false));
}

double Percentage(IKVTEDept* dept) {
    double v = 0;
    links::Check(dept->get_percentage(&v));
    return v;
}

// Whether allocation `item` serves `line` at the labor-distribution date: in force, and for every
// earning (no ecode), for the earnings of its code group, or else for its one earning code.
bool Serves(IKVTEntity* item, IKVTEPaycheckDetail* line, IUnknown* company, DATE date, DeptPtr& dept) {
    dept = QueryAs<IKVTEDept>(item, IID_IKVTEDept);
    if (!dept) return false;
    LONG active = 0;
    links::Check(item->get_IsActive(date, &active));
    if (active != 1) return false;
    CString ecode = DeptText(dept, &IKVTEDept::get_ecode);
    if (ecode.IsEmpty()) return true;
    EntityPtr group;
    try {
        group = ItemByKey(CollectionOf(company, vosk::paycheck::company::kCodeGroups), ecode);
    } catch (const _com_error&) {
        return ecode == DetCode(line);
    }
    try {
        _variant_t det(static_cast<const char*>(Det(line)));
        _variant_t code(static_cast<const char*>(DetCode(line)));
        return links::AsLong(links::LateCall(group, "IsCodeInGroup", {det, code})) != 0;
    } catch (const _com_error& e) {
        throw GroupQuestionFailed{FAILED(e.Error()) ? e.Error() : E_FAIL};
    } catch (CMemoryException* e) {
        e->Delete();
        throw GroupQuestionFailed{E_OUTOFMEMORY};
    }
}

}  // namespace

void CEPaycheck::DistributeLabor(bool replaceCodes) {
    LONG blocked = 0;
    links::Check(GetPaycheckPtr()->get_distributionsBlocked(&blocked));
    if (blocked == 1) return;
    // The calculation's form holds the paycheck's lock to its end; the recalculation's form (the one
    // that replaces codes) runs inside the labor recalculation, which sets the rules for all of it.
    std::optional<CSingleLock> lock;
    if (!replaceCodes) lock.emplace(&EntitySync, TRUE);
    CollectionPtr allocations = CollectionOf(GetEmployee(), "LaborAllocations");
    if (CountOf(allocations) <= 0) return;
    EntityPtr company = GetCompany();
    DATE date = GetLaborDistStartDate().m_dt;
    CollectionPtr lines = GetDetailItems();
    // Lines added here lie beyond the count read now and are not split again.
    const LONG count = CountOf(lines);
    for (LONG i = 0; i < count; ++i) {
        DetailPtr line = LineAt(lines, i);
        if (Det(line) != "E") continue;
        CString starting[6];
        for (int f = 0; f < 6; ++f) starting[f] = Get(line, kCodes[f].get);
        CString startingWcc = Get(line, &D::get_wcc);
        const double startHours = Hours(line);
        const double startAmount = Amount(line);
        double restHours = startHours, restAmount = startAmount;

        DeptPtr dept;
        double total = 0;
        for (LONG a = 0; a < CountOf(allocations); ++a)
            if (Serves(ItemAt(allocations, a), line, company, date, dept)) total += Percentage(dept);
        total = ::round(total, 2);
        if (total == 0) continue;

        // With exactly 100 per cent the line itself is the first share; else it keeps the rest.
        bool first = true;
        if (total != 100) {
            SetHours(line, 0);
            SetAmount(line, 0);
            first = false;
        }
        for (LONG a = 0; a < CountOf(allocations); ++a) {
            if (!Serves(ItemAt(allocations, a), line, company, date, dept)) continue;
            double percentage = Percentage(dept);
            double shareHours = ::round(startHours * percentage / 100, 2);
            double shareAmount = ::round(startAmount * percentage / 100, 2);
            DetailPtr target = line;
            if (!first) {
                target = CopyDetail(line);
                for (int f = 0; f < 6; ++f) Put(target, kCodes[f].put, starting[f]);
                Put(target, &D::put_wcc, startingWcc);
            }
            first = false;
            SetHours(target, shareHours);
            SetAmount(target, shareAmount);
            for (const CodeField& field : kCodes) {
                if (!replaceCodes && !Get(target, field.get).IsEmpty()) continue;
                Put(target, field.put, DeptText(dept, field.record));
            }
            restHours -= shareHours;
            restAmount -= shareAmount;
        }
        SetHours(line, ::round(Hours(line) + ::round(restHours, 2), 2));
        SetAmount(line, ::round(Amount(line) + ::round(restAmount, 2), 2));
    }
}

namespace {

// Runs a distribution: a failure asking a code group ends it silently, any other COM failure is
// reported to the sink.
template <class F>
HRESULT RunDistribution(IKVTProgress* sink, F&& body) {
    return StageGuard(sink, [&]() -> HRESULT {
        try {
            body();
            return S_OK;
        } catch (const GroupQuestionFailed& failed) {
            return failed.hr;
        }
    });
}

}  // namespace

HRESULT CEPaycheck::AutoDistribution() {
    return RunDistribution(Sink(), [this] { DistributeLabor(false); });
}

HRESULT CEPaycheck::AutoDistributionRecalc() {
    return RunDistribution(Sink(), [this] { DistributeLabor(true); });
}
