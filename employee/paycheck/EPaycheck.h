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

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheckWorkRecords.h"
#include "employee/paycheck/PaycheckClosingPostings.h"
#include "employee/paycheck/PaycheckLinks.h"
#include "employee/paycheck/PaycheckToDateIndex.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/oledatetime.h"
#include "platform/mfc/sync.h"

// The company's interface (outside/components/company), whose start-date options StartDate reads.
struct IKVTCompany;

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
    HRESULT SavedChanges() override {
        NoteTransAfterSave();
        return S_OK;
    }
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
    // Writes a calculated paycheck with its lines to the tables of the mode, with the records that
    // follow from it, as one transaction (EPaycheckCommit.cpp).
    HRESULT CommitPaycheck(PaycheckCalculateMode Mode, IDispatch* pProgress) override;
    // Adds the company's automatic posts and then the employee's automatic pays in force on the
    // check date, each whose check attributes are empty or the paycheck's (EPaycheckAutoPays.cpp).
    HRESULT ApplyAutoPays() override;
    // 1 when a void pay entry of the "VM" batch points back to this paycheck.
    HRESULT CheckVoidedInEntry(LONG* bEntryVoided) override;
    // Fills a new entry paycheck of pEE for the calendar entry and its batch record: dates, batch,
    // cost centres, check attributes, calcFlag "U", the next calcOrder of pPaychecks, automatic pays.
    HRESULT SetupPaycheck(IKVTEmployee* pEE, IKVTEntity* pCalendar, IKVTEntity* pBatch,
                          IKVTEPaycheckCollection* pPaychecks) override;
    // Calculates as an entry paycheck and stores it with its lines in the pre-calculation tables.
    HRESULT PreCalculate(IDispatch* pProgress) override;
    // Moves the paycheck to the pre-calculation tables as a stored row and builds its labor
    // distribution there.
    HRESULT PrecalcLabor(IDispatch* pProgress) override;
    // Puts the revert copy back as the working lines (state 3 or 4 with both collections): state 1.
    // E_FAIL and no change otherwise.
    HRESULT RevertPaycheck() override;
    // Recalculation entry points (EPaycheckRecalc.cpp).
    HRESULT RecalcTaxables(LONG nRecalcMode, BSTR bstrRecalc, IDispatch* pProgress) override;
    HRESULT RecalculateLabor(LONG bIncludeLabor) override;
    HRESULT RecalculateWorkersComp(BSTR bstrWCC) override;
    HRESULT IsCheckCleared(LONG* bIsCleared) override;
    // Closing stage 22, called through the paycheck's own interface: adds the lines that are not
    // dropped into the employee's cached to-date totals (deductions left out with taxesOnly).
    HRESULT UpdateYearToDates(LONG taxesOnly) override;
    // Adds a line by kind and code (checked, hours to 4 places, amount to 2) and answers its index.
    HRESULT AddTransaction(BSTR bstrDET, BSTR bstrDETCode, double dHours, double dAmount, LONG* pnIndex) override;
    // Void and void/reissue: new pay entries of the "VM" batch (EPaycheckVoid.cpp).
    HRESULT VoidPaycheck(LONG bIncludeDirDep) override;
    HRESULT VoidReissuePaycheck(LONG bIncludeDirDep) override;
    // Brings an earning line's rate code (matching mode) or labor fields (fill mode) into line with
    // the rate records given (EPaycheckLaborFields.cpp). E_FAIL on any failure, without error info.
    HRESULT UpdatePaycheckDetailFields(IDispatch* pEPaycheckDetail, IDispatch* pRate) override;
    HRESULT VoidReissuePaycheckEx(LONG bIncludeDirDep, BSTR bstrCalendarId, LONG bReplaceAgencyChecks) override;

    // ------------------------------------------------------------------ IKVTEPaycheckInterop
    // The paycheck's company and employee, as the owner lookups find or make them.
    HRESULT get_Company(IKVTEntity** pVal) override;
    HRESULT get_Employee(IKVTEntity** pVal) override;
    // The taxable wages worked out afresh and the tax stage run.
    HRESULT I_RecalcTaxes() override;
    HRESULT I_AddPayDetail(IKVTEntity* sourceDetail, IKVTEntity** createdDetail) override;
    // Holds the lock around TaxAutoMakeup; *makeupEnabled is 1 unless the tax has no make-up.
    HRESULT I_TaxAutoMakeup(BSTR bstrDETCode, double dAmount, LONG* makeupEnabled) override;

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
    virtual HRESULT EvaluateAccrualUsage();
    virtual HRESULT CalculatePay();
    virtual HRESULT CheckCovidSickCredit();
    virtual HRESULT CheckCovidFamilyCredit();
    virtual HRESULT CheckCovidArpaSickCredit();
    virtual HRESULT CheckCovidArpaFamilyCredit();
    // The four credit checks in their order, the keys of the employee's taxes read once for all.
    void CheckCovidCredits();
    virtual HRESULT PostSpecialPays();
    virtual HRESULT RropOvertimePremium(CString code, CString overtimes, CString doubleTimes);
    // Reprices job-coded earning lines at their rate group's prevailing rate and posts their
    // fringes (EPaycheckPrevailingWage.cpp, EPaycheckPrevailingFringes.cpp).
    virtual HRESULT PrevailingWage();
    // Splits every earning line over the employee's labor allocations (EPaycheckAutoDistribution.cpp).
    virtual HRESULT AutoDistribution();
    virtual HRESULT PostMatchingDeductions();
    virtual HRESULT PostDeductions(LONG bPretax);
    // The insurance stage (EPaycheckInsurance.cpp). The enrolment figures it refreshes are kept in
    // memory and stored by the check's commit (m_figuredEnrolments).
    virtual HRESULT PostInsurance(LONG bPretax);
    virtual HRESULT PostSpecialDeductions() { return StageBody("PostSpecialDeductions"); }
    // The tax stage: every employee tax in force computed through its tax table and written to its
    // tax line (EPaycheckTaxes.cpp). With bTaxesOnly the lines' amounts stay as they are.
    virtual HRESULT CalculateTaxes(LONG bTaxesOnly);
    virtual HRESULT MakeupShortfall();
    // The workers' compensation stage (EPaycheckWorkersComp.cpp).
    virtual HRESULT DoWC();
    // Makes sure the net is not below 0, through the company's paycheck extension.
    virtual HRESULT CheckCalculation();
    virtual HRESULT DirectDeposits();
    virtual HRESULT Do401kMatch();
    // Keeps the place of the employer taxes on the taxes-only path; changes nothing.
    virtual HRESULT CalculateEmployerTaxes() { return StageBody("CalculateEmployerTaxes"); }
    // Closing stages.
    virtual HRESULT UpdateBalances();
    virtual HRESULT FindAgencies(IDispatch* pProgress);
    // Fires "EPaycheck_<event>" to the company's script runner and "PaycheckCalculator_<event>" to the
    // calculation's script host; script failures become progress lines, never failures, except
    // a runner's script stopped at its time limit: that fails the calculation.
    void FireCalcEvent(CString event);
    // Raises the time-limit failure of `event`, with the company's text of it as the paycheck's
    // error.
    [[noreturn]] void FailForScriptTimeLimit(const CString& event, IKVTEntity* company);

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
    // What the stage hook answers for `stage` (S_OK without one); a subclass routes stages to it.
    HRESULT HookedStage(const char* stage, LONG arg = 0) { return StageBody(stage, arg); }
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

    // Lines posted from the employee's set-up records (EPaycheckPosting.cpp); each raises the
    // failures of its record, the employee or AddDetail, and a line once made stays.
    // A deduction: its rate, rounded, as the amount (the rate kept as it is), its override tax
    // codes, cost centres and job, its agency as both account and agency, its note as comment.
    DetailPtr AddDeductionDetail(IKVTEDed* ded);
    // A memo deposit to the payee account of a deduction: PPD22/PPD32 by the account kind, the
    // prenotification PPD23/PPD33 while the record has a prenote date after 1 January 1950.
    DetailPtr AddDeductionDirectDepositDetail(IKVTEDed* ded);
    // A deposit to one of the employee's accounts (PPD22 checking, PPD32 savings), with the name
    // on the account as comment and the international bank fields.
    DetailPtr AddDirectDepositDetail(IKVTEDirDep* dirDep);
    // An earning of a fringe or automatic pay record: its units, amount, rate and codes.
    DetailPtr AddFringeEarningDetail(IKVTEFringe* fringe);
    // A memo deposit of one share of an insurance premium to the payee's account: the employer's
    // share (employerShare 1) to the employer's account unless the plan uses one account for
    // both. The agency is that of the company code (earning code for the employer's share,
    // deduction code for the employee's), else "ER_"/"EE_" and the plan code; none when the
    // company lacks the code.
    DetailPtr AddInsuranceDetail(IKVTEIns* ins, LONG employerShare, CString companyCode);
    // A calculated tax line; an employer tax is marked "R". On a check paid by a third party an
    // employee tax brings its pair along, once: "<code>3P" (same figures) for a code, the code
    // (amount 0) for its "3P" variant, when the company has that code.
    DetailPtr AddTaxDetail(IKVTETax* tax, double hours, double rate, double amount, CString comment);

    // To-date figures of one kind and code (EPaycheckToDates.cpp), rounded to the cent; with
    // bIncludeCurrent the paycheck's own amount or hours of the pair are added before rounding.
    // A total that cannot be read is written to the progress sink and raised: it never reads 0.
    double GetDtdAmount(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent);
    double GetMtdAmount(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent);
    double GetMtdHours(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent);
    double GetQtdAmount(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent);
    double GetQtdTaxable(const kvt_bstr_t& det, const kvt_bstr_t& detCode);
    double GetYtdAmount(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent);
    double GetYtdHours(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent);
    // The month-to-date amount of the month of `date`, whatever the check date.
    double GetMtdAmountAsOf(const COleDateTime& date, const kvt_bstr_t& det, const kvt_bstr_t& detCode);
    // The year-to-date amount as of `date` over every company earning code of the earn type
    // (compared exactly; a code without an earn type has none).
    double GetYtdAmountByEarnType(const CString& earnType, const COleDateTime& date);
    double GetYtdAmountByEarnTypeAtCheckDate(const CString& earnType);
    // The first company earning code of the earn type; E_FAIL with LastError "Could not find CEarn
    // with earnType: <type>" when there is none.
    EntityPtr FindEarningByEarnType(const CString& earnType);

    // Script calculation codes (EPaycheckScriptCodes.cpp). A code beginning "S_" goes to the
    // company's script runner with the system, company, employee, paycheck, line and record; any
    // other code to the calculation's script ("PaycheckCalculator_ExtendDetail") with the line's
    // index and figures, while a calculation runs. Failures are raised to the stage.
    virtual HRESULT EvaluateScriptCalcCode(IKVTEPaycheckDetail* line, const CString& code, IKVTEntity* record);
    // Evaluates an insurance plan's expression in the calculation's script; a non-zero number
    // becomes a "D" line of `code` with the amount rounded to the cent, marked "I", with the
    // plan's expression as comment. Nothing outside a calculation.
    HRESULT EvaluateScriptFunction(IKVTEntity* employee, IKVTEntity* plan, const CString& expression,
                                   const CString& code, const CString& text, IKVTEntity* record);
    // The amount a script value gives: numbers of any numeric kind; none for anything else.
    static bool ScriptAmount(const VARIANT& value, double* amount);

    // Copies the settings of the check's pay type onto the paycheck (EPaycheckPrecalc.cpp);
    // raises the failures of the pay type's record.
    void LoadCheckAttributes();

    enum class ToDatePeriod { Day, Month, Quarter, Year };
    enum class ToDateFigure { Amount, Hours, Taxable };
    // ---- (end)

    // ---- members: commit to history, balances, revert, void
    // The steps of a commit that write, as a commit hook names them.
    enum class CommitStep { EmployeeRecords, PrecalcDeletes, Record, Details, LaborDistribution, WorkersComp,
                            Ledger };
    // A commit hook is asked once each writing step of a commit has written; a failing answer fails
    // that step as if its last write had failed (tests stop a commit at a chosen step with it).
    using CommitHook = std::function<HRESULT(CommitStep step)>;
    void SetCommitHook(CommitHook hook) { m_commitHook = std::move(hook); }
    // Fills an empty accountId and dirDepAccountId from the company's transfers of the kinds
    // "Paychecks" and "DirDep" for the check date, cost centres, job and pay type. Raises _com_error.
    void AssignAccounts();
    // Clears the taxables-calculated flag and runs the tax stage again (recalculation argument 0).
    HRESULT RecalcTaxes();
    // The labor distribution and workers' compensation builders, called by the commit and the
    // recalculations (EPaycheckLaborDistribution.cpp, EPaycheckWorkersComp.cpp).
    // The labor distribution rows of the paycheck's lines, saved by the paycheck's mode: S_OK once
    // saved (modes 0 and 2), 11 for an entry or manual paycheck, which keeps no rows; a failure is
    // raised.
    virtual HRESULT BuildLaborDistribution(IDispatch* pProgress);
    // BuildWorkersCompEntries for every class: S_OK, also when the build stopped at a gap of the
    // company's set-up (reported as warnings); a failing build's HRESULT.
    virtual HRESULT BuildWorkersComp(IDispatch* pProgress);
    // The workers' compensation rows of the labor distribution rows, of class `wcc` (empty: all):
    // S_OK once saved, S_FALSE when the company's set-up stopped the build (warnings, nothing
    // saved), a failing HRESULT when a read, the wages to date or the save failed.
    virtual HRESULT BuildWorkersCompEntries(IDispatch* pProgress, CString wcc);
    // The labor recalculation's split: no lock of its own, and the allocations' codes replace the
    // lines' codes (EPaycheckAutoDistribution.cpp).
    virtual HRESULT AutoDistributionRecalc();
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
    // The workers' compensation class the cost centres give a line: levels 5 down to 1, at each
    // the line's value before the employee's; the first company record with a class wins. Empty
    // when none gives one. Reading the line or the employee raises.
    CString GetCostCenterWcc(IKVTEPaycheckDetail* detail);
    // The class of cost-centre `value` at `level` (1 to 5); empty for any other level, an unknown
    // value or any failure of the lookup.
    CString GetCostCenterLevelWcc(LONG level, const CString& value);
    // The lines a deduction, memo earning or tax line is spread over, each with its share
    // (`ratio`), appended or merged into `result` from the lines made so far (`source`).
    // `codes` keeps the company's code records read for one build (none: read for this line only).
    struct LaborCodeCache;
    void CalculateLaborDistributionRatios(IKVTEPaycheckDetail* detail, CLaborItemArray& source,
                                          CLaborItemArray& result, LaborCodeCache* codes = nullptr);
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
    // Adds the fringe lines of one repriced prevailing-wage line: for each fringe number 1 to 7 of
    // `rateEntry`, as the company's definition in `fringes` and the employee's modifications in
    // force at `pwDate` say (cash, fund or a split), each line with 0 hours, hours x per-hour amount
    // and the repriced line's job, cost centres, shift and dates, and `wcc`. Raises _com_error; the
    // lines added before a failure stay.
    void PostPrevailingFringes(IKVTEPaycheckDetail* line, IKVTEntity* rateEntry, IKVTEntity* setup,
                               IKVTCollection* fringes, IKVTCollection* modifications, DATE pwDate,
                               const CString& wcc);
    // ---- (end)

    // ---- members: taxables and the tax stage
    using TaxPtr = _com_ptr_t<IKVTETax>;
    // What one employee tax takes of this paycheck's lines (EPaycheckTaxables.cpp). Both raise
    // _com_error after reporting a failed lookup to the progress sink.
    // The earnings taxable for the tax (its jurisdiction, the earning's taxability, the table's
    // basis and the percent of gross), each line's part rounded to cents.
    double GetTaxableEarnings(IKVTETax* tax);
    // The deductions exempt from the tax, by the table's basis and the percent of gross.
    double GetExemptDeductions(IKVTETax* tax);
    // The employer tax of `tax` on an amount, less the amount's share of the exempt deductions.
    double CalcTaxOnAmount(IKVTETax* tax, double amount);
    // The employer Medicare and Social Security a COVID credit code is charged with on its leave
    // pay; 0 when the employee has no employer tax of the credit's family on the check date.
    double CalcEmployerMedicareForCredit(IKVTETax* creditTax, double amount);
    double CalcEmployerSocialSecurityForCredit(IKVTETax* creditTax, double amount);
    // Gives each employer Social Security tax the subject wages of the employee tax of its family
    // when the wage base cut the latter.
    void SyncEmployerSocialSecurityWages(CArray<double, double>& lineWages,
                                         CArray<double, double>& lineSubjectWages);
    // The employee's tax of each COVID credit family on the check date (the first code of the
    // family the employee carries), null when none.
    TaxPtr FindCovidSickCreditTax();
    TaxPtr FindCovidFamilyCreditTax();
    TaxPtr FindCovidArpaSickCreditTax();
    TaxPtr FindCovidArpaFamilyCreditTax();
    // The credit amount of a COVID leave credit: leave pay, memo insurance and the employer taxes
    // on the leave pay, rounded to the credit table's places.
    double GetCovidSickCreditAmount(IKVTETax* tax);
    double GetCovidFamilyCreditAmount(IKVTETax* tax);
    double GetCovidArpaSickCreditAmount(IKVTETax* tax);
    double GetCovidArpaFamilyCreditAmount(IKVTETax* tax);
    // Keeps this paycheck's pay of a COVID leave earning type within what the yearly maximum
    // leaves open; the excess moves to the type's over-limit earning code (type + " T").
    void ApplyCovidCreditLimit(CString earnType, double maximum);
    // The share of COVID leave pay in the tax's wages of this paycheck.
    double GetCovidLeaveShare(IKVTETax* tax);
    // 1 for a COVID tax whose table has no special calculation code at the date.
    LONG IsCovidTaxWithoutSpecialCode(IKVTETax* tax, DATE date);
    // The progress sink of a tax run outside a calculation (null for none).
    void SetTaxProgress(IDispatch* sink) { m_pProgress = sink; }
    // ---- (end)

    // ---- members: deductions, insurance, deposits, agencies, accrual usage, match, to-dates
    // Sets a recurring pay's or deduction's line amount from its calculation code and the line's
    // rate: "%" a percent of the earnings, "%<code>" a percent of a code's amount, "H(<code>)" the
    // rate times a code's hours, anything else the rate times the deduction multiplier (left alone
    // when that is 0); a deduction whose company type begins "ADD" is then negated. Returns the
    // failing HRESULT without a message; the posting stages report it.
    HRESULT EvaluateCalcCode(IKVTEPaycheckDetail* detail, CString calcCode);
    // The yearly limit of all deductions of `type` for this check's employee and year: the code
    // limit in force at the check date, raised by the age bands (age at 31 December) and, when
    // `applyCompensationCap`, capped at `rate` percent of the compensation limit for employees paid
    // above it. 0: no limit (no record for the type). A record that exists but cannot be read is
    // reported as a warning and gives 0.
    double LookupBracketAmount(CString type, double rate, LONG applyCompensationCap);
    // Whether a deduction code of type `codeType` counts against the limit of `type`, whose limit
    // record shares it with `sharedTypes` (comma separated).
    static bool InLimitGroup(const CString& type, const CString& sharedTypes, const CString& codeType);
    // `amount` cut so that the group, which has reached `groupTotal`, stays within `limit`
    // (0: no limit); the cut is rounded to cents.
    static double CutToLimit(double limit, double groupTotal, double amount);
    // Turns `amount` of tax `taxCode` into the goal of the employee's make-up deduction "T"+code
    // (company code and employee deduction made when missing) and posts minus the amount on this
    // check. 0 when posted, 1 when the company's tax code has no automatic make-up, else the
    // failing HRESULT.
    virtual HRESULT TaxAutoMakeup(CString taxCode, double amount);

    // Adds the figures to the entry det/detCode of the employee's YTD, QTD, MTD and DTD at the check
    // date, and of the SS family when the company's UseSSToDates is 1. The first failure's HRESULT.
    HRESULT AddToDateTotals(CString det, CString detCode, double hours, double taxable, double amount);
    // The same within one update of several lines, which share the collections fetched.
    struct ToDatePosting;
    HRESULT AddToDateTotals(const CString& det, const CString& detCode, double hours, double taxable,
                            double amount, ToDatePosting& posting);
    // Caps this check's pay of earning type `type` at what `maximum` leaves open for the year (the
    // 2020 pay counts too on a 2021 check): the excess moves to the earning of type `type` + " T",
    // taken off the type's paid lines from the last one up.
    virtual void CapCovidLeaveEarnings(CString type, double maximum);
    // The company's paycheck extension, made once by its ProgID (or the one set); raises.
    _com_ptr_t<IUnknown> GetPaycheckExtension();
    // What the accrual usage stage reads of an accrual record and its chart at the usage date: the
    // balance (with banked hours and dollars when the code banks), the usage the year's maximum
    // still allows, the chart's negative allowance and the record's override of it.
    struct AccrualLimits {
        double availableHours = 0, availableDollars = 0;
        double usable = 0;
        bool hasChart = false;
        double chartMaxNegative = 0;
        LONG allowNegativeOverride = 0;
        double maxNegativeOverride = 0;
    };
    virtual AccrualLimits ReadAccrualLimits(IKVTEntity* accrual, IKVTEntity* code, DATE usageDate);
    // Where a check falls in its month for spreading insurance: the pay dates of the month in the
    // check's rhythm, whether the check is the month's last and a fifth period (the fifth weekly or
    // third biweekly check), and whether the frequency can only be annualised (neither weekly,
    // biweekly nor semi-monthly).
    struct MonthPosition {
        LONG periods = 0;
        bool last = false;
        bool fifth = false;
        bool annualize = false;
    };
    static MonthPosition PayPositionInMonth(DATE checkDate, const CString& payFrequency);
    // The employer's contribution cut so that the month stays within the plan's maximum (0: none);
    // a plan spread by "Annualize" is not cut.
    static double CapEmployerContribution(double amount, double monthToDate, double maximum,
                                          const CString& planSpreading);
    // The employee's flexible-spending amount cut to what the year's election leaves.
    static double CapElection(double amount, double election, double taken);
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
    // One of the start-date family: the company option `option` reads, asked of a company without
    // that interface by the first of `names` it has.
    COleDateTime& StartDate(COleDateTime& cache, HRESULT (IKVTCompany::*option)(BSTR*),
                            std::initializer_list<const char*> names);
    // Every detail line in order to `visit`, under the entity's lock; a failure as an HRESULT.
    template <class Visit>
    HRESULT WalkLines(Visit&& visit);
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
    vosk::paycheck::ToDateIndex m_toDates;  // the to-date records read and posted; made afresh by each run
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
    // What the closing stages of the calculation not yet stored changed on the employee's records
    // and to-date totals: given back when the lines are reverted or the calculation fails, made to
    // stand by the commit.
    vosk::paycheck::ClosingPostings m_closingPostings;
    // The insurance enrolments whose figured amounts (deduction, coverage, contribution and their
    // date) the insurance stage refreshed for this check and that are not stored yet: the commit
    // saves them in its own transaction, so they are stored with the check or not at all, and the
    // stage writes nothing to the database for them. Kept until a commit succeeds: a check
    // calculated again finds the figures fresh in memory and refreshes nothing, yet they still go
    // with it.
    std::vector<EntityPtr> m_figuredEnrolments;
    void NoteFiguredEnrolment(IKVTEntity* enrolment);
    bool m_bRunnerProgressSet = false;  // the runner was given this calculation's sink
    // The company's UseSSToDates switch as a running calculation read it first (-1: not read yet);
    // outside a calculation it is read on every lookup.
    int m_nUseSSToDates = -1;

    // ---- state: detail lines, posting, to-date lookups, automatic pays, precalculation
    // AddDetail's steps after the check: the line appended, kind, code and rounded figures set.
    DetailPtr NewDetailLine(const CString& det, const CString& detCode, double hours, double amount);
    CString EmployeeDescription();
    // The employee's to-date totals of the period containing `date`, plain or SS by the company.
    CollectionPtr ToDateCollection(ToDatePeriod period, DATE date);
    // One figure of the pair's record in `totals`; 0 when there is no record of the pair.
    double ToDateRecordFigure(IKVTCollection* totals, const kvt_bstr_t& det, const kvt_bstr_t& detCode,
                              ToDateFigure figure);
    // The figure at `date`, its failure written to the sink and raised.
    double ToDateLookup(ToDatePeriod period, ToDateFigure figure, DATE date, const kvt_bstr_t& det,
                        const kvt_bstr_t& detCode);
    double ToDateWithCurrent(ToDatePeriod period, ToDateFigure figure, const kvt_bstr_t& det,
                             const kvt_bstr_t& detCode, bool bIncludeCurrent);
    // The to-date figures a tax reads of one period at the check date, each rounded to the cent as
    // ToDateWithCurrent rounds it (without the current check): `figure` of the pair (det, code),
    // and the amounts of (det, code) and (det, twin). The collection is fetched once and each
    // record found once; a failure is written to the sink as the first figure's and raised.
    struct ToDateTriple {
        double figure = 0, amount = 0, twinAmount = 0;
    };
    ToDateTriple ToDateTaxFigures(ToDatePeriod period, ToDateFigure figure, const kvt_bstr_t& det,
                                  const kvt_bstr_t& detCode, const kvt_bstr_t& twin);
    // ---- (end)

    // ---- state: commit to history, balances, revert, void
    CommitHook m_commitHook;
    HRESULT CommitHookAt(CommitStep step) { return m_commitHook ? m_commitHook(step) : S_OK; }
    // What a rolled-back commit puts back in memory (EPaycheckCommit.cpp).
    struct CommitUndo;
    void CommitWrites(PaycheckCalculateMode mode, IKVTProgress* progress, IDispatch* pProgress, bool zeroCheck,
                      CommitUndo& undo);
    void UndoCommit(CommitUndo& undo);
    // The void operations' shared body (EPaycheckVoid.cpp).
    struct VoidRequest;
    HRESULT Void(VoidRequest& request);
    // ---- (end)

    // ---- state: earnings, rates, prevailing wage, labor distribution, workers' compensation
    // The split of both distribution forms; `replaceCodes` is the recalculation's rule.
    void DistributeLabor(bool replaceCodes);
    // ---- (end)

    // ---- state: taxables and the tax stage
    // Sends a failed lookup's message (and the access hint) to the sink and raises the error again.
    [[noreturn]] void RaiseLookupFailure(const _com_error& e, const CString& message);
    // The taxable-wage run's phases (EPaycheckTaxables.cpp).
    struct TaxablesRun;
    void AddTaxesFromDetails(TaxablesRun& run);
    void TaxablesEarningsPass(TaxablesRun& run);
    void ReconcileSlots(TaxablesRun& run, IKVTEPaycheckDetail* line);
    void TaxablesDeductionPass(TaxablesRun& run);
    void DeductionSlotPasses(TaxablesRun& run, IKVTEPaycheckDetail* line);
    double CovidCreditAmount(IKVTETax* tax, int credit);
    TaxPtr FindCovidCreditTax(int credit);
    double EmployerTaxForCredit(IKVTETax* creditTax, double amount, bool socialSecurity);
    TaxPtr EmployeeTaxOfFamily(const char* familyCode, DATE date);
    // The tax stage's pieces (EPaycheckTaxes.cpp).
    struct TaxStage;
    struct TaxInputs;
    void TaxStageMainLoop(TaxStage& stage);
    void ComputeEmployeeTax(TaxStage& stage, LONG index, IKVTETax* tax, IKVTEntity* companyCode);
    void ReadTaxInputs(TaxStage& stage, IKVTETax* tax, const CString& tcode, TaxInputs& in);
    // Answers the table's wage limit as it stands after the check.
    double CheckEmployerWageBase(TaxStage& stage, IKVTETax* tax, IKVTEntity* companyCode, EntityPtr& table,
                                 const CString& filingStatus);
    double CallTaxTable(IKVTEntity* table, const TaxInputs& in, int set);
    // The inputs the special codes substitute or add, and those every call of the table takes.
    void SpecialCodeInputs(TaxStage& stage, IKVTETax* tax, const CString& special, const CString& tcode,
                           TaxInputs& in);
    void CommonCallInputs(TaxStage& stage, IKVTETax* tax, IKVTEntity* companyCode, TaxInputs& in);
    // A figure ("T", tcode) of the social security number's quarter-to-date totals of a quarter.
    double SsQuarterFigure(ToDateFigure figure, const COleDateTime& firstDay, const CString& tcode);
    void TaxStageReversal(TaxStage& stage);
    void TaxStageFinalPasses(TaxStage& stage);
    // The employee-count minimum of code "J".
    double EmployeeCountMinimum(TaxStage& stage, IKVTETax* tax, IKVTEntity* table, TaxInputs& in);
    // The sum of the memo employer-health earnings on this paycheck.
    double MemoEmployerHealth();
    // ---- (end)

    // ---- state: deductions, insurance, deposits, agencies, accrual usage, match, to-dates
    // The company deduction code of `dcode` from the cached codes; raises when there is none.
    EntityPtr DeductionCode(const CString& dcode);
    // A collection member of the paycheck's employee (Deductions, DirectDeposits, Insurance).
    CollectionPtr EmployeeCollection(const char* member);
    // The shared types of the limit record of `type` at the check date; empty when it cannot be read.
    CString SharedLimitTypes(const CString& type);
    // What the limit group of `type` has reached in the year: the year-to-date amounts of its codes,
    // plus this check's lines of its codes (`withLines`) or this check's current amounts of the
    // year-to-date codes (`withCurrent`). Codes the company does not know add nothing; `warn`
    // reports them unless they are direct-deposit codes.
    double LimitGroupTotal(const CString& type, const CString& shared, bool withLines, bool withCurrent, bool warn);
    // The bounds of a deduction applied to a candidate amount: minimum, maximum and goal, then the
    // annual maximum against the year to date (this check included).
    double BoundDeduction(IKVTEDed* ded, IKVTEPaycheckDetail* line, double amount);
    // Whether PostDeductions posts `ded` on this check.
    bool DeductionDue(IKVTEDed* ded, IKVTEntity* code, const CString& dcode, LONG bPretax);
    // The first of the four codes the employee's taxes hold at the check date; null for none.
    EntityPtr FindCovidCreditTax(const char* const (&codes)[4]);
    // While CheckCovidCredits runs: which of the credits' codes the taxes hold, four a credit in
    // the checks' order (null otherwise: each check reads the keys itself).
    const bool* m_covidHeld = nullptr;
    // The year-to-date pay of earning type `type` at `date`.
    double YtdAmountByEarnType(const CString& type, DATE date);
    // One credit check: caps `firstType` at the table's first amount, `secondType` (when given) at
    // its second.
    void CheckCovidCredit(const char* const (&codes)[4], const char* firstType, const char* secondType);
    // Whether an employee deduction or fringe record applies to this check for the agency stage.
    bool AgencyRecordCurrent(IKVTEntity* record, IKVTEntity* code);
    // Stamps an agency line with the process number of the paycheck's calendar entry.
    void StampAgencyProcess(IKVTEPaycheckDetail* line);
    // ---- (end)

    // ---- taxes: the tax tables one CalculateTaxes call reads, shared by its two runs
    struct KeptTaxTables;
    KeptTaxTables* m_keptTaxTables = nullptr;
    // The tax's table at the date: kept for the rest of the CalculateTaxes call that is running,
    // else read afresh (EPaycheckTaxes.cpp).
    EntityPtr KeptTaxTableOf(IKVTETax* tax, DATE date);
    // ---- (end)
    // ---- the detail lines' figures kept between the sums (EPaycheckFigures.cpp)
    struct KeptLines;
    std::shared_ptr<KeptLines> m_pKeptLines;
    // The figures of the detail lines in order, read afresh unless no line can have changed since
    // they were kept; null when a line is not one of ours (the sums then read line by line).
    const KeptLines* LineFigures();
    // The lines marked dropped, counted from those figures; -1 when LineFigures has none.
    LONG KeptDroppedLines();
    // A plain sum over the kept figures (`keep` picks them), else over the lines (`select`).
    template <class Keep, class Select>
    HRESULT SumFigures(double* pVal, bool hours, Keep&& keep, Select&& select);

    // ---- taxes: what one CalculateTaxes call reads of each employee tax, kept with its tables
    class TaxKeepScope;
    // The tax's code, whether it is in force at a date, a flag member's answer and its Social
    // Security family code: kept for the rest of the call that is running, else read afresh
    // (EPaycheckTaxes.cpp).
    CString KeptTaxCode(IKVTETax* tax);
    bool KeptTaxActive(IKVTETax* tax, DATE date);
    LONG KeptTaxFlag(IKVTETax* tax, HRESULT (IKVTETax::*get)(LONG*));
    CString KeptFicaFamilyCode(IKVTETax* tax);
    // Whether the tax's tcode field (get_Field) is `code`, compared as the field's own text.
    bool KeptTaxFieldIs(IKVTETax* tax, BSTR code);
    // The company's record of the tax's code at the date (ItemByKeyDate of the company's taxes).
    EntityPtr KeptCompanyTaxCode(IKVTETax* tax, DATE date);
    // ---- calculation stages (EPaycheckDeductions.cpp)
    // The system's limit record of deduction type `type` at the check date; null when it has none
    // or the limits cannot be read.
    EntityPtr CodeLimitRecord(const CString& type);
    // The annual limit of a type from its limit record (age bands, compensation cap).
    double BracketAmountOf(IKVTEntity* record, const CString& type, double rate, LONG applyCompensationCap);
    // The company deduction code of an employee deduction: from the paycheck's cached codes, else
    // (with its failure) from the deduction's own lookup.
    EntityPtr CompanyDeductionCodeOf(IKVTEDed* ded, const CString& dcode);
    // ---- commit stages: type sums of several types at once, a spread detail read once
    // For each of the `count` types, its amount into amounts[t] and its hours into hours[t] (either
    // may be null) as TypeSum answers them, and into reads[t] what TypeSum answers on success
    // (S_FALSE: the company's codes could not be read, the figures are 0). The company's codes are
    // read once and the lines walked once for all the types (EPaycheckFigures.cpp).
    HRESULT TypeSums(bool earnings, const CString* types, int count, double* amounts, double* hours, HRESULT* reads);
    // What a spread detail gives its labor distribution ratios, read once (EPaycheckLaborDistribution.cpp).
    struct LaborDetail;
    LaborDetail ReadLaborDetail(IKVTEPaycheckDetail* detail);
    // CalculateLaborDistributionRatios on a detail already read, with the build's company codes.
    void SpreadRatios(const LaborDetail& detail, CLaborItemArray& source, CLaborItemArray& result,
                      LaborCodeCache& codes);
    // ---- (end)

    // ---- the calendar entry and batch a running calculation looked up (EPaycheck.cpp)
    struct CalendarMemo {
        CString calendarId, batch;
        IKVTEntity* company = nullptr;  // compared only: the memo is emptied when a Calculate ends
        CString dsn;
        unsigned long long outside = 0, entryWrites = 0, batchWrites = 0;
        EntityPtr calendar, detail;  // detail: null until a batch was looked up for `batch`
    };
    CalendarMemo m_calendarMemo;
    EntityPtr LookUpCalendar(const CString& calendarId, IKVTEntity* company);
    EntityPtr LookUpCalendarDetail(IKVTEntity* calendar, const CString& batch);
    // ---- (end)
    // ---- labor and workers' compensation builds at commit (EPaycheckLaborDistribution.cpp, EPaycheckWorkersComp.cpp)
    // A spread line's fields for its ratios, each read once, its kind already known.
    LaborDetail ReadSpreadLine(IKVTEPaycheckDetail* detail, const CString& det);
    // The rows the last labor build saved, for the workers' compensation build (EPaycheckLaborRows.h).
    struct KeptLaborRows;
    std::shared_ptr<KeptLaborRows> m_pKeptLaborRows;
    // ---- taxes: look-ups by code on what the running CalculateTaxes call keeps (EPaycheckTaxes.cpp)
    // The index in the copy of the employee's taxes of the first tax in force at `date` whose tcode
    // field is `code`; -1 when there is none. The taxes and their fields are gone through once per call.
    LONG KeptFirstTaxWithField(BSTR code, DATE date);
    // Whether company earning `ecode` is blocked for tax `tcode` (the earning's IsBlockedFor); the
    // earning's record is found once per call.
    bool KeptEarningBlocks(BSTR ecode, BSTR tcode);
    // --- labor: the start dates' answers by option, batch and employee ID ---
    // What the employee answered for a start-date option (EPaycheckAccessors.cpp): the start dates
    // whose company options name the same option ask it once, as each is kept for the paycheck's life.
    struct StartDateAnswer {
        CString option;
        std::u16string batch, id;
        DATE date = 0;
    };
    StartDateAnswer m_startDateAnswers[7];
    int m_startDateAnswerCount = 0;
    // --- labor: (end) ---
    // --- stages: the objects a calculation hands to the script hosts (EPaycheckCalculate.cpp) ---
    // The paycheck, employee, company and system that a calculation's events hand to the script
    // runner, found at the first event and held until the calculation ends.
    struct CalcEventTargets;
    CalcEventTargets* m_calcEventTargets = nullptr;
    // --- stages: (end) ---
    // --- detail: the labor and workers' compensation rows of a Trans new to the stored checks ---
    // A save that inserts the record into the history table (keyed by Trans), or inserts it while
    // its Trans is empty (the insert makes one), leaves it with a Trans no stored row names yet:
    // the labor distribution and the workers' compensation records asked for first after that
    // save start empty, without a query, while nothing was written to their table or changed on
    // the data source since (and the record kept its Trans and mode). ImplCanSaveChanges notes the record before a save,
    // SavedChanges after it.
    void NoteTransBeforeSave();
    void NoteTransAfterSave();
    // Whether the collection of `fresh` (not made yet) may start empty; the note is taken by the
    // question, so it serves one load at most.
    struct FreshRows {
        bool armed = false;
        std::uint64_t writes = 0;   // the writes to its table when the save ended
        std::uint64_t outside = 0;  // the data source's outside changes then
    };
    bool TakeFreshRows(FreshRows& fresh, const char* table);
    bool m_bTransEmptyBeforeSave = false;  // the save under way makes the Trans new
    CString m_strFreshTrans;
    CString m_strFreshDsn;
    LONG m_nFreshMode = -1;
    FreshRows m_freshLaborDist;
    FreshRows m_freshWorkersComp;
    // --- (end detail) ---
    // --- owners: the company a running calculation found among the paycheck's parents (EPaycheck.cpp) ---
    // The links walked from the paycheck's parent up to the company, each held so that its address
    // names it while kept; the company is the last. Empty outside a calculation, and when the
    // paycheck made its company itself.
    std::vector<EntityPtr> m_companyChain;
    // The kept company while each kept link is still the parent of the one below it; else empty.
    IKVTEntity* KeptCompany();
    // Lets go of the links (a calculation's start and end).
    void ForgetCompanyChain() { m_companyChain.clear(); }
    // --- (end owners) ---
};
