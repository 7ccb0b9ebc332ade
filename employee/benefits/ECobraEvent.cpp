#include "employee/benefits/ECobraEvent.h"

#include "employee/benefits/CobraRecords.h"
#include "platform/atl/objectrow.h"

CECobraEvent::CECobraEvent() {
    TableName = "ECobraEvent";
    KeyFieldName = "cobraEvent";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "cobraEvent";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by eventDate,cobraEvent";
}

CECobraEvent::~CECobraEvent() { KillChildCollections(); }

HRESULT CECobraEvent::get_ElectionDetails(IKVTCollection** pVal) {
    return vosk::employee::cobra::OwnedChildren(*this, EntitySync, m_electionDetails,
                                                "VoskEmployee.ECobraElectionSettingDetail", "cobraEventID", pVal);
}

HRESULT CECobraEvent::ImplCanSaveChanges(int* pVal) { return vosk::employee::cobra::AlwaysSaves(*this, pVal); }

HRESULT CECobraEvent::KillChildCollections() {
    vosk::employee::cobra::DropChildren(EntitySync, m_electionDetails);
    return KVT_ENTITY_BASE(CECobraEvent, ECobraEvent)::KillChildCollections();
}

VOSK_OBJECT_ROW(CLSID_ECobraEvent, CECobraEvent);
