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
#include "platform/script/activscp.h"

class CCPayScript : public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<CCPayScript, &CLSID_CPayScript>,
                    public IDispatchImpl<ICPayScript, &IID_ICPayScript, &LIBID_VOSKEMPLOYEELib, 1, 0,
                                         CKVTEntityTypeInfoHolder>,
                    public IActiveScriptSite,
                    public IActiveScriptSiteWindow,
                    public ISupportErrorInfoImpl<&IID_ICPayScript> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_CPayScript)

    BEGIN_COM_MAP(CCPayScript)
    COM_INTERFACE_ENTRY(ICPayScript)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IActiveScriptSite)
    COM_INTERFACE_ENTRY(IActiveScriptSiteWindow)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease();

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    // ---- engine, hold and messages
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

    IUnknown* m_pUnkMarshaler = nullptr;
    std::recursive_mutex m_paycheckLock;  // held from LockPaycheck to the matching ReleasePaycheck
    std::vector<Hold> m_holds;            // innermost last; changed only by the lock's owner
    std::mutex m_textLock;
    std::string m_scriptError;
    IActiveScriptParse* m_parser = nullptr;
    IActiveScript* m_engine = nullptr;
    IKVTProgress* m_progress = nullptr;
};
