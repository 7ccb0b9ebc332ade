// CEInsBeneficiary: a beneficiary of an insurance enrolment (table "EInsBeneficiary").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEInsBeneficiary : public KVT_ENTITY_BASE(CEInsBeneficiary, EInsBeneficiary) {
public:
    KVT_ENTITY_CLASS(CEInsBeneficiary, IKVTEInsBeneficiary, IDR_EInsBeneficiary)

    CEInsBeneficiary();
};
