// CEInfoEmpTypeHistory: which of the company's employee types an employee had
// from which date to which date (table "EInfoEmpTypeHistory"). SEmpType answers
// the ACA type of the system employee type behind the stored period's company
// type.
#pragma once

#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEInfoEmpTypeHistory : public KVT_ENTITY_BASE(CEInfoEmpTypeHistory, EInfoEmpTypeHistory) {
public:
    KVT_ENTITY_CLASS(CEInfoEmpTypeHistory, IKVTEInfoEmpTypeHistory, IDR_EInfoEmpTypeHistory)

    CEInfoEmpTypeHistory();

    // Read from the stored row of the same company, employee and start date on
    // every call, so an unsaved change of empType shows only once saved. Empty
    // text when nothing matches.
    HRESULT get_SEmpType(BSTR* pVal) override;

    // A new period runs until 2100-12-31.
    HRESULT ImplApplyDefaults() override;
    HRESULT ImplCanSaveChanges(int* pVal) override { return payrecords::AcceptEveryRow(*this, pVal); }

    // The system object: found among the record's parents, else made (not
    // loaded); kept for the record's life. Raises _com_error.
    _com_ptr_t<IKVTEntity> GetSystem();

private:
    payrecords::RecordLink system_;
};
