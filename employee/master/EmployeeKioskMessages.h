// CEmployeeKioskMessages: a self-service message for an employee (table "EmployeeKioskMessages"),
// identified by its GUID column; its calendarID names the payroll whose deletion removes it.
#pragma once

#include "employee/master/StoredOnlyRecord.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeKioskMessages : public KVT_ENTITY_BASE(CEmployeeKioskMessages, EmployeeKioskMessages) {
public:
    KVT_ENTITY_CLASS(CEmployeeKioskMessages, IKVTEmployeeKioskMessages, IDR_EmployeeKioskMessages)

    CEmployeeKioskMessages();

    // A stored-only record: no defaults, and any content may be saved.
    HRESULT ImplCanSaveChanges(int* pVal) override { return vosk::employee::CanAlwaysSave(*this, pVal); }
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
