#include "employee/hr/ETraining.h"

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/atl/objectrow.h"

using namespace vosk::paysetup;

CETraining::CETraining() {
    TableName = "ETraining";
    KeyFieldName = "trainingCode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "trainingCode";
    GuidColumnName = "GUIDFIELD";
    KeyStartDateName = "startDate";
    KeyEndDateName = "endDate";
    DefaultOrderBy = "order by trainingCode, startDate";
}

HRESULT CETraining::ImplApplyDefaults() {
    return Guard([&]() -> HRESULT {
        Check(put_endDate(kOpenEndDate));
        return S_OK;
    });
}

HRESULT CETraining::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    return Guard([&]() -> HRESULT {
        LONG dirty = 0;
        Check(get_IsDirtyField(_bstr_t("category"), &dirty));
        if (dirty != 1) Check(get_IsDirtyField(_bstr_t("trainingCode"), &dirty));
        if (dirty != 1) return S_OK;

        EntityPtr company = GetCompany();
        if (!company) _com_issue_error(E_POINTER);
        // A company component without a training-code list has nothing to copy from.
        _variant_t list;
        if (!LateTry(company, "TrainingCodes", {}, &list)) return S_OK;
        CollectionPtr codes = AsCollection(list);
        if (!codes) _com_issue_error(E_POINTER);
        BSTR rawCode = nullptr;
        Check(get_trainingCode(&rawCode));
        _bstr_t code(rawCode, false);
        IKVTEntity* raw = nullptr;
        Check(codes->get_ItemByKey(code, &raw));
        EntityPtr found(raw, false);
        // A code the company does not have.
        if (!found) _com_issue_error(E_POINTER);
        CString category = AsText(LateCall(found, "category"));
        Check(put_category(_bstr_t(category.GetString())));
        BSTR rawDescription = nullptr;
        Check(get_description(&rawDescription));
        _bstr_t description(rawDescription, false);
        if (description.length() == 0) {
            CString text = AsText(LateCall(found, "description"));
            Check(put_description(_bstr_t(text.GetString())));
        }
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_ETraining, CETraining);
