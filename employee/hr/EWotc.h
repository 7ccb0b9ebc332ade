// CEWotc: a work-opportunity credit record of an employee (table "EWotc").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEWotc : public KVT_ENTITY_BASE(CEWotc, EWotc) {
public:
    KVT_ENTITY_CLASS(CEWotc, IKVTEWotc, IDR_EWotc)

    CEWotc();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
