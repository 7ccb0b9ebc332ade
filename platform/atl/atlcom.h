// COM objects from C++ classes: the object root, interface maps, the object shapes (plain,
// aggregated, cached class object), creators, the class factory, CComCoClass, IDispatchImpl with
// a pluggable type-info holder, and ISupportErrorInfoImpl.
//
// A class declares its interfaces with a map:
//
//     class CThing : public CComObjectRootEx<CComMultiThreadModel>,
//                    public CComCoClass<CThing, &CLSID_Thing>,
//                    public IDispatchImpl<IThing, &IID_IThing, &LIBID_ThingLib>,
//                    public ISupportErrorInfoImpl<&IID_IThing> {
//     public:
//         DECLARE_REGISTRY_RESOURCEID(101)
//         BEGIN_COM_MAP(CThing)
//             COM_INTERFACE_ENTRY(IThing)          // the first entry is the object's identity
//             COM_INTERFACE_ENTRY(IDispatch)
//             COM_INTERFACE_ENTRY(ISupportErrorInfo)
//             COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(m_pUnkMarshaler)
//         END_COM_MAP()
//     };
//
// and is created as CComObject<CThing> (alone) or CComAggObject<CThing> (inside an aggregate),
// normally through its class object.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/atl/atlbase.h"
#include "platform/atl/classfactory.h"
#include "platform/com/errorinfo.h"
#include "platform/com/oaidl.h"
#include "platform/mfc/exceptions.h"

// ---------------------------------------------------------------------------------------------
// Interface maps
// ---------------------------------------------------------------------------------------------

// One row of an interface map. A plain row casts the object to the interface (pfnCast); any other
// row answers through pfnFunc. A row with a null piid (a chained base map) is asked for every IID.
struct _ATL_INTMAP_ENTRY {
    const IID* piid;
    IUnknown* (*pfnCast)(void* pThis);
    HRESULT (*pfnFunc)(void* pThis, REFIID riid, void** ppv);
};

namespace vosk::atl::detail {
template <class T, class Itf>
IUnknown* CastTo(void* p) {
    return static_cast<Itf*>(static_cast<T*>(p));
}
template <class T, class Branch, class Itf>
IUnknown* CastThrough(void* p) {
    return static_cast<Itf*>(static_cast<Branch*>(static_cast<T*>(p)));
}
}  // namespace vosk::atl::detail

#define BEGIN_COM_MAP(x)                                                                              \
public:                                                                                               \
    using _ComMapClass = x;                                                                           \
    IUnknown* _GetRawUnknown() {                                                                      \
        return _GetEntries()[0].pfnCast(static_cast<void*>(this));                                    \
    }                                                                                                 \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) {                                   \
        return this->InternalQueryInterface(static_cast<void*>(this), _GetEntries(), iid, ppvObject); \
    }                                                                                                 \
    static const _ATL_INTMAP_ENTRY* _GetEntries() {                                                   \
        static const _ATL_INTMAP_ENTRY _entries[] = {
// The interface itself, found by the IID it declares.
#define COM_INTERFACE_ENTRY(Itf) {&::uuidof<Itf>(), &::vosk::atl::detail::CastTo<_ComMapClass, Itf>, nullptr},
// An interface under another IID.
#define COM_INTERFACE_ENTRY_IID(iid, Itf) {&(iid), &::vosk::atl::detail::CastTo<_ComMapClass, Itf>, nullptr},
// An interface the class inherits along several branches (IDispatch of two dual interfaces):
// Branch picks the one that answers.
#define COM_INTERFACE_ENTRY2(Itf, Branch) \
    {&::uuidof<Itf>(), &::vosk::atl::detail::CastThrough<_ComMapClass, Branch, Itf>, nullptr},
#define COM_INTERFACE_ENTRY2_IID(iid, Itf, Branch) \
    {&(iid), &::vosk::atl::detail::CastThrough<_ComMapClass, Branch, Itf>, nullptr},
// An interface answered by an aggregated inner object whose IUnknown the member punk holds.
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                            \
    {&(iid), nullptr, [](void* pThis, REFIID riid, void** ppv) -> HRESULT { \
         IUnknown* inner = static_cast<_ComMapClass*>(pThis)->punk;         \
         return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;   \
     }},
// IMarshal from the free-threaded marshaler, aggregated the first time it is asked for: punk, a
// member IUnknown* starting null, keeps its inner IUnknown, which the class's FinalRelease
// releases when set.
#define COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(punk)                                            \
    {&IID_IMarshal, nullptr, [](void* pThis, REFIID riid, void** ppv) -> HRESULT {                  \
         auto* self = static_cast<_ComMapClass*>(pThis);                                            \
         return ::vosk::QueryFreeThreadedMarshaler(self->GetControllingUnknown(), &self->punk, riid, ppv); \
     }},
// Every request that reaches this row is also offered to the map of the base class.
#define COM_INTERFACE_ENTRY_CHAIN(Base)                                      \
    {nullptr, nullptr, [](void* pThis, REFIID riid, void** ppv) -> HRESULT { \
         return static_cast<Base*>(static_cast<_ComMapClass*>(pThis))        \
             ->Base::_InternalQueryInterface(riid, ppv);                     \
     }},
#define END_COM_MAP()             \
    { nullptr, nullptr, nullptr } \
    }                             \
    ;                             \
    return _entries;              \
    }                             \
    virtual ULONG AddRef() = 0;   \
    virtual ULONG Release() = 0;  \
    virtual HRESULT QueryInterface(REFIID, void**) = 0;

// ---------------------------------------------------------------------------------------------
// Object root
// ---------------------------------------------------------------------------------------------

class CComObjectRootBase {
public:
    CComObjectRootBase() = default;
    virtual ~CComObjectRootBase() = default;
    CComObjectRootBase(const CComObjectRootBase&) = delete;
    CComObjectRootBase& operator=(const CComObjectRootBase&) = delete;

    // Run once the object is fully constructed, with its reference count held at 1; a failure
    // destroys the object. FinalRelease runs when the object is destroyed.
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    HRESULT _AtlInitialConstruct() { return S_OK; }

    // Object-map hooks of a class.
    static void ObjectMain(bool bStarting) {}
    static const _ATL_CATMAP_ENTRY* GetCategoryMap() { return nullptr; }

    // The controlling unknown: the outer object's for an aggregated object, the object's own
    // otherwise. Valid from FinalConstruct on.
    IUnknown* GetControllingUnknown() const { return m_pOuterUnknown ? m_pOuterUnknown : m_pSelfUnknown; }

    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** ppv) { return m_pOuterUnknown->QueryInterface(iid, ppv); }

    void SetVoid(void*) {}

    // Walks an interface map. IUnknown is the first row's interface, the object's identity.
    static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                          void** ppvObject);

    // Set by the object shapes (CComObject, CComContainedObject ...) once constructed.
    void _SetSelfUnknown(IUnknown* p) { m_pSelfUnknown = p; }
    void _SetOuterUnknown(IUnknown* p) { m_pOuterUnknown = p; }

    LONG m_dwRef = 0;

protected:
    IUnknown* m_pOuterUnknown = nullptr;
    IUnknown* m_pSelfUnknown = nullptr;
};

namespace vosk::atl::detail {
// Two interface identifiers compared as two 64-bit words each: a map's rows are tried one after
// the other for every request, and most differ from the one asked for in their first word.
inline bool SameIid(const IID& a, const IID& b) {
    static_assert(sizeof(IID) == 16, "an IID is 16 bytes");
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, &a, 8);
    std::memcpy(&b0, &b, 8);
    if (a0 != b0) return false;
    std::memcpy(&a1, reinterpret_cast<const unsigned char*>(&a) + 8, 8);
    std::memcpy(&b1, reinterpret_cast<const unsigned char*>(&b) + 8, 8);
    return a1 == b1;
}
}  // namespace vosk::atl::detail

inline HRESULT CComObjectRootBase::InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries,
                                                          REFIID iid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (vosk::atl::detail::SameIid(iid, IID_IUnknown)) {
        IUnknown* p = pEntries[0].pfnCast(pThis);
        p->AddRef();
        *ppvObject = p;
        return S_OK;
    }
    for (const _ATL_INTMAP_ENTRY* e = pEntries; e->pfnCast || e->pfnFunc; ++e) {
        if (e->piid && !vosk::atl::detail::SameIid(*e->piid, iid)) continue;
        if (e->pfnCast) {
            IUnknown* p = e->pfnCast(pThis);
            p->AddRef();
            *ppvObject = p;
            return S_OK;
        }
        HRESULT hr = e->pfnFunc(pThis, iid, ppvObject);
        if (hr != E_NOINTERFACE) return hr;
    }
    return E_NOINTERFACE;
}

// A value far below zero: set while an object is destroyed, so that references taken and dropped
// by its clean-up cannot start a second destruction.
inline constexpr LONG kAtlDestroyingRefCount = -(INT32_MAX / 2);

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    using _ThreadModel = ThreadModel;
    using _CritSec = typename ThreadModel::AutoCriticalSection;

    ULONG InternalAddRef() { return static_cast<ULONG>(ThreadModel::Increment(&m_dwRef)); }
    ULONG InternalRelease() { return static_cast<ULONG>(ThreadModel::Decrement(&m_dwRef)); }

    // Initialises the object's own critical section (during creation).
    HRESULT _AtlInitialConstruct() { return m_critsec.Init(); }
    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

private:
    _CritSec m_critsec;
};

using CComObjectRoot = CComObjectRootEx<CComObjectThreadModel>;

// ---------------------------------------------------------------------------------------------
// Object shapes
// ---------------------------------------------------------------------------------------------

// A plain object: holds one module lock for its life.
template <class Base>
class CComObject : public Base {
public:
    using _BaseClass = Base;

    explicit CComObject(void* = nullptr) {
        this->_SetSelfUnknown(this->_GetRawUnknown());
        _Module.Lock();
    }
    ~CComObject() override {
        this->m_dwRef = kAtlDestroyingRefCount;
        this->FinalRelease();
        _Module.Unlock();
    }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG l = this->InternalRelease();
        if (l == 0) {
            // The module stays locked while the destructor runs.
            _Module.Lock();
            delete this;
            _Module.Unlock();
        }
        return l;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
    }

    // A new object with reference count 0 (its final construction done), or null and a failure.
    static HRESULT CreateInstance(CComObject<Base>** pp);
};

// An object that takes no module lock (for objects the module itself keeps).
template <class Base>
class CComObjectNoLock : public Base {
public:
    explicit CComObjectNoLock(void* = nullptr) { this->_SetSelfUnknown(this->_GetRawUnknown()); }
    ~CComObjectNoLock() override {
        this->m_dwRef = kAtlDestroyingRefCount;
        this->FinalRelease();
    }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
};

// A class object cached by the module. Its first reference is the module's own; a client holding
// any further references holds exactly one module lock, taken when the count rises to 2 and given
// back when it falls to 1.
template <class Base>
class CComObjectCached : public Base {
public:
    explicit CComObjectCached(void* = nullptr) { this->_SetSelfUnknown(this->_GetRawUnknown()); }
    ~CComObjectCached() override {
        this->m_dwRef = kAtlDestroyingRefCount;
        this->FinalRelease();
    }
    ULONG AddRef() override {
        ULONG l = this->InternalAddRef();
        if (l == 2) _Module.Lock();
        return l;
    }
    ULONG Release() override {
        ULONG l = this->InternalRelease();
        if (l == 0)
            delete this;
        else if (l == 1)
            _Module.Unlock();
        return l;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
};

// The object inside an aggregate: its IUnknown members go to the outer (controlling) unknown.
template <class Base>
class CComContainedObject : public Base {
public:
    explicit CComContainedObject(void* pv) { this->_SetOuterUnknown(static_cast<IUnknown*>(pv)); }
    ULONG AddRef() override { return this->OuterAddRef(); }
    ULONG Release() override { return this->OuterRelease(); }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override {
        return this->OuterQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
    }
};

// An aggregated object: its own IUnknown is the inner unknown the outer object keeps; every other
// interface comes from the contained object's map. Holds one module lock for its life.
template <class contained>
class CComAggObject : public IUnknown,
                      public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
public:
    explicit CComAggObject(void* pv) : m_contained(pv) {
        this->_SetSelfUnknown(static_cast<IUnknown*>(this));
        _Module.Lock();
    }
    ~CComAggObject() override {
        this->m_dwRef = kAtlDestroyingRefCount;
        FinalRelease();
        _Module.Unlock();
    }

    HRESULT _AtlInitialConstruct() { return m_contained._AtlInitialConstruct(); }
    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void FinalRelease() { m_contained.FinalRelease(); }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG l = this->InternalRelease();
        if (l == 0) {
            _Module.Lock();
            delete this;
            _Module.Unlock();
        }
        return l;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        if (iid == IID_IUnknown) {
            *ppvObject = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppvObject);
    }

    static HRESULT CreateInstance(IUnknown* pUnkOuter, CComAggObject<contained>** pp);

    CComContainedObject<contained> m_contained;
};

// ---------------------------------------------------------------------------------------------
// Creators
// ---------------------------------------------------------------------------------------------

namespace vosk::atl::detail {
// Allocates and constructs T1(pv); null when allocation or a constructor throws.
template <class T1>
T1* NewObject(void* pv) {
    // An allocation failure or an exception from a constructor: the memory is freed by the
    // language and the caller reports E_OUTOFMEMORY. MFC's exceptions are deleted by whoever
    // catches them.
    try {
        return new T1(pv);
    } catch (CException* e) {
        e->Delete();
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Brings a constructed object to life: reference count held at 1 while its critical section is
// initialised and its final construction runs, then back to 0.
template <class T1>
HRESULT FinishConstruction(T1* p) {
    p->InternalAddRef();
    HRESULT hr = p->_AtlInitialConstruct();
    if (SUCCEEDED(hr)) {
        try {
            hr = p->FinalConstruct();
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        } catch (CException* e) {
            hr = dynamic_cast<CMemoryException*>(e) ? E_OUTOFMEMORY : E_FAIL;
            e->Delete();
        } catch (...) {
            hr = E_FAIL;
        }
    }
    p->InternalRelease();
    return hr;
}
}  // namespace vosk::atl::detail

template <class T1>
class CComCreator {
public:
    // pv: the outer unknown for an aggregate, the instance creator for a class object.
    static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        T1* p = vosk::atl::detail::NewObject<T1>(pv);
        if (!p) return E_OUTOFMEMORY;
        p->SetVoid(pv);
        HRESULT hr = vosk::atl::detail::FinishConstruction(p);
        if (hr == S_OK) hr = p->QueryInterface(riid, ppv);
        if (hr != S_OK) {
            *ppv = nullptr;
            delete p;
        }
        return hr;
    }
};

// T1 without an outer unknown, T2 with one.
template <class T1, class T2>
class CComCreator2 {
public:
    static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
        return pv ? T2::CreateInstance(pv, riid, ppv) : T1::CreateInstance(pv, riid, ppv);
    }
};

template <HRESULT hr>
class CComFailCreator {
public:
    static HRESULT CreateInstance(void*, REFIID, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return hr;
    }
};

template <class Base>
HRESULT CComObject<Base>::CreateInstance(CComObject<Base>** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    auto* p = vosk::atl::detail::NewObject<CComObject<Base>>(nullptr);
    if (!p) return E_OUTOFMEMORY;
    HRESULT hr = vosk::atl::detail::FinishConstruction(p);
    if (hr != S_OK) {
        delete p;
        return hr;
    }
    *pp = p;
    return S_OK;
}

template <class contained>
HRESULT CComAggObject<contained>::CreateInstance(IUnknown* pUnkOuter, CComAggObject<contained>** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    auto* p = vosk::atl::detail::NewObject<CComAggObject<contained>>(pUnkOuter);
    if (!p) return E_OUTOFMEMORY;
    HRESULT hr = vosk::atl::detail::FinishConstruction(p);
    if (hr != S_OK) {
        delete p;
        return hr;
    }
    *pp = p;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Class factory and coclass
// ---------------------------------------------------------------------------------------------

// The class object of a row: creates objects through the row's instance creator.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
public:
    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override {
        if (!ppvObj) return E_POINTER;
        *ppvObj = nullptr;
        // An aggregate must be asked for its inner unknown, nothing else.
        if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        if (!m_pfnCreateInstance) return E_UNEXPECTED;
        return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
    }
    HRESULT LockServer(BOOL fLock) override {
        if (fLock)
            _Module.Lock();
        else
            _Module.Unlock();
        return S_OK;
    }
    void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

private:
    _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

#define DECLARE_CLASSFACTORY_EX(cf) using _ClassFactoryCreatorClass = CComCreator<CComObjectCached<cf>>;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(CComClassFactory)
#define DECLARE_AGGREGATABLE(x) \
    using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>>;
#define DECLARE_NOT_AGGREGATABLE(x) \
    using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_NO_REGISTRY()             \
    static HRESULT UpdateRegistry(BOOL) { \
        return S_OK;                      \
    }
// The class's registration script is the REGISTRY resource id of its library.
#define DECLARE_REGISTRY_RESOURCEID(id)                           \
    static HRESULT UpdateRegistry(BOOL bRegister) {               \
        return _Module.UpdateRegistryFromResource(id, bRegister); \
    }
// Accepted for familiarity: final construction always runs with the reference count held at 1.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()
#define DECLARE_GET_CONTROLLING_UNKNOWN()

// The class object, aggregation support and error helpers of a creatable class.
template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    DECLARE_CLASSFACTORY()
    DECLARE_AGGREGATABLE(T)

    static const CLSID& GetObjectCLSID() { return *pclsid; }
    static const OLECHAR* GetObjectDescription() { return nullptr; }

    // Set the thread's error info (source: the class's registered ProgID) and return hRes, or
    // DISP_E_EXCEPTION when hRes is 0.
    static HRESULT Error(const OLECHAR* lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0) {
        return vosk::atl::ReportError(*pclsid, lpszDesc, 0, nullptr, iid, hRes);
    }
    static HRESULT Error(const OLECHAR* lpszDesc, DWORD dwHelpID, const OLECHAR* lpszHelpFile,
                         const IID& iid = GUID_NULL, HRESULT hRes = 0) {
        return vosk::atl::ReportError(*pclsid, lpszDesc, dwHelpID, lpszHelpFile, iid, hRes);
    }
    // From an 8-bit (Windows-1252) text.
    static HRESULT Error(const char* lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0) {
        CComBSTR desc(lpszDesc);
        return vosk::atl::ReportError(*pclsid, desc.m_str ? desc.m_str : u"", 0, nullptr, iid, hRes);
    }

    // Creates an object of T directly (not through the class object).
    template <class Q>
    static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp) {
        return T::_CreatorClass::CreateInstance(punkOuter, uuidof<Q>(), reinterpret_cast<void**>(pp));
    }
    template <class Q>
    static HRESULT CreateInstance(Q** pp) {
        return T::_CreatorClass::CreateInstance(nullptr, uuidof<Q>(), reinterpret_cast<void**>(pp));
    }
};

// ---------------------------------------------------------------------------------------------
// ISupportErrorInfo
// ---------------------------------------------------------------------------------------------

// Reports error info for the one interface *piid.
template <const IID* piid>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }
};

// ---------------------------------------------------------------------------------------------
// IDispatch from type information
// ---------------------------------------------------------------------------------------------

// Serves the type information of one dual interface from its registered type library; loaded on
// first use, under the module's lock for static data, and released when the module terminates.
//
// IDispatchImpl takes its type-info holder class as its last argument. A holder class must be
// constructible from (const IID*, const GUID* libid, WORD major, WORD minor) and offer the three
// members IDispatchImpl calls: GetTypeInfo, GetIDsOfNames and Invoke, as below.
class CComTypeInfoHolder {
public:
    CComTypeInfoHolder(const IID* piid, const GUID* plibid, WORD wMajor, WORD wMinor)
        : m_pguid(piid), m_plibid(plibid), m_wMajor(wMajor), m_wMinor(wMinor) {}
    CComTypeInfoHolder(const CComTypeInfoHolder&) = delete;
    CComTypeInfoHolder& operator=(const CComTypeInfoHolder&) = delete;

    HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) {
        if (!pptinfo) return E_POINTER;
        *pptinfo = nullptr;
        HRESULT hr = EnsureTI(lcid);
        ITypeInfo* info = LoadedInfo();
        if (info) {
            info->AddRef();
            *pptinfo = info;
            return S_OK;
        }
        return hr;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) {
        HRESULT hr = EnsureTI(lcid);
        ITypeInfo* info = LoadedInfo();
        return info ? info->GetIDsOfNames(rgszNames, cNames, rgdispid) : hr;
    }
    HRESULT Invoke(IDispatch* p, DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pdispparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
        HRESULT hr = EnsureTI(lcid);
        ITypeInfo* info = LoadedInfo();
        return info ? info->Invoke(p, dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr)
                    : hr;
    }

    HRESULT EnsureTI(LCID lcid) { return LoadedInfo() ? S_OK : GetTI(lcid); }
    // Loads the interface's type information from the registered library.
    HRESULT GetTI(LCID lcid);
    // The termination-list clean-up: releases the type information. Running it twice is harmless.
    static void Cleanup(std::uintptr_t dw) {
        auto* self = reinterpret_cast<CComTypeInfoHolder*>(dw);
        ITypeInfo* info = self->m_pInfo.exchange(nullptr);
        if (info) info->Release();
        self->m_bCleanupAdded = false;
    }

    const GUID* m_pguid;
    const GUID* m_plibid;
    WORD m_wMajor;
    WORD m_wMinor;

private:
    ITypeInfo* LoadedInfo() const { return m_pInfo.load(std::memory_order_acquire); }

    std::atomic<ITypeInfo*> m_pInfo{nullptr};
    bool m_bCleanupAdded = false;
};

namespace vosk::atl {
// LoadRegTypeLib + GetTypeInfoOfGuid; the type information with one reference, or a failure.
HRESULT LoadRegisteredTypeInfo(const GUID& libid, WORD wMajor, WORD wMinor, LCID lcid, const IID& iid,
                               ITypeInfo** ppinfo);
}  // namespace vosk::atl

inline HRESULT CComTypeInfoHolder::GetTI(LCID lcid) {
    if (LoadedInfo()) return S_OK;
    HRESULT hr = S_OK;
    {
        CComCritSecLock<CComCriticalSection> lock(_Module.m_csStaticDataInitAndTypeInfo);
        if (!LoadedInfo()) {
            ITypeInfo* info = nullptr;
            hr = vosk::atl::LoadRegisteredTypeInfo(m_plibid ? *m_plibid : _Module.GetLibID(), m_wMajor,
                                                   m_wMinor, lcid, *m_pguid, &info);
            if (SUCCEEDED(hr)) {
                m_pInfo.store(info, std::memory_order_release);
                // The clean-up is added once per load, so a holder never crowds the list.
                if (!m_bCleanupAdded &&
                    SUCCEEDED(_Module.AddTermFunc(&Cleanup, reinterpret_cast<std::uintptr_t>(this))))
                    m_bCleanupAdded = true;
            }
        }
    }
    return hr;
}

// The IDispatch members of a dual interface T, answered from type information by tihclass. This is
// the class's T: its own members are the class's to implement.
template <class T, const IID* piid = &vosk_iid_traits<T>::iid, const GUID* plibid = nullptr, WORD wMajor = 1,
          WORD wMinor = 0, class tihclass = CComTypeInfoHolder>
class IDispatchImpl : public T {
public:
    using _tihclass = tihclass;

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override {
        return _tih.GetTypeInfo(itinfo, lcid, pptinfo);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgdispid) override {
        return _tih.GetIDsOfNames(riid, rgszNames, cNames, lcid, rgdispid);
    }
    HRESULT Invoke(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override {
        return _tih.Invoke(static_cast<IDispatch*>(static_cast<T*>(this)), dispidMember, riid, lcid, wFlags,
                           pdispparams, pvarResult, pexcepinfo, puArgErr);
    }

    // One holder per interface and library, shared by every object of every class using it.
    static inline tihclass _tih{piid, plibid, wMajor, wMinor};
};
