// What the quarterly filing steps read and write of a company: the values its forms were filled
// with, its copy multipliers, its service levels, and its tax deposits of a period end with the
// liabilities a quarterly payment hands them (db/schema/332, and the tax money tables of 230 and
// 236).
#pragma once

#include <string>

#include "outside/components/common/record.h"
#include "outside/components/company/VoskCompany.h"

namespace vosk::components {

inline constexpr UINT IDR_CTAXFORMVALUE = 191;
inline constexpr UINT IDR_CCOPYSETTINGS = 192;
inline constexpr UINT IDR_CSERVICELEVEL = 193;
inline constexpr UINT IDR_CTAXLIABILITY = 194;
inline constexpr UINT IDR_CTAXCHECK = 195;

// A value a company's form field was filled with, below the company.
class CCTaxFormValue : public CRecordEntity<CCTaxFormValue, IKVTCTaxFormValue>,
                       public CComCoClass<CCTaxFormValue, &CLSID_CTaxFormValue> {
public:
    VOSK_RECORD_CLASS(CCTaxFormValue, IKVTCTaxFormValue, "VoskCompany.CTaxFormValue", IDR_CTAXFORMVALUE)
    VOSK_RECORD_TEXT(Co, "co")
    VOSK_RECORD_PUT_TEXT(Co, "co")
    VOSK_RECORD_TEXT(TaskCode, "taskCode")
    VOSK_RECORD_PUT_TEXT(TaskCode, "taskCode")
    VOSK_RECORD_TEXT(Expression, "expression")
    VOSK_RECORD_PUT_TEXT(Expression, "expression")
    VOSK_RECORD_LONG(PeriodNumber, "periodNumber")
    VOSK_RECORD_PUT_LONG(PeriodNumber, "periodNumber")
    VOSK_RECORD_DATE(PeriodEnd, "periodEnd")
    VOSK_RECORD_PUT_DATE(PeriodEnd, "periodEnd")
    VOSK_RECORD_LONG(Year, "year")
    VOSK_RECORD_PUT_LONG(Year, "year")
    VOSK_RECORD_TEXT(TaxCode, "taxCode")
    VOSK_RECORD_PUT_TEXT(TaxCode, "taxCode")
    VOSK_RECORD_DATE(Created, "created")
    VOSK_RECORD_PUT_DATE(Created, "created")
    VOSK_RECORD_TEXT(Value, "value")
    VOSK_RECORD_PUT_TEXT(Value, "value")
};

class CCCopySettings : public CRecordEntity<CCCopySettings, IKVTCCopySettings>,
                       public CComCoClass<CCCopySettings, &CLSID_CCopySettings> {
public:
    VOSK_RECORD_CLASS(CCCopySettings, IKVTCCopySettings, "VoskCompany.CCopySettings", IDR_CCOPYSETTINGS)
    VOSK_RECORD_LONG(AuditCopies, "auditCopies")
    VOSK_RECORD_LONG(TestCopies, "testCopies")
    VOSK_RECORD_LONG(ClientCopies, "clientCopies")
    VOSK_RECORD_LONG(SBCopies, "sbCopies")
    VOSK_RECORD_LONG(CPACopies, "cpaCopies")
};

class CCServiceLevel : public CRecordEntity<CCServiceLevel, IKVTCServiceLevel>,
                       public CComCoClass<CCServiceLevel, &CLSID_CServiceLevel> {
public:
    VOSK_RECORD_CLASS(CCServiceLevel, IKVTCServiceLevel, "VoskCompany.CServiceLevel", IDR_CSERVICELEVEL)
    VOSK_RECORD_TEXT(serviceCode, "serviceCode")
    VOSK_RECORD_TEXT(Level, "serviceLevel")
};

// A check of the history as the quarterly payment reads it (IKVTCTaxCheck).
class CCTaxCheck : public CRecordEntity<CCTaxCheck, IKVTCTaxCheck>, public CComCoClass<CCTaxCheck, &CLSID_CTaxCheck> {
public:
    VOSK_RECORD_CLASS(CCTaxCheck, IKVTCTaxCheck, "VoskCompany.CTaxCheck", IDR_CTAXCHECK)
    VOSK_RECORD_TEXT(Trans, "Trans")
    VOSK_RECORD_TEXT(CheckType, "status")
    VOSK_RECORD_TEXT(CheckId, "Trans")
    VOSK_RECORD_DATE(PrintDate, "printDate")
    VOSK_RECORD_PUT_DATE(PrintDate, "printDate")
};

// One liability of a quarterly payment: values only, written by the deposit that takes it.
class CCTaxLiability : public CRecordEntity<CCTaxLiability, IKVTCTaxLiability>,
                       public CComCoClass<CCTaxLiability, &CLSID_CTaxLiability> {
public:
    VOSK_RECORD_CLASS(CCTaxLiability, IKVTCTaxLiability, "VoskCompany.CTaxLiability", IDR_CTAXLIABILITY)

#define VOSK_VALUE_TEXT(Name)                                                    \
    HRESULT get_##Name(BSTR* pVal) override { return OutText(m_##Name, pVal); } \
    HRESULT put_##Name(BSTR v) override {                                       \
        m_##Name = BstrToAnsi(v);                                               \
        return S_OK;                                                            \
    }                                                                           \
    std::string m_##Name;
#define VOSK_VALUE(Name, Type)                        \
    HRESULT get_##Name(Type* pVal) override {         \
        if (!pVal) return E_POINTER;                  \
        *pVal = m_##Name;                             \
        return S_OK;                                  \
    }                                                 \
    HRESULT put_##Name(Type v) override {             \
        m_##Name = v;                                 \
        return S_OK;                                  \
    }                                                 \
    Type m_##Name = 0;
    VOSK_VALUE_TEXT(Co)
    VOSK_VALUE_TEXT(TaxCode)
    VOSK_VALUE_TEXT(Kind)
    VOSK_VALUE(PeriodEnd, DATE)
    VOSK_VALUE(DueDate, DATE)
    VOSK_VALUE(Process, LONG)
    VOSK_VALUE(Figure1, double)
    VOSK_VALUE(Figure2, double)
    VOSK_VALUE(Amount, double)
    VOSK_VALUE(Flag, LONG)
    VOSK_VALUE(PeriodNumber, LONG)
    VOSK_VALUE(PeriodEndDate, DATE)
#undef VOSK_VALUE
#undef VOSK_VALUE_TEXT
};

// A company's tax deposits of a period end (see IKVTCTaxDeposits).
class CCTaxDeposits : public CComObjectRootEx<CComMultiThreadModel>,
                      public IDispatchImpl<IKVTCTaxDeposits, &IID_IKVTCTaxDeposits, nullptr, 1, 0,
                                           CComponentTypeInfoHolder>,
                      public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CCTaxDeposits)
    COM_INTERFACE_ENTRY(IKVTCTaxDeposits)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    void Set(const std::string& dsn, const std::string& co, DATE periodEnd) {
        m_dsn = dsn;
        m_co = co;
        m_periodEnd = periodEnd;
    }
    HRESULT GenerateDeposit(IDispatch* taxRecord, IKVTCollection* liabilities, double amount, LONG process,
                            BSTR reserved, DATE dueDate, DATE periodEnd, double, double, LONG, LONG,
                            BSTR* pTrans) override;
    HRESULT get_LastError(BSTR* pVal) override { return OutText(m_lastError, pVal); }

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
    std::string m_dsn, m_co, m_lastError;
    DATE m_periodEnd = 0;
};

}  // namespace vosk::components
