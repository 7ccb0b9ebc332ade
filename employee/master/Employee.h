// CEmployee: the employee master record (table "EInfo", "VoskEmployee.Employee").
//
// One row per employee of a company, keyed by its employee number and owned by its company. The
// typed column properties of IKVTEmployee are the generated forwarders (employee/idl, one rule for
// all columns); this class adds what is particular to an employee: the stored form of the SSN, the
// checks before save (EmployeeValidation.cpp), the supervisor's current name, a delete that takes
// the employee's own records with it, the description and name forms (EmployeeNames.cpp) and the
// loading of its child records: cached lists from the company's quick-list helper (one query per
// class for all of a company's employees), anything else through a prototype of the child class.
#pragma once

#include "employee/master/EmployeeCollections.h"
#include "employee/master/EmployeeKiosk.h"
#include "employee/master/EmployeeRules.h"
#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployee : public KVT_ENTITY_BASE(CEmployee, Employee) {
public:
    KVT_ENTITY_CLASS(CEmployee, IKVTEmployee, IDR_Employee)

    CEmployee();
    ~CEmployee() override;

    // ------------------------------------------------------------------------------ framework
    // A nine-digit SSN is stored with its dashes.
    HRESULT ImplSaveChanges() override;
    // A load by the employee's number, answered from the thread's block of the company's
    // employees when it holds that row still as the table has it (Employee.cpp).
    HRESULT ImplLoad(BSTR bstrEntityID, LONG nLoadFlag) override;
    // Releases the cached child collections.
    HRESULT KillChildCollections() override;
    // The employee holds its parent (the company that handed it out) with a reference: a caller
    // may keep the employee and let the company go, and no company caches its employees.
    HRESULT ImplPutParentNoAddRef(IKVTEntity* pParent) override;
    // A record the employee hands out through GetEntity is the caller's alone (the employee keeps
    // no reference to it): it holds the employee, so it may outlive the caller's employee.
    HRESULT ImplGetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** ppdisp) override;
    // "supervisorName" is the supervisor's current name when the company knows supervisorID.
    HRESULT ImplGetField(const char* name, BSTR* pVal) override;
    // Deletes the employee with every record that belongs to it alone (payroll-group links, pay
    // set-up, benefit and HR records), all in one transaction; refused while it has paychecks or
    // to-date totals, which belong to payrolls and filings as well.
    HRESULT ImplDelete() override;
    // The description built in memory, as the descriptor's expression gives it in queries.
    HRESULT ImplDescFieldValue(BSTR* pVal) override;
    // The checks before save (EmployeeValidation.cpp).
    HRESULT ImplCanSaveChanges(int* pVal) override;
    // The employee's own rows of a child class, read through a prototype of the class under the
    // employee. (Cached lists take the company's quick-list helper first: LoadCompanyList.)
    HRESULT ImplLoadCollection(CString progId, IKVTCollection** ppCollection, LONG nMode,
                               const char* filter) override;

    // ------------------------------------------------------------------------------ IKVTEmployee
    // The non-empty cost centres cc1 to cc5 joined by "-".
    HRESULT get_cc(BSTR* pVal) override;
    // Reviews and raises are records of their own (LastReview, LastRaise): these answer E_NOTIMPL.
    HRESULT get_nextRaiseDate(DATE* pVal) override;
    HRESULT get_lastReviewDate(DATE* pVal) override;
    HRESULT get_lastReviewRating(BSTR* pVal) override;
    HRESULT get_nextReviewDate(DATE* pVal) override;
    HRESULT get_ForceReloadOfCachedItems(LONG* pVal) override;
    HRESULT put_ForceReloadOfCachedItems(LONG newVal) override;
    HRESULT CheckSSNIsValid(BSTR bstrCheckSSN, BSTR bstrTaxForm, LONG* pVal) override;
    HRESULT get_FullName(BSTR* pVal) override;
    HRESULT get_FullNameLastFirst(BSTR* pVal) override;
    HRESULT get_BusinessOrLastName(BSTR* pVal) override;
    HRESULT get_PayrollGroupLinks(IDispatch** pVal) override;

    // Child collections and linked single records (EmployeeCollections.cpp)
    HRESULT get_Deductions(IKVTCollection**) override;
    HRESULT get_S401kFunds(IKVTCollection**) override;
    HRESULT get_Dependents(IKVTCollection**) override;
    HRESULT get_LaborAllocations(IKVTCollection**) override;
    HRESULT get_DirectDeposits(IKVTCollection**) override;
    HRESULT get_FringeBenefits(IKVTCollection**) override;
    HRESULT get_Education(IKVTCollection**) override;
    HRESULT get_EmergencyContacts(IKVTCollection**) override;
    HRESULT get_Events(IKVTCollection**) override;
    HRESULT get_Pictures(IKVTCollection**) override;
    HRESULT get_PreviousEmployers(IKVTCollection**) override;
    HRESULT get_Rates(IKVTCollection**) override;
    HRESULT get_Reviews(IKVTCollection**) override;
    HRESULT get_Skills(IKVTCollection**) override;
    HRESULT get_Taxes(IKVTCollection**) override;
    HRESULT get_TaxesCoEmp(IKVTCollection**) override;
    HRESULT get_CheckAttributes(IKVTCollection**) override;
    HRESULT get_AutoPays(IKVTCollection**) override;
    HRESULT get_Current(IKVTCollection**) override;
    HRESULT get_Insurance(IKVTCollection**) override;
    HRESULT get_Beneficiaries(IKVTCollection**) override;
    HRESULT get_DependentsAndBeneficiaries(IKVTCollection**) override;
    HRESULT get_EServices(IKVTCollection**) override;
    HRESULT get_CustomTabData(BSTR, IKVTCollection**) override;
    HRESULT get_CustomTableTabData(BSTR, IKVTCollection**) override;
    HRESULT get_CFTDataVal(BSTR, BSTR, BSTR*) override;
    HRESULT get_ECustomTableData(IKVTCollection**) override;
    HRESULT get_Certifications(IKVTCollection**) override;
    HRESULT get_CompanyAssets(IKVTCollection**) override;
    HRESULT get_FMLA(IKVTCollection**) override;
    HRESULT get_LeaveOfAbsence(IKVTCollection**) override;
    HRESULT get_Licenses(IKVTCollection**) override;
    HRESULT get_OSHA(IKVTCollection**) override;
    HRESULT get_Trainings(IKVTCollection**) override;
    HRESULT get_Warnings(IKVTCollection**) override;
    HRESULT get_Documents(IKVTCollection**) override;
    HRESULT get_DocumentsByType(BSTR, BSTR, IKVTCollection**) override;
    HRESULT get_EmployeeKioskElectionSettings(IKVTEntity** ppSettings) override {
        return vosk::employee::GetKioskElectionSettings(*this, ppSettings);
    }
    HRESULT get_EmployeeKioskMessages(BSTR type, IKVTCollection** ppMessages) override {
        return vosk::employee::GetKioskMessages(*this, type, ppMessages);
    }
    HRESULT get_TrainingsByCategory(BSTR, IKVTCollection**) override;
    HRESULT get_Addresses(BSTR, IKVTCollection**) override;
    HRESULT get_CobraEvents(IKVTCollection**) override;
    HRESULT get_FutureChanges(IKVTCollection**) override;
    HRESULT get_EmployeePositionHistories(IKVTCollection**) override;
    HRESULT get_Notes(IKVTCollection**) override;
    HRESULT get_NotesByCategory(BSTR, IKVTCollection**) override;
    HRESULT get_VeteranStatus(IKVTEntity**) override;
    HRESULT get_DisabilityStatus(IKVTEntity**) override;
    HRESULT get_PWProcessModifications(IKVTEntity**) override;
    HRESULT get_PWFringeModifications(IKVTCollection**) override;
    HRESULT get_EmployeeACACoverage(IKVTCollection**) override;
    HRESULT get_EmployeeBenefitPackageStatus(IKVTCollection**) override;
    HRESULT get_ACAAffordability(IKVTCollection**) override;
    HRESULT get_ACACoverage(IKVTCollection**) override;
    HRESULT get_EEVS(IKVTEntity**) override;
    HRESULT get_EInfoEmpTypeHistory(IKVTCollection**) override;
    HRESULT get_EInfoEmpTypeHistoryLast(BSTR, BSTR, IKVTCollection**) override;
    HRESULT get_ActiveInsurance(DATE, IKVTCollection**) override;
    HRESULT get_LastDeathBenefitDateOfPayment(INT, DATE*) override;
    // Pay entries, paychecks and accruals (EmployeePayEntries.cpp)
    HRESULT get_Accruals(IKVTCollection** pVal) override;
    HRESULT get_EntryPaychecks(IKVTCollection** pVal) override;
    HRESULT get_HistoryPaychecks(IKVTCollection** pVal) override;
    HRESULT get_UnprocessedPayEntry(BSTR bstrCalendarId, IKVTEPaycheckCollection** pVal) override;
    HRESULT get_ReadyForProcessPayEntry(BSTR bstrCalendarId, IKVTEPaycheckCollection** pVal) override;
    HRESULT get_PayEntryBatch(BSTR bstrCalendarId, BSTR bstrBatch, IKVTCollection** pVal) override;
    HRESULT get_PayrollHistory(BSTR bstrCalendarId, IKVTEPaycheckCollection** pVal) override;
    HRESULT get_LastPaycheck(IKVTEntity** pVal) override;
    HRESULT get_LastReview(IKVTEntity** pVal) override;
    HRESULT get_LastRaise(IKVTEntity** pVal) override;
    HRESULT get_ReptPaychecks(IKVTCollection** pVal) override;
    HRESULT get_PayEntryPrecalcBatch(BSTR bstrCalendarId, BSTR bstrBatch, IKVTCollection** pVal) override;
    HRESULT get_PrecalcAccruals(IKVTCollection** pVal) override;
    HRESULT get_PrecalcPay(BSTR bstrCalendarId, IKVTCollection** pVal) override;
    // To-date views (EmployeeToDate.cpp)
    HRESULT get_YTD(DATE effDate, IKVTCollection** pVal) override;
    HRESULT get_QTD(DATE effDate, IKVTCollection** pVal) override;
    HRESULT get_MTD(DATE effDate, IKVTCollection** pVal) override;
    HRESULT get_CYTD(IKVTCollection** pVal) override;
    HRESULT get_CQTD(IKVTCollection** pVal) override;
    HRESULT get_CMTD(IKVTCollection** pVal) override;
    HRESULT get_SSYTD(DATE effDate, IKVTCollection** pVal) override;
    HRESULT get_SSQTD(DATE effDate, IKVTCollection** pVal) override;
    HRESULT get_SSMTD(DATE effDate, IKVTCollection** pVal) override;
    HRESULT get_FilteredEYTD(BSTR bstrFilter, BSTR bstrSort, IKVTCollection** pVal) override;
    HRESULT get_DTD(DATE effDate, IKVTCollection** pVal) override;
    HRESULT get_CDTD(IKVTCollection** pVal) override;
    HRESULT get_SSDTD(DATE effDate, IKVTCollection** pVal) override;
    // Pay figures
    // (EmployeePay.cpp)
    HRESULT get_PayGrade(DATE checkDate, BSTR* pVal) override;
    HRESULT get_BaseRate(DATE checkDate, double* pVal) override;
    HRESULT get_RatePer(DATE checkDate, BSTR* pVal) override;
    HRESULT get_Salary(DATE checkDate, double* pVal) override;
    HRESULT get_AnnualSalary(DATE checkDate, double* pVal) override;
    HRESULT get_AutoPayMessage(DATE effDate, BSTR* pVal) override;
    HRESULT get_RateOptionsStartDate(BSTR bstrEmpID, BSTR bstrBatch, BSTR startDateField, DATE* pVal) override;
    HRESULT get_TimesPaidPerYear(LONG* pVal) override;
    // Deductions and insurance view
    // (EmployeeCollections.cpp)
    HRESULT get_DeductionsAndInsurance(IKVTCollection** pVal) override;
    HRESULT DeductionsAndInsuranceEx(LONG UseCopy, IKVTCollection** ppTempDeductionsCollection) override;
    // Tax set-up (EmployeeTaxSetup.cpp)
    HRESULT AddTax(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                   double dExemptions2) override;
    HRESULT AddFederalTaxes(DATE startDate, BSTR bstrStatus, double dExemptions) override;
    HRESULT AddStateTaxes(DATE startDate, BSTR bstrSitw, BSTR bstrSui, BSTR bstrStatus, double dExemptions,
                          double dExemptions2) override;
    HRESULT AddLocalTax(DATE startDate, BSTR bstrLocal, BSTR bstrStatus, double dExemptions) override;
    HRESULT AddTaxAndRelated(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                             double dExemptions2, BSTR bstrRelatedTaxType) override;
    HRESULT AddRelatedTaxes(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                            double dExemptions2, BSTR bstrRelatedTaxType) override;
    HRESULT AddTaxEx(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions, double dExemptions2,
                     double dAdditionalAmount, double dAdditionalPercentage) override;
    HRESULT AddFederalTaxesEx(DATE startDate, BSTR bstrStatus, double dExemptions, double dAdditionalAmount,
                              double dAdditionalPercentage) override;
    HRESULT AddTaxAndRelatedEx(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                               double dExemptions2, BSTR bstrRelatedTaxType, double dAdditionalAmount,
                               double dAdditionalPercentage) override;
    HRESULT AddTaxExOverride(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                             double dExemptions2, double dExemptions3, double dAdditionalAmount,
                             double dAdditionalPercentage, LONG bOverrideTaxCalc, double dAddIncome,
                             double dAddDeduction, double dTaxCredits) override;
    HRESULT AddTaxAndRelatedExOverride(DATE startDate, BSTR bstrTaxCode, BSTR bstrStatus, double dExemptions,
                                       double dExemptions2, double dExemptions3, BSTR bstrRelatedTaxType,
                                       double dAdditionalAmount, double dAdditionalPercent, LONG bOverrideTaxCalc,
                                       double dAddIncome, double dAddDeduction, double dTaxCredits) override;
    // Adding a rate (EmployeeRates.cpp)
    HRESULT AddRate(BSTR bstrRateCode, DATE startDate, double dSalary, double dRate) override;
    // Kiosk pay-stub message
    HRESULT AddEmployeeKioskPayStubMessage(IKVTEntity* pCheck) override {
        return vosk::employee::AddKioskPayStubMessage(*this, pCheck);
    }
    // Pay-rate change memo
    // (EmployeePayRateMemo.cpp)
    HRESULT get_PayRateChangeMemo(DATE currentCheckDate, DATE previousCheckDate, LONG bRateChanges,
                                  LONG bDeductionChanges, LONG bAutoPayChanges, LONG bW4Changes,
                                  BSTR* rateMemo) override;
    // Length of service
    // (EmployeePay.cpp)
    HRESULT GetLOS(BSTR bstrLOSType, INT* nLOS) override;
    // New-hire reset, custom tab values and documents
    // (EmployeeDocuments.cpp)
    HRESULT ResetNewHireCalendarID(LONG* bStatus) override;
    HRESULT ResetNewHireInformation(LONG* bStatus) override;
    HRESULT StoreDocument(IKVTEntity* pDocument, BSTR bstrDocumentPath, BSTR bstrDocumentType,
                          BSTR bstrEntityID) override;
    HRESULT SetCustomTabFieldValue(BSTR bstrTabName, BSTR bstrFieldName, BSTR bstrFieldValue) override;

    // ------------------------------------------------------------------------------ own
    // The employee's company and the system object: found among the parents (held without a
    // reference), else made by the employee (the company loaded with the employee's co). Raise
    // _com_error.
    IKVTEntity* GetCompany();
    IKVTEntity* GetSystem();
    // The employee's hire sources, for callers built against the class (not in the type library).
    HRESULT get_HireSources(IKVTCollection** pVal);

private:
    bool m_puttingParent = false;  // ImplPutParentNoAddRef is running through ImplPutParent

    // Asks the outside e-mail validator about one address; *pValid is its answer widened with its
    // sign (-1 for yes), 1 for an empty address, 0 otherwise.
    HRESULT ValidateEmail(const CString& address, LONG* pValid);
    // A text column read through the employee's own interface. Raises _com_error.
    CString Text(HRESULT (CEmployee::*get)(BSTR*));
    vosk::employee::NameParts Names();

    // To-date views and paycheck caches (EmployeeToDate.cpp, EmployeePayEntries.cpp), all filled
    // and emptied under the entity lock.
    // What the load of a plain year view read from the database: whether the year had totals,
    // and the state of the database when it did (EmployeeToDate.cpp).
    struct YearRead {
        std::uint64_t connection = 0;  // the serial of the connection read on; 0: not known
        std::uint64_t outside = 0;     // changes not made by the framework, as counted then
        std::uint64_t written = 0;     // the framework's writes to the tables the totals sum
        std::int64_t others = -1;      // the data version of other connections' commits
        _variant_t co, id;             // the employee's fields the procedure was called with
        bool empty = false;            // the year had no totals
        bool early = false;            // loaded for a quarter, month or day, the view not yet asked
    };
    // A to-date collection loaded for one period key (year, quarter, month or day; negated for
    // the SS views).
    struct EToDates {
        LONG key;
        IKVTCollection* collection;  // counted
        YearRead read;               // plain year views only
    };
    // A paycheck collection loaded for one calendar entry.
    struct CCalendarIdPay {
        CString calendarId;
        IKVTCollection* collection = nullptr;  // counted; released with the record
        ~CCalendarIdPay();
    };
    using CalendarPays = std::vector<std::unique_ptr<CCalendarIdPay>>;
    enum ToDateView { kYTD, kQTD, kMTD, kDTD, kSSYTD, kSSQTD, kSSMTD, kSSDTD, kToDateViews };
    HRESULT LoadToDateView(int view, DATE effDate, IKVTCollection** pVal);
    HRESULT NewToDates(IKVTCollection** ppCollection);
    HRESULT LoadToDates(LONG key, IKVTCollection** ppCollection);
    HRESULT EmptyToDates(LONG key, IKVTCollection** ppCollection);
    HRESULT ReadYear(LONG year, YearRead before, IKVTCollection** ppCollection, YearRead* read);
    bool YearWithoutTotals(LONG year);
    YearRead ReadNow();
    bool StillAsRead(const YearRead& read);
    HRESULT ReportDateView(HRESULT (CEmployee::*view)(DATE, IKVTCollection**), IKVTCollection** pVal);
    HRESULT CalendarPaychecks(CalendarPays& cache, BSTR bstrCalendarId, const char* condition, LONG mode,
                              IKVTEPaycheckCollection** pVal);
    HRESULT BatchPaychecks(BSTR bstrCalendarId, BSTR bstrBatch, LONG mode, IKVTCollection** pVal);
    HRESULT CachedPaychecks(IKVTCollection*& member, LONG mode, const CString& filter, IKVTCollection** pVal);
    HRESULT AccrualsInMode(LONG mode, IKVTCollection** pVal);
    void ReleaseToDateAndPayCaches();
    std::vector<EToDates> m_toDates[kToDateViews];
    CalendarPays m_readyPay, m_unprocessedPay, m_payrollHistory;
    std::unique_ptr<CCalendarIdPay> m_precalcPay;
    IKVTCollection* m_pHistoryPaychecks = nullptr;
    IKVTCollection* m_pEntryPaychecks = nullptr;
    IKVTCollection* m_pReptPaychecks = nullptr;
    IKVTCollection* m_pAccruals = nullptr;  // Accruals and PrecalcAccruals, in the mode last asked

    // Child lists and linked records (EmployeeCollections.cpp), filled under the entity lock.
    HRESULT CachedList(vosk::employee::ChildList list, IKVTCollection** ppVal);
    HRESULT PerCallList(const char* progId, const CString& filter, IKVTCollection** ppVal);
    HRESULT KeyedList(std::map<std::string, IKVTCollection*>& cache, const std::string& key, bool reload,
                      const char* progId, const CString& filter, const char* sort, IKVTCollection** ppVal);
    HRESULT CachedRecord(vosk::employee::ChildRecord record, IKVTEntity** ppVal);
    // A list of the employee's records of a class from the company's quick-list helper, which
    // reads the records of all the company's employees at once; the employee's own load when the
    // company has no helper or the helper cannot serve the class.
    // The day's enrolments (ActiveInsurance) picked from the employee's whole list.
    HRESULT ActiveOfInsurance(const std::string& key, DATE day, IKVTCollection** pVal);
    HRESULT LoadCompanyList(const char* progId, IKVTCollection** ppCollection, const char* filter);
    vosk::employee::ChildCaches m_children;

    IKVTCollection* m_pPayrollGroupLinks = nullptr;
    LONG m_nForceReloadOfCachedItems = 0;
    payrecords::RecordLink m_system;
    payrecords::RecordLink m_company;
};
