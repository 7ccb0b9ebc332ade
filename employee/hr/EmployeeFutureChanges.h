// CEmployeeFutureChanges: a pending change of one employee field, to take effect on a later date
// (table "EmployeeFutureChanges"), and what a record that causes such changes (an address, a
// position-history row) does with them.
//
// A pending row names the employee field (`FieldName`), the new value as text (`fieldValue`),
// the value the employee holds now (`priorValue`), the day the new value takes effect, who recorded
// it and when, and the GUID of the source record (`relatedEntity`). Nothing here applies a row:
// another component writes the value into the employee on its date and sets `requestComplete`.
//
// Writing `fieldValue` (after `FieldName`) captures the prior value: the employee's present value
// of the field, and the new value in the employee's own text form, worked out on a private
// employee object so that the employee the row belongs to, and any unsaved edit of it, is never
// touched. A flag field's "TRUE"/"FALSE" become "1"/"0". The company's employee-field list
// (`EmployeeFields`: each field's type and whether it may be blank) decides the flag fields and
// the save check; a field it does not hold fails the write and the check.
#pragma once

#include <functional>
#include <vector>

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEmployeeFutureChanges : public KVT_RECORD_BASE(CEmployeeFutureChanges, EmployeeFutureChanges) {
public:
    KVT_ENTITY_CLASS(CEmployeeFutureChanges, IKVTEmployeeFutureChanges, IDR_EmployeeFutureChanges)

    CEmployeeFutureChanges();

    // Writing "fieldValue" captures the prior value as above; every other field is stored as given.
    HRESULT ImplPutFieldV(const char* name, VARIANT newVal) override;
    // A "datetime" field's new value must read as a date (an empty prior value takes the
    // employee's date); a field that may not be blank needs a new value; a blank new value needs a
    // prior value (the employee's present one, when the row has none).
    HRESULT ImplCanSaveChanges(int* pVal) override;

private:
    HRESULT CaptureFieldValue(const CString& text);
    // The company's list entry of an employee field; _com_error when the list does not hold it.
    EntityPtr FieldEntry(const CString& fieldName);
    CString DataType(const CString& fieldName);
    CString NormalizedBit(const CString& fieldName, const CString& value);

    _com_ptr_t<IKVTCollection> fields_;  // the company's employee-field list, read once per row
};

namespace vosk::hr {

// How a source record turns its fields into pending rows.
struct FutureChangeRules {
    const char* effectiveDateField;               // the field whose date the rows take effect on
    std::vector<const char*> skipped;  // fields never recorded, lower case
    // Whether a field not skipped is recorded now (given its lower-cased name); empty for all.
    std::function<bool(const CString& lowerName)> recorded;
    bool passOverCompleted;  // a row already applied (requestComplete set) is left, a new one made
    bool ignoreCase;         // a new value equal to the prior one but for letter case is no change
};

// What a failing source operation leaves for the source's LastError and LastErrorExtended.
struct FutureChangeFailure {
    CString text;
    CString extended;
};

// The source's pending rows: a new collection of them on every call (relatedEntity = its GUID).
HRESULT LoadFutureChanges(CKVTEntityBase& source, IKVTCollection** ppCollection);

// Records the source's fields as pending rows of `employee` dated on the source's effective date:
// for each recorded field the source's row of that field (matched without regard to letter case)
// is rewritten, or a new one made; it is saved while its value differs from the employee's, and
// deleted (or, new, left unsaved) once it no longer does. A row that fails to save is left and
// the others are still recorded; the call then fails with E_FAIL, `failure` naming the fields and
// the first row's error. `user` is the recording
// user's text. Other failures raise _com_error.
HRESULT RecordFutureChanges(CKVTEntityBase& source, IKVTEntity* employee, const CString& user,
                            const FutureChangeRules& rules, FutureChangeFailure* failure);

// Deletes the source and its pending rows as one unit of work: every row of the source's own
// fresh list first, then the source; a row or the source that cannot go takes the whole deletion
// back and answers its failure (a row's, in `failure`). Afterwards the rows leave the cached list of the employee the
// source hangs under, if any.
HRESULT DeleteWithFutureChanges(CKVTEntityBase& source, FutureChangeFailure* failure);

// The start date of a new dated record of the employee, by the company's option for new records:
// "HIRE DATE" the hire date, "CURRENT DATE" today, else the company's default date; a date that
// is not valid or lies before 1901 gives the company's default date, then today (at midnight).
DATE NewRecordStartDate(IKVTEntity* company, IKVTEntity* employee);

// The user text of the system object's user (empty without a system object or user).
CString SystemUserText(IKVTEntity* system);

}  // namespace vosk::hr
