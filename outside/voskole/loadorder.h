// The loads a caller tells are coming, for classes that read rows ahead of their loads.
//
// A caller that knows which records of a table it will load one after another by key, and in
// what order (a payroll step its batch of employees), tells it here for the calling thread; a
// class whose loads by key read several rows in one statement (the employee's) then reads the
// rows of the keys told to come next, where it could otherwise only guess from the keys' order.
// The list lives in the framework's library because the one who tells and the class that reads
// may sit in different servers of the process; both run on the thread that tells.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vosk::voskole {

// The keys the calling thread's loads of `table`'s rows under parent `parent` on data source
// `dsn` will take, in that order (texts as the loads give them, UTF-8). A list told again
// replaces the one before; an empty one withdraws it. The thread keeps the last few lists told.
void TellLoads(const std::string& dsn, const std::string& table, const std::string& parent,
               std::vector<std::string> keys);

// The list told for them, null when none. A list told anew is another object (a class holding
// the one it read from can tell by the address that its loads are to follow a new list).
std::shared_ptr<const std::vector<std::string>> ToldLoads(const std::string& dsn, const std::string& table,
                                                          const std::string& parent);

}  // namespace vosk::voskole
