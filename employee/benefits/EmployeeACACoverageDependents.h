// CEmployeeACACoverageDependents: a dependent of an ACA coverage (table "EmployeeACACoverageDependents").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEmployeeACACoverageDependents
    : public KVT_RECORD_BASE(CEmployeeACACoverageDependents, EmployeeACACoverageDependents) {
public:
    KVT_ENTITY_CLASS(CEmployeeACACoverageDependents, IKVTEmployeeACACoverageDependents,
                     IDR_EmployeeACACoverageDependents)

    CEmployeeACACoverageDependents();

    // A new covered individual is covered in no month, the flags written in the interface's order.
    HRESULT ImplApplyDefaults() override {
        return ZeroFlags({"Month1", "Month10", "Month11", "Month12", "Month2", "Month3", "Month4", "Month5",
                          "Month6", "Month7", "Month8", "Month9"});
    }
};
