#include "employee/benefits/EBenefitPackageStatus.h"

#include "employee/runtime/ChildRecords.h"

CEBenefitPackageStatus::CEBenefitPackageStatus() {
    TableName = "EBenefitPackageStatus";
    KeyFieldName = "benefitPackage";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "benefitPackage";
    GuidColumnName = "PACKAGEGUID";
    DefaultOrderBy = "order by startDate, benefitPackage";
}

HRESULT CEBenefitPackageStatus::ImplDelete() {
    // An item that cannot be deleted keeps the package, so no item outlives its package.
    HRESULT hr = vosk::employee::DeleteChildRecords(*this, "VoskEmployee.EBenefitPackageStatusDetail",
                                                    nullptr, vosk::employee::ChildDeleteOrder::LastToFirst,
                                                    vosk::employee::ChildDeleteFailure::Stop);
    if (FAILED(hr)) return hr;
    return CKVTEntityBase::ImplDelete();
}
