// CECertification: a certification of an employee (table "ECertification").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CECertification : public KVT_RECORD_BASE(CECertification, ECertification) {
public:
    KVT_ENTITY_CLASS(CECertification, IKVTECertification, IDR_ECertification)

    CECertification();

    // The documents filed with the certification.
    HRESULT get_Documents(IKVTCollection** ppCollection) override {
        return LoadDocuments("documentType = 'Certification' and relatedEntity = '%s'", ppCollection);
    }
};
