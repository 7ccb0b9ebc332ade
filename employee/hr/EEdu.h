// CEEdu: a school or course of study an employee attended (table "EEdu").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEEdu : public KVT_ENTITY_BASE(CEEdu, EEdu) {
public:
    KVT_ENTITY_CLASS(CEEdu, IKVTEEdu, IDR_EEdu)

    CEEdu();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
