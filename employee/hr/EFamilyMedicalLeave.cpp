#include "employee/hr/EFamilyMedicalLeave.h"

CEFamilyMedicalLeave::CEFamilyMedicalLeave() {
    TableName = "EFamilyMedicalLeave";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "fmlaCode + ' ' + fmlaDesc";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by fmlaCode";
}
