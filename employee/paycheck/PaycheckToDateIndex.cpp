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

// Both keys without trailing blanks, ASCII letters in lower case, joined by a separator; made in
// one string (a short pair stays within the string's own buffer).
std::u16string ToDateIndex::Key(std::u16string_view det, std::u16string_view code) {
    det = Trimmed(det);
    code = Trimmed(code);
    std::u16string out;
    out.reserve(det.size() + 1 + code.size());
    out.append(det).append(1, kSeparator).append(code);
    for (char16_t& c : out) c = Lower(c);
    return out;
}

std::size_t ToDateIndex::KeyHash::operator()(std::u16string_view key) const {
    KeyHasher h;
    for (char16_t c : key) h.Add(c);
    return static_cast<std::size_t>(h.h);
}

// The hash of Key(pair), without making it.
std::size_t ToDateIndex::KeyHash::operator()(const Pair& pair) const {
    KeyHasher h;
    for (char16_t c : Trimmed(pair.det)) h.Add(Lower(c));
    h.Add(kSeparator);
    for (char16_t c : Trimmed(pair.code)) h.Add(Lower(c));
    return static_cast<std::size_t>(h.h);
}

// Whether Key(a) is b, without making it.
bool ToDateIndex::KeyEqual::operator()(const Pair& a, const std::u16string& b) const {
    const std::u16string_view det = Trimmed(a.det), code = Trimmed(a.code);
    if (b.size() != det.size() + 1 + code.size() || b[det.size()] != kSeparator) return false;
    for (std::size_t i = 0; i < det.size(); ++i)
        if (Lower(det[i]) != b[i]) return false;
    const std::size_t at = det.size() + 1;
    for (std::size_t i = 0; i < code.size(); ++i)
        if (Lower(code[i]) != b[at + i]) return false;
    return true;
}

// The collection's count as its get_Count answers it; an employee's own collection is asked
// without the call through its interface.
HRESULT ToDateIndex::CountOf(const Entry& entry, LONG* count) {
    return entry.own ? entry.own->ImplGetCount(count) : entry.collection->get_Count(count);
}

HRESULT ToDateIndex::Build(Entry& entry) {
    entry.records.clear();
    entry.count = -1;
    if (CEToDateCollection* own = entry.own) {
        // An employee's own to-date collection is walked in its item list, each item keyed as the
        // collection keys it (its code prefix, then its key; no key when the record cannot say it),
        // without a copy of each item and its key handed out through the collection's interface.
        CSingleLock lock(&own->m_sync, TRUE);
        const INT_PTR n = own->m_items.GetSize();
        entry.records.reserve(static_cast<std::size_t>(n));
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
            entry.records.emplace(Key(first, vosk::BstrView(key2)), _com_ptr_t<IKVTEntity>(record));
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
        std::u16string k1 = Take(key), k2 = Take(key2);
        entry.records.emplace(Key(k1, k2), record);  // the first of equal keys stays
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
        if (e.collection.GetInterfacePtr() == totals) entry = &e;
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
            auto it = entry->records.find(Pair{k1, k2});
            if (it == entry->records.end()) return S_FALSE;
            *out = it->second.GetInterfacePtr();
            (*out)->AddRef();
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
    Entry* entry = nullptr;
    HRESULT hr = EntryOf(totals, &entry);
    if (FAILED(hr)) return hr;
    if (entry->count >= 0) {
        auto it = entry->records.find(Pair{k1, k2});
        if (it != entry->records.end()) {
            *out = it->second.GetInterfacePtr();
            (*out)->AddRef();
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
            entry->records.emplace(Key(k1, k2), _com_ptr_t<IKVTEntity>(*out));
            entry->count = after;
        } else if (after != entry->count) {
            entry->count = -1;
        }
    }
    return hr;
}

}  // namespace vosk::paycheck
