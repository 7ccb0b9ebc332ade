// CEPaycheckDetailsCollection: the detail lines of a paycheck.
//
// A line added without a number (subTrans 0) gets the next one after the highest in the
// collection. The new lines of a history paycheck saved by the "Root" user go to the database as
// one transaction: all of them or none.
#pragma once

#include <cstdint>
#include <vector>

#include "employee/runtime/CollectionImpl.h"
#include "employee/runtime/resource.h"

class CEPaycheckDetailsCollection
    : public IKVTCollectionImpl<CEPaycheckDetailsCollection, &CLSID_EPaycheckDetailsCollection,
                                IKVTCollection, &IID_IKVTCollection, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_COLLECTION_CLASS(CEPaycheckDetailsCollection, IKVTCollection, IDR_EPaycheckDetailsCollection)

    // The highest subTrans among the lines (read by name), 0 when no line has one above 0. A line
    // whose number cannot be read is passed over.
    LONG GetMaxSubTrans();

    HRESULT ImplAdd(IKVTEntity* pEntity) override;
    HRESULT ImplSave() override;

private:
    // The batch save; S_FALSE when its conditions do not hold (the line-by-line save runs then).
    HRESULT SaveAsOneBatch();
    // The highest number among the items but the last (just added), as GetMaxSubTrans would
    // answer for them. It is kept from the last count while the items before the last are the
    // lines then counted, in the same order (told by their serials, never given to another line),
    // each with the number stamp it had then; else they are counted again. Only lines of this
    // module are kept so.
    LONG HighestBeforeLast();

    struct Counted {
        std::uint64_t serial;
        std::uint64_t numberStamp;
    };
    std::vector<Counted> m_counted;  // the lines the kept highest number was counted over
    LONG m_nCountedHighest = 0;
    bool m_bCountedKept = false;
};
