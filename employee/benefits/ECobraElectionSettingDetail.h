// CECobraElectionSettingDetail: an item of a COBRA election (table "ECobraElectionSettingDetail").
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECobraElectionSettingDetail
    : public KVT_ENTITY_BASE(CECobraElectionSettingDetail, ECobraElectionSettingDetail) {
public:
    KVT_ENTITY_CLASS(CECobraElectionSettingDetail, IKVTECobraElectionSettingDetail,
                     IDR_ECobraElectionSettingDetail)

    CECobraElectionSettingDetail();
};
