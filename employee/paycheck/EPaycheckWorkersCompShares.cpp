// Cent-exact sharing over workers' compensation records: the proration of subject wages to a
// wage limit, and the premium amounts shared by hours or wages.
#include <cmath>

#include "employee/paycheck/EPaycheckWorkRecords.h"
#include "outside/kvtmisc/numbers.h"

namespace vosk::paycheck {

void PennyProrate(CWCEntryArray& entries, double target, double total) {
    INT_PTR n = entries.GetSize();
    if (n == 0 || total == 0) return;
    double sum = 0;
    for (INT_PTR i = 0; i < n; ++i) {
        CWCEntry& e = entries[i];
        e.subjectWages = ::round(target / total * e.subjectWages, 2);
        sum += e.subjectWages;
    }
    double rest = ::round(target - sum, 2);
    for (int pass = 0; pass < 10 && std::fabs(rest) > 0.009; ++pass) {
        double step = rest > 0 ? 0.01 : -0.01;
        bool moved = false;
        for (INT_PTR i = 0; i < n && std::fabs(rest) >= 0.005; ++i) {
            CWCEntry& e = entries[i];
            if (std::fabs(e.subjectWages) < 0.005) continue;
            e.subjectWages = ::round(e.subjectWages + step, 2);
            rest = ::round(rest - step, 2);
            moved = true;
        }
        if (!moved) break;
    }
}

namespace {

void Allocate(CWCEntryArray& entries, double amount, long hoursBasis, double CWCEntry::*target) {
    INT_PTR n = entries.GetSize();
    if (n == 0) return;
    auto weight = [&](const CWCEntry& e) { return hoursBasis ? e.subjectHours : e.subjectWages; };
    double total = 0;
    for (INT_PTR i = 0; i < n; ++i) total += weight(entries[i]);
    if (total != 0)
        for (INT_PTR i = 0; i < n; ++i) entries[i].*target = ::round(amount * weight(entries[i]) / total, 2);
    double sum = 0;
    for (INT_PTR i = 0; i < n; ++i) sum += entries[i].*target;
    double rest = ::round(amount - sum, 2);
    if (std::fabs(rest) < 0.005) return;
    double step = rest > 0 ? 0.01 : -0.01;
    for (INT_PTR i = 0; i < n && std::fabs(rest) >= 0.005; ++i) {
        double& value = entries[i].*target;
        if (std::fabs(value) < 0.005) continue;
        value = ::round(value + step, 2);
        rest = ::round(rest - step, 2);
    }
    // What no share could take goes whole to the first record.
    if (std::fabs(rest) > 0.009) entries[0].*target = ::round(entries[0].*target + rest, 2);
}

}  // namespace

double CapSubjectWages(double limit, double& wagesToDate, double wages) {
    if (limit != 0) {
        double total = wagesToDate + wages;
        if (wagesToDate >= limit && total >= limit) wages = 0;
        else if (wagesToDate >= limit) wages = total - limit;
        else if (total > limit) wages = limit - wagesToDate;
    }
    wagesToDate += wages;
    return wages;
}

namespace {

// The day of `year` with the month and day given; 29 February in a year without it is 28 February.
COleDateTime Anniversary(int year, int month, int day) {
    COleDateTime d(year, month, day, 0, 0, 0);
    if (d.GetStatus() != COleDateTime::valid && month == 2 && day == 29) d = COleDateTime(year, 2, 28, 0, 0, 0);
    return d;
}

}  // namespace

void PolicyYear(const COleDateTime& reference, const COleDateTime& policyDate, COleDateTime& start,
                COleDateTime& end) {
    int month = policyDate.GetMonth(), day = policyDate.GetDay();
    start = Anniversary(reference.GetYear(), month, day);
    if (start.m_dt > static_cast<double>(static_cast<long long>(reference.m_dt)))
        start = Anniversary(reference.GetYear() - 1, month, day);
    end = COleDateTime(Anniversary(start.GetYear() + 1, month, day).m_dt - 1);
}

void AllocatePremiumAmount(CWCEntryArray& entries, double amount, long hoursBasis) {
    Allocate(entries, amount, hoursBasis, &CWCEntry::premiumAmount);
}

void AllocatePremiumAmount2(CWCEntryArray& entries, double amount, long hoursBasis) {
    Allocate(entries, amount, hoursBasis, &CWCEntry::premiumAmount2);
}

}  // namespace vosk::paycheck
