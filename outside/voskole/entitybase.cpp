// CKVTEntityBase: set-up, lifecycle, fields, state, context and checks. Navigation, collections
// and listeners are in entitynav.cpp.
#include "outside/voskole/entitybase.h"

#include <cxxabi.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <typeinfo>

#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/textfold.h"
#include "outside/voskole/bulkvalues.h"
#include "outside/voskole/changelog.h"
#include "outside/voskole/entityaccess.h"
#include "outside/voskole/entityguard.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/fieldreads.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"
#include "platform/sql/unread.h"
#include "platform/com/codepage.h"
#include "platform/com/variant.h"

using vosk::sql::Value;
using vosk::voskole::Kind;
using vosk::voskole::OwnedBstr;

namespace {

CString Upper(const char* name) {
    CString s(name ? name : "");
    s.MakeUpper();
    return s;
}

BSTR AnsiBstr(const char* text) {
    return vosk::AllocBstrFromAnsi(text ? text : "");
}

// The value as the column kind keeps it (the database may hand back a date as text, a decimal as
// an integer).
Value Normalize(Kind kind, const Value& v) {
    if (v.IsNull()) return v;
    switch (kind) {
        case Kind::Date:
            if (v.kind() == Value::Kind::Date) return v;
            if (v.kind() == Value::Kind::Text) {
                auto c = vosk::sql::ParseDateText(v.AsText());
                return c ? Value::Date(*c) : Value::Null();
            }
            return Value::FromOleDate(v.AsDouble());
        case Kind::Double:
            return v.kind() == Value::Kind::Double ? v : Value::Double(v.AsDouble());
        case Kind::Integer:
            return v.kind() == Value::Kind::Integer ? v : Value::Integer(v.AsInteger());
        case Kind::Text:
            return v.kind() == Value::Kind::Text ? v : Value::Text(vosk::voskole::Text(v));
    }
    return v;
}

// Whether the value is already as the column kind keeps it.
bool Normalized(Kind kind, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return true;
        case Value::Kind::Integer:
            return kind == Kind::Integer;
        case Value::Kind::Double:
            return kind == Kind::Double;
        case Value::Kind::Date:
            return kind == Kind::Date;
        case Value::Kind::Text:
            return kind == Kind::Text;
    }
    return false;
}

bool IsEmptyValue(const Value& v) {
    return v.IsNull() ||
           (v.kind() == Value::Kind::Text && v.TextRef().find_first_not_of(' ') == std::string::npos);
}

// Appends a name as UTF-8; an ASCII name (every column's) goes in as it is, without a copy.
void AppendUtf8(std::string* out, const char* ansi) {
    const char* p = ansi ? ansi : "";
    const char* e = p;
    while (*e && static_cast<unsigned char>(*e) < 0x80) ++e;
    if (!*e)
        out->append(p, static_cast<std::size_t>(e - p));
    else
        *out += vosk::voskole::ToUtf8(p);
}

HRESULT VariantToDouble(const VARIANT& v, double* out) {
    // The kinds a field reads as need no conversion.
    switch (v.vt) {
        case VT_NULL:
        case VT_EMPTY:
            *out = 0;
            return S_OK;
        case VT_R8:
            *out = v.dblVal;
            return S_OK;
        case VT_I4:
            *out = static_cast<double>(v.lVal);
            return S_OK;
        default:
            break;
    }
    VARIANT t;
    VariantInit(&t);
    HRESULT hr = VariantChangeType(&t, &v, 0, VT_R8);
    if (FAILED(hr)) {
        hr = VariantChangeType(&t, &v, 0, VT_BOOL);
        if (SUCCEEDED(hr)) {
            *out = t.boolVal ? 1 : 0;
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    *out = t.dblVal;
    return S_OK;
}

// The class's entity name, which prefixes its save scripts: the class name without its leading
// "C" ("CEEdu" gives "EEdu"), found inside whatever object shape wraps the class.
CString EntityNameOf(const CKVTEntityBase& object) {
    const char* mangled = typeid(object).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // The innermost template argument is the class itself.
    std::size_t open = name.rfind('<');
    if (open != std::string::npos) {
        name = name.substr(open + 1);
        std::size_t end = name.find_first_of(",>");
        if (end != std::string::npos) name = name.substr(0, end);
    }
    std::size_t colon = name.rfind("::");
    if (colon != std::string::npos) name = name.substr(colon + 2);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() > 1 && name[0] == 'C' && std::isupper(static_cast<unsigned char>(name[1])))
        name = name.substr(1);
    return CString(name);
}

}  // namespace

// ================================================================================== set-up

static_assert(sizeof(vosk::voskole::FieldValues) <= vosk::voskole::HeldFieldValues::kRoom &&
                  alignof(vosk::voskole::FieldValues) <= alignof(vosk::voskole::HeldFieldValues),
              "a record's room for its field values is too small");

CKVTEntityBase::CKVTEntityBase() {
    ::new (static_cast<void*>(values_.room_)) vosk::voskole::FieldValues();
    VariantInit(&attachment_);
}

CKVTEntityBase::~CKVTEntityBase() {
    for (auto& l : listeners_) l.listener->Release();
    if (parentHeld_) parentHeld_->Release();
    if (user_) user_->Release();
    if (application_) application_->Release();
    VariantClear(&attachment_);
    values_->~FieldValues();
}

HRESULT CKVTEntityBase::Init() {
    ClearState();
    if (!GetClassInitialized()) {
        CSingleLock lock(&GetClassLock(), TRUE);
        // Another object of the class may have built the definitions while this one waited.
        if (!GetClassInitialized()) {
            if (!TableName.IsEmpty()) {
                CKVTRecordset rs(&vosk::voskole::Database(GetDSN()));
                rs.Open((CString("SELECT * FROM ") + TableName + " WHERE 1 = 0").GetString());
                short n = rs.GetODBCFieldCount();
                for (short i = 0; i < n; ++i) {
                    CODBCFieldInfo info;
                    rs.GetODBCFieldInfo(i, info);
                    AddFieldToFieldArray(info);
                }
            }
            if (GetClassEntityName().IsEmpty()) GetClassEntityName() = EntityNameOf(*this);
            SetClassInitialized();
        }
    }
    ClearFieldStatus();
    return S_OK;
}

void CKVTEntityBase::CheckInitialized() {
    if (ready_ && static_cast<INT_PTR>(values_->size()) == classDefs_->GetSize()) return;
    HRESULT hr = Init();
    if (FAILED(hr)) throw _com_error(hr);
    // A class whose own set-up leaves the base's undone still reads its definitions.
    if (!classNames_) {
        classDefs_ = &GetClassFieldInfo();
        classNames_ = &GetClassFieldNames();
    }
    InheritParentFields();
}

void CKVTEntityBase::ClearState() {
    values_->Clear();
    ready_ = false;
    m_bInternalState = 0;
    isNew_ = true;
    dirtyRecord_ = false;
}

void CKVTEntityBase::ClearFieldStatus() {
    try {
        values_->Reset(static_cast<std::size_t>(GetClassFieldInfo().GetSize()));
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    // The class's definitions are the same objects for the object's whole life: kept at hand,
    // so a field access asks the adaptor for neither.
    classDefs_ = &GetClassFieldInfo();
    classNames_ = &GetClassFieldNames();
    ready_ = true;
    m_bInternalState = 1;
    dirtyRecord_ = false;
}

void CKVTEntityBase::AddFieldToFieldArray(CODBCFieldInfo& info) {
    CKVTFieldInfoArray& defs = GetClassFieldInfo();
    INT_PTR index = defs.Add(info);
    GetClassFieldMap().SetAt(Upper(info.m_strName),
                             reinterpret_cast<void*>(static_cast<intptr_t>(index + 1)));
    GetClassFieldNames().Add(info.m_strName.GetString(), static_cast<int>(index));
}

namespace {
// Each byte's upper case as CString::MakeUpper makes it, looked up by the byte.
struct UpperTable {
    unsigned char upper[256];
    UpperTable() {
        for (int c = 0; c < 256; ++c)
            upper[c] = static_cast<unsigned char>(vosk::mfc::ToUpper1252(static_cast<char>(c)));
    }
};
const UpperTable kUppers;

// A byte's share of a name's hash, the same for every byte with the same upper case: the upper
// case maps ASCII to ASCII (letters differing in bit 0x20 only) and other bytes to other bytes,
// so ASCII bytes count with that bit set and the others all alike.
inline std::size_t HashByte(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x80 ? (u | 0x20u) : 0x80u;
}
}  // namespace

// The length and a few bytes spread over the name: a class's names rarely agree on all of them,
// and a lookup then costs a handful of instructions before the one comparison of the whole name.
// The five bytes and the length are packed side by side and mixed by one multiplication, whose
// upper half (where every input bit counts) is folded onto the lower bits the table is indexed by.
std::size_t CKVTFieldNames::HashOf(std::string_view name) {
    const std::size_t n = name.size();
    std::uint64_t packed = static_cast<std::uint64_t>(n) << 40;
    if (n) {
        packed |= static_cast<std::uint64_t>(HashByte(name[0])) |
                  static_cast<std::uint64_t>(HashByte(name[n / 2])) << 8 |
                  static_cast<std::uint64_t>(HashByte(name[n - 1])) << 16 |
                  static_cast<std::uint64_t>(HashByte(name[n / 4])) << 24 |
                  static_cast<std::uint64_t>(HashByte(name[n - 1 - n / 4])) << 32;
    }
    const std::uint64_t h = packed * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

bool CKVTFieldNames::Same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;  // the usual case: the caller spells the name as it was declared
    for (std::size_t i = 0; i < a.size(); ++i)
        if (kUppers.upper[static_cast<unsigned char>(a[i])] != kUppers.upper[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

// `name` is `declared` in any case. Stops at the first difference, so a shorter text is never
// read past its end.
bool CKVTFieldNames::Matches(const std::string& declared, const char* name) {
    // Callers nearly always spell the name as it was declared.
    if (std::strcmp(name, declared.c_str()) == 0) return true;
    const char* d = declared.data();
    const std::size_t n = declared.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = name[i];
        if (c == d[i]) continue;
        if (c == '\0' ||
            kUppers.upper[static_cast<unsigned char>(c)] != kUppers.upper[static_cast<unsigned char>(d[i])])
            return false;
    }
    return name[n] == '\0';
}

void CKVTFieldNames::Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (Slot& s : old) {
        if (s.index < 0) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].index >= 0) i = (i + 1) & mask;
        slots_[i] = std::move(s);
    }
}

void CKVTFieldNames::Add(const char* name, int index) {
    if (index < 0) return;  // an empty slot's mark, never a field's index
    // The slots move or change meaning: what was remembered no longer holds, here or at the
    // places that keep a field's index (vosk::voskole::FieldSite).
    for (auto& r : recent_) r.store(0, std::memory_order_relaxed);
    vosk::voskole::NoteFieldDeclared();
    std::string_view n(name ? name : "");
    const std::size_t h = HashOf(n);
    if (!slots_.empty()) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask; slots_[i].index >= 0; i = (i + 1) & mask)
            if (slots_[i].hash == h && Same(slots_[i].name, n)) {
                slots_[i].index = index;
                return;
            }
    }
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].index >= 0) i = (i + 1) & mask;
    slots_[i] = Slot{std::string(n), h, index};
    ++count_;
}

namespace {
// The texts CKVTFieldNames::Keep hands out, one after another, each with its terminating NUL.
// Written only past `keptUsed` and under `keptLock`; a text once written is never written again.
constexpr std::size_t kKeptBytes = 64 * 1024;
char keptTexts[kKeptBytes];
std::size_t keptUsed = 0;
std::mutex keptLock;

// Whether `name` points into the kept texts, whose bytes never change once handed out.
inline bool IsKept(const char* name) {
    const auto p = reinterpret_cast<std::uintptr_t>(name);
    const auto begin = reinterpret_cast<std::uintptr_t>(keptTexts);
    return p - begin < kKeptBytes;
}
}  // namespace

namespace {
// The kept texts asked for lately, by their length and a few of their bytes, read without the
// lock: an entry is published after its text is written and a kept text never changes, so any
// thread may take an entry another one wrote once the whole text compares equal.
constexpr unsigned kKeptRecentBits = 10;
std::atomic<const char*> keptRecent[std::size_t{1} << kKeptRecentBits];

std::size_t KeptRecentSlot(const char* text, std::size_t n) {
    auto byte = [text](std::size_t at) { return static_cast<std::uint64_t>(static_cast<unsigned char>(text[at])); };
    const std::uint64_t packed = static_cast<std::uint64_t>(n) << 40 | byte(0) | byte(n / 2) << 8 |
                                 byte(n - 1) << 16 | byte(n / 4) << 24 | byte(n - 1 - n / 4) << 32;
    return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15ull) >> (64 - kKeptRecentBits));
}
}  // namespace

const char* CKVTFieldNames::Keep(const char* name) {
    if (!name || IsKept(name)) return name;
    const std::size_t length = std::strlen(name);
    std::atomic<const char*>* recent = length ? &keptRecent[KeptRecentSlot(name, length)] : nullptr;
    if (recent) {
        const char* seen = recent->load(std::memory_order_acquire);
        if (seen && std::strcmp(seen, name) == 0) return seen;
    }
    static auto* known = new std::unordered_map<std::string, const char*>;  // never destroyed
    std::lock_guard<std::mutex> guard(keptLock);
    const char* kept = nullptr;
    if (auto it = known->find(name); it != known->end()) {
        kept = it->second;
    } else {
        const std::size_t size = length + 1;
        if (size > kKeptBytes - keptUsed) return name;
        char* at = keptTexts + keptUsed;
        std::memcpy(at, name, size);
        keptUsed += size;
        known->emplace(name, at);
        kept = at;
    }
    if (recent) recent->store(kept, std::memory_order_release);
    return kept;
}

namespace {
// In a recent lookup's entry, the mark of a kept text's (CKVTFieldNames::Keep) entry: its lower
// bits hold the field's index plus one rather than the slot, since the text cannot have changed.
constexpr std::uint64_t kKeptIndexMark = 0x8000;

// The recent lookups' table has 2^kRecentBits entries.
constexpr unsigned kRecentBits = 8;

}  // namespace

int CKVTFieldNames::Find(const char* name) const {
    static_assert(kKeptIndexMark < (std::uint64_t{1} << kSlotBits), "the mark lies beside the slot number");
    static_assert((std::size_t{1} << kRecentBits) == kRecent, "an entry is the top bits of the mixed address");
    if (!name) return -1;
    // Addresses that fit beside a slot number are remembered (every user-space address on the
    // platforms built for); any other is simply looked up each time.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name));
    if ((address >> (64 - kSlotBits)) != 0) return FindHashed(name, nullptr);
    // Two entries for each address, side by side: two names a class asks for in turn whose
    // addresses fall on one entry keep both (the newer one in the first). A kept text still
    // remembered (nearly every lookup) is answered here by its entry alone, with nothing saved
    // or called; any other lookup goes on in FindHashed.
    // The entry from all of the address's bits: a multiplication spreads texts a few bytes apart,
    // as a library's literals lie, over the whole table, so the entries a class's names take
    // depend little on where the linker put them and seldom coincide.
    const std::size_t at = static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits));
    const std::uint64_t first = recent_[at].load(std::memory_order_relaxed);
    if ((first >> kSlotBits) == address && (first & kKeptIndexMark))
        return static_cast<int>(first & (kKeptIndexMark - 1)) - 1;
    const std::uint64_t second = recent_[at ^ 1].load(std::memory_order_relaxed);
    if ((second >> kSlotBits) == address && (second & kKeptIndexMark))
        return static_cast<int>(second & (kKeptIndexMark - 1)) - 1;
    return FindHashed(name, &recent_[at]);
}

// Find past a kept text's remembered entry (`recent` is the address's first entry, null when the
// address is not remembered): a remembered entry of any other text, compared again, then the hash
// table, remembering the answer in `recent`. Apart from Find, so that the lookups the recent
// entries answer (nearly all) pay for none of this part's registers.
[[gnu::noinline]] int CKVTFieldNames::FindHashed(const char* name, std::atomic<std::uint64_t>* recent) const {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name));
    // The address is remembered for a text compared again: one that can change (a buffer named
    // again and again). What it holds now is remembered the same way, without asking again
    // whether its text can change (a remembered text compared again is right in any case).
    bool changeable = false;
    if (recent) {
        const std::size_t at = static_cast<std::size_t>(recent - recent_);
        for (std::size_t way = 0; way < 2; ++way) {
            const std::uint64_t kept = recent_[at ^ way].load(std::memory_order_relaxed);
            if ((kept >> kSlotBits) != address) continue;
            // A kept text is still the one remembered: its entry is the answer (another thread
            // may have remembered it since Find looked).
            if (kept & kKeptIndexMark) return static_cast<int>(kept & (kKeptIndexMark - 1)) - 1;
            // Any other is compared again.
            const std::size_t slot = (kept & ((1u << kSlotBits) - 1)) - 1;
            if (slot < slots_.size() && slots_[slot].index >= 0 && Matches(slots_[slot].name, name))
                return slots_[slot].index;
            changeable = true;
            break;
        }
    }
    if (!*name || slots_.empty()) return -1;
    // The answer goes to the first of the address's two entries; what that entry held for another
    // address moves to the second.
    auto remember = [&](std::uint64_t entry) {
        const std::uint64_t older = recent->load(std::memory_order_relaxed);
        if (older != 0 && (older >> kSlotBits) != address)
            recent_[static_cast<std::size_t>(recent - recent_) ^ 1].store(older, std::memory_order_relaxed);
        recent->store(entry, std::memory_order_relaxed);
    };
    std::string_view n(name);
    const std::size_t h = HashOf(n);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask; slots_[i].index >= 0; i = (i + 1) & mask)
        if (slots_[i].hash == h && Same(slots_[i].name, n)) {
            if (recent) {
                const auto index = static_cast<std::uint64_t>(slots_[i].index) + 1;
                if (index < kKeptIndexMark && !changeable && (IsKept(name) || vosk::voskole::IsFixedText(name)))
                    remember((address << kSlotBits) | kKeptIndexMark | index);
                else if (i + 1 < kKeptIndexMark)
                    remember((address << kSlotBits) | (i + 1));
            }
            return slots_[i].index;
        }
    // No such field. A text that cannot change is remembered as unknown too (the index plus one is
    // then 0): records ask for optional fields (a start date, a key) their class lacks over and
    // over. A declaration since clears what was remembered (Add).
    if (recent && !changeable && (IsKept(name) || vosk::voskole::IsFixedText(name)))
        remember((address << kSlotBits) | kKeptIndexMark);
    return -1;
}

namespace {
// The places of a class's descriptor that name a field, for SharedFieldName's memo.
enum NamePlace : unsigned {
    kParent1, kParent2, kParent3, kGuidName, kKeyName, kKey2Name, kStartName, kEndName
};
const char* SharedFieldName(const CString& name, const void* names, NamePlace place);
}  // namespace

int CKVTEntityBase::FieldIndex(const char* name) {
    // A record set up (nearly every lookup) goes straight to its class's names; the set-up is
    // apart, so that the lookup saves no registers for it.
    if (ready_ && static_cast<INT_PTR>(values_->size()) == classDefs_->GetSize()) [[likely]]
        return classNames_->Find(name);
    auto setUpThenFind = [](CKVTEntityBase* self, const char* text) __attribute__((noinline)) {
        self->CheckInitialized();
        return self->classNames_->Find(text);
    };
    return setUpThenFind(this, name);
}

namespace {
// The field of each result column, per class (its field map identifies it). A class's loads name
// the same columns every time, so each column list is mapped by its names once; a statement the
// SQL layer keeps prepared hands out the same column list on every run, so the map is found again
// by that list's identity without comparing names. A list the layer replaces (its table's shape
// changed) is a new identity and is mapped afresh.
struct ColumnMaps {
    struct ByNames {
        std::vector<std::string> names;
        std::shared_ptr<const vosk::voskole::ColumnMap> fields;
    };
    struct ByList {
        // Held weakly: the layer's list is not kept alive here, and while this entry lives no
        // other list can share its identity.
        std::weak_ptr<const std::vector<vosk::sql::Column>> columns;
        std::shared_ptr<const vosk::voskole::ColumnMap> fields;
    };
    struct OfClass {
        std::vector<ByNames> byNames;
        std::vector<ByList> byList;
    };
    std::mutex lock;
    std::unordered_map<const void*, OfClass> byClass;
};
ColumnMaps& TheColumnMaps() {
    static auto* maps = new ColumnMaps;  // never destroyed: entities may load during exit
    return *maps;
}

bool SameList(const std::weak_ptr<const std::vector<vosk::sql::Column>>& kept,
              const std::shared_ptr<const std::vector<vosk::sql::Column>>& list) {
    return !kept.owner_before(list) && !list.owner_before(kept);
}

// Remembers the map of a kept column list. Lists the layer no longer holds go first; a class
// read through ever new statements keeps only its latest few.
void KeepByList(ColumnMaps::OfClass& known, const std::shared_ptr<const std::vector<vosk::sql::Column>>& list,
                const std::shared_ptr<const vosk::voskole::ColumnMap>& fields) {
    auto& lists = known.byList;
    lists.erase(std::remove_if(lists.begin(), lists.end(), [](const ColumnMaps::ByList& e) { return e.columns.expired(); }),
                lists.end());
    if (lists.size() >= 16) lists.erase(lists.begin());
    lists.push_back({list, fields});
}
}  // namespace

std::shared_ptr<const vosk::voskole::ColumnMap> CKVTEntityBase::ColumnFields(const vosk::sql::RowStream& rows) {
    CheckInitialized();
    ColumnMaps& maps = TheColumnMaps();
    const void* cls = &GetClassFieldMap();
    const std::vector<vosk::sql::Column>& columns = rows.Columns();
    std::shared_ptr<const std::vector<vosk::sql::Column>> list = rows.KeptColumns();
    {
        std::lock_guard<std::mutex> guard(maps.lock);
        ColumnMaps::OfClass& known = maps.byClass[cls];
        if (list)
            for (const auto& e : known.byList)
                if (SameList(e.columns, list)) return e.fields;
        for (const auto& e : known.byNames) {
            if (e.names.size() != columns.size()) continue;
            bool same = true;
            for (std::size_t i = 0; same && i < e.names.size(); ++i) same = e.names[i] == columns[i].name;
            if (!same) continue;
            if (list) KeepByList(known, list, e.fields);
            return e.fields;
        }
    }
    std::vector<std::string> names;
    vosk::voskole::ColumnMap map;
    const CKVTFieldInfoArray& defs = GetClassFieldInfo();
    for (const auto& c : columns) {
        names.push_back(c.name);
        int f = FieldIndex(vosk::voskole::FromUtf8(c.name));
        map.fieldOf.push_back(f);
        map.kinds.push_back(f >= 0 ? vosk::voskole::KindOf(defs[f].m_nSQLType) : Kind::Text);
    }
    map.inOrder = static_cast<INT_PTR>(map.fieldOf.size()) == defs.GetSize();
    for (std::size_t c = 0; map.inOrder && c < map.fieldOf.size(); ++c)
        map.inOrder = map.fieldOf[c] == static_cast<int>(c);
    auto shared = std::make_shared<const vosk::voskole::ColumnMap>(std::move(map));
    std::lock_guard<std::mutex> guard(maps.lock);
    ColumnMaps::OfClass& known = maps.byClass[cls];
    // A class reads a few tables at most (by mode); a class that reads ever new column lists
    // keeps only its latest few.
    if (known.byNames.size() >= 8) known.byNames.erase(known.byNames.begin());
    known.byNames.push_back({std::move(names), shared});
    if (list) KeepByList(known, list, shared);
    return shared;
}

HRESULT CKVTEntityBase::FieldError(const char* name) {
    CString ext;
    ext.Format("'%s' is not a field of %s.", name ? name : "",
               TableName.IsEmpty() ? "this record" : TableName.GetString());
    return Error(E_INVALIDARG, "Unknown field.", ext);
}

HRESULT CKVTEntityBase::FieldNamed(BSTR name, int* index) {
    std::string text = vosk::BstrToAnsi(name);
    *index = FieldIndex(text.c_str());
    return *index < 0 ? FieldError(text.c_str()) : S_OK;
}

HRESULT CKVTEntityBase::DbError(HRESULT hr, const char* step, const char* message) {
    return Error(hr, step, message);
}

// ================================================================================== loading

HRESULT CKVTEntityBase::LoadWhere(const std::string& where, const std::vector<Value>& params,
                                  const char* order, bool* found) {
    std::string sql = "SELECT * FROM " + vosk::voskole::ToUtf8(TableName) + " WHERE " + where;
    if (order && *order) sql += std::string(" ") + vosk::voskole::ToUtf8(order);
    // Only the first row is wanted: it is read as the statement steps, and the statement is given
    // back at once.
    std::unique_ptr<vosk::sql::RowStream> rows =
        vosk::voskole::Database(GetDSN()).GetConnection()->Query(sql, params);
    *found = false;
    if (!rows->Next()) return S_OK;
    vosk::voskole::RowData data;
    data.map = ColumnFields(*rows);
    data.rows.push_back(rows->TakeRow());
    rows->Close();
    *found = true;
    return ApplyRow(data);
}

HRESULT CKVTEntityBase::ApplyRow(vosk::voskole::RowData& row) {
    CheckInitialized();
    const CKVTFieldInfoArray& defs = GetClassFieldInfo();
    std::size_t n = static_cast<std::size_t>(defs.GetSize());
    auto& values = row.rows[row.row];
    const vosk::voskole::ColumnMap& map = *row.map;
    const std::vector<int>& fieldOf = map.fieldOf;
    values_->Reset(n);
    // A row of the class's own table comes in field order: it is taken over whole.
    bool inOrder = map.inOrder && values.size() == n && fieldOf.size() == n;
    for (std::size_t c = 0; c < values.size() && c < fieldOf.size(); ++c) {
        int f = fieldOf[c];
        if (f < 0) continue;
        Kind kind = map.kinds[c];
        if (!Normalized(kind, values[c])) values[c] = Normalize(kind, values[c]);
        if (!inOrder) values_->SetLoaded(static_cast<std::size_t>(f), std::move(values[c]));
    }
    if (inOrder) values_->TakeRow(std::move(values));
    isNew_ = false;
    dirtyRecord_ = false;
    return S_OK;
}

void CKVTEntityBase::LoadFromRow(vosk::voskole::RowData& row) {
    ApplyRow(row);
}

namespace {
// 8-4-4-4-12 hexadecimal digits, with or without braces.
bool LooksLikeGuid(const std::string& text) {
    std::string t = text;
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
    }
    return true;
}
}  // namespace

bool CKVTEntityBase::StoredFieldText(const char* name, CString* text) {
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    if (isNew_) return false;
    int i = FieldIndex(name);
    if (i < 0) return false;
    *text = vosk::voskole::FromUtf8(vosk::voskole::Text(values_->Loaded(static_cast<std::size_t>(i))));
    return true;
}

HRESULT CKVTEntityBase::ImplLoad(BSTR bstrEntityID, LONG nLoadFlag) {
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    CString keyName = KeyFieldName.IsEmpty() ? GuidColumnName : KeyFieldName;
    int k = FieldIndex(keyName);
    if (k < 0) return Error(E_FAIL, "This record has no key to load by.", TableName);
    std::string where = vosk::voskole::ToUtf8(keyName) + " = ?";
    std::vector<Value> params{Value::Text(vosk::BstrToUtf8(bstrEntityID))};
    CString parents = ParentConditions();
    if (!parents.IsEmpty()) where += " AND " + vosk::voskole::ToUtf8(parents);
    bool found = false;
    HRESULT hr = LoadWhere(where, params, DefaultOrderBy, &found);
    if (FAILED(hr) || found) return hr;
    // A record is also found by its identity: a link names the records it ties by their identity,
    // and GetEntity finds them with that text in place of a key. Only a text written as a GUID is
    // tried, so an ordinary key that is missing costs no second query.
    if (!GuidColumnName.IsEmpty() && GuidColumnName.CompareNoCase(keyName) != 0 &&
        FieldIndex(GuidColumnName) >= 0 && LooksLikeGuid(vosk::BstrToAnsi(bstrEntityID))) {
        std::string byIdentity = vosk::voskole::ToUtf8(GuidColumnName) + " = ?";
        if (!parents.IsEmpty()) byIdentity += " AND " + vosk::voskole::ToUtf8(parents);
        hr = LoadWhere(byIdentity, params, DefaultOrderBy, &found);
        if (FAILED(hr) || found) return hr;
    }
    // No such record: the object becomes a new one with that key, ready to be filled and saved.
    ClearFieldStatus();
    isNew_ = true;
    InheritParentFields();
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = bstrEntityID;
    StoreValue(k, v);
    CString ext;
    ext.Format("%s '%s' does not exist in %s.", keyName.GetString(), vosk::BstrToAnsi(bstrEntityID).c_str(),
               TableName.GetString());
    // A success: the texts tell why, without error information for the thread.
    LastError = "Record not found.";
    LastErrorExtended = ext;
    return S_FALSE;
    VOSK_ENTITY_CATCH("Unable to load the record.")
}

HRESULT CKVTEntityBase::ImplLoadByDate(BSTR bstrEntityID, LONG nLoadFlag, double dtEffectiveDate) {
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    CString keyName = KeyFieldName.IsEmpty() ? GuidColumnName : KeyFieldName;
    CString start = KeyStartDateName.IsEmpty() ? CString("startDate") : KeyStartDateName;
    CString end = KeyEndDateName.IsEmpty() ? CString("endDate") : KeyEndDateName;
    if (FieldIndex(keyName) < 0) return Error(E_FAIL, "This record has no key to load by.", TableName);
    std::string where = vosk::voskole::ToUtf8(keyName) + " = ?";
    std::vector<Value> params{Value::Text(vosk::BstrToUtf8(bstrEntityID))};
    Value day = Value::FromOleDate(std::floor(dtEffectiveDate));
    std::string order;
    if (FieldIndex(start) >= 0) {
        where += " AND (" + vosk::voskole::ToUtf8(start) + " IS NULL OR " + vosk::voskole::ToUtf8(start) +
                 " <= ?)";
        params.push_back(day);
        order = "ORDER BY " + vosk::voskole::ToUtf8(start) + " DESC";
    }
    if (FieldIndex(end) >= 0) {
        where +=
            " AND (" + vosk::voskole::ToUtf8(end) + " IS NULL OR " + vosk::voskole::ToUtf8(end) + " >= ?)";
        params.push_back(day);
    }
    CString parents = ParentConditions();
    if (!parents.IsEmpty()) where += " AND " + vosk::voskole::ToUtf8(parents);
    bool found = false;
    HRESULT hr = LoadWhere(where, params, order.c_str(), &found);
    if (FAILED(hr)) return hr;
    if (!found) {
        CString ext;
        ext.Format("%s '%s' is not in force on that date in %s.", keyName.GetString(),
                   vosk::BstrToAnsi(bstrEntityID).c_str(), TableName.GetString());
        return Error(E_FAIL, "Record not found.", ext);
    }
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to load the record.")
}

HRESULT CKVTEntityBase::ImplInitEmpty() {
    VOSK_ENTITY_TRY
    const bool wasSetUp = ready_ && static_cast<INT_PTR>(values_->size()) == GetClassFieldInfo().GetSize();
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    // A record set up just now holds nothing but its parent's fields, taken this moment: it starts
    // from them as they are. Any other starts afresh and takes the parent's fields again.
    const bool setUpNow = !wasSetUp && ready_ &&
                          static_cast<INT_PTR>(values_->size()) == GetClassFieldInfo().GetSize();
    if (!setUpNow) ClearFieldStatus();
    isNew_ = true;
    if (!setUpNow) InheritParentFields();
    return ImplApplyDefaults();
    VOSK_ENTITY_CATCH("Unable to start a new record.")
}

bool CKVTEntityBase::IdentityWhere(std::string* where, std::vector<Value>* params) {
    int g = FieldIndex(SharedFieldName(GuidColumnName, classNames_, kGuidName));
    if (g >= 0 && !values_->Loaded(g).IsNull()) {
        *where = vosk::voskole::ToUtf8(GuidColumnName) + " = ?";
        params->push_back(values_->Loaded(g));
        return true;
    }
    int k = FieldIndex(SharedFieldName(KeyFieldName, classNames_, kKeyName));
    if (k < 0 || values_->Loaded(k).IsNull()) return false;
    *where = vosk::voskole::ToUtf8(KeyFieldName) + " = ?";
    params->push_back(values_->Loaded(k));
    const CString* more[] = {&Key2FieldName, &ParentFieldName1, &ParentFieldName2, &ParentFieldName3};
    const NamePlace places[] = {kKey2Name, kParent1, kParent2, kParent3};
    for (unsigned which = 0; which < std::size(more); ++which) {
        const CString* name = more[which];
        int i = FieldIndex(SharedFieldName(*name, classNames_, places[which]));
        if (i < 0) continue;
        if (values_->Loaded(i).IsNull()) {
            *where += " AND " + vosk::voskole::ToUtf8(*name) + " IS NULL";
        } else {
            *where += " AND " + vosk::voskole::ToUtf8(*name) + " = ?";
            params->push_back(values_->Loaded(i));
        }
    }
    return true;
}

HRESULT CKVTEntityBase::ImplRefresh() {
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    if (isNew_) return S_OK;
    std::string where;
    std::vector<Value> params;
    if (!IdentityWhere(&where, &params))
        return Error(E_FAIL, "This record has no identity to read it by.", TableName);
    bool found = false;
    HRESULT hr = LoadWhere(where, params, nullptr, &found);
    if (FAILED(hr)) return hr;
    if (!found) return Error(E_FAIL, "The record no longer exists.", TableName);
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to refresh the record.")
}

HRESULT CKVTEntityBase::ImplAbandonEdits() {
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    values_->Revert();
    dirtyRecord_ = false;
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to abandon the edits.")
}

HRESULT CKVTEntityBase::ImplDelete() {
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    if (!isNew_) {
        std::string where;
        std::vector<Value> params;
        if (!IdentityWhere(&where, &params))
            return Error(E_FAIL, "This record has no identity to delete it by.", TableName);
        std::string sql = "DELETE FROM " + vosk::voskole::ToUtf8(TableName) + " WHERE " + where;
        CString dsn = GetDSN();
        vosk::voskole::BeforeOwnWrite(dsn);
        vosk::voskole::Database(dsn).GetConnection()->Execute(sql, params);
        vosk::voskole::NoteTableWrite(TableName);
        vosk::voskole::AfterOwnWrite(dsn);
    }
    // What is left is a new record with the same values: saving it again inserts it.
    isNew_ = true;
    values_->Forget();
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to delete the record.")
}

HRESULT CKVTEntityBase::ImplClone(int bNewId, IKVTEntity** ppClone) {
    if (!ppClone) return Error(E_POINTER, "", "");
    *ppClone = nullptr;
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    CKVTEntityBase* copy = CreateSameClassInstance();
    if (!copy) return Error(E_OUTOFMEMORY, "Unable to create the copy.", nullptr);
    _com_ptr_t<IKVTEntity> outer = copy->GetOuterEntity();  // the copy's first reference
    if (!outer) return Error(E_NOINTERFACE, "Unable to create the copy.", nullptr);
    copy->ImplPutMode(m_nMode);
    copy->TableName = TableName;
    copy->m_strDSN = m_strDSN;
    copy->m_nUserRights = m_nUserRights;
    copy->LinkSide = LinkSide;
    // Set up before the parent joins: the values are this record's, so the parent's fields would
    // only be read to be overwritten.
    copy->CheckInitialized();
    copy->m_pParent = m_pParent;
    *copy->values_ = *values_;
    copy->isNew_ = isNew_;
    copy->dirtyRecord_ = dirtyRecord_;
    if (bNewId) {
        // A new identity: the copy is a new record whose next save inserts it with a new GUID.
        int g = copy->FieldIndex(GuidColumnName);
        if (g >= 0) copy->values_->Put(g, Value::Null());
        copy->isNew_ = true;
        copy->values_->Forget();
    }
    *ppClone = outer.Detach();
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to copy the record.")
}

HRESULT CKVTEntityBase::ImplForceNewObject() {
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    isNew_ = true;
    values_->Forget();
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to make the record new.")
}

HRESULT CKVTEntityBase::ImplApplyDefaults() {
    return S_OK;
}

HRESULT CKVTEntityBase::ImplDeleteAttachment() {
    VariantClear(&attachment_);
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetSecurityInfo(BSTR bstrObjectType, int* bIsEmptyParent,
                                            int* bCanEnumerateChildren, BSTR* bstrReadOnlyFields,
                                            BSTR* bstrNoAccessFields, BSTR* bstrEnumerateChildFilter,
                                            LONG* nRecordSecurity) {
    if (!bIsEmptyParent || !bCanEnumerateChildren || !bstrReadOnlyFields || !bstrNoAccessFields ||
        !bstrEnumerateChildFilter || !nRecordSecurity)
        return Error(E_POINTER, "", "");
    // No per-user restrictions are kept: every field is open and every child may be listed.
    *bIsEmptyParent = m_pParent ? FALSE : TRUE;
    *bCanEnumerateChildren = TRUE;
    *bstrReadOnlyFields = AnsiBstr(GuidColumnName);
    *bstrNoAccessFields = AnsiBstr("");
    *bstrEnumerateChildFilter = AnsiBstr("");
    *nRecordSecurity = 0;
    return S_OK;
}

// ================================================================================== saving

HRESULT CKVTEntityBase::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = TRUE;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplPassesIntegretyCheck(int* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = TRUE;
    return S_OK;
}

HRESULT CKVTEntityBase::SavedChanges() {
    return S_OK;
}

namespace {
// The INSERT statements this thread wrote lately, each for a class (its field definitions), a table
// and the set of the class's fields given (not NULL).
class InsertTexts {
public:
    static constexpr std::size_t kMaxFields = 256;
    struct Key {
        const void* defs;
        const void* data;  // the definitions' storage: moves with any change to them
        std::size_t fields;
        std::uint64_t given[kMaxFields / 64];
    };
    static bool Fits(std::size_t fields) { return fields <= kMaxFields; }
    static const std::string* Find(const Key& key, const std::string& table) {
        for (const Entry& e : Recent())
            if (e.key.defs == key.defs && e.key.data == key.data && e.key.fields == key.fields &&
                std::memcmp(e.key.given, key.given, sizeof key.given) == 0 && e.table == table)
                return &e.text;
        return nullptr;
    }
    // Remembers the text in place of the oldest one.
    static void Keep(const Key& key, const std::string& table, const std::string& text) {
        thread_local std::size_t next = 0;
        Entry& e = Recent()[next];
        next = (next + 1) % kKept;
        e.key = key;
        e.table = table;
        e.text = text;
    }

private:
    static constexpr std::size_t kKept = 16;
    struct Entry {
        Key key{};
        std::string table;
        std::string text;
    };
    static Entry (&Recent())[kKept] {
        thread_local Entry recent[kKept];
        return recent;
    }
};

// "INSERT INTO table (a, b, ...) VALUES (?, ?, ...)" over the fields given (not NULL) in field
// order; `given` counts them (at least one).
std::string InsertText(const std::string& table, const CKVTFieldInfoArray& defs,
                       const vosk::voskole::FieldValues& values, std::size_t given) {
    std::string sql;
    sql.reserve(32 + table.size() + 16 * given);
    sql.append("INSERT INTO ").append(table).append(" (");
    std::size_t columns = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values.Get(i).IsNull()) continue;
        if (columns++ > 0) sql.append(", ", 2);
        AppendUtf8(&sql, defs[static_cast<INT_PTR>(i)].m_strName);
    }
    sql.append(") VALUES (?", 11);
    for (std::size_t k = 1; k < given; ++k) sql.append(", ?", 3);
    sql.push_back(')');
    return sql;
}
}  // namespace

HRESULT CKVTEntityBase::BuildSave(std::string* sql, std::string* literal, std::vector<Value>* params,
                                  bool* insertIdentity) {
    const CKVTFieldInfoArray& defs = GetClassFieldInfo();
    std::string table = vosk::voskole::ToUtf8(TableName);
    *insertIdentity = false;
    sql->clear();
    // The text with the values written out is built only for a caller that asks for it.
    const bool wantLiteral = literal != nullptr;
    std::string unused;
    if (!literal) literal = &unused;
    int g = FieldIndex(SharedFieldName(GuidColumnName, classNames_, kGuidName));
    if (isNew_) {
        if (g >= 0 && IsEmptyValue(values_->Get(g))) {
            if (vosk::voskole::KindOf(defs[g].m_nSQLType) == Kind::Text) {
                values_->Put(g, Value::Text(vosk::voskole::ToUtf8(CreateGuid())));
                values_->SetDirty(g, true);
            } else {
                *insertIdentity = true;  // the database numbers the row
            }
        }
        // The values go as parameters, in field order, one marker per field given (not NULL). A
        // class's new rows mostly give the same fields: the statement for a set of fields given
        // is written once per thread and copied after.
        const bool keepText = InsertTexts::Fits(values_->size());
        InsertTexts::Key key{&defs, defs.GetData(), values_->size(), {}};
        std::string lits;
        std::size_t given = 0;
        params->reserve(params->size() + values_->size());
        for (std::size_t i = 0; i < values_->size(); ++i) {
            const Value& v = values_->Get(i);
            if (v.IsNull()) continue;
            if (keepText) key.given[i / 64] |= std::uint64_t{1} << (i % 64);
            if (wantLiteral) {
                if (given > 0) lits.append(", ", 2);
                lits += vosk::voskole::Literal(v);
            }
            ++given;
            params->push_back(v);
        }
        if (given == 0) {
            *sql = "INSERT INTO " + table + " DEFAULT VALUES";
            if (wantLiteral) *literal = *sql;
            return S_OK;
        }
        const std::string* kept = keepText ? InsertTexts::Find(key, table) : nullptr;
        if (kept) {
            *sql = *kept;
        } else {
            *sql = InsertText(table, defs, *values_, given);
            if (keepText) InsertTexts::Keep(key, table, *sql);
        }
        if (wantLiteral) {
            // The column list as the statement has it, then the values written out.
            const std::size_t markers = 12 + 3 * (given - 1);  // ") VALUES (?" ", ?"... ")"
            *literal = sql->substr(0, sql->size() - markers) + ") VALUES (" + lits + ")";
        }
        return S_OK;
    }
    std::string sets, lits;
    for (std::size_t i = 0; i < values_->size(); ++i) {
        if (!values_->Dirty(i) && !dirtyRecord_) continue;
        if (!values_->Dirty(i) && values_->Get(i) == values_->Loaded(i)) continue;
        if (!sets.empty()) {
            sets += ", ";
            lits += ", ";
        }
        const std::size_t nameAt = sets.size();
        AppendUtf8(&sets, defs[static_cast<INT_PTR>(i)].m_strName);
        if (wantLiteral) {
            lits.append(sets, nameAt, std::string::npos);
            lits += " = " + vosk::voskole::Literal(values_->Get(i));
        }
        sets += " = ?";
        params->push_back(values_->Get(i));
    }
    if (sets.empty()) return S_FALSE;  // nothing changed
    std::string where;
    std::vector<Value> whereParams;
    if (!IdentityWhere(&where, &whereParams))
        return Error(E_FAIL, "This record has no identity to save it by.", TableName);
    std::string whereLit = wantLiteral ? where : std::string();
    for (const Value& v : whereParams) {
        if (wantLiteral) {
            std::size_t q = whereLit.find('?');
            if (q != std::string::npos) whereLit.replace(q, 1, vosk::voskole::Literal(v));
        }
        params->push_back(v);
    }
    *sql = "UPDATE " + table + " SET " + sets + " WHERE " + where;
    if (wantLiteral) *literal = "UPDATE " + table + " SET " + lits + " WHERE " + whereLit;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplSaveChanges() {
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    LastError.Empty();
    LastErrorExtended.Empty();
    // A record made under a parent that was itself new takes the parent's keys now they exist.
    InheritParentFields();
    int canSave = TRUE;
    HRESULT hr = ImplCanSaveChanges(&canSave);
    if (FAILED(hr)) return hr;
    if (!canSave) {
        CString text = LastError.IsEmpty() ? CString("The record cannot be saved.") : LastError;
        CString ext = LastErrorExtended;
        return Error(E_FAIL, text, ext);
    }
    std::string sql;
    std::vector<Value> params;
    bool insertIdentity = false;
    hr = BuildSave(&sql, nullptr, &params, &insertIdentity);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return S_OK;
    // A user's update of a set-up table that a payroll deletion can take back: the former value
    // of each changed column goes to the change log in the same transaction as the update, under
    // the record's company and identity (changelog.h). Each log row is written only when the row
    // to update is there, so the update's count of rows stays the batch's answer.
    std::vector<vosk::sql::Connection::Statement> batch;
    // (the table's name in UTF-8 made once, for the check and the log's rows alike)
    const bool mayLog = !isNew_ && vosk::voskole::ChangeLogActive();
    const std::string table = mayLog ? vosk::voskole::ToUtf8(TableName) : std::string();
    if (mayLog && vosk::voskole::IsChangeLoggedTable(table)) {
        int g = FieldIndex(GuidColumnName);
        int c = FieldIndex("co");
        std::string where;
        std::vector<Value> whereParams;
        if (g >= 0 && c >= 0 && !values_->Loaded(g).IsNull() && !values_->Loaded(c).IsNull() &&
            IdentityWhere(&where, &whereParams)) {
            const CKVTFieldInfoArray& defs = GetClassFieldInfo();
            const Value co = Value::Text(vosk::voskole::Text(values_->Loaded(c)));
            const Value keyColumn = Value::Text(vosk::voskole::ToUtf8(GuidColumnName));
            const Value keyValue = Value::Text(vosk::voskole::Text(values_->Loaded(g)));
            const Value now = Value::FromOleDate(COleDateTime::GetCurrentTime().m_dt);
            const std::string text =
                "INSERT INTO SChangeLog (co, tableName, keyColumn, keyValue, columnName, oldValue, changed) "
                "SELECT ?, ?, ?, ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM " + table + " WHERE " + where + ")";
            for (std::size_t i = 0; i < values_->size(); ++i) {
                if (static_cast<int>(i) == g) continue;
                if (!values_->Dirty(i) && !dirtyRecord_) continue;
                const Value& old = values_->Loaded(i);
                if (values_->Get(i) == old) continue;
                std::string column;
                AppendUtf8(&column, defs[static_cast<INT_PTR>(i)].m_strName);
                vosk::sql::Connection::Statement entry{text, {co, Value::Text(table), keyColumn, keyValue,
                                                              Value::Text(column),
                                                              old.IsNull() ? Value::Null()
                                                                           : Value::Text(vosk::voskole::Text(old)),
                                                              now}};
                entry.params.insert(entry.params.end(), whereParams.begin(), whereParams.end());
                batch.push_back(std::move(entry));
            }
        }
    }
    CString dsn = GetDSN();
    vosk::sql::Connection* conn = vosk::voskole::Database(dsn).GetConnection();
    vosk::voskole::BeforeOwnWrite(dsn);
    try {
        vosk::sql::BatchResult r;
        {
            // An update whose count goes unread (a caller's UnreadWrites on a server) is checked
            // by the server as it runs: one that finds no row fails the caller's transaction.
            std::optional<vosk::sql::RequireChangedRows> found;
            if (!isNew_) {
                std::string text = "The record to update no longer exists (";
                AppendUtf8(&text, TableName);
                found.emplace(conn, vosk::sql::Error(50000, "42000", text + ")."));
            }
            if (batch.empty()) {
                r = conn->Execute(sql, params);
            } else {
                batch.push_back({sql, params});
                r = conn->ExecuteStatements(batch);
                vosk::voskole::NoteTableWrite("SChangeLog");
            }
        }
        vosk::voskole::AfterOwnWrite(dsn);
        if (!isNew_ && r.rowsAffected == 0) {
            // The row is gone or its identity changed under us: saying "saved" would lose the edit.
            return Error(E_FAIL, "The record to update no longer exists.", TableName);
        }
        if (insertIdentity) {
            vosk::sql::BatchResult id = conn->Execute("SELECT SCOPE_IDENTITY()");
            int g = FieldIndex(GuidColumnName);
            if (!id.resultSets.empty() && !id.resultSets[0].rows.empty())
                values_->Put(g, Normalize(vosk::voskole::KindOf(GetClassFieldInfo()[g].m_nSQLType),
                                          id.resultSets[0].rows[0][0]));
        }
    } catch (const vosk::sql::Error& e) {
        return Error(E_FAIL, "Unable to save the record.", vosk::Utf8ToAnsi(e.what()).c_str());
    }
    if (isNew_) {
        vosk::voskole::NoteTableWrite(TableName);
    } else {
        // An update in place: a cache holding this very record holds the row as it is now,
        // unless the columns changed choose or order its rows.
        std::string changed;
        const CKVTFieldInfoArray& defs = GetClassFieldInfo();
        for (std::size_t i = 0; i < values_->size(); ++i) {
            if (values_->Get(i) == values_->Loaded(i)) continue;
            for (char c : vosk::voskole::ToUtf8(defs[static_cast<INT_PTR>(i)].m_strName))
                changed += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            changed += ',';
        }
        vosk::voskole::NoteRecordUpdate(TableName, this, std::move(changed), conn->TransactionCount() > 0);
    }
    values_->Keep();
    isNew_ = false;
    dirtyRecord_ = false;
    return SavedChanges();
    VOSK_ENTITY_CATCH("Unable to save the record.")
}

HRESULT CKVTEntityBase::ImplGetSaveChangesSQLString(BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = nullptr;
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    std::string sql, literal;
    std::vector<Value> params;
    bool insertIdentity = false;
    HRESULT hr = BuildSave(&sql, &literal, &params, &insertIdentity);
    if (FAILED(hr)) return hr;
    *pVal = vosk::AllocBstrFromUtf8(hr == S_FALSE ? std::string() : literal);
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to build the save statement.")
}

HRESULT CKVTEntityBase::ImplGetSaveStatement(std::string* sql, std::vector<Value>* params, bool* insertIdentity) {
    if (!sql || !params || !insertIdentity) return Error(E_POINTER, "", "");
    sql->clear();
    params->clear();
    *insertIdentity = false;
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    HRESULT hr = BuildSave(sql, nullptr, params, insertIdentity);
    if (hr == S_FALSE) {
        sql->clear();
        params->clear();
        *insertIdentity = false;
    }
    return hr;
    VOSK_ENTITY_CATCH("Unable to build the save statement.")
}

HRESULT CKVTEntityBase::ImplSavedInBatch(const Value* identity) {
    VOSK_ENTITY_TRY
    CheckInitialized();
    if (identity && !identity->IsNull()) {
        CSingleLock lock(&EntitySync, TRUE);
        const int g = FieldIndex(SharedFieldName(GuidColumnName, classNames_, kGuidName));
        if (isNew_ && g >= 0 && IsEmptyValue(values_->Get(g)))
            values_->Put(g, Normalize(vosk::voskole::KindOf(GetClassFieldInfo()[g].m_nSQLType), *identity));
    }
    // The values in hand are the stored row's now, as after the record's own save.
    return ImplPutIsDirty(0);
    VOSK_ENTITY_CATCH("Unable to set the record state.")
}

CString CKVTEntityBase::ParentConditions() {
    CString conds;
    const CString* names[] = {&ParentFieldName1, &ParentFieldName2, &ParentFieldName3};
    const NamePlace places[] = {kParent1, kParent2, kParent3};
    for (unsigned which = 0; which < std::size(names); ++which) {
        const CString* name = names[which];
        int i = FieldIndex(SharedFieldName(*name, classNames_, places[which]));
        if (i < 0 || values_->Get(i).IsNull()) continue;
        if (!conds.IsEmpty()) conds += " AND ";
        conds += *name + " = " + vosk::voskole::FromUtf8(vosk::voskole::Literal(values_->Get(i)));
    }
    return conds;
}

namespace {
// The texts of recent bulk loads on this thread, by what each text was made from. A collection's
// fill asks for the same text for every parent it loads under (the parent's text values go as
// markers), so the text is made once per kind of load rather than once per load.
//
// An entry's key holds every input the text is made from (the table, each parent condition's
// name and, for a value written out, that value's text, the filter and the order as given, or
// the class's default order), so a text found by its key is the one the inputs make now: nothing
// the text was made from can change without changing the key, and no entry needs dropping.
struct BulkText {
    std::string key;
    CString sql;
};
constexpr std::size_t kBulkTexts = 8;
thread_local BulkText t_bulkTexts[kBulkTexts];
thread_local std::size_t t_bulkTextNext = 0;

// One part of a key: its length, then its bytes, so no text can run into the next part. Each part
// but the table's follows a mark telling what comes (a parent condition 'n', a skipped one '-', a
// filter 'f', an order 'o', the default order 'd'), so two keys are equal only for equal inputs.
void AppendKeyPart(std::string* key, const char* text, std::size_t length) {
    const auto n = static_cast<std::uint32_t>(length);
    key->append(reinterpret_cast<const char*>(&n), sizeof n);
    key->append(text, length);
}
void AppendKeyPart(std::string* key, const CString& text) {
    AppendKeyPart(key, text.GetString(), static_cast<std::size_t>(text.GetLength()));
}
}  // namespace

CString CKVTEntityBase::BuildBulkLoadSQL(const char* filter, const char* order) {
    // The text, made afresh from `conds` (the parent conditions, as the load writes them).
    auto makeText = [&](CString conds) {
        CString sql = CString("SELECT * FROM ") + TableName;
        if (vosk::voskole::Given(filter)) {
            if (!conds.IsEmpty()) conds += " AND ";
            conds += CString("(") + filter + ")";
        }
        if (!conds.IsEmpty()) sql += " WHERE " + conds;
        CString o = vosk::voskole::Given(order) ? CString(order) : DefaultOrderBy;
        o.Trim();
        if (!o.IsEmpty()) {
            CString head = o.Left(8);
            if (head.CompareNoCase("order by") != 0) o = "ORDER BY " + o;
            sql += " " + o;
        }
        return sql;
    };
    vosk::voskole::BulkLoadValues* bound = vosk::voskole::BulkLoadValues::For(this);
    if (!bound) return makeText(ParentConditions());
    // The load runs this text with values: a parent's text value goes as a marker (the one text
    // serves every parent) and its value to the load. Other values are written out as
    // ParentConditions writes them, their comparison unchanged. What the text is made from goes
    // to the key it is remembered by.
    bound->values.clear();
    std::string key;
    key.reserve(128);
    AppendKeyPart(&key, TableName);
    struct Condition {
        const CString* name;
        bool marker;      // a text value: a marker, its value bound
        CString literal;  // else the value written out
    };
    Condition conditions[3];
    std::size_t count = 0;
    const CString* names[] = {&ParentFieldName1, &ParentFieldName2, &ParentFieldName3};
    const NamePlace places[] = {kParent1, kParent2, kParent3};
    for (unsigned which = 0; which < std::size(names); ++which) {
        const CString* name = names[which];
        int i = FieldIndex(SharedFieldName(*name, classNames_, places[which]));
        if (i < 0 || values_->Get(i).IsNull()) {
            key += '-';
            continue;
        }
        const Value& v = values_->Get(i);
        Condition& c = conditions[count++];
        c.name = name;
        c.marker = v.kind() == Value::Kind::Text;
        key += 'n';
        AppendKeyPart(&key, *name);
        if (c.marker) {
            key += '?';
            bound->values.push_back(v);
        } else {
            c.literal = vosk::voskole::FromUtf8(vosk::voskole::Literal(v));
            key += '=';
            AppendKeyPart(&key, c.literal);
        }
    }
    if (vosk::voskole::Given(filter)) {
        key += 'f';
        AppendKeyPart(&key, filter, std::strlen(filter));
    } else {
        key += '-';
    }
    if (vosk::voskole::Given(order)) {
        key += 'o';
        AppendKeyPart(&key, order, std::strlen(order));
    } else {
        key += 'd';
        AppendKeyPart(&key, DefaultOrderBy);
    }
    for (const BulkText& known : t_bulkTexts)
        if (known.key == key) return known.sql;
    CString conds;
    for (std::size_t n = 0; n < count; ++n) {
        if (!conds.IsEmpty()) conds += " AND ";
        conds += *conditions[n].name + " = " + (conditions[n].marker ? CString("?") : conditions[n].literal);
    }
    CString sql = makeText(conds);
    BulkText& entry = t_bulkTexts[t_bulkTextNext];
    t_bulkTextNext = (t_bulkTextNext + 1) % kBulkTexts;
    entry.key = std::move(key);
    entry.sql = sql;
    return sql;
}

// ================================================================================== fields

HRESULT CKVTEntityBase::ImplGetFieldCount(LONG* pnCount) {
    if (!pnCount) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    CheckInitialized();
    *pnCount = static_cast<LONG>(GetClassFieldInfo().GetSize());
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to read the fields.")
}

HRESULT CKVTEntityBase::ImplGetFieldName(LONG nField, BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    CheckInitialized();
    if (nField < 0 || nField >= GetClassFieldInfo().GetSize())
        return Error(E_INVALIDARG, "Field index out of range.", nullptr);
    *pVal = AnsiBstr(GetClassFieldInfo()[nField].m_strName);
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to read the fields.")
}

HRESULT CKVTEntityBase::ImplGetFieldType(BSTR bstrFieldName, LONG* pFieldType) {
    if (!pFieldType) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    int i = -1;
    if (HRESULT hr = FieldNamed(bstrFieldName, &i); FAILED(hr)) return hr;
    *pFieldType = GetClassFieldInfo()[i].m_nSQLType;
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to read the field type.")
}

// Precision and scale in one number: 8.2 is eight digits, two after the point.
HRESULT CKVTEntityBase::ImplGetFieldPrecision(BSTR bstrFieldName, double* pPrecision) {
    if (!pPrecision) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    int i = -1;
    if (HRESULT hr = FieldNamed(bstrFieldName, &i); FAILED(hr)) return hr;
    const CODBCFieldInfo& info = GetClassFieldInfo()[i];
    double scale = info.m_nScale;
    while (scale >= 1) scale /= 10;
    *pPrecision = info.m_nPrecision + scale;
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to read the field precision.")
}

HRESULT CKVTEntityBase::ImplGetFieldV(const char* name, VARIANT* pvar) {
    if (!pvar) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    int i = FieldIndex(name);
    if (i < 0) return FieldError(name);
    vosk::voskole::SectionLock lock(EntitySync);
    vosk::voskole::ToVariant(vosk::voskole::KindOf((*classDefs_)[i].m_nSQLType), values_->Get(i), pvar);
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to read the field.")
}

HRESULT CKVTEntityBase::StoreValue(int index, const VARIANT& value) {
    const CODBCFieldInfo& info = GetClassFieldInfo()[index];
    Value v;
    if (!vosk::voskole::Coerce(vosk::voskole::KindOf(info.m_nSQLType), value, &v)) {
        CString ext;
        ext.Format("The value does not suit the field '%s'.", info.m_strName.GetString());
        return Error(DISP_E_TYPEMISMATCH, "Type mismatch.", ext);
    }
    return CKVTEntityBaseAccess::StoreCoerced(*this, index, v);
}

HRESULT CKVTEntityBase::StoreFieldValue(int index, Value value) {
    VOSK_ENTITY_TRY
    if (!ready_ || static_cast<INT_PTR>(values_->size()) != classDefs_->GetSize()) CheckInitialized();
    if (index < 0 || index >= classDefs_->GetSize()) return Error(E_INVALIDARG, "No such field.", "");
    vosk::voskole::SectionLock lock(EntitySync);
    return CKVTEntityBaseAccess::StoreCoerced(*this, index, value);
    VOSK_ENTITY_CATCH("Unable to write the field.")
}

HRESULT CKVTEntityBase::StoreCoerced(int index, Value v) {
    return CKVTEntityBaseAccess::StoreCoerced(*this, index, v);
}

HRESULT CKVTEntityBaseAccess::StoreCoerced(CKVTEntityBase& r, int index, vosk::sql::Value& v) {
    using ValueKind = vosk::sql::Value::Kind;
    const CODBCFieldInfo& info = (r.classDefs_ ? *r.classDefs_ : r.GetClassFieldInfo())[index];
    if (info.m_nSQLType == SQL_BIT && !v.IsNull()) v.SetInteger(v.AsInteger() != 0 ? 1 : 0);
    // A decimal column keeps its scale, as the database server rounds on storing: the value in
    // hand is then the one a reload gives (half away from zero).
    if ((info.m_nSQLType == SQL_DECIMAL || info.m_nSQLType == SQL_NUMERIC) && v.kind() == ValueKind::Double)
        v.SetDouble(round(v.AsDouble(), info.m_nScale));
    // An identifier column holds an identifier or nothing: a blank one is stored as NULL.
    if (v.kind() == ValueKind::Text && IsEmptyValue(v) && r.IsIdentifierField(info.m_strName)) v.SetNull();
    if (!r.values_->Store(static_cast<std::size_t>(index), v, r.isNew_)) return S_OK;
    if (!r.listeners_.empty()) r.Notify(index);
    return S_OK;
}

bool CKVTEntityBase::IsIdentifierField(const CString& name) {
    // Names of another length cannot be equal in any case (asked for every blank text stored).
    if (name.GetLength() == GuidColumnName.GetLength() && name.CompareNoCase(GuidColumnName) == 0) return true;
    const char* n = name.GetString();
    const std::size_t len = static_cast<std::size_t>(name.GetLength());
    if (len == 0 || std::memchr(n, ',', len)) {
        // Not a single list item: found as a text inside the list, as written.
        CString list = "," + GuidFieldNames + ",";
        list.Remove(' ');
        list.MakeUpper();
        CString wanted = "," + name + ",";
        wanted.MakeUpper();
        return list.Find(wanted) >= 0;
    }
    // One item of the comma list, its spaces ignored, equal to the name in any case. An item is
    // left at its first difference.
    if (GuidFieldNames.IsEmpty()) return false;
    const char* p = GuidFieldNames.GetString();
    while (true) {
        std::size_t matched = 0;
        for (; *p && *p != ','; ++p) {
            if (*p == ' ') continue;
            if (matched >= len || kUppers.upper[static_cast<unsigned char>(*p)] !=
                                      kUppers.upper[static_cast<unsigned char>(n[matched])])
                break;
            ++matched;
        }
        if (*p && *p != ',') {
            p = std::strchr(p, ',');
            if (!p) return false;
        } else if (matched == len) {
            return true;
        }
        if (!*p) return false;
        ++p;
    }
}

HRESULT CKVTEntityBase::ImplPutFieldV(const char* name, VARIANT newVal) {
    VOSK_ENTITY_TRY
    int i = FieldIndex(name);
    if (i < 0) return FieldError(name);
    vosk::voskole::SectionLock lock(EntitySync);
    return StoreValue(i, newVal);
    VOSK_ENTITY_CATCH("Unable to write the field.")
}

namespace {
// The entity's error report (CKVTEntityBase::Error, which the adaptor overrides), handed to the
// typed reads below by the entity itself.
using ErrorReport = HRESULT (CKVTEntityBase::*)(HRESULT, const char*, const char*);

// The typed reads of a field: the field read as a VARIANT through the entity's ImplGetFieldV
// (which a class may override for a field with rules of its own), then `convert` (VARIANT&, T*
// -> HRESULT) writes the typed value. A null out pointer and a failed conversion are reported
// through `report`; a failed read is handed back as it is. The VARIANT is cleared after, unless
// `convert` took its value (leaving it VT_EMPTY).
template <typename T, typename Convert>
HRESULT ReadFieldAs(CKVTEntityBase& entity, ErrorReport report, const char* name, T* out, Convert convert) {
    if (!out) return (entity.*report)(E_POINTER, "", "");
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = entity.ImplGetFieldV(name, &v);
    if (FAILED(hr)) return hr;
    hr = convert(v, out);
    VariantClear(&v);
    return FAILED(hr) ? (entity.*report)(hr, "Type mismatch.", name) : S_OK;
}

bool IsNullVariant(const VARIANT& v) {
    return v.vt == VT_NULL || v.vt == VT_EMPTY;
}
}  // namespace

template <class T, class None, class Direct>
HRESULT CKVTEntityBase::ReadDirect(const char* name, T* out, None&& none, Direct&& direct) {
    if (!plainFieldReads_ || !out) return S_FALSE;
    VOSK_ENTITY_TRY
    const int i = FieldIndex(name);
    // A name the class does not store is the class's read rule's to answer (a computed field of a
    // class that reads its stored ones plainly), or its error.
    if (i < 0) return S_FALSE;
    vosk::voskole::SectionLock lock(EntitySync);
    const Value& value = values_->Get(static_cast<std::size_t>(i));
    if (value.IsNull()) {
        *out = none();
        return S_OK;
    }
    return direct(vosk::voskole::KindOf((*classDefs_)[i].m_nSQLType), value, out) ? S_OK : S_FALSE;
    VOSK_ENTITY_CATCH("Unable to read the field.")
}

HRESULT CKVTEntityBase::ImplGetField(const char* name, BSTR* pVal) {
    // NULL reads as an empty text; a text field's value as the VARIANT read makes it (ToVariant).
    const HRESULT direct = ReadDirect(
        name, pVal, [] { return SysAllocStringLen(nullptr, 0); },  // the empty text, with nothing to convert
        [](Kind kind, const Value& value, BSTR* out) {
            if (kind != Kind::Text) return false;
            *out = value.kind() == Value::Kind::Text || value.kind() == Value::Kind::Date
                       ? vosk::voskole::BstrFromUtf8(value.TextRef())
                       : vosk::voskole::BstrFromUtf8(vosk::voskole::Text(value));
            return true;
        });
    if (direct != S_FALSE) return direct;
    return ReadFieldAs(*this, &CKVTEntityBase::Error, name, pVal, [](VARIANT& v, BSTR* out) {
        if (v.vt == VT_BSTR) {
            *out = v.bstrVal;  // handed over
            v.vt = VT_EMPTY;
            return S_OK;
        }
        if (IsNullVariant(v)) {
            *out = AnsiBstr("");
            return S_OK;
        }
        VARIANT t;
        VariantInit(&t);
        HRESULT hr = VariantChangeType(&t, &v, 0, VT_BSTR);
        if (SUCCEEDED(hr)) *out = t.bstrVal;
        return hr;
    });
}

HRESULT CKVTEntityBase::ImplPutField(const char* name, BSTR newVal) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = newVal;  // lent for the call
    return ImplPutFieldV(name, v);
}

HRESULT CKVTEntityBase::ImplGetFieldDouble(const char* name, double* pVal) {
    // NULL reads as 0.
    if (HRESULT hr = ReadDirect(name, pVal, [] { return 0.0; }, vosk::voskole::DirectDouble); hr != S_FALSE)
        return hr;
    return ReadFieldAs(*this, &CKVTEntityBase::Error, name, pVal,
                       [](VARIANT& v, double* out) { return VariantToDouble(v, out); });
}

HRESULT CKVTEntityBase::ImplPutFieldDouble(const char* name, double newVal) {
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = newVal;
    return ImplPutFieldV(name, v);
}

HRESULT CKVTEntityBase::ImplGetFieldDate(const char* name, double* pVal) {
    if (HRESULT hr = ReadDirect(name, pVal, [] { return 0.0; }, vosk::voskole::DirectDate); hr != S_FALSE)
        return hr;
    return ReadFieldAs(*this, &CKVTEntityBase::Error, name, pVal, [](VARIANT& v, double* out) {
        *out = 0;
        if (v.vt == VT_DATE) {
            *out = v.date;
        } else if (!IsNullVariant(v)) {
            VARIANT t;
            VariantInit(&t);
            HRESULT hr = VariantChangeType(&t, &v, 0, VT_DATE);
            if (FAILED(hr)) return hr;
            *out = t.date;
        }
        return S_OK;
    });
}

HRESULT CKVTEntityBase::ImplPutFieldDate(const char* name, double newVal, int reserved) {
    VARIANT v;
    v.vt = VT_DATE;
    v.date = newVal;
    return ImplPutFieldV(name, v);
}

HRESULT CKVTEntityBase::ImplGetFieldBool(const char* name, int* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    double d = 0;
    HRESULT hr = ImplGetFieldDouble(name, &d);
    if (FAILED(hr)) return hr;
    *pVal = d != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplPutFieldBool(const char* name, int newVal) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = newVal;
    return ImplPutFieldV(name, v);
}

HRESULT CKVTEntityBase::ImplGetFieldLong(const char* name, LONG* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    double d = 0;
    HRESULT hr = ImplGetFieldDouble(name, &d);
    if (FAILED(hr)) return hr;
    if (d > 2147483647.0 || d < -2147483648.0) return Error(DISP_E_OVERFLOW, "Overflow.", name);
    *pVal = static_cast<LONG>(std::llround(d));
    return S_OK;
}

HRESULT CKVTEntityBase::ImplPutFieldLong(const char* name, LONG newVal) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = newVal;
    return ImplPutFieldV(name, v);
}

HRESULT CKVTEntityBase::ImplGetFieldInt64(const char* name, LONGLONG* pVal) {
    return ReadFieldAs(*this, &CKVTEntityBase::Error, name, pVal, [](VARIANT& v, LONGLONG* out) {
        if (v.vt == VT_I8) {
            *out = v.llVal;
            return S_OK;
        }
        double d = 0;
        HRESULT hr = VariantToDouble(v, &d);
        *out = static_cast<LONGLONG>(std::llround(d));
        return hr;
    });
}

HRESULT CKVTEntityBase::ImplPutFieldInt64(const char* name, LONGLONG newVal) {
    VARIANT v;
    v.vt = VT_I8;
    v.llVal = newVal;
    return ImplPutFieldV(name, v);
}

HRESULT CKVTEntityBase::ImplGetIsFieldNull(const char* name, int* pVal) {
    return ReadFieldAs(*this, &CKVTEntityBase::Error, name, pVal, [](VARIANT& v, int* out) {
        *out = IsNullVariant(v) ? 1 : 0;
        return S_OK;
    });
}

HRESULT CKVTEntityBase::ImplGetIsDirtyField(BSTR bstrField, int* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    int i = -1;
    if (HRESULT hr = FieldNamed(bstrField, &i); FAILED(hr)) return hr;
    *pVal = values_->Dirty(i) ? 1 : 0;
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to read the field state.")
}

HRESULT CKVTEntityBase::ImplGetFieldRights(BSTR bstrField, LONG* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    int i = -1;
    if (HRESULT hr = FieldNamed(bstrField, &i); FAILED(hr)) return hr;
    // The identity column is the framework's to fill.
    *pVal = i == FieldIndex(GuidColumnName) ? 1 : 2;
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to read the field rights.")
}

HRESULT CKVTEntityBase::ImplGetRecordRights(LONG* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = 2;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetGuidColumn(BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    if (GuidColumnName.IsEmpty()) {
        *pVal = AnsiBstr("");
        return S_OK;
    }
    return ImplGetField(SharedFieldName(GuidColumnName, classNames_, kGuidName), pVal);
}

// ================================================================================== record state

HRESULT CKVTEntityBase::ImplGetIsDirty(int* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    bool dirty = dirtyRecord_;
    dirty = dirty || values_->AnyDirty();
    *pVal = dirty ? 1 : 0;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplPutIsDirty(int newVal) {
    VOSK_ENTITY_TRY
    CheckInitialized();
    CSingleLock lock(&EntitySync, TRUE);
    if (newVal) {
        // Everything is written again by the next save.
        dirtyRecord_ = true;
        values_->SetAllDirty();
    } else {
        // The values in hand count as saved: a new record whose statement the caller ran itself
        // (a batch of SaveChangesSQLString texts) is a stored record from now on.
        dirtyRecord_ = false;
        values_->KeepInPlace();
        isNew_ = false;
    }
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to set the record state.")
}

HRESULT CKVTEntityBase::ImplKeyFieldValue(BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    if (KeyFieldName.IsEmpty()) {
        *pVal = AnsiBstr("");
        return S_OK;
    }
    return ImplGetField(SharedFieldName(KeyFieldName, classNames_, kKeyName), pVal);
}

HRESULT CKVTEntityBase::ImplKeyFieldValue2(BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    if (Key2FieldName.IsEmpty()) {
        *pVal = AnsiBstr("");
        return S_OK;
    }
    return ImplGetField(SharedFieldName(Key2FieldName, classNames_, kKey2Name), pVal);
}

HRESULT CKVTEntityBase::ImplDescFieldValue(BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    if (DescFieldName.IsEmpty()) return ImplKeyFieldValue(pVal);
    CString expr = DescFieldName;
    expr.Trim();
    if (FieldIndex(expr) >= 0) return ImplGetField(expr, pVal);
    // An expression over the stored row.
    std::string where;
    std::vector<Value> params;
    if (isNew_ || !IdentityWhere(&where, &params)) {
        *pVal = AnsiBstr("");
        return S_OK;
    }
    std::string sql = "SELECT " + vosk::voskole::ToUtf8(DescFieldName) + " FROM " +
                      vosk::voskole::ToUtf8(TableName) + " WHERE " + where;
    vosk::sql::BatchResult r = vosk::voskole::Database(GetDSN()).GetConnection()->Execute(sql, params);
    std::string text;
    if (!r.resultSets.empty() && !r.resultSets[0].rows.empty())
        text = vosk::voskole::Text(r.resultSets[0].rows[0][0]);
    *pVal = vosk::AllocBstrFromUtf8(text);
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to describe the record.")
}

HRESULT CKVTEntityBase::ImplKeyStartDate(double* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = 0;
    VOSK_ENTITY_TRY
    // The name as the framework keeps it: a lookup through a text that stays put is remembered.
    const char* name =
        KeyStartDateName.IsEmpty() ? "startDate" : SharedFieldName(KeyStartDateName, classNames_, kStartName);
    if (FieldIndex(name) < 0) return S_OK;
    return ImplGetFieldDate(name, pVal);
    VOSK_ENTITY_CATCH("Unable to read the start date.")
}

HRESULT CKVTEntityBase::ImplKeyEndDate(double* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = 0;
    VOSK_ENTITY_TRY
    const char* name =
        KeyEndDateName.IsEmpty() ? "endDate" : SharedFieldName(KeyEndDateName, classNames_, kEndName);
    if (FieldIndex(name) < 0) return S_OK;
    return ImplGetFieldDate(name, pVal);
    VOSK_ENTITY_CATCH("Unable to read the end date.")
}

// In force from the start date through the end date, by whole days; a missing date leaves that
// side open.
HRESULT CKVTEntityBase::ImplIsActive(double checkDate, int* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    double start = 0, end = 0;
    HRESULT hr = ImplKeyStartDate(&start);
    if (FAILED(hr)) return hr;
    hr = ImplKeyEndDate(&end);
    if (FAILED(hr)) return hr;
    double day = std::floor(checkDate);
    bool active = (start == 0 || std::floor(start) <= day) && (end == 0 || day <= std::floor(end));
    *pVal = active ? 1 : 0;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetIdentityFieldValue(VARIANT* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    VariantInit(pVal);
    if (GuidColumnName.IsEmpty()) return S_OK;
    HRESULT hr = ImplGetFieldV(SharedFieldName(GuidColumnName, classNames_, kGuidName), pVal);
    if (SUCCEEDED(hr) && pVal->vt == VT_NULL) {
        pVal->vt = VT_BSTR;
        pVal->bstrVal = AnsiBstr("");
    }
    return hr;
}

// Latest: no stored record of the same key under the same parent starts after this one. A record
// without a start date, or not stored yet, counts as the latest.
HRESULT CKVTEntityBase::ImplIsLatest(int* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = 1;
    VOSK_ENTITY_TRY
    CString start = KeyStartDateName.IsEmpty() ? CString("startDate") : KeyStartDateName;
    int s = FieldIndex(start);
    int k = FieldIndex(KeyFieldName);
    if (s < 0 || k < 0 || isNew_ || values_->Loaded(s).IsNull()) return S_OK;
    std::string sql = "SELECT COUNT(*) FROM " + vosk::voskole::ToUtf8(TableName) + " WHERE " +
                      vosk::voskole::ToUtf8(KeyFieldName) + " = ? AND " + vosk::voskole::ToUtf8(start) +
                      " > ?";
    std::vector<Value> params{values_->Loaded(k), values_->Loaded(s)};
    CString parents = ParentConditions();
    if (!parents.IsEmpty()) sql += " AND " + vosk::voskole::ToUtf8(parents);
    vosk::sql::BatchResult r = vosk::voskole::Database(GetDSN()).GetConnection()->Execute(sql, params);
    if (!r.resultSets.empty() && !r.resultSets[0].rows.empty() && r.resultSets[0].rows[0][0].AsInteger() > 0)
        *pVal = 0;
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to compare the record with later ones.")
}

HRESULT CKVTEntityBase::ImplIsLatest(IKVTCollection* pCollection, int* pVal) {
    return ImplIsLatest(pVal);
}

HRESULT CKVTEntityBase::ImplGetIsNewObject(int* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = isNew_ ? 1 : 0;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplCanDelete(BSTR bstrROWGUID, LONG* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = 1;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetKeyStartDateName(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = AnsiBstr(KeyStartDateName);
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetKeyFieldName(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = AnsiBstr(KeyFieldName);
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetKey2FieldName(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = AnsiBstr(Key2FieldName);
    return S_OK;
}

// ================================================================================== context

// Reaching the framework part from an interface pointer is a cross-cast (IKVTEntity and
// CKVTEntityBase are sibling bases), which walks the class's whole hierarchy and compares type
// names across libraries. Its answer depends only on the object's dynamic type and on which of the
// type's IKVTEntity subobjects the pointer names: every complete object of one type has the same
// subobjects at the same places. So the process remembers, per type and subobject position, where
// the framework part lies (or that there is none), in a table indexed by the two, and a repeat
// costs a typeid, a cast to the complete object and a comparison or two. A type is known by its
// type_info's address, remembered only where the type's name lies in a library held loaded for good
// (IsFixedText, as it does for every type of a loaded library): no other type can take that address.
// Any other type is cast each time.
//
// The table's entries point at answers made once per type and position and never changed or freed
// (a few hundred at most, one per class of the loaded libraries), so any thread reads any entry
// without a lock: a thread's own table would cost a look-up of the thread's storage at every call.
// An entry once placed stays: the table is far larger than the types a process uses, so nothing
// ever has to give way (evicting would cast again and again where many types meet in a paycheck).
// A key finds its entry within a few places of its own; when those are all taken by others the
// type is simply cast each time.
namespace {
struct KnownPart {
    const std::type_info* type;
    std::ptrdiff_t entityAt;  // the IKVTEntity subobject, from the complete object
    std::ptrdiff_t baseAt;    // the framework part, from the complete object; -1: none
};
constexpr unsigned kPartBits = 11;
constexpr std::size_t kPartSlots = std::size_t{1} << kPartBits;
constexpr std::size_t kPartProbes = 8;
std::atomic<const KnownPart*> knownParts[kPartSlots];

// The one answer for the type and position, made on its first use.
const KnownPart* KeptPart(const std::type_info* type, std::ptrdiff_t entityAt, std::ptrdiff_t baseAt) {
    static std::mutex lock;
    static auto* made = new std::map<std::pair<const std::type_info*, std::ptrdiff_t>, KnownPart*>;  // never freed
    std::lock_guard<std::mutex> guard(lock);
    KnownPart*& part = (*made)[{type, entityAt}];
    if (!part) part = new KnownPart{type, entityAt, baseAt};
    return part;
}

// EntityPart past the table: the cross-cast, and its answer placed in the table where the type
// may be kept. Out of line, so the table's look-up (the path nearly every call takes) is a leaf
// that saves no registers for the calls made here.
[[gnu::noinline]] CKVTEntityBase* CastAndPlace(IKVTEntity* entity, const std::type_info* type, const char* whole,
                                               std::ptrdiff_t entityAt, std::size_t home) {
    CKVTEntityBase* base = dynamic_cast<CKVTEntityBase*>(entity);
    if (vosk::voskole::IsFixedText(type->name())) {
        const KnownPart* part = KeptPart(type, entityAt, base ? reinterpret_cast<const char*>(base) - whole : -1);
        for (std::size_t i = 0; i < kPartProbes; ++i) {
            std::atomic<const KnownPart*>& slot = knownParts[(home + i) & (kPartSlots - 1)];
            const KnownPart* expected = nullptr;
            // Another thread may place the same answer (KeptPart gives one per type) or another type's.
            if (slot.compare_exchange_strong(expected, part, std::memory_order_acq_rel) || expected == part) break;
        }
    }
    return base;
}
}  // namespace

CKVTEntityBase* vosk::voskole::EntityPart(IKVTEntity* entity) {
    if (!entity) return nullptr;
    const std::type_info* type = &typeid(*entity);
    const char* whole = static_cast<const char*>(dynamic_cast<const void*>(entity));
    const std::ptrdiff_t entityAt = reinterpret_cast<const char*>(entity) - whole;
    const std::uint64_t key =
        (reinterpret_cast<std::uintptr_t>(type) ^ static_cast<std::uint64_t>(entityAt) << 3) * 0x9E3779B97F4A7C15ull;
    const std::size_t home = static_cast<std::size_t>(key >> (64 - kPartBits));
    for (std::size_t i = 0; i < kPartProbes; ++i) {
        const KnownPart* k = knownParts[(home + i) & (kPartSlots - 1)].load(std::memory_order_acquire);
        if (!k) break;  // entries are never removed: the type is not in the table
        if (k->type == type && k->entityAt == entityAt)
            return k->baseAt < 0 ? nullptr : reinterpret_cast<CKVTEntityBase*>(const_cast<char*>(whole + k->baseAt));
    }
    return CastAndPlace(entity, type, whole, entityAt, home);
}

namespace {
// A record's descriptor names (its parent fields, key, dates) are texts of its own, one set per
// record: looked up by them, each new record's lookups would miss the class's memo of recent
// names, which goes by the text's address, and hash the name (here and again in the parent). The
// same texts kept by the framework (CKVTFieldNames::Keep) are found at once. A text the framework
// cannot keep (its store is full) is used as it is.
//
// Every record of a class names the same fields in its descriptor, so the kept text each place of
// a class's descriptor gave last is remembered by the class (its field names' address) and the
// place: a record whose name there reads the same takes it at the cost of one comparison, without
// Keep's length, hash and lookup. A remembered text is a kept one, unchanged for the life of the
// process, so any thread may read one another wrote; a name that reads otherwise (another class
// on the same entry, a descriptor changed at run time) is simply kept again.
std::atomic<const char*> keptDescriptorNames[256];

const char* SharedFieldName(const CString& name, const void* names, NamePlace place) {
    const char* text = name.GetString();
    if (!*text) return text;
    const auto at = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(names) >> 4) * 8 + place) &
                    (std::size(keptDescriptorNames) - 1);
    const char* seen = keptDescriptorNames[at].load(std::memory_order_relaxed);
    if (seen && std::strcmp(seen, text) == 0) return seen;
    const char* kept = CKVTFieldNames::Keep(text);
    // A text Keep could not hold (its store is full) may change where it is: not remembered.
    if (kept != text) keptDescriptorNames[at].store(kept, std::memory_order_relaxed);
    return kept;
}
}  // namespace

// A parent of this framework is read through its own field operation (virtual, so a class's
// computed fields answer as they do through the interface), without the interface's name
// conversions; any other parent through its interface.
void CKVTEntityBase::InheritParentFields() {
    if (!m_pParent || !ready_) return;
    const CString* names[] = {&ParentFieldName1, &ParentFieldName2, &ParentFieldName3};
    // A parent's stored ASCII text for a text field of this record, taken as it is held (the keys
    // the parent fields nearly always are), where the parent reads its fields by the framework's
    // rule: the VARIANT between would carry the same text. False, changing nothing, for any other.
    auto takeText = [this](CKVTEntityBase& parent, const char* name, int index) {
        if (!parent.plainFieldReads_ ||
            vosk::voskole::KindOf((*classDefs_)[index].m_nSQLType) != vosk::voskole::Kind::Text)
            return false;
        const int from = parent.FieldIndex(name);
        if (from < 0) return false;
        Value text;
        {
            vosk::voskole::SectionLock lock(parent.EntitySync);
            const Value& held = parent.values_->Get(static_cast<std::size_t>(from));
            if (held.kind() != Value::Kind::Text ||
                vosk::voskole::KindOf((*parent.classDefs_)[from].m_nSQLType) != vosk::voskole::Kind::Text)
                return false;
            if (!vosk::IsAscii(held.TextRef())) return false;
            text = held;
        }
        CKVTEntityBaseAccess::StoreCoerced(*this, index, text);
        return true;
    };
    CKVTEntityBase* parent = nullptr;
    bool parentKnown = false;
    const NamePlace places[] = {kParent1, kParent2, kParent3};
    for (unsigned which = 0; which < std::size(names); ++which) {
        const CString* name = names[which];
        if (name->IsEmpty()) continue;
        const char* shared = SharedFieldName(*name, classNames_, places[which]);
        int i = FieldIndex(shared);
        if (i < 0 || !IsEmptyValue(values_->Get(i))) continue;
        if (!parentKnown) {
            parent = vosk::voskole::EntityPart(m_pParent.GetInterfacePtr());
            parentKnown = true;
        }
        if (parent && takeText(*parent, shared, i)) continue;
        VARIANT v;
        VariantInit(&v);
        HRESULT hr = E_FAIL;
        if (parent) {
            try {
                hr = parent->ImplGetFieldV(shared, &v);
            } catch (...) {
                // The interface would have answered a failure: the field stays as it is.
                VariantClear(&v);
                hr = E_FAIL;
            }
        } else {
            OwnedBstr field(*name);
            hr = m_pParent->get_FieldV(field.b, &v);
        }
        if (SUCCEEDED(hr) && v.vt != VT_NULL && v.vt != VT_EMPTY) StoreValue(i, v);
        VariantClear(&v);
    }
}

namespace {
// The record whose set-up waits for its start (vosk::voskole::SetUpAtStart), on this thread.
thread_local const CKVTEntityBase* setUpAtStart = nullptr;
}  // namespace

void vosk::voskole::SetUpAtStart(const CKVTEntityBase* record) {
    setUpAtStart = record;
}

HRESULT CKVTEntityBase::ImplPutParentNoAddRef(IKVTEntity* pParent) {
    VOSK_ENTITY_TRY
    m_pParent = pParent;
    if (pParent) {
        // An object set up now takes the parent's fields as part of its set-up.
        bool wasReady = ready_ && static_cast<INT_PTR>(values_->size()) == GetClassFieldInfo().GetSize();
        if (setUpAtStart == this) {
            setUpAtStart = nullptr;
            // Its start follows at once and sets it up with the parent's fields.
            if (!wasReady) return S_OK;
        }
        CheckInitialized();
        if (wasReady) InheritParentFields();
    }
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to set the parent.")
}

HRESULT CKVTEntityBase::ImplGetParent(IKVTEntity** ppParent) {
    if (!ppParent) return Error(E_POINTER, "", "");
    *ppParent = m_pParent;
    if (*ppParent) (*ppParent)->AddRef();
    return S_OK;
}

HRESULT CKVTEntityBase::ImplPutParent(IKVTEntity* pParent) {
    if (pParent) pParent->AddRef();
    if (parentHeld_) parentHeld_->Release();
    parentHeld_ = pParent;
    return ImplPutParentNoAddRef(pParent);
}

HRESULT CKVTEntityBase::ImplGetMode(LONG* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = m_nMode;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplPutMode(LONG newVal) {
    m_nMode = newVal;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetUser(IKVTEntity** ppUser) {
    if (!ppUser) return Error(E_POINTER, "", "");
    *ppUser = user_;
    if (!user_ && m_pParent) return m_pParent->get_User(ppUser);
    if (user_) user_->AddRef();
    return S_OK;
}

HRESULT CKVTEntityBase::ImplPutUser(IKVTEntity* pUser) {
    if (pUser) pUser->AddRef();
    if (user_) user_->Release();
    user_ = pUser;
    return S_OK;
}

CString CKVTEntityBase::GetDSN() {
    if (!m_strDSN.IsEmpty()) return m_strDSN;
    if (m_pParent) {
        BSTR dsn = nullptr;
        if (SUCCEEDED(m_pParent->get_DSN(&dsn)) && dsn && *dsn) {
            CString text(vosk::BstrToAnsi(dsn));
            SysFreeString(dsn);
            return text;
        }
        SysFreeString(dsn);
    }
    return CString(vosk::sql::kDefaultDsn);
}

HRESULT CKVTEntityBase::ImplGetDSN(BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = AnsiBstr(GetDSN());
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetVerbText(BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    *pVal = AnsiBstr("Open,Delete");
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetAttachment(VARIANT* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    VariantInit(pVal);
    return VariantCopy(pVal, &attachment_);
}

HRESULT CKVTEntityBase::ImplPutAttachment(VARIANT newVal) {
    return VariantCopy(&attachment_, &newVal);
}

HRESULT CKVTEntityBase::ImplGetApplication(IUnknown** ppVal) {
    if (!ppVal) return E_POINTER;
    *ppVal = application_;
    if (application_) application_->AddRef();
    return S_OK;
}

HRESULT CKVTEntityBase::ImplPutApplication(IUnknown* pVal) {
    if (pVal) pVal->AddRef();
    if (application_) application_->Release();
    application_ = pVal;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetXProperty(BSTR bstrProp, IKVTEntity** ppVal) {
    if (!ppVal) return Error(E_POINTER, "", "");
    *ppVal = nullptr;
    return Error(E_NOTIMPL, "This record has no extended properties.", vosk::BstrToAnsi(bstrProp).c_str());
}

HRESULT CKVTEntityBase::ImplGetXProperties(BSTR bstrProp, IKVTCollection** ppVal) {
    if (!ppVal) return Error(E_POINTER, "", "");
    *ppVal = nullptr;
    return Error(E_NOTIMPL, "This record has no extended properties.", vosk::BstrToAnsi(bstrProp).c_str());
}

HRESULT CKVTEntityBase::ImplGetDebugDump(BSTR* pVal) {
    if (!pVal) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    CheckInitialized();
    std::string dump = "Table " + vosk::voskole::ToUtf8(TableName) + (isNew_ ? " (new)" : "") + "\n";
    const CKVTFieldInfoArray& defs = GetClassFieldInfo();
    for (std::size_t i = 0; i < values_->size(); ++i) {
        dump += vosk::voskole::ToUtf8(defs[static_cast<INT_PTR>(i)].m_strName) + " = " +
                vosk::voskole::Literal(values_->Get(i)) + (values_->Dirty(i) ? " *" : "") + "\n";
    }
    *pVal = vosk::AllocBstrFromUtf8(dump);
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to describe the record.")
}

HRESULT CKVTEntityBase::KillChildCollections() {
    return S_OK;
}

// ================================================================================== checks

namespace {
void AppendMessage(CString& text, CString& ext, const char* field, const CString& message) {
    text += message;
    text += "\n";
    ext += field;
    ext += ",";
}
}  // namespace

BOOL CKVTEntityBase::CSCIsNotEmpty(const char* field, int* canSave, const char* message) {
    BSTR value = nullptr;
    bool empty = true;
    if (SUCCEEDED(ImplGetField(field, &value))) {
        std::string text = vosk::BstrToAnsi(value);
        empty = text.find_first_not_of(" \t") == std::string::npos;
    }
    SysFreeString(value);
    if (!empty) return TRUE;
    if (canSave) *canSave = FALSE;
    CString msg;
    if (message)
        msg = message;
    else
        msg.Format("%s is required.", field ? field : "");
    AppendMessage(LastError, LastErrorExtended, field, msg);
    return FALSE;
}

BOOL CKVTEntityBase::CSCHasNoControlCharacters(const char* const* fields, int* canSave) {
    BOOL clean = TRUE;
    for (; fields && *fields; ++fields) {
        BSTR value = nullptr;
        bool bad = false;
        if (SUCCEEDED(ImplGetField(*fields, &value))) bad = vosk::HasControlCharacter(vosk::BstrToAnsi(value));
        SysFreeString(value);
        if (!bad) continue;
        clean = FALSE;
        if (canSave) *canSave = FALSE;
        CString msg;
        msg.Format("%s cannot hold a line break, a tab or another control character.", *fields);
        AppendMessage(LastError, LastErrorExtended, *fields, msg);
    }
    return clean;
}

BOOL CKVTEntityBase::CSCIsDateValid(const char* field, int* canSave, const char* message) {
    double date = 0;
    bool good = SUCCEEDED(ImplGetFieldDate(field, &date)) && date != 0 &&
                COleDateTime(date).GetStatus() == COleDateTime::valid;
    if (good) return TRUE;
    if (canSave) *canSave = FALSE;
    CString msg;
    if (message)
        msg = message;
    else
        msg.Format("%s must be a valid date.", field ? field : "");
    AppendMessage(LastError, LastErrorExtended, field, msg);
    return FALSE;
}

BOOL CKVTEntityBase::CSCCheckFixStartEnd(int* canSave, const char* message) {
    // The names as the framework keeps them (see ImplKeyStartDate).
    const char* start =
        KeyStartDateName.IsEmpty() ? "startDate" : SharedFieldName(KeyStartDateName, classNames_, kStartName);
    const char* end = KeyEndDateName.IsEmpty() ? "endDate" : SharedFieldName(KeyEndDateName, classNames_, kEndName);
    if (FieldIndex(start) < 0 || FieldIndex(end) < 0) return TRUE;
    double s = 0, e = 0;
    ImplGetFieldDate(start, &s);
    ImplGetFieldDate(end, &e);
    if (e != 0 && COleDateTime(e).GetStatus() != COleDateTime::valid) {
        VARIANT none;
        none.vt = VT_NULL;
        ImplPutFieldV(end, none);
        e = 0;
    }
    if (e == 0 || s == 0 || std::floor(e) >= std::floor(s)) return TRUE;
    if (canSave) *canSave = FALSE;
    AppendMessage(LastError, LastErrorExtended, end,
                  message ? CString(message) : CString("The end date cannot be before the start date."));
    return FALSE;
}

// ================================================================================== errors

HRESULT CKVTEntityBase::Error(HRESULT hr, IKVTEntity* pEntity) {
    if (!pEntity) return hr;
    BSTR text = nullptr, ext = nullptr;
    pEntity->get_LastError(&text);
    pEntity->get_LastErrorExtended(&ext);
    LastError = CString(vosk::BstrToAnsi(text));
    LastErrorExtended = CString(vosk::BstrToAnsi(ext));
    SysFreeString(text);
    SysFreeString(ext);
    return hr;
}

HRESULT CKVTEntityBase::Error(HRESULT hr, CException* e, const char* step) {
    CString text(step ? step : "");
    CString ext;
    if (e) {
        char buf[1024] = {0};
        e->GetErrorMessage(buf, sizeof buf);
        ext = buf;
        e->Delete();
    }
    LastError = text;
    LastErrorExtended = ext;
    return hr;
}

HRESULT CKVTEntityBase::Error(HRESULT hr, const char* text, const char* extended) {
    // Copies first: the texts may be this object's own.
    CString t(text ? text : "");
    CString x(extended ? extended : "");
    LastError = t;
    LastErrorExtended = x;
    return hr;
}
