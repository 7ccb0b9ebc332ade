// CEmployeeNotes: a note on an employee (table "EmployeeNotes").
//
// A note is never refused; saving an existing note stamps the current user's name into
// `EnteredBy` (the user the note works for, else the system's), unless the caller wrote a name
// there in the same edit.
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEmployeeNotes : public KVT_RECORD_BASE(CEmployeeNotes, EmployeeNotes) {
public:
    KVT_ENTITY_CLASS(CEmployeeNotes, IKVTEmployeeNotes, IDR_EmployeeNotes)

    CEmployeeNotes();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
    // Accepts every note, leaving no error text; stamps an existing one with the user's name.
    HRESULT ImplCanSaveChanges(int* pVal) override;
};
