// The change log's rotation before a rollback: the log's old rows move to its history (the
// database's KVT_RotateLogChanges), so that the rollback reads a short log. A rotation that fails
// leaves the log as it was, which the rollback reads just as well, so its failure is not raised.
#pragma once

#include "outside/kvtmisc/database.h"

namespace vosk::procpayroll {

class LogRotator {
public:
    explicit LogRotator(CKVTDatabase* db) : db_(db) {}
    // TRUE when the log was rotated.
    BOOL RotateLogChanges() {
        try {
            db_->ExecuteSQLBatches("KVT_RotateLogChanges");
            return TRUE;
        } catch (CDBException* e) {
            e->Delete();
            return FALSE;
        }
    }

private:
    CKVTDatabase* db_;
};

}  // namespace vosk::procpayroll
