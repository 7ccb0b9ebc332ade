// IKVTEntityImpl: the COM face of every entity class of the server.
//
// An entity class derives from one instantiation of the template, fills the framework's
// descriptor in its constructor and overrides framework operations where it has rules of its own:
//
//     class CEEdu : public IKVTEntityImpl<CEEdu, &CLSID_EEdu, IKVTEEdu, &IID_IKVTEEdu,
//                                         &LIBID_VOSKEMPLOYEELib> {
//     public:
//         KVT_ENTITY_CLASS(CEEdu, IKVTEEdu, IDR_EEdu)
//         CEEdu();
//     };
//
// The template joins the class's dual interface (IDispatch answered from the type library), COM
// error information and the framework part CKVTEntityBase. Every IKVTEntity member hands its call
// to one framework operation (virtual, so the class's override runs) and returns its HRESULT
// unchanged (IKVTEntityForward, outside/voskole/entityforward.h). Twelve members that act on
// records switch to this module's MFC state for the call; the rest run in the caller's. No
// exception leaves a member: whatever the layers below raise is reported through the entity's
// Error operations and answered as an HRESULT.
//
// Each instantiation owns the class-wide objects the framework keeps per class (field
// definitions, field map, the initialised flag, the class lock, the entity name ...), shared by
// every object of that class and by no other class.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "employee/idl/VoskEmployee.h"
#include "employee/idl/VoskEmployee_columns.h"
#include "employee/runtime/EntityPropsSave.h"
#include "employee/runtime/TypeInfoHolderKVT.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entityforward.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/mfc/winapp.h"

// The type-info holder behind IDispatch of every class of the server: the server's own, with its
// cache of member names.
using CKVTEntityTypeInfoHolder = CComTypeInfoHolderKVT;

template <class T, const CLSID* pclsid, class Itf, const IID* piid, const GUID* plibid>
class IKVTEntityImpl
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<T, pclsid>,
      public IKVTEntityForward<IKVTEntityImpl<T, pclsid, Itf, piid, plibid>,
                               IDispatchImpl<Itf, piid, plibid, 1, 0, CKVTEntityTypeInfoHolder>>,
      public ISupportErrorInfoImpl<piid>,
      public CKVTEntityBase {
    template <class, class>
    friend class IKVTEntityForward;

public:
    using _EntityImplClass = IKVTEntityImpl;
    using _CoClass = CComCoClass<T, pclsid>;

    // ------------------------------------------------------------------------------ construction
    // A class without a field read rule of its own has its typed reads taken straight.
    IKVTEntityImpl() { this->plainFieldReads_ = CKVTEntityBase::ReadsFieldsPlainly<T>(); }

    // The free-threaded marshaler, aggregated when IMarshal is first asked for (the interface
    // map), lets the object's interfaces cross apartments of the process as direct pointers.
    void FinalRelease() {
        if (this->m_pUnkMarshaler) {
            this->m_pUnkMarshaler->Release();
            this->m_pUnkMarshaler = nullptr;
        }
    }

    // A caller holding the object through any of its interfaces finds its error information.
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    // ------------------------------------------------------------------------------ class-wide
    bool GetClassInitialized() override { return s_classInitialized; }
    void SetClassInitialized() override { s_classInitialized = true; }
    CKVTFieldInfoArray& GetClassFieldInfo() override { return s_classFieldInfo; }
    CMapStringToPtr& GetClassFieldMap() override { return s_classFieldMap; }
    CKVTFieldNames& GetClassFieldNames() override { return s_classFieldNames; }
    CArray<int, int>& GetClassIntArray() override { return s_classIntArray; }
    int& GetClassIntValue() override { return s_classIntValue; }
    CCriticalSection& GetClassLock() override { return s_classLock; }
    CString& GetClassEntityName() override { return s_classEntityName; }

    // The object's IKVTEntity as its clients see it: the controlling object's when the object is
    // aggregated. Empty when that object has no IKVTEntity; any other failure is raised.
    _com_ptr_t<IKVTEntity> GetOuterEntity() override {
        Itf* primary = static_cast<Itf*>(static_cast<T*>(this));
        IKVTEntity* p = nullptr;
        HRESULT hr = primary->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&p));
        if (hr == E_NOINTERFACE) return _com_ptr_t<IKVTEntity>();
        if (FAILED(hr)) _com_issue_error(hr);
        return _com_ptr_t<IKVTEntity>(p, false);
    }

    // The framework part of a new plain object of this class, with a reference count of 0; null
    // when it cannot be made (the module's lock count is then as it was).
    CKVTEntityBase* CreateSameClassInstance() override {
        CComObject<T>* p = nullptr;
        CComObject<T>::CreateInstance(&p);
        return p;
    }

    // A flag stores what its getter answers: 1 for any value but 0.
    HRESULT ImplPutFieldBool(const char* name, int newVal) override {
        return CKVTEntityBase::ImplPutFieldBool(name, newVal != 0 ? 1 : 0);
    }

    // ------------------------------------------------------------------------------ IKVTEntity
    // The class's save between the company's two save scripts (EntityPropsSave.h).
    HRESULT SaveChanges() override {
        return RecordCall([&] {
            struct ClassSave : entityprops::SaveStep {
                explicit ClassSave(IKVTEntityImpl* e) : entity(e) {}
                HRESULT Save() override { return entity->ImplSaveChanges(); }
                IKVTEntityImpl* entity;
            } save(this);
            _com_ptr_t<IKVTEntity> outer = GetOuterEntity();
            if (!outer) return save.Save();
            return entityprops::SaveWithHooks(outer, GetClassEntityName().GetString(), save);
        });
    }

protected:
    // ------------------------------------------------------------------------------ errors
    // The framework stores the texts; the two text-bearing forms also hand them to the calling
    // thread as COM error information: the description is LastError, then a line feed and
    // LastErrorExtended when that is not empty; the source is the class's registered ProgID.
    HRESULT Error(HRESULT hr, IKVTEntity* pEntity) override { return CKVTEntityBase::Error(hr, pEntity); }
    HRESULT Error(HRESULT hr, CException* e, const char* step) override {
        HRESULT r = CKVTEntityBase::Error(hr, e, step);
        PublishErrorInfo(r);
        return r;
    }
    HRESULT Error(HRESULT hr, const char* text, const char* extended) override {
        HRESULT r = CKVTEntityBase::Error(hr, text, extended);
        PublishErrorInfo(r);
        return r;
    }

    // Runs one framework call. The framework answers its failures as HRESULTs; anything thrown on
    // the way (a _com_error or an MFC exception escaping a class's code, memory running out in a
    // conversion) becomes the entity's error here, so no exception crosses the COM boundary.
    // A failure whose texts the record set without publishing them (a refused save, a failed
    // rule) still reaches the caller's COM error information, so a script's Err.Description
    // says why.
    //
    // f is handed on by address to RunOp, which is compiled once per class: each call site adds
    // only the small function that calls its f, not another copy of the error handling.
    template <class F>
    HRESULT Call(F&& f) noexcept {
        using Fn = std::remove_reference_t<F>;
        return RunOp(&CallOf<Fn>, const_cast<void*>(static_cast<const void*>(std::addressof(f))));
    }

    // The column properties' forwarders (VoskColumnProperties, generated from the type library):
    // each hands its column, kept by the framework on first use, to the typed field operation,
    // called virtually so that a class's override of it comes first.
    HRESULT GetColumn(const VoskColumnName& c, BSTR* pVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplGetField(name, pVal); });
    }
    HRESULT PutColumn(const VoskColumnName& c, BSTR newVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplPutField(name, newVal); });
    }
    HRESULT GetColumnDate(const VoskColumnName& c, DATE* pVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplGetFieldDate(name, pVal); });
    }
    HRESULT PutColumnDate(const VoskColumnName& c, DATE newVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplPutFieldDate(name, newVal, 0); });
    }
    HRESULT GetColumnDouble(const VoskColumnName& c, double* pVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplGetFieldDouble(name, pVal); });
    }
    HRESULT PutColumnDouble(const VoskColumnName& c, double newVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplPutFieldDouble(name, newVal); });
    }
    HRESULT GetColumnFlag(const VoskColumnName& c, LONG* pVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplGetFieldBool(name, pVal); });
    }
    HRESULT PutColumnFlag(const VoskColumnName& c, LONG newVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplPutFieldBool(name, newVal); });
    }
    HRESULT GetColumnLong(const VoskColumnName& c, LONG* pVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplGetFieldLong(name, pVal); });
    }
    HRESULT PutColumnLong(const VoskColumnName& c, LONG newVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplPutFieldLong(name, newVal); });
    }
    HRESULT GetColumnV(const VoskColumnName& c, VARIANT* pVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplGetFieldV(name, pVal); });
    }
    HRESULT PutColumnV(const VoskColumnName& c, VARIANT newVal) {
        const char* name = KeptColumnName(c);
        return Call([&] { return this->ImplPutFieldV(name, newVal); });
    }

    // Members that act on records run in this module's MFC state.
    template <class F>
    HRESULT RecordCall(F&& f) noexcept {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call(std::forward<F>(f));
    }
    // The framework's flags and the interface's are both 32-bit.
    template <class F>
    HRESULT FlagCall(LONG* pVal, F&& f) noexcept {
        return Call([&] { return f(pVal); });
    }

private:
    template <class Fn>
    static HRESULT CallOf(void* f) {
        return (*static_cast<Fn*>(f))();
    }

    // The framework's lasting copy of a column's name, asked for on the column's first use.
    static const char* KeptColumnName(const VoskColumnName& c) {
        const char* kept = c.kept.load(std::memory_order_acquire);
        if (!kept) {
            kept = CKVTEntityBase::KeptFieldName(c.text);
            c.kept.store(kept, std::memory_order_release);
        }
        return kept;
    }

    // Kept out of line, so that every member calls this one copy.
    [[gnu::noinline]] HRESULT RunOp(HRESULT (*op)(void*), void* f) noexcept {
        try {
            const unsigned published = published_;
            const CString before = this->LastError;
            HRESULT hr = RunGuarded(op, f);
            if (FAILED(hr) && published_ == published && !this->LastError.IsEmpty() &&
                (this->LastError != before || !ThreadHasErrorInfo()))
                PublishErrorInfo(hr);
            return hr;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    HRESULT RunGuarded(HRESULT (*op)(void*), void* f) noexcept {
        try {
            return op(f);
        } catch (const _com_error& e) {
            // The failing callee's own description, when it gave one; else the code's text.
            _bstr_t description = e.Description();
            const char* text = static_cast<const char*>(description);
            return ReportThrown(e.Error(), text && *text ? text : e.ErrorMessage());
        } catch (CException* e) {
            try {
                return this->Error(E_FAIL, e, "Unexpected failure");
            } catch (...) {
                return E_FAIL;
            }
        } catch (const std::bad_alloc&) {
            return ReportThrown(E_OUTOFMEMORY, "Out of memory.");
        } catch (...) {
            return ReportThrown(E_UNEXPECTED, "Unexpected failure.");
        }
    }

    HRESULT ReportThrown(HRESULT hr, const char* text) noexcept {
        try {
            return this->Error(FAILED(hr) ? hr : E_FAIL, text, nullptr);
        } catch (...) {
            return FAILED(hr) ? hr : E_FAIL;
        }
    }

    static bool ThreadHasErrorInfo() {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) != S_OK || !info) return false;
        SetErrorInfo(0, info);  // put back: only looked at
        info->Release();
        return true;
    }

    void PublishErrorInfo(HRESULT r) {
        ++published_;
        CString description = this->LastError;
        if (!this->LastErrorExtended.IsEmpty()) {
            description += "\n";
            description += this->LastErrorExtended;
        }
        _CoClass::Error(description.GetString(), GUID_NULL, r);
    }

    unsigned published_ = 0;  // error information this object published, counted

    static inline bool s_classInitialized = false;
    static inline CKVTFieldInfoArray s_classFieldInfo;
    static inline CMapStringToPtr s_classFieldMap{10};
    static inline CKVTFieldNames s_classFieldNames;
    static inline CArray<int, int> s_classIntArray;
    static inline int s_classIntValue = -1;
    static inline CCriticalSection s_classLock;
    static inline CString s_classEntityName;
};

// The registration script and interface map of an entity class: its own interface first (the
// object's identity), IDispatch, IKVTEntity, ISupportErrorInfo and IMarshal (the
// free-threaded marshaler, aggregated when first asked for).
#define KVT_ENTITY_CLASS(Class, Itf, resid)                      \
    DECLARE_REGISTRY_RESOURCEID(resid)                           \
    BEGIN_COM_MAP(Class)                                         \
    COM_INTERFACE_ENTRY(Itf)                                     \
    COM_INTERFACE_ENTRY(IDispatch)                               \
    COM_INTERFACE_ENTRY(IKVTEntity)                              \
    COM_INTERFACE_ENTRY(ISupportErrorInfo)                       \
    COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(m_pUnkMarshaler) \
    END_COM_MAP()

// The same with one further interface that the class implements itself.
#define KVT_ENTITY_CLASS_EX(Class, Itf, resid, Extra)            \
    DECLARE_REGISTRY_RESOURCEID(resid)                           \
    BEGIN_COM_MAP(Class)                                         \
    COM_INTERFACE_ENTRY(Itf)                                     \
    COM_INTERFACE_ENTRY(IDispatch)                               \
    COM_INTERFACE_ENTRY(IKVTEntity)                              \
    COM_INTERFACE_ENTRY(Extra)                                   \
    COM_INTERFACE_ENTRY(ISupportErrorInfo)                       \
    COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(m_pUnkMarshaler) \
    END_COM_MAP()

// The base of an entity class named C<Name> with coclass <Name>: the entity template with the
// column properties of IKVT<Name> above it, generated from the type library (tools/midl/columns.cpp
// states the rule; a class overrides one column by declaring its accessor itself).
#define KVT_ENTITY_BASE(Class, Name)        \
    VoskColumnProperties<IKVT##Name>::Impl< \
        IKVTEntityImpl<Class, &CLSID_##Name, IKVT##Name, &IID_IKVT##Name, &LIBID_VOSKEMPLOYEELib>>
