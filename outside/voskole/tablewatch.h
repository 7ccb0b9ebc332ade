// What counts as a change of a cache's tables: the database's own change counts of them
// (platform/sql/tablechanges.h), named once where the cache is made.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/sql/tablechanges.h"

namespace vosk::voskole {

// The tables a cache keeps rows of, named once where the cache is made (TableWatch::For), and
// what it takes for a change of them.
class TableWatch {
public:
    // The watch of `tables` (letter case ignored). With `kin`, a change of any counted table of
    // the same kind (the same first letter: the company's tables C…, the system's S…, the
    // employees' E…) is taken for a change too: for a cache of records, which load more of the
    // set-up (child lists, computed members) as they are used. Made once per list and kept for
    // the process.
    static const TableWatch& For(std::initializer_list<const char*> tables, bool kin);
    static const TableWatch& For(const char* table, bool kin) { return For({table}, kin); }

    // Changes to the tables that a cache of their rows must take as made outside its knowledge,
    // as seen by the calling thread: by any writer (another process or machine, a connection
    // outside the SQL layer, this process's statements and the framework's own saves), as the
    // database's own change counts of the tables say. Commits that wrote only other tables do
    // not move it. The counts are read again only when something may have been committed: this
    // process's statements or commits, a file's data version (asked at most every 50
    // milliseconds), a server's notices (no round trip). Where a table of the watch is not
    // counted (the payroll's own history, queue and ledger rows) or the database counts nothing,
    // it moves as OutsideChangeCount(dsn) moves. The first look through a connection counts as a
    // change. Read it before reading the rows, so a commit in between is seen at the next look.
    // The framework's own writes of this thread (BeforeOwnWrite … AfterOwnWrite) ask for no
    // reading of the counts: a cache of the table written sees the framework's count of it move.
    std::uint64_t OutsideChanges(const CString& dsn) const;

    // What the calling thread had seen of the watch's table as OutsideChanges answered just
    // before (a watch of one table, without `kin`): asked right after it, before the rows are
    // read. Not valid where the changes cannot be told apart by owner (a file, a server session
    // that hears no notices, a database whose tables do not all notify their writes).
    struct ChangeMark {
        bool valid = false;
        std::uint64_t serial = 0;       // the connection looked through
        bool counted = false;           // the table counted
        std::int64_t read = -1;         // its count as last read
        std::uint64_t unexplained = 0;  // the data source's looks no notice explains (uncounted)
        vosk::sql::NoticeMark notices;  // other sessions' notices heard
    };
    ChangeMark Mark(const CString& dsn) const;
    // After OutsideChanges moved from the answer the mark was taken with: whether every change it
    // took since came from other sessions' commits whose notices of the watch's table name an
    // owner `harmless` accepts (writes of that owner's rows alone: vosk::voskole::WritesFor in the
    // writing process). False when anything else may have moved it (a count read anew, the
    // connection opened anew, this process's commits, a notice naming no owner or lost). True
    // moves the mark on to the notices asked about, to be kept with the new answer of
    // OutsideChanges.
    bool OnlyOwnersSince(const CString& dsn, ChangeMark* mark,
                         const std::function<bool(const std::string& owner)>& harmless) const;

    const std::vector<std::string>& Tables() const { return tables_; }  // upper case
    bool Kin() const { return kin_; }

private:
    TableWatch(std::vector<std::string> tables, bool kin, std::size_t id)
        : tables_(std::move(tables)), kin_(kin), id_(id) {}
    std::vector<std::string> tables_;
    bool kin_;
    std::size_t id_;
};

}  // namespace vosk::voskole
