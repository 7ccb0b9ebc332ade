#include "employee/paysetup/ERate.h"

#include "platform/atl/objectrow.h"

CERate::CERate() {
    TableName = "ERate";
    KeyFieldName = "rateCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by rateCode, startDate";
}

HRESULT CERate::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = TRUE;
    LastError.Empty();
    LastErrorExtended.Empty();
    CSCCheckFixStartEnd(pVal);
    return S_OK;
}

VOSK_OBJECT_ROW(CLSID_ERate, CERate);
