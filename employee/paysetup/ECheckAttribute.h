// CECheckAttribute: a check attribute of an employee (table "ECheckAttribute").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECheckAttribute : public KVT_ENTITY_BASE(CECheckAttribute, ECheckAttribute) {
public:
    KVT_ENTITY_CLASS(CECheckAttribute, IKVTECheckAttribute, IDR_ECheckAttribute)

    CECheckAttribute();
};
