#include "outside/voskole/itemenumerator.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/com/enumvariant.h"
#include "platform/com/variant.h"

namespace vosk::voskole {

class ItemEnumerator final : public IEnumVARIANT {
public:
    explicit ItemEnumerator(std::vector<IKVTEntity*> items, std::size_t at = 0)
        : items_(std::move(items)), at_(at) {
        for (IKVTEntity* e : items_) e->AddRef();
    }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
            *ppv = static_cast<IEnumVARIANT*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
        ULONG fetched = 0;
        for (; fetched < celt && at_ < items_.size(); ++fetched, ++at_) {
            VariantInit(&rgVar[fetched]);
            rgVar[fetched].vt = VT_DISPATCH;
            rgVar[fetched].pdispVal = items_[at_];
            items_[at_]->AddRef();
        }
        if (pCeltFetched) *pCeltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        std::size_t left = items_.size() - at_;
        at_ += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = new (std::nothrow) ItemEnumerator(items_, at_);
        if (!*ppEnum) return E_OUTOFMEMORY;
        (*ppEnum)->AddRef();
        return S_OK;
    }

private:
    ~ItemEnumerator() {
        for (IKVTEntity* e : items_) e->Release();
    }
    std::atomic<ULONG> refs_{0};
    std::vector<IKVTEntity*> items_;
    std::size_t at_;
};

HRESULT NewItemEnumerator(std::vector<IKVTEntity*> items, IUnknown** ppunk) {
    if (!ppunk) return E_POINTER;
    *ppunk = nullptr;
    auto* e = new (std::nothrow) ItemEnumerator(std::move(items));
    if (!e) return E_OUTOFMEMORY;
    return e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppunk));
}

}  // namespace vosk::voskole
