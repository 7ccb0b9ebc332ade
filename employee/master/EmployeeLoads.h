// What the employee's loads by number and its child lists read in blocks on the calling thread
// (Employee.cpp, EmployeeChildBlocks.cpp): for tests and benchmarks that check when a block read
// pays, and for a caller that knows which employees it will load next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "outside/voskole/loadorder.h"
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

// Tells the calling thread that its loads of company `co`'s employees on data source `dsn` (the
// employee's GetDSN and its company's stored code, UTF-8) will take the numbers `ids` in that
// order, one load each: those loads are then answered from blocks of the next numbers of the list,
// read as a run in number order reads its blocks. A list told again replaces the one before; an
// empty one withdraws it, and the loads go back to showing their order by their numbers.
inline void LoadsToCome(const std::string& dsn, const std::string& co, std::vector<std::string> ids) {
    vosk::voskole::TellLoads(dsn, "EInfo", co, std::move(ids));
}

// A list told for as long as the object lives (a step's loads of its batch).
class LoadsToComeWhile {
public:
    LoadsToComeWhile(std::string dsn, std::string co, std::vector<std::string> ids)
        : dsn_(std::move(dsn)), co_(std::move(co)) {
        LoadsToCome(dsn_, co_, std::move(ids));
    }
    ~LoadsToComeWhile() { LoadsToCome(dsn_, co_, {}); }
    LoadsToComeWhile(const LoadsToComeWhile&) = delete;
    LoadsToComeWhile& operator=(const LoadsToComeWhile&) = delete;

private:
    std::string dsn_, co_;
};

// What the calling thread's block of company `co` on data source `dsn` holds after employee `id`,
// when `id` is the number the thread loaded last from it: the numbers of the employees after it,
// in the order the loads take them (number order, or the order told by LoadsToCome), that no load
// took yet (at most `most`): those the payroll loads next.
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

// A payroll's reads of each employee, in blocks for the employees loaded after it
// (EmployeePaycheckBlocks.cpp). Each fills `into` (an empty list of the caller's) as the caller's
// own load would, and answers S_FALSE, `into` left as it was, when no block serves the request
// (the caller loads it itself).
// - The pay entries of `employee` that `filter` picks (one calendar entry's: `calendarId`), its
//   records made by the paycheck prototype `proto` under it (mode 1); the lines of those entries
//   are read with them.
HRESULT PayEntriesAhead(CKVTEntityBase& employee, const CString& calendarId, const CString& filter,
                        CKVTEntityBase& proto, BSTR classId, IKVTCollection* into);
// - The lines of the pay entry `paycheck` (mode 1), read with its entry.
HRESULT EntryLinesAhead(CKVTEntityBase& paycheck, const char* lineProgId, IKVTCollection* into);
// - The employee's plain to-date totals of `year` (the year view's records).
HRESULT YearTotalsAhead(CKVTEntityBase& employee, LONG year, const char* toDateProgId, IKVTCollection* into);
// The owner a paycheck's commit names its writes by (vosk::voskole::WritesFor): the employee's
// company and number, as its records hold them.
std::string PaycheckWritesOwner(const std::string& co, const std::string& id);
// The company and number of such an owner; false for any other text (a write of anyone's rows).
bool PaycheckOwnerOf(const std::string& owner, std::string* co, std::string* id);
// What those blocks read and served on the calling thread: `rows` counts the requests the blocks
// read for (an employee's entries, lines or year), `served` those they answered.
BlockReads ThreadPaycheckBlockReads();

}  // namespace vosk::employee
