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
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"

template <class T>
class CKVTEntityObject : public IKVTEntity, public T {
public:
    CKVTEntityObject() = default;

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

    // ------------------------------------------------------------------------------ IKVTEntity
    HRESULT EnumerateChildren(BSTR clsid, BSTR filter, BSTR order, BSTR extra, LONG top, BSTR r1, LONG r2,
                              VARIANT* pvar) override {
        return this->ImplEnumerateChildren(clsid, filter, order, extra, top, r1, r2, pvar);
    }
    HRESULT GetEntity(BSTR type, BSTR id, LONG mode, IDispatch** pp) override {
        return this->ImplGetEntity(type, id, mode, pp);
    }
    HRESULT Load(BSTR id, LONG flag) override { return this->ImplLoad(id, flag); }
    HRESULT SaveChanges() override { return this->ImplSaveChanges(); }
    HRESULT AbandonEdits() override { return this->ImplAbandonEdits(); }
    HRESULT EnumerateSiblings(BSTR filter, BSTR order, BSTR extra, LONG top, BSTR r1, LONG r2,
                              VARIANT* pvar) override {
        return this->ImplEnumerateSiblings(filter, order, extra, top, r1, r2, pvar);
    }
    HRESULT InitEmpty() override { return this->ImplInitEmpty(); }
    HRESULT Delete() override { return this->ImplDelete(); }
    HRESULT Refresh() override { return this->ImplRefresh(); }
    HRESULT AddListener(IKVTListener* l) override { return this->ImplAddListener(l); }
    HRESULT RemoveListener(IKVTListener* l) override { return this->ImplRemoveListener(l); }
    HRESULT Clone(LONG bNewId, IKVTEntity** pp) override { return this->ImplClone(bNewId, pp); }
    HRESULT GetSecurityInfo(BSTR type, LONG* emptyParent, LONG* canEnum, BSTR* ro, BSTR* na, BSTR* filter,
                            LONG* security) override {
        return this->ImplGetSecurityInfo(type, emptyParent, canEnum, ro, na, filter, security);
    }
    HRESULT get_LastError(BSTR* p) override {
        if (!p) return E_POINTER;
        *p = vosk::AllocBstrFromAnsi(this->LastError.GetString());
        return S_OK;
    }
    HRESULT put_LastError(BSTR v) override {
        this->LastError = CString(vosk::BstrToAnsi(v));
        return S_OK;
    }
    HRESULT get_LastErrorExtended(BSTR* p) override {
        if (!p) return E_POINTER;
        *p = vosk::AllocBstrFromAnsi(this->LastErrorExtended.GetString());
        return S_OK;
    }
    HRESULT put_LastErrorExtended(BSTR v) override {
        this->LastErrorExtended = CString(vosk::BstrToAnsi(v));
        return S_OK;
    }
    HRESULT get_IsDirty(LONG* p) override { return this->ImplGetIsDirty(p); }
    HRESULT put_IsDirty(LONG v) override { return this->ImplPutIsDirty(v); }
    HRESULT get_CanSaveChanges(LONG* p) override { return this->ImplCanSaveChanges(p); }
    HRESULT get_PassesIntegretyCheck(LONG* p) override { return this->ImplPassesIntegretyCheck(p); }
    HRESULT put_ParentNoAddRef(IKVTEntity* e) override { return this->ImplPutParentNoAddRef(e); }
    HRESULT get_Parent(IKVTEntity** pp) override { return this->ImplGetParent(pp); }
    HRESULT put_Parent(IKVTEntity* e) override { return this->ImplPutParent(e); }
    HRESULT get_Mode(LONG* p) override { return this->ImplGetMode(p); }
    HRESULT put_Mode(LONG v) override { return this->ImplPutMode(v); }
    HRESULT get_User(IKVTEntity** pp) override { return this->ImplGetUser(pp); }
    HRESULT put_User(IKVTEntity* e) override { return this->ImplPutUser(e); }
    HRESULT get_FieldCount(LONG* p) override { return this->ImplGetFieldCount(p); }
    HRESULT get_FieldName(LONG n, BSTR* p) override { return this->ImplGetFieldName(n, p); }
    HRESULT get_FieldType(BSTR f, LONG* p) override { return this->ImplGetFieldType(f, p); }
    HRESULT get_FieldPrecision(BSTR f, double* p) override { return this->ImplGetFieldPrecision(f, p); }
    HRESULT get_Field(BSTR f, BSTR* p) override { return this->ImplGetField(Name(f).c_str(), p); }
    HRESULT put_Field(BSTR f, BSTR v) override { return this->ImplPutField(Name(f).c_str(), v); }
    HRESULT get_FieldV(BSTR f, VARIANT* p) override { return this->ImplGetFieldV(Name(f).c_str(), p); }
    HRESULT put_FieldV(BSTR f, VARIANT v) override { return this->ImplPutFieldV(Name(f).c_str(), v); }
    HRESULT get_FieldDouble(BSTR f, double* p) override {
        return this->ImplGetFieldDouble(Name(f).c_str(), p);
    }
    HRESULT put_FieldDouble(BSTR f, double v) override {
        return this->ImplPutFieldDouble(Name(f).c_str(), v);
    }
    HRESULT get_FieldDate(BSTR f, DATE* p) override { return this->ImplGetFieldDate(Name(f).c_str(), p); }
    HRESULT put_FieldDate(BSTR f, DATE v) override { return this->ImplPutFieldDate(Name(f).c_str(), v, 0); }
    HRESULT get_FieldBool(BSTR f, LONG* p) override { return this->ImplGetFieldBool(Name(f).c_str(), p); }
    HRESULT put_FieldBool(BSTR f, LONG v) override { return this->ImplPutFieldBool(Name(f).c_str(), v); }
    HRESULT get_FieldLong(BSTR f, LONG* p) override { return this->ImplGetFieldLong(Name(f).c_str(), p); }
    HRESULT put_FieldLong(BSTR f, LONG v) override { return this->ImplPutFieldLong(Name(f).c_str(), v); }
    HRESULT get_KeyFieldValue(BSTR* p) override { return this->ImplKeyFieldValue(p); }
    HRESULT get_KeyFieldValue2(BSTR* p) override { return this->ImplKeyFieldValue2(p); }
    HRESULT get_DescFieldValue(BSTR* p) override { return this->ImplDescFieldValue(p); }
    HRESULT get_KeyStartDate(DATE* p) override { return this->ImplKeyStartDate(p); }
    HRESULT get_KeyEndDate(DATE* p) override { return this->ImplKeyEndDate(p); }
    HRESULT get_IsActive(DATE d, LONG* p) override { return this->ImplIsActive(d, p); }
    HRESULT get_IdentityFieldValue(VARIANT* p) override { return this->ImplGetIdentityFieldValue(p); }
    HRESULT get_DSN(BSTR* p) override { return this->ImplGetDSN(p); }
    HRESULT get_IsLatest(LONG* p) override { return this->ImplIsLatest(p); }
    HRESULT get_IsDirtyField(BSTR f, LONG* p) override { return this->ImplGetIsDirtyField(f, p); }
    HRESULT AddFieldListener(BSTR f, IKVTListener* l) override { return this->ImplAddFieldListener(f, l); }
    HRESULT FillFilteredCollection(BSTR clsid, BSTR filter, IKVTCollection* use,
                                   IKVTCollection** pp) override {
        return this->ImplFillFilteredCollection(clsid, filter, use, pp);
    }
    HRESULT get_IsNewObject(LONG* p) override { return this->ImplGetIsNewObject(p); }
    HRESULT ForceNewObject() override { return this->ImplForceNewObject(); }
    HRESULT get_FieldRights(BSTR f, LONG* p) override { return this->ImplGetFieldRights(f, p); }
    HRESULT get_RecordRights(LONG* p) override { return this->ImplGetRecordRights(p); }
    HRESULT get_VerbText(BSTR* p) override { return this->ImplGetVerbText(p); }
    HRESULT ApplyDefaults() override { return this->ImplApplyDefaults(); }
    HRESULT get_Attachment(VARIANT* p) override { return this->ImplGetAttachment(p); }
    HRESULT put_Attachment(VARIANT v) override { return this->ImplPutAttachment(v); }
    HRESULT DeleteAttachment() override { return this->ImplDeleteAttachment(); }
    HRESULT get_Application(IUnknown** pp) override { return this->ImplGetApplication(pp); }
    HRESULT put_Application(IUnknown* p) override { return this->ImplPutApplication(p); }
    HRESULT get_guidColumn(BSTR* p) override { return this->ImplGetGuidColumn(p); }
    HRESULT get_XProperty(BSTR name, IKVTEntity** pp) override { return this->ImplGetXProperty(name, pp); }
    HRESULT get_XProperties(BSTR name, IKVTCollection** pp) override {
        return this->ImplGetXProperties(name, pp);
    }
    HRESULT get_XCollection(BSTR clsid, BSTR filter, IKVTCollection** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        return this->ImplLoadCollection(CString(vosk::BstrToAnsi(clsid)), pp, -1, Name(filter).c_str());
    }
    HRESULT canDelete(BSTR rowGuid, LONG* p) override {
        if (!p) return E_POINTER;
        *p = -1;
        return this->ImplCanDelete(rowGuid, p);
    }
    HRESULT get_SaveChangesSQLString(BSTR* p) override { return this->ImplGetSaveChangesSQLString(p); }
    HRESULT GetDatedEntity(BSTR type, BSTR id, LONG mode, DATE d, IDispatch** pp) override {
        return this->ImplGetDatedEntity(type, id, mode, d, pp);
    }
    HRESULT LoadByDate(BSTR id, LONG flag, DATE d) override { return this->ImplLoadByDate(id, flag, d); }
    HRESULT get_KeyStartDateName(BSTR* p) override { return this->ImplGetKeyStartDateName(p); }
    HRESULT get_KeyFieldName(BSTR* p) override { return this->ImplGetKeyFieldName(p); }
    HRESULT get_Key2FieldName(BSTR* p) override { return this->ImplGetKey2FieldName(p); }
    HRESULT FillFilteredCollectionWithSort(BSTR clsid, BSTR filter, BSTR sort, IKVTCollection* use,
                                           IKVTCollection** pp) override {
        return this->ImplFillFilteredCollectionWithSort(clsid, filter, sort, use, pp);
    }
    HRESULT get_DebugDump(BSTR* p) override { return this->ImplGetDebugDump(p); }
    HRESULT get_IsFieldNull(BSTR f, LONG* p) override { return this->ImplGetIsFieldNull(Name(f).c_str(), p); }

protected:
    ~CKVTEntityObject() override = default;

private:
    static std::string Name(BSTR b) { return vosk::BstrToAnsi(b); }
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
