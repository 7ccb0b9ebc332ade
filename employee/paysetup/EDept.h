// CEDept: a department share of an employee (table "EDept").
#pragma once

#include "employee/paysetup/DepositAllocationRules.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEDept : public KVT_ENTITY_BASE(CEDept, EDept) {
public:
    KVT_ENTITY_CLASS(CEDept, IKVTEDept, IDR_EDept)

    CEDept();

    HRESULT get_allocatedTo(BSTR* pVal) override;

    HRESULT ImplDescFieldValue(BSTR* pVal) override;
    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT ImplApplyDefaults() override;

private:
    payrules::RecordLinks links_;  // company and employee, found or made on first use
};
