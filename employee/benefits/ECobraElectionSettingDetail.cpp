#include "employee/benefits/ECobraElectionSettingDetail.h"

#include <strings.h>

#include <string>

#include "employee/benefits/CobraRecords.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

using namespace vosk::paysetup;

namespace {

constexpr const char* kVirtualField = "detAndCode";

bool IsVirtualField(const char* name) { return name && strcasecmp(name, kVirtualField) == 0; }
bool IsVirtualField(BSTR name) { return name && IsVirtualField(vosk::BstrToAnsi(name).c_str()); }

}  // namespace

CECobraElectionSettingDetail::CECobraElectionSettingDetail() {
    TableName = "ECobraElectionSettingDetail";
    KeyFieldName = "cobraEventID";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "det + detCode + ' - ' + benefitType";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by cobraEventID,benefitType,det,detCode";
}

CECobraElectionSettingDetail::~CECobraElectionSettingDetail() { KillChildCollections(); }

IKVTEntity* CECobraElectionSettingDetail::GetCompany() {
    return LinkedCompany(m_company, *this, [this] { return ReadText(*this, "co"); });
}

HRESULT CECobraElectionSettingDetail::get_detAndCode(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = ImplGetFieldV(kVirtualField, &v);
    if (FAILED(hr)) return hr;
    *pVal = v.bstrVal;  // the VARIANT's text is handed over
    return S_OK;
}

HRESULT CECobraElectionSettingDetail::put_detAndCode(BSTR newVal) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = newVal;
    return ImplPutFieldV(kVirtualField, v);
}

HRESULT CECobraElectionSettingDetail::ImplGetFieldV(const char* name, VARIANT* pvar) {
    if (!IsVirtualField(name)) return KVT_ENTITY_BASE(CECobraElectionSettingDetail, ECobraElectionSettingDetail)::ImplGetFieldV(name, pvar);
    if (!pvar) return E_POINTER;
    return Guard([&] {
        CString joined = ReadText(*this, "det") + ReadText(*this, "detCode");
        VariantInit(pvar);
        pvar->vt = VT_BSTR;
        pvar->bstrVal = NewBstr(joined.GetString());
        return S_OK;
    });
}

HRESULT CECobraElectionSettingDetail::ImplPutFieldV(const char* name, VARIANT newVal) {
    if (!IsVirtualField(name)) return KVT_ENTITY_BASE(CECobraElectionSettingDetail, ECobraElectionSettingDetail)::ImplPutFieldV(name, newVal);
    if (newVal.vt != VT_BSTR) return E_FAIL;
    return Guard([&] {
        std::string text = newVal.bstrVal ? vosk::BstrToAnsi(newVal.bstrVal) : std::string();
        if (text.size() < 2) {
            WriteText(*this, "det", "");
            WriteText(*this, "detCode", "");
        } else {
            WriteText(*this, "det", text.substr(0, 1).c_str());
            WriteText(*this, "detCode", text.substr(1).c_str());
        }
        return S_OK;
    });
}

HRESULT CECobraElectionSettingDetail::ImplGetFieldType(BSTR bstrFieldName, LONG* pFieldType) {
    using Base = KVT_ENTITY_BASE(CECobraElectionSettingDetail, ECobraElectionSettingDetail);
    if (!IsVirtualField(bstrFieldName)) return Base::ImplGetFieldType(bstrFieldName, pFieldType);
    return Base::ImplGetFieldType(_bstr_t("DETCODE"), pFieldType);
}

HRESULT CECobraElectionSettingDetail::ImplGetFieldPrecision(BSTR bstrFieldName, double* pPrecision) {
    using Base = KVT_ENTITY_BASE(CECobraElectionSettingDetail, ECobraElectionSettingDetail);
    if (!IsVirtualField(bstrFieldName)) return Base::ImplGetFieldPrecision(bstrFieldName, pPrecision);
    if (!pPrecision) return E_POINTER;
    double det = 0, code = 0;
    HRESULT hr = Base::ImplGetFieldPrecision(_bstr_t("DET"), &det);
    if (SUCCEEDED(hr)) hr = Base::ImplGetFieldPrecision(_bstr_t("DETCODE"), &code);
    if (FAILED(hr)) return hr;
    *pPrecision = det + code;
    return S_OK;
}

HRESULT CECobraElectionSettingDetail::ImplGetIsDirtyField(BSTR bstrField, int* pVal) {
    using Base = KVT_ENTITY_BASE(CECobraElectionSettingDetail, ECobraElectionSettingDetail);
    if (!IsVirtualField(bstrField)) return Base::ImplGetIsDirtyField(bstrField, pVal);
    if (!pVal) return E_POINTER;
    int det = 0, code = 0;
    HRESULT hr = Base::ImplGetIsDirtyField(_bstr_t("DET"), &det);
    if (SUCCEEDED(hr)) hr = Base::ImplGetIsDirtyField(_bstr_t("DETCODE"), &code);
    if (FAILED(hr)) return hr;
    *pVal = det | code;
    return S_OK;
}

HRESULT CECobraElectionSettingDetail::get_CoveredDependents(IKVTCollection** pVal) {
    return vosk::employee::cobra::OwnedChildren(*this, EntitySync, m_coveredDependents,
                                                "VoskEmployee.ECobraInsCoveredDep", "cobraElectionID", pVal);
}

HRESULT CECobraElectionSettingDetail::KillChildCollections() {
    vosk::employee::cobra::DropChildren(EntitySync, m_coveredDependents);
    return KVT_ENTITY_BASE(CECobraElectionSettingDetail, ECobraElectionSettingDetail)::KillChildCollections();
}

HRESULT CECobraElectionSettingDetail::ImplApplyDefaults() {
    return Guard([&] {
        WriteDate(*this, "endDate", kOpenEndDate);
        WriteText(*this, "status", "Eligible");
        return S_OK;
    });
}

HRESULT CECobraElectionSettingDetail::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    return Guard([&] {
        const CString det = ReadText(*this, "det"), code = ReadText(*this, "detCode");
        const char* list = nullptr;
        const char* kind = nullptr;
        if (det == "E") {
            list = "EarningCodes";
            kind = "earning";
        } else if (det == "D" && code.Left(3) != "PPD") {
            list = "DeductionCodes";
            kind = "deduction";
        } else if (det == "T") {
            list = "TaxCodes";
            kind = "tax";
        }
        if (!list) return S_OK;
        bool known = false;
        try {
            known = !code.IsEmpty() && CompanyCodeItem(GetCompany(), list, code).GetInterfacePtr() != nullptr;
        } catch (const _com_error&) {
            known = false;
        }
        if (!known) {
            *pVal = 0;
            LastError += code.IsEmpty() ? CString("You cannot save a blank ") + kind + " code"
                                        : code + " is an invalid " + kind + " code";
            LastError += "\n";
            LastErrorExtended += "detCode,";
        }
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_ECobraElectionSettingDetail, CECobraElectionSettingDetail);
