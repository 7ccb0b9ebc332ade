// CEmployeePositionHistory: a position held by an employee (table "EmployeePositionHistory").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeePositionHistory : public KVT_ENTITY_BASE(CEmployeePositionHistory, EmployeePositionHistory) {
public:
    KVT_ENTITY_CLASS(CEmployeePositionHistory, IKVTEmployeePositionHistory, IDR_EmployeePositionHistory)

    CEmployeePositionHistory();

    // The future changes recorded against this record go first; one that cannot be deleted is
    // left.
    HRESULT ImplDelete() override;
};
