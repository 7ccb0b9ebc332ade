// CELaborDistCollection: the collection of the labor distribution lines of a paycheck.
#pragma once

#include "employee/runtime/CollectionImpl.h"
#include "employee/runtime/resource.h"

class CELaborDistCollection
    : public IKVTCollectionImpl<CELaborDistCollection, &CLSID_ELaborDistCollection, IKVTCollection,
                                &IID_IKVTCollection, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_COLLECTION_CLASS(CELaborDistCollection, IKVTCollection, IDR_ELaborDistCollection)
};
