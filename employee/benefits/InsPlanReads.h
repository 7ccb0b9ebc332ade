// The members of a company insurance plan that an enrolment prices and checks with and that the
// paycheck's insurance stage posts by. A plan of the company's server is read through its own interface; any other object (a script's, another
// component's) by the member's name. Both give the same answer; a failure is raised as _com_error
// with the member's own code.
#pragma once

#include "employee/paysetup/PaySetupLinks.h"

namespace vosk::benefits {

enum class PlanTexts {
    ageBasis,
    planType,
    premiumBasis,
    dedFreqCalc,
    coverageEndRule,
    coverageStartRule,
    erContributionBasis,
    familyLabel,
    premiumFunction,
    DedCode,
    s125DedCode,
    spreadMethod,
    calcType,
    comment,
    erEarnCode,
    ScriptFunction,
};
enum class PlanNumbers {
    minimumAmount,
    maximumAmount,
    maximumSalary,
    coveragePercent,
    erContribution,
    erContributionMax,
    coverageUnit,
    erMonthlyMax,
    planDate,  // a date, read as the number it is
};
enum class PlanLongs {
    ageAsOfJanuary1,
    multipleChildren,
    bankAccountRequired,
    coverageRoundTo,
    coverageRoundMode,
    subtractCredit,
    maximumChildren,
    maximumChildAge,
    ageRated,
    compensationBased,
    DeductNetOfContribution,
    payeePayment,
};

CString PlanText(IUnknown* plan, PlanTexts member);
double PlanNumber(IUnknown* plan, PlanNumbers member);
LONG PlanLong(IUnknown* plan, PlanLongs member);
// The plan's own date ages are taken on (`ageDate`); 0 when it has none.
DATE PlanAgeDate(IUnknown* plan);
// The plan's label for custom tier `n`, 1 to 4.
CString PlanCustomLabel(IUnknown* plan, int n);
// The plan's monthly premium rate of a tier column for an age on a date (`Premium`).
double PlanPremium(IUnknown* plan, LONG age, const char* column, DATE checkDate);
// A column of one of the plan's age-banded tables for an age on a date (`BandAmount`).
double PlanBandAmount(IUnknown* plan, const char* table, LONG age, const char* column, DATE date);

// The class of a company employee status code (`statusType`, "T" for terminated), which ends an
// enrolment's coverage by the plan's rule; read the same two ways as the plan.
CString StatusTypeOf(IUnknown* statusCode);

}  // namespace vosk::benefits
