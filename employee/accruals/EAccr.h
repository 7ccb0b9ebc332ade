// CEAccr: an employee's accrual record (table "EAccr", "EAccrPrecalc" in pre-calculation): the
// running balances of hours and dollars of one accrual code, the employee's own limits and
// overrides, the probation state and the dates of the last accrual and the last clearing.
//
// Beside its columns it answers what the payroll's accrual step and the paycheck's usage stage
// ask of one accrual at a date: the probation status, the chart line of the length of service,
// the usable balance, and the banked, total and maximum figures. The company's accrual code,
// frequency and status codes are the company component's records, reached by member name.
#pragma once

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/ModeTables.h"
#include "employee/runtime/resource.h"
#include "platform/mfc/sync.h"

class CEAccr : public KVT_ENTITY_BASE(CEAccr, EAccr) {
public:
    KVT_ENTITY_CLASS(CEAccr, IKVTEAccr, IDR_EAccr)

    CEAccr();
    ~CEAccr() override;

    // ------------------------------------------------------------------------------ IKVTEAccr
    // The accrual's postings, newest first (always of the history table, whatever the mode).
    HRESULT get_History(IKVTCollection** pVal) override;
    // The company's accrual code of `bcode`; E_FAIL when the company has none.
    HRESULT get_CAccr(IDispatch** pVal) override;
    // The code's chart line for the length of service at serviceDate: of the lines whose months
    // of service do not exceed it, the last in chart order. S_FALSE and null when there is none.
    HRESULT get_CAccrChart(DATE serviceDate, IKVTEntity** pVal) override;
    // Sums of the bank rows that hold hours (0 when the code keeps no bank).
    HRESULT get_BankedAvailableDollars(double* pVal) override;
    HRESULT get_BankedAvailableHours(double* pVal) override;
    // The bank rows of the employee and code, of the table of the record's mode.
    HRESULT get_BankBalances(IKVTCollection** pVal) override;
    // How much more may be used by the chart line's limit (hours, or dollars for a dollar-based
    // code); the largest double when no line or no limit applies.
    HRESULT get_Usable(DATE serviceDate, double* pVal) override;
    // The part of a requested balance that may be used, in hours and dollars kept in proportion.
    HRESULT GetUsableBalance(DATE serviceDate, double AvailableBalanceHours, double AvailableBalanceDollars,
                             double* UsableBalanceHours, double* UsableBalanceDollars) override;
    HRESULT get_TotalAvailableHours(double* pVal) override;
    HRESULT get_BalanceMaxOverride(double* pVal) override;
    HRESULT get_TotalMaxOverride(double* pVal) override;
    // Where the employee stands against the code's probation at a date; may rewrite itemStatus
    // (unsaved). Bases the record does not know are asked of the accrual extension.
    HRESULT ComputeProbation(DATE dtServiceOptionDate, ProbationStatus* ret) override;
    HRESULT get_Company(IKVTEntity** pVal) override;
    HRESULT get_Employee(IKVTEntity** pVal) override;
    HRESULT Process(LONG blockAccrualAccumulation, LONG precalc, INT nPass, INT checkSequence, DATE rawCheckDate,
                    DATE rawServiceOptionDate, IKVTCollection* rawParentCollection, IKVTEntity* rawCheck,
                    IKVTEntity* rawCalendar, IKVTProgress* rawProgress,
                    LONG booShowActiveAccrualRelatedWarnings) override;

    // ------------------------------------------------------------------------------ framework
    // The mode chooses the table: 0 "EAccr", 1 "EAccrPrecalc"; any other mode is E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;
    HRESULT KillChildCollections() override;
    // Requires the code, and a last accrue date where the code's frequency needs one to know when
    // the next accrual is due (not asked of the administrator "ROOT").
    HRESULT ImplCanSaveChanges(int* pbCanSave) override;
    // Start date by the company's option, end date 2100-12-31, zero rate and balances.
    HRESULT ImplApplyDefaults() override;

    // ------------------------------------------------------------------------------ pure rules
    // Whole months from `from` to `to` (a month is complete on the same day of a later month);
    // negative when `to` lies before `from`.
    static LONG Months(DATE from, DATE to);
    // The probation state machine of one evaluation at `serviceDate`: the status before it
    // ("P", "A", "R" or anything else), the code's period and basis, whether the employee's status
    // is of the terminated type, and the start date the basis counts from (0 when it has none).
    struct Probation {
        CString status;        // the status after the evaluation
        ProbationStatus result = NotInProbation;
    };
    static Probation EvaluateProbation(const CString& status, LONG period, const CString& basis, bool terminated,
                                       DATE start, DATE serviceDate);

private:
    vosk::paysetup::EntityPtr GetCAccr();
    // The code, or _com_error(hr) with a text naming it when the company has none.
    vosk::paysetup::EntityPtr CodeOr(HRESULT hr);
    IKVTEntity* GetCompany();
    IKVTEntity* GetEmployee();
    // The accrual's length-of-service date: its own, else the employee's adjusted seniority date,
    // else the hire date; 0 when none is a usable date.
    DATE LengthOfServiceDate();
    ProbationStatus ComputeProbationStatus(DATE serviceDate, IKVTEntity* code);
    double BankedSum(const char* column, double* pVal);

    vosk::paysetup::EntityPtr m_heldCode;  // the code, while Process runs
    CCriticalSection m_historySync;  // guards m_history and KillChildCollections
    IKVTCollection* m_history = nullptr;
    IKVTCollection* m_bankBalances = nullptr;
    vosk::paysetup::RecordLink m_company, m_employee;
};
