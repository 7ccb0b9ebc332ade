// CECobraInsCoveredDep: a dependent covered under a COBRA election item (table
// "ECobraInsCoveredDep"), linked to the employee's own dependent record through `dependentID`.
#pragma once

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECobraInsCoveredDep : public KVT_ENTITY_BASE(CECobraInsCoveredDep, ECobraInsCoveredDep) {
public:
    KVT_ENTITY_CLASS(CECobraInsCoveredDep, IKVTECobraInsCoveredDep, IDR_ECobraInsCoveredDep)

    CECobraInsCoveredDep();

    // The employee's dependent record of this `dependentID`, looked up on every call; E_FAIL
    // when the employee has no such dependent or it cannot be read.
    HRESULT get_EDep(IKVTEDep** pVal) override;

    // A new covered dependent is "Eligible" and ends 12/31/2100.
    HRESULT ImplApplyDefaults() override;
    // A covered dependent can always be saved as far as this class is concerned.
    HRESULT ImplCanSaveChanges(int* pVal) override;

private:
    IKVTEntity* GetEmployee();

    vosk::paysetup::RecordLink m_employee;
};
