// CEToDateCollection: the collection of the to-date totals of an employee.
#pragma once

#include <string>
#include <vector>

#include "employee/runtime/CollectionImpl.h"
#include "employee/runtime/resource.h"

// What a caller that makes many zero records of one to-date collection keeps for them: an
// untouched copy of the first one made of each kind, which CEToDateCollection::AddMissing copies
// the later ones from rather than setting them up field by field. Only AddMissing fills it; a
// caller starts with an empty one per collection.
struct ToDateZeroPatterns {
    struct Kind {
        std::u16string det;  // the copy's kind, as the records keep it
        _com_ptr_t<IKVTEntity> record;
        CKVTEntityBase* part = nullptr;  // the copy's framework part
    };
    // A paycheck's records are of a few kinds (earnings, deductions, taxes): a kind past these
    // many is copied from another kind's pattern with its own kind put in.
    static constexpr std::size_t kKinds = 4;
    std::vector<Kind> kinds;
    std::size_t last = 0;  // the pattern used last (a posting makes a line's records one by one)
};

class CEToDateCollection
    : public IKVTCollectionImpl<CEToDateCollection, &CLSID_EToDateCollection, IKVTCollection,
                                &IID_IKVTCollection, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_COLLECTION_CLASS(CEToDateCollection, IKVTCollection, IDR_EToDateCollection)

    // A code the totals lack is never a failure (EToDate.cpp). With a kind (det), the answer is a
    // new record of the collection with that kind and code and zero figures, found again by later
    // lookups, so amounts added to it accumulate. Without a kind, the code names one of the
    // company's code groups and the answer is a fresh record, outside the collection, summing the
    // totals of the group's codes; E_FAIL when the company or the group cannot be had.
    HRESULT ImplItemByKey2(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity) override;

    // The new zero record of a kind (not empty) and code the caller knows the collection lacks,
    // as ItemByKey2 makes it for a miss, without looking for the pair first: the to-date index of
    // a paycheck knows every pair of the collection (PaycheckToDateIndex.h).
    HRESULT AddMissing(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity, ToDateZeroPatterns* pattern = nullptr);

private:
    HRESULT NewZeroItem(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity, ToDateZeroPatterns* pattern);
};
