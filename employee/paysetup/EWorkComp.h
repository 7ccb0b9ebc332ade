// CEWorkComp: a workers' compensation row of a paycheck (table "EWorkComp"):
// hours, wages, rates and premiums of one workers' compensation code, state and
// set of cost centres.
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEWorkComp : public KVT_ENTITY_BASE(CEWorkComp, EWorkComp) {
public:
    KVT_ENTITY_CLASS(CEWorkComp, IKVTEWorkComp, IDR_EWorkComp)

    CEWorkComp();

    // The paycheck calculation writes these rows; every row may be saved.
    HRESULT ImplCanSaveChanges(int* pVal) override { return payrecords::AcceptEveryRow(*this, pVal); }
};
