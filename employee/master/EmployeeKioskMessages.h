// CEmployeeKioskMessages: a self-service message for an employee (table "EmployeeKioskMessages").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeKioskMessages : public KVT_ENTITY_BASE(CEmployeeKioskMessages, EmployeeKioskMessages) {
public:
    KVT_ENTITY_CLASS(CEmployeeKioskMessages, IKVTEmployeeKioskMessages, IDR_EmployeeKioskMessages)

    CEmployeeKioskMessages();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
