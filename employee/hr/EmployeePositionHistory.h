// CEmployeePositionHistory: a change of an employee's job and pay situation, in force from its
// effectiveDate (table "EmployeePositionHistory").
//
// A new row starts as a copy of the employee's present position fields. The row never writes the
// employee: saved with an effective date in the future, the position fields that differ from the
// employee's become pending changes of the employee (employee/hr/EmployeeFutureChanges.h), and a
// row with pending changes records them again on every save, whatever its date then. Rate code,
// salary, rate and its unit, and the row's own dates are never recorded; cc2 to cc5 only while the
// employee uses that level, the miscellaneous checks and user fields only while the company
// captions them. A pending row already applied is left alone.
#pragma once

#include "employee/hr/EmployeeFutureChanges.h"
#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEmployeePositionHistory : public KVT_RECORD_BASE(CEmployeePositionHistory, EmployeePositionHistory) {
public:
    KVT_ENTITY_CLASS(CEmployeePositionHistory, IKVTEmployeePositionHistory, IDR_EmployeePositionHistory)

    CEmployeePositionHistory();

    HRESULT get_FutureChanges(IKVTCollection** pVal) override;
    HRESULT RecordFutureChanges() override;

    // startDate by the company's option for new records, endDate 2100-12-31, and the employee's
    // position fields.
    HRESULT ImplApplyDefaults() override;
    // The row is saved first; a future-dated row, or one with pending changes, is then recorded.
    HRESULT ImplSaveChanges() override;
    // The row and its pending changes go together.
    HRESULT ImplDelete() override;
};
