// CEBenefitPackageStatusDetail: an item of a benefit package offered to an employee (table
// "EBenefitPackageStatusDetail").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEBenefitPackageStatusDetail
    : public KVT_ENTITY_BASE(CEBenefitPackageStatusDetail, EBenefitPackageStatusDetail) {
public:
    KVT_ENTITY_CLASS(CEBenefitPackageStatusDetail, IKVTEBenefitPackageStatusDetail,
                     IDR_EBenefitPackageStatusDetail)

    CEBenefitPackageStatusDetail();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
