#include "outside/voskole/newrecords.h"

#include "outside/voskole/entityaccess.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/internal.h"

HRESULT CKVTEntityBaseAccess::HoldAsRow(CKVTEntityBase& r) {
    if (!r.isNew_) return E_FAIL;
    vosk::voskole::SectionLock lock(r.EntitySync);
    r.values_->Keep();
    r.values_->Forget();
    return S_OK;
}

HRESULT CKVTEntityBaseAccess::CopyValues(CKVTEntityBase& copy, CKVTEntityBase& like) {
    if (&copy == &like || !Ready(copy) || !Ready(like) || copy.classDefs_ != like.classDefs_) return E_INVALIDARG;
    vosk::voskole::SectionLock lock(like.EntitySync);
    vosk::voskole::SectionLock held(copy.EntitySync);
    *copy.values_ = *like.values_;
    copy.isNew_ = like.isNew_;
    copy.dirtyRecord_ = like.dirtyRecord_;
    return S_OK;
}

namespace vosk::voskole {

HRESULT HoldAsRow(CKVTEntityBase& record) {
    return CKVTEntityBaseAccess::HoldAsRow(record);
}

HRESULT CopyValues(CKVTEntityBase& copy, CKVTEntityBase& like) {
    return CKVTEntityBaseAccess::CopyValues(copy, like);
}

}  // namespace vosk::voskole
