// CEmployeeACACoverage: an employee's yearly ACA coverage (table "EmployeeACACoverage").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeACACoverage : public KVT_ENTITY_BASE(CEmployeeACACoverage, EmployeeACACoverage) {
public:
    KVT_ENTITY_CLASS(CEmployeeACACoverage, IKVTEmployeeACACoverage, IDR_EmployeeACACoverage)

    CEmployeeACACoverage();
};
