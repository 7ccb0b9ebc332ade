// CEPicture: a picture or attached document of an employee (table "EPicture").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEPicture : public KVT_ENTITY_BASE(CEPicture, EPicture) {
public:
    KVT_ENTITY_CLASS(CEPicture, IKVTEPicture, IDR_EPicture)

    CEPicture();
};
