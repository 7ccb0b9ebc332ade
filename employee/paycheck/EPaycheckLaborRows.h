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

// The rows the labor build saved, in the collection's order: each row object's serial and the
// values written to it. They answer for the rows only while CELaborDist::Changes() still reads
// `changes` (no row anywhere had a field written, was loaded, refreshed or given another mode or
// parent since) and only for a row object of the same serial at the same place.
struct CEPaycheck::KeptLaborRows {
    std::uint64_t changes = 0;
    std::vector<std::uint64_t> serials;
    std::vector<vosk::paycheck::labor::LaborRow> rows;
};
