// The calling thread's kept connections of the entity framework (Database in internal.h), for a
// thread that runs one job after another on them: a worker.
#pragma once

#include <string>
#include <vector>

namespace vosk::voskole {

// Makes the thread's kept connections ready for the next job: a transaction a job left open is
// rolled back, and a server session the server ended meanwhile is found so that its next statement
// opens it again instead of failing. Answers the data sources whose transaction was rolled back.
std::vector<std::string> SettleThreadConnections();

}  // namespace vosk::voskole
