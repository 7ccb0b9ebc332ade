#include "employee/paycheck/PaycheckToDateIndex.h"

#include <cstdint>

#include "employee/accruals/EToDateCollection.h"
#include "outside/voskole/collectionbase.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/mfc/sync.h"

namespace vosk::paycheck {

namespace {

// A key as the collections compare it: without trailing blanks.
std::u16string_view Trimmed(std::u16string_view k) {
    while (!k.empty() && k.back() == u' ') k.remove_suffix(1);
    return k;
}

std::u16string Take(BSTR b) {
    std::u16string s(vosk::BstrView(b));
    SysFreeString(b);
    return s;
}

}  // namespace

namespace {

constexpr char16_t kSeparator = u'\x1f';

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// FNV-1a over the characters of a stored key, fed one character at a time.
struct KeyHasher {
    std::uint64_t h = 14695981039346656037ull;
    void Add(char16_t c) { h = (h ^ c) * 1099511628211ull; }
};

}  // namespace

// The hash of the stored key: the kind, a separator and the code, ASCII letters in lower case.
std::uint64_t ToDateIndex::Records::Hash(std::u16string_view det, std::u16string_view code) {
    KeyHasher h;
    for (char16_t c : det) h.Add(Lower(c));
    h.Add(kSeparator);
    for (char16_t c : code) h.Add(Lower(c));
    return h.h;
}

void ToDateIndex::Records::Clear() {
    keys_.clear();
    slots_.clear();
    table_.clear();
}

// Room for n records: a table at least twice as long, so a search meets few other records.
void ToDateIndex::Records::Reserve(std::size_t n) {
    slots_.reserve(n);
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    if (size <= table_.size()) return;
    table_.assign(size, 0);
    for (std::uint32_t i = 0; i < slots_.size(); ++i) Place(i);
}

void ToDateIndex::Records::Place(std::uint32_t slot) {
    const std::size_t mask = table_.size() - 1;
    std::size_t at = static_cast<std::size_t>(slots_[slot].hash) & mask;
    while (table_[at] != 0) at = (at + 1) & mask;
    table_[at] = slot + 1;
}

bool ToDateIndex::Records::Same(const Slot& slot, std::u16string_view det, std::u16string_view code) const {
    if (slot.detSize != det.size() || slot.codeSize != code.size()) return false;
    const char16_t* stored = keys_.data() + slot.at;
    for (char16_t c : det)
        if (Lower(c) != *stored++) return false;
    for (char16_t c : code)
        if (Lower(c) != *stored++) return false;
    return true;
}

IKVTEntity* ToDateIndex::Records::Find(std::uint64_t hash, std::u16string_view det, std::u16string_view code) const {
    if (table_.empty()) return nullptr;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask; table_[at] != 0; at = (at + 1) & mask) {
        const Slot& slot = slots_[table_[at] - 1];
        if (slot.hash == hash && Same(slot, det, code)) return slot.record.GetInterfacePtr();
    }
    return nullptr;
}

void ToDateIndex::Records::Add(std::uint64_t hash, std::u16string_view det, std::u16string_view code,
                               IKVTEntity* record) {
    if (!Find(hash, det, code)) AddNew(hash, det, code, record);
}

void ToDateIndex::Records::AddNew(std::uint64_t hash, std::u16string_view det, std::u16string_view code,
                                  IKVTEntity* record) {
    if (2 * (slots_.size() + 1) > table_.size()) Reserve(2 * (slots_.size() + 1));
    Slot slot{hash, static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(det.size()),
              static_cast<std::uint32_t>(code.size()), _com_ptr_t<IKVTEntity>(record)};
    for (char16_t c : det) keys_.push_back(Lower(c));
    for (char16_t c : code) keys_.push_back(Lower(c));
    slots_.push_back(std::move(slot));
    Place(static_cast<std::uint32_t>(slots_.size() - 1));
}

// The collection's count as its get_Count answers it; an employee's own collection is asked
// without the call through its interface.
HRESULT ToDateIndex::CountOf(const Entry& entry, LONG* count) {
    return entry.own ? entry.own->ImplGetCount(count) : entry.collection->get_Count(count);
}

HRESULT ToDateIndex::Build(Entry& entry) {
    entry.records.Clear();
    entry.count = -1;
    if (CEToDateCollection* own = entry.own) {
        // An employee's own to-date collection is walked in its item list, each item keyed as the
        // collection keys it (its code prefix, then its key; no key when the record cannot say it),
        // without a copy of each item and its key handed out through the collection's interface.
        CSingleLock lock(&own->m_sync, TRUE);
        const INT_PTR n = own->m_items.GetSize();
        entry.records.Reserve(static_cast<std::size_t>(n));
        std::u16string k1;  // a first key with its code prefix, when the item has one
        for (INT_PTR i = 0; i < n; ++i) {
            const CItem& item = own->m_items[i];
            IKVTEntity* record = item.Entity();
            if (!record) continue;
            BSTR key2 = nullptr;
            if (FAILED(record->get_KeyFieldValue2(&key2))) {
                SysFreeString(key2);
                continue;  // a record that cannot say its keys is found by the collection itself
            }
            BSTR key = nullptr;
            if (FAILED(record->get_KeyFieldValue(&key))) {
                SysFreeString(key);
                key = nullptr;  // no first key of its own: the prefix alone
            }
            // Keyed straight from the texts the record handed out; a prefix is joined first.
            std::u16string_view first = vosk::BstrView(key);
            if (!item.Prefix().IsEmpty()) {
                k1 = vosk::AnsiToUtf16(item.Prefix().GetString());
                k1.append(first);
                first = k1;
            }
            // The first of equal keys stays.
            first = Trimmed(first);
            const std::u16string_view second = Trimmed(vosk::BstrView(key2));
            entry.records.Add(Records::Hash(first, second), first, second, record);
            SysFreeString(key);
            SysFreeString(key2);
        }
        entry.count = static_cast<LONG>(n);
        return S_OK;
    }
    LONG n = 0;
    HRESULT hr = entry.collection->get_Count(&n);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < n; ++i) {
        BSTR key = nullptr, key2 = nullptr;
        IKVTEntity* raw = nullptr;
        hr = entry.collection->get_ItemByIx(i, &raw);
        if (FAILED(hr)) return hr;
        _com_ptr_t<IKVTEntity> record(raw, false);
        if (!record) continue;
        // The first key as the collection keys its items (a code prefix included), the second as
        // the record gives it.
        if (FAILED(entry.collection->get_ItemKey(i, &key)) || FAILED(record->get_KeyFieldValue2(&key2))) {
            SysFreeString(key);
            SysFreeString(key2);
            continue;  // a record that cannot say its keys is found by the collection itself
        }
        const std::u16string k1 = Take(key), k2 = Take(key2);
        const std::u16string_view first = Trimmed(k1), second = Trimmed(k2);
        entry.records.Add(Records::Hash(first, second), first, second, record);  // the first of equal keys stays
    }
    entry.count = n;
    return S_OK;
}

// The zero-record pattern of an employee's own collection, kept from its first zero record on.
ToDateZeroPatterns* ToDateIndex::Patterns(Entry& entry) {
    if (!entry.zeroPatterns) entry.zeroPatterns = std::make_shared<ToDateZeroPatterns>();
    return entry.zeroPatterns.get();
}

HRESULT ToDateIndex::EntryOf(IKVTCollection* totals, Entry** out) {
    Entry* entry = nullptr;
    for (Entry& e : entries_)
        if (e.collection.GetInterfacePtr() == totals) {
            entry = &e;  // the only one: an entry is made for a collection that has none
            break;
        }
    if (!entry) {
        entries_.emplace_back();
        entry = &entries_.back();
        entry->collection = totals;
        entry->own = dynamic_cast<CEToDateCollection*>(totals);
    }
    LONG n = 0;
    HRESULT hr = CountOf(*entry, &n);
    if (FAILED(hr)) return hr;
    if (n != entry->count && FAILED(Build(*entry))) entry->count = -1;
    *out = entry;
    return S_OK;
}

HRESULT ToDateIndex::Peek(IKVTCollection* totals, BSTR det, BSTR code, IKVTEntity** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!totals) return E_POINTER;
    const std::u16string_view k1 = vosk::BstrView(det), k2 = vosk::BstrView(code);
    if (!k1.empty()) {
        Entry* entry = nullptr;
        HRESULT hr = EntryOf(totals, &entry);
        if (FAILED(hr)) return hr;
        if (entry->own && entry->count >= 0) {
            const std::u16string_view first = Trimmed(k1), second = Trimmed(k2);
            IKVTEntity* record = entry->records.Find(Records::Hash(first, second), first, second);
            if (!record) return S_FALSE;
            *out = record;
            record->AddRef();
            return S_OK;
        }
    }
    return Find(totals, det, code, out);
}

HRESULT ToDateIndex::Find(IKVTCollection* totals, BSTR det, BSTR code, IKVTEntity** out, bool* made) {
    if (made) *made = false;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!totals) return E_POINTER;
    const std::u16string_view k1 = vosk::BstrView(det), k2 = vosk::BstrView(code);
    // Code-group sums (no kind) are worked out by the collection.
    if (k1.empty()) return totals->get_ItemByKey2(det, code, out);
    const std::u16string_view first = Trimmed(k1), second = Trimmed(k2);
    const std::uint64_t hash = Records::Hash(first, second);
    Entry* entry = nullptr;
    HRESULT hr = EntryOf(totals, &entry);
    if (FAILED(hr)) return hr;
    if (entry->count >= 0) {
        if (IKVTEntity* record = entry->records.Find(hash, first, second)) {
            *out = record;
            record->AddRef();
            return S_OK;
        }
    }
    // Not known: the collection answers (and makes a record of the pair when it lacks one). When
    // the index is current, the pair is not in an employee's own to-date collection: its record
    // is made without the collection's own search.
    CEToDateCollection* own = entry->count >= 0 ? entry->own : nullptr;
    // The own collections of the index share one pattern: a zero record's values are its owner's
    // fields, its keys and zeros, whatever the collection's period, and the pattern is copied only
    // under the owner it was made under (AddMissing makes it again for another owner).
    if (own && !entry->zeroPatterns)
        for (const Entry& other : entries_)
            if (other.zeroPatterns) {
                entry->zeroPatterns = other.zeroPatterns;
                break;
            }
    hr = own ? own->AddMissing(det, code, out, Patterns(*entry)) : totals->get_ItemByKey2(det, code, out);
    if (own && made && SUCCEEDED(hr) && *out) *made = true;
    if (SUCCEEDED(hr) && *out && entry->count >= 0) {
        LONG after = 0;
        if (SUCCEEDED(CountOf(*entry, &after)) && after == entry->count + 1) {
            // The index was current and did not hold the pair (its Find above gave null).
            entry->records.AddNew(hash, first, second, *out);
            entry->count = after;
        } else if (after != entry->count) {
            entry->count = -1;
        }
    }
    return hr;
}

}  // namespace vosk::paycheck
