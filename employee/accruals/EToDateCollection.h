// CEToDateCollection: the collection of the to-date totals of an employee.
#pragma once

#include "employee/runtime/CollectionImpl.h"
#include "employee/runtime/resource.h"

class CEToDateCollection
    : public IKVTCollectionImpl<CEToDateCollection, &CLSID_EToDateCollection, IKVTCollection,
                                &IID_IKVTCollection, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_COLLECTION_CLASS(CEToDateCollection, IKVTCollection, IDR_EToDateCollection)
};
