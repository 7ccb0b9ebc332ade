#include "employee/hr/ECostCenterSupervisor.h"

#include <new>

#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

CECostCenterSupervisor::CECostCenterSupervisor() {
    TableName = "ECostCenterSupervisors";
    KeyFieldName = "costCenterLevel";
    Key2FieldName = "costCenterValue";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "name";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by costCenterLevel,costCenterValue,priority";
}

HRESULT CECostCenterSupervisor::get_supervisorName(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CString name;
    try {
        BSTR rawId = nullptr;
        vosk::paysetup::Check(ImplGetField("ID", &rawId));
        _bstr_t id(rawId, false);
        if (id.length() > 0) {
            vosk::paysetup::CollectionPtr people =
                vosk::paysetup::AsCollection(vosk::paysetup::LateCall(GetCompany(), "EmployeeLookup"));
            if (!people) _com_issue_error(E_POINTER);
            IKVTEntity* raw = nullptr;
            vosk::paysetup::Check(people->get_ItemByKey(id, &raw));
            EntityPtr person(raw, false);
            if (!person) _com_issue_error(E_POINTER);
            BSTR rawName = nullptr;
            vosk::paysetup::Check(person->get_DescFieldValue(&rawName));
            _bstr_t described(rawName, false);
            if (const char* n = static_cast<const char*>(described)) name = n;
        }
    } catch (const _com_error&) {
        // An employee the company cannot name has no name here.
        name.Empty();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *pVal = vosk::AllocBstrFromAnsi(name.GetString());
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

VOSK_OBJECT_ROW(CLSID_ECostCenterSupervisor, CECostCenterSupervisor);
