// CEmployeeACAData: an employee's yearly ACA filing data (table "EmployeeACAData"): cost, offer
// code and safe-harbour code per month, hours, the lowest coverage cost, a correction number and
// the state of its electronic filing.
//
// The type library declares the class, but the server offers it to no one: the object map has no
// row for it, so its ProgID is never registered and the server hands out no class object for it.
// Code of this server that wants one makes it directly.
#pragma once

#include "employee/hr/RecordEntity.h"
#include "employee/runtime/resource.h"

class CEmployeeACAData : public KVT_RECORD_BASE(CEmployeeACAData, EmployeeACAData) {
public:
    KVT_ENTITY_CLASS(CEmployeeACAData, IKVTEmployeeACAData, IDR_EmployeeACAData)

    CEmployeeACAData();
};
