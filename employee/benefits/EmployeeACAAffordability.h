// CEmployeeACAAffordability: an employee's monthly ACA affordability (table "EmployeeACAAffordability").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEmployeeACAAffordability
    : public KVT_RECORD_BASE(CEmployeeACAAffordability, EmployeeACAAffordability) {
public:
    KVT_ENTITY_CLASS(CEmployeeACAAffordability, IKVTEmployeeACAAffordability, IDR_EmployeeACAAffordability)

    CEmployeeACAAffordability();

    // A new month starts with every conclusion off.
    HRESULT ImplApplyDefaults() override {
        return ZeroFlags({"AllowRecalc", "DeclinedCoverage", "Exclude", "IsAffordable", "IsFTE", "OfferedInsurance"});
    }
};
