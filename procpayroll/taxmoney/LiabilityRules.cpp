#include "procpayroll/taxmoney/LiabilityRules.h"

#include <algorithm>

#include "outside/kvtmisc/numbers.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::procpayroll::taxmoney {

CString FindFitw3p(const std::vector<TaxCodeSpan>& codes, DATE checkDate) {
    for (const TaxCodeSpan& c : codes) {
        // An empty end date leaves the record open-ended.
        if (c.startDate > checkDate || (c.endDate != 0 && c.endDate < checkDate)) continue;
        if (c.tcode.GetLength() >= 4 && c.tcode.Left(4) == "FITW" && c.tcode.Right(2) == "3P") return c.tcode;
    }
    return "FITW";
}

CString CompanyCodeOf(const CString& tcode, const CString& transtype) {
    if (transtype == "C" && tcode == "SS43PR-R") return "SS43PRR-CR";
    return tcode;
}

double HoursAboveLimit(double rate, double limit, double quarterHours, double payrollHours) {
    double perHour = rate * 0.00001;
    if (quarterHours <= limit) return 0;
    double excess = quarterHours - limit;
    // Money is kept to the cent like every other liability amount.
    return ::round(perHour * std::min(excess, payrollHours), 2);
}

double WagesTimesRate(double taxable, double rate) {
    return ::round(taxable * rate, 2);
}

double MoDiscountEarned(double mo) {
    double d = ::round(mo * 0.02, 2);
    if (d > 100) d = ::round((mo - 5000) * 0.01, 2) + 100;
    if (d > 150) d = ::round((mo - 10000) * 0.005, 2) + 150;
    return ::round(d, 2);
}

double MoDiscountChange(double earned, double booked) {
    // To the cent: a change of 0.40 is booked as 0.40, not dropped as a whole unit would be.
    return ::round(earned - booked, 2);
}

CString CreditModeLetter(DATE checkDate) {
    COleDateTime from(2021, 4, 1, 0, 0, 0);
    return checkDate >= from.m_dt ? CString("A") : CString("");
}

namespace {

Liability* FirstOf(std::vector<Liability>& rows, const CString& code) {
    for (Liability& row : rows)
        if (row.tcode == code) return &row;
    return nullptr;
}

}  // namespace

bool HasSocialSecurityToDefer(const std::vector<Liability>& rows, const CString& variant) {
    CString code = "SS" + variant + "-R";
    for (const Liability& row : rows)
        if (row.tcode == code) return row.amount != 0;
    return false;
}

bool DeferSocialSecurity(std::vector<Liability>& rows, const CString& variant, const Liability& entry) {
    Liability* source = FirstOf(rows, "SS" + variant + "-R");
    if (!source || source->amount == 0) return false;
    double whole = source->amount;
    Liability a = entry, b = entry;
    a.guid.Empty();
    b.guid.Empty();
    a.tcode = "SS" + variant + "COVID21-R";
    b.tcode = "SS" + variant + "COVID22-R";
    a.transtype = b.transtype = "L";
    a.taxable = b.taxable = 0;
    a.amount = ::round(whole / 2, 2);
    b.amount = ::round(whole - a.amount, 2);
    a.changed = b.changed = true;
    source->amount = 0;
    source->changed = true;
    // The source pointer is not used past this point: the vector may move its rows.
    rows.push_back(a);
    rows.push_back(b);
    return true;
}

CreditSums SumCreditBases(const std::vector<Liability>& rows, const CString& m, const CString& v) {
    CreditSums sums;
    const CString base[] = {"FITW" + v, "MED" + v, "MED" + v + "-R", "MED" + v + "-HI", "SS" + v, "SS" + v + "-R"};
    for (const Liability& row : rows) {
        const CString& c = row.tcode;
        if (std::find(std::begin(base), std::end(base), c) != std::end(base))
            sums.federalBase += row.amount;
        else if (c == "C" + m + v + "S-CR")
            sums.s += row.amount;
        else if (c == "C" + m + v + "F-CR")
            sums.f += row.amount;
        else if (c == "C" + v + "ERC-CR")
            sums.erc += row.amount;
        else if (c == "C" + v + "COBRA-CR")
            sums.cobra += row.amount;
    }
    return sums;
}

double LowerCredit(std::vector<Liability>& rows, const CString& code, double cut) {
    double taken = 0;
    for (Liability& row : rows) {
        if (cut <= 0) break;
        if (row.tcode != code) continue;
        double part = std::min(cut, row.amount);
        if (part <= 0) continue;
        row.amount = ::round(row.amount - part, 2);
        row.changed = true;
        cut = ::round(cut - part, 2);
        taken += part;
    }
    return ::round(taken, 2);
}

double ErcQuarterRemaining(bool quarterLimitOn, double limit, double takenByOthers) {
    if (!quarterLimitOn || limit == 0) return kNoLimit;
    return limit - takenByOthers;
}

double LimitErcToQuarter(std::vector<Liability>& rows, const CString& v, double total, double allowance,
                         bool* limited) {
    if (limited) *limited = false;
    // Other payrolls of the quarter may already have taken more than the limit: then nothing is
    // left, never a negative credit that would enlarge the cuts of the other credits.
    allowance = std::max(allowance, 0.0);
    if (allowance >= total) return total;
    if (limited) *limited = true;
    LowerCredit(rows, "C" + v + "ERC-CR", ::round(total - allowance, 2));
    return allowance;
}

bool LimitCovidCredits(std::vector<Liability>& rows, const CString& m, const CString& v, double ercAllowance,
                       bool* ercLimited) {
    CreditSums sums = SumCreditBases(rows, m, v);
    double erc = LimitErcToQuarter(rows, v, sums.erc, ercAllowance, ercLimited);
    double credits = erc + sums.s + sums.f + sums.cobra;
    if (sums.federalBase >= credits) return false;
    double excess = ::round(credits - sums.federalBase, 2);
    auto share = [&excess](double credit) {
        double cut = std::max(0.0, std::min(excess, credit));
        excess = ::round(excess - cut, 2);
        return cut;
    };
    double cobraCut = share(sums.cobra);
    double ercCut = share(erc);
    double fCut = share(sums.f);
    double sCut = share(sums.s);
    LowerCredit(rows, "C" + v + "COBRA-CR", cobraCut);
    LowerCredit(rows, "C" + v + "ERC-CR", ercCut);
    LowerCredit(rows, "C" + m + v + "F-CR", fCut);
    LowerCredit(rows, "C" + m + v + "S-CR", sCut);
    return true;
}

}  // namespace vosk::procpayroll::taxmoney
