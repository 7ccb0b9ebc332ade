// CEmployeeCreator: the object through which a new employee is hired; it has no table.
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEmployeeCreator : public KVT_ENTITY_BASE(CEmployeeCreator, EmployeeCreator) {
public:
    KVT_ENTITY_CLASS(CEmployeeCreator, IKVTEmployeeCreator, IDR_EmployeeCreator)

    CEmployeeCreator();

    // A creator reads no record: loading only makes sure its fields are set up.
    HRESULT ImplLoad(BSTR bstrEntityID, LONG nLoadFlag) override;
};
