// CECustomTableData: a custom table row of an employee (table "ECustomTableData").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CECustomTableData : public KVT_RECORD_BASE(CECustomTableData, ECustomTableData) {
public:
    KVT_ENTITY_CLASS(CECustomTableData, IKVTECustomTableData, IDR_ECustomTableData)

    CECustomTableData();
};
