// CEmployeeFutureChanges: a recorded future change of an employee (table "EmployeeFutureChanges").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeFutureChanges : public KVT_ENTITY_BASE(CEmployeeFutureChanges, EmployeeFutureChanges) {
public:
    KVT_ENTITY_CLASS(CEmployeeFutureChanges, IKVTEmployeeFutureChanges, IDR_EmployeeFutureChanges)

    CEmployeeFutureChanges();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
