// CEAutoPay: an automatic pay of an employee (table "EAutoPay"), with the field "detAndCode" that
// joins the kind of detail code and the code into one text.
#pragma once

#include "employee/paysetup/DepositAllocationRules.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEAutoPay : public KVT_ENTITY_BASE(CEAutoPay, EAutoPay) {
public:
    KVT_ENTITY_CLASS(CEAutoPay, IKVTEAutoPay, IDR_EAutoPay)

    CEAutoPay();

    HRESULT get_GoalBalance(double* pVal) override;
    HRESULT put_GoalBalance(double newVal) override;
    HRESULT UpdateBalances(DATE checkDate, double dAmount) override;
    HRESULT get_IsTimeForEvent(DATE checkDate, DATE beginDate, DATE endDate, LONG* pVal) override;
    HRESULT get_CEarn(IKVTEntity** pVal) override;
    HRESULT get_RateText(BSTR* pVal) override;
    HRESULT get_Comment(BSTR* pVal) override;

    HRESULT ImplGetFieldV(const char* name, VARIANT* pvar) override;
    HRESULT ImplPutFieldV(const char* name, VARIANT newVal) override;
    HRESULT ImplGetFieldType(BSTR bstrFieldName, LONG* pFieldType) override;
    HRESULT ImplGetFieldPrecision(BSTR bstrFieldName, double* pPrecision) override;
    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT ImplGetIsDirtyField(BSTR bstrField, int* pVal) override;
    HRESULT ImplApplyDefaults() override;

private:
    payrules::RecordLinks links_;  // company and employee, found or made on first use
};
