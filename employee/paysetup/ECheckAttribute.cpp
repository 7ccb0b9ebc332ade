#include "employee/paysetup/ECheckAttribute.h"

#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

CECheckAttribute::CECheckAttribute() {
    TableName = "ECheckAttribute";
    KeyFieldName = "payType";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "guidfield";
}

HRESULT CECheckAttribute::get_Detail(IKVTEntity** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = nullptr;
    return Call([&]() -> HRESULT {
        // Two first reads of one row at once load the detail once.
        CSingleLock lock(&EntitySync, TRUE);
        BSTR raw = nullptr;
        HRESULT hr = static_cast<IKVTECheckAttribute*>(this)->get_checkAttributeID(&raw);
        if (FAILED(hr)) return hr;
        _bstr_t id(raw, false);
        if (detail_ && detailId_ == id)
            return detail_->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(ppVal));

        IDispatch* found = nullptr;
        hr = GetOuterEntity()->GetEntity(_bstr_t(u"VoskCompany.CCheckAttributeDetail"), id, 0, &found);
        if (FAILED(hr)) {
            detail_ = nullptr;
            return hr;
        }
        _com_ptr_t<IDispatch> entity(found, false);
        IKVTEntity* answer = nullptr;
        if (entity) {
            hr = entity->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&answer));
            if (FAILED(hr)) return hr;
            // A missing detail loads as a new record carrying the identifier: no detail at all.
            LONG isNew = 0;
            if (SUCCEEDED(answer->get_IsNewObject(&isNew)) && isNew) {
                answer->Release();
                detail_ = nullptr;
                CString text = "The company has no check attribute detail '" +
                               CString(vosk::BstrToAnsi(id.GetBSTR()).c_str()) + "'.";
                return Error(E_FAIL, text.GetString(), "checkAttributeID,");
            }
        }
        // Only an object of the detail's own class is kept.
        IUnknown* own = nullptr;
        if (entity && SUCCEEDED(entity->QueryInterface(payrecords::kIID_IKVTCCheckAttributeDetail,
                                                       reinterpret_cast<void**>(&own)))) {
            own->Release();
            detail_ = answer;
            detailId_ = id;
        } else {
            detail_ = nullptr;
        }
        *ppVal = answer;
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_ECheckAttribute, CECheckAttribute);
