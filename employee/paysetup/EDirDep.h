// CEDirDep: a direct deposit of an employee (table "EDirDep").
#pragma once

#include "employee/paysetup/DepositAllocationRules.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEDirDep : public KVT_ENTITY_BASE(CEDirDep, EDirDep) {
public:
    KVT_ENTITY_CLASS(CEDirDep, IKVTEDirDep, IDR_EDirDep)

    CEDirDep();

    HRESULT get_IsTimeForEvent(DATE checkDate, DATE beginDate, DATE endDate, LONG* pVal) override;
    HRESULT get_IsFlat(LONG* pVal) override;
    HRESULT get_IsPercentage(LONG* pVal) override;
    HRESULT get_IsLeaveFlat(LONG* pVal) override;
    HRESULT get_SBank(IKVTEntity** pVal) override;

    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT ImplApplyDefaults() override;

private:
    payrules::RecordLinks links_;  // system, company and employee, found or made on first use
};
