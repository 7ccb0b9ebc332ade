#include "employee/paysetup/ETax.h"

CETax::CETax() {
    TableName = "ETax";
    KeyFieldName = "tcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy =
        "ORDER BY (select eeTax from staxcodes where staxcodes.tcode = etax.tcode) desc, priority, (select "
        "depositwith from staxcodes where staxcodes.tcode = etax.tcode), tcode";
}
