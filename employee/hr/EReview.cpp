#include "employee/hr/EReview.h"

CEReview::CEReview() {
    TableName = "EReview";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "CONVERT(varchar, date, 101) + '-' + reviewer";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by date";
}
