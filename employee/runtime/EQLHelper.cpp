#include "employee/runtime/EQLHelper.h"

#include <new>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/winapp.h"

namespace {

std::u16string Text(BSTR b) {
    return b ? std::u16string(b, SysStringLen(b)) : std::u16string();
}

constexpr DWORD kAnyContext =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

}  // namespace

CEQLHelper::~CEQLHelper() {
    m_pParent = nullptr;
    // The owner maps free their arrays, which release their records.
    QLCache.clear();
}

HRESULT CEQLHelper::Load(BSTR bstrDataType, BSTR bstrFilter, std::unique_ptr<OwnerMap>* owners) {
    auto map = std::make_unique<OwnerMap>();
    CLSID clsid = GUID_NULL;
    vosk::voskole::ClassIdOf(static_cast<const OLECHAR*>(bstrDataType), &clsid);
    IKVTEntity* loader = nullptr;
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, kAnyContext, IID_IKVTEntity, reinterpret_cast<void**>(&loader));
    if (FAILED(hr)) return hr;
    // A loader that refuses the parent still loads, without its context.
    loader->put_Parent(m_pParent);
    // Counted before the read, so a write while it runs makes the next request read again.
    map->table = vosk::voskole::EntityTableName(loader);
    if (!map->table.IsEmpty()) map->writes = vosk::voskole::TableWriteCount(map->table);
    BSTR dsn = nullptr;
    if (SUCCEEDED(loader->get_DSN(&dsn)) && dsn && *dsn) {
        map->dsn = CString(vosk::BstrToAnsi(dsn).c_str());
        map->outside = vosk::voskole::OutsideChangeCount(map->dsn);
    }
    SysFreeString(dsn);
    IKVTCollection* coll = nullptr;
    hr = loader->FillFilteredCollection(bstrDataType, bstrFilter, nullptr, &coll);
    loader->Release();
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
        BSTR id = nullptr;
        hr = item->get_Field(idField, &id);
        if (SUCCEEDED(hr)) {
            std::unique_ptr<CEntityArray>& records = map->owners[Text(id)];
            if (!records) records = std::make_unique<CEntityArray>();
            records->Add(item);
        }
        SysFreeString(id);
        item->Release();
    }
    SysFreeString(idField);
    coll->Release();
    if (FAILED(hr)) return hr;
    *owners = std::move(map);
    return S_OK;
}

HRESULT CEQLHelper::AddOwnerRecords(BSTR bstrDataType, BSTR bstrID, BSTR bstrFilter, IKVTCollection* into) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!into) return E_POINTER;
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        // The type and the filter are kept apart by a character no class name has, so a type that
        // begins another's name cannot borrow that one's records through its filter.
        const std::u16string key = Text(bstrDataType) + u'\n' + Text(bstrFilter);
        auto cached = QLCache.find(key);
        if (cached != QLCache.end() &&
            ((!cached->second->table.IsEmpty() &&
              vosk::voskole::TableWriteCount(cached->second->table) != cached->second->writes) ||
             (!cached->second->dsn.IsEmpty() &&
              vosk::voskole::OutsideChangeCount(cached->second->dsn) != cached->second->outside))) {
            // Written since: the cached records may miss rows or hold deleted ones.
            QLCache.erase(cached);
            cached = QLCache.end();
        }
        if (cached == QLCache.end()) {
            std::unique_ptr<OwnerMap> owners;
            HRESULT hr = Load(bstrDataType, bstrFilter, &owners);
            if (FAILED(hr)) return hr;
            cached = QLCache.emplace(key, std::move(owners)).first;
        }
        HRESULT hr = S_OK;
        auto owner = cached->second->owners.find(Text(bstrID));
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
