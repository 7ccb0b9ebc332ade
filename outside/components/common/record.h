// The records of the outside components: entities of the entity framework behind IKVTEntity, and
// collections of records behind IKVTCollection. Each component class describes its table
// (RecordDesc) and adds its own interface's members on top; loading, field access by name,
// saving, navigation by ProgID and error texts are the framework's.
//
// Collections handed out by a record hold a counted reference to their owner and are built
// afresh on each request, so a script may keep an item after it dropped the record that gave it,
// and no reference cycle forms.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "outside/components/common/records.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entityforward.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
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
//
// The type information is loaded once, under the holder's lock, and published last; once it is
// there every call reads it without the lock (late calls go through here on every member). A
// failed load leaves the holder empty and the next call tries again.
class CComponentTypeInfoHolder {
public:
    CComponentTypeInfoHolder(const IID* piid, const GUID*, WORD, WORD) : m_piid(piid) {}
    CComponentTypeInfoHolder(const CComponentTypeInfoHolder&) = delete;
    CComponentTypeInfoHolder& operator=(const CComponentTypeInfoHolder&) = delete;
    ~CComponentTypeInfoHolder() {
        if (ITypeInfo* info = m_pInfo.exchange(nullptr, std::memory_order_acq_rel)) info->Release();
    }

    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pptinfo) {
        if (!pptinfo) return E_POINTER;
        *pptinfo = nullptr;
        ITypeInfo* info = nullptr;
        HRESULT hr = Ensure(&info);
        if (FAILED(hr)) return hr;
        info->AddRef();
        *pptinfo = info;
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgdispid) {
        ITypeInfo* info = nullptr;
        HRESULT hr = Ensure(&info);
        return FAILED(hr) ? hr : info->GetIDsOfNames(rgszNames, cNames, rgdispid);
    }
    HRESULT Invoke(IDispatch* p, DISPID dispidMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pdispparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
        ITypeInfo* info = nullptr;
        HRESULT hr = Ensure(&info);
        return FAILED(hr) ? hr : info->Invoke(p, dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
    }
    bool Loaded() const { return m_pInfo.load(std::memory_order_acquire) != nullptr; }

private:
    // The loaded type information in *info (not counted: the holder keeps it until it goes).
    HRESULT Ensure(ITypeInfo** info) {
        *info = m_pInfo.load(std::memory_order_acquire);
        if (*info) return S_OK;
        return Load(info);
    }
    HRESULT Load(ITypeInfo** out) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Another thread may have loaded it while this one waited.
        *out = m_pInfo.load(std::memory_order_acquire);
        if (*out) return S_OK;
        int count = 0;
        const vosk::tlb::Library* const* libs = vosk::components::ServerLibraries(&count);
        for (int i = 0; i < count; ++i) {
            ITypeLib* lib = vosk::tlb::TypeLibFromTables(libs[i]);
            if (!lib) continue;
            ITypeInfo* info = nullptr;
            HRESULT hr = lib->GetTypeInfoOfGuid(*m_piid, &info);
            lib->Release();
            if (SUCCEEDED(hr) && info) {
                m_pInfo.store(info, std::memory_order_release);
                *out = info;
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    const IID* m_piid;
    std::mutex m_mutex;  // held while loading only
    std::atomic<ITypeInfo*> m_pInfo{nullptr};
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

// ------------------------------------------------------------------------------ revision

// Counts the changes of a record: it moves after every write of a field, load, refresh, new start,
// abandoned edit, save, delete and change of parent or mode, so a reader that noted it knows
// whether what it read from the record (its keys, say) may since have changed. Collections keep
// the keys of their records with it and read a record's keys again once it has moved.
//
// A record may also count its changes in a group it shares with other records (a kept list's):
// the group's count moves with each change of any of them, so a reader of all their keys knows
// with one compare whether any may have changed.
class RecordRevision {
public:
    class Group {
    public:
        std::uint64_t Count() const { return m_count.load(std::memory_order_acquire); }

    private:
        friend class RecordRevision;
        std::atomic<std::uint64_t> m_count{0};
    };

    std::uint32_t Revision() const { return m_revision.load(std::memory_order_acquire); }

    // Makes the record count its changes in `group` as well, from now on. A record counts in one
    // group: false (and nothing done) when it is in another already. Only while no other thread
    // can reach the record (the group is read without a lock at each change).
    bool JoinGroup(const std::shared_ptr<Group>& group) {
        if (m_group && m_group != group) return false;
        m_group = group;
        return true;
    }

protected:
    // Called after the change, so a reader that saw the old count reads again.
    void Revised() {
        m_revision.fetch_add(1, std::memory_order_acq_rel);
        if (m_group) m_group->m_count.fetch_add(1, std::memory_order_acq_rel);
    }

private:
    std::atomic<std::uint32_t> m_revision{0};
    std::shared_ptr<Group> m_group;  // set once, before the record is shared
};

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
    COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(m_pUnkMarshaler)
    END_COM_MAP()

    // The free-threaded marshaler is aggregated when IMarshal is first asked for (the map above).
    void FinalRelease();

    // Appends an item (a new reference is taken).
    void Append(IKVTEntity* item);

    // The folded first keys of a list of records, in order, and their positions by the keys' hash.
    struct KeyTable {
        std::vector<std::u16string> keys;
        std::vector<std::pair<std::size_t, std::size_t>> byHash;  // (hash of key, position), sorted
        // Per position: where the record's revision lies from its IKVTEntity, the same in every
        // object whose IKVTEntity has the same vtable (one class, one place in it).
        std::vector<std::ptrdiff_t> revisionAt;
    };
    // The keys of `items` as a lookup reads them; null when one is not a record of the components
    // or its key cannot be read.
    static std::shared_ptr<const KeyTable> ReadKeys(const std::vector<IKVTEntity*>& items);
    // A key as the lookups by key compare it (blanks and tabs at its ends dropped, ASCII letters
    // in lower case), as KeyTable holds it.
    static std::u16string FoldKey(std::u16string_view key);
    // The same fold written into `out`, which has room for key.size() characters; returns the
    // folded key's length. Every fold of a key goes through here.
    static std::size_t FoldKeyInto(std::u16string_view key, char16_t* out);
    // A key folded as FoldKey folds it, held where it is made: a key of up to 64 characters
    // takes no allocation (a lookup folds the key it is asked for each time).
    class FoldedKey {
    public:
        explicit FoldedKey(std::u16string_view key) {
            char16_t* out = m_small;
            if (key.size() > sizeof m_small / sizeof m_small[0]) {
                m_large.resize(key.size());
                out = m_large.data();
            }
            m_size = FoldKeyInto(key, out);
            m_data = out;
        }
        FoldedKey(const FoldedKey&) = delete;
        FoldedKey& operator=(const FoldedKey&) = delete;
        std::u16string_view View() const { return std::u16string_view(m_data, m_size); }

    private:
        char16_t m_small[64];
        std::u16string m_large;
        const char16_t* m_data = nullptr;
        std::size_t m_size = 0;
    };
    // Appends the items of `from`, in order. An empty collection takes from's keys too when they
    // are read, or, with `readKeys`, after reading them there: the lists handed out afresh of one
    // kept list read its keys once between them.
    void AppendAllOf(CRecordCollectionBase& from, bool readKeys);
    // Takes `keys`, read from `originals`, as the keys of the items, which the caller has just
    // made as copies of the originals, in order (a copy has its record's keys), and still holds
    // the originals. Nothing is done unless every item is of its original's class.
    void TakeKeys(std::shared_ptr<const KeyTable> keys, const std::vector<IKVTEntity*>& originals);
    // Appends copies of `originals` below `parent` (a clone each, given the parent), each made
    // when the item is first handed out or acted on: a list handed out from kept records, of
    // which a caller that looks up one item pays for one copy. Until then the collection holds
    // the original, which nobody changes, and reads it where a lookup only compares.
    void AppendCopiesOnUse(const std::vector<IKVTEntity*>& originals, IKVTEntity* parent);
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
    // The items' list changed (an item came, went or moved): the key index is read again.
    void ItemsChanged() { m_index.built = false; }
    // Makes the copy of item i when it is still an original (AppendCopiesOnUse); m_lock held.
    HRESULT CopyOnUse(std::size_t i);
    HRESULT CopyAllOnUse();  // every item; m_lock held

    std::mutex m_lock;
    std::vector<IKVTEntity*> m_items;  // every change of it calls ItemsChanged
    // Per item, whether it is still an original to be copied below m_copyParent; empty when no
    // item is (the usual case).
    std::vector<char> m_original;
    IKVTEntity* m_copyParent = nullptr;  // counted
    std::vector<IKVTEntity*> m_saveErrors;
    IKVTEntity* m_owner = nullptr;  // counted: records hand out fresh collections and keep none
    std::u16string m_classId;
    LONG m_mode = 0;
    LONG m_deleteOnRemove = 0;
    IUnknown* m_pUnkMarshaler = nullptr;

private:
    // The items' first keys, folded, read at the first lookup by key and kept while neither the
    // list nor any item's revision has moved: a lookup then weighs only the items whose key
    // matches. Unusable (lookups walk every item) when an item is not a record of the components
    // or its key could not be read. The keys are shared with the collections that hold the same
    // items, or copies of them, in the same order.
    struct KeyIndex {
        bool built = false;
        bool usable = false;
        std::shared_ptr<const KeyTable> table;
        std::vector<const RecordRevision*> records;  // per item
        std::vector<std::uint32_t> seen;             // per item: its revision when its key was known
    };
    bool IndexCurrent() const;
    void BuildIndex();
    KeyIndex m_index;
};

// A collection that no class id creates: the kind records hand out.
using CRecordCollection = CRecordCollectionBase;

// A new empty collection, with one reference.
HRESULT NewCollection(CComObject<CRecordCollection>** pp);

// ------------------------------------------------------------------------------ entity

// The IKVTEntity face of a component record class T over the entity framework: every member goes
// to the framework's operation; IDispatch answers from the server's tables. T derives from this,
// fills the framework's descriptor from its RecordDesc (ApplyDesc) and adds its interface Itf's
// own members. A record without a parent works on the data source of the settings.
template <class T, class Itf>
class CRecordEntity
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IKVTEntityForward<CRecordEntity<T, Itf>, IDispatchImpl<Itf, &vosk_iid_traits<Itf>::iid, nullptr,
                                                                    1, 0, CComponentTypeInfoHolder>>,
      public ISupportErrorInfo,
      public CKVTEntityBase,
      public RecordRevision {
    template <class, class>
    friend class ::IKVTEntityForward;

public:
    CRecordEntity() {
        ApplyDesc(*this, T::Desc());
        // A record without a field read rule of its own has its typed reads taken straight.
        this->plainFieldReads_ = CKVTEntityBase::ReadsFieldsPlainly<T>();
    }

    // The free-threaded marshaler is aggregated when IMarshal is first asked for (the COM map).
    void FinalRelease() {
        if (this->m_pUnkMarshaler) this->m_pUnkMarshaler->Release();
        this->m_pUnkMarshaler = nullptr;
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    IKVTEntity* Self() { return static_cast<IKVTEntity*>(static_cast<Itf*>(this)); }

    // ---- class-wide objects of T
    bool GetClassInitialized() override { return s_initialized; }
    void SetClassInitialized() override { s_initialized = true; }
    CKVTFieldInfoArray& GetClassFieldInfo() override { return s_fieldInfo; }
    CMapStringToPtr& GetClassFieldMap() override { return s_fieldMap; }
    CKVTFieldNames& GetClassFieldNames() override { return s_fieldNames; }
    CArray<int, int>& GetClassIntArray() override { return s_intArray; }
    int& GetClassIntValue() override { return s_intValue; }
    CCriticalSection& GetClassLock() override { return s_lock; }
    CString& GetClassEntityName() override { return s_entityName; }
    _com_ptr_t<IKVTEntity> GetOuterEntity() override { return _com_ptr_t<IKVTEntity>(Self()); }
    CKVTEntityBase* CreateSameClassInstance() override {
        CComObject<T>* p = nullptr;
        CComObject<T>::CreateInstance(&p);
        return p;
    }

    // ---- helpers for T's own members
    // Stores the texts and hands them to the calling thread as error information whose source is
    // the class's ProgID; returns hr.
    HRESULT Error(HRESULT hr, const std::string& text, const std::string& ext = std::string()) {
        return this->Error(hr, text.c_str(), ext.c_str());
    }
    // A field as text, number or date; empty or 0 when the record has no such field or it is null.
    std::string Text(const char* name) {
        if (this->FieldIndex(name) < 0) return std::string();
        BSTR b = nullptr;
        if (FAILED(this->ImplGetField(name, &b))) return std::string();
        std::string s = BstrToAnsi(b);
        SysFreeString(b);
        return s;
    }
    // The folded values of up to two fields (null names none), each after '\x1f': what a lookup
    // below this record keys its question on. Kept per revision of the record, so asking again
    // without a change between reads no field.
    std::string FoldedKeyTexts(const char* name1, const char* name2) {
        const std::uint32_t revision = this->Revision();  // before the read: a write since reads again
        {
            std::lock_guard<std::mutex> guard(m_keyTextsLock);
            if (m_keyTexts.valid && m_keyTexts.revision == revision && m_keyTexts.name1 == name1 &&
                m_keyTexts.name2 == name2)
                return m_keyTexts.texts;
        }
        std::string texts;
        for (const char* name : {name1, name2}) {
            if (!name) continue;
            texts += '\x1f';
            for (char c : Text(name)) texts += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        std::lock_guard<std::mutex> guard(m_keyTextsLock);
        m_keyTexts.valid = true;
        m_keyTexts.revision = revision;
        m_keyTexts.name1 = name1;
        m_keyTexts.name2 = name2;
        m_keyTexts.texts = texts;
        return texts;
    }
    double Number(const char* name) {
        double d = 0;
        if (this->FieldIndex(name) < 0 || FAILED(this->ImplGetFieldDouble(name, &d))) return 0;
        return d;
    }
    DATE Date(const char* name) {
        double d = 0;
        if (this->FieldIndex(name) < 0 || FAILED(this->ImplGetFieldDate(name, &d))) return 0;
        return d;
    }
    std::string KeyValue() { return Text(this->KeyFieldName.GetString()); }
    HRESULT GetFieldText(const char* name, BSTR* pVal) {
        return Call([&] { return this->ImplGetField(name, pVal); });
    }
    HRESULT GetFieldText(const std::string& name, BSTR* pVal) { return GetFieldText(name.c_str(), pVal); }
    HRESULT GetFieldLong(const char* name, LONG* pVal) {
        return Call([&] { return this->ImplGetFieldLong(name, pVal); });
    }
    HRESULT GetFieldDouble(const char* name, double* pVal) {
        return Call([&] { return this->ImplGetFieldDouble(name, pVal); });
    }
    HRESULT GetFieldDate(const char* name, DATE* pVal) {
        return Call([&] { return this->ImplGetFieldDate(name, pVal); });
    }
    HRESULT PutFieldText(const char* name, const std::string& value) {
        BSTR b = AnsiBstr(value);
        HRESULT hr = Call([&] { return this->ImplPutField(name, b); });
        SysFreeString(b);
        return hr;
    }
    // The company of the record: its own "co", else its parent's.
    std::string CompanyCode() {
        if (this->FieldIndex("co") >= 0) {
            std::string co = Text("co");
            if (!co.empty()) return co;
        }
        if (!this->m_pParent) return std::string();
        BSTR co = nullptr;
        BSTR name = AnsiBstr("co");
        HRESULT hr = this->m_pParent->get_Field(name, &co);
        SysFreeString(name);
        if (FAILED(hr)) {
            SetErrorInfo(0, nullptr);
            return std::string();
        }
        std::string text = BstrToAnsi(co);
        SysFreeString(co);
        return text;
    }
    // A record without a parent takes the settings' data source.
    void EnsureDsn() {
        if (!this->m_pParent && this->m_strDSN.IsEmpty()) this->m_strDSN = SettingsDsn().c_str();
    }

    // ---- IKVTEntity: the members whose rules are the components' own; the rest forward to the
    // framework (IKVTEntityForward).
    HRESULT GetSecurityInfo(BSTR bstrObjectType, LONG* bIsEmptyParent, LONG* bCanEnumerateChildren,
                            BSTR* bstrReadOnlyFields, BSTR* bstrNoAccessFields,
                            BSTR* bstrEnumerateChildFilter, LONG* nRecordSecurity) override {
        return Call([&] {
            int empty = 0, canEnumerate = 0;
            HRESULT hr =
                this->ImplGetSecurityInfo(bstrObjectType, &empty, &canEnumerate, bstrReadOnlyFields,
                                          bstrNoAccessFields, bstrEnumerateChildFilter, nRecordSecurity);
            if (bIsEmptyParent) *bIsEmptyParent = empty;
            if (bCanEnumerateChildren) *bCanEnumerateChildren = canEnumerate;
            return hr;
        });
    }
    // The user given to the record or its parents; without one, the installation's user as the
    // system object gives it.
    HRESULT get_User(IKVTEntity** pVal) override {
        HRESULT hr = Call([&] { return this->ImplGetUser(pVal); });
        if (FAILED(hr) || !pVal || *pVal) return hr;
        CLSID clsid;
        hr = CLSIDFromProgID(u"VoskSystem.System", &clsid);
        if (FAILED(hr)) return hr;
        IKVTEntity* system = nullptr;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&system));
        if (FAILED(hr)) return hr;
        hr = system->get_User(pVal);
        system->Release();
        return hr;
    }
    HRESULT FillFilteredCollection(BSTR bstrClsid, BSTR bstrFilter, IKVTCollection* pUse,
                                   IKVTCollection** ppCollection) override {
        return FillFilteredCollectionWithSort(bstrClsid, bstrFilter, nullptr, pUse, ppCollection);
    }
    HRESULT get_XCollection(BSTR bstrClassId, BSTR bstrFilter, IKVTCollection** ppCollection) override {
        if (ppCollection) *ppCollection = nullptr;
        return FillFilteredCollection(bstrClassId, bstrFilter, nullptr, ppCollection);
    }
    HRESULT canDelete(BSTR bstrROWGUID, LONG* pVal) override {
        return Call([&] { return this->ImplCanDelete(bstrROWGUID, pVal); });
    }
    // Records of a class below this one, into pUse when given, else into the collection already
    // in *ppCollection, else into a new collection of the components (which scripts can walk).
    // Of this record's own class, this record stands for the class under its parent (the
    // framework's prototype); of another class, a new record of that class below this one does.
    // Every record handed out holds its parent.
    HRESULT FillFilteredCollectionWithSort(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrSort,
                                           IKVTCollection* pUse, IKVTCollection** ppCollection) override {
        return Call([&]() -> HRESULT {
            if (!ppCollection) return E_POINTER;
            IKVTCollection* coll = pUse ? pUse : *ppCollection;
            bool fresh = false;
            if (!coll) {
                CComObject<CRecordCollection>* made = nullptr;
                HRESULT hr = NewCollection(&made);
                if (FAILED(hr)) return hr;
                made->put_ClassId(bstrClsid);
                coll = made;
                fresh = true;
            }
            LONG before = 0;
            coll->get_Count(&before);
            const RecordDesc* desc = FindDesc(BstrToAnsi(bstrClsid));
            IKVTEntity* parent = desc == &T::Desc() ? static_cast<IKVTEntity*>(this->m_pParent) : Self();
            HRESULT hr;
            if (desc == &T::Desc()) {
                IKVTCollection* out = coll;
                hr = this->ImplFillFilteredCollectionWithSort(bstrClsid, bstrFilter, bstrSort, coll, &out);
                if (out != coll && out) out->Release();
            } else {
                IKVTCollection* out = coll;
                CString progId(BstrToAnsi(bstrClsid).c_str());
                std::string filter = BstrToAnsi(bstrFilter), sort = BstrToAnsi(bstrSort);
                hr = this->ImplLoadCollectionWithSort(progId, &out, -1, filter.c_str(),
                                                      sort.empty() || sort == "0" ? nullptr : sort.c_str());
            }
            if (SUCCEEDED(hr)) {
                // The framework lists records with an uncounted parent; these are handed out.
                if (parent) coll->put_Owner(parent);
                LONG n = 0;
                coll->get_Count(&n);
                for (LONG i = before; i < n && parent; ++i) {
                    IKVTEntity* item = nullptr;
                    if (SUCCEEDED(coll->get_ItemByIx(i, &item))) {
                        item->put_Parent(parent);
                        item->Release();
                    }
                }
            }
            if (FAILED(hr)) {
                if (fresh) coll->Release();
                return hr;
            }
            if (fresh) {
                *ppCollection = coll;
            } else if (coll == pUse && coll != *ppCollection) {
                coll->AddRef();
                *ppCollection = coll;
            }
            return S_OK;
        });
    }

    // ---- the framework's operations that change what the record holds: each moves the record's
    // revision once it is done (every typed write of a field goes through ImplPutFieldV, a parent
    // given with a reference through ImplPutParentNoAddRef).
    HRESULT Init() override { return Revising(CKVTEntityBase::Init()); }
    HRESULT ImplLoad(BSTR bstrEntityID, LONG nLoadFlag) override {
        return Revising(CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag));
    }
    HRESULT ImplLoadByDate(BSTR bstrEntityID, LONG nLoadFlag, double dtEffectiveDate) override {
        return Revising(CKVTEntityBase::ImplLoadByDate(bstrEntityID, nLoadFlag, dtEffectiveDate));
    }
    HRESULT ImplInitEmpty() override { return Revising(CKVTEntityBase::ImplInitEmpty()); }
    HRESULT ImplRefresh() override { return Revising(CKVTEntityBase::ImplRefresh()); }
    HRESULT ImplAbandonEdits() override { return Revising(CKVTEntityBase::ImplAbandonEdits()); }
    HRESULT ImplDelete() override { return Revising(CKVTEntityBase::ImplDelete()); }
    HRESULT ImplForceNewObject() override { return Revising(CKVTEntityBase::ImplForceNewObject()); }
    HRESULT ImplSaveChanges() override { return Revising(CKVTEntityBase::ImplSaveChanges()); }
    HRESULT ImplPutFieldV(const char* name, VARIANT newVal) override {
        return Revising(CKVTEntityBase::ImplPutFieldV(name, newVal));
    }
    HRESULT ImplPutParentNoAddRef(IKVTEntity* pParent) override {
        return Revising(CKVTEntityBase::ImplPutParentNoAddRef(pParent));
    }
    HRESULT ImplPutMode(LONG newVal) override { return Revising(CKVTEntityBase::ImplPutMode(newVal)); }

protected:
    HRESULT Revising(HRESULT hr) {
        this->Revised();
        return hr;
    }
    HRESULT Error(HRESULT hr, IKVTEntity* pEntity) override { return CKVTEntityBase::Error(hr, pEntity); }
    HRESULT Error(HRESULT hr, CException* e, const char* step) override {
        return Publish(CKVTEntityBase::Error(hr, e, step));
    }
    HRESULT Error(HRESULT hr, const char* text, const char* extended) override {
        return Publish(CKVTEntityBase::Error(hr, text, extended));
    }

    // Runs one framework call on the record's data source; nothing thrown crosses the COM edge.
    // f is handed on by address to RunOp, compiled once per class: each call site adds only the
    // small function that calls its f, not another copy of the error handling.
    template <class F>
    HRESULT Call(F&& f) noexcept {
        using Fn = std::remove_reference_t<F>;
        return RunOp(&CallOf<Fn>, const_cast<void*>(static_cast<const void*>(std::addressof(f))));
    }
    // Members that act on records run as the others do.
    template <class F>
    HRESULT RecordCall(F&& f) noexcept {
        return Call(std::forward<F>(f));
    }
    // A flag out-parameter: answered with the framework's int.
    template <class F>
    HRESULT FlagCall(LONG* pVal, F&& f) noexcept {
        if (!pVal) return E_POINTER;
        return Call([&] {
            int v = 0;
            HRESULT hr = f(&v);
            *pVal = v;
            return hr;
        });
    }

private:
    template <class Fn>
    static HRESULT CallOf(void* f) {
        return (*static_cast<Fn*>(f))();
    }
    // Kept out of line, so that every member calls this one copy.
    [[gnu::noinline]] HRESULT RunOp(HRESULT (*op)(void*), void* f) noexcept {
        try {
            EnsureDsn();
            return op(f);
        } catch (const _com_error& e) {
            return Publish(CKVTEntityBase::Error(e.Error(), "Unexpected failure.", ""));
        } catch (CException* e) {
            return Publish(CKVTEntityBase::Error(E_FAIL, e, "Unexpected failure."));
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    HRESULT Publish(HRESULT hr) {
        if (FAILED(hr)) {
            std::string desc = this->LastError.GetString();
            if (!this->LastErrorExtended.IsEmpty())
                desc += std::string("\n") + this->LastErrorExtended.GetString();
            BSTR d = AnsiBstr(desc);
            vosk::atl::ReportError(T::GetObjectCLSID(), d ? d : u"", 0, nullptr, GUID_NULL, hr);
            SysFreeString(d);
        }
        return hr;
    }

    // FoldedKeyTexts' last answer: the names are compared by address (a class's descriptor's
    // own strings).
    struct KeyTexts {
        bool valid = false;
        std::uint32_t revision = 0;
        const char* name1 = nullptr;
        const char* name2 = nullptr;
        std::string texts;
    };
    std::mutex m_keyTextsLock;
    KeyTexts m_keyTexts;

    static inline bool s_initialized = false;
    static inline CKVTFieldInfoArray s_fieldInfo;
    static inline CMapStringToPtr s_fieldMap;
    static inline CKVTFieldNames s_fieldNames;
    static inline CArray<int, int> s_intArray;
    static inline int s_intValue = -1;
    static inline CCriticalSection s_lock;
    static inline CString s_entityName;
};

// Loads the records of class C below `parent` (matching `where`, a SQL condition that may be
// empty, in `order` or the class's own) into a new collection of the components, as the
// framework lists a class's records under a parent: by the parent's values of C's parent columns.
template <class C, class P>
HRESULT LoadRecords(P* parent, const std::string& where, IKVTCollection** out,
                    const std::string& order = std::string()) {
    if (!out) return E_POINTER;
    *out = nullptr;
    BSTR classId = AnsiBstr(C::Desc().progId);
    BSTR filter = AnsiBstr(where.empty() ? "0" : where);
    BSTR sort = AnsiBstr(order.empty() ? "0" : order);
    HRESULT hr = parent->FillFilteredCollectionWithSort(classId, filter, sort, nullptr, out);
    SysFreeString(classId);
    SysFreeString(filter);
    SysFreeString(sort);
    return hr;
}

// The first record of class C below `parent` that matches `where` (null when none).
template <class C, class P>
HRESULT LoadRecord(P* parent, const std::string& where, IKVTEntity** out,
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
// Writers of a stored field under a property's name.
#define VOSK_RECORD_PUT_TEXT(Name, column)                                          \
    HRESULT put_##Name(BSTR newVal) override {                                      \
        return this->Call([&] { return this->ImplPutField(column, newVal); });      \
    }
#define VOSK_RECORD_PUT_LONG(Name, column)                                          \
    HRESULT put_##Name(LONG newVal) override {                                      \
        return this->Call([&] { return this->ImplPutFieldLong(column, newVal); });  \
    }
#define VOSK_RECORD_PUT_DATE(Name, column)                                          \
    HRESULT put_##Name(DATE newVal) override {                                      \
        return this->Call([&] { return this->ImplPutFieldDate(column, newVal, 0); }); \
    }

// The common declarations of a record class Class with interface Itf: its registration script,
// its COM map, its table (by ProgID) and its error reporting.
#define VOSK_RECORD_CLASS(Class, Itf, ProgId, Idr) \
    DECLARE_REGISTRY_RESOURCEID(Idr)               \
    VOSK_RECORD_COM_MAP(Class, Itf)                \
    static const RecordDesc& Desc() {              \
        static const RecordDesc& desc = DescOf(ProgId); \
        return desc;                               \
    }                                              \
    using CRecordEntity<Class, Itf>::Error;

// The COM map of a record class: its own interface, IKVTEntity, IDispatch, error info and the
// free-threaded marshaler.
#define VOSK_RECORD_COM_MAP(Class, Itf)                          \
    BEGIN_COM_MAP(Class)                                         \
    COM_INTERFACE_ENTRY(Itf)                                     \
    COM_INTERFACE_ENTRY2(IKVTEntity, Itf)                        \
    COM_INTERFACE_ENTRY2(IDispatch, Itf)                         \
    COM_INTERFACE_ENTRY(ISupportErrorInfo)                       \
    COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(m_pUnkMarshaler) \
    END_COM_MAP()

}  // namespace vosk::components
