// CEPaycheckDetail: a detail line of a paycheck (table "EPayHistDetail").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPaycheckDetail : public KVT_ENTITY_BASE(CEPaycheckDetail, EPaycheckDetail) {
public:
    KVT_ENTITY_CLASS(CEPaycheckDetail, IKVTEPaycheckDetail, IDR_EPaycheckDetail)

    CEPaycheckDetail();
};
