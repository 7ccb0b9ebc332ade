// The fringes of a repriced prevailing-wage line. A rate entry carries up to seven per-hour fringe
// amounts ("Fringe1" .. "Fringe7"); the company's fringe definition of the same number pays each in
// cash, to a fund, or split over up to three destinations, and the employee's modification in force
// can force cash or the fund and replace the amount. Every posted line is an earning with 0 hours
// and hours x per-hour amount, carrying the repriced line's job, cost centres, shift and dates.
#include <cstdio>
#include <utility>

#include "employee/paycheck/EPaycheckEarnings.h"

using namespace vosk::paycheck::earn;
using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
namespace links = vosk::paysetup;

namespace {

using D = IKVTEPaycheckDetail;

// Amounts closer than this are the same: the split's arithmetic must not leave a step behind for
// a remainder of a fraction of a cent's millionth.
constexpr double kSame = 1e-9;

// The definition of fringe `number`; null when the company has none.
EntityPtr FringeDefinition(IKVTCollection* fringes, LONG number) {
    // The count is read on every pass, as the walk of any company collection does.
    for (LONG i = 0; i < CountOf(fringes); ++i) {
        EntityPtr definition = ItemAt(fringes, i);
        if (definition && LongOf(definition, "FringeNumber") == number) return definition;
    }
    return EntityPtr();
}

// The employee's first modification of fringe `number` in force at `date`; null for none.
EntityPtr FringeModification(IKVTCollection* modifications, LONG number, DATE date) {
    if (!modifications) return EntityPtr();
    for (LONG i = 0; i < CountOf(modifications); ++i) {
        EntityPtr modification = ItemAt(modifications, i);
        if (!modification || LongOf(modification, "FringeID") != number) continue;
        LONG active = 0;
        links::Check(modification->get_IsActive(date, &active));
        if (active) return modification;
    }
    return EntityPtr();
}

// One fringe posting: what every line of the repriced line's fringes shares.
struct Posting {
    CEPaycheck& paycheck;
    IKVTEPaycheckDetail* line;
    double hours;
    CString comment;
    CString wcc;
    bool postRate;

    void Post(const CString& code, double perHour) const {
        CEPaycheck::DetailPtr fringe = paycheck.AddDetail("E", code, 0, ::round(hours * perHour, 2));
        Put(fringe, &D::put_wcc, wcc);
        Put(fringe, &D::put_Comment, comment);
        Put(fringe, &D::put_shift, Get(line, &D::get_shift));
        for (auto [get, put] : {std::pair{&D::get_cc1, &D::put_cc1}, std::pair{&D::get_cc2, &D::put_cc2},
                                std::pair{&D::get_cc3, &D::put_cc3}, std::pair{&D::get_cc4, &D::put_cc4},
                                std::pair{&D::get_cc5, &D::put_cc5}, std::pair{&D::get_jobCode, &D::put_jobCode}})
            Put(fringe, put, Get(line, get));
        links::Check(fringe->put_beginDate(GetDate(line, &D::get_beginDate)));
        links::Check(fringe->put_endDate(GetDate(line, &D::get_endDate)));
        if (postRate) SetRate(fringe, perHour);
    }
};

// The split of a fringe of kind "M": up to three steps, each a share of the total by its method,
// never more in all than the total.
void PostSplit(const Posting& posting, IUnknown* definition, double perHour, double modificationAmount,
               const CString& detCode, const CString& cashCode, const CString& fundCode) {
    double total = perHour;
    double match = 0;
    // The definition's own amount, then the employee's, replace the entry's amount: as the total,
    // or, when the first step matches, as the match amount.
    double replacement = 0;
    if (LongOf(definition, "UseSetupAmount") == 1) replacement = NumberOf(definition, "SetupAmount");
    if (LongOf(definition, "AllowEmployeeAmount") == 1 && modificationAmount != 0) replacement = modificationAmount;
    if (replacement != 0) {
        if (TextOf(definition, "Method1") == "Match")
            match = replacement;
        else
            total = replacement;
    }

    double remaining = total;
    double allocated = 0;
    for (int step = 1; step <= 3; ++step) {
        char name[16];
        std::snprintf(name, sizeof name, "Method%d", step);
        CString method = TextOf(definition, name);
        if (method.IsEmpty()) break;
        std::snprintf(name, sizeof name, "Code%d", step);
        CString code = TextOf(definition, name);
        if (code == "Base") code = detCode;
        if (code == "Cash") code = cashCode;
        if (code == "Fund") code = fundCode;
        std::snprintf(name, sizeof name, "Amount%d", step);
        double figure = NumberOf(definition, name);

        double amount = total;
        if (method == "Match")
            amount = match;
        else if (method == "%" || method == "%T")
            amount = ::round(figure / 100 * total, 2);
        else if (method == "%R")
            amount = ::round(figure / 100 * remaining, 2);
        else if (method == "Remaining")
            amount = remaining;
        else if (method == "Flat")
            amount = figure;
        if (allocated + amount > total + kSame) amount = ::round(total - allocated, 6);
        allocated += amount;
        posting.Post(code, amount);
        remaining -= amount;
        if (remaining <= kSame) break;
    }
}

}  // namespace

void CEPaycheck::PostPrevailingFringes(IKVTEPaycheckDetail* line, IKVTEntity* rateEntry, IKVTEntity* setup,
                                       IKVTCollection* fringes, IKVTCollection* modifications, DATE pwDate,
                                       const CString& wcc) {
    if (!line || !rateEntry || !setup || !fringes) _com_issue_error(E_POINTER);
    Posting posting{*this, line, Hours(line), TextOf(rateEntry, "description"), wcc,
                    LongOf(setup, "PostFringeRate") == 1};
    CString detCode = DetCode(line);
    for (LONG number = 1; number <= 7; ++number) {
        char field[16];
        std::snprintf(field, sizeof field, "Fringe%ld", static_cast<long>(number));
        double perHour = 0;
        links::Check(rateEntry->get_FieldDouble(_bstr_t(field), &perHour));

        // A number the company has not defined is skipped: the later fringes are still paid.
        EntityPtr definition = FringeDefinition(fringes, number);
        if (!definition) continue;

        CString type = TextOf(definition, "FringeType");
        bool cash = type == "C", fund = type == "F", split = type == "M";
        double modificationAmount = 0;
        if (EntityPtr modification = FringeModification(modifications, number, pwDate)) {
            if (LongOf(modification, "ForceToCash") == 1) {
                cash = true;
                fund = split = false;
            } else if (LongOf(modification, "ForceToFund") == 1) {
                fund = true;
                cash = split = false;
            }
            modificationAmount = NumberOf(modification, "amount");
        }
        CString cashCode = TextOf(definition, "CashCode");
        if (cashCode == "Base") cashCode = detCode;
        CString fundCode = TextOf(definition, "FundCode");
        if (fundCode == "Base") fundCode = detCode;
        bool employeeAmount = LongOf(definition, "AllowEmployeeAmount") == 1 && modificationAmount != 0;

        if (cash && !cashCode.IsEmpty())
            posting.Post(cashCode, employeeAmount ? modificationAmount : perHour);
        else if (fund && !fundCode.IsEmpty())
            posting.Post(fundCode, employeeAmount ? modificationAmount : perHour);
        else if (split)
            PostSplit(posting, definition, perHour, modificationAmount, detCode, cashCode, fundCode);
    }
}
