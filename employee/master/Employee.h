// CEmployee: the employee master record (table "EInfo").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployee : public KVT_ENTITY_BASE(CEmployee, Employee) {
public:
    KVT_ENTITY_CLASS(CEmployee, IKVTEmployee, IDR_Employee)

    CEmployee();

    // An employee's links to payroll groups go before the employee does.
    HRESULT ImplDelete() override;
};
