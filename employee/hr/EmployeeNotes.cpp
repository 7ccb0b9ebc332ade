#include "employee/hr/EmployeeNotes.h"

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/atl/objectrow.h"

using namespace vosk::paysetup;

CEmployeeNotes::CEmployeeNotes() {
    TableName = "EmployeeNotes";
    KeyFieldName = "noteCode";
    Key2FieldName = "category";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "noteCode + ' ' + category";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "ORDER BY effectiveDate, category, noteCode";
}

HRESULT CEmployeeNotes::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    return Guard([&]() -> HRESULT {
        LONG isNew = 0;
        Check(get_IsNewObject(&isNew));
        if (isNew) return S_OK;
        // A name the caller wrote in this edit stands; otherwise the note shows who saved it last.
        if (!ReadText(*this, "EnteredBy").IsEmpty()) {
            LONG dirty = 0;
            Check(get_IsDirtyField(_bstr_t("EnteredBy"), &dirty));
            if (dirty) return S_OK;
        }
        // The user the note (or its owners) works for, else the system's.
        IKVTEntity* rawUser = nullptr;
        Check(get_User(&rawUser));
        EntityPtr user(rawUser, false);
        if (!user) {
            EntityPtr system = GetSystem();
            if (!system) _com_issue_error(E_POINTER);
            Check(system->get_User(&rawUser));
            user = EntityPtr(rawUser, false);
        }
        if (!user) _com_issue_error(E_POINTER);
        CString name = AsText(LateCall(user, "Text"));
        Check(put_EnteredBy(_bstr_t(name.GetString())));
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EmployeeNotes, CEmployeeNotes);
