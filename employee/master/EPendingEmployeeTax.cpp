#include "employee/master/EPendingEmployeeTax.h"

CEPendingEmployeeTax::CEPendingEmployeeTax() {
    // Keyed by its tax code, as the employee's own taxes are. Employee taxes of the system's codes
    // come first, then by priority, by the code's deposit grouping and by code.
    TableName = "EPendingEmployeeTax";
    KeyFieldName = "tcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy =
        "ORDER BY (select eeTax from staxcodes where staxcodes.tcode = EPendingEmployeeTax.tcode) "
        "desc, priority, (select depositwith from staxcodes where staxcodes.tcode = "
        "EPendingEmployeeTax.tcode), tcode";
}
