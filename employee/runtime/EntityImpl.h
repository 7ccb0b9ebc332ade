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
// unchanged. Twelve members that act on records switch to this module's MFC state for the call;
// the rest run in the caller's. No exception leaves a member: whatever the layers below raise is
// reported through the entity's Error operations and answered as an HRESULT.
//
// Each instantiation owns the class-wide objects the framework keeps per class (field
// definitions, field map, the initialised flag, the class lock, the entity name ...), shared by
// every object of that class and by no other class.
#pragma once

#include <new>

#include "employee/idl/VoskEmployee.h"
#include "employee/idl/VoskEmployee_columns.h"
#include "employee/runtime/EntityPropsSave.h"
#include "employee/runtime/TypeInfoHolderKVT.h"
#include "outside/voskole/entitybase.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/mfc/winapp.h"

// The type-info holder behind IDispatch of every class of the server: the server's own, with its
// cache of member names.
using CKVTEntityTypeInfoHolder = CComTypeInfoHolderKVT;

template <class T, const CLSID* pclsid, class Itf, const IID* piid, const GUID* plibid>
class IKVTEntityImpl : public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<T, pclsid>,
                       public IDispatchImpl<Itf, piid, plibid, 1, 0, CKVTEntityTypeInfoHolder>,
                       public ISupportErrorInfoImpl<piid>,
                       public CKVTEntityBase {
public:
    using _EntityImplClass = IKVTEntityImpl;
    using _CoClass = CComCoClass<T, pclsid>;

    // ------------------------------------------------------------------------------ construction
    // Aggregates the free-threaded marshaler, so the object's interfaces cross apartments of the
    // process as direct pointers.
    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(this->GetControllingUnknown(), &this->m_pUnkMarshaler);
    }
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

    // ------------------------------------------------------------------------------ IKVTEntity
    // Members that act on records run in this module's MFC state.
    HRESULT EnumerateChildren(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrOrder, BSTR bstrExtraField, LONG nTop,
                              BSTR bstrReserved, LONG nReserved, VARIANT* pvar) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] {
            return this->ImplEnumerateChildren(bstrClsid, bstrFilter, bstrOrder, bstrExtraField, nTop,
                                               bstrReserved, nReserved, pvar);
        });
    }
    HRESULT GetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** ppdisp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplGetEntity(bstrEntityType, bstrEntityID, nMode, ppdisp); });
    }
    HRESULT Load(BSTR bstrEntityID, LONG nLoadFlag) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplLoad(bstrEntityID, nLoadFlag); });
    }
    // The class's save between the company's two save scripts (EntityPropsSave.h).
    HRESULT SaveChanges() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] {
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
    HRESULT AbandonEdits() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplAbandonEdits(); });
    }
    HRESULT EnumerateSiblings(BSTR bstrFilter, BSTR bstrOrder, BSTR bstrExtraField, LONG nTop,
                              BSTR bstrReserved, LONG nReserved, VARIANT* pvar) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] {
            return this->ImplEnumerateSiblings(bstrFilter, bstrOrder, bstrExtraField, nTop, bstrReserved,
                                               nReserved, pvar);
        });
    }
    HRESULT InitEmpty() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplInitEmpty(); });
    }
    HRESULT Delete() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplDelete(); });
    }
    HRESULT Refresh() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplRefresh(); });
    }
    HRESULT Clone(LONG bNewId, IKVTEntity** ppClone) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplClone(bNewId, ppClone); });
    }
    HRESULT GetDatedEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, DATE dtEffectiveDate,
                           IDispatch** ppdisp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] {
            return this->ImplGetDatedEntity(bstrEntityType, bstrEntityID, nMode, dtEffectiveDate, ppdisp);
        });
    }
    HRESULT LoadByDate(BSTR bstrEntityID, LONG nLoadFlag, DATE dtEffectiveDate) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplLoadByDate(bstrEntityID, nLoadFlag, dtEffectiveDate); });
    }

    // Every other member runs in the caller's MFC state.
    HRESULT AddListener(IKVTListener* pListener) override {
        return Call([&] { return this->ImplAddListener(pListener); });
    }
    HRESULT RemoveListener(IKVTListener* pListener) override {
        return Call([&] { return this->ImplRemoveListener(pListener); });
    }
    HRESULT GetSecurityInfo(BSTR bstrObjectType, LONG* bIsEmptyParent, LONG* bCanEnumerateChildren,
                            BSTR* bstrReadOnlyFields, BSTR* bstrNoAccessFields,
                            BSTR* bstrEnumerateChildFilter, LONG* nRecordSecurity) override {
        return Call([&] {
            return CKVTEntityBase::ImplGetSecurityInfo(bstrObjectType, bIsEmptyParent, bCanEnumerateChildren,
                                                       bstrReadOnlyFields, bstrNoAccessFields,
                                                       bstrEnumerateChildFilter, nRecordSecurity);
        });
    }
    HRESULT get_LastError(BSTR* pVal) override { return GetText(this->LastError, pVal); }
    HRESULT put_LastError(BSTR newVal) override { return PutText(this->LastError, newVal); }
    HRESULT get_LastErrorExtended(BSTR* pVal) override { return GetText(this->LastErrorExtended, pVal); }
    HRESULT put_LastErrorExtended(BSTR newVal) override { return PutText(this->LastErrorExtended, newVal); }
    HRESULT get_IsDirty(LONG* pVal) override {
        return Call([&] { return this->ImplGetIsDirty(pVal); });
    }
    HRESULT put_IsDirty(LONG newVal) override {
        return Call([&] { return this->ImplPutIsDirty(newVal); });
    }
    HRESULT get_CanSaveChanges(LONG* pVal) override {
        return Call([&] { return this->ImplCanSaveChanges(pVal); });
    }
    HRESULT get_PassesIntegretyCheck(LONG* pVal) override {
        return Call([&] { return this->ImplPassesIntegretyCheck(pVal); });
    }
    HRESULT put_ParentNoAddRef(IKVTEntity* newVal) override {
        return Call([&] { return this->ImplPutParentNoAddRef(newVal); });
    }
    HRESULT get_Parent(IKVTEntity** pVal) override {
        return Call([&] { return this->ImplGetParent(pVal); });
    }
    HRESULT put_Parent(IKVTEntity* newVal) override {
        return Call([&] { return this->ImplPutParent(newVal); });
    }
    HRESULT get_Mode(LONG* pVal) override {
        return Call([&] { return this->ImplGetMode(pVal); });
    }
    HRESULT put_Mode(LONG newVal) override {
        return Call([&] { return this->ImplPutMode(newVal); });
    }
    HRESULT get_User(IKVTEntity** pVal) override {
        return Call([&] { return this->ImplGetUser(pVal); });
    }
    HRESULT put_User(IKVTEntity* newVal) override {
        return Call([&] { return this->ImplPutUser(newVal); });
    }
    HRESULT get_FieldCount(LONG* pnCount) override {
        return Call([&] { return this->ImplGetFieldCount(pnCount); });
    }
    HRESULT get_FieldName(LONG nField, BSTR* pVal) override {
        return Call([&] { return this->ImplGetFieldName(nField, pVal); });
    }
    HRESULT get_FieldType(BSTR bstrFieldName, LONG* pFieldType) override {
        return Call([&] { return this->ImplGetFieldType(bstrFieldName, pFieldType); });
    }
    HRESULT get_FieldPrecision(BSTR bstrFieldName, double* pPrecision) override {
        return Call([&] { return this->ImplGetFieldPrecision(bstrFieldName, pPrecision); });
    }
    // The field-access members take the field's name as an 8-bit text for the length of the call.
    HRESULT get_Field(BSTR bstrField, BSTR* pVal) override {
        return Call([&] { return this->ImplGetField(Name(bstrField), pVal); });
    }
    HRESULT put_Field(BSTR bstrField, BSTR newVal) override {
        return Call([&] { return this->ImplPutField(Name(bstrField), newVal); });
    }
    HRESULT get_FieldV(BSTR bstrField, VARIANT* pvar) override {
        return Call([&] { return this->ImplGetFieldV(Name(bstrField), pvar); });
    }
    HRESULT put_FieldV(BSTR bstrField, VARIANT newVal) override {
        return Call([&] { return this->ImplPutFieldV(Name(bstrField), newVal); });
    }
    HRESULT get_FieldDouble(BSTR bstrField, double* pVal) override {
        return Call([&] { return this->ImplGetFieldDouble(Name(bstrField), pVal); });
    }
    HRESULT put_FieldDouble(BSTR bstrField, double newVal) override {
        return Call([&] { return this->ImplPutFieldDouble(Name(bstrField), newVal); });
    }
    HRESULT get_FieldDate(BSTR bstrField, DATE* pVal) override {
        return Call([&] { return this->ImplGetFieldDate(Name(bstrField), pVal); });
    }
    HRESULT put_FieldDate(BSTR bstrField, DATE newVal) override {
        return Call([&] { return this->ImplPutFieldDate(Name(bstrField), newVal, 0); });
    }
    HRESULT get_FieldBool(BSTR bstrField, LONG* pVal) override {
        return Call([&] { return this->ImplGetFieldBool(Name(bstrField), pVal); });
    }
    HRESULT put_FieldBool(BSTR bstrField, LONG newVal) override {
        return Call([&] { return this->ImplPutFieldBool(Name(bstrField), newVal); });
    }
    HRESULT get_FieldLong(BSTR bstrField, LONG* pVal) override {
        return Call([&] { return this->ImplGetFieldLong(Name(bstrField), pVal); });
    }
    HRESULT put_FieldLong(BSTR bstrField, LONG newVal) override {
        return Call([&] { return this->ImplPutFieldLong(Name(bstrField), newVal); });
    }
    HRESULT get_KeyFieldValue(BSTR* pVal) override {
        return Call([&] { return this->ImplKeyFieldValue(pVal); });
    }
    HRESULT get_KeyFieldValue2(BSTR* pVal) override {
        return Call([&] { return this->ImplKeyFieldValue2(pVal); });
    }
    HRESULT get_DescFieldValue(BSTR* pVal) override {
        return Call([&] { return this->ImplDescFieldValue(pVal); });
    }
    HRESULT get_KeyStartDate(DATE* pVal) override {
        return Call([&] { return this->ImplKeyStartDate(pVal); });
    }
    HRESULT get_KeyEndDate(DATE* pVal) override {
        return Call([&] { return this->ImplKeyEndDate(pVal); });
    }
    HRESULT get_IsActive(DATE checkDate, LONG* pVal) override {
        return Call([&] { return this->ImplIsActive(checkDate, pVal); });
    }
    HRESULT get_IdentityFieldValue(VARIANT* pVal) override {
        return Call([&] { return this->ImplGetIdentityFieldValue(pVal); });
    }
    HRESULT get_DSN(BSTR* pVal) override {
        return Call([&] { return this->ImplGetDSN(pVal); });
    }
    HRESULT get_IsLatest(LONG* pVal) override {
        return Call([&] { return this->ImplIsLatest(pVal); });
    }
    HRESULT get_IsDirtyField(BSTR bstrField, LONG* pVal) override {
        return Call([&] { return this->ImplGetIsDirtyField(bstrField, pVal); });
    }
    HRESULT AddFieldListener(BSTR bstrField, IKVTListener* pListener) override {
        return Call([&] { return this->ImplAddFieldListener(bstrField, pListener); });
    }
    HRESULT FillFilteredCollection(BSTR bstrClsid, BSTR bstrFilter, IKVTCollection* pUseThisCollection,
                                   IKVTCollection** ppCollection) override {
        return Call([&] {
            return this->ImplFillFilteredCollection(bstrClsid, bstrFilter, pUseThisCollection, ppCollection);
        });
    }
    HRESULT get_IsNewObject(LONG* pVal) override {
        return Call([&] { return this->ImplGetIsNewObject(pVal); });
    }
    HRESULT ForceNewObject() override {
        return Call([&] { return this->ImplForceNewObject(); });
    }
    HRESULT get_FieldRights(BSTR bstrField, LONG* pVal) override {
        return Call([&] { return this->ImplGetFieldRights(bstrField, pVal); });
    }
    HRESULT get_RecordRights(LONG* pVal) override {
        return Call([&] { return this->ImplGetRecordRights(pVal); });
    }
    HRESULT get_VerbText(BSTR* pVal) override {
        return Call([&] { return this->ImplGetVerbText(pVal); });
    }
    HRESULT ApplyDefaults() override {
        return Call([&] { return this->ImplApplyDefaults(); });
    }
    HRESULT get_Attachment(VARIANT* pVal) override {
        return Call([&] { return this->ImplGetAttachment(pVal); });
    }
    HRESULT put_Attachment(VARIANT newVal) override {
        return Call([&] { return this->ImplPutAttachment(newVal); });
    }
    HRESULT DeleteAttachment() override {
        return Call([&] { return this->ImplDeleteAttachment(); });
    }
    HRESULT get_Application(IUnknown** pVal) override {
        return Call([&] { return this->ImplGetApplication(pVal); });
    }
    HRESULT put_Application(IUnknown* newVal) override {
        return Call([&] { return this->ImplPutApplication(newVal); });
    }
    HRESULT get_guidColumn(BSTR* pVal) override {
        return Call([&] { return this->ImplGetGuidColumn(pVal); });
    }
    HRESULT get_XProperty(BSTR bstrProp, IKVTEntity** ppVal) override {
        return Call([&] { return this->ImplGetXProperty(bstrProp, ppVal); });
    }
    HRESULT get_XProperties(BSTR bstrProp, IKVTCollection** ppVal) override {
        return Call([&] { return this->ImplGetXProperties(bstrProp, ppVal); });
    }
    // The children of a class under this entity, in this entity's own mode.
    HRESULT get_XCollection(BSTR bstrClassId, BSTR bstrFilter, IKVTCollection** ppCollection) override {
        return Call([&] {
            if (!ppCollection) return this->Error(E_POINTER, static_cast<const char*>(nullptr), nullptr);
            *ppCollection = nullptr;
            CString classId(vosk::BstrToAnsi(bstrClassId).c_str());
            CString filter(vosk::BstrToAnsi(bstrFilter).c_str());
            return this->ImplLoadCollection(classId, ppCollection, -1, filter.GetString());
        });
    }
    HRESULT canDelete(BSTR bstrROWGUID, LONG* pVal) override {
        // A base operation that fails without answering leaves -1, "unknown", for the caller.
        if (pVal) *pVal = -1;
        return Call([&] { return this->ImplCanDelete(bstrROWGUID, pVal); });
    }
    HRESULT get_SaveChangesSQLString(BSTR* pVal) override {
        return Call([&] { return this->ImplGetSaveChangesSQLString(pVal); });
    }
    HRESULT get_KeyStartDateName(BSTR* pVal) override {
        return Call([&] { return this->ImplGetKeyStartDateName(pVal); });
    }
    HRESULT get_KeyFieldName(BSTR* pVal) override {
        return Call([&] { return this->ImplGetKeyFieldName(pVal); });
    }
    HRESULT get_Key2FieldName(BSTR* pVal) override {
        return Call([&] { return this->ImplGetKey2FieldName(pVal); });
    }
    HRESULT FillFilteredCollectionWithSort(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrSort,
                                           IKVTCollection* pUseThisCollection,
                                           IKVTCollection** ppCollection) override {
        return Call([&] {
            return this->ImplFillFilteredCollectionWithSort(bstrClsid, bstrFilter, bstrSort,
                                                            pUseThisCollection, ppCollection);
        });
    }
    HRESULT get_DebugDump(BSTR* pbstrDump) override {
        return Call([&] { return this->ImplGetDebugDump(pbstrDump); });
    }
    HRESULT get_IsFieldNull(BSTR bstrField, LONG* result) override {
        return Call([&] { return this->ImplGetIsFieldNull(Name(bstrField), result); });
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
    template <class F>
    HRESULT Call(F&& f) noexcept {
        try {
            return f();
        } catch (const _com_error& e) {
            return ReportThrown(e.Error(), e.ErrorMessage());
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

private:
    HRESULT ReportThrown(HRESULT hr, const char* text) noexcept {
        try {
            return this->Error(FAILED(hr) ? hr : E_FAIL, text, nullptr);
        } catch (...) {
            return FAILED(hr) ? hr : E_FAIL;
        }
    }

    void PublishErrorInfo(HRESULT r) {
        CString description = this->LastError;
        if (!this->LastErrorExtended.IsEmpty()) {
            description += "\n";
            description += this->LastErrorExtended;
        }
        _CoClass::Error(description.GetString(), GUID_NULL, r);
    }

    static HRESULT GetText(const CString& text, BSTR* pVal) {
        if (!pVal) return E_POINTER;
        *pVal = vosk::AllocBstrFromAnsi(text.GetString());
        return S_OK;
    }
    static HRESULT PutText(CString& text, BSTR newVal) {
        try {
            text = CString(vosk::BstrToAnsi(newVal).c_str());
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    // An 8-bit copy of a field name that lives until the end of the full expression.
    struct Name {
        explicit Name(BSTR b) : text(vosk::BstrToAnsi(b)) {}
        operator const char*() const { return text.c_str(); }
        std::string text;
    };

    static inline bool s_classInitialized = false;
    static inline CKVTFieldInfoArray s_classFieldInfo;
    static inline CMapStringToPtr s_classFieldMap{10};
    static inline CArray<int, int> s_classIntArray;
    static inline int s_classIntValue = -1;
    static inline CCriticalSection s_classLock;
    static inline CString s_classEntityName;
};

// The registration script and interface map of an entity class: its own interface first (the
// object's identity), IDispatch, IKVTEntity, ISupportErrorInfo and IMarshal (the aggregated
// free-threaded marshaler).
#define KVT_ENTITY_CLASS(Class, Itf, resid)                      \
    DECLARE_REGISTRY_RESOURCEID(resid)                           \
    BEGIN_COM_MAP(Class)                                         \
    COM_INTERFACE_ENTRY(Itf)                                     \
    COM_INTERFACE_ENTRY(IDispatch)                               \
    COM_INTERFACE_ENTRY(IKVTEntity)                              \
    COM_INTERFACE_ENTRY(ISupportErrorInfo)                       \
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler) \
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
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler) \
    END_COM_MAP()

// The base of an entity class named C<Name> with coclass <Name>: the entity template with the
// column properties of IKVT<Name> above it, generated from the type library (tools/midl/columns.cpp
// states the rule; a class overrides one column by declaring its accessor itself).
#define KVT_ENTITY_BASE(Class, Name)        \
    VoskColumnProperties<IKVT##Name>::Impl< \
        IKVTEntityImpl<Class, &CLSID_##Name, IKVT##Name, &IID_IKVT##Name, &LIBID_VOSKEMPLOYEELib>>
