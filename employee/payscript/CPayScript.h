// CCPayScript: the host through which a company's paycheck calculation script runs. It embeds the
// VBScript engine, publishes itself to the script as the named item "Scripter" with its members
// global, and gives the script the paycheck it holds (LockPaycheck ... ReleasePaycheck).
//
// Holds nest: a LockPaycheck on the thread that already holds the host pushes the new paycheck, and
// its ReleasePaycheck gives the outer paycheck back, so an inner hold (a premium evaluated during a
// calculation) never leaves the outer calculation without its paycheck.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"
#include "employee/idl/timelimit.h"
#include "platform/script/activscp.h"

class CCPayScript : public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<CCPayScript, &CLSID_CPayScript>,
                    public IDispatchImpl<ICPayScript, &IID_ICPayScript, &LIBID_VOSKEMPLOYEELib, 1, 0,
                                         CKVTEntityTypeInfoHolder>,
                    public IActiveScriptSite,
                    public IActiveScriptSiteWindow,
                    public ISupportErrorInfoImpl<&IID_ICPayScript>,
                    public IPayScriptTimeLimit {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_CPayScript)

    BEGIN_COM_MAP(CCPayScript)
    COM_INTERFACE_ENTRY(ICPayScript)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IActiveScriptSite)
    COM_INTERFACE_ENTRY(IActiveScriptSiteWindow)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_IID(IID_IPayScriptTimeLimit, IPayScriptTimeLimit)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease();

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    // ---- engine, hold and messages
    HRESULT SetTimeLimit(LONG seconds) override;
    HRESULT Start(BSTR bstrScript) override;
    HRESULT Stop() override;
    HRESULT Fire(BSTR bstrEvent) override;
    HRESULT CallCalc(BSTR bstrCalcCode, LONG nIndex, BSTR bstrDET, BSTR bstrDETCode, double dHours,
                     double dRate, double dAmount) override;
    HRESULT EvalFn(BSTR bstrFn, VARIANT* pVal) override;
    HRESULT SetScriptData(BSTR bstrObj, VARIANT var) override;
    HRESULT SetScriptObj(BSTR bstrObj, IDispatch* pObj) override;
    HRESULT LockPaycheck(IKVTEPaycheck* pPaycheck) override;
    HRESULT ReleasePaycheck() override;
    HRESULT get_scriptError(BSTR* pVal) override;
    HRESULT put_scriptError(BSTR newVal) override;
    HRESULT put_ProgressHolder(IDispatch* newVal) override;
    HRESULT KVTMessageBox(VARIANT bstrPrompt, VARIANT buttons, VARIANT title, VARIANT helpfile,
                          VARIANT context, LONG* nRetVal) override;
    HRESULT DebugMsg(BSTR) override { return S_OK; }
    HRESULT ExecSQL(BSTR bstrSQL, VARIANT* pVal) override;

    // ---- transactions
    HRESULT AddTransaction(BSTR bstrDET, BSTR bstrDETCode, double dHours, double dAmount, LONG* pVal) override;
    HRESULT AddAllocatedTransaction(BSTR bstrDET, BSTR bstrDETCode, double dHours, double dAmount,
                                    BSTR bstrComment, BSTR bstrAgency, LONG* pVal) override;
    HRESULT GetTransactionCount(LONG* pVal) override;
#define VOSK_PAYSCRIPT_TEXT(Name)                      \
    HRESULT Get##Name(LONG nIndex, VARIANT* pVal) override; \
    HRESULT Set##Name(LONG nIndex, BSTR newVal) override;
#define VOSK_PAYSCRIPT_NUMBER(Name)                   \
    HRESULT Get##Name(LONG nIndex, double* pVal) override; \
    HRESULT Set##Name(LONG nIndex, double newVal) override;
    VOSK_PAYSCRIPT_TEXT(Det) VOSK_PAYSCRIPT_TEXT(DetCode) VOSK_PAYSCRIPT_NUMBER(Hours)
    VOSK_PAYSCRIPT_NUMBER(Rate) VOSK_PAYSCRIPT_NUMBER(Amount) VOSK_PAYSCRIPT_TEXT(RateCode)
    VOSK_PAYSCRIPT_TEXT(TCode1) VOSK_PAYSCRIPT_TEXT(TCode2) VOSK_PAYSCRIPT_TEXT(TCode3)
    VOSK_PAYSCRIPT_TEXT(TCode4) VOSK_PAYSCRIPT_TEXT(Account) VOSK_PAYSCRIPT_TEXT(CC1)
    VOSK_PAYSCRIPT_TEXT(CC2) VOSK_PAYSCRIPT_TEXT(CC3) VOSK_PAYSCRIPT_TEXT(CC4) VOSK_PAYSCRIPT_TEXT(CC5)
    VOSK_PAYSCRIPT_TEXT(Comment) VOSK_PAYSCRIPT_TEXT(DirDepTransit) VOSK_PAYSCRIPT_TEXT(JobCode)
    VOSK_PAYSCRIPT_TEXT(Shift) VOSK_PAYSCRIPT_TEXT(Wcc)
#undef VOSK_PAYSCRIPT_TEXT
#undef VOSK_PAYSCRIPT_NUMBER
    HRESULT GetBeginDate(LONG nIndex, DATE* pVal) override;
    HRESULT GetEndDate(LONG nIndex, DATE* pVal) override;
    HRESULT SetBeginDate(LONG nIndex, DATE newVal) override;
    HRESULT SetEndDate(LONG nIndex, DATE newVal) override;
    HRESULT GetSubTrans(LONG nIndex, VARIANT* pVal) override;
    HRESULT GetIsTimeImport(LONG nIndex, LONG* pVal) override;

    // ---- check-level values and totals
    HRESULT GetBatch(VARIANT* pVal) override;
    HRESULT GetTransactionNumber(VARIANT* pVal) override;
    HRESULT GetCheckAttributes(VARIANT* pVal) override;
    HRESULT GetCheckBeginDate(DATE* pVal) override;
    HRESULT GetCheckDate(DATE* pVal) override;
    HRESULT GetCheckEndDate(DATE* pVal) override;
    HRESULT GetCheckstubMemo(VARIANT* pVal) override;
    HRESULT GetCheckUserMemo(VARIANT* pVal) override;
    HRESULT GetCheckDedBlocks(VARIANT* pVal) override;
    HRESULT GetCheckEarnBlocks(VARIANT* pVal) override;
    HRESULT GetCheckTaxFrequency(VARIANT* pVal) override;
    HRESULT GetCheckDedMultiplier(LONG* pVal) override;
    HRESULT GetCalcOrder(LONG* pVal) override;
    HRESULT GetCheckAutoPayFlag(LONG* pVal) override;
    HRESULT GetCheckAccrualsBlockedFlag(LONG* pVal) override;
    HRESULT GetCheckDirDepBlockedFlag(LONG* pVal) override;
    HRESULT GetCheckDistributionsBlockedFlag(LONG* pVal) override;
    HRESULT GetCheckSpecialFlag(LONG* pVal) override;
    HRESULT GetCheckUseOverrideOptions(LONG* pVal) override;
    HRESULT IsCheckCalculator(LONG* pVal) override;
    HRESULT IsProcessing(LONG* pVal) override;
    HRESULT IsPayEntry(LONG* pVal) override;
    HRESULT GetGross(double* pVal) override;
    HRESULT GetTaxes(double* pVal) override;
    HRESULT GetDeductions(double* pVal) override;
    HRESULT GetTotalHours(BSTR bstrDETCode, double* pVal) override;
    HRESULT GetTotalAmount(BSTR bstrDETCode, double* pVal) override;
    HRESULT GetEarnTypeHours(BSTR bstrType, double* pVal) override;
    HRESULT GetEarnTypeAmount(BSTR bstrType, double* pVal) override;
    HRESULT GetDedTypeHours(BSTR bstrType, double* pVal) override;
    HRESULT GetDedTypeAmount(BSTR bstrType, double* pVal) override;
    HRESULT GetTotalHoursInBatch(BSTR bstrBatch, BSTR bstrDET, BSTR bstrDETCode, double* pVal) override;
    HRESULT GetTotalAmountInBatch(BSTR bstrBatch, BSTR bstrDET, BSTR bstrDETCode, double* pVal) override;
    HRESULT SetCheckAttributes(BSTR v) override;
    HRESULT SetCheckBeginDate(DATE v) override;
    HRESULT SetCheckDate(DATE v) override;
    HRESULT SetCheckEndDate(DATE v) override;
    HRESULT SetCheckstubMemo(BSTR v) override;
    HRESULT SetCheckUserMemo(BSTR v) override;
    HRESULT SetCheckDedBlocks(BSTR v) override;
    HRESULT SetCheckEarnBlocks(BSTR v) override;
    HRESULT SetCheckTaxFrequency(BSTR v) override;
    HRESULT SetCheckDedMultiplier(LONG v) override;
    HRESULT SetCheckAutoPayFlag(LONG v) override;
    HRESULT SetCheckAccrualsBlockedFlag(LONG v) override;
    HRESULT SetCheckDirDepBlockedFlag(LONG v) override;
    HRESULT SetCheckDistributionsBlockedFlag(LONG v) override;
    HRESULT SetCheckSpecialFlag(LONG v) override;
    HRESULT SetCheckUseOverrideOptions(LONG v) override;

    // ---- company code lookups
#define VOSK_PAYSCRIPT_CODE_LOOKUP(Name) HRESULT Name(BSTR bstrCode, BSTR bstrField, VARIANT* pVal) override;
    VOSK_PAYSCRIPT_CODE_LOOKUP(CDed) VOSK_PAYSCRIPT_CODE_LOOKUP(CEarn) VOSK_PAYSCRIPT_CODE_LOOKUP(CJob)
    VOSK_PAYSCRIPT_CODE_LOOKUP(CDept1) VOSK_PAYSCRIPT_CODE_LOOKUP(CDept2) VOSK_PAYSCRIPT_CODE_LOOKUP(CDept3)
    VOSK_PAYSCRIPT_CODE_LOOKUP(CDept4) VOSK_PAYSCRIPT_CODE_LOOKUP(CDept5) VOSK_PAYSCRIPT_CODE_LOOKUP(CInsurance)
    VOSK_PAYSCRIPT_CODE_LOOKUP(EDed) VOSK_PAYSCRIPT_CODE_LOOKUP(EEarn) VOSK_PAYSCRIPT_CODE_LOOKUP(ERate)
    VOSK_PAYSCRIPT_CODE_LOOKUP(EInsurance)
#undef VOSK_PAYSCRIPT_CODE_LOOKUP
    HRESULT CInfo(BSTR bstrField, VARIANT* pVal) override;
    HRESULT CompanyCustomValue(BSTR bstrTabName, BSTR bstrField, VARIANT* pVal) override;
    // True when the company of the held paycheck has a code group keyed `code`; false when any
    // step fails (no paycheck held included).
    bool CompanyHasCode(const std::string& code);

    // ---- employee record lookups
    HRESULT EDedIndex(LONG nCode, BSTR bstrField, VARIANT* pVal) override;
    HRESULT EEarnIndex(LONG nCode, BSTR bstrField, VARIANT* pVal) override;
    HRESULT ERateIndex(LONG nCode, BSTR bstrField, VARIANT* pVal) override;
    HRESULT EDedCount(LONG* pVal) override;
    HRESULT EEarnCount(LONG* pVal) override;
    HRESULT ERateCount(LONG* pVal) override;
    HRESULT EAccrAvailableHours(BSTR bstrCode, double* pVal) override;
    HRESULT EAccrAvailableDollars(BSTR bstrCode, double* pVal) override;
    HRESULT EAccrUsedHours(BSTR bstrCode, double* pVal) override;
    HRESULT EAccrUsedDollars(BSTR bstrCode, double* pVal) override;
    HRESULT EInfo(BSTR bstrField, VARIANT* pVal) override;
    HRESULT EInsDep(BSTR bstrCode, LONG nIndex, BSTR bstrField, VARIANT* pVal) override;
    HRESULT EmployeeCustomValue(BSTR bstrTabName, BSTR bstrField, VARIANT* pVal) override;

    // ---- to-date lookups
#define VOSK_PAYSCRIPT_TODATE(Kind)                                                   \
    HRESULT E##Kind##Hours(BSTR bstrCode, double* pVal) override;                      \
    HRESULT E##Kind##Taxable(BSTR bstrCode, double* pVal) override;                    \
    HRESULT E##Kind##Amount(BSTR bstrCode, double* pVal) override;
    VOSK_PAYSCRIPT_TODATE(Ytd)
#undef VOSK_PAYSCRIPT_TODATE
    HRESULT EMonthHours(BSTR bstrCode, LONG nMonth, double* pVal) override;
    HRESULT EMonthTaxable(BSTR bstrCode, LONG nMonth, double* pVal) override;
    HRESULT EMonthAmount(BSTR bstrCode, LONG nMonth, double* pVal) override;
    HRESULT EYYtdHours(BSTR bstrCode, LONG nYear, double* pVal) override;
    HRESULT EYYtdTaxable(BSTR bstrCode, LONG nYear, double* pVal) override;
    HRESULT EYYtdAmount(BSTR bstrCode, LONG nYear, double* pVal) override;
    HRESULT EYMonthHours(BSTR bstrCode, LONG nYear, LONG nMonth, double* pVal) override;
    HRESULT EYMonthTaxable(BSTR bstrCode, LONG nYear, LONG nMonth, double* pVal) override;
    HRESULT EYMonthAmount(BSTR bstrCode, LONG nYear, LONG nMonth, double* pVal) override;
    HRESULT EDtdHours(BSTR bstrCode, LONG nUseSSN, double* pVal) override;
    HRESULT EDtdTaxable(BSTR bstrCode, LONG nUseSSN, double* pVal) override;
    HRESULT EDtdAmount(BSTR bstrCode, LONG nUseSSN, double* pVal) override;

    // ---- wage, variable and calendar helpers
    HRESULT GetMinWage(BSTR bstrCode, double* pVal) override;
    HRESULT GetMinWageTC(BSTR bstrCode, double* pVal) override;
    HRESULT GetFedMinWage(double* pVal) override;
    HRESULT GetVariableD(BSTR bstrVar, BSTR bstrCode, double* pVal) override;
    HRESULT GetVariableL(BSTR bstrVar, BSTR bstrCode, LONG* pVal) override;
    HRESULT GetVariableT(BSTR bstrVar, BSTR bstrCode, BSTR* pVal) override;
    HRESULT GetVariableDate(BSTR bstrVar, BSTR bstrCode, DATE* pVal) override;
    HRESULT GetMiscTaxableBenefitFieldValue(BSTR bstrCodeType, BSTR bstrField, VARIANT* pVal) override;
    HRESULT GetCodeLimit(BSTR bstrCodeType, double* pVal) override;
    HRESULT IsFirstCheckDateOfMonth(LONG* pVal) override;
    HRESULT IsLastCheckDateOfMonth(LONG* pVal) override;
    HRESULT IsLastCheckDateOfQuarter(LONG* pVal) override;
    HRESULT IsFirstCheckDateOfQuarter(LONG* pVal) override;
    HRESULT DoWALI(BSTR) override { return E_NOTIMPL; }
    HRESULT DoWALIER(BSTR) override { return E_NOTIMPL; }

    // ---- workers' compensation class of a transaction
    HRESULT GetDetailWcc(LONG nIndex, BSTR bstrItemWcc, double overrideRate, BSTR* pVal) override;
    // The department class of one detail (empty for none): only earnings take one.
    std::string GetDepartmentWcc(IKVTEPaycheckDetail* detail);

    // ---- IActiveScriptSite
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem, ITypeInfo** ppti) override;
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError* pError) override;
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

    // ---- IActiveScriptSiteWindow: there is no window.
    HRESULT GetWindow(HWND* phwnd) override {
        if (!phwnd) return E_POINTER;
        *phwnd = nullptr;
        return S_OK;
    }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

    // The paycheck of the innermost hold, or null (no reference added).
    IKVTEPaycheck* HeldPaycheck() const { return m_holds.empty() ? nullptr : m_holds.back().paycheck; }

private:
    struct Hold {
        IKVTEPaycheck* paycheck = nullptr;  // one reference, or null for an object that is no paycheck
        bool headerWritten = false;         // the "** Batch" line went to the progress sink
    };

    HRESULT CreateScriptEngine();
    void ReleaseEngine(bool close);
    HRESULT ScriptDispatch(IDispatch** ppDisp);
    // The checks every accessor makes first: a held paycheck, then the out pointer.
    HRESULT Check(const void* out) const;
    // Check, then the index against the held paycheck's detail count.
    HRESULT CheckIndex(LONG nIndex, const void* out) const;
    HRESULT Detail(LONG nIndex, IKVTEPaycheckDetail** ppDetail) const;
    HRESULT ReadDetailV(LONG nIndex, const char16_t* field, VARIANT* pVal, bool callFailureIsFail);
    HRESULT ReadDetailDouble(LONG nIndex, const char16_t* field, double* pVal);
    HRESULT ReadDetailDate(LONG nIndex, const char16_t* field, DATE* pVal);
    HRESULT ReadCheckV(const char16_t* field, VARIANT* pVal);
    HRESULT AddOne(BSTR det, BSTR detCode, double hours, double amount, IKVTEPaycheckDetail** ppDetail);
    HRESULT ReportFailure(HRESULT hr);
    HRESULT BatchTotal(BSTR bstrBatch, BSTR bstrDET, BSTR bstrDETCode, bool hours, double* pVal);
    // Lookups of the held paycheck's surroundings (CPayScriptLookups.cpp).
    HRESULT CompanyCodeField(const char* collection, LONG level, BSTR bstrCode, BSTR bstrField, VARIANT* pVal);
    HRESULT EmployeeCodeField(const char* collection, BSTR bstrCode, BSTR bstrField, VARIANT* pVal);
    HRESULT EmployeeIndexField(const char* collection, LONG nCode, BSTR bstrField, VARIANT* pVal);
    HRESULT EmployeeCount(const char* collection, LONG* pVal);
    HRESULT AccrualValue(const char* member, BSTR bstrCode, double* pVal);
    // kind: 'Y' year of the date, 'M' month of the date, 'D' to the date (mode: 0 DTD, 1 SSDTD,
    // other: the company's option); value: "hours", "Taxable" or "amount".
    HRESULT ToDate(BSTR bstrCode, char kind, DATE date, LONG mode, const char* value, double* pVal);
    HRESULT ToDateOnCheckDate(BSTR bstrCode, char kind, LONG year, LONG month, LONG mode, const char* value,
                              double* pVal);
    HRESULT Variable(const char16_t* name, BSTR bstrCode, VARIANT* pValue);
    // One column of the variable named by a script (code may be null); false when it has none.
    bool VariableField(BSTR bstrVar, BSTR bstrCode, const char* column, _variant_t* out);
    HRESULT CalendarFlag(const char* member, LONG* pVal);

    IUnknown* m_pUnkMarshaler = nullptr;
    std::recursive_mutex m_paycheckLock;  // held from LockPaycheck to the matching ReleasePaycheck
    std::vector<Hold> m_holds;            // innermost last; changed only by the lock's owner
    std::mutex m_textLock;
    std::string m_scriptError;
    bool m_timedOut = false;  // the last script error was the time limit's (under m_textLock)
    LONG m_timeLimit = IPayScriptTimeLimit::kDefaultSeconds;  // seconds a call may run
    IActiveScriptParse* m_parser = nullptr;
    IActiveScript* m_engine = nullptr;
    IKVTProgress* m_progress = nullptr;
};
