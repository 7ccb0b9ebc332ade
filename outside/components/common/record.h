// The records of the outside components: one row of a table held by name, behind IKVTEntity, and
// collections of such records behind IKVTCollection. Each component class describes its table
// (RecordDesc) and adds its own interface's members on top; loading, field access by name,
// saving, navigation by ProgID and error texts are shared here.
//
// Children handed out by a record (its collections and their items) hold a counted reference to
// their parent and are built afresh on each request, so a script may keep an item after it
// dropped the record that gave it, and no reference cycle forms.
#pragma once

#include <string>
#include <vector>

#include "outside/components/common/records.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/com/bstr.h"
#include "platform/com/enumvariant.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"

namespace vosk::components {

// The type libraries this server carries: its own and the ones its interfaces derive from.
// Each server defines it once.
const vosk::tlb::Library* const* ServerLibraries(int* count);

}  // namespace vosk::components

// IDispatch type information found in the server's own tables, so that a component answers by
// name whether or not the libraries it derives from are registered on this machine.
class CComponentTypeInfoHolder {
public:
    CComponentTypeInfoHolder(const IID* piid, const GUID*, WORD, WORD) : m_piid(piid) {}
    CComponentTypeInfoHolder(const CComponentTypeInfoHolder&) = delete;
    CComponentTypeInfoHolder& operator=(const CComponentTypeInfoHolder&) = delete;
    ~CComponentTypeInfoHolder() {
        if (m_pInfo) m_pInfo->Release();
    }

    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pptinfo) {
        if (!pptinfo) return E_POINTER;
        *pptinfo = nullptr;
        HRESULT hr = Ensure();
        if (FAILED(hr)) return hr;
        m_pInfo->AddRef();
        *pptinfo = m_pInfo;
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgdispid) {
        HRESULT hr = Ensure();
        return FAILED(hr) ? hr : m_pInfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
    }
    HRESULT Invoke(IDispatch* p, DISPID dispidMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pdispparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
        HRESULT hr = Ensure();
        return FAILED(hr)
                   ? hr
                   : m_pInfo->Invoke(p, dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
    }

private:
    HRESULT Ensure() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pInfo) return S_OK;
        int count = 0;
        const vosk::tlb::Library* const* libs = vosk::components::ServerLibraries(&count);
        for (int i = 0; i < count; ++i) {
            ITypeLib* lib = vosk::tlb::TypeLibFromTables(libs[i]);
            if (!lib) continue;
            ITypeInfo* info = nullptr;
            HRESULT hr = lib->GetTypeInfoOfGuid(*m_piid, &info);
            lib->Release();
            if (SUCCEEDED(hr) && info) {
                m_pInfo = info;
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    const IID* m_piid;
    std::mutex m_mutex;
    ITypeInfo* m_pInfo = nullptr;
};

namespace vosk::components {

// Creates an object of class C with one reference.
template <class C>
HRESULT NewObject(CComObject<C>** pp) {
    *pp = nullptr;
    HRESULT hr = CComObject<C>::CreateInstance(pp);
    if (FAILED(hr)) return hr;
    if (!*pp) return E_OUTOFMEMORY;
    (*pp)->AddRef();
    return S_OK;
}

// ------------------------------------------------------------------------------ collection

// An ordered set of records. Lookups by key compare the items' key fields without regard to
// letter case; lookups by date take the item in effect on that date (start date on or before it,
// end date empty or on or after it), the latest start winning.
class CRecordCollectionBase
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IDispatchImpl<IKVTCollection, &IID_IKVTCollection, nullptr, 1, 0, CComponentTypeInfoHolder>,
      public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CRecordCollectionBase)
    COM_INTERFACE_ENTRY(IKVTCollection)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease();

    // Appends an item (a new reference is taken).
    void Append(IKVTEntity* item);
    std::size_t Size() const { return m_items.size(); }

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    HRESULT get_Item(VARIANT key, VARIANT key2, IKVTEntity** ppEntity) override;
    HRESULT get_Count(LONG* pcount) override;
    HRESULT Add(IKVTEntity* pEntity) override;
    HRESULT Remove(VARIANT key) override;
    HRESULT RemoveIx(LONG nIndex) override;
    HRESULT RemoveObject(IKVTEntity* pEntity) override;
    HRESULT NewItem(IKVTEntity** ppEntity) override;
    HRESULT Save() override;
    HRESULT get_ItemByIx(LONG nIndex, IKVTEntity** ppEntity) override;
    HRESULT get_ItemByKey(BSTR bstrKey, IKVTEntity** ppEntity) override;
    HRESULT get_ItemByKey2(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity) override;
    HRESULT get_ItemByKeyDate(BSTR bstrKey, DATE effDate, IKVTEntity** ppEntity) override;
    HRESULT get_ItemByKeyDate2(BSTR bstrKey, BSTR bstrKey2, DATE effDate, IKVTEntity** ppEntity) override;
    HRESULT get_Mode(LONG* pVal) override;
    HRESULT put_Mode(LONG newVal) override;
    HRESULT get_ItemByIdentity(VARIANT varIdent, IKVTEntity** ppEntity) override;
    HRESULT get_ItemByDate(DATE effDate, IKVTEntity** ppEntity) override;
    HRESULT Copy(IKVTCollection** ppCollection) override;
    HRESULT put_Owner(IKVTEntity* newVal) override;
    HRESULT put_ClassId(BSTR newVal) override;
    HRESULT get_IsDirty(LONG* pVal) override;
    HRESULT get_ItemKey(LONG nItem, BSTR* pVal) override;
    HRESULT get_DeleteOnRemove(LONG* pVal) override;
    HRESULT put_DeleteOnRemove(LONG newVal) override;
    HRESULT AddWithCodePrefix(IKVTEntity* pEntity, BSTR bstrPrefix) override;
    HRESULT AbandonEdits() override;
    HRESULT ForceAddNew(IKVTEntity* pEntity) override;
    HRESULT DeleteAll() override;
    HRESULT SetUnowned() override;
    HRESULT get_SaveErrorCount(LONG* pVal) override;
    HRESULT get_SaveErrorEntity(LONG nSaveErrorIndex, IKVTEntity** ppEntity) override;
    HRESULT get_CanSaveChanges(LONG* pVal) override;
    HRESULT Swap(LONG n1, LONG n2) override;
    HRESULT DiagnosticDump() override;
    HRESULT get__NewEnum(IUnknown** ppunk) override;

protected:
    // Reports a failure with a text; the source of the error is the collection.
    HRESULT Fail(HRESULT hr, const std::string& text);
    HRESULT Found(IKVTEntity* item, IKVTEntity** ppEntity);
    IKVTEntity* FindByKeys(const std::u16string* key, const std::u16string* key2, const DATE* date);

    std::mutex m_lock;
    std::vector<IKVTEntity*> m_items;
    std::vector<IKVTEntity*> m_saveErrors;
    IKVTEntity* m_owner = nullptr;  // counted: records hand out fresh collections and keep none
    std::u16string m_classId;
    LONG m_mode = 0;
    LONG m_deleteOnRemove = 0;
    IUnknown* m_pUnkMarshaler = nullptr;
};

// A collection that no class id creates: the kind records hand out.
using CRecordCollection = CRecordCollectionBase;

// A new empty collection, with one reference.
HRESULT NewCollection(CComObject<CRecordCollection>** pp);

// ------------------------------------------------------------------------------ entity

// The shared IKVTEntity members of a record class T whose interface is Itf (derived from
// IKVTEntity). T supplies `static const RecordDesc& Desc()` and, when it needs them, overrides of
// the hooks below.
template <class T, class Itf>
class CRecordEntity
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IDispatchImpl<Itf, &vosk_iid_traits<Itf>::iid, nullptr, 1, 0, CComponentTypeInfoHolder>,
      public ISupportErrorInfo,
      public RecordState {
public:
    CRecordEntity() : RecordState(T::Desc()) {}

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(this->GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease() {
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
        m_pUnkMarshaler = nullptr;
        ReleaseContext();
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    IKVTEntity* Self() { return static_cast<IKVTEntity*>(static_cast<Itf*>(this)); }
    IKVTEntity* SelfEntity() override { return Self(); }

    // Texts go to LastError/LastErrorExtended and to the thread's error info.
    HRESULT Error(HRESULT hr, const std::string& text, const std::string& ext = std::string()) {
        return ReportRecordError(hr, text, ext, T::GetObjectCLSID());
    }

    // ---- IKVTEntity
    HRESULT EnumerateChildren(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrOrder, BSTR bstrExtraField, LONG nTop,
                              BSTR, LONG, VARIANT* pvar) override {
        return DoEnumerate(&bstrClsid, bstrFilter, bstrOrder, bstrExtraField, nTop, pvar);
    }
    HRESULT GetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** pp) override {
        return DoGetEntity(bstrEntityType, bstrEntityID, nMode, nullptr, pp);
    }
    HRESULT Load(BSTR bstrEntityID, LONG nLoadFlag) override {
        return DoLoad(bstrEntityID, nLoadFlag, nullptr);
    }
    HRESULT SaveChanges() override { return DoSave(); }
    HRESULT AbandonEdits() override { return DoAbandonEdits(); }
    HRESULT EnumerateSiblings(BSTR bstrFilter, BSTR bstrOrder, BSTR bstrExtraField, LONG nTop, BSTR, LONG,
                              VARIANT* pvar) override {
        return DoEnumerate(nullptr, bstrFilter, bstrOrder, bstrExtraField, nTop, pvar);
    }
    HRESULT InitEmpty() override { return DoInitEmpty(); }
    HRESULT Delete() override { return DoDelete(); }
    HRESULT Refresh() override { return DoRefresh(); }
    HRESULT AddListener(IKVTListener*) override { return S_OK; }
    HRESULT RemoveListener(IKVTListener*) override { return S_OK; }
    HRESULT Clone(LONG bNewId, IKVTEntity** ppClone) override {
        if (!ppClone) return E_POINTER;
        *ppClone = nullptr;
        CComObject<T>* copy = nullptr;
        HRESULT hr = NewObject(&copy);
        if (FAILED(hr)) return hr;
        copy->CopyStateFrom(*this, bNewId != 0);
        *ppClone = copy->Self();
        return S_OK;
    }
    HRESULT GetSecurityInfo(BSTR, LONG* bIsEmptyParent, LONG* bCanEnumerateChildren, BSTR* ro, BSTR* na,
                            BSTR* filter, LONG* nRecordSecurity) override {
        if (bIsEmptyParent) *bIsEmptyParent = 0;
        if (bCanEnumerateChildren) *bCanEnumerateChildren = 1;
        if (ro) *ro = SysAllocString(u"");
        if (na) *na = SysAllocString(u"");
        if (filter) *filter = SysAllocString(u"");
        if (nRecordSecurity) *nRecordSecurity = 2;
        return S_OK;
    }
    HRESULT get_LastError(BSTR* pVal) override { return OutText(m_lastError, pVal); }
    HRESULT put_LastError(BSTR newVal) override {
        m_lastError = BstrToAnsi(newVal);
        return S_OK;
    }
    HRESULT get_LastErrorExtended(BSTR* pVal) override { return OutText(m_lastErrorExtended, pVal); }
    HRESULT put_LastErrorExtended(BSTR newVal) override {
        m_lastErrorExtended = BstrToAnsi(newVal);
        return S_OK;
    }
    HRESULT get_IsDirty(LONG* pVal) override { return OutLong(AnyDirty() ? 1 : 0, pVal); }
    HRESULT put_IsDirty(LONG newVal) override {
        SetAllDirty(newVal != 0);
        return S_OK;
    }
    HRESULT get_CanSaveChanges(LONG* pVal) override { return OutLong(1, pVal); }
    HRESULT get_PassesIntegretyCheck(LONG* pVal) override { return OutLong(1, pVal); }
    HRESULT put_ParentNoAddRef(IKVTEntity* newVal) override {
        SetParent(newVal, false);
        return S_OK;
    }
    HRESULT get_Parent(IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = Parent();
        if (*pVal) (*pVal)->AddRef();
        return S_OK;
    }
    HRESULT put_Parent(IKVTEntity* newVal) override {
        SetParent(newVal, true);
        return S_OK;
    }
    HRESULT get_Mode(LONG* pVal) override { return OutLong(m_mode, pVal); }
    HRESULT put_Mode(LONG newVal) override {
        m_mode = newVal;
        return S_OK;
    }
    HRESULT get_User(IKVTEntity** pVal) override { return DoGetUser(pVal); }
    HRESULT put_User(IKVTEntity* newVal) override {
        SetUser(newVal);
        return S_OK;
    }
    HRESULT get_FieldCount(LONG* pnCount) override {
        return OutLong(static_cast<LONG>(m_row.names.size()), pnCount);
    }
    HRESULT get_FieldName(LONG nField, BSTR* pVal) override {
        if (nField < 0 || nField >= static_cast<LONG>(m_row.names.size()))
            return Error(E_INVALIDARG, "No such field.");
        return OutText(m_row.names[nField], pVal);
    }
    HRESULT get_FieldType(BSTR bstrFieldName, LONG* pFieldType) override {
        return DoFieldType(bstrFieldName, pFieldType);
    }
    HRESULT get_FieldPrecision(BSTR bstrFieldName, double* pPrecision) override {
        if (!pPrecision) return E_POINTER;
        *pPrecision = 0;
        return FindField(BstrToAnsi(bstrFieldName)) < 0 ? UnknownField(bstrFieldName) : S_OK;
    }
    HRESULT get_Field(BSTR bstrField, BSTR* pVal) override {
        return GetFieldText(BstrToAnsi(bstrField), pVal);
    }
    HRESULT put_Field(BSTR bstrField, BSTR newVal) override {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = newVal;
        return PutFieldVariant(BstrToAnsi(bstrField), v);
    }
    HRESULT get_FieldV(BSTR bstrField, VARIANT* pvar) override {
        return GetFieldVariant(BstrToAnsi(bstrField), pvar);
    }
    HRESULT put_FieldV(BSTR bstrField, VARIANT newVal) override {
        return PutFieldVariant(BstrToAnsi(bstrField), newVal);
    }
    HRESULT get_FieldDouble(BSTR bstrField, double* pVal) override {
        return GetFieldDouble(BstrToAnsi(bstrField), pVal);
    }
    HRESULT put_FieldDouble(BSTR bstrField, double newVal) override {
        VARIANT v;
        v.vt = VT_R8;
        v.dblVal = newVal;
        return PutFieldVariant(BstrToAnsi(bstrField), v);
    }
    HRESULT get_FieldDate(BSTR bstrField, DATE* pVal) override {
        return GetFieldDate(BstrToAnsi(bstrField), pVal);
    }
    HRESULT put_FieldDate(BSTR bstrField, DATE newVal) override {
        VARIANT v;
        v.vt = VT_DATE;
        v.date = newVal;
        return PutFieldVariant(BstrToAnsi(bstrField), v);
    }
    HRESULT get_FieldBool(BSTR bstrField, LONG* pVal) override {
        return GetFieldBool(BstrToAnsi(bstrField), pVal);
    }
    HRESULT put_FieldBool(BSTR bstrField, LONG newVal) override {
        VARIANT v;
        v.vt = VT_I4;
        v.lVal = newVal ? 1 : 0;
        return PutFieldVariant(BstrToAnsi(bstrField), v);
    }
    HRESULT get_FieldLong(BSTR bstrField, LONG* pVal) override {
        return GetFieldLong(BstrToAnsi(bstrField), pVal);
    }
    HRESULT put_FieldLong(BSTR bstrField, LONG newVal) override {
        VARIANT v;
        v.vt = VT_I4;
        v.lVal = newVal;
        return PutFieldVariant(BstrToAnsi(bstrField), v);
    }
    HRESULT get_KeyFieldValue(BSTR* pVal) override { return OutText(KeyValue(), pVal); }
    HRESULT get_KeyFieldValue2(BSTR* pVal) override { return OutText(Key2Value(), pVal); }
    HRESULT get_DescFieldValue(BSTR* pVal) override { return OutText(DescValue(), pVal); }
    HRESULT get_KeyStartDate(DATE* pVal) override { return OutDate(StartDate(), pVal); }
    HRESULT get_KeyEndDate(DATE* pVal) override { return OutDate(EndDate(), pVal); }
    HRESULT get_IsActive(DATE checkDate, LONG* pVal) override {
        return OutLong(ActiveOn(checkDate) ? 1 : 0, pVal);
    }
    HRESULT get_IdentityFieldValue(VARIANT* pVal) override { return GetIdentity(pVal); }
    HRESULT get_DSN(BSTR* pVal) override { return OutText(Dsn(), pVal); }
    HRESULT get_IsLatest(LONG* pVal) override { return OutLong(1, pVal); }
    HRESULT get_IsDirtyField(BSTR bstrField, LONG* pVal) override {
        int i = FindField(BstrToAnsi(bstrField));
        if (i < 0) return UnknownField(bstrField);
        return OutLong(m_row.dirty[i] ? 1 : 0, pVal);
    }
    HRESULT AddFieldListener(BSTR, IKVTListener*) override { return S_OK; }
    HRESULT FillFilteredCollection(BSTR bstrClsid, BSTR bstrFilter, IKVTCollection* pUse,
                                   IKVTCollection** ppCollection) override {
        return DoFillFiltered(bstrClsid, bstrFilter, nullptr, pUse, ppCollection);
    }
    HRESULT get_IsNewObject(LONG* pVal) override { return OutLong(m_row.isNew ? 1 : 0, pVal); }
    HRESULT ForceNewObject() override {
        m_row.isNew = true;
        SetAllDirty(true);
        return S_OK;
    }
    HRESULT get_FieldRights(BSTR bstrField, LONG* pVal) override {
        if (FindField(BstrToAnsi(bstrField)) < 0) return UnknownField(bstrField);
        return OutLong(2, pVal);
    }
    HRESULT get_RecordRights(LONG* pVal) override { return OutLong(2, pVal); }
    HRESULT get_VerbText(BSTR* pVal) override { return OutText(std::string(), pVal); }
    HRESULT ApplyDefaults() override { return S_OK; }
    HRESULT get_Attachment(VARIANT* pVal) override {
        return pVal ? VariantCopy(pVal, &m_attachment) : E_POINTER;
    }
    HRESULT put_Attachment(VARIANT newVal) override { return VariantCopy(&m_attachment, &newVal); }
    HRESULT DeleteAttachment() override { return VariantClear(&m_attachment); }
    HRESULT get_Application(IUnknown** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = m_application;
        if (*pVal) (*pVal)->AddRef();
        return S_OK;
    }
    HRESULT put_Application(IUnknown* newVal) override {
        if (newVal) newVal->AddRef();
        if (m_application) m_application->Release();
        m_application = newVal;
        return S_OK;
    }
    HRESULT get_guidColumn(BSTR* pVal) override {
        VARIANT v;
        VariantInit(&v);
        GetIdentity(&v);
        std::string text = VariantText(v);
        VariantClear(&v);
        return OutText(text, pVal);
    }
    HRESULT get_XProperty(BSTR, IKVTEntity**) override { return E_NOTIMPL; }
    HRESULT get_XProperties(BSTR, IKVTCollection**) override { return E_NOTIMPL; }
    HRESULT get_XCollection(BSTR bstrClassId, BSTR bstrFilter, IKVTCollection** pp) override {
        return DoFillFiltered(bstrClassId, bstrFilter, nullptr, nullptr, pp);
    }
    HRESULT canDelete(BSTR, LONG* pVal) override { return OutLong(1, pVal); }
    HRESULT get_SaveChangesSQLString(BSTR* pVal) override { return OutText(SaveSql(), pVal); }
    HRESULT GetDatedEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, DATE dt,
                           IDispatch** pp) override {
        return DoGetEntity(bstrEntityType, bstrEntityID, nMode, &dt, pp);
    }
    HRESULT LoadByDate(BSTR bstrEntityID, LONG nLoadFlag, DATE dt) override {
        return DoLoad(bstrEntityID, nLoadFlag, &dt);
    }
    HRESULT get_KeyStartDateName(BSTR* pVal) override { return OutText(NameOr(m_desc.startDateField), pVal); }
    HRESULT get_KeyFieldName(BSTR* pVal) override { return OutText(NameOr(m_desc.keyField), pVal); }
    HRESULT get_Key2FieldName(BSTR* pVal) override { return OutText(NameOr(m_desc.key2Field), pVal); }
    HRESULT FillFilteredCollectionWithSort(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrSort,
                                           IKVTCollection* pUse, IKVTCollection** pp) override {
        return DoFillFiltered(bstrClsid, bstrFilter, bstrSort, pUse, pp);
    }
    HRESULT get_DebugDump(BSTR* pbstrDump) override { return OutText(DebugText(), pbstrDump); }
    HRESULT get_IsFieldNull(BSTR bstrField, LONG* result) override {
        int i = FindField(BstrToAnsi(bstrField));
        if (i < 0) return UnknownField(bstrField);
        return OutLong(m_row.values[i].vt == VT_NULL || m_row.values[i].vt == VT_EMPTY ? 1 : 0, result);
    }

protected:
    HRESULT ReportFailure(HRESULT hr, const std::string& text, const std::string& ext) override {
        return Error(hr, text, ext);
    }
    HRESULT CreateSameClass(RecordState** out, IKVTEntity** entity) override {
        CComObject<T>* obj = nullptr;
        HRESULT hr = NewObject(&obj);
        if (FAILED(hr)) return hr;
        *out = obj;
        *entity = obj->Self();
        return S_OK;
    }

    IUnknown* m_pUnkMarshaler = nullptr;
};

// Loads the rows of class C's table that match `where` (SQL condition, may be empty) into a new
// collection, each item a C with `parent` as its counted parent. The collection's new items are
// of C's ProgID and have the same parent.
template <class C>
HRESULT LoadRecords(RecordState* parent, const std::string& where, IKVTCollection** out,
                    const std::string& order = std::string()) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const RecordDesc& desc = C::Desc();
    CComObject<CRecordCollection>* coll = nullptr;
    HRESULT hr = NewCollection(&coll);
    if (FAILED(hr)) return hr;
    BSTR classId = AnsiBstr(desc.progId);
    coll->put_ClassId(classId);
    SysFreeString(classId);
    if (parent) coll->put_Owner(parent->SelfEntity());
    std::string sql = "SELECT * FROM " + std::string(desc.table);
    if (!where.empty()) sql += " WHERE " + where;
    if (!order.empty())
        sql += " ORDER BY " + order;
    else if (desc.orderBy)
        sql += std::string(" ") + desc.orderBy;
    try {
        Database db(parent ? parent->Dsn() : SettingsDsn());
        CKVTRecordset rs(db.get());
        rs.Open(sql.c_str());
        while (!rs.IsEOF()) {
            CComObject<C>* item = nullptr;
            hr = NewObject(&item);
            if (FAILED(hr)) break;
            item->FillFromRecordset(rs);
            if (parent) item->SetParent(parent->SelfEntity(), true);
            coll->Append(item->Self());
            item->Release();
            rs.MoveNext();
        }
        rs.Close();
    } catch (CException* e) {
        std::string text = "Database error.";
        if (auto* db = dynamic_cast<CDBException*>(e)) text = db->m_strError.GetString();
        e->Delete();
        coll->Release();
        BSTR d = AnsiBstr("Unable to load " + std::string(desc.table) + ".\n" + text);
        vosk::atl::ReportError(GUID_NULL, d ? d : u"", 0, nullptr, IID_IKVTCollection, E_FAIL);
        SysFreeString(d);
        return E_FAIL;
    }
    if (FAILED(hr)) {
        coll->Release();
        return hr;
    }
    *out = coll;
    return S_OK;
}

// The first row of class C's table that matches `where` in the order given (else the class's
// own), as a new C (null when none).
template <class C>
HRESULT LoadRecord(RecordState* parent, const std::string& where, IKVTEntity** out,
                   const std::string& order = std::string()) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IKVTCollection* coll = nullptr;
    HRESULT hr = LoadRecords<C>(parent, where, &coll, order);
    if (FAILED(hr)) return hr;
    LONG n = 0;
    coll->get_Count(&n);
    if (n > 0) hr = coll->get_ItemByIx(0, out);
    coll->Release();
    return hr;
}

// Members of the form `[propget] HRESULT Name(<type>* pVal)` that read one column of the row.
#define VOSK_RECORD_TEXT(Name, column)           \
    HRESULT get_##Name(BSTR* pVal) override {    \
        return this->GetFieldText(column, pVal); \
    }
#define VOSK_RECORD_LONG(Name, column)           \
    HRESULT get_##Name(LONG* pVal) override {    \
        return this->GetFieldLong(column, pVal); \
    }
#define VOSK_RECORD_DOUBLE(Name, column)           \
    HRESULT get_##Name(double* pVal) override {    \
        return this->GetFieldDouble(column, pVal); \
    }
#define VOSK_RECORD_DATE(Name, column)           \
    HRESULT get_##Name(DATE* pVal) override {    \
        return this->GetFieldDate(column, pVal); \
    }

// The COM map of a record class: its own interface, IKVTEntity, IDispatch, error info and the
// free-threaded marshaler.
#define VOSK_RECORD_COM_MAP(Class, Itf)                          \
    BEGIN_COM_MAP(Class)                                         \
    COM_INTERFACE_ENTRY(Itf)                                     \
    COM_INTERFACE_ENTRY2(IKVTEntity, Itf)                        \
    COM_INTERFACE_ENTRY2(IDispatch, Itf)                         \
    COM_INTERFACE_ENTRY(ISupportErrorInfo)                       \
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler) \
    END_COM_MAP()

}  // namespace vosk::components
