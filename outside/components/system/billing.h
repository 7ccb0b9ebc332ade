// The system's payroll run types with their billing options, and the service bureau's billing:
// billing products, tiered billing tables, billing codes, invoices with their lines, and the
// general ledger that books invoices and miscellaneous checks.
#pragma once

#include <string>
#include <vector>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"

namespace vosk::components {

class CSBankRec : public CRecordEntity<CSBankRec, IKVTSBankRec>, public CComCoClass<CSBankRec, &CLSID_SBankRec> {
public:
    VOSK_RECORD_CLASS(CSBankRec, IKVTSBankRec, "VoskSystem.SBankRec", 124)
    VOSK_RECORD_TEXT(co, "co")
    VOSK_RECORD_TEXT(accountId, "accountId")
    VOSK_RECORD_LONG(gl1, "gl1")
    VOSK_RECORD_LONG(gl2, "gl2")
    VOSK_RECORD_TEXT(calendarId, "calendarId")
    VOSK_RECORD_LONG(checkNumber, "checkNumber")
    VOSK_RECORD_DATE(checkDate, "checkDate")
    VOSK_RECORD_DOUBLE(amount, "amount")
    VOSK_RECORD_LONG(cleared, "cleared")
    VOSK_RECORD_DATE(clearedDate, "clearedDate")
    VOSK_RECORD_TEXT(description, "description")
};

class CSService : public CRecordEntity<CSService, IKVTSService>, public CComCoClass<CSService, &CLSID_SService> {
public:
    VOSK_RECORD_CLASS(CSService, IKVTSService, "VoskSystem.SService", 125)
    VOSK_RECORD_TEXT(serviceName, "serviceName")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(path, "path")
    VOSK_RECORD_TEXT(properties, "properties")
};

class CSPayrollRunType : public CRecordEntity<CSPayrollRunType, IKVTSPayrollRunType>,
                         public CComCoClass<CSPayrollRunType, &CLSID_SPayrollRunTypes> {
public:
    VOSK_RECORD_CLASS(CSPayrollRunType, IKVTSPayrollRunType, "VoskSystem.SPayrollRunTypes", 113)
    VOSK_RECORD_TEXT(runType, "runType")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(kind, "kind")
    VOSK_RECORD_LONG(overridesBlocks, "overridesBlocks")
    VOSK_RECORD_LONG(billingBlocked, "billingBlocked")
    VOSK_RECORD_LONG(agencyChecksBlocked, "agencyChecksBlocked")
    VOSK_RECORD_LONG(payStubs, "payStubs")
    VOSK_RECORD_LONG(blockVerification, "blockVerification")
};

class CSPayrollRunTypeBillingOption
    : public CRecordEntity<CSPayrollRunTypeBillingOption, IKVTSPayrollRunTypeBillingOption>,
      public CComCoClass<CSPayrollRunTypeBillingOption, &CLSID_SPayrollRunTypeBillingOption> {
public:
    VOSK_RECORD_CLASS(CSPayrollRunTypeBillingOption, IKVTSPayrollRunTypeBillingOption,
                      "VoskSystem.SPayrollRunTypeBillingOption", 114)
    VOSK_RECORD_TEXT(optionKey, "optionKey")
    VOSK_RECORD_LONG(blocked, "blocked")
    VOSK_RECORD_TEXT(overrideKind, "overrideKind")
    VOSK_RECORD_DOUBLE(overrideValue, "overrideValue")
};

class CSBillingProduct : public CRecordEntity<CSBillingProduct, IKVTSBillingProduct>,
                         public CComCoClass<CSBillingProduct, &CLSID_SBillingProduct> {
public:
    VOSK_RECORD_CLASS(CSBillingProduct, IKVTSBillingProduct, "VoskSystem.SBillingProduct", 117)
    VOSK_RECORD_TEXT(name, "name")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_DOUBLE(defaultQuantity, "defaultQuantity")
    VOSK_RECORD_LONG(lineFlag, "lineFlag")
    VOSK_RECORD_TEXT(quantitySql, "quantitySql")
    VOSK_RECORD_LONG(excludeOnAdjustment, "excludeOnAdjustment")
    VOSK_RECORD_LONG(excludeOnStandard, "excludeOnStandard")
    VOSK_RECORD_TEXT(runType, "runType")
    VOSK_RECORD_TEXT(optionKey, "optionKey")
};

class CSBillingTableDetail : public CRecordEntity<CSBillingTableDetail, IKVTSBillingTableDetail>,
                             public CComCoClass<CSBillingTableDetail, &CLSID_SBillingTableDetail> {
public:
    VOSK_RECORD_CLASS(CSBillingTableDetail, IKVTSBillingTableDetail, "VoskSystem.SBillingTableDetail", 119)
    VOSK_RECORD_LONG(startCount, "startCount")
    VOSK_RECORD_DOUBLE(extraRate, "extraRate")
    VOSK_RECORD_DOUBLE(rate, "rate")
    VOSK_RECORD_DOUBLE(basePrice, "basePrice")
    VOSK_RECORD_TEXT(tableCode, "tableCode")
};

class CSBillingTable : public CRecordEntity<CSBillingTable, IKVTSBillingTable>,
                       public CComCoClass<CSBillingTable, &CLSID_SBillingTable> {
public:
    VOSK_RECORD_CLASS(CSBillingTable, IKVTSBillingTable, "VoskSystem.SBillingTable", 118)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(description, "description")
    HRESULT get_Details(IKVTCollection** pVal) override;
    HRESULT RowFor(double quantity, IKVTSBillingTableDetail** pVal) override;
};

class CSBillingCode : public CRecordEntity<CSBillingCode, IKVTSBillingCode>,
                      public CComCoClass<CSBillingCode, &CLSID_SBillingCode> {
public:
    VOSK_RECORD_CLASS(CSBillingCode, IKVTSBillingCode, "VoskSystem.SBillingCode", 120)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_DOUBLE(value, "value")
};

class CSInvoiceDetail : public CRecordEntity<CSInvoiceDetail, IKVTSInvoiceDetail>,
                        public CComCoClass<CSInvoiceDetail, &CLSID_SInvoiceDetail> {
public:
    VOSK_RECORD_CLASS(CSInvoiceDetail, IKVTSInvoiceDetail, "VoskSystem.SInvoiceDetail", 116)
    VOSK_RECORD_TEXT(invoiceGuid, "invoiceguid")
};

class CSInvoice : public CRecordEntity<CSInvoice, IKVTSInvoice>, public CComCoClass<CSInvoice, &CLSID_SInvoice> {
public:
    VOSK_RECORD_CLASS(CSInvoice, IKVTSInvoice, "VoskSystem.SInvoice", 115)
    VOSK_RECORD_TEXT(text1, "text1")
    VOSK_RECORD_LONG(number, "number")
    VOSK_RECORD_DOUBLE(amount, "amount")
    VOSK_RECORD_DOUBLE(amount2, "amount2")
    VOSK_RECORD_TEXT(text2, "text2")
    VOSK_RECORD_TEXT(co, "co")
    VOSK_RECORD_DATE(invoiceDate, "invoiceDate")
    HRESULT Calculate() override;
    HRESULT get_Lines(IKVTCollection** pVal) override;
};

// The general ledger on a data source.
class CSGeneralLedger : public CComObjectRootEx<CComMultiThreadModel>,
                        public IDispatchImpl<IKVTSGeneralLedger, &IID_IKVTSGeneralLedger, nullptr, 1, 0,
                                             CComponentTypeInfoHolder>,
                        public ISupportErrorInfo,
                        public CComCoClass<CSGeneralLedger, &CLSID_SGeneralLedger> {
public:
    DECLARE_REGISTRY_RESOURCEID(121)
    BEGIN_COM_MAP(CSGeneralLedger)
    COM_INTERFACE_ENTRY(IKVTSGeneralLedger)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    void SetDsn(const std::string& dsn) { m_dsn = dsn; }

    // One "Invoice" row: refuses an empty identity or company.
    HRESULT PostInvoice(BSTR trans, BSTR co, BSTR calendarId, LONG number, double amount, double amount2,
                        BSTR memo) override;
    // One "MiscCheck" row for a saved miscellaneous check (found by its Trans, which gives the
    // company); refuses a Trans that names no check.
    HRESULT PostMiscCheck(BSTR memo, BSTR trans, BSTR calendarId, DATE checkDate, double amount, BSTR accountId,
                          LONG number, BSTR name, BSTR code, LONG flag, BSTR reference) override;

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
    std::string Dsn() const { return m_dsn.empty() ? SettingsDsn() : m_dsn; }
    std::string m_dsn;
};

}  // namespace vosk::components
