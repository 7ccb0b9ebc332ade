// CE401k: an employee's 401(k) election into one fund (table "E401k").
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CE401k : public KVT_ENTITY_BASE(CE401k, E401k) {
public:
    KVT_ENTITY_CLASS(CE401k, IKVTE401k, IDR_E401k)

    CE401k();

    // Every election may be saved, also one without fund code or with its dates
    // reversed.
    HRESULT ImplCanSaveChanges(int* pVal) override { return payrecords::AcceptEveryRow(*this, pVal); }
};
