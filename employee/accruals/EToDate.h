// CEToDate: a to-date total of an employee; the totals come from a stored procedure, not a table.
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEToDate : public KVT_ENTITY_BASE(CEToDate, EToDate) {
public:
    KVT_ENTITY_CLASS(CEToDate, IKVTEToDate, IDR_EToDate)

    CEToDate();
};
