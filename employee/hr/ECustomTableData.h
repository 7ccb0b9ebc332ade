// CECustomTableData: a custom table row of an employee (table "ECustomTableData").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECustomTableData : public KVT_ENTITY_BASE(CECustomTableData, ECustomTableData) {
public:
    KVT_ENTITY_CLASS(CECustomTableData, IKVTECustomTableData, IDR_ECustomTableData)

    CECustomTableData();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
