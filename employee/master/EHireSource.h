// CEHireSource: one hire source of an employee (table "EHireSource").
// A stored-only record. The type library declares its class, but the server's object map has
// no row for it, so its ProgID is not registered and the server hands out no class object for
// it; code of this server that needs one makes it directly.
#pragma once

#include "employee/master/StoredOnlyRecord.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEHireSource : public KVT_ENTITY_BASE(CEHireSource, EHireSource) {
public:
    KVT_ENTITY_CLASS(CEHireSource, IKVTEHireSource, IDR_EHireSource)

    CEHireSource();

    HRESULT ImplCanSaveChanges(int* pVal) override { return vosk::employee::CanAlwaysSave(*this, pVal); }
    HRESULT ImplApplyDefaults() override { return S_OK; }
};

namespace vosk::employee {

// The hire sources of `employee`, in order of their text, as a new collection. Its records are
// made from this server's own class, which the object map does not register; the collection
// names "VoskEmployee.EHireSource" as its class, so adding to it works once that ProgID is
// registered, and fails as an unknown class until then.
HRESULT LoadHireSources(CKVTEntityBase& employee, IKVTCollection** ppSources);

}  // namespace vosk::employee
