#include "employee/paycheck/ProgressCollector.h"

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/com/bstr.h"

HRESULT CProgressCollector::Create(IDispatch* inner, IKVTProgressCollector** ppCollector) {
    if (!ppCollector) return E_POINTER;
    *ppCollector = nullptr;
    CComObject<CProgressCollector>* made = nullptr;
    HRESULT hr = CComObject<CProgressCollector>::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    made->AddRef();
    hr = made->SetInnerProgress(inner);
    if (SUCCEEDED(hr)) hr = made->QueryInterface(IID_IKVTProgressCollector, reinterpret_cast<void**>(ppCollector));
    made->Release();
    return hr;
}

CProgressCollector::~CProgressCollector() {
    if (inner_) inner_->Release();
}

void CProgressCollector::PassOn(const char* member, const VARIANT* arg, WORD flags) {
    IDispatch* inner = nullptr;
    {
        CSingleLock lock(&sync_, TRUE);
        inner = inner_;
        if (inner) inner->AddRef();
    }
    if (!inner) return;
    std::u16string name;
    for (const char* c = member; *c; ++c) name += static_cast<char16_t>(*c);
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    if (SUCCEEDED(inner->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
        vosk::paysetup::LateInvoke(inner, id, flags, arg, arg ? 1 : 0, nullptr);
    }
    inner->Release();
}

void CProgressCollector::PassOnLong(const char* member, LONG value, WORD flags) {
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = value;
    PassOn(member, &arg, flags);
}

HRESULT CProgressCollector::Line(Kind kind, const char* member, BSTR text) {
    {
        CSingleLock lock(&sync_, TRUE);
        lines_.push_back({kind, vosk::BstrToAnsi(text)});
    }
    VARIANT arg;
    arg.vt = VT_BSTR;
    arg.bstrVal = text;
    PassOn(member, &arg, DISPATCH_METHOD);
    return S_OK;
}

HRESULT CProgressCollector::put_Min(LONG newVal) {
    PassOnLong("Min", newVal, DISPATCH_PROPERTYPUT);
    return S_OK;
}

HRESULT CProgressCollector::put_Max(LONG newVal) {
    PassOnLong("Max", newVal, DISPATCH_PROPERTYPUT);
    return S_OK;
}

HRESULT CProgressCollector::put_Pos(LONG newVal) {
    PassOnLong("Pos", newVal, DISPATCH_PROPERTYPUT);
    return S_OK;
}

HRESULT CProgressCollector::Step() {
    PassOn("Step", nullptr, DISPATCH_METHOD);
    return S_OK;
}

HRESULT CProgressCollector::Goodbye(LONG nResultCode) {
    PassOnLong("Goodbye", nResultCode, DISPATCH_METHOD);
    return S_OK;
}

HRESULT CProgressCollector::get_ProgressLevel(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return S_OK;
}

HRESULT CProgressCollector::SetInnerProgress(IDispatch* pInner) {
    CSingleLock lock(&sync_, TRUE);
    if (pInner) pInner->AddRef();
    if (inner_) inner_->Release();
    inner_ = pInner;
    return S_OK;
}

HRESULT CProgressCollector::Reset() {
    CSingleLock lock(&sync_, TRUE);
    lines_.clear();
    return S_OK;
}

HRESULT CProgressCollector::get_LineCount(LONG* pVal) {
    if (!pVal) return E_POINTER;
    CSingleLock lock(&sync_, TRUE);
    *pVal = static_cast<LONG>(lines_.size());
    return S_OK;
}

HRESULT CProgressCollector::Joined(BSTR* pVal, bool (*wanted)(Kind)) {
    if (!pVal) return E_POINTER;
    CSingleLock lock(&sync_, TRUE);
    std::string text;
    for (const Entry& e : lines_) {
        if (!wanted(e.kind)) continue;
        if (!text.empty()) text += "\n";
        text += e.text;
    }
    *pVal = vosk::AllocBstrFromAnsi(text);
    return S_OK;
}

bool CProgressCollector::Has(Kind kind) {
    CSingleLock lock(&sync_, TRUE);
    for (const Entry& e : lines_)
        if (e.kind == kind) return true;
    return false;
}

// The message is what a user must read after the run: its warnings and errors, in order.
HRESULT CProgressCollector::get_Message(BSTR* pVal) {
    return Joined(pVal, [](Kind k) { return k == Kind::Warning || k == Kind::Error; });
}

HRESULT CProgressCollector::get_Errors(BSTR* pVal) {
    return Joined(pVal, [](Kind k) { return k == Kind::Error; });
}

HRESULT CProgressCollector::get_Popups(BSTR* pVal) {
    return Joined(pVal, [](Kind k) { return k == Kind::Popup; });
}

HRESULT CProgressCollector::get_hasWarning(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = Has(Kind::Warning) ? 1 : 0;
    return S_OK;
}

HRESULT CProgressCollector::get_hasError(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = Has(Kind::Error) ? 1 : 0;
    return S_OK;
}

HRESULT CProgressCollector::get_hasPopups(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = Has(Kind::Popup) ? 1 : 0;
    return S_OK;
}
