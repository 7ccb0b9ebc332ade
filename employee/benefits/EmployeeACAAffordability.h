// CEmployeeACAAffordability: an employee's monthly ACA affordability (table "EmployeeACAAffordability").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeACAAffordability
    : public KVT_ENTITY_BASE(CEmployeeACAAffordability, EmployeeACAAffordability) {
public:
    KVT_ENTITY_CLASS(CEmployeeACAAffordability, IKVTEmployeeACAAffordability, IDR_EmployeeACAAffordability)

    CEmployeeACAAffordability();
};
