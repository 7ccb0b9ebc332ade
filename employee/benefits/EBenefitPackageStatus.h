// CEBenefitPackageStatus: a benefit package offered to an employee (table "EBenefitPackageStatus"),
// with the statuses of its items (`Details`) and their history (`Logs`) as child lists.
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEBenefitPackageStatus : public KVT_ENTITY_BASE(CEBenefitPackageStatus, EBenefitPackageStatus) {
public:
    KVT_ENTITY_CLASS(CEBenefitPackageStatus, IKVTEBenefitPackageStatus, IDR_EBenefitPackageStatus)

    CEBenefitPackageStatus();
    ~CEBenefitPackageStatus() override;

    // The package's item details and log rows (the rows whose PackageGuid, Co and id name this
    // package), loaded on first use and kept for the life of the object.
    HRESULT get_Details(IKVTCollection** pVal) override;
    HRESULT get_Logs(IKVTCollection** pVal) override;

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
    // A package can always be saved as far as this class is concerned.
    HRESULT ImplCanSaveChanges(int* pVal) override;

    // Deletes the item details, last to first, then the package, in one transaction: a detail or
    // the package that cannot be deleted leaves every row in place. The log rows stay.
    HRESULT ImplDelete() override;

private:
    HRESULT Children(IKVTCollection*& cache, const char* progId, IKVTCollection** pVal);

    IKVTCollection* m_details = nullptr;
    IKVTCollection* m_logs = nullptr;
};
