// CELaborDistCollection: the collection of the labor distribution lines of a paycheck.
#pragma once

#include "employee/paysetup/DepositAllocationRules.h"
#include "employee/runtime/CollectionImpl.h"
#include "employee/runtime/resource.h"

class CELaborDistCollection
    : public IKVTCollectionImpl<CELaborDistCollection, &CLSID_ELaborDistCollection, IKVTCollection,
                                &IID_IKVTCollection, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_COLLECTION_CLASS(CELaborDistCollection, IKVTCollection, IDR_ELaborDistCollection)

    // New rows of one paycheck go to the database in one all-or-nothing batch; anything the batch
    // does not cover is saved row by row.
    HRESULT ImplSave() override {
        HRESULT hr = payrules::SaveNewLaborRowsInOneBatch(*this);
        return hr == S_FALSE ? CKVTCollectionBase::ImplSave() : hr;
    }
};
