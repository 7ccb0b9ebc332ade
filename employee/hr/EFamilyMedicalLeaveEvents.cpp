#include "employee/hr/EFamilyMedicalLeaveEvents.h"

CEFamilyMedicalLeaveEvents::CEFamilyMedicalLeaveEvents() {
    TableName = "EFamilyMedicalLeaveEvents";
    ParentFieldName1 = "FMLAID";
    DescFieldName = "notes";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by effectiveDate";
}
