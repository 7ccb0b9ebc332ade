#include "procpayroll/taxmoney/AchModifiers.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/sqlformat.h"

namespace vosk::procpayroll::taxmoney {

namespace {

// A text as a quoted SQL literal, quotes inside doubled.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string ErrorText(CException* e) {
    CString text = GetErrorStringFromException(e);
    e->Delete();
    return static_cast<const char*>(text);
}

// The first column of every row of a query.
std::vector<std::string> Column(CKVTDatabase* db, const std::string& sql) {
    std::vector<std::string> out;
    CKVTRecordset rs(db);
    rs.Open(sql.c_str());
    for (; !rs.IsEOF(); rs.MoveNext()) {
        CString value;
        rs.GetFieldValue(static_cast<short>(0), value);
        out.emplace_back(static_cast<const char*>(value));
    }
    rs.Close();
    return out;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string DayText(const std::tm& day) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.tm_mon + 1, day.tm_mday, day.tm_year + 1900);
    return text;
}

void Rollback(CKVTDatabase* db) {
    try {
        db->Rollback();
    } catch (CException* e) {
        e->Delete();
    }
}

}  // namespace

std::string TakeFileIdModifier(CKVTDatabase* db, const std::string& immediateOrigin, const std::tm& creationDay,
                               const std::string& achBatch, bool* fresh) {
    if (fresh) *fresh = false;
    const std::string origin = Trimmed(immediateOrigin);
    const std::string day = DayText(creationDay);
    const std::string where = "immediateOrigin = " + Quote(origin) + " AND creationDate = '" + day + "'";

    std::string lastError;
    // Each try reads what is taken and inserts the first free one; a step that took the same one
    // first makes the insert fail on the key, and the next try sees it taken.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
        try {
            if (!db->BeginTrans()) throw std::runtime_error("Can't begin transaction.");
        } catch (CException* e) {
            lastError = ErrorText(e);
            continue;
        }
        try {
            const std::vector<std::string> own =
                Column(db, "SELECT fileIdModifier FROM SAchFileModifier WHERE " + where +
                               " AND achBatch = " + Quote(achBatch));
            if (!own.empty()) {
                db->CommitTrans();
                return own.front();
            }
            const std::vector<std::string> taken =
                Column(db, "SELECT fileIdModifier FROM SAchFileModifier WHERE " + where);
            std::string modifier;
            for (const char* m = kFileIdModifiers; *m && modifier.empty(); ++m) {
                bool used = false;
                for (const std::string& t : taken) used = used || (t.size() == 1 && t[0] == *m);
                if (!used) modifier = std::string(1, *m);
            }
            if (modifier.empty()) {
                Rollback(db);
                throw std::runtime_error("All 36 file ID modifiers (A to Z, 0 to 9) of immediate origin " + origin +
                                         " for " + day + " are taken: no further ACH file can be made that day.");
            }
            db->ExecuteSQL(("INSERT INTO SAchFileModifier (immediateOrigin, creationDate, fileIdModifier, achBatch) "
                            "VALUES (" + Quote(origin) + ", '" + day + "', " + Quote(modifier) + ", " +
                            Quote(achBatch) + ")")
                               .c_str());
            if (!db->CommitTrans()) throw std::runtime_error("Can't commit transaction.");
            if (fresh) *fresh = true;
            return modifier;
        } catch (CException* e) {
            lastError = ErrorText(e);
            Rollback(db);
        }
    }
    throw std::runtime_error("Couldn't take a file ID modifier of immediate origin " + origin + " for " + day +
                             ": " + lastError);
}

void ReleaseFileIdModifier(CKVTDatabase* db, const std::string& immediateOrigin, const std::tm& creationDay,
                           const std::string& achBatch) noexcept {
    try {
        if (!db->BeginTrans()) return;
        db->ExecuteSQL(("DELETE FROM SAchFileModifier WHERE immediateOrigin = " + Quote(Trimmed(immediateOrigin)) +
                        " AND creationDate = '" + DayText(creationDay) + "' AND achBatch = " + Quote(achBatch))
                           .c_str());
        db->CommitTrans();
    } catch (CException* e) {
        e->Delete();
        Rollback(db);
    } catch (const std::exception&) {
        Rollback(db);
    }
}

}  // namespace vosk::procpayroll::taxmoney
