// What the employee's loads by number and its child lists read in blocks on the calling thread
// (Employee.cpp, EmployeeChildBlocks.cpp): for tests and benchmarks that check when a block read
// pays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/types.h"

class CKVTEntityBase;
struct IKVTCollection;

namespace vosk::employee {

struct BlockReads {
    std::uint64_t blocks = 0;  // block statements run
    std::uint64_t rows = 0;    // rows they read
    std::uint64_t served = 0;  // loads answered from a block
};

// The calling thread's figures so far.
BlockReads ThreadBlockReads();

// What the calling thread's block of company `co` on data source `dsn` holds after employee `id`,
// when `id` is the number the thread loaded last from it: the numbers of the employees after it,
// in number order, that no load took yet (at most `most`): those a payroll that loads in number
// order loads next.
struct LoadedNext {
    std::vector<std::string> ids;
    bool fromBlock = false;  // the employee's load was answered from the block
    bool first = false;      // by the block's first row (the load that read it)
};
LoadedNext EmployeesLoadedNext(const std::string& dsn, const std::string& co, const std::string& id, std::size_t most);

// The list of child class `progId` (mode 0) of `employee`, made from rows read for it and the
// employees loaded after it in one statement (EmployeeChildBlocks.cpp); S_FALSE, *out null, when
// no such block serves it (the caller loads the list itself).
HRESULT ChildListAhead(CKVTEntityBase& employee, const char* progId, IKVTCollection** out);

// What the child lists' blocks read and served on the calling thread: `rows` counts the
// employees' lists the blocks read, `served` those they handed out.
BlockReads ThreadChildBlockReads();

}  // namespace vosk::employee
