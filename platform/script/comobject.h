// The IUnknown every small object of the script layer shares: one interface besides IUnknown, a
// thread-safe reference count, and deletion with the last Release. DispatchObject adds the
// IDispatch members of an object that has no type information.
#pragma once

#include <atomic>

#include "platform/com/types.h"

namespace vosk::script {

// Derived is the final class (it is what the last Release deletes); I the one interface it answers
// besides IUnknown. Created with one reference for its creator.
template <class Derived, class I>
class RefObject : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == uuidof<I>()) {
            *ppv = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (!n) delete static_cast<Derived*>(this);
        return n;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// An IDispatch that offers no type information: callers find members by name.
template <class Derived>
class DispatchObject : public RefObject<Derived, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* p) override {
        if (!p) return E_POINTER;
        *p = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
};

}  // namespace vosk::script
