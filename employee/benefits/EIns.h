// CEIns: an insurance enrolment of an employee (table "EIns"): which company plan (`icode`), for
// which dates, with which overrides of the plan's premium, coverage, tier and employer
// contribution, and the figures the last recalculation stored.
//
// Its computed members give the paycheck's insurance stage everything it posts: the coverage
// window, the insurance age, the coverage tier, the pay periods a year, the annual coverage and
// premium, the monthly and per-period premium and employer contribution, and the recalculation
// that stores them in the calculated columns. They read the enrolment's columns through the
// framework's typed field operations and the company plan, the employee and the company late-bound
// by member name.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEIns : public KVT_ENTITY_BASE(CEIns, EIns) {
public:
    KVT_ENTITY_CLASS(CEIns, IKVTEIns, IDR_EIns)

    CEIns();
    ~CEIns() override;

    // ------------------------------------------------------------------------------ IKVTEIns
    HRESULT get_CoveredDependents(IKVTCollection** pVal) override;
    HRESULT get_CoveredBeneficiaries(IKVTCollection** pVal) override;
    HRESULT get_Documents(IKVTCollection** pVal) override;
    HRESULT get_CInsPlan(DATE checkDate, IKVTEntity** pVal) override;
    HRESULT get_CoverageStart(DATE checkDate, DATE* pVal) override;
    HRESULT get_CoverageEnd(DATE checkDate, DATE* pVal) override;
    HRESULT get_CalcAge(DATE checkDate, LONG* pVal) override;
    HRESULT get_DepPlan(DATE checkDate, BSTR* pVal) override;
    HRESULT get_TimesPerYear(LONG* pVal) override;
    HRESULT get_AnnualCoverage(DATE checkDate, double* pVal) override;
    HRESULT get_AnnualPremium(DATE checkDate, double* pVal) override;
    // The premium a plan of premium basis "C" has its script function work out, with the
    // employee's latest paycheck held for the script; 0 for any other plan. A failed evaluation
    // is a failure; the paycheck is let go on every path.
    HRESULT get_CalculatePremium(DATE checkDate, double* pVal) override;
    HRESULT get_Cost(DATE checkDate, double* pVal) override;
    HRESULT get_Credit(DATE checkDate, double* pVal) override;
    HRESULT get_MonthlyPremium(DATE checkDate, double* pVal) override;
    HRESULT get_PayPeriodPremium(DATE checkDate, double* pVal) override;
    HRESULT get_MonthlyContributionAmount(DATE checkDate, double* pVal) override;
    HRESULT get_PayPeriodContribution(DATE checkDate, double* pVal) override;
    HRESULT get_PerPayPeriodCoverageAmount(DATE checkDate, DATE* pVal) override;
    HRESULT get_DeductionAmount(DATE checkDate, double* pVal) override;
    HRESULT get_CalculateValues(DATE checkDate, LONG* pVal) override;
    HRESULT get_CalcCoverageStartDate(DATE* pVal) override;

    // The plan's cost of one coverage unit, and the coverage it credits, for the enrolment's tier
    // and age band on a check date; 0 for a new or waived enrolment, a check date before the
    // coverage start (for the credit also after its end), an age below every band, a tier the
    // table has no column for, and whatever cannot be read.
    double Cost(DATE checkDate);
    double Credit(DATE checkDate);

    // While one computed member runs (with every member it calls), the plans it looked up by
    // date, the plan date, the people covered on a date and the pay periods (the employee's and the
    // enrolment's) are kept: inside one call nothing changes the enrolment's plan code, dates or
    // tier, the company's plans, the covered dependents or the employee's pay frequency, and the
    // call would otherwise ask for them again for each figure it works out. The outermost member
    // opens the keeping and drops what it kept when it returns, so the next call reads them afresh.
    // A caller that asks several members in a row while none of those can change (the paycheck's
    // insurance stage, for one enrolment in one pass) opens a scope around them itself, so they
    // share what the first of them read.
    class CallScope {
    public:
        explicit CallScope(CEIns& ins) : ins_(ins) { ++ins_.m_callDepth; }
        ~CallScope() {
            if (--ins_.m_callDepth == 0) {
                ins_.m_keptPlans.clear();
                ins_.m_keptCovered.clear();
                ins_.m_keptPlanDate = false;
                ins_.m_keptPaidPerYear = false;
                ins_.m_keptTimesPerYear = false;
                ins_.m_keptCoverageEnds.clear();
                ins_.m_keptAges.clear();
            }
        }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        CEIns& ins_;
    };
    // What the members had to warn of since the last call, each text once, and the list emptied:
    // a covered-dependent row naming a person who is not (or no longer) a dependent of the
    // employee is left out of the tier and the per-person prices, and named here.
    std::vector<CString> TakeWarnings();

    // The plan in force on a date as the members read it: while a scope is open, the one kept
    // with the members' own reads. Null when no plan is in force. For reading only: a caller that
    // hands the plan on to be changed asks get_CInsPlan for a copy of its own.
    vosk::paysetup::EntityPtr PlanOn(DATE date);

    // ------------------------------------------------------------------------------ framework
    HRESULT ImplApplyDefaults() override;
    // Refuses a save whose dates are out of order, whose flexible-spending or dependent-care
    // election or override coverage lies outside the plan's annual bounds, or that lacks the 3rd
    // party bank data its plan requires; every failed rule adds its text to LastError.
    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT KillChildCollections() override;

    // ------------------------------------------------------------------------------ pure rules
    // "WAIVED" in any letter case marks a waived enrolment.
    static bool IsWaivedTier(const CString& tier);

    // Where a check date stands among the pay dates of its calendar month for a pay frequency:
    // how many there are, and whether it is the first, the last, and the extra one (the fifth
    // weekly or third biweekly check). "S" has two a month, "M" one; another frequency none.
    struct MonthPosition {
        LONG count = 0;
        bool first = false;
        bool last = false;
        bool extra = false;
    };
    static MonthPosition PositionInMonth(DATE checkDate, const CString& payFrequency);

    // A monthly amount spread over one pay date by a spreading method ("Annualize" over
    // `periodsPerYear`, "Equal", "Exact", "M 1st", "M Last", "No 5th"); 0 for another method, and
    // for a method that divides by a count or a number of periods that is 0. "Exact" gives every
    // pay date the amount rounded to the cent and the last one of the month what is left, so the
    // month adds up to the monthly amount.
    static double Spread(const CString& method, double monthly, const MonthPosition& position,
                         double periodsPerYear);

    // Coverage rounded to a multiple of `unit`: mode 1 up, 2 down, otherwise to the nearest
    // (halves away from zero); a unit of 0 leaves it as it is.
    static double RoundToMultiple(double value, LONG unit, LONG mode);

    // The first covered day under a plan's waiting rule ("HireDate", "90Days", "3Months",
    // "FirstOfMonth3Months", "FirstOfMonth", "January1st", "FirstOfMonth30Days",
    // "FirstOfMonth60Days", "FirstOfMonth90Days", "EligibilityDate", "EligibilityDateCalc"),
    // counted from the service date `base`; the eligibility rules take `eligible` when it is a
    // valid date. False, with *start untouched, for a rule this system does not know.
    static bool CoverageStartUnder(const CString& rule, DATE base, DATE eligible, DATE* start);

    // Pay periods a year of a flexible-spending or dependent-care enrolment that runs from `start`
    // to `end`: spans of 364 days or more are not prorated; shorter ones get their share of
    // `perYear`, cut to whole periods (a span that ends before it starts gets none).
    static LONG ProratedPeriods(DATE start, DATE end, LONG perYear);

private:
    IKVTEntity* GetCompany();
    IKVTEntity* GetEmployee();
    IKVTEntity* GetSystem();
    // The plan in force on a date; _com_error(E_FAIL) when there is none. One copy of the
    // company's plan, shared by the enrolments of the company while its plans stand: read it only.
    vosk::paysetup::EntityPtr Plan(DATE date);
    // The same for a member that reports what failed: a plan not in force raises Refusal.
    vosk::paysetup::EntityPtr PlanInForce(DATE date);
    // A failure a member reports with its own text in LastError.
    struct Refusal {
        HRESULT hr;
        CString text;
    };
    // The failing result of a member that ends on `e`: LastError becomes `what`, a colon and the
    // failed call's description (else the system's text for its code).
    HRESULT ReportFailure(const char* what, const _com_error& e);
    bool IsNew();
    // The date the enrolment's plan is taken on outside a check: the company's check date, kept
    // within the enrolment's start and end dates.
    DATE PlanDate();
    // The employee's pay dates a year; _com_error when it cannot be read.
    LONG PaidPerYear();
    bool IsWaived();
    // Whether the check date lies from the coverage start to the coverage end.
    bool InCoverageWindow(DATE checkDate);
    // The employee's annual salary on a date; 0 when it cannot be worked out.
    double SalaryOn(DATE date);
    // The method that spreads the monthly amounts: the enrolment's override, else the plan's.
    CString SpreadingMethod(IKVTEntity* plan);
    // A relationship code as the system's relationship list classes it (the code itself when the
    // list is empty or does not hold it).
    CString RelationshipClass(const CString& code);
    // The covered dependents in force on a date, in collection order, with their relationship
    // class and birth date.
    struct CoveredPerson {
        CString relationship;
        DATE birthDate = 0;
    };
    std::vector<CoveredPerson> CoveredOn(DATE checkDate);
    // What names the enrolment's covered-dependent rows among every object's (data source,
    // enrolment and employee); empty for a new enrolment.
    std::string CoveredCopyKey();
    // An amount of the tier's column of one of the plan's age-banded tables ("Cost", "Credit").
    double TierAmount(const char* table, DATE checkDate, bool toCoverageEnd);
    // The monthly premium of the employee and each covered dependent priced on their own, from
    // the premium table by each person's age and relationship class, and (with `secondSet`) the
    // sum of the same people's second-set rates in `offset`.
    double PerPersonRate(IKVTEntity* plan, DATE checkDate, LONG employeeAge, bool secondSet, double& offset);
    void ClearCalculated();
    // A child list loaded on first use and kept until KillChildCollections.
    HRESULT CachedChildren(IKVTCollection*& cache, const char* progId, IKVTCollection** pVal);

    int m_callDepth = 0;
    std::vector<std::pair<DATE, vosk::paysetup::EntityPtr>> m_keptPlans;
    std::vector<std::pair<DATE, std::vector<CoveredPerson>>> m_keptCovered;
    // The plan date (PlanDate) within the call: the company's check date and the enrolment's
    // dates stand while it runs.
    bool m_keptPlanDate = false;
    DATE m_planDate = 0;
    // The employee's pay dates a year (PaidPerYear) and the enrolment's periods a year
    // (get_TimesPerYear) within the call.
    bool m_keptPaidPerYear = false;
    LONG m_paidPerYear = 0;
    bool m_keptTimesPerYear = false;
    LONG m_timesPerYear = 0;
    // The coverage ends worked out by check date within the call: the employee's status and
    // termination date and the enrolment's end date stand while it runs.
    std::vector<std::pair<DATE, DATE>> m_keptCoverageEnds;
    // The insurance ages worked out by check date within the call: the employee's dates, the plan
    // and the covered people stand while it runs.
    std::vector<std::pair<DATE, LONG>> m_keptAges;
    // The last answer that the enrolment covers nobody, with what it was told for: the data
    // source, the enrolment's identity and where the covered-dependent table stood. It stands
    // while all three do, across calls: an enrolment is priced at every paycheck, and working out
    // the answer again takes a key put together from its fields and a look-up in the owners.
    bool m_coversNobody = false;
    CString m_coversNobodyDsn, m_coversNobodyIdentity;
    std::uint64_t m_coversNobodyWrites = 0, m_coversNobodyOutside = 0;

    std::vector<CString> m_warnings;

    vosk::paysetup::RecordLink m_company, m_employee, m_system;
    IKVTCollection* m_coveredDependents = nullptr;
    IKVTCollection* m_coveredBeneficiaries = nullptr;
    double m_annualPremium = 0;
    double m_payPeriodPremium = 0;
};
