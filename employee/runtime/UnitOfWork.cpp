#include "employee/runtime/UnitOfWork.h"

#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/sql/sql.h"

namespace vosk::employee {

UnitOfWork::UnitOfWork(const CString& dsn, const char* label) : db_(&vosk::voskole::Database(dsn)), dsn_(dsn) {
    vosk::sql::Connection* connection = db_->GetConnection();
    const int depth = connection ? connection->TransactionCount() : 0;
    bool joined = depth > 0;
    db_->BeginTrans();
    open_ = true;
    updatesMark_ = vosk::voskole::RecordUpdatesMark();
    if (joined) {
        // Named by its label and depth: a unit at the same depth before it on this connection has
        // ended, and a rollback goes to the latest savepoint of a name, so the names need not be
        // new. A name seen before is a statement the connection has parsed already.
        savepoint_.Format("vosk_%s_%d", label, depth);
        try {
            db_->ExecuteSQL(("SAVE TRANSACTION " + savepoint_).GetString());
        } catch (CException*) {
            open_ = false;
            db_->CommitTrans();  // closes only the level begun above
            throw;
        }
    }
}

UnitOfWork::~UnitOfWork() {
    Rollback();
}

void UnitOfWork::Commit() {
    if (!open_) return;
    if (!savepoint_.IsEmpty()) {
        open_ = false;
        // Only this unit's level closes: nothing reaches the database until the caller commits,
        // so there is no own write to tell the caches of (that asks for the change counts).
        db_->CommitTrans();
        return;
    }
    vosk::voskole::BeforeOwnWrite(dsn_);
    try {
        db_->CommitTrans();
    } catch (CException*) {
        // A commit that failed (a server hears of a failed write only here) leaves the
        // transaction open on the connection, and a server's fails every statement after it: it
        // is rolled back here, so the thread's next unit and saves start clean.
        vosk::voskole::AfterOwnWrite(dsn_);
        Rollback();
        throw;
    }
    open_ = false;
    // the records updated meanwhile hold their stored rows now
    vosk::voskole::SettleRecordUpdates(updatesMark_, true);
    vosk::voskole::AfterOwnWrite(dsn_);
}

void UnitOfWork::Rollback() {
    if (!open_) return;
    open_ = false;
    // Runs from the destructor, often while a failure unwinds, and that failure may be the
    // connection's (a database session lost): nothing here may throw, or the process ends. Each
    // part is tried on its own, so a failing one does not keep the rollback from being asked for.
    auto quietly = [](auto&& part) {
        try {
            part();
        } catch (CException* e) {
            e->Delete();
        } catch (...) {
        }
    };
    // the records updated meanwhile hold values their rows no longer have
    quietly([&] { vosk::voskole::SettleRecordUpdates(updatesMark_, false); });
    quietly([&] { vosk::voskole::BeforeOwnWrite(dsn_); });
    quietly([&] {
        if (savepoint_.IsEmpty()) {
            db_->Rollback();
        } else {
            db_->ExecuteSQL(("ROLLBACK TRANSACTION " + savepoint_).GetString());
            db_->CommitTrans();  // this unit's level closes; the caller's stays open
        }
    });
    quietly([&] { vosk::voskole::AfterOwnWrite(dsn_); });
}

}  // namespace vosk::employee
