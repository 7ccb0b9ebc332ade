// The work records of a paycheck's labor distribution and workers' compensation builds, and the
// cent-exact sharing of amounts over workers' compensation records.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/oledatetime.h"

// One labor distribution line in memory. Its key (IsSameKey) is the cost centres, the job code and
// the workers' compensation class.
class CTempLaborDistributionItem {
public:
    CString det;
    CString detCode;
    CString cc1, cc2, cc3, cc4, cc5;
    CString jobCode;
    double hours = 0;
    double rate = 0;
    double amount = 0;
    double ratio = 0;  // the line's share of a spread deduction, memo earning or tax
    CString rateCode;
    COleDateTime beginDate{0.0};
    COleDateTime endDate{0.0};
    CString TransType;
    CString shift;
    CString wcc;
    CString Comment;

    // 1 when the keys are equal (exact, case-sensitive), else 0.
    int IsSameKey(const CTempLaborDistributionItem& other) const {
        return cc1 == other.cc1 && cc2 == other.cc2 && cc3 == other.cc3 && cc4 == other.cc4 && cc5 == other.cc5 &&
               jobCode == other.jobCode && wcc == other.wcc;
    }
};

// One future workers' compensation row: its class and labor keys, and its figures.
class CWCEntry {
public:
    CString wcc;
    CString cc1, cc2, cc3, cc4, cc5;
    CString jobCode;
    double totalHours = 0;
    double totalWages = 0;
    double subjectHours = 0;
    double subjectWages = 0;
    double premiumAmount = 0;
    double premiumAmount2 = 0;

    bool IsSameKey(const CWCEntry& other) const {
        return wcc == other.wcc && cc1 == other.cc1 && cc2 == other.cc2 && cc3 == other.cc3 && cc4 == other.cc4 &&
               cc5 == other.cc5 && jobCode == other.jobCode;
    }
};

using CWCEntryArray = CArray<CWCEntry, CWCEntry&>;
using CLaborItemArray = CArray<CTempLaborDistributionItem, CTempLaborDistributionItem&>;

namespace vosk::paycheck {

// Scales the records' subject wages to `target` (each target/total of its wages, to the cent) and
// pushes the rounding rest a cent at a time over the records that hold at least a cent, so that
// they add up to `target`. A record without wages never takes a cent. `total` is not 0.
void PennyProrate(CWCEntryArray& entries, double target, double total);

// Shares `amount` over the records' premium amount (premium amount 2 for the second form) in
// proportion to their subject hours (hoursBasis) or subject wages; the shares add up to the
// amount to the cent.
void AllocatePremiumAmount(CWCEntryArray& entries, double amount, long hoursBasis);
void AllocatePremiumAmount2(CWCEntryArray& entries, double amount, long hoursBasis);

// A class's subject wages `wages` held to the yearly wage `limit` (0: none), given the wages to date,
// which then grow by the result. Past the limit a negative (void) amount gives back only what brings
// the wages below the limit again, so it never turns positive.
double CapSubjectWages(double limit, double& wagesToDate, double wages);

// Whether a record becomes a workers' compensation row: it carries total or subject wages.
inline bool BecomesRow(const CWCEntry& entry) { return entry.totalWages != 0 || entry.subjectWages != 0; }

// The policy year holding `reference` whose anniversary is the month and day of `policyDate`:
// from the anniversary on or before `reference` to the day before the next one.
void PolicyYear(const COleDateTime& reference, const COleDateTime& policyDate, COleDateTime& start,
                COleDateTime& end);

}  // namespace vosk::paycheck
