#include "employee/paysetup/EAutoPay.h"

#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

namespace {

bool IsDetAndCode(BSTR name) { return name && payrules::AutoPayIsDetAndCode(vosk::BstrToAnsi(name).c_str()); }

}  // namespace

CEAutoPay::CEAutoPay() {
    TableName = "EAutoPay";
    KeyFieldName = "detCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by det, detcode, startDate";
}

HRESULT CEAutoPay::get_GoalBalance(double* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return payrules::AutoPayGetGoalBalance(*this, pVal);
}

HRESULT CEAutoPay::put_GoalBalance(double newVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return payrules::AutoPayPutGoalBalance(*this, newVal);
}

HRESULT CEAutoPay::UpdateBalances(DATE checkDate, double dAmount) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return payrules::AutoPayUpdateBalances(*this, checkDate, dAmount);
}

HRESULT CEAutoPay::get_IsTimeForEvent(DATE checkDate, DATE beginDate, DATE endDate, LONG* pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return payrules::AutoPayIsTimeForEvent(*this, links_, checkDate, beginDate, endDate, pVal);
}

HRESULT CEAutoPay::get_CEarn(IKVTEntity** pVal) { return payrules::AutoPayCEarn(*this, links_, pVal); }

HRESULT CEAutoPay::get_RateText(BSTR* pVal) {
    if (pVal) *pVal = nullptr;
    return E_NOTIMPL;
}

HRESULT CEAutoPay::get_Comment(BSTR* pVal) {
    if (pVal) *pVal = nullptr;
    return E_NOTIMPL;
}

HRESULT CEAutoPay::ImplGetFieldV(const char* name, VARIANT* pvar) {
    if (payrules::AutoPayIsDetAndCode(name)) return payrules::AutoPayGetDetAndCode(*this, pvar);
    return CKVTEntityBase::ImplGetFieldV(name, pvar);
}

HRESULT CEAutoPay::ImplPutFieldV(const char* name, VARIANT newVal) {
    if (payrules::AutoPayIsDetAndCode(name)) return payrules::AutoPayPutDetAndCode(*this, newVal);
    return CKVTEntityBase::ImplPutFieldV(name, newVal);
}

HRESULT CEAutoPay::ImplGetFieldType(BSTR bstrFieldName, LONG* pFieldType) {
    if (IsDetAndCode(bstrFieldName)) return payrules::AutoPayDetAndCodeType(*this, pFieldType);
    return CKVTEntityBase::ImplGetFieldType(bstrFieldName, pFieldType);
}

HRESULT CEAutoPay::ImplGetFieldPrecision(BSTR bstrFieldName, double* pPrecision) {
    if (IsDetAndCode(bstrFieldName)) return payrules::AutoPayDetAndCodePrecision(*this, pPrecision);
    return CKVTEntityBase::ImplGetFieldPrecision(bstrFieldName, pPrecision);
}

HRESULT CEAutoPay::ImplCanSaveChanges(int* pVal) { return payrules::AutoPayCanSaveChanges(*this, links_, pVal); }

HRESULT CEAutoPay::ImplGetIsDirtyField(BSTR bstrField, int* pVal) {
    if (IsDetAndCode(bstrField)) return payrules::AutoPayDetAndCodeDirty(*this, pVal);
    return CKVTEntityBase::ImplGetIsDirtyField(bstrField, pVal);
}

HRESULT CEAutoPay::ImplApplyDefaults() { return payrules::AutoPayApplyDefaults(*this, links_); }

VOSK_OBJECT_ROW(CLSID_EAutoPay, CEAutoPay);
