// CEYtd: a year-to-date total of an employee (table "EYtd").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEYtd : public KVT_ENTITY_BASE(CEYtd, EYtd) {
public:
    KVT_ENTITY_CLASS(CEYtd, IKVTEYtd, IDR_EYtd)

    CEYtd();
};
