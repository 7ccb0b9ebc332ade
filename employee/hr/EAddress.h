// CEAddress: an address of an employee (table "EAddress").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEAddress : public KVT_ENTITY_BASE(CEAddress, EAddress) {
public:
    KVT_ENTITY_CLASS(CEAddress, IKVTEAddress, IDR_EAddress)

    CEAddress();

    // The future changes recorded against this record go first; one that cannot be deleted is
    // left.
    HRESULT ImplDelete() override;
};
