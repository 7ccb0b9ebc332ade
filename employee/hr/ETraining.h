// CETraining: a training of an employee (table "ETraining").
//
// A new training ends 12/31/2100. When its code or category was changed, the save check takes the
// category (and, for a training without one, the description) from the company's training code
// of the same code; it never refuses a training, but a code the company does not have fails the
// check with an error. A company component that keeps no training codes leaves the fields as they
// are.
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CETraining : public KVT_RECORD_BASE(CETraining, ETraining) {
public:
    KVT_ENTITY_CLASS(CETraining, IKVTETraining, IDR_ETraining)

    CETraining();

    // The documents filed with the training.
    HRESULT get_Documents(IKVTCollection** ppCollection) override {
        return LoadDocuments("documentType = 'Training' and relatedEntity = '%s'", ppCollection);
    }

    HRESULT ImplApplyDefaults() override;
    HRESULT ImplCanSaveChanges(int* pVal) override;
};
