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
    // A row can always be saved as far as this class is concerned.
    HRESULT ImplCanSaveChanges(int* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = 1;
        LastError.Empty();
        LastErrorExtended.Empty();
        return S_OK;
    }
};
