// CEFamilyMedicalLeave: a family and medical leave of an employee (table "EFamilyMedicalLeave").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEFamilyMedicalLeave : public KVT_ENTITY_BASE(CEFamilyMedicalLeave, EFamilyMedicalLeave) {
public:
    KVT_ENTITY_CLASS(CEFamilyMedicalLeave, IKVTEFamilyMedicalLeave, IDR_EFamilyMedicalLeave)

    CEFamilyMedicalLeave();
};
