#include "employee/hr/ECertification.h"

#include "platform/atl/objectrow.h"

CECertification::CECertification() {
    TableName = "ECertification";
    KeyFieldName = "certificationCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "certificationCode + ' ' + description";
    GuidColumnName = "GUIDFIELD";
    GuidFieldNames = "GUIDFIELD,NOTIFICATIONID";
    KeyStartDateName = "effectiveDate";
    KeyEndDateName = "expirationDate";
    DefaultOrderBy = "order by certificationCode, effectiveDate";
}

VOSK_OBJECT_ROW(CLSID_ECertification, CECertification);
