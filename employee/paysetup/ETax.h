// CETax: a tax of an employee (table "ETax").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CETax : public KVT_ENTITY_BASE(CETax, ETax) {
public:
    KVT_ENTITY_CLASS(CETax, IKVTETax, IDR_ETax)

    CETax();
};
