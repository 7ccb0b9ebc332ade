// What one employee tax takes of the paycheck apart from the taxable-wage run: its taxable
// earnings and exempt deductions, the employer tax on an amount, the Social Security and Medicare
// families (the employer wage base follows the employee's, credits are charged with the employer
// tax of their family), and the COVID leave credits (finding the credit tax, capping the leave pay,
// the leave share of Social Security wages and the credit amounts).
#include <cmath>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/PaycheckTaxCodes.h"
#include "employee/paycheck/PaycheckTaxKeep.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "outside/kvtmisc/numbers.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;
namespace codes = vosk::paycheck::taxcodes;
using namespace vosk::paycheck::taxreads;

namespace {

// The jurisdiction test of an earning line, as the taxable-wage run applies it.
bool LineInJurisdiction(IKVTETax* tax, const CString& tcode, LONG slot, IKVTEPaycheckDetail* line) {
    // The kind of tax is settled first, and local is asked only when state is false, so a tax
    // flagged as both is handled as a state tax. A tax that is neither, or whose slot lies outside
    // 1 to 4, accepts the line without a look at its fields.
    bool state = TaxFlag(tax, &IKVTETax::get_IsStateWithholding) != 0;
    bool local = !state && TaxFlag(tax, &IKVTETax::get_IsLocalWithholding) != 0;
    if (!state && !local) return true;
    if (slot < 1 || slot > 4) return true;
    bool isDefault = TaxFlag(tax, &IKVTETax::get_defaultTax) != 0;
    CString first = LineText(line, &IKVTEPaycheckDetail::get_tcode1);
    // An empty first field belongs to the default state tax whatever its slot. A default local tax
    // gets no such match here and has to pass one of the tests below.
    if (isDefault && state && first.IsEmpty()) return true;
    if (first == tcode) return true;
    // For slot 1 the first field is the tax's own field and has already failed to match, so there
    // is nothing more to compare.
    if (slot == 1) return false;
    static HRESULT (IKVTEPaycheckDetail::*const kGet[4])(BSTR*) = {
        &IKVTEPaycheckDetail::get_tcode1, &IKVTEPaycheckDetail::get_tcode2, &IKVTEPaycheckDetail::get_tcode3,
        &IKVTEPaycheckDetail::get_tcode4};
    CString own = LineText(line, kGet[slot - 1]);
    // The slot is 2 to 4 here, so the index stays inside kGet. For a default tax of slot 3, a line
    // with another code in its first field still belongs if its third field names the tax or is
    // empty.
    return own == tcode || (own.IsEmpty() && isDefault);
}

CString PaycheckId(IKVTEPaycheck* self) {
    BSTR raw = nullptr;
    // The result is checked before the string is wrapped. The _bstr_t then takes over the BSTR
    // without copying it and frees it, so nothing else here may free it.
    links::Check(self->get_ID(&raw));
    return vosk::paycheck::Text(_bstr_t(raw, false));
}

}  // namespace

// Adds up the tax's share of each paid earning line that lies in its jurisdiction and is taxable
// for it. The sum comes from the lines themselves and not from m_Taxable, so CalcTaxOnAmount and
// GetCovidLeaveShare can use it while CalculateTaxables is still filling that array.
double CEPaycheck::GetTaxableEarnings(IKVTETax* held) {
    TaxPtr tax(held);
    DATE checkDate = GetCheckDate();
    _variant_t when(checkDate, VT_DATE);
    CollectionPtr details = GetDetailItems();
    double total = 0;
    for (LONG i = CountOf(details) - 1; i >= 0; --i) {
        lines::DetailPtr line = lines::At(details, i);
        if (!lines::DetIs(line, "E") || !lines::Paid(line)) continue;
        CString ecode = lines::Code(line);
        EntityPtr earning;
        try {
            earning = ItemByKey(GetCompanyEarnings(), ecode);
        } catch (const _com_error& e) {
            // RaiseLookupFailure reports the message and throws, so the code after this catch runs
            // only when the lookup raised nothing. The other lookups in this method rely on the
            // same rule.
            RaiseLookupFailure(e, "Earning code '" + ecode + "' is associated with employee id '" +
                                      PaycheckId(GetPaycheckPtr()) +
                                      "'.  This code must exist on the company, please add this code.");
        }
        // An earning that comes back null without an error is skipped, whereas GetExemptDeductions
        // turns a null deduction into a failure.
        if (!earning) continue;
        CString tcode = TaxCode(tax);
        LONG slot = 0;
        try {
            slot = RecordLong(ItemByKeyDate(GetCompanyTaxes(), tcode, checkDate), "TaxCodeSlot");
        } catch (const _com_error& e) {
            RaiseLookupFailure(e, "Tax code '" + tcode + "' is associated with employee id '" +
                                      PaycheckId(GetPaycheckPtr()) +
                                      "'.\tThis code must exist on the company, please add this code.");
        }
        if (!LineInJurisdiction(tax, tcode, slot, line)) continue;
        LONG taxable = 0;
        try {
            taxable = EarningTaxable(earning, when.date, tcode);
        } catch (const _com_error& e) {
            RaiseLookupFailure(e, "Cannot determine if '" + lines::RecordText(earning, column::kEarnCode) +
                                      "' is taxable for tax '" + tcode + "'.");
        }
        if (!taxable) continue;
        EntityPtr table;
        try {
            table = TaxTableOf(tax, checkDate);
        } catch (const _com_error& e) {
            RaiseLookupFailure(e, "Cannot get tax table for tax code '" + tcode + "' Filing Status '" +
                                      FilingStatus(tax) + "'.");
        }
        double p = PercentOfGross(tax);
        // The table's wage basis picks the unit of the result: "3" counts the line's hours, "4"
        // counts them only for an earning marked as hours worked, and other values count money.
        // Each line is rounded before it is added, so three lines of 33.33 at 25 percent give 3 x
        // 8.33 = 24.99, not the 25.00 that rounding their sum would give.
        CString basis = RecordText(table, column::kTableWageBasis);
        if (basis == "3")
            total += ::round(lines::Hours(line) * p / 100, 2);
        else if (basis == "4")
            total += RecordLong(earning, "IsHoursWorked") != 0 ? ::round(lines::Hours(line) * p / 100, 2) : 0.0;
        else
            total += ::round(lines::Amount(line) * p / 100, 2);
    }
    return total;
}

// The counterpart of GetTaxableEarnings for deductions: it adds up, in the unit of the tax's
// table, the paid deduction lines the tax is exempt from. CalcTaxOnAmount sets the two sums
// against each other, so they must keep the same unit.
double CEPaycheck::GetExemptDeductions(IKVTETax* held) {
    TaxPtr tax(held);
    DATE checkDate = GetCheckDate();
    _variant_t when(checkDate, VT_DATE);
    CollectionPtr details = GetDetailItems();
    double total = 0;
    for (LONG i = CountOf(details) - 1; i >= 0; --i) {
        lines::DetailPtr line = lines::At(details, i);
        // Direct deposit lines are deduction lines too, but they are left out and so do not lower
        // the taxed amount.
        if (!lines::DetIs(line, "D") || !lines::Paid(line) || lines::Flag(line, &IKVTEPaycheckDetail::get_IsDirDep))
            continue;
        CString dcode = lines::Code(line);
        EntityPtr deduction;
        try {
            deduction = ItemByKey(GetCompanyDeductions(), dcode);
            // A null deduction is raised inside the try so that it gets the same message as a
            // failed lookup.
            if (!deduction) _com_issue_error(E_POINTER);
        } catch (const _com_error& e) {
            RaiseLookupFailure(e, "Deduction code '" + dcode +
                                      "' is associated with an employee.\tThis code must exist on the company, "
                                      "please add this code.");
        }
        CString tcode = TaxCode(tax);
        LONG exempt = 0;
        try {
            exempt = DeductionExempt(deduction, when.date, tcode);
        } catch (const _com_error& e) {
            RaiseLookupFailure(e, "Failed to determine if deduction '" + lines::RecordText(deduction, column::kDedCode) +
                                      "' is exempt from tax code '" + tcode + "'.");
        }
        if (!exempt) continue;
        EntityPtr table;
        try {
            table = TaxTableOf(tax, checkDate);
        } catch (const _com_error& e) {
            RaiseLookupFailure(e, "Cannot get tax table for tax code '" + tcode + "' Filing Status '" +
                                      FilingStatus(tax) + "'.");
        }
        CString basis = RecordText(table, column::kTableWageBasis);
        // A table of basis "4" gives a deduction no weight, although GetTaxableEarnings can count
        // hours for the same basis.
        double base = basis == "3" ? lines::Hours(line) : basis == "4" ? 0.0 : lines::Amount(line);
        double p = StoredPercentOfGross(tax);
        // A stored percent below 0.01 or above 99.99 means the whole line, so a stored 0 does not
        // cancel the deduction. At 50 percent a line of 80.00 adds 40.00.
        total += (p < 0.01 || p > 99.99) ? base : ::round(p * base / 100, 2);
    }
    return total;
}

double CEPaycheck::CalcTaxOnAmount(IKVTETax* held, double amount) {
    TaxPtr tax(held);
    double taxable = GetTaxableEarnings(tax);
    // Charges the amount with its proportional part of the exempt deductions. With taxable
    // earnings of 1000, exempt deductions of 100 and an amount of 400, the ratio is 0.4, the share
    // 40, and the rate applies to 360. Without taxable earnings the ratio is 0, which avoids the
    // division and leaves the amount whole.
    double ratio = taxable != 0 ? amount / taxable : 0;
    double share = ratio * GetExemptDeductions(tax);
    // Deductions may use up the amount but not turn the sign of the tax. The two tests mirror each
    // other because a negative amount has a share of the opposite sign to a positive one; -400 in
    // the example above is taxed as -360. An amount of 0 with no share ends here, before the table
    // is looked up.
    if (amount >= 0 && share >= amount) return 0;
    if (amount < 0 && share <= amount) return 0;
    EntityPtr table = TaxTableOf(tax, GetCheckDate());
    return ::round((amount - share) * RecordDouble(table, column::kTableRate),
                   static_cast<int>(RecordLong(table, column::kTableRounding)));
}

// The employee's tax in force at `date` that stands for `familyCode` in the Social Security and
// Medicare families (its own code, or the family code its system code names); null without one.
CEPaycheck::TaxPtr CEPaycheck::EmployeeTaxOfFamily(const char* familyCode, DATE date) {
    CollectionPtr taxes = GetEmployeeTaxes();
    for (LONG i = 0; i < CountOf(taxes); ++i) {
        TaxPtr tax = KeptTaxTables::TaxAt(m_keptTaxTables, taxes, i);
        // The first match in the collection's order wins, while SyncEmployerSocialSecurityWages
        // keeps the last record of a family.
        if (KeptTaxActive(tax, date) && KeptFicaFamilyCode(tax) == familyCode) return tax;
    }
    return TaxPtr();
}

double CEPaycheck::EmployerTaxForCredit(IKVTETax* creditTax, double amount, bool socialSecurity) {
    CString credit = TaxCode(creditTax);
    // The credit's own code decides which employer family it is charged with; the employee must
    // also carry that employer tax on the check date for anything to be charged.
    const codes::FicaFamily& family = socialSecurity ? codes::EmployerSocialSecurityFor(credit.GetString())
                                                     : codes::EmployerMedicareFor(credit.GetString());
    DATE checkDate = GetCheckDate();
    TaxPtr employer = EmployeeTaxOfFamily(family.employer, checkDate);
    if (!employer) return 0.0;  // the employee has no employer tax of the credit's family
    if (!socialSecurity) return CalcTaxOnAmount(employer, amount);
    // Social Security only on what the wage base leaves open for the year.
    double ytd = GetYtdHours(kvt_bstr_t("T"), kvt_bstr_t(TaxCode(employer)), false);
    double room = RecordDouble(TaxTableOf(employer, checkDate), "wageLimit") - ytd;
    // Without this floor a used-up wage base would pass a negative amount on and produce a
    // negative tax; with it CalcTaxOnAmount gets 0 and returns 0.
    if (room < 0) room = 0;
    // The smaller of the two is taxed: with 1000 of room, an amount of 2500 is taxed on 1000. A
    // negative amount is below any room and goes through unchanged.
    return CalcTaxOnAmount(employer, room > amount ? amount : room);
}

double CEPaycheck::CalcEmployerMedicareForCredit(IKVTETax* creditTax, double amount) {
    return EmployerTaxForCredit(creditTax, amount, false);
}

double CEPaycheck::CalcEmployerSocialSecurityForCredit(IKVTETax* creditTax, double amount) {
    return EmployerTaxForCredit(creditTax, amount, true);
}

// Each family is paired with its own employer twin: the last employee record in force of a family
// and the last employer record in force of the same family.
void CEPaycheck::SyncEmployerSocialSecurityWages(CArray<double, double>& lineWages,
                                                 CArray<double, double>& lineSubjectWages) {
    // Both arrays are indexed by the position of the tax in GetEmployeeTaxes, so they must have an
    // element for each of its records and keep its order.
    CollectionPtr taxes = GetEmployeeTaxes();
    DATE checkDate = GetCheckDate();
    // Each position is one Social Security family, and -1 marks a family with no record in force
    // on that side.
    LONG employee[4] = {-1, -1, -1, -1}, employer[4] = {-1, -1, -1, -1};
    for (LONG i = 0; i < CountOf(taxes); ++i) {
        TaxPtr tax = KeptTaxTables::TaxAt(m_keptTaxTables, taxes, i);
        if (!KeptTaxActive(tax, checkDate)) continue;
        bool isEmployer = false;
        int family = codes::SocialSecurityFamily(KeptFicaFamilyCode(tax).GetString(), &isEmployer);
        if (family < 0) continue;
        (isEmployer ? employer : employee)[family] = i;
    }
    for (int f = 0; f < 4; ++f) {
        if (employee[f] < 0 || employer[f] < 0) continue;
        double wages = lineWages.GetAt(employee[f]);
        double subject = lineSubjectWages.GetAt(employee[f]);
        // The employer's figure is replaced only when the employee's subject wages differ from the
        // wages. With wages of 5000 and subject wages of 1200 the employer's subject wages become
        // 1200; when the two are equal the employer keeps its own figure. The wages array is not
        // written.
        if (!(wages == subject)) lineSubjectWages.SetAt(employer[f], subject);
    }
}

// ------------------------------------------------------------------------------ COVID leave credits

CEPaycheck::TaxPtr CEPaycheck::FindCovidCreditTax(int credit) {
    // The codes are tried in the table's order and the first lookup that raises nothing decides
    // the result. The credit is used directly as an index, so it must be a valid position in
    // kCovidCredits.
    for (const char* code : codes::kCovidCredits[static_cast<size_t>(credit)].codes) {
        try {
            DATE checkDate = GetCheckDate();
            return AsTax(ItemByKeyDate(GetEmployeeTaxes(), code, checkDate));
        } catch (const _com_error&) {
            // the employee does not carry this code on the check date: try the next
        }
    }
    return TaxPtr();
}

// This finder and the three after it pass the number of a CovidCredit value as that index, so the
// enum and the table must keep the same order.
CEPaycheck::TaxPtr CEPaycheck::FindCovidSickCreditTax() {
    return FindCovidCreditTax(static_cast<int>(codes::CovidCredit::Sick));
}
CEPaycheck::TaxPtr CEPaycheck::FindCovidFamilyCreditTax() {
    return FindCovidCreditTax(static_cast<int>(codes::CovidCredit::Family));
}
CEPaycheck::TaxPtr CEPaycheck::FindCovidArpaSickCreditTax() {
    return FindCovidCreditTax(static_cast<int>(codes::CovidCredit::ArpaSick));
}
CEPaycheck::TaxPtr CEPaycheck::FindCovidArpaFamilyCreditTax() {
    return FindCovidCreditTax(static_cast<int>(codes::CovidCredit::ArpaFamily));
}

// Leave pay, then memo insurance, then the employer taxes on the leave pay alone, summed in that
// order and rounded to the credit table's places.
double CEPaycheck::CovidCreditAmount(IKVTETax* held, int credit) {
    TaxPtr tax(held);
    EntityPtr table = TaxTableOf(tax, GetCheckDate());
    int places = static_cast<int>(RecordLong(table, column::kTableRounding));
    const codes::CovidCreditTypes& types = codes::TypesOf(static_cast<codes::CovidCredit>(credit));
    PaycheckPtr self = GetPaycheckPtr();
    auto typeAmount = [&](const char* type) {
        double v = 0;
        links::Check(self->get_EarnTypeAmount(_bstr_t(type), &v));
        return v;
    };
    double leave = typeAmount(types.leave[0]);
    // A credit may have one or two leave types; a null second entry means there is no other to
    // add.
    if (types.leave[1]) leave += typeAmount(types.leave[1]);
    double memo = typeAmount(types.memoInsurance);
    double total = leave + memo;
    // The tax is computed on the leave without the memo insurance. With leave of 1000, insurance
    // of 200 and an employer rate of 0.0145 with no exempt deductions, it adds 14.50 for a total
    // of 1214.50. Employer Social Security joins only for credits whose types ask for it.
    total += CalcEmployerMedicareForCredit(tax, leave);
    if (types.employerSocialSecurity) total += CalcEmployerSocialSecurityForCredit(tax, leave);
    return ::round(total, places);
}

// The credit picks the earning types while the tax passed in supplies the rounding table and the
// employer families. Nothing here compares the two, so the caller must pass a tax of this credit;
// the same holds for the next three getters.
double CEPaycheck::GetCovidSickCreditAmount(IKVTETax* tax) {
    return CovidCreditAmount(tax, static_cast<int>(codes::CovidCredit::Sick));
}
double CEPaycheck::GetCovidFamilyCreditAmount(IKVTETax* tax) {
    return CovidCreditAmount(tax, static_cast<int>(codes::CovidCredit::Family));
}
double CEPaycheck::GetCovidArpaSickCreditAmount(IKVTETax* tax) {
    return CovidCreditAmount(tax, static_cast<int>(codes::CovidCredit::ArpaSick));
}
double CEPaycheck::GetCovidArpaFamilyCreditAmount(IKVTETax* tax) {
    return CovidCreditAmount(tax, static_cast<int>(codes::CovidCredit::ArpaFamily));
}

double CEPaycheck::GetCovidLeaveShare(IKVTETax* held) {
    TaxPtr tax(held);
    PaycheckPtr self = GetPaycheckPtr();
    double leave = 0;
    for (const char* type : codes::kCovidLeaveShareTypes) {
        double v = 0;
        links::Check(self->get_EarnTypeAmount(_bstr_t(type), &v));
        leave += v;
    }
    // The leave is added to the tax's taxable earnings to form the whole. Leave of 300 beside
    // taxable earnings of 700 gives 0.3, so the deduction pass lowers the employer's Social
    // Security by 70 for a deduction of 100. A whole of 0 gives a share of 0 instead of a division
    // by zero.
    double total = GetTaxableEarnings(tax) + leave;
    return total == 0 ? 0 : leave / total;
}

LONG CEPaycheck::IsCovidTaxWithoutSpecialCode(IKVTETax* held, DATE date) {
    TaxPtr tax(held);
    // The code is tested before the table is fetched, so a tax outside the COVID codes returns 0
    // without a table lookup that could fail. A calculation method made only of blanks counts as
    // empty after the trim.
    if (!codes::IsCovidTaxCode(KeptTaxCode(tax).GetString())) return 0;
    CString special = RecordText(TaxTableOf(tax, date), "calcMethod");
    special.Trim();
    return special.IsEmpty() ? 1 : 0;
}

// The excess over what the maximum leaves open moves to the over-limit earning code; it is taken
// off the paid lines of the type, last first. Dropped, memo and employer lines were not counted in
// the paycheck's pay of the type, so they give nothing back either.
void CEPaycheck::ApplyCovidCreditLimit(CString earnType, double maximum) {
    // The lock is held to the end because the excess is worked out from the same lines that are
    // changed further down.
    CSingleLock lock(&EntitySync, TRUE);
    COleDateTime checkDate = GetCheckDate();
    double current = 0;
    links::Check(GetPaycheckPtr()->get_EarnTypeAmount(_bstr_t(earnType.GetString()), &current));
    CollectionPtr earnings = GetCompanyEarnings();
    double used = GetYtdAmountByEarnType(earnType, checkDate);
    // For a 2021 check the maximum covers both years, so the amount up to the end of 2020 counts
    // as used too.
    if (checkDate.GetYear() == 2021) used += GetYtdAmountByEarnType(earnType, COleDateTime(2020, 12, 31, 0, 0, 0));
    // With a maximum of 5000, 4000 used and 1500 on this paycheck, 1000 remains, 1000 is allowed
    // and 500 is excess. If the maximum is already used up, the whole current pay is excess.
    double remaining = maximum - used > 0 ? maximum - used : 0;
    double allowed = remaining > current ? current : remaining;
    double excess = current - allowed;
    if (excess <= 0) return;

    // The over-limit earning is found by its type, which is the limited type followed by " T"; the
    // first company earning of that type with a code is taken.
    CString overType = earnType + " T";
    CString overCode;
    for (LONG i = 0; i < CountOf(earnings) && overCode.IsEmpty(); ++i) {
        EntityPtr earning = ItemAt(earnings, i);
        if (lines::RecordText(earning, column::kEarnType) == overType) overCode = lines::RecordText(earning, column::kEarnCode);
    }
    // This fails before a line is added or lowered, so a company without the over-limit earning
    // leaves the paycheck's lines as they were.
    if (overCode.IsEmpty()) {
        LastError = "Could not find CEarn with earnType: " + overType;
        _com_issue_error(E_FAIL);
    }
    // The excess is added under the over-limit code first and then taken off below. The new line
    // has another earning type, so the type test in the loop passes over it.
    AddDetail("E", overCode, 0, excess);
    CollectionPtr details = GetDetailItems();
    for (LONG i = CountOf(details) - 1; i >= 0 && excess > 0; --i) {
        lines::DetailPtr line = lines::At(details, i);
        if (!lines::DetIs(line, "E") || !lines::Paid(line)) continue;
        EntityPtr earning = ItemByKey(earnings, lines::Code(line));
        if (!earning) _com_issue_error(E_POINTER);
        if (lines::RecordText(earning, column::kEarnType) != earnType) continue;
        double amount = lines::Amount(line);
        // A line gives up at most its own amount. With an excess of 500, a last line of 200 drops
        // to 0 and the line of the type before it, at 1300, drops to 1000, which ends the loop.
        double take = excess > amount ? amount : excess;
        links::Check(line->put_amount(amount - take));
        excess -= take;
    }
}

