#include "employee/hr/EPicture.h"

CEPicture::CEPicture() {
    TableName = "EPicture";
    KeyFieldName = "pcode";
    Key2FieldName = "documentType";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "pcode";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by pcode";
}
