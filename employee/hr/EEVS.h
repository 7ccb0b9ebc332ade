// CEEVS: an employment verification record of an employee (table "EEVS").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEEVS : public KVT_RECORD_BASE(CEEVS, EEVS) {
public:
    KVT_ENTITY_CLASS(CEEVS, IKVTEEVS, IDR_EEVS)

    CEEVS();
};
