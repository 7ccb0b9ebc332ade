// CEPWFringeModification: an employee's override of one prevailing-wage fringe
// for a period: its amount and whether it is forced to cash or to the fund
// (table "EPWFringeModification").
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPWFringeModification : public KVT_ENTITY_BASE(CEPWFringeModification, EPWFringeModification) {
public:
    KVT_ENTITY_CLASS(CEPWFringeModification, IKVTEPWFringeModification, IDR_EPWFringeModification)

    CEPWFringeModification();

    // Fringe 1, amount 0, neither forced to cash nor to the fund, from the start
    // date the company's prevailing-wage option gives the employee until
    // 2100-12-31.
    HRESULT ImplApplyDefaults() override;
    HRESULT ImplCanSaveChanges(int* pVal) override { return payrecords::AcceptEveryRow(*this, pVal); }

    // The record's company and employee: found among its parents, else made and
    // loaded from its `co` and `ID`; kept for the record's life. Raise
    // _com_error.
    _com_ptr_t<IKVTEntity> GetCompany();
    _com_ptr_t<IKVTEntity> GetEmployee();

private:
    payrecords::RecordLink company_;
    payrecords::RecordLink employee_;
};
