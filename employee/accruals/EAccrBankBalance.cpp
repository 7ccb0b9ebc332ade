#include "employee/accruals/EAccrBankBalance.h"

CEAccrBankBalance::CEAccrBankBalance() {
    TableName = "EAccrBankBalance";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "CONVERT(varchar, EffectiveDate, 101) + ' ' + BCode";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by Co, Id, Bcode, EffectiveDate";
}
