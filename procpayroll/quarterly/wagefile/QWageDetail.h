// CQWageDetail ("VoskProcPayroll.QWageDetail"): one employee's wages of a quarter under one
// employer account, as the wage-file step gathers them and the state writers read them.
//
// A plain record: one member per property, no validation, no derived values, no database. It
// starts with every text null, every amount, count and flag 0 and every date 0 (30 December
// 1899, valid). Amounts are stored as given (the record never rounds or adds); a caller that
// accumulates reads, adds and puts the sum back.
#pragma once

#include <string>

#include "outside/kvtmisc/kvtbstr.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/idl/VoskProcPayroll.h"
#include "procpayroll/run/resource.h"

class CQWageDetail : public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<CQWageDetail, &CLSID_QWageDetail>,
                     public ISupportErrorInfo,
                     public IDispatchImpl<IQWageDetail, &IID_IQWageDetail, &LIBID_VOSKPROCPAYROLLLib, 1, 0,
                                          CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.QWageDetail";
    static HRESULT UpdateRegistry(BOOL bRegister) {
        return _Module.UpdateRegistryFromResource(IDR_QWageDetail, bRegister);
    }

    BEGIN_COM_MAP(CQWageDetail)
    COM_INTERFACE_ENTRY(IQWageDetail)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler); }
    void FinalRelease() {
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
        m_pUnkMarshaler = nullptr;
    }

    // Every interface of the record may carry error information.
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    // A text getter gives a fresh copy (null when never set; E_OUTOFMEMORY when it cannot be
    // made); a setter keeps its own copy, a null text as the empty one. Numbers, flags and dates
    // go in and out unchanged; a date put is valid.
#define VOSK_QWD_TEXT(name)                                                             \
    HRESULT get_##name(BSTR* pVal) override { return CopyText(m_##name, pVal); }        \
    HRESULT put_##name(BSTR newVal) override {                                          \
        m_##name = kvt_bstr_t(newVal, true);                                            \
        return S_OK;                                                                    \
    }
#define VOSK_QWD_DATE(name)                                                             \
    HRESULT get_##name(DATE* pVal) override {                                           \
        *pVal = m_##name;                                                               \
        return S_OK;                                                                    \
    }                                                                                   \
    HRESULT put_##name(DATE newVal) override {                                          \
        m_##name = newVal;                                                              \
        m_##name.SetStatus(COleDateTime::valid);                                        \
        return S_OK;                                                                    \
    }
#define VOSK_QWD_VALUE(name, type)                                                      \
    HRESULT get_##name(type* pVal) override {                                           \
        *pVal = m_##name;                                                               \
        return S_OK;                                                                    \
    }                                                                                   \
    HRESULT put_##name(type newVal) override {                                          \
        m_##name = newVal;                                                              \
        return S_OK;                                                                    \
    }
#define VOSK_QWD_NUMBER(name) VOSK_QWD_VALUE(name, double)
#define VOSK_QWD_FLAG(name) VOSK_QWD_VALUE(name, LONG)
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG

    // The record's values as bytes, and back, in two parts: what is set when the record is made
    // (its texts and dates, in the interface's order: a text as its length and UTF-16 units, a null
    // text told apart from an empty one, a date as its value and status), of any length; and its
    // amounts and flags, which a gathering goes on adding to, as kNumbersSize bytes. LoadFixed
    // answers false for bytes SaveFixed did not make (too short, too long, a text past their end).
    void SaveFixed(std::string& out) const;
    bool LoadFixed(const char* data, size_t size);
    static const size_t kNumbersSize;
    void SaveNumbers(char* out) const;
    void LoadNumbers(const char* in);
    // Back to a new record's values: every text null, every amount, flag and date 0.
    void Clear();

private:
    static HRESULT CopyText(const kvt_bstr_t& text, BSTR* pVal) {
        *pVal = nullptr;
        if (text.GetBSTR() == nullptr) return S_OK;
        *pVal = text.copy();
        return *pVal ? S_OK : E_OUTOFMEMORY;
    }

#define VOSK_QWD_TEXT(name) kvt_bstr_t m_##name;
#define VOSK_QWD_DATE(name) COleDateTime m_##name{0.0};
#define VOSK_QWD_NUMBER(name) double m_##name = 0.0;
#define VOSK_QWD_FLAG(name) LONG m_##name = 0;
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_DATE
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
#undef VOSK_QWD_VALUE

    IUnknown* m_pUnkMarshaler = nullptr;
};
