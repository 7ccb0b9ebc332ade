// CEBenefitPackageStatusLog: a logged status of a benefit package item (table "EBenefitPackageStatusLog").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEBenefitPackageStatusLog
    : public KVT_ENTITY_BASE(CEBenefitPackageStatusLog, EBenefitPackageStatusLog) {
public:
    KVT_ENTITY_CLASS(CEBenefitPackageStatusLog, IKVTEBenefitPackageStatusLog, IDR_EBenefitPackageStatusLog)

    CEBenefitPackageStatusLog();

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
