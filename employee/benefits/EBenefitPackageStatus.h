// CEBenefitPackageStatus: a benefit package offered to an employee (table "EBenefitPackageStatus").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEBenefitPackageStatus : public KVT_ENTITY_BASE(CEBenefitPackageStatus, EBenefitPackageStatus) {
public:
    KVT_ENTITY_CLASS(CEBenefitPackageStatus, IKVTEBenefitPackageStatus, IDR_EBenefitPackageStatus)

    CEBenefitPackageStatus();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }

    // The package's item records go first, last to first.
    HRESULT ImplDelete() override;
};
