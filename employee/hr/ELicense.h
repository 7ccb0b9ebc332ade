// CELicense: a licence of an employee (table "ELicense").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CELicense : public KVT_ENTITY_BASE(CELicense, ELicense) {
public:
    KVT_ENTITY_CLASS(CELicense, IKVTELicense, IDR_ELicense)

    CELicense();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
