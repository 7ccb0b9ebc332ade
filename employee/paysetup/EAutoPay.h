// CEAutoPay: an automatic pay of an employee (table "EAutoPay").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEAutoPay : public KVT_ENTITY_BASE(CEAutoPay, EAutoPay) {
public:
    KVT_ENTITY_CLASS(CEAutoPay, IKVTEAutoPay, IDR_EAutoPay)

    CEAutoPay();
};
