// CEPendingEmployeeDependents: a dependent or beneficiary of a pending employee (table
// "EPendingEmployeeDependents"). A stored-only record. The type library declares its class, but the server's
// object map has no row for it, so its ProgID is not registered and the server hands out no class object for
// it; code of this server that needs one makes it directly.
#pragma once

#include "employee/master/StoredOnlyRecord.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPendingEmployeeDependents
    : public KVT_ENTITY_BASE(CEPendingEmployeeDependents, EPendingEmployeeDependents) {
public:
    KVT_ENTITY_CLASS(CEPendingEmployeeDependents, IKVTEPendingEmployeeDependents,
                     IDR_EPendingEmployeeDependents)

    CEPendingEmployeeDependents();

    HRESULT ImplCanSaveChanges(int* pVal) override { return vosk::employee::CanAlwaysSave(*this, pVal); }
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
