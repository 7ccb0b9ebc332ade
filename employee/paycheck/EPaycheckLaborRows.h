// The labor rows of a paycheck as the workers' compensation build reads them, and those rows as
// the labor build wrote them, kept for that build while no row can have changed.
#pragma once

#include <cstdint>
#include <vector>

#include "employee/paycheck/EPaycheck.h"

namespace vosk::paycheck::labor {

// One labor distribution row as the workers' compensation build reads it.
struct LaborRow {
    CWCEntry key;
    CString det, detCode, transType;
    double hours = 0, amount = 0;
};

}  // namespace vosk::paycheck::labor

// The rows the labor build saved, in the collection's order: each row object's serial, its change
// count once saved, and the values written to it. A kept row answers for the row object of the
// same serial at the same place only while that object's change count still reads the same (it
// had no field written, was not loaded, refreshed or given another mode or parent since).
struct CEPaycheck::KeptLaborRows {
    std::vector<std::uint64_t> serials, changes;
    std::vector<vosk::paycheck::labor::LaborRow> rows;
};
