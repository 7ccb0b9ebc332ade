// The entity framework's record class. Every entity class derives from CKVTEntityBase (through its
// COM adaptor), fills the descriptor in its constructor (table, keys, parent fields, description,
// GUID column, dates, default order) and gets records loaded, held, validated and saved by name.
//
// Field definitions are read once per class from the table's columns (or declared in memory with
// AddFieldToFieldArray) and kept in the class-wide objects that the adaptor hands out. Each object
// keeps its row as loaded and the values put since, so it knows which fields changed and can
// abandon its edits; a save writes only the changed columns, with one parameterised statement text
// per set of columns, so the database layer translates it once however many rows are saved.
//
// The framework works on the calling thread's connection to the entity's data source
// (vosk::voskole::Database in internal.h): a caller that begins a transaction there has the
// framework's loads and saves inside it.
//
// Every Impl operation returns an HRESULT and lets no exception out. Failures leave LastError and
// LastErrorExtended set through the virtual Error operations, which the adaptor overrides to
// publish the thread's COM error information as well.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/kvtmisc/database.h"
#include "platform/com/comdef.h"
#include "platform/com/types.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/sync.h"

class CKVTEntityBase;

namespace vosk::sql {
class Value;
struct Column;
class RowStream;
}
namespace vosk::voskole {
class FieldValues;
struct ColumnMap;
struct RowData;

// A record's FieldValues held inside the record, so a record's making allocates no separate
// object for them. The record's constructor makes them in this room and its destructor ends them
// (entitybase.cpp, where the class is complete and the room's size is checked against it).
class HeldFieldValues {
public:
    HeldFieldValues() = default;
    HeldFieldValues(const HeldFieldValues&) = delete;
    HeldFieldValues& operator=(const HeldFieldValues&) = delete;
    FieldValues* operator->() { return std::launder(reinterpret_cast<FieldValues*>(room_)); }
    const FieldValues* operator->() const { return std::launder(reinterpret_cast<const FieldValues*>(room_)); }
    FieldValues& operator*() { return *operator->(); }
    const FieldValues& operator*() const { return *operator->(); }
    static constexpr std::size_t kRoom = 80;

private:
    friend class ::CKVTEntityBase;
    alignas(8) unsigned char room_[kRoom];
};
}  // namespace vosk::voskole

// A class's field names to their indexes, filled as the class declares its fields. Names match
// without regard to case, folded as the class's field map folds them (Windows-1252 upper case), so
// a read by name is one hash lookup, with no copy of the name.
//
// Most callers name fields with texts that stay where they are (literals, descriptor strings), so
// the class also remembers, by the text's address, which name each recent lookup found: the next
// lookup through the same address compares the text with that name and is done, without hashing.
// A buffer reused for another name simply fails the comparison and is looked up afresh.
//
// A name that Keep handed out needs not even that comparison: its text stays at its address,
// unchanged, for the life of the process, so a lookup remembered by the address is the answer.
class CKVTFieldNames {
public:
    CKVTFieldNames() = default;
    CKVTFieldNames(const CKVTFieldNames&) = delete;
    CKVTFieldNames& operator=(const CKVTFieldNames&) = delete;

    // `name` (in any case) now means `index`; a name declared again takes the later index.
    // Declarations come before lookups (under the class lock, before the class counts as set up).
    void Add(const char* name, int index);
    // The field's index; -1 for a null, empty or unknown name. Safe from several threads at once.
    int Find(const char* name) const;

    // The same text as `name`, held by the framework for the process's life and never written
    // again: every class looks it up at the cost of remembering where it is. The same text gives
    // the same address. Null gives null; once the framework's store is full, `name` itself comes
    // back (it is then looked up as any other text). For names asked for again and again through
    // one place (a column's property), kept there once.
    static const char* Keep(const char* name);

private:
    // Recent lookups: the text's address in the upper bits, the slot found plus one below (for a
    // kept text, the field's index plus one, marked). Each entry is read and written whole, so
    // threads may race on one: a stale or foreign entry only costs the comparison that rejects it.
    // A class names a few hundred texts at most: room for them all, so that texts at addresses
    // that share an entry seldom take turns in it.
    static constexpr std::size_t kRecent = 256;
    static constexpr unsigned kSlotBits = 16;
    mutable std::atomic<std::uint64_t> recent_[kRecent] = {};
    static bool Matches(const std::string& declared, const char* name);
    // Find past the recent lookups: the hash table, remembering the answer in `recent` (if given).
    int FindHashed(const char* name, std::atomic<std::uint64_t>* recent) const;

    // Open addressing over a power-of-two table, at most half full: a lookup is a hash of a few
    // bytes, a mask and, nearly always, one comparison of the whole name.
    struct Slot {
        std::string name;
        std::size_t hash = 0;
        int index = -1;  // -1: an empty slot
    };
    static std::size_t HashOf(std::string_view name);
    static bool Same(std::string_view a, std::string_view b);
    void Grow();
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// A pointer to an entity that holds no reference: for back pointers (parent, owner) that would
// otherwise keep a cycle of objects alive.
class CIKVTEntityNonRefPointer {
public:
    CIKVTEntityNonRefPointer() = default;
    CIKVTEntityNonRefPointer(IKVTEntity* p) : p_(p) {}
    CIKVTEntityNonRefPointer& operator=(IKVTEntity* p) {
        p_ = p;
        return *this;
    }
    operator IKVTEntity*() const { return p_; }
    IKVTEntity* operator->() const { return p_; }
    IKVTEntity* GetInterfacePtr() const { return p_; }
    bool operator!() const { return p_ == nullptr; }

private:
    IKVTEntity* p_ = nullptr;
};

using CKVTFieldInfoArray = CArray<CODBCFieldInfo, CODBCFieldInfo&>;

class CKVTEntityBase {
public:
    CKVTEntityBase();
    virtual ~CKVTEntityBase();
    CKVTEntityBase(const CKVTEntityBase&) = delete;
    CKVTEntityBase& operator=(const CKVTEntityBase&) = delete;

    // ------------------------------------------------------------------------------ descriptor
    // Filled by each class's constructor. TableName may change at run time (a class with several
    // tables switches it by mode); every statement reads it afresh.
    CString TableName;
    CString PreCalcTableName;  // the pre-calculation twin, for classes that keep one (not read here)
    CString KeyFieldName;
    CString Key2FieldName;
    CString ParentFieldName1, ParentFieldName2, ParentFieldName3;
    CString DescFieldName;   // a column or a T-SQL expression over the table's columns
    CString GuidColumnName;  // the record's identity column
    CString GuidFieldNames;  // comma list of further identifier-valued columns
    CString KeyStartDateName, KeyEndDateName;
    CString DefaultOrderBy;  // a whole "order by ..." text

    // ------------------------------------------------------------------------------ state
    CString LastError;
    CString LastErrorExtended;
    IUnknown* m_pUnkMarshaler = nullptr;  // the aggregated free-threaded marshaler, set by the adaptor
    CIKVTEntityNonRefPointer m_pParent;   // the owner, held without a reference
    LONG LinkSide = 0;                    // on which side of a link the parent stands (0 or 1)
    LONG m_nMode = 0;
    CString m_strDSN;           // the data source; empty asks the parent chain, then the default
    LONG m_nUserRights = -1;    // the current user's rights bit mask (all rights unless restricted)
    BYTE m_bInternalState = 0;  // 1 while the object holds its class's fields (from its first use on)
    // The entity's re-entrant lock. Scoped CSingleLock objects over it serialise callers; the same
    // thread may take it again through the entity's own interface.
    CCriticalSection EntitySync;

    // ------------------------------------------------------------------------------ class-wide
    // One set per class, supplied by the adaptor.
    virtual bool GetClassInitialized() = 0;
    virtual void SetClassInitialized() = 0;
    virtual CKVTFieldInfoArray& GetClassFieldInfo() = 0;
    virtual CMapStringToPtr& GetClassFieldMap() = 0;
    virtual CKVTFieldNames& GetClassFieldNames() = 0;
    virtual CArray<int, int>& GetClassIntArray() = 0;
    virtual int& GetClassIntValue() = 0;
    virtual CCriticalSection& GetClassLock() = 0;
    // The name that prefixes the class's save scripts. Filled when the class's fields are first
    // built, unless the class set it before: its C++ class name without the leading "C".
    virtual CString& GetClassEntityName() = 0;
    // The object's IKVTEntity as its clients see it (the controlling object's when aggregated).
    virtual _com_ptr_t<IKVTEntity> GetOuterEntity() = 0;
    // The framework part of a new object of the same class, reference count 0; null on failure.
    virtual CKVTEntityBase* CreateSameClassInstance() = 0;

    // ------------------------------------------------------------------------------ set-up
    // Clears the object and makes sure the class's field definitions exist. Classes without a
    // table override it to declare their fields with AddFieldToFieldArray.
    virtual HRESULT Init();
    // Runs Init once in the object's life (before the first field access or load).
    void CheckInitialized();
    // Forgets the values and the new-object state; keeps the descriptor and the relations (a
    // class's child collections are its own, released by KillChildCollections).
    void ClearState();
    // One empty, clean value for every field of the class. Throws CMemoryException*.
    void ClearFieldStatus();
    // Appends one field to the class's definitions (call under the class lock before
    // SetClassInitialized).
    void AddFieldToFieldArray(CODBCFieldInfo& info);

    // ------------------------------------------------------------------------------ lifecycle
    virtual HRESULT ImplLoad(BSTR bstrEntityID, LONG nLoadFlag);
    virtual HRESULT ImplLoadByDate(BSTR bstrEntityID, LONG nLoadFlag, double dtEffectiveDate);
    virtual HRESULT ImplInitEmpty();
    virtual HRESULT ImplRefresh();
    virtual HRESULT ImplAbandonEdits();
    virtual HRESULT ImplDelete();
    virtual HRESULT ImplClone(int bNewId, IKVTEntity** ppClone);
    virtual HRESULT ImplForceNewObject();
    virtual HRESULT ImplDeleteAttachment();
    HRESULT ImplGetSecurityInfo(BSTR bstrObjectType, int* bIsEmptyParent, int* bCanEnumerateChildren,
                                BSTR* bstrReadOnlyFields, BSTR* bstrNoAccessFields,
                                BSTR* bstrEnumerateChildFilter, LONG* nRecordSecurity);
    virtual HRESULT ImplCanSaveChanges(int* pVal);
    virtual HRESULT ImplPassesIntegretyCheck(int* pVal);
    // Called when a new record is started (InitEmpty, and so a collection's NewItem).
    virtual HRESULT ImplApplyDefaults();
    virtual HRESULT ImplSaveChanges();
    // Called after a successful save.
    virtual HRESULT SavedChanges();
    // The statement ImplSaveChanges would run now, with its values written out, not run. Empty when
    // there is nothing to save. A new record without an identity gets its new GUID here, so the
    // text and a later save agree.
    HRESULT ImplGetSaveChangesSQLString(BSTR* pVal);
    // For a caller that runs the saves of several records as one batch (vosk::voskole::RowBatch):
    // the statement ImplGetSaveChangesSQLString describes, with '?' markers, and its values, not
    // run; S_FALSE (no statement) when there is nothing to save. `insertIdentity` tells that the
    // database numbers the new row. Once the statement ran, ImplSavedInBatch makes the record a
    // stored one, with `identity` (the row's number, when the database numbered it) as its id.
    HRESULT ImplGetSaveStatement(std::string* sql, std::vector<vosk::sql::Value>* params, bool* insertIdentity);
    HRESULT ImplSavedInBatch(const vosk::sql::Value* identity);
    // The query that loads this class's records under the current parent: the parent fields'
    // conditions, `filter` (none when null, empty or "0") and `order` (DefaultOrderBy when null,
    // empty or "0"; "order by" is added when missing).
    virtual CString BuildBulkLoadSQL(const char* filter, const char* order);

    // ------------------------------------------------------------------------------ fields
    virtual HRESULT ImplGetFieldCount(LONG* pnCount);
    virtual HRESULT ImplGetFieldName(LONG nField, BSTR* pVal);
    virtual HRESULT ImplGetFieldType(BSTR bstrFieldName, LONG* pFieldType);
    virtual HRESULT ImplGetFieldPrecision(BSTR bstrFieldName, double* pPrecision);
    // A field name kept for the process's life (CKVTFieldNames::Keep): the cheapest name to read
    // or write a field by. A column's property keeps its column's name once, where it is written.
    static const char* KeptFieldName(const char* name) { return CKVTFieldNames::Keep(name); }
    // Every typed access below goes through ImplGetFieldV / ImplPutFieldV, so a class that
    // overrides those two sees them all.
    virtual HRESULT ImplGetFieldV(const char* name, VARIANT* pvar);
    virtual HRESULT ImplPutFieldV(const char* name, VARIANT newVal);
    virtual HRESULT ImplGetField(const char* name, BSTR* pVal);
    virtual HRESULT ImplPutField(const char* name, BSTR newVal);
    virtual HRESULT ImplGetFieldDouble(const char* name, double* pVal);
    virtual HRESULT ImplPutFieldDouble(const char* name, double newVal);
    virtual HRESULT ImplGetFieldDate(const char* name, double* pVal);
    virtual HRESULT ImplPutFieldDate(const char* name, double newVal, int reserved);
    virtual HRESULT ImplGetFieldBool(const char* name, int* pVal);  // exactly 0 or 1
    virtual HRESULT ImplPutFieldBool(const char* name, int newVal);
    virtual HRESULT ImplGetFieldLong(const char* name, LONG* pVal);
    virtual HRESULT ImplPutFieldLong(const char* name, LONG newVal);
    virtual HRESULT ImplGetFieldInt64(const char* name, LONGLONG* pVal);
    virtual HRESULT ImplPutFieldInt64(const char* name, LONGLONG newVal);
    virtual HRESULT ImplGetIsFieldNull(const char* name, int* pVal);
    virtual HRESULT ImplGetIsDirtyField(BSTR bstrField, int* pVal);
    // 1: read only (the identity column), 2: writable.
    virtual HRESULT ImplGetFieldRights(BSTR bstrField, LONG* pVal);
    virtual HRESULT ImplGetRecordRights(LONG* pVal);
    HRESULT ImplGetGuidColumn(BSTR* pVal);  // the identity column's value

    // ------------------------------------------------------------------------------ record state
    virtual HRESULT ImplGetIsDirty(int* pVal);
    virtual HRESULT ImplPutIsDirty(int newVal);
    virtual HRESULT ImplKeyFieldValue(BSTR* pVal);
    virtual HRESULT ImplKeyFieldValue2(BSTR* pVal);
    virtual HRESULT ImplDescFieldValue(BSTR* pVal);
    virtual HRESULT ImplKeyStartDate(double* pVal);
    virtual HRESULT ImplKeyEndDate(double* pVal);
    virtual HRESULT ImplIsActive(double checkDate, int* pVal);
    virtual HRESULT ImplGetIdentityFieldValue(VARIANT* pVal);
    virtual HRESULT ImplIsLatest(int* pVal);
    virtual HRESULT ImplIsLatest(IKVTCollection* pCollection, int* pVal);
    virtual HRESULT ImplGetIsNewObject(int* pVal);
    virtual HRESULT ImplCanDelete(BSTR bstrROWGUID, LONG* pVal);
    HRESULT ImplGetKeyStartDateName(BSTR* pVal);
    HRESULT ImplGetKeyFieldName(BSTR* pVal);
    HRESULT ImplGetKey2FieldName(BSTR* pVal);

    // ------------------------------------------------------------------------------ context
    virtual HRESULT ImplPutParentNoAddRef(IKVTEntity* pParent);
    virtual HRESULT ImplGetParent(IKVTEntity** ppParent);
    virtual HRESULT ImplPutParent(IKVTEntity* pParent);
    virtual HRESULT ImplGetMode(LONG* pVal);
    virtual HRESULT ImplPutMode(LONG newVal);
    virtual HRESULT ImplGetUser(IKVTEntity** ppUser);
    virtual HRESULT ImplPutUser(IKVTEntity* pUser);
    virtual HRESULT ImplGetDSN(BSTR* pVal);
    virtual HRESULT ImplGetVerbText(BSTR* pVal);
    virtual HRESULT ImplGetAttachment(VARIANT* pVal);
    virtual HRESULT ImplPutAttachment(VARIANT newVal);
    HRESULT ImplGetApplication(IUnknown** ppVal);
    HRESULT ImplPutApplication(IUnknown* pVal);
    HRESULT ImplGetXProperty(BSTR bstrProp, IKVTEntity** ppVal);
    HRESULT ImplGetXProperties(BSTR bstrProp, IKVTCollection** ppVal);
    virtual HRESULT ImplGetDebugDump(BSTR* pVal);
    // The data source this entity works on: its own, else its parent's, else the default.
    CString GetDSN();

    // ------------------------------------------------------------------------------ navigation
    virtual HRESULT ImplGetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** ppdisp);
    virtual HRESULT ImplGetDatedEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode,
                                       double dtEffectiveDate, IDispatch** ppdisp);
    // Rows of the children of class bstrClsid (created with this entity as parent) as a 2-D array
    // of VARIANTs, arr(row, column): column 0 the identity, 1 the key, 2 the second key, 3 the
    // description, 4 on the fields of bstrExtraField in their order.
    virtual HRESULT ImplEnumerateChildren(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrOrder,
                                          BSTR bstrExtraField, LONG nTop, BSTR bstrReserved, LONG nReserved,
                                          VARIANT* pvar);
    // The same for the records of this entity's own class under its parent.
    virtual HRESULT ImplEnumerateSiblings(BSTR bstrFilter, BSTR bstrOrder, BSTR bstrExtraField, LONG nTop,
                                          BSTR bstrReserved, LONG nReserved, VARIANT* pvar);
    // Loads this class's records under this entity's parent into a collection: pUseThisCollection
    // when given, else the one already in *ppCollection, else a new generic collection.
    virtual HRESULT ImplFillFilteredCollection(BSTR bstrClsid, BSTR bstrFilter,
                                               IKVTCollection* pUseThisCollection,
                                               IKVTCollection** ppCollection);
    virtual HRESULT ImplFillFilteredCollectionWithSort(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrSort,
                                                       IKVTCollection* pUseThisCollection,
                                                       IKVTCollection** ppCollection);
    // Loads the children of class progId (a ProgID or a braced CLSID) into *ppCollection,
    // creating a collection when it is null. nMode < 0 passes this entity's own mode.
    virtual HRESULT ImplLoadCollection(CString progId, IKVTCollection** ppCollection, LONG nMode,
                                       const char* filter);
    virtual HRESULT ImplLoadCollectionWithSort(CString progId, IKVTCollection** ppCollection, LONG nMode,
                                               const char* filter, const char* sort);
    virtual HRESULT KillChildCollections();

    // ------------------------------------------------------------------------------ listeners
    // Registrations hold a reference to the listener until it is removed or the entity dies.
    virtual HRESULT ImplAddListener(IKVTListener* pListener);
    virtual HRESULT ImplRemoveListener(IKVTListener* pListener);  // also withdraws its field registrations
    virtual HRESULT ImplAddFieldListener(BSTR bstrField, IKVTListener* pListener);

    // ------------------------------------------------------------------------------ checks
    // Each clears *canSave and appends a message (the given one, or the framework's) to LastError
    // and the field name and a comma to LastErrorExtended when the check fails.
    BOOL CSCIsNotEmpty(const char* field, int* canSave, const char* message = nullptr);
    BOOL CSCIsDateValid(const char* field, int* canSave, const char* message = nullptr);
    // The record's end date, when set, must not lie before its start date; an end date that is
    // not a good date is cleared.
    BOOL CSCCheckFixStartEnd(int* canSave, const char* message = nullptr);
    // Each of the named text fields must hold no line break, tab or other control character:
    // names and addresses go into fixed-width and delimited files, where one would split a
    // record or shift its fields. Every field that holds one is named. The list ends with null.
    BOOL CSCHasNoControlCharacters(const char* const* fields, int* canSave);

    // ------------------------------------------------------------------------------ framework use
    // Fills this (new, same-class) object from one row of a bulk load, taking the row's values.
    void LoadFromRow(vosk::voskole::RowData& row);
    // The index of a field of the class, -1 when it has none.
    int FieldIndex(const char* name);
    // A field's text as this object last loaded or saved it; false when the object holds no
    // stored row (a new record) or the class has no such field.
    bool StoredFieldText(const char* name, CString* text);
    // Writes a value already of the field's kind as a put of it writes it (the same normalising,
    // dirty marking and listeners), without a VARIANT between. The index is FieldIndex's.
    HRESULT StoreFieldValue(int index, vosk::sql::Value value);

protected:
    // Store the texts (null as empty) and return the HRESULT to report. The last virtual
    // operations of the class; the adaptor overrides them to publish COM error information.
    virtual HRESULT Error(HRESULT hr, IKVTEntity* pEntity);  // takes over the other entity's texts
    virtual HRESULT Error(HRESULT hr, CException* e, const char* step);  // deletes e
    virtual HRESULT Error(HRESULT hr, const char* text, const char* extended);
    // Counts the record as stored in its current table: its next save updates the row there
    // rather than inserting one (for a class that knows another writer put the row in place).
    void MarkStored() { isNew_ = false; }

    // Whether class T reads its fields by the framework's rule: neither T nor any class between it
    // and this one overrides ImplGetFieldV (the name then still means this class's member).
    template <class T>
    static constexpr bool ReadsFieldsPlainly() {
        return std::is_same_v<decltype(&T::ImplGetFieldV), HRESULT (CKVTEntityBase::*)(const char*, VARIANT*)>;
    }
    // Set by a COM face whose class reads its fields by the framework's rule
    // (ReadsFieldsPlainly): the typed reads (ImplGetField, ImplGetFieldDouble, ImplGetFieldDate)
    // then take the stored value as it is held, without a VARIANT between. Unset, every typed read
    // passes ImplGetFieldV, so a class's own rule holds for all of them.
    bool plainFieldReads_ = false;

private:
    friend class CKVTEntityBaseAccess;
    HRESULT LoadWhere(const std::string& where, const std::vector<vosk::sql::Value>& params,
                      const char* order, bool* found);
    HRESULT ApplyRow(vosk::voskole::RowData& row);
    HRESULT FieldError(const char* name);
    // The index of the field a caller names (*index), or the unknown field's error.
    HRESULT FieldNamed(BSTR name, int* index);
    HRESULT StoreValue(int index, const VARIANT& value);
    // The typed reads' way past the VARIANT (plainFieldReads_): NULL reads as none(), any other
    // value as `direct` (kind, value, T*) converts it, when it can. S_FALSE leaves the read to
    // the VARIANT (a face that did not set the flag, a value `direct` declines).
    template <class T, class None, class Direct>
    HRESULT ReadDirect(const char* name, T* out, None&& none, Direct&& direct);
    HRESULT StoreCoerced(int index, vosk::sql::Value value);  // StoreValue past the coercion
    bool IsIdentifierField(const CString& name);  // the GUID column or one of GuidFieldNames
    void Notify(int index);
    void InheritParentFields();
    CString ParentConditions();
    bool IdentityWhere(std::string* where, std::vector<vosk::sql::Value>* params);
    // The save statement with '?' markers and its parameters, and (when `literal` is given) the same
    // statement with the values written out. S_FALSE when nothing is to be saved.
    HRESULT BuildSave(std::string* sql, std::string* literal, std::vector<vosk::sql::Value>* params,
                      bool* insertIdentity);
    HRESULT QueryRows(const CString& dsn, const CString& sql, vosk::voskole::RowData* rows);
    // The field each column of the rows fills (-1: none), mapped once per class and column list
    // and kept per class and statement.
    std::shared_ptr<const vosk::voskole::ColumnMap> ColumnFields(const vosk::sql::RowStream& rows);
    HRESULT EnumerateRows(const CString& sql, int extraCount, VARIANT* pvar);
    HRESULT CreateEntity(BSTR progId, LONG nMode, IKVTEntity** pp);
    HRESULT DbError(HRESULT hr, const char* step, const char* message);

    vosk::voskole::HeldFieldValues values_;  // made by the constructor, ended by the destructor
    bool ready_ = false;  // values_ has the class's fields
    // The class's field definitions and names (GetClassFieldInfo, GetClassFieldNames), taken when
    // the object is set up; set whenever ready_ is.
    CKVTFieldInfoArray* classDefs_ = nullptr;
    CKVTFieldNames* classNames_ = nullptr;
    bool isNew_ = true;   // the next save inserts
    bool dirtyRecord_ = false;
    IKVTEntity* parentHeld_ = nullptr;  // counted: the parent given through ImplPutParent
    IKVTEntity* user_ = nullptr;        // counted
    IUnknown* application_ = nullptr;   // counted
    VARIANT attachment_;
    struct Listener {
        IKVTListener* listener;  // counted
        int field;               // -1: the whole entity
    };
    std::vector<Listener> listeners_;
};
