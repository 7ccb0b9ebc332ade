#include "employee/hr/ELicense.h"

#include "platform/atl/objectrow.h"

CELicense::CELicense() {
    TableName = "ELicense";
    KeyFieldName = "licenseCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "licenseCode + ' ' + licenseNumber";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "GUIDFIELD,NOTIFICATIONID";
    KeyStartDateName = "issueDate";
    KeyEndDateName = "expirationDate";
    DefaultOrderBy = "order by licenseCode, expirationDate";
}

VOSK_OBJECT_ROW(CLSID_ELicense, CELicense);
