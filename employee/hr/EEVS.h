// CEEVS: an employment verification record of an employee (table "EEVS").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEEVS : public KVT_ENTITY_BASE(CEEVS, EEVS) {
public:
    KVT_ENTITY_CLASS(CEEVS, IKVTEEVS, IDR_EEVS)

    CEEVS();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
