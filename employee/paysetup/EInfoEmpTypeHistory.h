// CEInfoEmpTypeHistory: a change of an employee's type (table "EInfoEmpTypeHistory").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEInfoEmpTypeHistory : public KVT_ENTITY_BASE(CEInfoEmpTypeHistory, EInfoEmpTypeHistory) {
public:
    KVT_ENTITY_CLASS(CEInfoEmpTypeHistory, IKVTEInfoEmpTypeHistory, IDR_EInfoEmpTypeHistory)

    CEInfoEmpTypeHistory();
};
