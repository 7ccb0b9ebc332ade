// CEReview: a performance review of an employee (table "EReview").
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEReview : public KVT_RECORD_BASE(CEReview, EReview) {
public:
    KVT_ENTITY_CLASS(CEReview, IKVTEReview, IDR_EReview)

    CEReview();

    // "mm/dd/yyyy-reviewer": the review's date and its reviewer, as the description expression
    // gives it in a query.
    HRESULT ImplDescFieldValue(BSTR* pVal) override;
};
