#include "employee/runtime/EQLHelper.h"

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <new>
#include <string_view>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/fieldreads.h"
#include "outside/voskole/siblinglist.h"
#include "outside/voskole/tablewrites.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/objbase.h"
#include "platform/com/safearray.h"
#include "platform/mfc/winapp.h"

namespace {

std::u16string Text(BSTR b) {
    return b ? std::u16string(b, SysStringLen(b)) : std::u16string();
}

constexpr DWORD kAnyContext =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Records a block is cut at: a few hundred. A job of the queue pays a hundred employees under a
// company of its own, whose helper reads its own blocks, so most of a larger block was read and
// made into records for nothing; a company of ten thousand employees paid at once takes some tens
// of blocks per class, two statements each.
constexpr long kDefaultBlockRows = 250;
std::atomic<long> g_blockRows{kDefaultBlockRows};

// A filter given to a load: none when null, empty or "0", as the framework reads it.
bool Given(const std::u16string& filter) {
    return !filter.empty() && filter != u"0";
}

// A text as an SQL literal.
std::u16string Quoted(const std::u16string& text) {
    std::u16string q = u"'";
    for (char16_t c : text) {
        if (c == u'\'') q += c;
        q += c;
    }
    return q + u"'";
}

// `filter` (when given) and `condition`, as one filter.
std::u16string And(const std::u16string& filter, const std::u16string& condition) {
    return Given(filter) ? u"(" + filter + u") AND " + condition : condition;
}

// Compares two ids as the database's text keys compare: letters without regard to case, trailing
// blanks not counted. Only used to tell whether an owner falls inside a block; a wrong answer
// costs a read, never a record.
int CompareIds(std::u16string_view a, std::u16string_view b) {
    while (!a.empty() && a.back() == u' ') a.remove_suffix(1);
    while (!b.empty() && b.back() == u' ') b.remove_suffix(1);
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Whether the comparison above orders `id` among other such ids as both back ends' text keys do:
// ids of ASCII letters, digits and blanks (blanks sort before digits, digits before letters, and
// letters without regard to case under the database file's collation and the server's alike).
// An owner's place in a block is taken from it only then.
bool PlainId(std::u16string_view id) {
    for (char16_t c : id)
        if (!(c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    return true;
}

// The field "id" of each row a listing gave (the fifth column: the list's own four come first),
// and the number of rows; a listing with no rows has one row of empty cells and answers 0.
std::u16string LastListedId(const VARIANT& listing, long* rows) {
    *rows = 0;
    if (listing.vt != (VT_ARRAY | VT_VARIANT) || !listing.parray) return {};
    LONG upper = -1, columns = -1;
    if (FAILED(SafeArrayGetUBound(listing.parray, 1, &upper)) ||
        FAILED(SafeArrayGetUBound(listing.parray, 2, &columns)) || columns < 4)
        return {};
    LONG index[2] = {upper, 4};
    VARIANT cell;
    VariantInit(&cell);
    if (FAILED(SafeArrayGetElement(listing.parray, index, &cell))) return {};
    std::u16string id;
    if (cell.vt == VT_BSTR) id = Text(cell.bstrVal);
    const bool empty = cell.vt == VT_EMPTY || cell.vt == VT_NULL;
    VariantClear(&cell);
    *rows = upper == 0 && empty ? 0 : upper + 1;
    return id;
}

// Whether `text` (upper case) names any of `columns` (upper case, each followed by a comma) as a
// word of its own, or they hold the owner's id, by which every block is grouped.
bool NamesAnyColumn(const std::string& text, const std::string& columns) {
    auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::size_t from = 0;
    while (from < columns.size()) {
        std::size_t end = columns.find(',', from);
        if (end == std::string::npos) end = columns.size();
        const std::string name = columns.substr(from, end - from);
        from = end + 1;
        if (name.empty()) continue;
        if (name == "ID") return true;
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
            if ((at == 0 || !wordChar(text[at - 1])) &&
                (at + name.size() == text.size() || !wordChar(text[at + name.size()])))
                return true;
    }
    return false;
}

// The record's "id" as its get_Field answers it. The framework's records hold it as a key column
// without a read rule of its own: an ASCII text is read where it is stored (the field found once
// per class, the same characters in every code page); any other text, and a record of another
// kind, through the interface.
HRESULT OwnerIdOf(IKVTEntity* item, CKVTEntityBase* part, BSTR idField, std::u16string* id) {
    static const vosk::voskole::FieldSite kId("id");
    if (part) {
        CString text;
        if (SUCCEEDED(vosk::voskole::ReadFieldText(*part, kId, &text))) {
            const char* p = text.GetString();
            const int n = text.GetLength();
            bool ascii = true;
            for (int i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(p[i]) < 0x80;
            if (ascii) {
                id->assign(p, p + n);
                return S_OK;
            }
        }
    }
    BSTR b = nullptr;
    HRESULT hr = item->get_Field(idField, &b);
    if (SUCCEEDED(hr)) *id = Text(b);
    SysFreeString(b);
    return hr;
}

std::string Upper(const CString& text) {
    std::string out(text.GetString());
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool CEQLHelper::OwnerMap::StillCurrent() {
    if (tableWrites) {
        const std::uint64_t now = tableWrites->Count();
        if (now != writes) {
            if (!takesUpdates ||
                !vosk::voskole::OnlyUpdatesSince(table, writes, now, [this](const void* record, const std::string& columns) {
                    return records.count(record) != 0 && !NamesAnyColumn(readText, columns);
                }))
                return false;
            writes = now;
        }
    }
    return dsn.IsEmpty() || OutsideChanges() == outside;
}

namespace {

struct StaleCounts {
    std::mutex lock;
    // upper case; the entries are never removed, so a counter handed out stays good
    std::map<std::string, std::atomic<std::uint64_t>, std::less<>> byTable;
};
StaleCounts& TheStaleCounts() {
    static auto* counts = new StaleCounts;  // never destroyed: lists may be asked for during exit
    return *counts;
}

std::atomic<std::uint64_t>& StaleCountOf(const CString& table) {
    StaleCounts& counts = TheStaleCounts();
    std::lock_guard<std::mutex> guard(counts.lock);
    return counts.byTable[Upper(table)];
}

}  // namespace

const std::atomic<std::uint64_t>& CEQLHelper::StaleCounter(const CString& table) {
    return StaleCountOf(table);
}

std::uint64_t CEQLHelper::StaleBlocks(const CString& table) {
    return StaleCounter(table).load();
}

const vosk::voskole::TableWatch& CEQLHelper::WatchOf(const CString& table) {
    return vosk::voskole::TableWatch::For({table.GetString(), "EInfo"}, false);
}

void CEQLHelper::SetBlockRows(long rows) {
    g_blockRows = rows > 0 ? rows : kDefaultBlockRows;
}

CEQLHelper::~CEQLHelper() {
    m_pParent = nullptr;
    // The owner maps free their arrays, which release their records.
    QLCache.clear();
}

HRESULT CEQLHelper::CreateLoader(BSTR bstrDataType, _com_ptr_t<IKVTEntity>& loader) {
    CLSID clsid = GUID_NULL;
    vosk::voskole::ClassIdOf(static_cast<const OLECHAR*>(bstrDataType), &clsid);
    IKVTEntity* made = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, kAnyContext, IID_IKVTEntity, reinterpret_cast<void**>(&made));
    if (FAILED(hr)) return hr;
    loader.Attach(made);
    // A loader that refuses the parent still loads, without its context.
    made->put_Parent(m_pParent);
    return S_OK;
}

HRESULT CEQLHelper::Load(BSTR bstrDataType, BSTR bstrFilter, const std::u16string& first,
                         std::unique_ptr<OwnerMap>* owners) {
    auto map = std::make_unique<OwnerMap>();
    _com_ptr_t<IKVTEntity> held;
    HRESULT hr = CreateLoader(bstrDataType, held);
    if (FAILED(hr)) return hr;
    IKVTEntity* loader = held.GetInterfacePtr();
    // Counted before the read, so a write while it runs makes the next request read again.
    map->table = vosk::voskole::EntityTableName(loader);
    if (!map->table.IsEmpty()) {
        map->tableWrites.emplace(map->table.GetString());
        map->writes = map->tableWrites->Count();
        // The table's own changes count, and the employees' (a record kept reads its employee):
        // not every employee table's, as other workers' paychecks write some (deductions,
        // insurance) at every check, and the other lists must stay.
        map->watch = &WatchOf(map->table);
    }
    BSTR dsn = nullptr;
    if (SUCCEEDED(loader->get_DSN(&dsn)) && dsn && *dsn) {
        map->dsn = CString(vosk::BstrToAnsi(dsn).c_str());
        map->outside = map->OutsideChanges();
    }
    SysFreeString(dsn);

    // The block's range: from the asking owner to the owner on which the row limit falls, found
    // by listing the ids in order. A class whose load text is its own cannot be listed so and is
    // read whole.
    const std::u16string filter = Text(bstrFilter);
    std::u16string blockFilter = filter;
    CKVTEntityBase* part = vosk::voskole::EntityPart(loader);
    map->whole = !part || part->BuildBulkLoadSQL(nullptr, nullptr).Left(9).CompareNoCase("SELECT * ") != 0;
    if (!map->whole) {
        map->first = first;
        const long limit = g_blockRows;
        const std::u16string from = And(filter, u"id >= " + Quoted(first));
        long rows = 0;
        std::u16string last;
        // The framework's records list their siblings without an array of VARIANTs between; a
        // failure there asks the interface, which reports it.
        hr = vosk::voskole::LastSiblingField(*part, vosk::Utf16ToAnsi(from).c_str(), "id", "id", limit, &rows, &last);
        if (FAILED(hr)) {
            VARIANT listing;
            VariantInit(&listing);
            {
                _bstr_t f(vosk::AllocBstr(from), false), order(u"id"), extra(u"id");
                hr = loader->EnumerateSiblings(f, order, extra, limit, nullptr, 0, &listing);
            }
            last = SUCCEEDED(hr) ? LastListedId(listing, &rows) : std::u16string();
            VariantClear(&listing);
            if (FAILED(hr)) return hr;
        }
        if (rows >= limit) {
            // Cut: the last listed owner closes the block, with all its records.
            map->last = last;
            blockFilter = And(from, u"id <= " + Quoted(last));
        } else {
            blockFilter = from;  // the rest of the owners
        }
    }

    IKVTCollection* coll = nullptr;
    {
        _bstr_t f(vosk::AllocBstr(blockFilter), false);
        hr = loader->FillFilteredCollection(bstrDataType, Given(blockFilter) ? static_cast<BSTR>(f) : bstrFilter,
                                            nullptr, &coll);
    }
    // Updates in place through the records are taken only when nothing was written while they
    // were read, and when the read is the class's own (its conditions and order known).
    if (!map->whole && part && map->tableWrites && map->tableWrites->Count() == map->writes) {
        map->takesUpdates = true;
        map->readText = Upper(part->BuildBulkLoadSQL(vosk::Utf16ToAnsi(blockFilter).c_str(), nullptr));
    }
    if (FAILED(hr)) {
        if (coll) coll->Release();
        return hr;
    }
    if (!coll) return E_FAIL;
    LONG count = 0;
    hr = coll->get_Count(&count);
    BSTR idField = SysAllocString(u"id");
    if (!idField && SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        IKVTEntity* item = nullptr;
        hr = coll->get_ItemByIx(i, &item);
        if (FAILED(hr)) break;
        CKVTEntityBase* record = vosk::voskole::EntityPart(item);
        std::u16string id;
        hr = OwnerIdOf(item, record, idField, &id);
        if (SUCCEEDED(hr)) {
            std::unique_ptr<CEntityArray>& records = map->owners[id];
            if (!records) records = std::make_unique<CEntityArray>();
            records->Add(item);
            if (map->takesUpdates) map->records.insert(record);
        }
        item->Release();
    }
    SysFreeString(idField);
    coll->Release();
    if (FAILED(hr)) return hr;
    *owners = std::move(map);
    return S_OK;
}

HRESULT CEQLHelper::AddOwnRows(BSTR bstrDataType, BSTR bstrFilter, const std::u16string& owner,
                               IKVTCollection* into) {
    _com_ptr_t<IKVTEntity> held;
    HRESULT hr = CreateLoader(bstrDataType, held);
    if (FAILED(hr)) return hr;
    IKVTEntity* loader = held.GetInterfacePtr();
    IKVTCollection* coll = nullptr;
    {
        _bstr_t f(vosk::AllocBstr(And(Text(bstrFilter), u"id = " + Quoted(owner))), false);
        hr = loader->FillFilteredCollection(bstrDataType, f, nullptr, &coll);
    }
    _com_ptr_t<IKVTCollection> rows;
    rows.Attach(coll);
    if (FAILED(hr)) return hr;
    if (!coll) return E_FAIL;
    // Only the records whose id is the owner's text exactly, as a block groups them (the database
    // compares ids without regard to case).
    _bstr_t idField(u"id");
    LONG count = 0;
    hr = coll->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        IKVTEntity* item = nullptr;
        hr = coll->get_ItemByIx(i, &item);
        BSTR id = nullptr;
        if (SUCCEEDED(hr) && item) hr = item->get_Field(idField, &id);
        if (SUCCEEDED(hr) && item && Text(id) == owner) hr = into->Add(item);
        SysFreeString(id);
        if (item) item->Release();
    }
    return hr;
}

HRESULT CEQLHelper::AddOwnerRecords(BSTR bstrDataType, BSTR bstrID, BSTR bstrFilter, IKVTCollection* into) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!into) return E_POINTER;
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        // The type and the filter are kept apart by a character no class name has, so a type that
        // begins another's name cannot borrow that one's records through its filter.
        // (The key is made in a buffer kept for it: no text is allocated per request.)
        std::u16string& key = m_key;
        key.assign(vosk::BstrView(bstrDataType));
        key += u'\n';
        key.append(vosk::BstrView(bstrFilter));
        const std::u16string_view id = vosk::BstrView(bstrID);
        auto cached = QLCache.find(key);
        if (cached != QLCache.end() && !cached->second->StillCurrent()) {
            // Written since: the cached records may miss rows or hold deleted ones.
            StaleCountOf(cached->second->table).fetch_add(1);
            QLCache.erase(cached);
            cached = QLCache.end();
        }
        if (cached != QLCache.end() && !cached->second->whole &&
            cached->second->owners.find(id) == cached->second->owners.end() && id != cached->second->first) {
            const OwnerMap& block = *cached->second;
            const bool inside = CompareIds(id, block.first) > 0 && (block.last.empty() || CompareIds(id, block.last) <= 0);
            const bool before = CompareIds(id, block.first) < 0;
            // An owner inside the block without records of its own in it has none: the block
            // holds every record of its range, and a read would keep only records whose id is
            // the owner's text exactly, as the block groups them. That holds while the place is
            // sure (plain ids on both sides); a company's employees without records of a class
            // (no fringes, a contractor's taxes) then cost no query each.
            if (inside && PlainId(id) && PlainId(block.first) && (block.last.empty() || PlainId(block.last)))
                return S_OK;
            // An owner before the block, or one the block should hold but does not while the ids
            // may compare otherwise than here: its own records, read for it.
            if (inside || before) return AddOwnRows(bstrDataType, bstrFilter, std::u16string(id), into);
            // An owner after the block: the next block starts with it. The block held goes first,
            // so that two are never held at once.
            QLCache.erase(cached);
            cached = QLCache.end();
        }
        if (cached == QLCache.end()) {
            std::unique_ptr<OwnerMap> owners;
            HRESULT hr = Load(bstrDataType, bstrFilter, std::u16string(id), &owners);
            if (FAILED(hr)) return hr;
            cached = QLCache.emplace(key, std::move(owners)).first;
        }
        HRESULT hr = S_OK;
        auto owner = cached->second->owners.find(id);
        if (owner != cached->second->owners.end()) {
            const CEntityArray& records = *owner->second;
            for (INT_PTR i = 0; SUCCEEDED(hr) && i < records.GetSize(); ++i) hr = into->Add(records[i]);
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CEQLHelper::get_QLColl(BSTR bstrDataType, BSTR bstrID, BSTR bstrFilter, IDispatch** pVal) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    try {
        CLSID generic{};
        HRESULT hr = CLSIDFromProgID(u"VoskSystem.GenericCollection", &generic);
        IKVTCollection* coll = nullptr;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(generic, nullptr, kAnyContext, IID_IKVTCollection,
                                  reinterpret_cast<void**>(&coll));
        if (FAILED(hr)) return hr;
        hr = AddOwnerRecords(bstrDataType, bstrID, bstrFilter, coll);
        if (FAILED(hr)) {
            coll->Release();
            return hr;
        }
        *pVal = coll;  // IKVTCollection is the collection's dispatch interface
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

VOSK_OBJECT_ROW(CLSID_EQLHelper, CEQLHelper);
