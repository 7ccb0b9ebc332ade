// CEPendingEmployee: a prospective employee gathered before hire (table "EPendingEmployee").
// A stored-only record. The type library declares its class, but the server's object map has
// no row for it, so its ProgID is not registered and the server hands out no class object for
// it; code of this server that needs one makes it directly.
#pragma once

#include "employee/master/StoredOnlyRecord.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPendingEmployee : public KVT_ENTITY_BASE(CEPendingEmployee, EPendingEmployee) {
public:
    KVT_ENTITY_CLASS(CEPendingEmployee, IKVTEPendingEmployee, IDR_EPendingEmployee)

    CEPendingEmployee();

    HRESULT ImplCanSaveChanges(int* pVal) override { return vosk::employee::CanAlwaysSave(*this, pVal); }
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
