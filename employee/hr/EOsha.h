// CEOsha: an OSHA case of an employee (table "EOsha").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEOsha : public KVT_RECORD_BASE(CEOsha, EOsha) {
public:
    KVT_ENTITY_CLASS(CEOsha, IKVTEOsha, IDR_EOsha)

    CEOsha();

    // The documents filed with the case.
    HRESULT get_Documents(IKVTCollection** ppCollection) override {
        return LoadDocuments("documentType = 'OSHA' and relatedEntity = '%s'", ppCollection);
    }
};
