// CEPWProcessModification: how the prevailing-wage stage treats an employee:
// the default rate group, whether it is always used, and the all-jobs flag
// (table "EPWProcessModification").
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPWProcessModification : public KVT_ENTITY_BASE(CEPWProcessModification, EPWProcessModification) {
public:
    KVT_ENTITY_CLASS(CEPWProcessModification, IKVTEPWProcessModification, IDR_EPWProcessModification)

    CEPWProcessModification();

    // A new modification applies to the employee's own jobs only (AllJobs 0).
    HRESULT ImplApplyDefaults() override;
    HRESULT ImplCanSaveChanges(int* pVal) override { return payrecords::AcceptEveryRow(*this, pVal); }
};
