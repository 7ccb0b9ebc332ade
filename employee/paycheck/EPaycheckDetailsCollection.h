// CEPaycheckDetailsCollection: the collection of the detail lines of a paycheck.
#pragma once

#include "employee/runtime/CollectionImpl.h"
#include "employee/runtime/resource.h"

class CEPaycheckDetailsCollection
    : public IKVTCollectionImpl<CEPaycheckDetailsCollection, &CLSID_EPaycheckDetailsCollection,
                                IKVTCollection, &IID_IKVTCollection, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_COLLECTION_CLASS(CEPaycheckDetailsCollection, IKVTCollection, IDR_EPaycheckDetailsCollection)
};
