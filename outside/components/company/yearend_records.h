// The company's year-end records: tax-form records, form set-ups with their field definitions, and
// the company's addresses by kind.
#pragma once

#include <strings.h>

#include "outside/components/common/record.h"
#include "outside/components/company/VoskCompany.h"
#include "outside/components/company/paysetup.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/propertiesblock.h"

namespace vosk::components {

// One employee's form of one year and tax-form process. A new record takes its company from its
// parent and a new identifier when it is first saved. The kind of run that wrote it is its
// formMode, stored in the column runType, whose name stays a second name of the field.
class CCTaxForm : public CRecordEntity<CCTaxForm, IKVTCTaxForm>,
                  public CComCoClass<CCTaxForm, &CLSID_CTaxForm> {
public:
    VOSK_RECORD_CLASS(CCTaxForm, IKVTCTaxForm, "VoskCompany.CTaxForm", 146)
    VOSK_RECORD_TEXT(taxFormId, "taxFormId")
    VOSK_RECORD_TEXT(taxForm, "taxForm")
    VOSK_RECORD_TEXT(id, "id")
    VOSK_RECORD_TEXT(runType, "runType")
    VOSK_RECORD_TEXT(formMode, "runType")
    VOSK_RECORD_DATE(periodEnd, "periodEnd")
    HRESULT ImplGetFieldV(const char* name, VARIANT* pvar) override {
        return CRecordEntity<CCTaxForm, IKVTCTaxForm>::ImplGetFieldV(Column(name), pvar);
    }
    HRESULT ImplPutFieldV(const char* name, VARIANT newVal) override {
        return CRecordEntity<CCTaxForm, IKVTCTaxForm>::ImplPutFieldV(Column(name), newVal);
    }
    HRESULT ImplGetField(const char* name, BSTR* pVal) override {
        return CRecordEntity<CCTaxForm, IKVTCTaxForm>::ImplGetField(Column(name), pVal);
    }
    HRESULT ImplPutField(const char* name, BSTR newVal) override {
        return CRecordEntity<CCTaxForm, IKVTCTaxForm>::ImplPutField(Column(name), newVal);
    }
    HRESULT get_EmployeeDataValue(BSTR key, VARIANT* pVal) override {
        return BlockValue("employeeData", key, pVal);
    }
    HRESULT get_CompanyDataValue(BSTR key, VARIANT* pVal) override {
        return BlockValue("companyData", key, pVal);
    }
    HRESULT ImplSaveChanges() override {
        int isNew = 0;
        ImplGetIsNewObject(&isNew);
        if (isNew) {
            std::string co = CompanyCode();
            if (co.empty()) return Error(E_FAIL, "A tax form needs its company.");
            HRESULT hr = S_OK;
            if (Text("co").empty()) hr = PutFieldText("co", co);
            if (SUCCEEDED(hr) && Text("taxFormId").empty())
                hr = PutFieldText("taxFormId", CreateGuid().GetString());
            if (FAILED(hr)) return hr;
        }
        return CRecordEntity<CCTaxForm, IKVTCTaxForm>::ImplSaveChanges();
    }

private:
    // The column a field name reads: formMode is kept in runType.
    static const char* Column(const char* name) {
        return name && strcasecmp(name, "formMode") == 0 ? "runType" : name;
    }
    HRESULT BlockValue(const char* column, BSTR key, VARIANT* pVal) {
        if (!pVal) return E_POINTER;
        VariantInit(pVal);
        CPropertiesBlock block(Text(column).c_str(), 10, 0, 1);
        pVal->vt = VT_BSTR;
        pVal->bstrVal = AnsiBstr(block.GetValue(BstrToAnsi(key).c_str()).GetString());
        return S_OK;
    }
};

class CCFormSetupField : public CRecordEntity<CCFormSetupField, IKVTCFormSetupField>,
                         public CComCoClass<CCFormSetupField, &CLSID_CFormSetupField> {
public:
    VOSK_RECORD_CLASS(CCFormSetupField, IKVTCFormSetupField, "VoskCompany.CFormSetupField", 148)
    VOSK_RECORD_TEXT(fieldName, "fieldName")
    VOSK_RECORD_TEXT(code, "code")
};

class CCFormSetup : public CRecordEntity<CCFormSetup, IKVTCFormSetup>,
                    public CComCoClass<CCFormSetup, &CLSID_CFormSetup> {
public:
    VOSK_RECORD_CLASS(CCFormSetup, IKVTCFormSetup, "VoskCompany.CFormSetup", 147)
    VOSK_RECORD_TEXT(formCode, "formCode")
    VOSK_RECORD_TEXT(properties, "properties")
    HRESULT get_Fields(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CFormSetupField", "", pVal);
    }
};

class CCAddress : public CRecordEntity<CCAddress, IKVTCAddress>,
                  public CComCoClass<CCAddress, &CLSID_CAddress> {
public:
    VOSK_RECORD_CLASS(CCAddress, IKVTCAddress, "VoskCompany.CAddress", 149)
    VOSK_RECORD_TEXT(addressType, "addressType")
    VOSK_RECORD_TEXT(name, "name")
    VOSK_RECORD_TEXT(address1, "address1")
    VOSK_RECORD_TEXT(address2, "address2")
    VOSK_RECORD_TEXT(city, "city")
    VOSK_RECORD_TEXT(state, "state")
    VOSK_RECORD_TEXT(zip, "zip")
    VOSK_RECORD_TEXT(phone, "phone")
    VOSK_RECORD_LONG(enabled, "enabled")
};

}  // namespace vosk::components
