#include "employee/accruals/EAccrHist.h"

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/atl/objectrow.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paysetup;

CEAccrHist::CEAccrHist() {
    TableName = "EAccrHist";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    ParentFieldName3 = "bcode";
    DescFieldName = "CONVERT(varchar, date, 101) + ' ' + transtype + ' ' + convert(varchar, hours)";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by date DESC, process DESC, checkSequence DESC, transType DESC";
}

HRESULT CEAccrHist::ImplPutMode(LONG mode) {
    static const KVTModeTable kTables[] = {
        {0, "EAccrHist"},
        {1, "EAccrHistPrecalc"},
    };
    return KVTPutModeSelectingTable(*this, mode, kTables, false);
}

CString CEAccrHist::StoredTransType(const CString& type) {
    if (type == "C") return "2C";
    if (type == "E") return "5E";
    if (type == "U") return "4U";
    if (type == "A") return "7A";
    return type;
}

HRESULT CEAccrHist::ImplDescFieldValue(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        CString type = ReadText(*this, "TransType");
        CString text = COleDateTime(ReadDate(*this, "date")).Format("%m/%d/%Y") + "-" + type;
        *pVal = NewBstr(text.GetString());
        return S_OK;
    });
}

HRESULT CEAccrHist::ImplCanSaveChanges(int* pbCanSave) {
    if (!pbCanSave) return E_POINTER;
    *pbCanSave = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    return Guard([&] {
        CString type = ReadText(*this, "TransType");
        CString stored = StoredTransType(type);
        if (stored != type) WriteText(*this, "TransType", stored.GetString());
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EAccrHist, CEAccrHist);
