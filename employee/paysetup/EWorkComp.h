// CEWorkComp: a workers' compensation row of a paycheck (table "EWorkComp"):
// hours, wages, rates and premiums of one workers' compensation code, state and
// set of cost centres.
#pragma once

#include <cstddef>

#include "employee/paysetup/FieldWrites.h"
#include "employee/paysetup/RecordLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEWorkComp : public KVT_ENTITY_BASE(CEWorkComp, EWorkComp) {
public:
    KVT_ENTITY_CLASS(CEWorkComp, IKVTEWorkComp, IDR_EWorkComp)

    CEWorkComp();

    // The paycheck calculation writes these rows; every row may be saved.
    HRESULT ImplCanSaveChanges(int* pVal) override { return payrecords::AcceptEveryRow(*this, pVal); }
    // The fields written as their properties write them (payrecords::StoreFields; S_FALSE when
    // the properties are to write them).
    HRESULT StoreFields(const payrecords::FieldWrite* fields, std::size_t count) {
        return Call([&] { return payrecords::StoreFields(*this, fields, count); });
    }
};
