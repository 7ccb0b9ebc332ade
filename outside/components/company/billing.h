// A company's billing information and billing products, and its miscellaneous checks.
#pragma once

#include "outside/components/company/paysetup.h"

namespace vosk::components {

class CCBillingDetail : public CRecordEntity<CCBillingDetail, IKVTCBillingDetail>,
                        public CComCoClass<CCBillingDetail, &CLSID_CBillingDetail> {
public:
    VOSK_RECORD_CLASS(CCBillingDetail, IKVTCBillingDetail, "VoskCompany.CBillingDetail", 143)
    VOSK_RECORD_TEXT(productName, "productName")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_DOUBLE(quantity, "quantity")
    VOSK_RECORD_TEXT(text2, "text2")
    VOSK_RECORD_TEXT(billingTable, "billingTable")
    VOSK_RECORD_DOUBLE(rate, "rate")
    VOSK_RECORD_DOUBLE(price, "price")
    VOSK_RECORD_DOUBLE(minimum, "minimum")
    VOSK_RECORD_DOUBLE(maximum, "maximum")
    VOSK_RECORD_TEXT(discountType, "discountType")
    VOSK_RECORD_DOUBLE(discount, "discount")
    VOSK_RECORD_DOUBLE(tableFactor, "tableFactor")
    VOSK_RECORD_LONG(blocked, "blocked")
    VOSK_RECORD_TEXT(frequency, "frequency")
    VOSK_RECORD_DATE(lastBilled, "lastBilled")
    VOSK_RECORD_PUT_DATE(lastBilled, "lastBilled")
    HRESULT IsDue(DATE checkDate, DATE periodBegin, DATE periodEnd, LONG* pVal) override;
    HRESULT get_Definition(IKVTEntity** pVal) override;
};

class CCBillingInfo : public CRecordEntity<CCBillingInfo, IKVTCBillingInfo>,
                      public CComCoClass<CCBillingInfo, &CLSID_CBillingInfo> {
public:
    VOSK_RECORD_CLASS(CCBillingInfo, IKVTCBillingInfo, "VoskCompany.CBillingInfo", 142)
    VOSK_RECORD_TEXT(line1, "line1")
    VOSK_RECORD_TEXT(line2, "line2")
    VOSK_RECORD_TEXT(line3, "line3")
    VOSK_RECORD_TEXT(line4, "line4")
    VOSK_RECORD_TEXT(line5, "line5")
    VOSK_RECORD_TEXT(line6, "line6")
    VOSK_RECORD_TEXT(line7, "line7")
    VOSK_RECORD_TEXT(percentSwitch, "percentSwitch")
    VOSK_RECORD_DOUBLE(percentOrAmount, "percentOrAmount")
    VOSK_RECORD_DOUBLE(value1, "value1")
    VOSK_RECORD_DOUBLE(value2, "value2")
    VOSK_RECORD_DOUBLE(codeValue, "codeValue")
    VOSK_RECORD_TEXT(code, "code")
    HRESULT get_Products(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CBillingDetail", "", pVal);
    }
};

// A miscellaneous check. Its first save fills what the caller left empty: the company (from its
// parent), a new Trans, and the company's next check number.
class CCMiscCheckHist : public CRecordEntity<CCMiscCheckHist, IKVTCMiscCheckHist>,
                        public CComCoClass<CCMiscCheckHist, &CLSID_CMiscCheckHist> {
public:
    VOSK_RECORD_CLASS(CCMiscCheckHist, IKVTCMiscCheckHist, "VoskCompany.CMiscCheckHist", 144)
    VOSK_RECORD_TEXT(Trans, "Trans")
    VOSK_RECORD_LONG(number, "number")
    HRESULT ImplSaveChanges() override;
};

// A named employee filter; its Employees are the company's employees its text selects.
class CCEmployeeFilter : public CRecordEntity<CCEmployeeFilter, IKVTCEmployeeFilter>,
                         public CComCoClass<CCEmployeeFilter, &CLSID_CEmployeeFilter> {
public:
    VOSK_RECORD_CLASS(CCEmployeeFilter, IKVTCEmployeeFilter, "VoskCompany.CEmployeeFilter", 145)
    VOSK_RECORD_TEXT(filterName, "filterName")
    VOSK_RECORD_TEXT(filterText, "filterText")
    HRESULT get_Employees(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskEmployee.Employee", Text("filterText"), pVal);
    }
};

}  // namespace vosk::components
