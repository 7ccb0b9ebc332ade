// CEDep: a person related to an employee, as a dependent, a beneficiary or both (table "EDep").
//
// Each person carries a number of its own within the employee, `dependentID`, which insurance
// rows (covered dependents, beneficiaries) use to name it. Defaults number a new person after the
// highest number of the employee's people; the save check makes sure no two stored people of one
// employee share a number, and refuses a person who is neither dependent nor beneficiary (the
// "ROOT" user excepted).
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEDep : public KVT_RECORD_BASE(CEDep, EDep) {
public:
    KVT_ENTITY_CLASS(CEDep, IKVTEDep, IDR_EDep)

    CEDep();

    // Numbers the person after the highest number among the employee's people.
    HRESULT ImplApplyDefaults() override;
    // Dependent or beneficiary (or the ROOT user), dates in order, and a number no other stored
    // person of the employee has: a new person whose number was taken meanwhile is numbered
    // again; an existing one is refused.
    HRESULT ImplCanSaveChanges(int* pVal) override;
    // "last, first middle", untrimmed.
    HRESULT ImplDescFieldValue(BSTR* pVal) override;

    // A person's number as its text gives it: leading blanks, an optional sign, then decimal
    // digits (the rest is ignored); 0 for a text that does not start so. Held to 32 bits.
    static long NumberOf(const char* text);

private:
    // The highest number among the stored people of the record's employee, and whether another
    // stored person (not this record) has the number `mine`.
    long StoredHighest(const CString& mine, bool* taken);
};
