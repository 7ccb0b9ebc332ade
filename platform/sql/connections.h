// What the data-source code counts and keeps of a thread's connections, beside Connect,
// ConnectReusing and ReleaseConnection (sql.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vosk::sql {

class Connection;

// Closes the connections this thread handed back for `target` (a caller that found the database
// gone does not want them again).
void CloseIdleConnections(const std::string& target);

// For a connection kept while its caller waited (a worker between jobs): reads what a server sent
// it meanwhile, so that a session the server ended is found and its next statement opens it again
// rather than failing. No round trip; nothing for a database file's connection.
void CheckAlive(Connection& conn);

// The data sources whose connections this thread handed back (ReleaseConnection) inside a
// transaction since the last call: each was closed, which rolled the transaction back.
std::vector<std::string> TakeAbandonedTransactions();

// Connections opened so far by Connect, ConnectExisting and ConnectReusing (those it did not take
// over): by every thread of the process, and by the calling thread. A session a server ended and
// the layer opened again under the same connection is not counted.
std::uint64_t ConnectionsOpened();
std::uint64_t ThreadConnectionsOpened();

}  // namespace vosk::sql
