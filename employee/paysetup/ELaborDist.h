// CELaborDist: a labor distribution line of a paycheck (table "ELaborDist", or its twin
// "ELaborDistPrecalc" in the payroll pre-calculation mode).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "employee/paysetup/FieldWrites.h"
#include "employee/runtime/ChangeCounted.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/ModeTables.h"
#include "employee/runtime/resource.h"

class CELaborDist : public CChangeCounted<KVT_ENTITY_BASE(CELaborDist, ELaborDist)> {
public:
    KVT_ENTITY_CLASS(CELaborDist, IKVTELaborDist, IDR_ELaborDist)

    CELaborDist();

    // The mode chooses the table: 0 "ELaborDist", 2 "ELaborDistPrecalc"; any other mode is E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;
    // Reads the table of the current mode, however the mode was set.
    CString BuildBulkLoadSQL(const char* filter, const char* order) override;
    // Every row may be saved.
    HRESULT ImplCanSaveChanges(int* pVal) override;

    // A number that names this row object for the life of the process (no other row object is
    // ever given it).
    std::uint64_t Serial() const { return m_nSerial; }
    // A count that moves on at every change of this row's values: a write of a field (every put,
    // typed or not, comes through ImplPutFieldV), a load, refresh or abandoning of edits, an empty
    // start, a change of mode or parent. While it stands still, the row holds the values it held
    // when the count was read.
    std::uint64_t Changes() const { return m_nChanges.load(std::memory_order_acquire); }

    HRESULT ImplPutFieldV(const char* name, VARIANT newVal) override;
    // The fields written as their properties write them, the change count moving on for each
    // (payrecords::StoreFields; S_FALSE when the properties are to write them).
    HRESULT StoreFields(const payrecords::FieldWrite* fields, std::size_t count);

protected:
    void ValuesChanging() override { Changed(); }

private:
    void Changed() { m_nChanges.fetch_add(1, std::memory_order_acq_rel); }
    const std::uint64_t m_nSerial;
    std::atomic<std::uint64_t> m_nChanges{0};
};
