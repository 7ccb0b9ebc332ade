// CEInsCoveredDep: a dependent covered by an insurance enrolment (table "EInsCoveredDep"), one of the
// employee's people (`EDep`, by `dependentID`) for a span of dates.
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEInsCoveredDep : public KVT_RECORD_BASE(CEInsCoveredDep, EInsCoveredDep) {
public:
    KVT_ENTITY_CLASS(CEInsCoveredDep, IKVTEInsCoveredDep, IDR_EInsCoveredDep)

    CEInsCoveredDep();

    // The person this row names: the item of the employee's `Dependents` whose key is this row's
    // `dependentID`; E_FAIL, with no error text, when there is none or it cannot be reached.
    HRESULT get_EDep(IKVTEDep** ppEDep) override;

    // The row starts and ends with its insurance enrolment (its owner); E_POINTER when the row
    // hangs under no enrolment.
    HRESULT ImplApplyDefaults() override;

    // The row is saved; when it names a person who is not a dependent of the employee, LastError
    // then holds a warning naming the employee, the plan and the person (the tier leaves such a
    // row out), and the result is still S_OK.
    HRESULT ImplSaveChanges() override;
};
