// CEFamilyMedicalLeaveEvents: an event of a family and medical leave (table "EFamilyMedicalLeaveEvents").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEFamilyMedicalLeaveEvents
    : public KVT_ENTITY_BASE(CEFamilyMedicalLeaveEvents, EFamilyMedicalLeaveEvents) {
public:
    KVT_ENTITY_CLASS(CEFamilyMedicalLeaveEvents, IKVTEFamilyMedicalLeaveEvents, IDR_EFamilyMedicalLeaveEvents)

    CEFamilyMedicalLeaveEvents();

    // New records of this class take no defaults of their own.
    HRESULT ImplApplyDefaults() override { return S_OK; }
};
