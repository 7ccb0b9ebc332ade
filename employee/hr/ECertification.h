// CECertification: a certification of an employee (table "ECertification").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECertification : public KVT_ENTITY_BASE(CECertification, ECertification) {
public:
    KVT_ENTITY_CLASS(CECertification, IKVTECertification, IDR_ECertification)

    CECertification();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
