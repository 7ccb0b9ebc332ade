// CEmployeeNotes: a note on an employee (table "EmployeeNotes").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeNotes : public KVT_ENTITY_BASE(CEmployeeNotes, EmployeeNotes) {
public:
    KVT_ENTITY_CLASS(CEmployeeNotes, IKVTEmployeeNotes, IDR_EmployeeNotes)

    CEmployeeNotes();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
