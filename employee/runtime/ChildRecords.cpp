#include "employee/runtime/ChildRecords.h"

#include "platform/com/bstr.h"

namespace vosk::employee {

HRESULT DeleteChildRecords(CKVTEntityBase& owner, const char* progId, const char* filter,
                           ChildDeleteOrder order, ChildDeleteFailure onFailure) {
    IKVTCollection* children = nullptr;
    HRESULT hr = owner.ImplLoadCollection(progId, &children, -1, filter);
    if (FAILED(hr)) {
        if (children) children->Release();
        return hr;
    }
    if (!children) return E_FAIL;
    LONG count = 0;
    hr = children->get_Count(&count);
    for (LONG n = 0; SUCCEEDED(hr) && n < count; ++n) {
        LONG i = order == ChildDeleteOrder::FirstToLast ? n : count - 1 - n;
        IKVTEntity* child = nullptr;
        hr = children->get_ItemByIx(i, &child);
        if (FAILED(hr)) break;
        HRESULT deleted = child->Delete();
        child->Release();
        if (FAILED(deleted) && onFailure == ChildDeleteFailure::Stop) hr = deleted;
    }
    children->Release();
    return FAILED(hr) ? hr : S_OK;
}

CString IdentityLiteral(CKVTEntityBase& owner) {
    BSTR identity = nullptr;
    owner.ImplGetGuidColumn(&identity);
    CString text(vosk::BstrToAnsi(identity).c_str());
    SysFreeString(identity);
    text.Replace("'", "''");
    return "'" + text + "'";
}

}  // namespace vosk::employee
