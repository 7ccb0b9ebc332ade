#include "employee/paysetup/EPWProcessModification.h"

#include "platform/atl/objectrow.h"

CEPWProcessModification::CEPWProcessModification() {
    TableName = "EPWProcessModification";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "IsNull(DefaultRateGroup,'')";
    GuidColumnName = "GUIDFIELD";
}

// Written through the record's own interface, as a client would write it.
HRESULT CEPWProcessModification::ImplApplyDefaults() {
    return static_cast<IKVTEPWProcessModification*>(this)->put_AllJobs(0);
}

VOSK_OBJECT_ROW(CLSID_EPWProcessModification, CEPWProcessModification);
