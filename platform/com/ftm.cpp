// The free-threaded marshaler: an object that an aggregating object keeps and hands out when it
// is asked for IMarshal, to say that its interface pointers may be used from any thread. Objects
// here never leave their process, so only its identity matters; the marshaling methods answer
// E_NOTIMPL.
#include <atomic>
#include <new>

#include "platform/com/objbase.h"

namespace {

class FreeThreadedMarshaler final : public IUnknown {
public:
    explicit FreeThreadedMarshaler(IUnknown* outer) : marshal_(this), outer_(outer ? outer : this) {}

    // The inner, non-delegating IUnknown: the aggregating object's own reference.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_IMarshal) {
            *ppv = static_cast<IMarshal*>(&marshal_);
            marshal_.AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    // IMarshal belongs to the aggregate: its IUnknown members go to the outer object.
    class Marshal final : public IMarshal {
    public:
        explicit Marshal(FreeThreadedMarshaler* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner_->outer_->QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner_->outer_->AddRef(); }
        ULONG Release() override { return owner_->outer_->Release(); }
        HRESULT GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID*) override { return E_NOTIMPL; }
        HRESULT GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
        HRESULT MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
        HRESULT UnmarshalInterface(IStream*, REFIID, void** ppv) override {
            if (ppv) *ppv = nullptr;
            return E_NOTIMPL;
        }
        HRESULT ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
        HRESULT DisconnectObject(DWORD) override { return E_NOTIMPL; }

    private:
        FreeThreadedMarshaler* owner_;
    };

    ~FreeThreadedMarshaler() = default;

    Marshal marshal_;
    IUnknown* outer_;  // not counted: the outer object owns this one, not the other way round
    std::atomic<ULONG> refs_{1};
};

}  // namespace

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal) {
    if (!ppunkMarshal) return E_INVALIDARG;
    *ppunkMarshal = nullptr;
    auto* marshaler = new (std::nothrow) FreeThreadedMarshaler(punkOuter);
    if (!marshaler) return E_OUTOFMEMORY;
    *ppunkMarshal = marshaler;
    return S_OK;
}

HRESULT vosk::QueryFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** slot, REFIID riid, void** ppv) {
    std::atomic_ref<IUnknown*> kept(*slot);
    IUnknown* inner = kept.load(std::memory_order_acquire);
    if (!inner) {
        IUnknown* made = nullptr;
        HRESULT hr = CoCreateFreeThreadedMarshaler(punkOuter, &made);
        if (FAILED(hr)) {
            if (ppv) *ppv = nullptr;
            return hr;
        }
        if (kept.compare_exchange_strong(inner, made, std::memory_order_acq_rel, std::memory_order_acquire))
            inner = made;
        else
            made->Release();  // another thread's is kept: inner now holds it
    }
    return inner->QueryInterface(riid, ppv);
}
