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

// Whether rows under `paycheck` may be written as values: a stored paycheck whose keys (Trans,
// calendarId, co), put into `keys`, are none empty, with its data source put into `dsn`.
bool KeysForRowsAsValues(CEPaycheck& paycheck, CString (&keys)[3], CString& dsn);

}  // namespace vosk::paycheck::labor

// The rows the labor build saved, in the collection's order: each row object's serial, its change
// count once saved, and the values written to it. A kept row answers for the row object of the
// same serial at the same place only while that object's change count still reads the same (it
// had no field written, was not loaded, refreshed or given another mode or parent since).
// Rows written as values, with no row objects (`asValues`), answer for themselves while the
// paycheck holds no labor collection and neither the table's writes by this process nor the data
// source's outside changes have moved since they were written.
struct CEPaycheck::KeptLaborRows {
    std::vector<std::uint64_t> serials, changes;
    std::vector<vosk::paycheck::labor::LaborRow> rows;
    bool asValues = false;
    std::uint64_t tableWrites = 0, outsideChanges = 0;
    CString dsn;
};
