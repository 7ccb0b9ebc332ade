// CEAddress: a dated address of an employee (table "EAddress"), keyed within the employee by its
// type.
//
// The address fields the employee record also has (address lines, city, state, postal code,
// county, the foreign address and the country) can be recorded as pending changes of the employee
// that take effect on the address's startDate (RecordFutureChanges, employee/hr/
// EmployeeFutureChanges.h). An address with pending changes records them again whenever it is
// saved; deleting it deletes them with it.
#pragma once

#include "employee/hr/EmployeeFutureChanges.h"
#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEAddress : public KVT_RECORD_BASE(CEAddress, EAddress) {
public:
    KVT_ENTITY_CLASS(CEAddress, IKVTEAddress, IDR_EAddress)

    CEAddress();

    HRESULT get_FutureChanges(IKVTCollection** pVal) override;
    HRESULT RecordFutureChanges() override;

    // startDate by the company's option for new records (employee/hr/EmployeeFutureChanges.h),
    // endDate 2100-12-31.
    HRESULT ImplApplyDefaults() override;
    // Any address may be saved but one whose lines hold a line break or another control character
    // (each such field named): the address goes into the bank, wage and new-hire files.
    HRESULT ImplCanSaveChanges(int* pVal) override;
    // The address is saved first; when it has pending changes, they are recorded again.
    HRESULT ImplSaveChanges() override;
    // The address and its pending changes go together.
    HRESULT ImplDelete() override;
};
