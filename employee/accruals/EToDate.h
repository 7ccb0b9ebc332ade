// CEToDate: a to-date total of an employee; the totals come from a stored procedure, not a table.
//
// A collection of totals is loaded through a prototype whose mode is the period key: the year Y,
// Y * 10 + quarter, Y * 100 + month or Y * 1000 + day of the year, negated for the totals of
// every record of the employee's social security number. The key chooses the procedure and its
// arguments; the fields are the procedure's columns.
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEToDate : public KVT_ENTITY_BASE(CEToDate, EToDate) {
public:
    KVT_ENTITY_CLASS(CEToDate, IKVTEToDate, IDR_EToDate)

    CEToDate();

    // The seven columns every to-date procedure answers, declared in memory.
    HRESULT Init() override;
    // The procedure call of the record's period key; the filter and order play no part. Raises
    // _com_error when the employee or company an SS call needs cannot be read.
    CString BuildBulkLoadSQL(const char* filter, const char* order) override;
    // Totals are read-only: what a caller changes lives in memory and is never written.
    HRESULT ImplSaveChanges() override { return S_OK; }

private:
    payrecords::RecordLink m_employee;
    payrecords::RecordLink m_company;
    payrecords::RecordLink m_system;
};
