#include "employee/benefits/EmployeeACAData.h"

CEmployeeACAData::CEmployeeACAData() {
    TableName = "EmployeeACAData";
    KeyFieldName = "Year";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "Year";
    GuidColumnName = "CoverageGuid";
    DefaultOrderBy = "order by Co, Id, Year, CorrectionNumber";
}
