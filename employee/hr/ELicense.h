// CELicense: a licence of an employee (table "ELicense").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CELicense : public KVT_RECORD_BASE(CELicense, ELicense) {
public:
    KVT_ENTITY_CLASS(CELicense, IKVTELicense, IDR_ELicense)

    CELicense();

    // The documents filed with the licence.
    HRESULT get_Documents(IKVTCollection** ppCollection) override {
        return LoadDocuments("documentType = 'License' and relatedEntity = '%s'", ppCollection);
    }
};
