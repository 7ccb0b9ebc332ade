#include "employee/accruals/EAccrBankBalance.h"

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/atl/objectrow.h"

using namespace vosk::paysetup;

CEAccrBankBalance::CEAccrBankBalance() {
    TableName = "EAccrBankBalance";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "CONVERT(varchar, EffectiveDate, 101) + ' ' + BCode";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by Co, Id, Bcode, EffectiveDate";
}

HRESULT CEAccrBankBalance::ImplPutMode(LONG mode) {
    static const KVTModeTable kTables[] = {
        {0, "EAccrBankBalance"},
        {1, "EAccrBankBalancePrecalc"},
    };
    return KVTPutModeSelectingTable(*this, mode, kTables, false);
}

HRESULT CEAccrBankBalance::ImplCanSaveChanges(int* pbCanSave) {
    if (!pbCanSave) return E_POINTER;
    *pbCanSave = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    return S_OK;
}

HRESULT CEAccrBankBalance::ImplApplyDefaults() {
    return Guard([&] {
        for (const char* column : {"AvailableDollars", "AvailableHours", "RollOverHours", "RollOverDollars"})
            WriteDouble(*this, column, 0);
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EAccrBankBalance, CEAccrBankBalance);
