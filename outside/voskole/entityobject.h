// A plain COM face for an entity class of the framework: CKVTEntityObject<T> answers IKVTEntity
// (and IDispatch, from the registered employee type library's IKVTEntity) by forwarding every
// member to T's framework operations, and supplies the class-wide objects T needs. T derives from
// CKVTEntityBase and fills its descriptor in its constructor.
//
// Servers with a type library of their own use their own adaptor (IKVTEntityImpl of the employee
// server); this one serves the framework's tests and components whose records need no interface
// beyond IKVTEntity.
//
//     class CThing : public CKVTEntityBase {
//     public:
//         CThing() { TableName = "Thing"; KeyFieldName = "code"; GuidColumnName = "GUIDFIELD"; }
//     };
//     IKVTEntity* e = nullptr;
//     CKVTEntityObject<CThing>::CreateInstance(&e);
#pragma once

#include <atomic>
#include <new>

#include "outside/voskole/dispatch.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entityforward.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"

template <class T>
class CKVTEntityObject : public IKVTEntityForward<CKVTEntityObject<T>, IKVTEntity>, public T {
    template <class, class>
    friend class IKVTEntityForward;

public:
    // A class without a field read rule of its own has its typed reads taken straight.
    CKVTEntityObject() { this->plainFieldReads_ = CKVTEntityBase::ReadsFieldsPlainly<CKVTEntityObject<T>>(); }

    // A new object with one reference for the caller.
    static HRESULT CreateInstance(IKVTEntity** pp) {
        if (!pp) return E_POINTER;
        auto* o = new (std::nothrow) CKVTEntityObject<T>();
        if (!o) {
            *pp = nullptr;
            return E_OUTOFMEMORY;
        }
        return o->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pp));
    }

    // ------------------------------------------------------------------------------ class-wide
    static bool s_initialized;
    bool GetClassInitialized() override { return s_initialized; }
    void SetClassInitialized() override { s_initialized = true; }
    CKVTFieldInfoArray& GetClassFieldInfo() override {
        static CKVTFieldInfoArray fields;
        return fields;
    }
    CMapStringToPtr& GetClassFieldMap() override {
        static CMapStringToPtr map;
        return map;
    }
    CKVTFieldNames& GetClassFieldNames() override {
        static CKVTFieldNames names;
        return names;
    }
    CArray<int, int>& GetClassIntArray() override {
        static CArray<int, int> ints;
        return ints;
    }
    int& GetClassIntValue() override {
        static int value = -1;
        return value;
    }
    CCriticalSection& GetClassLock() override {
        static CCriticalSection lock;
        return lock;
    }
    CString& GetClassEntityName() override {
        static CString name;
        return name;
    }
    _com_ptr_t<IKVTEntity> GetOuterEntity() override {
        return _com_ptr_t<IKVTEntity>(static_cast<IKVTEntity*>(this));
    }
    CKVTEntityBase* CreateSameClassInstance() override { return new (std::nothrow) CKVTEntityObject<T>(); }

    // ------------------------------------------------------------------------------ IUnknown
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IKVTEntity) {
            *ppv = static_cast<IKVTEntity*>(this);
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
    ULONG RefCount() const { return refs_; }

    // ------------------------------------------------------------------------------ IDispatch
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** ppTInfo) override {
        if (!ppTInfo) return E_POINTER;
        *ppTInfo = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return vosk::voskole::EntityTypeInfo(IID_IKVTEntity, ppTInfo);
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return vosk::voskole::DispatchGetIDsOfNames(IID_IKVTEntity, names, count, ids);
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        return vosk::voskole::DispatchInvoke(IID_IKVTEntity, static_cast<IKVTEntity*>(this), member, flags,
                                             params, result, excep, argErr);
    }

protected:
    ~CKVTEntityObject() override = default;

private:
    // ------------------------------------------------------------------------------ IKVTEntity
    // Every member runs its framework operation directly (IKVTEntityForward).
    template <class F>
    HRESULT Call(F&& f) {
        return f();
    }
    template <class F>
    HRESULT RecordCall(F&& f) {
        return f();
    }
    template <class F>
    HRESULT FlagCall(LONG* pVal, F&& f) {
        return f(pVal);
    }

    std::atomic<ULONG> refs_{0};
};

template <class T>
bool CKVTEntityObject<T>::s_initialized = false;

// A class object for CKVTEntityObject<T>, for registering a framework class in the process
// (CoRegisterClassObject) without a server library.
template <class T>
class CKVTEntityClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (iid == IID_IUnknown || iid == uuidof<IClassFactory>()) {
            *ppv = static_cast<IClassFactory*>(this);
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
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IKVTEntity* e = nullptr;
        HRESULT hr = CKVTEntityObject<T>::CreateInstance(&e);
        if (FAILED(hr)) return hr;
        hr = e->QueryInterface(iid, ppv);
        e->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> refs_{0};
};
