// New records of the pending-employee family and the kiosk records for the tests. Each class's COM
// wrapper is instantiated in one of the small files pending_records_*.cpp (two to four classes
// each), not in every test source that makes a record: done for a dozen classes in one file, that
// took minutes to compile.
#pragma once

#include <string>

#include "outside/voskole/internal.h"

namespace master5_test {

// A new record of class T on the database `dsn`, as IKVTEntity with one reference for the caller.
// Defined for the classes listed in pending_records_*.cpp only; any other class fails the link.
template <class T>
IKVTEntity* NewRecord(const std::string& dsn);

}  // namespace master5_test
