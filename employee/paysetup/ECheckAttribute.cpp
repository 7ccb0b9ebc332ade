#include "employee/paysetup/ECheckAttribute.h"

CECheckAttribute::CECheckAttribute() {
    TableName = "ECheckAttribute";
    KeyFieldName = "payType";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "CHECKATTRIBUTEID";
}
