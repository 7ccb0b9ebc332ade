// CEmployeeACACoverageDependents: a dependent of an ACA coverage (table "EmployeeACACoverageDependents").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeACACoverageDependents
    : public KVT_ENTITY_BASE(CEmployeeACACoverageDependents, EmployeeACACoverageDependents) {
public:
    KVT_ENTITY_CLASS(CEmployeeACACoverageDependents, IKVTEmployeeACACoverageDependents,
                     IDR_EmployeeACACoverageDependents)

    CEmployeeACACoverageDependents();
};
