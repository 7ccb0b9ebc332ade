// CEReview: a performance review of an employee (table "EReview").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEReview : public KVT_ENTITY_BASE(CEReview, EReview) {
public:
    KVT_ENTITY_CLASS(CEReview, IKVTEReview, IDR_EReview)

    CEReview();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
