// CEPaycheck: a paycheck, one row of a paycheck table ("EPayHist"; the calculation mode selects the
// entry, pre-calculation and manual twins), with its detail lines, labor distribution and workers'
// compensation records as child collections.
//
// Its stored fields are the column properties generated from IKVTEPaycheck. The class adds what the
// calculation needs around them: its company, employee and system object (found among its parents,
// else made and loaded once), caches of the company's code collections, of a private copy of the
// employee's tax records and of the dates that select the employee's dated records, the computed
// totals and flags, and the saving rules of the four tables.
//
// Locks: the entity lock of the framework (re-entrant) guards the detail lines and is held by most
// members for their whole run; the workers' compensation lock and the labor distribution lock guard
// their collections. Code that needs more than one takes them in that order.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "employee/paycheck/PaycheckLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/oledatetime.h"
#include "platform/mfc/sync.h"

// The paycheck's hold on the company's paycheck script host for one calculation: the host locked
// on the paycheck from Start until the context is destroyed.
class CPayScriptContext {
public:
    CPayScriptContext() = default;
    ~CPayScriptContext();
    CPayScriptContext(const CPayScriptContext&) = delete;
    CPayScriptContext& operator=(const CPayScriptContext&) = delete;

    // Finds the company among the paycheck's parents, takes its script host, hands it the progress
    // sink and locks the paycheck in it. FALSE, with the reason written to the sink, when any of it
    // fails.
    // A company without a script host ("PayScript") gives a context that holds none: the
    // calculation then runs without the host's events. `host`, when given, is used in place of the
    // company's (a calculation's own host, as tests set it).
    BOOL Start(IKVTEntity* paycheck, IDispatch* progress, IDispatch* host = nullptr);
    // The script host, or null while the context holds none.
    _com_ptr_t<IDispatch> GetScript() const { return script_; }

private:
    _com_ptr_t<IDispatch> script_;
    bool locked_ = false;
};

class CEPaycheck : public KVT_ENTITY_BASE(CEPaycheck, EPaycheck), public IKVTEPaycheckInterop {
public:
    KVT_ENTITY_CLASS_EX(CEPaycheck, IKVTEPaycheck, IDR_EPaycheck, IKVTEPaycheckInterop)

    CEPaycheck();
    ~CEPaycheck() override;

    using EntityPtr = vosk::paycheck::EntityPtr;
    using CollectionPtr = vosk::paycheck::CollectionPtr;
    using PaycheckPtr = _com_ptr_t<IKVTEPaycheck>;
    using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;

    // ------------------------------------------------------------------ framework overrides
    HRESULT SavedChanges() override { return S_OK; }
    // A copy of a paycheck carries copies of its detail lines, and none of the lines its load found.
    HRESULT ImplClone(int bNewId, IKVTEntity** ppClone) override;
    // The mode chooses the table: 0 "EPayHist", 1 "EPayEntry", 2 "EPayPrecalc", 3 "EPayManual"; a
    // change of table makes the record new, so that its next save inserts it there. Any other mode
    // is E_INVALIDARG and changes nothing.
    HRESULT ImplPutMode(LONG mode) override;
    // Drops the detail lines, their revert copy and the labor and workers' compensation records
    // (each under its lock), and sets the calculation state back to 0. The caches stay.
    HRESULT KillChildCollections() override;
    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT ImplGetVerbText(BSTR* pVal) override;

    // ------------------------------------------------------------------ child collections, links
    HRESULT get_Details(IKVTCollection** pVal) override;
    HRESULT get_WorkersComp(IKVTCollection** pVal) override;
    HRESULT get_LaborDistribution(IKVTCollection** pVal) override;
    HRESULT get_CCalendar(IKVTEntity** pVal) override;
    HRESULT get_CCalendarDetail(IKVTEntity** pVal) override;

    // ------------------------------------------------------------------ computed figures
    HRESULT get_TaxPeriods(double* pVal) override;
    HRESULT get_CurrentAmount(BSTR bstrDET, BSTR bstrDETCode, double* pVal) override;
    HRESULT get_DroppedAmount(BSTR bstrDET, BSTR bstrDETCode, double* pVal) override;
    HRESULT get_CurrentHours(BSTR bstrDET, BSTR bstrDETCode, double* pVal) override;
    HRESULT get_TotalHours(double* pVal) override;
    HRESULT get_TotalPay(double* pVal) override;
    HRESULT get_TotalTaxes(double* pVal) override;
    HRESULT get_TotalDeductions(double* pVal) override;
    HRESULT get_TotalDirectDeposit(double* pVal) override;
    HRESULT get_NetPay(double* pVal) override;
    HRESULT get_Taxable(BSTR bstrDETCode, double* pVal) override;
    HRESULT get_TaxableHours(BSTR bstrDETCode, double* pVal) override;
    HRESULT get_CodeHours(BSTR bstrCode, double* pVal) override;
    HRESULT get_CodeAmount(BSTR bstrCode, double* pVal) override;
    HRESULT get_RegularHours(double* pVal) override;
    HRESULT get_OvertimeHours(double* pVal) override;
    HRESULT get_RegularAmount(double* pVal) override;
    HRESULT get_OvertimeAmount(double* pVal) override;
    HRESULT get_EarnTypeAmount(BSTR bstrType, double* pVal) override;
    HRESULT get_DedTypeAmount(BSTR bstrType, double* pVal) override;
    HRESULT get_EarnTypeHours(BSTR bstrType, double* pVal) override;
    HRESULT get_DedTypeHours(BSTR bstrType, double* pVal) override;

    // ------------------------------------------------------------------ flags, blocks, attributes
    HRESULT get_IsManual(LONG* pVal) override;
    HRESULT get_IsNocalc(LONG* pVal) override;
    HRESULT get_IsReversal(LONG* pVal) override;
    HRESULT get_IsThirdParty(LONG* pVal) override;
    HRESULT get_IsSpecialCheck(LONG* pVal) override;
    HRESULT get_IsManualCheckWizard(LONG* pVal) override;
    HRESULT put_IsManualCheckWizard(LONG newVal) override;
    HRESULT get_IsProcessing(LONG* pVal) override;
    HRESULT put_IsProcessing(LONG newVal) override;
    HRESULT get_IsBlocked(BSTR bstrDET, BSTR bstrDETCode, LONG* pVal) override;
    HRESULT get_Blocked(BSTR bstrDETCode, double* pVal) override;
    HRESULT get_HasMultipleStates(LONG* pVal) override;
    HRESULT get_AutoPayMessage(BSTR* pVal) override;
    HRESULT get_CheckAttributeScope(BSTR* pVal) override;
    HRESULT get_CheckAttributeObj(IKVTEntity** pVal) override;

    // ------------------------------------------------------------------ the calculation's members
    // Calculates the paycheck: checks and prepares it, runs the stage passes with their script events
    // and the closing stages (EPaycheckCalculate.cpp). Lines go to a progress collector around
    // pProgress; failures are progress lines and the HRESULT.
    HRESULT Calculate(PaycheckCalculateMode Mode, IDispatch* pProgress) override;
    HRESULT CommitPaycheck(PaycheckCalculateMode, IDispatch*) override { return E_NOTIMPL; }
    HRESULT ApplyAutoPays() override { return E_NOTIMPL; }
    HRESULT CheckVoidedInEntry(LONG* bEntryVoided) override { return NotYet(bEntryVoided); }
    // Fills a new entry paycheck of pEE for the calendar entry and its batch record: dates, batch,
    // cost centres, check attributes, calcFlag "U", the next calcOrder of pPaychecks, automatic pays.
    HRESULT SetupPaycheck(IKVTEmployee* pEE, IKVTEntity* pCalendar, IKVTEntity* pBatch,
                          IKVTEPaycheckCollection* pPaychecks) override;
    HRESULT PreCalculate(IDispatch*) override { return E_NOTIMPL; }
    HRESULT PrecalcLabor(IDispatch*) override { return E_NOTIMPL; }
    // Puts the revert copy back as the working lines (state 3 or 4 with both collections): state 1.
    // E_FAIL and no change otherwise.
    HRESULT RevertPaycheck() override;
    HRESULT RecalcTaxables(LONG, BSTR, IDispatch*) override { return E_NOTIMPL; }
    HRESULT RecalculateLabor(LONG) override { return E_NOTIMPL; }
    HRESULT RecalculateWorkersComp(BSTR) override { return E_NOTIMPL; }
    HRESULT IsCheckCleared(LONG* bIsCleared) override { return NotYet(bIsCleared); }
    // Closing stage 22, called through the paycheck's own interface.
    HRESULT UpdateYearToDates(LONG taxesOnly) override { return StageBody("UpdateYearToDates", taxesOnly); }
    HRESULT AddTransaction(BSTR, BSTR, double, double, LONG* pnIndex) override { return NotYet(pnIndex); }
    HRESULT VoidPaycheck(LONG) override { return E_NOTIMPL; }
    HRESULT VoidReissuePaycheck(LONG) override { return E_NOTIMPL; }
    // Brings an earning line's rate code (matching mode) or labor fields (fill mode) into line with
    // the rate records given (EPaycheckLaborFields.cpp). E_FAIL on any failure, without error info.
    HRESULT UpdatePaycheckDetailFields(IDispatch* pEPaycheckDetail, IDispatch* pRate) override;
    HRESULT VoidReissuePaycheckEx(LONG, BSTR, LONG) override { return E_NOTIMPL; }

    // ------------------------------------------------------------------ IKVTEPaycheckInterop
    // The paycheck's company and employee, as the owner lookups find or make them.
    HRESULT get_Company(IKVTEntity** pVal) override;
    HRESULT get_Employee(IKVTEntity** pVal) override;
    HRESULT I_RecalcTaxes() override { return E_NOTIMPL; }
    HRESULT I_AddPayDetail(IKVTEntity*, IKVTEntity** createdDetail) override { return NotYet(createdDetail); }
    HRESULT I_TaxAutoMakeup(BSTR, double, LONG* makeupEnabled) override { return NotYet(makeupEnabled); }

    // ------------------------------------------------------------------ owners (raise _com_error)
    // Each is found once: the object the paycheck made, else one found among its parents (held
    // without a reference), else a new one made and kept: the company loaded with the paycheck's
    // co, the employee given co and loaded with its ID, the system object not loaded.
    EntityPtr GetCompany();
    EntityPtr GetEmployee();
    EntityPtr GetSystem();
    // The paycheck's own interface, so that its own properties are read as a client reads them.
    PaycheckPtr GetPaycheckPtr();
    // The calendar entry of calendarId in the company's calendars, and its batch record of batch
    // (null when there is no entry). Looked up on every call.
    EntityPtr GetCalendar();
    EntityPtr GetCalendarDetail();

    // ------------------------------------------------------------------ cached accessors
    // The company's earning, deduction and tax codes, fetched once; null while the company answers
    // no collection (asked again on the next call).
    CollectionPtr GetCompanyEarnings();
    CollectionPtr GetCompanyDeductions();
    CollectionPtr GetCompanyTaxes();
    // A private copy of the employee's tax records, taken at the first call and kept: the paycheck
    // does not see later changes to the employee's taxes, nor do its changes reach them.
    CollectionPtr GetEmployeeTaxes();
    // The detail lines: the working collection, else the loaded Details.
    CollectionPtr GetDetailItems();
    // The check date, read once it is not 0.
    COleDateTime& GetCheckDate();
    // The dates that select the employee's dated records of each kind, by the company's option for
    // that kind (IKVTEmployee::RateOptionsStartDate); a date of 0 is asked again.
    COleDateTime& GetRateStartDate();
    COleDateTime& GetDeductionStartDate();
    COleDateTime& GetAutoPayStartDate();
    COleDateTime& GetWorkCompStartDate();
    COleDateTime& GetLaborDistStartDate();
    COleDateTime& GetPrevailingWageStartDate();
    COleDateTime& GetInsuranceStartDate();
    // Prices a line by the company's rate lookup option: the rate lookup for an earning line when
    // the option is 1, else the lookup by rate code.
    void LookupDetailRate(IKVTEPaycheckDetail* line);
    // The last tax line of `code` that is neither memo nor dropped; null when there is none.
    DetailPtr CollectTaxDetails(const kvt_bstr_t& code);
    // The rate lookups (EPaycheckRates.cpp): by the company's rate source order, and by rate code.
    // Each writes the line's rate (and rate code, shift as its rules say); failures are raised.
    virtual void LookupRate(IKVTEPaycheckDetail* line);
    virtual void LookupRateByRateCode(IKVTEPaycheckDetail* line);

    // ------------------------------------------------------------------ calculation state
    // The detail lines: created empty for a new paycheck, else loaded in the paycheck's mode.
    // E_FAIL while a calculation owns the state (state not 0) and there are none.
    HRESULT LoadDetails();
    // Whether the pair may be used on a paycheck of the company; see EPaycheckValidate.cpp.
    BOOL ValidateDetCode(CString det, CString code, BOOL raise);
    LONG CalculationState() const { return m_nCalcState; }
    // Fills the taxable wages and hours per employee tax; it comes with the tax calculation.
    virtual HRESULT CalculateTaxables();

    // The working lines become the revert copy and the calculation goes on with clones of them.
    HRESULT SaveDetailsForRevert();
    // State 4, or 3 when no line carries hours, an amount or (on a no-calculation check) a tax rate.
    HRESULT SetCalculatedState();

    // ------------------------------------------------------------------ stages of a pass
    // Each adds or changes lines of the working collection; a negative result fails the pass. The
    // stages are filled by their own subsystems; until then each answers StageBody.
    virtual HRESULT PostRecurring(LONG bOther);
    virtual HRESULT EvaluateAccrualUsage() { return StageBody("EvaluateAccrualUsage"); }
    virtual HRESULT CalculatePay();
    virtual HRESULT CheckCovidSickCredit() { return StageBody("CheckCovidSickCredit"); }
    virtual HRESULT CheckCovidFamilyCredit() { return StageBody("CheckCovidFamilyCredit"); }
    virtual HRESULT CheckCovidArpaSickCredit() { return StageBody("CheckCovidArpaSickCredit"); }
    virtual HRESULT CheckCovidArpaFamilyCredit() { return StageBody("CheckCovidArpaFamilyCredit"); }
    virtual HRESULT PostSpecialPays();
    virtual HRESULT RropOvertimePremium(CString code, CString overtimes, CString doubleTimes);
    virtual HRESULT PrevailingWage() { return StageBody("PrevailingWage"); }
    virtual HRESULT AutoDistribution() { return StageBody("AutoDistribution"); }
    virtual HRESULT PostMatchingDeductions() { return StageBody("PostMatchingDeductions"); }
    virtual HRESULT PostDeductions(LONG bPretax) { return StageBody("PostDeductions", bPretax); }
    virtual HRESULT PostInsurance(LONG bPretax) { return StageBody("PostInsurance", bPretax); }
    virtual HRESULT PostSpecialDeductions() { return StageBody("PostSpecialDeductions"); }
    virtual HRESULT CalculateTaxes(LONG bTaxesOnly) { return StageBody("CalculateTaxes", bTaxesOnly); }
    virtual HRESULT MakeupShortfall() { return StageBody("MakeupShortfall"); }
    virtual HRESULT DoWC() { return StageBody("DoWC"); }
    // Makes sure the net is not below 0, through the company's paycheck extension.
    virtual HRESULT CheckCalculation();
    virtual HRESULT DirectDeposits() { return StageBody("DirectDeposits"); }
    virtual HRESULT Do401kMatch() { return StageBody("Do401kMatch"); }
    // Keeps the place of the employer taxes on the taxes-only path; changes nothing.
    virtual HRESULT CalculateEmployerTaxes() { return StageBody("CalculateEmployerTaxes"); }
    // Closing stages.
    virtual HRESULT UpdateBalances() { return StageBody("UpdateBalances"); }
    virtual HRESULT FindAgencies(IDispatch* pProgress) {
        (void)pProgress;
        return StageBody("FindAgencies");
    }
    // Fires "EPaycheck_<event>" to the company's script runner and "PaycheckCalculator_<event>" to the
    // calculation's script host; script failures become progress lines, never failures.
    void FireCalcEvent(CString event);

    // The company's script runner, kept for the paycheck's life; raises _com_error without one.
    _com_ptr_t<IDispatch> GetScriptRunner();
    // Sets the script runner (a client's own, or a test's) in place of the company's.
    void SetScriptRunner(IDispatch* runner) { m_pScriptRunner = runner; }
    // The script host of this paycheck's calculations in place of the company's (tests).
    void SetPayScriptHost(IDispatch* host) { m_pPayScriptHost = host; }
    // The paycheck extension in place of the one made by its ProgID (tests, or a caller's own).
    void SetPaycheckExtension(IUnknown* extension) { m_pPaycheckExtension = extension; }
    // A stage hook: every stage body that its subsystem has not yet filled answers the hook's result
    // (S_OK without a hook). Tests choose stage results and add lines through it.
    using StageHook = std::function<HRESULT(CEPaycheck& paycheck, const std::string& stage, LONG arg)>;
    void SetStageHook(StageHook hook) { m_stageHook = std::move(hook); }
    // The most passes a net-to-gross calculation runs before it stops with a warning.
    static constexpr int kMaxGrossUpPasses = 80;

    // ---- members: detail lines, posting, to-date lookups, automatic pays, precalculation
    // A new line of the working collection: the kind and code are checked against the company's
    // codes (E_FAIL with the paycheck's error texts when invalid, and no line), hours are rounded to
    // 4 places and the amount to 2. Every other field keeps a new line's value.
    DetailPtr AddDetail(CString det, CString detCode, double hours, double amount);
    // A new line made by AddDetail from `source`'s kind, code, hours and amount, with its mark, rate,
    // codes, dates, cost centres, bank and agency fields and comment copied.
    DetailPtr CopyDetail(IKVTEPaycheckDetail* source);
    // ---- (end)

    // ---- members: commit to history, balances, revert, void
    // ---- (end)

    // ---- members: earnings, rates, prevailing wage, labor distribution, workers' compensation
    // The employee's straight-time hourly rate for one check, as the tax of `tax` (an employee tax
    // record; its tcode) sees it: the base rate of an hourly, untipped employee, else the taxable
    // straight-time wages over the taxable straight-time hours. Not rounded; raises _com_error.
    double GetHourlyRate(IKVTEntity* tax);
    // Group-term life on a "GTL" earning line (coverage in its hours becomes this check's imputed
    // cost), a "Memo Hours" line's amount cleared, and the sign of an "ADD" deduction turned.
    HRESULT CalculateGroupTermLife(IKVTEPaycheckDetail* line);
    // Extends an earning line: labor fields (when the company uses its rate source order), hours
    // times rate for a line with hours and no amount, the workers' compensation threshold switch.
    HRESULT ExtendHours(IKVTEPaycheckDetail* line);
    // Holds a deduction line within its code's per-check and yearly limits (cutting other lines of
    // the code when their total passes the yearly limit), then extends hours times rate.
    HRESULT ExtendDeductionHours(IKVTEPaycheckDetail* line, IKVTEntity* deductionCode);
    // The default shift of an earning line (its job's, else the first cost-centre level's that
    // gives one) and its workers' compensation class (the first cost-centre level's, else the
    // employee's). A job or cost-centre code the company does not know is reported and raised.
    CString LookupDetailShift(IKVTEPaycheckDetail* line);
    CString LookupDetailWcc(IKVTEPaycheckDetail* line);
    // The limit amounts a deduction code's type gives the employee this check (0 for none), and the
    // employee's year-to-date amount of a code without this check. Virtual: the deduction and
    // to-date layers answer them; tests set their own.
    virtual double DeductionTypeLimit(const CString& dedType, double amount, LONG option);
    virtual double YearToDateAmount(const CString& det, const CString& detCode);
    // Runs a line's calculation code: "S_" codes through the company's script runner, any other
    // code through the paycheck script's extension function for the line. Raises _com_error.
    // The progress sink the steps write to, for a caller that runs one step outside a calculation.
    void SetStepProgress(IDispatch* progress) { m_pProgress = progress; }
    // `record` is the employee record the line came from (a fringe benefit), or null.
    virtual void RunLineCalcCode(IKVTEPaycheckDetail* line, const CString& code, IKVTEntity* record = nullptr);
    // A fringe earning line's amount from its calculation code before gross pay is known to it:
    // "H(group)" hours times rate, "%" of all earnings, "%group" of a code group, else the check's
    // deduction multiplier times rate. Raises _com_error.
    virtual void EvaluateFringeCalcCode(IKVTEPaycheckDetail* line, const CString& calcCode);
    // ---- (end)

    // ---- members: taxables and the tax stage
    // ---- (end)

    // ---- members: deductions, insurance, deposits, agencies, accrual usage, match, to-dates
    // ---- (end)

private:
    template <class T>
    static HRESULT NotYet(T* out) {
        if (out) *out = T{};
        return E_NOTIMPL;
    }
    HRESULT StageBody(const char* stage, LONG arg = 0) {
        return m_stageHook ? m_stageHook(*this, stage, arg) : S_OK;
    }
    // The driver's pieces (EPaycheckCalculate.cpp).
    struct GrossUp;
    _com_ptr_t<IKVTProgress> Sink();
    LONG PaycheckFlag(HRESULT (IKVTEPaycheck::*get)(LONG*));
    // The detail scan with the Pennsylvania check, the net-to-gross line and the revert copy: S_OK
    // to go on, S_FALSE for a paycheck without data, a failure that ends the call without a code line.
    HRESULT Prepare(GrossUp& grossUp);
    HRESULT CheckPaLocalNonResident(IKVTEPaycheckDetail* line, const CString& code);
    CString DefaultRegularEarningCode();
    void ReadOvertimePremiumSettings();
    void RunPass(IDispatch* pProgress);
    void RunStage(HRESULT hr, const char* failure);
    // After a pass: calculated state, negative net warning, gross-up; true asks for another pass.
    bool AfterPass(GrossUp& grossUp);
    bool GrossUpStep(GrossUp& grossUp);
    void RestoreAfterFailure();

    // A company member that answers a collection, fetched into `cache` once.
    CollectionPtr CompanyCodes(CollectionPtr& cache, const char* member);
    // One of the start-date family: the company option named by the first member of `options` the
    // company has.
    COleDateTime& StartDate(COleDateTime& cache, std::initializer_list<const char*> options);
    // The detail walk of the plain sums: `select` picks the lines, `hours` adds hours not amounts.
    template <class Select>
    HRESULT SumLines(double* pVal, bool hours, Select&& select);
    // The type sums: every company code of the type, each summing its lines.
    HRESULT TypeSum(bool earnings, BSTR bstrType, bool hours, double* pVal);
    HRESULT CodeSum(BSTR bstrCode, bool hours, double* pVal);
    HRESULT TaxableFigure(BSTR bstrDETCode, bool hours, double* pVal);

    // 1 .. 35: the paycheck's own members, in the order their lifetimes need.
    CollectionPtr m_pDetails;                                // working detail collection
    _com_ptr_t<IDispatch> m_pProgress;                       // progress sink of a running member
    std::unique_ptr<CPayScriptContext> m_pScriptContext;     // during a calculation
    CollectionPtr m_pRevertDetails;                          // revert copy of the lines
    CollectionPtr m_pEmployeeTaxes;                          // employee tax copy
    COleDateTime m_dtCheckDate{0.0};
    COleDateTime m_dtRateStartDate{0.0};
    COleDateTime m_dtDeductionStartDate{0.0};
    COleDateTime m_dtAutoPayStartDate{0.0};
    COleDateTime m_dtWorkCompStartDate{0.0};
    COleDateTime m_dtLaborDistStartDate{0.0};
    COleDateTime m_dtPrevailingWageStartDate{0.0};
    COleDateTime m_dtInsuranceStartDate{0.0};
    CollectionPtr m_pCompanyEarnings;
    CollectionPtr m_pCompanyDeductions;
    CollectionPtr m_pCompanyTaxes;
    CollectionPtr m_pWorkersComp;     // under m_WorkersCompSync
    CollectionPtr m_pLaborDist;       // under m_LaborDistSync
    CCriticalSection m_WorkersCompSync;
    CCriticalSection m_LaborDistSync;
    LONG m_nCalcState = 0;            // 0 new .. 6 in history
    _com_ptr_t<IDispatch> m_pScriptRunner;
    LONG m_nIsManualCheckWizard = 0;
    LONG m_nIsProcessing = 0;
    bool m_bTaxablesCalculated = false;
    bool m_bLaborRecalc = false;
    CArray<double, double> m_Taxable;
    CArray<double, double> m_TaxableHours;
    vosk::paycheck::OwnerLink m_System;
    vosk::paycheck::OwnerLink m_Company;
    vosk::paycheck::OwnerLink m_Employee;
    _com_ptr_t<IUnknown> m_pPaycheckExtension;
    _com_ptr_t<IDispatch> m_pPayScriptHost;
    StageHook m_stageHook;
    // The overtime premium settings read before the passes: whether the premium step runs, its
    // earning code and the selected overtime and double-time codes.
    bool m_bOvertimePremium = false;
    CString m_sPremiumCode;
    CString m_sPremiumOvertimes;
    CString m_sPremiumDoubleTimes;
    bool m_bCalculating = false;      // a Calculate is running on this object
    bool m_bRunnerProgressSet = false;  // the runner was given this calculation's sink

    // ---- state: detail lines, posting, to-date lookups, automatic pays, precalculation
    // AddDetail's steps after the check: the line appended, kind, code and rounded figures set.
    DetailPtr NewDetailLine(const CString& det, const CString& detCode, double hours, double amount);
    // ---- (end)

    // ---- state: commit to history, balances, revert, void
    // ---- (end)

    // ---- state: earnings, rates, prevailing wage, labor distribution, workers' compensation
    // ---- (end)

    // ---- state: taxables and the tax stage
    // ---- (end)

    // ---- state: deductions, insurance, deposits, agencies, accrual usage, match, to-dates
    // ---- (end)

};
