// CEQLHelper: serves many owners' child collections from one load per block of owners.
//
// Asked for the records of a class that belong to one owner, the helper loads a block: the
// records of that class the filter selects (in the context of the helper's parent) whose field
// "id" runs from the asking owner's id up to the owner at which the block's row limit falls
// (every record of that last owner included), in the order of "id". It groups them in memory by
// "id" and answers this and later requests for owners of the block from it: each request gets a
// new generic collection (VoskSystem.GenericCollection) holding the owner's records, in the order
// in which the load listed them. Collections handed out for the same owner share the same entity
// objects. A payroll asks for its employees in the order of their ids, so one block serves a run
// of employees and the helper never holds more than one block per class and filter: its memory
// does not grow with the company. An owner after the block starts the next block (the one held is
// dropped first); an owner inside it with no records of its own there has none (no query), when
// its id and the block's bounds are plain (ASCII letters, digits, blanks: ordered here as both
// back ends order them); an owner before it, or one inside it whose place is not sure so, is
// answered by a read of its own records, which leaves the block in place.
//
// A block lives, with a reference on each record, until the next block of its class and filter
// or the helper's end. It is dropped and read again when this process's framework has written to
// the class's table since (a save or delete of a record of it), or when the database was changed
// outside the framework (another process, a statement of its own) since:
// outside/voskole/tablewrites.h. So a record added or removed through one employee, or by anyone
// else, is seen by the next list that asks, while the framework's own writes to other tables
// (paychecks during a payroll) leave the block in place. So do committed updates in place through
// the block's own records (a paycheck's deductions and deposits it marks as paid) when the
// columns they changed are none that the block's read chooses or orders its rows by: the records
// hold the rows as they are. An update through any other object, or rolled back, is a write as
// any other. A class whose load text its class adapts
// (so that it cannot be listed by "id") is loaded whole, as one block. A later Parent does not
// reload what is cached. The parent is held without a reference (it owns the helper).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"
#include "outside/voskole/collectionbase.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"

class CEQLHelper : public CComObjectRootEx<CComMultiThreadModel>,
                   public CComCoClass<CEQLHelper, &CLSID_EQLHelper>,
                   public IDispatchImpl<IKVTQLHelper, &IID_IKVTQLHelper, &LIBID_VOSKEMPLOYEELib, 1, 0,
                                        CKVTEntityTypeInfoHolder> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_EQLHelper)

    BEGIN_COM_MAP(CEQLHelper)
    COM_INTERFACE_ENTRY(IKVTQLHelper)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease() {
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
        m_pUnkMarshaler = nullptr;
    }
    ~CEQLHelper() override;

    // The entity in whose context records are loaded; no reference is taken.
    HRESULT put_Parent(IKVTEntity* newVal) override {
        m_pParent = newVal;
        return S_OK;
    }
    // A new generic collection of the records of class bstrDataType (a ProgID or class id) whose
    // field "id" is exactly bstrID, among those bstrFilter selects. Empty when there are none.
    HRESULT get_QLColl(BSTR bstrDataType, BSTR bstrID, BSTR bstrFilter, IDispatch** pVal) override;
    // The same records added to a collection of the caller's, for a caller in this library that
    // keeps them in a collection of its own kind: no collection is made only to be copied.
    HRESULT AddOwnerRecords(BSTR bstrDataType, BSTR bstrID, BSTR bstrFilter, IKVTCollection* into);

    // The number of records a block is cut at (every record of the owner it ends on is taken as
    // well), for the whole process; 0 puts back the default. For tests of the blocks' edges.
    static void SetBlockRows(long rows);
    // Blocks of the table's records dropped by this process's helpers because a write they do not
    // hold came (not those that the next block replaced).
    static std::uint64_t StaleBlocks(const CString& table);
    // The same count as a counter that stays good for the process, for a caller that reads it often.
    static const std::atomic<std::uint64_t>& StaleCounter(const CString& table);
    // What a block of the table's records takes for a change made outside the framework.
    static const vosk::voskole::TableWatch& WatchOf(const CString& table);

private:
    // A block: owner id -> that owner's records, in load order, with the table they were read
    // from and the table's write count before the read, and the owners the block covers.
    // Ids hashed as they are compared (exactly), so a request's id is looked up as it came.
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view id) const noexcept {
            return std::hash<std::u16string_view>{}(id);
        }
    };
    struct OwnerMap {
        // By id: a request looks its owner up in a block of some hundreds, and no caller walks
        // the owners in order.
        std::unordered_map<std::u16string, std::unique_ptr<CEntityArray>, IdHash, std::equal_to<>> owners;
        CString table;
        std::uint64_t writes = 0;
        // The table's write counts, found once by its name when the block is read (a table's
        // counts live as long as the process): a look reads the count of the moment without
        // finding the table again. Empty when the block has no table.
        std::optional<vosk::voskole::TableWrites> tableWrites;
        CString dsn;                // the data source they were read from
        std::uint64_t outside = 0;  // its changes made outside the framework before the read
        const vosk::voskole::TableWatch* watch = nullptr;  // what counts as such a change
        // The data source's changes made outside the framework that the block must take for its own.
        std::uint64_t OutsideChanges() const {
            return watch ? watch->OutsideChanges(dsn) : vosk::voskole::OutsideChangeCount(dsn);
        }
        bool whole = false;         // every record the filter selects (no range)
        // The records' own objects, for updates in place through them, and the read's text in
        // upper case (its conditions and order), which the columns they changed must not name;
        // none when a write came while the block was read.
        std::unordered_set<const void*> records;
        std::string readText;
        bool takesUpdates = false;
        // Whether the block still holds the rows as a read now would give them.
        bool StillCurrent();
        std::u16string first;       // the owner the block was read for (its first id)
        std::u16string last;        // the last owner in it; empty when the block runs to the end
    };

    // A record of the class named by `bstrDataType` (a ProgID or a braced class id) that loads
    // its rows, under this helper's parent.
    HRESULT CreateLoader(BSTR bstrDataType, _com_ptr_t<IKVTEntity>& loader);
    // Loads the block of the class's records the filter selects that starts at owner `first`
    // and groups it by owner id. Nothing is kept when any step fails.
    HRESULT Load(BSTR bstrDataType, BSTR bstrFilter, const std::u16string& first, std::unique_ptr<OwnerMap>* owners);
    // Adds to `into` the records of one owner read for it alone (not kept).
    HRESULT AddOwnRows(BSTR bstrDataType, BSTR bstrFilter, const std::u16string& owner, IKVTCollection* into);

    IUnknown* m_pUnkMarshaler = nullptr;
    IKVTEntity* m_pParent = nullptr;
    // Load key (data type text, a line feed, filter text) -> the block held.
    // By class and filter (a few per company); no caller walks them in order.
    std::unordered_map<std::u16string, std::unique_ptr<OwnerMap>> QLCache;
    std::u16string m_key;  // the key of the request being answered (a buffer kept for it)
    // One caller at a time fills or reads the cache.
    std::mutex m_lock;
};
