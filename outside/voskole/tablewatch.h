// What counts as a change of a cache's tables: the database's own change counts of them
// (platform/sql/tablechanges.h), named once where the cache is made.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/mfc/cstring.h"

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

    const std::vector<std::string>& Tables() const { return tables_; }  // upper case
    bool Kin() const { return kin_; }

    // The watch of `tables` for a cache of records grouped by owner (an employee table's rows by
    // their "id"): as For(tables, false), except that another server session's change whose
    // notice names the one owner of the rows it changed does not move OutsideChanges; the cache
    // asks for those owners instead (OwnersNamedSince) and forgets what it holds of them.
    static const TableWatch& ForOwners(std::initializer_list<const char*> tables);
    bool OwnersApart() const { return owners_; }

    // Where the calling thread stands in the owners named to its connection to a data source.
    struct OwnerMark {
        const void* seen = nullptr;  // the thread's view of the data source
        std::uint64_t serial = 0;    // the connection it was taken through
        std::uint64_t named = 0;     // the owners named so far
    };
    // The mark as things stand now; take it right after OutsideChanges.
    OwnerMark MarkOwners(const CString& dsn) const;
    // Adds to `owners` the owners of the watch's tables that other sessions' changes named since
    // `mark` (as heard by the last OutsideChanges of this thread) and moves the mark to now.
    // False, the mark moved all the same, when that cannot be told: the mark was taken on another
    // thread or connection, or more owners were named since than are kept; the caller then takes
    // every row it holds for changed.
    bool OwnersNamedSince(const CString& dsn, OwnerMark& mark, std::vector<std::string>* owners) const;

private:
    TableWatch(std::vector<std::string> tables, bool kin, std::size_t id, bool owners = false)
        : tables_(std::move(tables)), kin_(kin), owners_(owners), id_(id) {}
    std::vector<std::string> tables_;
    bool kin_;
    bool owners_;
    std::size_t id_;
};

}  // namespace vosk::voskole
