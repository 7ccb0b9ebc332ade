// Collections of component records: lookup by index, key, second key, date and identity;
// additions and removals; saving item by item; enumeration for For Each.
#include <algorithm>
#include <cmath>
#include <functional>

#include "outside/components/common/record.h"
#include "outside/voskole/itemenumerator.h"

namespace vosk::components {

namespace {

std::u16string Fold(std::u16string_view s) {
    std::u16string out(s.size(), u'\0');
    out.resize(CRecordCollectionBase::FoldKeyInto(s, out.data()));
    return out;
}

// Whether the item's key, read by `getter` and folded as Fold folds it, equals `folded` (a key
// already folded); folds it without making a text of it.
bool KeyIs(IKVTEntity* e, HRESULT (IKVTEntity::*getter)(BSTR*), const std::u16string& folded) {
    BSTR b = nullptr;
    const bool read = SUCCEEDED((e->*getter)(&b));
    const bool same = CRecordCollectionBase::FoldedKey(read ? vosk::BstrView(b) : std::u16string_view()).View() == folded;
    if (read) SysFreeString(b);
    return same;
}

DATE ReadDate(IKVTEntity* e, HRESULT (IKVTEntity::*getter)(DATE*)) {
    DATE d = 0;
    return SUCCEEDED((e->*getter)(&d)) ? d : 0;
}

}  // namespace

HRESULT NewCollection(CComObject<CRecordCollection>** pp) {
    return NewObject(pp);
}

void CRecordCollectionBase::FinalRelease() {
    for (auto* i : m_items) i->Release();
    m_items.clear();
    m_original.clear();
    ItemsChanged();
    for (auto* i : m_saveErrors) i->Release();
    m_saveErrors.clear();
    if (m_owner) m_owner->Release();
    m_owner = nullptr;
    if (m_copyParent) m_copyParent->Release();
    m_copyParent = nullptr;
    if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
    m_pUnkMarshaler = nullptr;
}

void CRecordCollectionBase::Append(IKVTEntity* item) {
    std::lock_guard<std::mutex> lock(m_lock);
    item->AddRef();
    m_items.push_back(item);
    if (!m_original.empty()) m_original.push_back(0);
    ItemsChanged();
}

void CRecordCollectionBase::AppendCopiesOnUse(const std::vector<IKVTEntity*>& originals, IKVTEntity* parent) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (originals.empty()) return;
    if (parent) parent->AddRef();
    if (m_copyParent) m_copyParent->Release();
    m_copyParent = parent;
    m_original.resize(m_items.size(), 0);
    m_items.reserve(m_items.size() + originals.size());
    for (auto* item : originals) {
        item->AddRef();
        m_items.push_back(item);
        m_original.push_back(1);
    }
    ItemsChanged();
}

HRESULT CRecordCollectionBase::CopyOnUse(std::size_t i) {
    if (i >= m_original.size() || !m_original[i]) return S_OK;
    IKVTEntity* original = m_items[i];
    IKVTEntity* copy = nullptr;
    HRESULT hr = original->Clone(0, &copy);
    if (SUCCEEDED(hr) && !copy) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = copy->put_Parent(m_copyParent);
    if (FAILED(hr)) {
        if (copy) copy->Release();
        return hr;
    }
    m_items[i] = copy;
    m_original[i] = 0;
    // The copy has its original's keys: the index follows the copy's revision from here.
    if (m_index.built && m_index.usable && i < m_index.records.size() &&
        *reinterpret_cast<void* const*>(copy) == *reinterpret_cast<void* const*>(original)) {
        const auto* record = reinterpret_cast<const RecordRevision*>(reinterpret_cast<const char*>(copy) +
                                                                     m_index.table->revisionAt[i]);
        m_index.records[i] = record;
        m_index.seen[i] = record->Revision();
    } else {
        ItemsChanged();
    }
    original->Release();
    return S_OK;
}

HRESULT CRecordCollectionBase::CopyAllOnUse() {
    HRESULT first = S_OK;
    for (std::size_t i = 0; i < m_original.size(); ++i) {
        HRESULT hr = CopyOnUse(i);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT CRecordCollectionBase::Fail(HRESULT hr, const std::string& text) {
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(GUID_NULL, d ? d : u"", 0, nullptr, IID_IKVTCollection, hr);
    SysFreeString(d);
    return hr;
}

HRESULT CRecordCollectionBase::Found(IKVTEntity* item, IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    *ppEntity = item;
    if (!item) return Fail(E_INVALIDARG, "The item was not found in the collection.");
    item->AddRef();
    return S_OK;
}

bool CRecordCollectionBase::IndexCurrent() const {
    if (!m_index.built) return false;
    if (!m_index.usable) return true;
    if (m_index.records.size() != m_items.size()) return false;
    for (size_t i = 0; i < m_index.records.size(); ++i)
        if (m_index.records[i]->Revision() != m_index.seen[i]) return false;
    return true;
}

namespace {

// The keys of `items` (see ReadKeys); with `seen`, each record's revision as it was before its key
// was read, so a change while it is read has it read again.
std::shared_ptr<const CRecordCollectionBase::KeyTable> ReadKeysOf(const std::vector<IKVTEntity*>& items,
                                                                  std::vector<std::uint32_t>* seen) {
    auto table = std::make_shared<CRecordCollectionBase::KeyTable>();
    table->keys.reserve(items.size());
    table->revisionAt.reserve(items.size());
    if (seen) seen->reserve(items.size());
    for (auto* item : items) {
        const auto* record = dynamic_cast<const RecordRevision*>(item);
        if (!record) return nullptr;
        if (seen) seen->push_back(record->Revision());
        BSTR b = nullptr;
        const bool read = SUCCEEDED(item->get_KeyFieldValue(&b));
        if (read) table->keys.push_back(Fold(vosk::BstrView(b)));
        SysFreeString(b);
        if (!read) return nullptr;
        table->revisionAt.push_back(reinterpret_cast<const char*>(record) - reinterpret_cast<const char*>(item));
    }
    const std::hash<std::u16string> hash;
    table->byHash.reserve(items.size());
    for (size_t i = 0; i < table->keys.size(); ++i) table->byHash.emplace_back(hash(table->keys[i]), i);
    std::sort(table->byHash.begin(), table->byHash.end());
    return table;
}

}  // namespace

std::shared_ptr<const CRecordCollectionBase::KeyTable> CRecordCollectionBase::ReadKeys(
    const std::vector<IKVTEntity*>& items) {
    return ReadKeysOf(items, nullptr);
}

void CRecordCollectionBase::BuildIndex() {
    KeyIndex& index = m_index;
    index.built = true;
    index.usable = false;
    index.table.reset();
    index.records.clear();
    index.seen.clear();
    std::vector<std::uint32_t> seen;
    std::shared_ptr<const KeyTable> table = ReadKeysOf(m_items, &seen);
    if (!table) return;
    index.records.reserve(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        index.records.push_back(reinterpret_cast<const RecordRevision*>(
            reinterpret_cast<const char*>(m_items[i]) + table->revisionAt[i]));
    index.seen = std::move(seen);
    index.table = std::move(table);
    index.usable = true;
}

void CRecordCollectionBase::AppendAllOf(CRecordCollectionBase& from, bool readKeys) {
    if (&from == this) return;
    std::scoped_lock lock(from.m_lock, m_lock);
    from.CopyAllOnUse();  // both lists hold the same items, as for any other list
    const bool wasEmpty = m_items.empty();
    m_items.reserve(m_items.size() + from.m_items.size());
    // An original from could not copy stays one to be copied here as well.
    const bool originals = std::find(from.m_original.begin(), from.m_original.end(), 1) != from.m_original.end();
    if (originals) {
        m_original.resize(m_items.size(), 0);
        if (from.m_copyParent) from.m_copyParent->AddRef();
        if (m_copyParent) m_copyParent->Release();
        m_copyParent = from.m_copyParent;
    }
    for (std::size_t i = 0; i < from.m_items.size(); ++i) {
        from.m_items[i]->AddRef();
        m_items.push_back(from.m_items[i]);
        if (!m_original.empty()) m_original.push_back(i < from.m_original.size() ? from.m_original[i] : 0);
    }
    ItemsChanged();
    if (!wasEmpty) return;
    if (!from.IndexCurrent()) {
        if (!readKeys) return;
        from.BuildIndex();
    }
    m_index = from.m_index;
}

void CRecordCollectionBase::TakeKeys(std::shared_ptr<const KeyTable> keys, const std::vector<IKVTEntity*>& originals) {
    if (!keys) return;
    std::lock_guard<std::mutex> lock(m_lock);
    const size_t n = m_items.size();
    if (keys->keys.size() != n || originals.size() != n) return;
    KeyIndex index;
    index.records.reserve(n);
    index.seen.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // The same vtable as the original's: the same class, so the revision lies at the same place.
        if (*reinterpret_cast<void* const*>(m_items[i]) != *reinterpret_cast<void* const*>(originals[i])) return;
        const auto* record = reinterpret_cast<const RecordRevision*>(reinterpret_cast<const char*>(m_items[i]) +
                                                                     keys->revisionAt[i]);
        index.records.push_back(record);
        index.seen.push_back(record->Revision());
    }
    index.table = std::move(keys);
    index.built = true;
    index.usable = true;
    m_index = std::move(index);
}

std::u16string CRecordCollectionBase::FoldKey(std::u16string_view key) {
    return Fold(key);
}

std::size_t CRecordCollectionBase::FoldKeyInto(std::u16string_view key, char16_t* out) {
    const std::size_t first = key.find_first_not_of(u" \t");
    if (first == std::u16string_view::npos) return 0;
    key = key.substr(first, key.find_last_not_of(u" \t") - first + 1);
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char16_t c = key[i];
        out[i] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    }
    return key.size();
}

IKVTEntity* CRecordCollectionBase::FindByKeys(const std::u16string* key, const std::u16string* key2,
                                              const DATE* date) {
    std::lock_guard<std::mutex> lock(m_lock);
    IKVTEntity* best = nullptr;
    std::size_t bestAt = 0;
    DATE bestStart = 0;
    std::u16string k = key ? Fold(*key) : u"";
    std::u16string k2 = key2 ? Fold(*key2) : u"";
    // Weighs an item whose first key matches, in the collection's order; true when it is the
    // answer outright (no date asked).
    auto weigh = [&](std::size_t at) {
        IKVTEntity* item = m_items[at];
        if (key2 && !KeyIs(item, &IKVTEntity::get_KeyFieldValue2, k2)) return false;
        if (!date) {
            best = item;
            bestAt = at;
            return true;
        }
        LONG active = 0;
        if (FAILED(item->get_IsActive(*date, &active)) || !active) return false;
        DATE start = ReadDate(item, &IKVTEntity::get_KeyStartDate);
        if (!best || start > bestStart) {
            best = item;
            bestAt = at;
            bestStart = start;
        }
        return false;
    };
    // The answer is handed out: a copy when it is still an original (none on failure).
    auto answer = [&]() -> IKVTEntity* {
        if (!best || FAILED(CopyOnUse(bestAt))) return nullptr;
        return m_items[bestAt];
    };
    if (key) {
        if (!IndexCurrent()) BuildIndex();
        if (m_index.usable) {
            const KeyTable& table = *m_index.table;
            const std::size_t h = std::hash<std::u16string>()(k);
            auto it = std::lower_bound(table.byHash.begin(), table.byHash.end(), std::make_pair(h, size_t{0}));
            for (; it != table.byHash.end() && it->first == h; ++it)
                if (table.keys[it->second] == k && weigh(it->second)) break;
            return answer();
        }
    }
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (key && !KeyIs(m_items[i], &IKVTEntity::get_KeyFieldValue, k)) continue;
        if (weigh(i)) break;
    }
    return answer();
}

HRESULT CRecordCollectionBase::get_Item(VARIANT key, VARIANT key2, IKVTEntity** ppEntity) {
    VARIANT k;
    VariantInit(&k);
    VariantCopyInd(&k, &key);
    HRESULT hr;
    if (k.vt == VT_BSTR) {
        std::u16string text(vosk::BstrView(k.bstrVal));
        bool hasKey2 = !(key2.vt == VT_ERROR || key2.vt == VT_EMPTY);
        if (hasKey2) {
            VARIANT k2;
            VariantInit(&k2);
            hr = VariantChangeType(&k2, &key2, 0, VT_BSTR);
            if (SUCCEEDED(hr)) {
                std::u16string text2(vosk::BstrView(k2.bstrVal));
                hr = Found(FindByKeys(&text, &text2, nullptr), ppEntity);
            }
            VariantClear(&k2);
        } else {
            hr = Found(FindByKeys(&text, nullptr, nullptr), ppEntity);
        }
    } else {
        VARIANT n;
        VariantInit(&n);
        hr = VariantChangeType(&n, &k, 0, VT_I4);
        if (SUCCEEDED(hr)) hr = get_ItemByIx(n.lVal, ppEntity);
    }
    VariantClear(&k);
    return hr;
}

HRESULT CRecordCollectionBase::get_Count(LONG* pcount) {
    std::lock_guard<std::mutex> lock(m_lock);
    return OutLong(static_cast<LONG>(m_items.size()), pcount);
}

HRESULT CRecordCollectionBase::Add(IKVTEntity* pEntity) {
    if (!pEntity) return E_POINTER;
    Append(pEntity);
    return S_OK;
}

HRESULT CRecordCollectionBase::Remove(VARIANT key) {
    IKVTEntity* item = nullptr;
    VARIANT missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    HRESULT hr = get_Item(key, missing, &item);
    if (FAILED(hr)) return hr;
    hr = RemoveObject(item);
    item->Release();
    return hr;
}

HRESULT CRecordCollectionBase::RemoveIx(LONG nIndex) {
    IKVTEntity* item = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (nIndex < 0 || nIndex >= static_cast<LONG>(m_items.size()))
            return Fail(E_INVALIDARG, "Index out of range.");
        if (m_deleteOnRemove) {
            HRESULT hr = CopyOnUse(nIndex);  // the copy deletes its row; the original stays as kept
            if (FAILED(hr)) return hr;
        }
        item = m_items[nIndex];
        m_items.erase(m_items.begin() + nIndex);
        if (!m_original.empty()) m_original.erase(m_original.begin() + nIndex);
        ItemsChanged();
    }
    HRESULT hr = m_deleteOnRemove ? item->Delete() : S_OK;
    item->Release();
    return hr;
}

HRESULT CRecordCollectionBase::RemoveObject(IKVTEntity* pEntity) {
    LONG index = -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i] == pEntity) index = static_cast<LONG>(i);
    }
    if (index < 0) return Fail(E_INVALIDARG, "The item is not in the collection.");
    return RemoveIx(index);
}

HRESULT CRecordCollectionBase::NewItem(IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    *ppEntity = nullptr;
    if (m_classId.empty()) return Fail(E_FAIL, "The collection has no item class.");
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(m_classId.c_str(), &clsid);
    if (FAILED(hr)) return hr;
    IKVTEntity* item = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&item));
    if (FAILED(hr)) return hr;
    if (m_owner) item->put_Parent(m_owner);
    item->InitEmpty();
    Append(item);
    *ppEntity = item;
    return S_OK;
}

HRESULT CRecordCollectionBase::Save() {
    std::vector<IKVTEntity*> items;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        HRESULT hr = CopyAllOnUse();
        if (FAILED(hr)) return hr;
        items = m_items;
        for (auto* i : items) i->AddRef();
        for (auto* i : m_saveErrors) i->Release();
        m_saveErrors.clear();
    }
    HRESULT first = S_OK;
    for (auto* i : items) {
        HRESULT hr = i->SaveChanges();
        if (FAILED(hr)) {
            if (SUCCEEDED(first)) first = hr;
            std::lock_guard<std::mutex> lock(m_lock);
            i->AddRef();
            m_saveErrors.push_back(i);
        }
        i->Release();
    }
    return first;
}

HRESULT CRecordCollectionBase::get_ItemByIx(LONG nIndex, IKVTEntity** ppEntity) {
    IKVTEntity* item = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (nIndex >= 0 && nIndex < static_cast<LONG>(m_items.size())) {
            HRESULT hr = CopyOnUse(nIndex);
            if (FAILED(hr)) {
                if (ppEntity) *ppEntity = nullptr;
                return hr;
            }
            item = m_items[nIndex];
        }
    }
    if (!item && ppEntity) {
        *ppEntity = nullptr;
        return Fail(E_INVALIDARG, "Index out of range.");
    }
    return Found(item, ppEntity);
}

HRESULT CRecordCollectionBase::get_ItemByKey(BSTR bstrKey, IKVTEntity** ppEntity) {
    std::u16string key(vosk::BstrView(bstrKey));
    return Found(FindByKeys(&key, nullptr, nullptr), ppEntity);
}

HRESULT CRecordCollectionBase::get_ItemByKey2(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity) {
    std::u16string key(vosk::BstrView(bstrKey)), key2(vosk::BstrView(bstrKey2));
    return Found(FindByKeys(&key, &key2, nullptr), ppEntity);
}

HRESULT CRecordCollectionBase::get_ItemByKeyDate(BSTR bstrKey, DATE effDate, IKVTEntity** ppEntity) {
    std::u16string key(vosk::BstrView(bstrKey));
    return Found(FindByKeys(&key, nullptr, &effDate), ppEntity);
}

HRESULT CRecordCollectionBase::get_ItemByKeyDate2(BSTR bstrKey, BSTR bstrKey2, DATE effDate,
                                                  IKVTEntity** ppEntity) {
    std::u16string key(vosk::BstrView(bstrKey)), key2(vosk::BstrView(bstrKey2));
    return Found(FindByKeys(&key, &key2, &effDate), ppEntity);
}

HRESULT CRecordCollectionBase::get_Mode(LONG* pVal) {
    return OutLong(m_mode, pVal);
}

HRESULT CRecordCollectionBase::put_Mode(LONG newVal) {
    m_mode = newVal;
    return S_OK;
}

HRESULT CRecordCollectionBase::get_ItemByIdentity(VARIANT varIdent, IKVTEntity** ppEntity) {
    VARIANT want;
    VariantInit(&want);
    if (FAILED(VariantChangeType(&want, &varIdent, 0, VT_BSTR))) return Fail(E_INVALIDARG, "Bad identity.");
    std::u16string id = Fold(vosk::BstrView(want.bstrVal));
    VariantClear(&want);
    IKVTEntity* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (std::size_t at = 0; at < m_items.size(); ++at) {
            IKVTEntity* item = m_items[at];
            VARIANT v;
            VariantInit(&v);
            item->get_IdentityFieldValue(&v);
            VARIANT t;
            VariantInit(&t);
            bool match =
                SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR)) && Fold(vosk::BstrView(t.bstrVal)) == id;
            VariantClear(&t);
            VariantClear(&v);
            if (match) {
                if (FAILED(CopyOnUse(at))) break;
                found = m_items[at];
                break;
            }
        }
    }
    return Found(found, ppEntity);
}

HRESULT CRecordCollectionBase::get_ItemByDate(DATE effDate, IKVTEntity** ppEntity) {
    return Found(FindByKeys(nullptr, nullptr, &effDate), ppEntity);
}

HRESULT CRecordCollectionBase::Copy(IKVTCollection** ppCollection) {
    if (!ppCollection) return E_POINTER;
    CComObject<CRecordCollection>* copy = nullptr;
    HRESULT hr = NewCollection(&copy);
    if (FAILED(hr)) return hr;
    copy->AppendAllOf(*this, false);
    copy->m_classId = m_classId;
    copy->m_mode = m_mode;
    *ppCollection = copy;
    return S_OK;
}

HRESULT CRecordCollectionBase::put_Owner(IKVTEntity* newVal) {
    if (newVal) newVal->AddRef();
    if (m_owner) m_owner->Release();
    m_owner = newVal;
    return S_OK;
}

HRESULT CRecordCollectionBase::put_ClassId(BSTR newVal) {
    m_classId = std::u16string(vosk::BstrView(newVal));
    return S_OK;
}

HRESULT CRecordCollectionBase::get_IsDirty(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    std::lock_guard<std::mutex> lock(m_lock);
    HRESULT hr = CopyAllOnUse();  // a copy answers as a copy
    if (FAILED(hr)) return hr;
    for (auto* i : m_items) {
        LONG d = 0;
        if (SUCCEEDED(i->get_IsDirty(&d)) && d) *pVal = 1;
    }
    return S_OK;
}

HRESULT CRecordCollectionBase::get_ItemKey(LONG nItem, BSTR* pVal) {
    IKVTEntity* item = nullptr;
    HRESULT hr = get_ItemByIx(nItem, &item);
    if (FAILED(hr)) return hr;
    hr = item->get_KeyFieldValue(pVal);
    item->Release();
    return hr;
}

HRESULT CRecordCollectionBase::get_DeleteOnRemove(LONG* pVal) {
    return OutLong(m_deleteOnRemove, pVal);
}

HRESULT CRecordCollectionBase::put_DeleteOnRemove(LONG newVal) {
    m_deleteOnRemove = newVal;
    return S_OK;
}

HRESULT CRecordCollectionBase::AddWithCodePrefix(IKVTEntity* pEntity, BSTR) {
    return Add(pEntity);
}

HRESULT CRecordCollectionBase::AbandonEdits() {
    std::lock_guard<std::mutex> lock(m_lock);
    HRESULT hr = CopyAllOnUse();
    if (FAILED(hr)) return hr;
    for (auto* i : m_items) i->AbandonEdits();
    return S_OK;
}

HRESULT CRecordCollectionBase::ForceAddNew(IKVTEntity* pEntity) {
    if (!pEntity) return E_POINTER;
    pEntity->ForceNewObject();
    return Add(pEntity);
}

HRESULT CRecordCollectionBase::DeleteAll() {
    std::vector<IKVTEntity*> items;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        HRESULT hr = CopyAllOnUse();  // the copies delete their rows
        if (FAILED(hr)) return hr;
        items.swap(m_items);
        m_original.clear();
        ItemsChanged();
    }
    HRESULT first = S_OK;
    for (auto* i : items) {
        HRESULT hr = i->Delete();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        i->Release();
    }
    return first;
}

HRESULT CRecordCollectionBase::SetUnowned() {
    return put_Owner(nullptr);
}

HRESULT CRecordCollectionBase::get_SaveErrorCount(LONG* pVal) {
    std::lock_guard<std::mutex> lock(m_lock);
    return OutLong(static_cast<LONG>(m_saveErrors.size()), pVal);
}

HRESULT CRecordCollectionBase::get_SaveErrorEntity(LONG n, IKVTEntity** ppEntity) {
    IKVTEntity* item = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (n >= 0 && n < static_cast<LONG>(m_saveErrors.size())) item = m_saveErrors[n];
    }
    return Found(item, ppEntity);
}

HRESULT CRecordCollectionBase::get_CanSaveChanges(LONG* pVal) {
    return OutLong(1, pVal);
}

HRESULT CRecordCollectionBase::Swap(LONG n1, LONG n2) {
    std::lock_guard<std::mutex> lock(m_lock);
    LONG n = static_cast<LONG>(m_items.size());
    if (n1 < 0 || n2 < 0 || n1 >= n || n2 >= n) return E_INVALIDARG;
    std::swap(m_items[n1], m_items[n2]);
    if (!m_original.empty()) std::swap(m_original[n1], m_original[n2]);
    ItemsChanged();
    return S_OK;
}

HRESULT CRecordCollectionBase::DiagnosticDump() {
    return S_OK;
}

HRESULT CRecordCollectionBase::get__NewEnum(IUnknown** ppunk) {
    if (!ppunk) return E_POINTER;
    std::vector<IKVTEntity*> items;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        HRESULT hr = CopyAllOnUse();
        if (FAILED(hr)) return hr;
        items = m_items;
    }
    return vosk::voskole::NewItemEnumerator(std::move(items), ppunk);
}

}  // namespace vosk::components
