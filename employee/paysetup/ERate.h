// CERate: a pay rate of an employee (table "ERate"), valid from its start to
// its end date.
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CERate : public KVT_ENTITY_BASE(CERate, ERate) {
public:
    KVT_ENTITY_CLASS(CERate, IKVTERate, IDR_ERate)

    CERate();

    // New rates take no defaults.
    HRESULT ImplApplyDefaults() override { return S_OK; }
    // A rate may be saved when its end date, if any, does not lie before its
    // start date.
    HRESULT ImplCanSaveChanges(int* pVal) override;
};
