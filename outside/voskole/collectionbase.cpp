// CKVTCollectionBase and the item array.
#include "outside/voskole/collectionbase.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"

namespace {

// Keys compare as SQL Server compares them: letter case and trailing blanks do not count. The
// normal form folds both away, so equal keys have equal normal forms.
std::u16string NormalKey(std::u16string k) {
    while (!k.empty() && k.back() == u' ') k.pop_back();
    for (char16_t& c : k)
        if (c < 128) c = static_cast<char16_t>(std::tolower(c));
    return k;
}

std::u16string Text(BSTR b) {
    return std::u16string(vosk::BstrView(b));
}

// Whether the normal form of `text` is `normal`, worked out in place: no copy of the text is made.
bool HasNormalKey(std::u16string_view text, const std::u16string& normal) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == u' ') --n;
    if (n != normal.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        if (c < 128) c = static_cast<char16_t>(std::tolower(c));
        if (c != normal[i]) return false;
    }
    return true;
}

// The item's key with its code prefix, as ItemKey shows it and ItemByKey finds it.
std::u16string ItemKey(const CItem& item, bool second) {
    BSTR key = nullptr;
    HRESULT hr = second ? item.Entity()->get_KeyFieldValue2(&key) : item.Entity()->get_KeyFieldValue(&key);
    std::u16string out;
    if (SUCCEEDED(hr)) out = Text(key);
    SysFreeString(key);
    if (!second && !item.Prefix().IsEmpty()) out = vosk::AnsiToUtf16(item.Prefix().GetString()) + out;
    return out;
}

}  // namespace

// ================================================================================== CItemArray

void CItemArray::Add(IKVTEntity* entity, const char* prefix) {
    if (entity) entity->AddRef();
    items_.emplace_back(entity, prefix);
}

void CItemArray::RemoveAt(INT_PTR i) {
    IKVTEntity* e = items_[static_cast<std::size_t>(i)].Entity();
    items_.erase(items_.begin() + i);
    if (e) e->Release();
}

void CItemArray::RemoveAll() {
    std::vector<CItem> old;
    old.swap(items_);
    for (CItem& item : old)
        if (item.Entity()) item.Entity()->Release();
}

INT_PTR CItemArray::Find(IKVTEntity* entity) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Entity() == entity) return static_cast<INT_PTR>(i);
    return -1;
}

// ================================================================================== collection

CKVTCollectionBase::CKVTCollectionBase() = default;

CKVTCollectionBase::~CKVTCollectionBase() {
    ClearSaveErrors();
}

void CKVTCollectionBase::ClearSaveErrors() {
    for (IKVTEntity* e : saveErrors_) e->Release();
    saveErrors_.clear();
}

HRESULT CKVTCollectionBase::CreateEmptyCollection(IKVTCollection** ppCollection) {
    return vosk::voskole::CreateGenericCollection(ppCollection);
}

HRESULT CKVTCollectionBase::ImplAdd(IKVTEntity* pEntity) {
    if (!pEntity) return E_POINTER;
    CSingleLock lock(&m_sync, TRUE);
    m_items.Add(pEntity);
    keyIndexValid_ = false;
    return S_OK;
}

HRESULT CKVTCollectionBase::RemoveAtIndex(INT_PTR index) {
    CSingleLock lock(&m_sync, TRUE);
    if (index < 0 || index >= m_items.GetSize()) return E_INVALIDARG;
    if (m_bDeleteOnRemove) {
        HRESULT hr = m_items[index].Entity()->Delete();
        if (FAILED(hr)) return hr;
    }
    m_items.RemoveAt(index);
    keyIndexValid_ = false;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplRemove(VARIANT key) {
    VARIANT missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    IKVTEntity* e = nullptr;
    HRESULT hr = ImplGetItem(key, missing, &e);
    if (FAILED(hr)) return hr;
    INT_PTR index = m_items.Find(e);
    e->Release();
    return RemoveAtIndex(index);
}

HRESULT CKVTCollectionBase::ImplRemoveIx(LONG nIndex) {
    return RemoveAtIndex(nIndex);
}

HRESULT CKVTCollectionBase::ImplRemoveObject(IKVTEntity* pEntity) {
    if (!pEntity) return E_POINTER;
    return RemoveAtIndex(m_items.Find(pEntity));
}

HRESULT CKVTCollectionBase::ImplNewItem(IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    *ppEntity = nullptr;
    IKVTEntity* e = nullptr;
    HRESULT hr = E_FAIL;
    if (!m_strClassId.IsEmpty()) {
        CLSID clsid;
        hr = vosk::voskole::ClassIdOf(m_strClassId.GetString(), &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&e));
    } else if (m_items.GetSize() > 0) {
        // No class named: a new record of the first item's class.
        hr = m_items[0].Entity()->Clone(TRUE, &e);
    }
    if (FAILED(hr)) return hr;
    hr = e->put_Mode(m_nMode);
    if (SUCCEEDED(hr) && m_pOwner) {
        // The start below sets the record up with the owner's fields: the parent's joining need
        // not read them first.
        vosk::voskole::SetUpAtStart(vosk::voskole::EntityPart(e));
        hr = e->put_ParentNoAddRef(m_pOwner);
        vosk::voskole::SetUpAtStart(nullptr);
    }
    if (SUCCEEDED(hr)) hr = e->InitEmpty();  // takes the owner's parent fields and the defaults
    if (SUCCEEDED(hr)) hr = ImplAdd(e);
    if (FAILED(hr)) {
        e->Release();
        return hr;
    }
    *ppEntity = e;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplSave() {
    CSingleLock lock(&m_sync, TRUE);
    ClearSaveErrors();
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
        IKVTEntity* e = m_items[i].Entity();
        LONG dirty = 0, isNew = 0;
        e->get_IsDirty(&dirty);
        e->get_IsNewObject(&isNew);
        if (!dirty && !isNew) continue;
        if (FAILED(e->SaveChanges())) {
            e->AddRef();
            saveErrors_.push_back(e);
        }
    }
    return saveErrors_.empty() ? S_OK : E_FAIL;
}

HRESULT CKVTCollectionBase::ImplCopy(IKVTCollection** ppCollection) {
    if (!ppCollection) return E_POINTER;
    *ppCollection = nullptr;
    IKVTCollection* copy = nullptr;
    HRESULT hr = CreateEmptyCollection(&copy);
    if (FAILED(hr)) return hr;
    copy->put_Owner(m_pOwner);
    copy->put_Mode(m_nMode);
    if (!m_strClassId.IsEmpty()) {
        BSTR id = vosk::AllocBstrFromAnsi(m_strClassId.GetString());
        copy->put_ClassId(id);
        SysFreeString(id);
    }
    CSingleLock lock(&m_sync, TRUE);
    for (INT_PTR i = 0; i < m_items.GetSize() && SUCCEEDED(hr); ++i) {
        if (m_items[i].Prefix().IsEmpty()) {
            hr = copy->Add(m_items[i].Entity());
        } else {
            BSTR prefix = vosk::AllocBstrFromAnsi(m_items[i].Prefix().GetString());
            hr = copy->AddWithCodePrefix(m_items[i].Entity(), prefix);
            SysFreeString(prefix);
        }
    }
    if (FAILED(hr)) {
        copy->Release();
        return hr;
    }
    *ppCollection = copy;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplAddWithCodePrefix(IKVTEntity* pEntity, BSTR bstrPrefix) {
    if (!pEntity) return E_POINTER;
    CSingleLock lock(&m_sync, TRUE);
    m_items.Add(pEntity, vosk::BstrToAnsi(bstrPrefix).c_str());
    keyIndexValid_ = false;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplAbandonEdits() {
    CSingleLock lock(&m_sync, TRUE);
    HRESULT result = S_OK;
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
        HRESULT hr = m_items[i].Entity()->AbandonEdits();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT CKVTCollectionBase::ImplForceAddNew(IKVTEntity* pEntity) {
    if (!pEntity) return E_POINTER;
    HRESULT hr = pEntity->ForceNewObject();
    if (FAILED(hr)) return hr;
    return ImplAdd(pEntity);
}

// Deletes every item's record. Items whose delete failed stay in the collection; the first
// failure is the result.
HRESULT CKVTCollectionBase::ImplDeleteAll() {
    CSingleLock lock(&m_sync, TRUE);
    HRESULT result = S_OK;
    for (INT_PTR i = m_items.GetSize() - 1; i >= 0; --i) {
        HRESULT hr = m_items[i].Entity()->Delete();
        if (SUCCEEDED(hr))
            m_items.RemoveAt(i);
        else
            result = hr;
    }
    keyIndexValid_ = false;
    return result;
}

HRESULT CKVTCollectionBase::ImplDiagnosticDump() {
    CSingleLock lock(&m_sync, TRUE);
    std::fprintf(stderr, "collection %s: %ld items, mode %d\n", m_strClassId.GetString(),
                 static_cast<long>(m_items.GetSize()), static_cast<int>(m_nMode));
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i)
        std::fprintf(stderr, "  %ld: %s\n", static_cast<long>(i),
                     vosk::Utf16ToAnsi(ItemKey(m_items[i], false)).c_str());
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplListenerNotifyChanged(IKVTEntity* pEntity, LONG nField) {
    m_bChanged = TRUE;
    return S_OK;
}

// ================================================================================== lookups

HRESULT CKVTCollectionBase::ImplGetItem(VARIANT key, VARIANT key2, IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    *ppEntity = nullptr;
    const VARIANT* k = &key;
    if (k->vt == (VT_BYREF | VT_VARIANT) && k->pvarVal) k = k->pvarVal;
    bool hasKey2 = !(key2.vt == VT_EMPTY || (key2.vt == VT_ERROR && key2.scode == DISP_E_PARAMNOTFOUND));
    if (k->vt != VT_BSTR && k->vt != (VT_BYREF | VT_BSTR)) {
        // A number is the zero-based index.
        VARIANT ix;
        VariantInit(&ix);
        if (FAILED(VariantChangeType(&ix, k, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        return ImplItemByIx(ix.lVal, ppEntity);
    }
    BSTR b = k->vt == VT_BSTR ? k->bstrVal : *k->pbstrVal;
    if (!hasKey2) return ImplItemByKey(b, ppEntity);
    VARIANT t;
    VariantInit(&t);
    if (FAILED(VariantChangeType(&t, &key2, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
    HRESULT hr = ImplItemByKey2(b, t.bstrVal, ppEntity);
    VariantClear(&t);
    return hr;
}

HRESULT CKVTCollectionBase::ImplGetCount(LONG* pCount) {
    if (!pCount) return E_POINTER;
    *pCount = static_cast<LONG>(m_items.GetSize());
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplItemByIx(LONG nIndex, IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    *ppEntity = nullptr;
    vosk::voskole::SectionLock lock(m_sync);
    if (nIndex < 0 || nIndex >= m_items.GetSize()) return E_INVALIDARG;
    *ppEntity = m_items[nIndex].Entity();
    (*ppEntity)->AddRef();
    return S_OK;
}

void CKVTCollectionBase::BuildKeyIndex() {
    keyIndex_.clear();
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i)
        keyIndex_[NormalKey(ItemKey(m_items[i], false))].push_back(i);
    indexedSize_ = m_items.GetSize();
    keyIndexValid_ = true;
}

// Among the items at `candidates` whose key (still) is `key`: the first that matches the second
// key, or the one in force on the date that started last. *stale tells whether a candidate's key
// had changed since the index was made.
IKVTEntity* CKVTCollectionBase::Pick(const std::vector<INT_PTR>& candidates, const std::u16string& key,
                                     BSTR key2, bool useKey2, bool useDate, double date, bool* stale) {
    IKVTEntity* best = nullptr;
    double bestStart = -1e300;
    for (INT_PTR i : candidates) {
        if (i >= m_items.GetSize() || NormalKey(ItemKey(m_items[i], false)) != key) {
            *stale = true;
            continue;
        }
        const CItem& item = m_items[i];
        if (useKey2 && NormalKey(ItemKey(item, true)) != NormalKey(Text(key2))) continue;
        if (!useDate) return item.Entity();
        LONG active = 0;
        if (FAILED(item.Entity()->get_IsActive(date, &active)) || !active) continue;
        // Several in force: the one that started last.
        DATE start = 0;
        item.Entity()->get_KeyStartDate(&start);
        if (!best || start > bestStart) {
            best = item.Entity();
            bestStart = start;
        }
    }
    return best;
}

// Lookups by key go through an index of the items' keys, made on the first lookup after the items
// changed. An item whose key was changed since is noticed (its key is checked on every hit) and a
// key not in the index makes it again before the lookup fails, so the index only saves time.
HRESULT CKVTCollectionBase::Find(BSTR key, BSTR key2, bool useKey2, bool useDate, double date,
                                 IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    *ppEntity = nullptr;
    CSingleLock lock(&m_sync, TRUE);
    IKVTEntity* found = nullptr;
    if (!key) {
        // By date alone: the item in force that started last.
        double bestStart = -1e300;
        for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
            IKVTEntity* e = m_items[i].Entity();
            LONG active = 0;
            if (FAILED(e->get_IsActive(date, &active)) || !active) continue;
            DATE start = 0;
            e->get_KeyStartDate(&start);
            if (!found || start > bestStart) {
                found = e;
                bestStart = start;
            }
        }
    } else {
        std::u16string wanted = NormalKey(Text(key));
        bool fresh = false;
        if (!keyIndexValid_ || indexedSize_ != m_items.GetSize()) {
            BuildKeyIndex();
            fresh = true;
        }
        bool stale = false;
        auto it = keyIndex_.find(wanted);
        if (it != keyIndex_.end()) found = Pick(it->second, wanted, key2, useKey2, useDate, date, &stale);
        if (!found && !fresh) {
            // Keys may have changed since the index was made: make it again and look once more.
            BuildKeyIndex();
            it = keyIndex_.find(wanted);
            if (it != keyIndex_.end()) found = Pick(it->second, wanted, key2, useKey2, useDate, date, &stale);
        }
    }
    if (!found) return E_INVALIDARG;
    found->AddRef();
    *ppEntity = found;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplItemByKey(BSTR bstrKey, IKVTEntity** ppEntity) {
    static OLECHAR empty[] = {0};
    return Find(bstrKey ? bstrKey : empty, nullptr, false, false, 0, ppEntity);
}

HRESULT CKVTCollectionBase::ImplItemByKey2(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity) {
    static OLECHAR empty[] = {0};
    return Find(bstrKey ? bstrKey : empty, bstrKey2 ? bstrKey2 : empty, true, false, 0, ppEntity);
}

HRESULT CKVTCollectionBase::ImplItemByKeyDate(BSTR bstrKey, double effDate, IKVTEntity** ppEntity) {
    static OLECHAR empty[] = {0};
    return Find(bstrKey ? bstrKey : empty, nullptr, false, true, effDate, ppEntity);
}

HRESULT CKVTCollectionBase::ImplItemByKeyDate2(BSTR bstrKey, BSTR bstrKey2, double effDate,
                                               IKVTEntity** ppEntity) {
    static OLECHAR empty[] = {0};
    return Find(bstrKey ? bstrKey : empty, bstrKey2 ? bstrKey2 : empty, true, true, effDate, ppEntity);
}

HRESULT CKVTCollectionBase::ImplItemByDate(double effDate, IKVTEntity** ppEntity) {
    return Find(nullptr, nullptr, false, true, effDate, ppEntity);
}

HRESULT CKVTCollectionBase::ImplItemByIdentity(VARIANT varIdent, IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    *ppEntity = nullptr;
    VARIANT want;
    VariantInit(&want);
    if (FAILED(VariantChangeType(&want, &varIdent, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
    // The wanted identity is put in normal form once; each item's is compared with it in place.
    const std::u16string wanted = NormalKey(Text(want.bstrVal));
    VariantClear(&want);
    CSingleLock lock(&m_sync, TRUE);
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
        VARIANT id;
        VariantInit(&id);
        bool match = false;
        if (SUCCEEDED(m_items[i].Entity()->get_IdentityFieldValue(&id))) {
            if (id.vt == VT_BSTR) {
                match = HasNormalKey(vosk::BstrView(id.bstrVal), wanted);
            } else {
                VARIANT text;
                VariantInit(&text);
                match = SUCCEEDED(VariantChangeType(&text, &id, 0, VT_BSTR)) &&
                        HasNormalKey(vosk::BstrView(text.bstrVal), wanted);
                VariantClear(&text);
            }
        }
        VariantClear(&id);
        if (match) {
            *ppEntity = m_items[i].Entity();
            (*ppEntity)->AddRef();
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// ================================================================================== properties

HRESULT CKVTCollectionBase::ImplGetMode(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_nMode;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplPutMode(LONG newVal) {
    m_nMode = newVal;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplPutOwner(IKVTEntity* pOwner) {
    m_pOwner = pOwner;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplPutClassId(BSTR newVal) {
    m_strClassId = CString(vosk::BstrToAnsi(newVal));
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplIsDirty(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    CSingleLock lock(&m_sync, TRUE);
    for (INT_PTR i = 0; i < m_items.GetSize() && !*pVal; ++i) {
        LONG dirty = 0, isNew = 0;
        m_items[i].Entity()->get_IsDirty(&dirty);
        m_items[i].Entity()->get_IsNewObject(&isNew);
        *pVal = dirty || isNew ? 1 : 0;
    }
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplGetItemKey(LONG nItem, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&m_sync, TRUE);
    if (nItem < 0 || nItem >= m_items.GetSize()) return E_INVALIDARG;
    *pVal = vosk::AllocBstr(ItemKey(m_items[nItem], false));
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplGetDeleteOnRemove(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_bDeleteOnRemove;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplPutDeleteOnRemove(int newVal) {
    m_bDeleteOnRemove = newVal ? TRUE : FALSE;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplSetUnowned() {
    m_pOwner = nullptr;
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplGetSaveErrorCount(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = static_cast<LONG>(saveErrors_.size());
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplGetSaveErrorEntity(LONG nIndex, IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    *ppEntity = nullptr;
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= saveErrors_.size()) return E_INVALIDARG;
    *ppEntity = saveErrors_[static_cast<std::size_t>(nIndex)];
    (*ppEntity)->AddRef();
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    CSingleLock lock(&m_sync, TRUE);
    for (INT_PTR i = 0; i < m_items.GetSize() && *pVal; ++i) {
        LONG can = 1;
        HRESULT hr = m_items[i].Entity()->get_CanSaveChanges(&can);
        if (FAILED(hr)) return hr;
        *pVal = can ? 1 : 0;
    }
    return S_OK;
}

HRESULT CKVTCollectionBase::ImplSwap(LONG n1, LONG n2) {
    CSingleLock lock(&m_sync, TRUE);
    if (n1 < 0 || n2 < 0 || n1 >= m_items.GetSize() || n2 >= m_items.GetSize()) return E_INVALIDARG;
    m_items.Swap(n1, n2);
    keyIndexValid_ = false;
    return S_OK;
}
