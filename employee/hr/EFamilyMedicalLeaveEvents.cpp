#include "employee/hr/EFamilyMedicalLeaveEvents.h"

#include "platform/atl/objectrow.h"

CEFamilyMedicalLeaveEvents::CEFamilyMedicalLeaveEvents() {
    TableName = "EFamilyMedicalLeaveEvents";
    ParentFieldName1 = "FMLAID";
    DescFieldName = "notes";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by effectiveDate";
}

VOSK_OBJECT_ROW(CLSID_EFamilyMedicalLeaveEvents, CEFamilyMedicalLeaveEvents);
