// CEWotc: a work-opportunity credit record of an employee (table "EWotc").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEWotc : public KVT_RECORD_BASE(CEWotc, EWotc) {
public:
    KVT_ENTITY_CLASS(CEWotc, IKVTEWotc, IDR_EWotc)

    CEWotc();
};
