// A unit of database work on the calling thread's connection: records saved meanwhile go to the
// database together or not at all.
#pragma once

#include <cstdint>

#include "outside/kvtmisc/database.h"
#include "platform/mfc/cstring.h"

namespace vosk::employee {

// A transaction on the calling thread's connection to `dsn`, the connection the entity framework
// loads and saves the records on, so that every record saved meanwhile is inside it. Rolled back
// unless committed. A transaction the caller already holds on that connection is joined at a
// savepoint ("vosk_<label>_<n>"): a rollback then takes back this unit's own work only, and the
// caller's commit or rollback decides the rest. The unit's commit and rollback are the
// framework's own writes to the database file, so caches of records above the framework do not
// take them for another process's changes. Records updated in place inside the unit hold their
// stored rows once it commits (caches holding them keep them: SettleRecordUpdates), and not
// after a rollback.
class UnitOfWork {
public:
    UnitOfWork(const CString& dsn, const char* label);  // throws CDBException*
    ~UnitOfWork();
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    // The connection the unit runs on, for statements of its own.
    CKVTDatabase& Database() { return *db_; }
    void Commit();    // throws CDBException*; a commit that fails rolls the unit back first
    void Rollback();  // never throws

private:
    CKVTDatabase* db_ = nullptr;
    CString dsn_;
    bool open_ = false;
    CString savepoint_;  // this unit's savepoint inside a caller's transaction, else empty
    std::uint64_t updatesMark_ = 0;  // the thread's record updates before the unit began
};

}  // namespace vosk::employee
