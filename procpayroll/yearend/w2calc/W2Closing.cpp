#include "procpayroll/yearend/w2calc/W2Closing.h"

#include <algorithm>
#include <optional>

#include "outside/kvtmisc/numbers.h"
#include "procpayroll/yearend/YearEndBlocks.h"

namespace vosk::yearend {

W2CheckKeyRange CalcW2CreditRange(const COleDateTime& yearEnd) {
    const long year = yearEnd.GetYear();
    const long startMonth = year == 2010 ? 3 : 1;
    const long startDay = year == 2010 ? 19 : 1;
    W2CheckKeyRange range;
    range.start = year * 1000000 + startMonth * 10000 + startDay * 100 + 1;
    range.end = year * 1000000 + yearEnd.GetMonth() * 10000L + yearEnd.GetDay() * 100L + 99;
    return range;
}

bool CalcW2IsSocialSecurityCredit(const CString& det, const CString& detCode) {
    return det == "T" && detCode.GetLength() >= 2 && detCode.Left(2) == "SS" && detCode.Right(2) == "CR";
}

namespace {

// A repaired box keeps the two decimals of every amount of the block.
void SetAmount(CPropertiesBlock& federal, const CString& key, double value) {
    federal.SetAt(key, fmt(value, 2));
}

}  // namespace

W2UncollectedTipTax CalcW2UncollectedTipTax(const W2TipTaxFigures& f, const W2RateLookup& rate) {
    // Each rate is read once, and only when a figure needs it.
    std::optional<double> ssRate, medRate;
    auto rateOf = [&rate](std::optional<double>& kept, const char* code) {
        if (!kept) kept = rate(code);
        return *kept;
    };
    // What the wages should have been taxed.
    const double expectedMedicare = f.medicareWages != 0 ? f.medicareWages * rateOf(medRate, "MED") : 0;
    const double expectedSocialSecurity =
        f.ssTips + f.ssWages != 0 ? (f.ssTips + f.ssWages) * rateOf(ssRate, "SS") : 0;
    const double ssDifference = f.ssTax - expectedSocialSecurity;
    const double medDifference = f.medicareTax - expectedMedicare;

    // Box 12 code A is "the employee social security or Railroad Retirement Tax Act (RRTA) tax on
    // all of the employee's tips that you could not collect because the employee did not have
    // enough funds from which to deduct it", code B "the employee Medicare tax or RRTA Medicare tax
    // on tips that you could not collect" (IRS, General Instructions for Forms W-2 and W-3, 2025,
    // box 12 codes A and B). So a tax short of its wages times the rate is uncollected tax on tips
    // only for an employee with tips in box 7, and only up to the tax on those tips: the rest of a
    // shortfall (a year's roundings check by check, a tax not withheld on wages) is no tax on tips,
    // and an employee without tips has none. Allocated tips (box 8) do not count: nothing is
    // withheld on them, the employee reports their tax himself. Two cents of rounding over the
    // year are no shortfall either; the margin keeps a difference of exactly two cents, held as a
    // double just past it, on the same side.
    const double tolerance = -0.02 - 1e-9;
    W2UncollectedTipTax out;
    if (f.ssTips > 0) {
        if (ssDifference < tolerance)
            out.socialSecurity = std::min(-ssDifference, round(f.ssTips * rateOf(ssRate, "SS"), 2));
        if (medDifference < tolerance)
            out.medicare = std::min(-medDifference, round(f.ssTips * rateOf(medRate, "MED"), 2));
    }
    return out;
}

bool CalcW2CloseSocialSecurityAndMedicare(CPropertiesBlock& federal, const W2BoxKeyLookup& boxKey,
                                          const W2RateLookup& rate) {
    std::optional<CString> k3 = boxKey("3");
    if (!k3) return false;
    std::optional<CString> k5 = boxKey("5");
    if (!k5) return false;
    const double ssWages = federal.GetValueDouble(*k3);
    const double medWages = federal.GetValueDouble(*k5);
    const double ssSickPay = federal.GetValueDouble(*k3 + "3PSP");
    const double medSickPay = federal.GetValueDouble(*k5 + "3PSP");
    if (medSickPay > 0 && medWages < 0) SetAmount(federal, *k5, medWages + medSickPay);

    std::optional<CString> k7 = boxKey("7");
    if (!k7) return false;
    double ssTips = federal.GetValueDouble(*k7);

    std::optional<CString> k4 = boxKey("4");
    if (!k4) return false;
    std::optional<CString> k6 = boxKey("6");
    if (!k6) return false;
    std::optional<CString> k12a = boxKey(kW2BoxUncollectedSocialSecurity);
    if (!k12a) return false;
    std::optional<CString> k12b = boxKey(kW2BoxUncollectedMedicare);
    if (!k12b) return false;
    // The shortfalls are of the amounts before any repair.
    const W2UncollectedTipTax uncollected = CalcW2UncollectedTipTax(
        {ssWages, ssTips, medWages, federal.GetValueDouble(*k4), federal.GetValueDouble(*k6)}, rate);
    if (uncollected.socialSecurity != 0) YearEndAddAmount(federal, uncollected.socialSecurity, *k12a);
    if (uncollected.medicare != 0) YearEndAddAmount(federal, uncollected.medicare, *k12b);

    if (ssWages < 0) {
        if (ssTips > 0) {
            double box3 = ssWages;
            if (ssSickPay > 0) box3 += ssSickPay;
            if (box3 < 0) {
                ssTips += box3;
                box3 = 0;
            }
            SetAmount(federal, *k7, ssTips);
            SetAmount(federal, *k3, box3);
        } else if (ssSickPay > 0) {
            SetAmount(federal, *k3, ssSickPay + ssWages);
        }
    }
    return true;
}

}  // namespace vosk::yearend
