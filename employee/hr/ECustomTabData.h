// CECustomTabData: a custom tab value of an employee (table "ECustomTabData").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECustomTabData : public KVT_ENTITY_BASE(CECustomTabData, ECustomTabData) {
public:
    KVT_ENTITY_CLASS(CECustomTabData, IKVTECustomTabData, IDR_ECustomTabData)

    CECustomTabData();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
