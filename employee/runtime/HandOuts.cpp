#include "employee/runtime/HandOuts.h"

#include <algorithm>

#include "employee/runtime/CollectionImpl.h"

namespace vosk::employee {

namespace {

// The object's reference count as it stands (our own references included).
ULONG Holders(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

template <class T>
bool Holds(const std::vector<T*>& held, T* p) {
    return std::find(held.begin(), held.end(), p) != held.end();
}

}  // namespace

HandOuts::~HandOuts() {
    for (IKVTCollection* p : lists_) p->Release();
    for (IKVTEntity* p : records_) p->Release();
}

// Each object is held here once: a second reference given for it is dropped at once.
void HandOuts::Retire(IKVTCollection* list) {
    if (!list) return;
    if (Holds(lists_, list)) {
        list->Release();
        return;
    }
    Prune();
    if (Holders(list) > 1)
        lists_.push_back(list);
    else
        ReleaseList(list);
}

void HandOuts::Retire(IKVTEntity* record) {
    if (!record) return;
    if (Holds(records_, record)) {
        record->Release();
        return;
    }
    Prune();
    if (Holders(record) > 1)
        records_.push_back(record);
    else
        record->Release();
}

void HandOuts::Track(IKVTCollection* list) {
    if (!list || Holds(lists_, list)) return;
    Prune();
    list->AddRef();
    lists_.push_back(list);
}

// A list that only we hold goes; those of its items that someone else holds stay here.
void HandOuts::ReleaseList(IKVTCollection* list) {
    LONG count = 0;
    if (SUCCEEDED(list->get_Count(&count))) {
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            if (FAILED(list->get_ItemByIx(i, &item)) || !item) continue;
            // The list's reference, ours from ItemByIx, and any other.
            if (Holders(item) > 2 && !Holds(records_, item))
                records_.push_back(item);
            else
                item->Release();
        }
    }
    list->Release();
}

void HandOuts::Prune() {
    std::vector<IKVTCollection*> lists;
    lists.swap(lists_);
    for (IKVTCollection* p : lists) {
        if (Holders(p) > 1)
            lists_.push_back(p);
        else
            ReleaseList(p);
    }
    records_.erase(std::remove_if(records_.begin(), records_.end(),
                                  [](IKVTEntity* p) {
                                      if (Holders(p) > 1) return false;
                                      p->Release();
                                      return true;
                                  }),
                   records_.end());
}

void DetachList(IKVTCollection* list, const CString& owner) {
    if (!list) return;
    if (auto* owned = dynamic_cast<OwnedCollection*>(list))
        owned->OwnerReleased(owner);
    else
        list->put_Owner(nullptr);
    LONG count = 0;
    if (FAILED(list->get_Count(&count))) return;
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* item = nullptr;
        if (FAILED(list->get_ItemByIx(i, &item)) || !item) continue;
        item->put_ParentNoAddRef(nullptr);
        item->Release();
    }
}

void HandOuts::DetachAll(const CString& owner, const std::vector<IKVTCollection*>& cachedLists,
                         const std::vector<IKVTEntity*>& cachedRecords) {
    for (IKVTCollection* p : cachedLists) DetachList(p, owner);
    for (IKVTEntity* p : cachedRecords)
        if (p) p->put_ParentNoAddRef(nullptr);
    for (IKVTCollection* p : lists_) {
        DetachList(p, owner);
        p->Release();
    }
    lists_.clear();
    for (IKVTEntity* p : records_) {
        p->put_ParentNoAddRef(nullptr);
        p->Release();
    }
    records_.clear();
}

}  // namespace vosk::employee
