// A step that runs long statements lifts the query time-out of the thread's connection for its
// run and gives the connection its own time-out back however the step ends.
#pragma once

#include "outside/kvtmisc/database.h"

namespace vosk::procpayroll {

// Sets `seconds` (0: no time-out) on `db` and puts the time-out `db` had back when it goes out of
// scope. Putting it back may send a statement to the server; when the session is lost that fails,
// and the failure is dropped here: the destructor often runs while the step's own failure (the
// lost session itself, most often) unwinds, and a destructor that threw then would end the whole
// worker process. The step's failure is what reports the lost session.
class QueryTimeoutLifted {
public:
    QueryTimeoutLifted(CKVTDatabase* db, DWORD seconds) : db_(db), kept_(db->GetQueryTimeout()) {
        db_->SetQueryTimeout(seconds);
    }
    ~QueryTimeoutLifted() { Restore(db_, kept_); }
    QueryTimeoutLifted(const QueryTimeoutLifted&) = delete;
    QueryTimeoutLifted& operator=(const QueryTimeoutLifted&) = delete;

    // Sets `seconds` on `db`; never throws.
    static void Restore(CKVTDatabase* db, DWORD seconds) noexcept {
        try {
            db->SetQueryTimeout(seconds);
        } catch (CException* e) {
            e->Delete();
        } catch (...) {
        }
    }

private:
    CKVTDatabase* db_;
    DWORD kept_;
};

}  // namespace vosk::procpayroll
