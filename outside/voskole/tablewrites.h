// What the framework tells about the writes and loads of this process, for caches above it.
//
// Every row the framework saves or deletes counts as a write to its table; code that changes a
// table's rows by its own statements notes the write here too. A cache of records keeps the count
// it loaded under and loads again when the count has moved. Writes of other processes are not
// seen, as they are not by any record or collection a process holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/mfc/cstring.h"
#include "platform/sql/sql.h"

class CKVTEntityBase;

namespace vosk::voskole {

// Writes to the table (letter case ignored) by this process so far.
std::uint64_t TableWriteCount(const char* table);
// Counts one write to the table.
void NoteTableWrite(const char* table);
// Of TableWriteCount, the writes that were no record's update in place (NoteRecordUpdate).
std::uint64_t RowSetWriteCount(const char* table);
// A table's write counts found once by its name, for a cache that asks for them again and again:
// Count answers what TableWriteCount(table) answers and RowSetCount what RowSetWriteCount(table)
// does, read live at every call, without finding the table by its name again. A table's counts
// are kept for the life of the process, so a handle made once stays the table's.
class TableWrites {
public:
    explicit TableWrites(const char* table);
    std::uint64_t Count() const { return count_->load(std::memory_order_acquire); }
    std::uint64_t RowSetCount() const { return rowSet_->load(std::memory_order_acquire); }

private:
    const std::atomic<std::uint64_t>* count_;
    const std::atomic<std::uint64_t>* rowSet_;
};
// Counts one write to the table that updated the stored row of `record` in place, on the
// calling thread: `columns` names the columns it changed, each in upper case and followed by a
// comma. A cache that holds that very record, and whose choice and order of rows read none of
// those columns, holds the row as it is now (OnlyUpdatesSince) once the update is committed:
// at once outside a transaction; inside one (`inTransaction`), when the unit of work that holds it
// commits (SettleRecordUpdates). An update whose transaction rolls back or ends otherwise stays a
// change every cache of the table reads again for, as any other write.
void NoteRecordUpdate(const char* table, const void* record, std::string columns, bool inTransaction);
// The calling thread's updates so far, as a mark for SettleRecordUpdates.
std::uint64_t RecordUpdatesMark();
// A unit of work of the calling thread that began at `mark` ended: committed, its updates made
// inside a transaction are settled; rolled back, they stay unsettled, also when an enclosing unit
// commits later.
void SettleRecordUpdates(std::uint64_t mark, bool committed);
// Whether every write of this process to the table after its count was `since`, up to `now`
// (TableWriteCount's answers), was a committed record's update that `unharmed` accepts (the
// record, the columns changed). False when any other write came between, or when too many updates
// came to tell (the cache then reads again).
bool OnlyUpdatesSince(const char* table, std::uint64_t since, std::uint64_t now,
                      const std::function<bool(const void* record, const std::string& columns)>& unharmed);
// Writes made for one owner's rows alone (a paycheck's commit writes its own employee's history,
// lines and records, and nobody else's): while one lives, each write the framework counts on the
// calling thread (NoteTableWrite, NoteRecordUpdate, a record's save or delete) is also noted as
// made for `owner`. The innermost holds; an empty owner notes nothing, as outside any. A cache
// that holds other owners' rows can tell that those writes left them as they were
// (OnlyWritesForSince). Say so only where nothing but the owner's rows can be written meanwhile
// (no script runs inside it). The owner is told to the database as well
// (vosk::sql::SetThreadWritesOwner): a server's notices of the statements a transaction sends
// meanwhile name it, so that other processes' caches can tell the same (TableWatch::OnlyOwnersSince).
class WritesFor {
public:
    explicit WritesFor(std::string owner);
    ~WritesFor();
    WritesFor(const WritesFor&) = delete;
    WritesFor& operator=(const WritesFor&) = delete;

private:
    std::size_t outer_;
    std::string previous_;  // the thread's owner told to the database before
};
// Whether every write of this process to the table after its count was `since`, up to `now`
// (TableWriteCount's answers), was made on the calling thread inside a WritesFor whose owner
// `harmless` accepts. False when any other write came between, or too many came to tell.
bool OnlyWritesForSince(const char* table, std::uint64_t since, std::uint64_t now,
                        const std::function<bool(const std::string& owner)>& harmless);
// Changes to a data source's database that this process's framework did not make (another
// process, or a statement of this process outside the framework), as seen so far. Changes of this
// process (its statements and commits on any connection) move the count at the next look;
// another process's commits within 50 milliseconds, when the database is next asked (SQLite's
// data version). A database without a file moves it at every look. A look costs no file-system
// call; loads never look.
std::uint64_t OutsideChangeCount(const CString& dsn);
// Called by the framework around its own writes on the calling thread (before: what changed
// before is outside; after: what this thread changed meanwhile is its own).
void BeforeOwnWrite(const CString& dsn);
void AfterOwnWrite(const CString& dsn);
// New records of the framework saved together, all or nothing: each record's statement as its
// own save makes it (a new GUID, or the database's number for its identity column), with its
// values bound rather than written into the text, all run in one transaction on the calling
// thread's connection to the data source, where records are saved, so a transaction the caller
// holds there covers it. The batch is the framework's own write: counted against each record's
// table, and not taken by the process's caches for another process's change.
class RowBatch {
public:
    // Adds the record's save. S_FALSE when it has nothing to save (nothing added); a failure as
    // the record's save statement would report it; E_NOINTERFACE for an object that is no record
    // of the framework. The caller holds the record until Save has run.
    HRESULT Add(IKVTEntity* row);
    // Adds a new row of `table` given as values, with no record object: `columns[i]` takes
    // `values[i]`, and a null value leaves its column out of the insert, as a record's own insert
    // leaves out a field it was not given. The row is stored as a record of the same values would
    // be (numbers as a record's batch writes them). Not for a table that numbers its rows itself:
    // the caller gives every key. The column names are kept by pointer until Save has run.
    void AddValues(const char* table, const char* const* columns, std::vector<vosk::sql::Value> values);
    bool Empty() const { return parts_.empty(); }
    // Runs the batch. A failure is thrown as the database layer's CDBException*: nothing of the
    // batch was written and every record is left as it was (new). Once it ran, every record is a
    // stored one, so a later save updates it rather than inserting it again.
    void Save(const CString& dsn);

private:
    struct Row {
        CKVTEntityBase* base;  // null for a row given as values
        std::string table;
        bool insertIdentity;
    };
    std::vector<Row> parts_;
    std::vector<vosk::sql::Connection::Statement> statements_;
    bool notANumber_ = false;  // a row holds a number no statement can write
    // The insert text last made for rows given as values, with the table, columns and the mask of
    // the columns given: rows of one table mostly give the same columns.
    struct ValuesText {
        std::string table;
        const char* const* columns = nullptr;
        std::vector<bool> given;
        std::string text;
    } valuesText_;
};

// The table an entity object of the framework works on now; empty for any other object.
CString EntityTableName(IKVTEntity* entity);
// The class of a ProgID (or a braced class id text): the registered class as class creation
// keeps it (no registry read while the registry is unchanged), else what the utility library's
// KVTCLSIDFromString answers (which also asks a resolver a test has set).
HRESULT ClassIdOf(const char* progId, CLSID* clsid);
HRESULT ClassIdOf(const OLECHAR* progId, CLSID* clsid);
// The table the records of a ProgID's class work on, from a prototype made once per ProgID and
// kept for the process ("" when the class cannot be made or is not a framework entity).
CString TableOfClass(const char* progId);

// Collection fills (one query each) run by this process so far.
std::uint64_t CollectionFillCount();

}  // namespace vosk::voskole
