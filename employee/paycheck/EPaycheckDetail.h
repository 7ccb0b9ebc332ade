// CEPaycheckDetail: a detail line of a paycheck (table "EPayHistDetail").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/ModeTables.h"
#include "employee/runtime/resource.h"

class CEPaycheckDetail : public KVT_ENTITY_BASE(CEPaycheckDetail, EPaycheckDetail) {
public:
    KVT_ENTITY_CLASS(CEPaycheckDetail, IKVTEPaycheckDetail, IDR_EPaycheckDetail)

    CEPaycheckDetail();

    // The mode chooses the table: 0 "EPayHistDetail", 1 "EPayEntryDetail", 2 "EPayPrecalcDetail", 3
    // "EPayManualDetail"; any other mode is E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;
};
