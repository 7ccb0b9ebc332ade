// CEEdu: a school or course of study an employee attended (table "EEdu").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEEdu : public KVT_RECORD_BASE(CEEdu, EEdu) {
public:
    KVT_ENTITY_CLASS(CEEdu, IKVTEEdu, IDR_EEdu)

    CEEdu();
};
