// CECobraEvent: a COBRA event of an employee (table "ECobraEvent"), with the election details
// of the event as its child list.
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECobraEvent : public KVT_ENTITY_BASE(CECobraEvent, ECobraEvent) {
public:
    KVT_ENTITY_CLASS(CECobraEvent, IKVTECobraEvent, IDR_ECobraEvent)

    CECobraEvent();
    ~CECobraEvent() override;

    // The event's election details (rows whose cobraEventID is this event's identity), loaded on
    // first use and kept until KillChildCollections.
    HRESULT get_ElectionDetails(IKVTCollection** pVal) override;

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
    // An event can always be saved as far as this class is concerned.
    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT KillChildCollections() override;

private:
    IKVTCollection* m_electionDetails = nullptr;
};
