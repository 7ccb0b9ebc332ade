#include "platform/com/errorinfo.h"

#include <atomic>
#include <new>

#include "platform/com/bstr.h"

namespace {

// The error object: written through ICreateErrorInfo, read through IErrorInfo.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
public:
    ErrorObject() = default;
    ErrorObject(const ErrorObject&) = delete;
    ErrorObject& operator=(const ErrorObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
            *ppv = static_cast<IErrorInfo*>(this);
        } else if (riid == IID_ICreateErrorInfo) {
            *ppv = static_cast<ICreateErrorInfo*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT GetGUID(GUID* pGUID) override {
        if (!pGUID) return E_INVALIDARG;
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* p) override { return Copy(source_, p); }
    HRESULT GetDescription(BSTR* p) override { return Copy(description_, p); }
    HRESULT GetHelpFile(BSTR* p) override { return Copy(helpFile_, p); }
    HRESULT GetHelpContext(DWORD* p) override {
        if (!p) return E_INVALIDARG;
        *p = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID rguid) override {
        guid_ = rguid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR s) override { return Store(source_, s); }
    HRESULT SetDescription(LPOLESTR s) override { return Store(description_, s); }
    HRESULT SetHelpFile(LPOLESTR s) override { return Store(helpFile_, s); }
    HRESULT SetHelpContext(DWORD c) override {
        helpContext_ = c;
        return S_OK;
    }

private:
    ~ErrorObject() {
        SysFreeString(source_);
        SysFreeString(description_);
        SysFreeString(helpFile_);
    }
    static HRESULT Copy(BSTR from, BSTR* to) {
        if (!to) return E_INVALIDARG;
        *to = nullptr;
        if (from && !(*to = SysAllocStringLen(from, SysStringLen(from)))) return E_OUTOFMEMORY;
        return S_OK;
    }
    static HRESULT Store(BSTR& field, LPOLESTR text) {
        BSTR copy = nullptr;
        if (text && !(copy = SysAllocString(text))) return E_OUTOFMEMORY;
        SysFreeString(field);
        field = copy;
        return S_OK;
    }

    std::atomic<ULONG> refs_{1};
    GUID guid_{};
    BSTR source_ = nullptr;
    BSTR description_ = nullptr;
    BSTR helpFile_ = nullptr;
    DWORD helpContext_ = 0;
};

// The thread's error info; released when the thread ends.
struct ThreadErrorSlot {
    IErrorInfo* info = nullptr;
    ~ThreadErrorSlot() {
        if (info) info->Release();
    }
};
thread_local ThreadErrorSlot t_error;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_INVALIDARG;
    auto* obj = new (std::nothrow) ErrorObject();
    *pperrinfo = obj ? static_cast<ICreateErrorInfo*>(obj) : nullptr;
    return obj ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
    if (dwReserved != 0) return E_INVALIDARG;
    if (perrinfo) perrinfo->AddRef();
    IErrorInfo* old = t_error.info;
    t_error.info = perrinfo;
    if (old) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_INVALIDARG;
    *pperrinfo = nullptr;
    if (dwReserved != 0) return E_INVALIDARG;
    if (!t_error.info) return S_FALSE;
    *pperrinfo = t_error.info;
    t_error.info = nullptr;
    return S_OK;
}

namespace vosk {

void SetThreadErrorInfo(const char* description, const char* source, const IID* iid) {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return;
    BSTR text = AllocBstrFromAnsi(description);
    BSTR from = AllocBstrFromAnsi(source);
    if (iid) create->SetGUID(*iid);
    create->SetDescription(text);
    create->SetSource(from);
    SysFreeString(text);
    SysFreeString(from);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

}  // namespace vosk
