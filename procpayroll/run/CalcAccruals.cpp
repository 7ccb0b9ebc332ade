#include "procpayroll/run/CalcAccruals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "employee/runtime/UnitOfWork.h"

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/payrolllines.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/numbers.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/objbase.h"
#include "platform/sql/pg.h"
#include "platform/sql/textcompare.h"
#include "procpayroll/run/CalendarEntry.h"

using namespace vosk::procpayroll;

namespace {

// Members of the company component's records that this step names.
constexpr const char* kCompanyAccrualCodes = "AccrualCodes";
constexpr const char* kCompanyEmployees = "Employees";
constexpr const char* kCompanyFilters = "EmployeeFilters";
constexpr const char* kCompanyCalendarEmployees = "CalendarEmployees";
constexpr const char* kCompanyPrecalcCalendarEmployees = "PrecalcCalendarEmployees";
constexpr const char* kCompanyRateDateOption = "RateDateSetting";
constexpr const char* kFilterText = "filterText";
constexpr const char* kCalendarAccumulationBlocked = "accrualAccumulationBlocked";
constexpr const char* kCalendarAccrualsBlocked = "accrualsBlocked";
constexpr const char* kCodeFrequency = "frequency";
constexpr const char* kCodeAutoEnroll = "autoEnroll";
constexpr const char* kCodeFilterName = "filterName";
constexpr const char* kCodeServiceOptionDate = "ServiceDate";
constexpr const char* kCheckAttributeBlocksAccruals = "accrualsBlocked";

CString ComText(const _com_error& e) {
    _bstr_t description = e.Description();
    return description.length() ? CString(vosk::Utf16ToAnsi(description.view())) : CString(e.ErrorMessage());
}

// A stored text field of a framework record (an employee, a paycheck, an accrual), read as the
// record holds it: a read by member name cost several times the read itself (the name asked
// twice, a VARIANT between). Any other object, or a name the record does not store, is read by
// member name.
CString StoredText(IUnknown* record, const char* name) {
    IKVTEntity* entity = nullptr;
    if (record && SUCCEEDED(record->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&entity))) && entity) {
        IUnknownPtr held(entity, false);
        BSTR raw = nullptr;
        if (SUCCEEDED(entity->get_Field(_bstr_t(name), &raw))) {
            _bstr_t text(raw, false);
            return CString(static_cast<const char*>(text));
        }
    }
    return FieldText(record, name);
}

// A stored number field of a framework record as a long, as StoredText reads a text.
LONG StoredLong(IUnknown* record, const char* name) {
    IKVTEntity* entity = nullptr;
    if (record && SUCCEEDED(record->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&entity))) && entity) {
        IUnknownPtr held(entity, false);
        _variant_t v;
        if (SUCCEEDED(entity->get_FieldV(_bstr_t(name), &v))) {
            if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
            v.ChangeType(VT_I4);
            return v.lVal;
        }
    }
    return FieldLong(record, name);
}

// `id`: the employee's ID, when the caller has read it already.
CString EmployeeLine(IDispatch* employee, const CString* id = nullptr) {
    return StoredText(employee, "lastname") + ", " + StoredText(employee, "firstname") + "  (" +
           (id ? *id : StoredText(employee, "ID")) + ")";
}

_variant_t AsArg(IDispatch* object) {
    return _variant_t(object, true);
}

// The text of AlreadyPosted's question: its employee (and code) are bound, in that order.
CString PostedQuestion(ProcessorFrame& frame, IDispatch* calendar, const CString& bcode) {
    CString sql;
    sql.Format("SELECT COUNT(*) FROM EAccrHist h WHERE h.co = '%s' AND h.id = ? AND h.process = %ld AND %s",
               static_cast<const char*>(SqlEscape(frame.JobCo())), static_cast<long>(FieldLong(calendar, "process")),
               bcode.IsEmpty() ? "h.bcode IN (SELECT c.bcode FROM CAccr c WHERE c.co = h.co AND (c.frequency IS NULL OR "
                                 "c.frequency = ''))"
                               : "h.bcode = ?");
    return sql;
}

// Whether a question's answer, its count, is above 0.
bool PostedAnswer(const vosk::sql::BatchResult& rows) {
    return !rows.resultSets.empty() && !rows.resultSets[0].rows.empty() && !rows.resultSets[0].rows[0][0].IsNull() &&
           rows.resultSets[0].rows[0][0].AsInteger() > 0;
}

// Whether the payroll already posted accruals of the employee (of `bcode`, else of the codes that
// accrue per check): a run of the step again, after a failure or a kill, then leaves them as they
// are rather than accruing and drawing them down twice. Pre-calculation postings are made anew on
// every pre-calculation and are not asked about.
// The question is asked on `db`, a connection the step opens once for all of them and that holds
// no transaction, so each answer sees what other runs committed meanwhile. The employee (and the
// code) are bound values, so every employee's question is one text, translated and prepared once.
bool AlreadyPosted(ProcessorFrame& frame, CKVTDatabaseConnectionManager& db, IDispatch* calendar, const CString& id,
                   const CString& bcode) {
    try {
        const CString sql = PostedQuestion(frame, calendar, bcode);
        std::vector<std::string> values{id.GetString()};
        if (!bcode.IsEmpty()) values.push_back(bcode.GetString());
        return PostedAnswer(db.GetDatabase()->Run(sql, values));
    } catch (const _com_error&) {
        return false;
    } catch (CDBException* e) {
        e->Delete();
        return false;
    }
}

// Whether the payroll already posted accruals of the codes that accrue per check, asked for the
// employees a group's transaction may take as it begins, on a file: the transaction's begin holds
// the database's one write lock until the group commits, so no other run posts meanwhile and one
// question answers for all of them what a question an employee would (a statement each cost the
// step more than the answer). Asked on `db` as AlreadyPosted asks. Empty (nothing known) when the
// question could not be answered.
class PostedAhead {
public:
    // Asks for `ids` (up to kIds) in the group's transaction `transaction`.
    void Ask(ProcessorFrame& frame, CKVTDatabaseConnectionManager& db, IDispatch* calendar,
             const std::vector<std::string>& ids, std::size_t transaction) {
        asked_.clear();
        posted_.clear();
        transaction_ = 0;
        if (ids.empty()) return;
        try {
            CString sql;
            sql.Format("SELECT h.id FROM EAccrHist h WHERE h.co = '%s' AND h.process = %ld AND h.id IN (?",
                       static_cast<const char*>(SqlEscape(frame.JobCo())),
                       static_cast<long>(FieldLong(calendar, "process")));
            for (std::size_t i = 1; i < kIds; ++i) sql += ", ?";
            sql += ") AND h.bcode IN (SELECT c.bcode FROM CAccr c WHERE c.co = h.co AND (c.frequency IS NULL OR "
                   "c.frequency = ''))";
            // Always kIds values (the last repeated), so that every group's question is one text.
            std::vector<std::string> values(ids.begin(), ids.begin() + std::min(ids.size(), kIds));
            values.resize(kIds, values.back());
            vosk::sql::BatchResult rows = db.GetDatabase()->Run(sql, values);
            if (!rows.resultSets.empty())
                for (const auto& row : rows.resultSets[0].rows)
                    if (!row[0].IsNull()) posted_.push_back(row[0].AsText());
            asked_.assign(values.begin(), values.begin() + std::min(ids.size(), kIds));
            transaction_ = transaction;
        } catch (const _com_error&) {
            asked_.clear();
            posted_.clear();
        } catch (CDBException* e) {
            e->Delete();
            asked_.clear();
            posted_.clear();
        }
    }
    // Whether `id` was asked for in the open transaction `transaction`; `posted` the answer.
    bool Knows(const CString& id, std::size_t transaction, bool* posted) const {
        if (transaction == 0 || transaction != transaction_) return false;
        const std::string text = vosk::voskole::ToUtf8(id.GetString());
        const auto same = [&](const std::string& other) { return vosk::sql::SameText(other, text); };
        if (std::none_of(asked_.begin(), asked_.end(), same)) return false;
        *posted = std::any_of(posted_.begin(), posted_.end(), same);
        return true;
    }
    static constexpr std::size_t kIds = 50;

private:
    std::vector<std::string> asked_, posted_;
    std::size_t transaction_ = 0;
};

// Holds the employee's accrual records (of `bcode`, else all of them) for the unit of work just
// begun on this thread's connection, and then asks whether the payroll posted their accruals
// already: another run of the step at once waits here until this unit ends, and then finds what it
// committed. On a file the unit's begin holds the database's one write lock already; on a server
// the records' row locks are taken by writing them as they are (a write of the framework's own, as
// the records' saves that follow are), and the question follows the hold in the same batch on the
// unit's connection: each statement of a server's transaction sees what other transactions
// committed before it began, so the answer is the one asked elsewhere after the hold, and the two
// go to the server together (a question of its own on the step's other connection was a round trip
// an employee). A question that fails there fails the employee's unit, as a failed hold does.
bool PostedUnderHold(ProcessorFrame& frame, CKVTDatabaseConnectionManager& postings, vosk::employee::UnitOfWork& unit,
                     IDispatch* calendar, const CString& id, const CString& bcode) {
    vosk::sql::Connection* connection = unit.Database().GetConnection();
    if (!connection || !vosk::sql::detail::IsPgConnectionText(connection->FilePath()))
        return AlreadyPosted(frame, postings, calendar, id, bcode);
    // One text for every employee of the run, its values bound: the statements stay prepared.
    // (A question that cannot be made, the payroll's number unreadable, is answered "not posted",
    // as AlreadyPosted answers it.)
    CString question;
    try {
        question = PostedQuestion(frame, calendar, bcode);
    } catch (const _com_error&) {
    }
    const CString sql =
        CString(bcode.IsEmpty() ? "UPDATE EAccr SET ID = ID WHERE co = ? AND ID = ?"
                                : "UPDATE EAccr SET ID = ID WHERE co = ? AND ID = ? AND bcode = ?") +
        (question.IsEmpty() ? CString() : "\n" + question);
    std::vector<std::string> values{frame.JobCo().GetString(), id.GetString()};
    if (!bcode.IsEmpty()) values.push_back(bcode.GetString());
    if (!question.IsEmpty()) {
        values.push_back(id.GetString());
        if (!bcode.IsEmpty()) values.push_back(bcode.GetString());
    }
    const CString dsn = frame.Dsn();
    vosk::voskole::BeforeOwnWrite(dsn);
    vosk::sql::BatchResult rows;
    try {
        rows = unit.Database().Run(sql, values);
    } catch (CDBException*) {
        vosk::voskole::AfterOwnWrite(dsn);
        throw;
    }
    vosk::voskole::AfterOwnWrite(dsn);
    vosk::voskole::NoteTableWrite("EAccr");
    return PostedAnswer(rows);
}

// Whether the company's script has a save hook of `entity` ("<entity>_SaveChanges" or
// "<entity>_PostSaveChanges"), which rows written as values would pass by; true when it cannot be
// told.
bool HasSaveHook(IDispatch* company, const char* entity) {
    try {
        IDispatchPtr runner = Object(company, "VBScriptRunner");
        if (!runner) return false;
        for (const char* suffix : {"_SaveChanges", "_PostSaveChanges"})
            if (Long(runner, "HasFunction", {Var(CString(entity) + suffix)}) != 0) return true;
        return false;
    } catch (const _com_error&) {
        return true;
    }
}

// The history rows of an employee's runs, kept as values and inserted in the employee's unit just
// before it commits, in the order posted, by inserts of many rows each: one
// statement a row cost the database layer and SQLite more for each row than the row's own writes.
// Consecutive rows of one table giving the same columns share a statement of 64, 32, ... or 1 rows,
// so that a handful of texts, each prepared once for the run, serve every employee. A row is stored as the history record of its values
// (and the accrual engine's own batch of rows) would store it: a null leaves its column out, a
// number is written at 15 significant digits, a whole number as an integer.
class HistoryInserts {
public:
    // Takes a row as AccrualHistoryRows hands it over (AddTo).
    void AddValues(const char* table, const char* const* columns, std::vector<vosk::sql::Value> values) {
        Row row{table, columns, {}, std::move(values)};
        row.given.reserve(row.values.size());
        for (vosk::sql::Value& v : row.values) {
            row.given.push_back(!v.IsNull());
            if (v.kind() == vosk::sql::Value::Kind::Double && !AsWritten(&v)) notANumber_ = true;
        }
        rows_.push_back(std::move(row));
    }
    bool Empty() const { return rows_.empty(); }
    void Clear() {
        rows_.clear();
        notANumber_ = false;
    }
    // Inserts the rows on this thread's connection to `dsn` (in the transaction it holds) and lets
    // them go; throws CDBException* when they cannot be, the rows then kept.
    void Save(const CString& dsn) {
        if (rows_.empty()) return;
        if (notANumber_)
            throw new CDBException(SQL_ERROR, "A number that is not finite cannot be saved.", "State:22003,Native:0");
        std::vector<vosk::sql::Connection::Statement> statements;
        std::vector<std::string> tables;
        for (std::size_t at = 0; at < rows_.size();) {
            const Row& first = rows_[at];
            std::size_t end = at + 1;
            while (end < rows_.size() && end - at < kRowsPerStatement && rows_[end].SameShape(first)) ++end;
            // A statement takes a power of two of rows, so that a few texts serve every group.
            std::size_t count = 1;
            while (count * 2 <= end - at) count *= 2;
            end = at + count;
            if (std::find(tables.begin(), tables.end(), first.table) == tables.end()) tables.push_back(first.table);
            statements.push_back({InsertText(first, end - at), {}});
            std::vector<vosk::sql::Value>& params = statements.back().params;
            for (std::size_t i = at; i < end; ++i)
                for (vosk::sql::Value& v : rows_[i].values)
                    if (!v.IsNull()) params.push_back(std::move(v));
            at = end;
        }
        vosk::voskole::BeforeOwnWrite(dsn);
        try {
            for (const std::string& table : tables) vosk::voskole::NoteTableWrite(table.c_str());
            vosk::sql::Connection* connection = vosk::voskole::Database(dsn).GetConnection();
            if (!connection) throw new CDBException(SQL_ERROR, "The database is not open.", "State:HY000,Native:0");
            try {
                connection->ExecuteStatements(statements);
            } catch (const vosk::sql::Error& e) {
                vosk::kvtmisc::ThrowDbException(e);
            }
        } catch (...) {
            vosk::voskole::AfterOwnWrite(dsn);
            rows_.clear();  // their values were handed to the statements
            throw;
        }
        vosk::voskole::AfterOwnWrite(dsn);
        Clear();
    }

private:
    static constexpr std::size_t kRowsPerStatement = 64;
    struct Row {
        std::string table;
        const char* const* columns;
        std::vector<bool> given;
        std::vector<vosk::sql::Value> values;
        bool SameShape(const Row& other) const {
            return columns == other.columns && given == other.given && table == other.table;
        }
    };
    // A number as a record's batch writes it: at 15 significant digits, a whole number below 1e15
    // as an integer; false for one that is not finite.
    static bool AsWritten(vosk::sql::Value* v) {
        const double d = v->AsDouble();
        if (!std::isfinite(d)) return false;
        const double written = vosk::voskole::AsWrittenReal(d);
        if (std::fabs(written) < 1e15 && std::trunc(written) == written)
            *v = vosk::sql::Value::Integer(static_cast<std::int64_t>(written));
        else
            *v = vosk::sql::Value::Double(written);
        return true;
    }
    // The insert of `count` rows of `row`'s shape, kept by shape and count.
    const std::string& InsertText(const Row& row, std::size_t count) {
        std::string key = row.table + '\x1f' + std::to_string(count) + '\x1f';
        for (bool g : row.given) key.push_back(g ? '1' : '0');
        auto kept = texts_.find(key);
        if (kept != texts_.end() && kept->second.first == row.columns) return kept->second.second;
        std::string names, group;
        for (std::size_t i = 0; i < row.given.size(); ++i) {
            if (!row.given[i]) continue;
            if (!names.empty()) {
                names += ", ";
                group += ", ";
            }
            names += row.columns[i];
            group += "?";
        }
        std::string text = "INSERT INTO " + row.table + " (" + names + ") VALUES (" + group + ")";
        for (std::size_t i = 1; i < count; ++i) text += ", (" + group + ")";
        auto& slot = texts_[key];
        slot = {row.columns, std::move(text)};
        return slot.second;
    }
    std::vector<Row> rows_;
    bool notANumber_ = false;
    std::map<std::string, std::pair<const char* const*, std::string>> texts_;
};

// A value of a read row as a recordset reads it into a text: a text as stored (in the system's code
// page when it is not plain ASCII), a number written out, null empty.
void RowText(const vosk::sql::Value& v, std::string* out) {
    using Kind = vosk::sql::Value::Kind;
    if (v.kind() == Kind::Text || v.kind() == Kind::Date) {
        const std::string& text = v.TextRef();
        bool ascii = true;
        for (unsigned char c : text) ascii = ascii && c < 0x80;
        if (ascii)
            out->assign(text);
        else
            *out = vosk::Utf8ToAnsi(text);
        return;
    }
    *out = v.IsNull() ? std::string() : vosk::Utf8ToAnsi(v.AsText());
}

// A number column's value as a recordset hands it over (whole numbers as longs, texts read as
// numbers); anything else reads as 0.
double RowNumber(const vosk::sql::Value& v) {
    switch (v.kind()) {
        case vosk::sql::Value::Kind::Double: return v.AsDouble();
        case vosk::sql::Value::Kind::Integer: return static_cast<LONG>(v.AsInteger());
        case vosk::sql::Value::Kind::Text: return std::atof(vosk::Utf8ToAnsi(v.TextRef()).c_str());
        default: return 0;
    }
}

// The transaction the units of several employees in turn join, each unit a savepoint of it: an
// employee's accruals and history are still whole or nothing, and a run killed part-way, or failing
// on the group's commit, leaves the group's employees unposted for the next run. A transaction an
// employee cost the database a commit each (the pages it wrote written again each time), several
// times the employee's own statements. A group is bounded by its employees and their paychecks (not
// by a clock, so a run's statements do not depend on the machine's speed): it holds the database's
// write lock (on a server, the employees' rows) for a short while, so other work waits little for it.
class EmployeeGroup {
public:
    explicit EmployeeGroup(ProcessorFrame& frame) : frame_(frame) {}
    // The group's employees done so far are committed when it is left by an error that ends the run.
    ~EmployeeGroup() { Commit(); }
    EmployeeGroup(const EmployeeGroup&) = delete;
    EmployeeGroup& operator=(const EmployeeGroup&) = delete;

    // Makes the group's transaction ready for employee `id` (committing the group first when it is
    // full); throws CDBException* when it cannot be begun.
    void Join(const CString& id) {
        if (unit_ && (ids_.size() >= kEmployees || paychecks_ >= kPaychecks)) Commit();
        if (!unit_) {
            unit_ = std::make_unique<vosk::employee::UnitOfWork>(frame_.Dsn(), "accrual_employees");
            ++transactions_;
        }
        ids_.push_back(id);
    }
    // Which of the group's transactions is open (each new one counts on).
    std::size_t Transaction() const { return unit_ ? transactions_ : 0; }
    static constexpr std::size_t kEmployees = 50, kPaychecks = 100;
    // The paychecks of the employee that joined last.
    void Paychecks(LONG count) { paychecks_ += count > 0 ? static_cast<std::size_t>(count) : 0; }
    // The history rows of the employee that joined last, inserted in his own unit (a savepoint of
    // the group's transaction) before it commits: a row the database refuses fails his unit alone,
    // never the group's other employees. Throws CDBException* as HistoryInserts::Save.
    void SaveHistory(vosk::kvtmisc::AccrualHistoryRows& rows) {
        HistoryInserts own;
        rows.AddTo(own);
        rows.Clear();
        own.Save(frame_.Dsn());
    }
    // Commits the group's employees; a commit that fails is an error of each of them.
    void Commit() {
        if (!unit_) return;
        try {
            unit_->Commit();
        } catch (CException* e) {
            unit_->Rollback();
            const CString why = GetErrorStringFromException(e);
            e->Delete();
            for (const CString& id : ids_) {
                frame_.Error("Error processing employee " + id);
                frame_.Error(why);
            }
        }
        unit_.reset();
        ids_.clear();
        paychecks_ = 0;
        // What the accrual engine remembered of the save hooks for the group ends with it.
        if (const vosk::kvtmisc::PayrollLines* lent = vosk::kvtmisc::PayrollLines::Current())
            lent->Kept(vosk::kvtmisc::PayrollLines::kGroupSaveHooks).reset();
    }

private:
    std::size_t transactions_ = 0;
    ProcessorFrame& frame_;
    std::unique_ptr<vosk::employee::UnitOfWork> unit_;
    std::vector<CString> ids_;
    std::size_t paychecks_ = 0;
};

}  // namespace

CString CCalcAccruals::EnrollmentClause(const CString& bcode, const CString& co, const CString& checkDate,
                                        bool holding, bool precalc) {
    CString clause;
    clause.Format(
        holding ? "(EInfo.id in (SELECT id from EAccr where EAccr.bcode = '%s' and EAccr.co = '%s' AND "
                  "EAccr.startDate <= '%s' AND EAccr.EndDate >= '%s'))"
                : "(EInfo.id not in (SELECT id from EAccr where EAccr.bcode = '%s' and EAccr.co = '%s' AND "
                  "EAccr.startDate <= '%s' AND EAccr.EndDate >= '%s'))",
        static_cast<const char*>(SqlEscape(bcode)), static_cast<const char*>(SqlEscape(co)),
        static_cast<const char*>(checkDate), static_cast<const char*>(checkDate));
    if (precalc) clause.Replace("EAccr", "EAccrPrecalc");
    return clause;
}

// The lines of the payroll's history paychecks, one read for all of them, for the accrual
// engine's code sums (a paycheck would otherwise load its own lines for each of its accruals).
// Each paycheck's lines are kept in the order the paycheck loads them (by sub-transaction), under
// the paycheck identity the lines carry; a paycheck with no lines, or whose lines carry its
// identity written otherwise, is not found here and sums its own lines. The read walks the
// payroll's paychecks and each one's lines by their index, and the lines are put in order here,
// paycheck by paycheck: sorting all of the payroll's lines in the database, and matching each line
// against the list of the payroll's paychecks, cost more than the sums they serve. (The paycheck's
// identity is read as text: compared as the paycheck column's own kind, the lines' index by
// identity went unused and every line of the company was read.)
void CCalcAccruals::ReadPayrollLines(CKVTDatabase& db, const CString& company, const CString& calendarId,
                                     vosk::kvtmisc::PayrollLines* lines) {
    const CString co = SqlEscape(company);
    struct Numbered {
        bool numbered;  // a sub-transaction number (null sorts first)
        long number;
        vosk::kvtmisc::PayrollLines::Line line;
    };
    // The paychecks in the order first read, each with all its lines as read.
    std::vector<std::pair<std::string, std::vector<Numbered>>> paychecks;
    std::unordered_map<std::string, std::size_t> entryOf;  // a paycheck's key: its place in paychecks
    std::vector<Numbered>* current = nullptr;               // the lines of the paycheck read last
    vosk::sql::Connection* connection = db.GetConnection();
    if (!connection) throw new CDBException(SQL_ERROR, "The database is not open.", "State:HY000,Native:0");
    try {
        // The rows are read as the database layer hands them (no recordset's texts and variants
        // a field): each value taken as a recordset's text or number read of it would take it.
        // The lines are asked by paycheck alone and their company matched here: with the company
        // in the statement, the database walked the lines' index by company (every line of the
        // company's history, growing with each payroll) rather than each paycheck's lines.
        std::unique_ptr<vosk::sql::RowStream> details = connection->Query(
            std::string("SELECT d.TRANS, d.det, d.detCode, d.hours, d.amount, d.transType, d.subTrans, d.co FROM "
                        "EPayHistDetail d WHERE d.TRANS IN (SELECT CONVERT(varchar(40), h.TRANS) FROM EPayHist h "
                        "WHERE h.co = '") +
            co.GetString() + "' AND h.calendarId = '" + SqlEscape(calendarId).GetString() + "')");
        const std::string companyText = vosk::voskole::ToUtf8(company.GetString());
        std::string lastTrans, trans;
        while (details->Next()) {
            const std::vector<vosk::sql::Value>& row = details->Row();
            // A line of another company under the paycheck's identity is not the paycheck's.
            if (row[7].kind() != vosk::sql::Value::Kind::Text || !vosk::sql::SameText(row[7].TextRef(), companyText))
                continue;
            RowText(row[0], &trans);
            // A paycheck's lines come together (the walk is paycheck by paycheck), so its
            // identity is put in the form compared here once; lines of one paycheck apart from
            // each other (or under its identity written otherwise) join the lines read before.
            if (!current || lastTrans != trans) {
                lastTrans = trans;
                std::string key = vosk::kvtmisc::PayrollLines::Key(lastTrans);
                const auto [at, added] = entryOf.emplace(key, paychecks.size());
                if (added) paychecks.emplace_back(std::move(key), std::vector<Numbered>());
                current = &paychecks[at->second].second;
            }
            Numbered line{false, 0, {}};
            if (!row[6].IsNull()) {
                std::string number;
                RowText(row[6], &number);
                line.numbered = !number.empty();
                line.number = std::atol(number.c_str());
            }
            RowText(row[1], &line.line.det);
            RowText(row[2], &line.line.code);
            line.line.keyed = vosk::kvtmisc::PayrollLines::MemberKey(line.line.det, line.line.code, &line.line.key);
            line.line.hours = RowNumber(row[3]);
            line.line.amount = RowNumber(row[4]);
            line.line.dropped = row[5].kind() == vosk::sql::Value::Kind::Text && row[5].TextRef() == "X";
            current->push_back(std::move(line));
        }
    } catch (const vosk::sql::Error& e) {
        vosk::kvtmisc::ThrowDbException(e);
    }
    // Each paycheck's lines in sub-transaction order, as the paycheck loads them (mostly the
    // order read already).
    const auto bySubTransaction = [](const Numbered& a, const Numbered& b) {
        return a.numbered != b.numbered ? !a.numbered : a.number < b.number;
    };
    vosk::kvtmisc::PayrollLines read;
    for (auto& [key, all] : paychecks) {
        if (!std::is_sorted(all.begin(), all.end(), bySubTransaction))
            std::stable_sort(all.begin(), all.end(), bySubTransaction);
        std::vector<vosk::kvtmisc::PayrollLines::Line> ordered;
        ordered.reserve(all.size());
        for (Numbered& line : all) ordered.push_back(std::move(line.line));
        read.Add(key, std::move(ordered));
    }
    *lines = std::move(read);
}

void CCalcAccruals::Run(ProcessorFrame& frame) {
    frame.SetMax(100);  // no title of its own: the calendar line comes first
    {
        CLSID clsid{};
        std::u16string progId = vosk::AnsiToUtf16("VuvEvevaderiz.EAccrExtension");
        HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
        IDispatch* extension = nullptr;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                  reinterpret_cast<void**>(&extension));
        if (FAILED(hr)) {
            frame.Error("CCalcAccruals: Failed to create EAccr C# COM extension object.");
            _com_issue_error(hr);
        }
        m_accrExtension.Attach(extension);
    }

    const CPropertiesBlock& properties = frame.Properties();
    IDispatchPtr company = frame.CompanyOrFail();
    if (!company) return;
    CString calendarId = properties.GetValue("CalendarId");
    frame.Title("Calendar ID = " + calendarId);
    IDispatchPtr calendar = CalendarEntryOrFail(frame, company, calendarId);
    if (!calendar) return;
    if (FieldLong(calendar, kCalendarAccrualsBlocked) != 0) {
        frame.Info("Accruals fully blocked - nothing to do");
        frame.End();
        return;
    }

    if (properties.GetValue("EmployeeId", m_employeeFilter) && !m_employeeFilter.IsEmpty()) {
        frame.Title("Filter by Employee ID = " + m_employeeFilter);
        try {
            Object(Use(Object(company, kCompanyEmployees)), "ItemByKey", {Var(m_employeeFilter)});
        } catch (const _com_error& e) {
            frame.Error("Unable to find employee with the requested id: " + m_employeeFilter);
            frame.Error(ComText(e));
            throw;
        }
    } else {
        m_employeeFilter.Empty();
        frame.Info("No employee id filter specified");
    }
    if (properties.GetValue("Bcode", m_bcodeFilter) && !m_bcodeFilter.IsEmpty()) {
        frame.Title("Filter by Bcode = " + m_bcodeFilter);
        try {
            Object(Use(Object(company, kCompanyAccrualCodes)), "ItemByKey", {Var(m_bcodeFilter)});
        } catch (const _com_error& e) {
            frame.Error("Unable to find accrual with the requested bcode: " + m_bcodeFilter);
            frame.Error(ComText(e));
            throw;
        }
    } else {
        m_bcodeFilter.Empty();
        frame.Info("No bcode filter specified");
    }
    m_blockAccrualAccumulation = FieldLong(calendar, kCalendarAccumulationBlocked);
    m_batchAttributeBlocks.clear();
    m_checkDateRead = false;
    m_rateDateSetting.reset();
    m_precalc = properties.GetValueBool("Precalc") != 0 ? 1 : 0;

    // The last clear dates of the company's accruals for the check date.
    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    CString checkDateText = COleDateTime(checkDate).Format("%m/%d/%Y");
    auto manager = frame.OpenDatabase();
    CKVTDatabase* db = nullptr;
    try {
        db = manager->GetDatabase();
        db->SetLoginTimeout(600);
        db->SetQueryTimeout(600);
    } catch (CDBException* e) {
        e->Delete();  // the procedure below reports a database that cannot be had
    }
    CString sql;
    sql.Format(
        m_precalc ? "DunMarsh_SetLastClearDate_Precalc '%s', '%s'" : "DunMarsh_SetLastClearDate '%s', '%s'",
        static_cast<const char*>(SqlEscape(frame.JobCo())), static_cast<const char*>(checkDateText));
    frame.Info("Setting last clear dates.");
    try {
        if (!db) db = manager->GetDatabase();
        db->ExecuteSQLBatches(sql);
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("Error Executing DunMarsh_SetLastClearDate");
        frame.Error(text);
    }

    // Whether the payroll posted an employee's accruals already is asked on the same connection
    // (it holds no transaction), kept for the run and closed with it: opening another read the
    // database's whole schema again.
    std::unique_ptr<CKVTDatabaseConnectionManager> postings = std::move(manager);
    // Rows written as values pass by the save hooks of the company's script: where it has such
    // hooks, new accruals and history rows are saved as records, one by one.
    m_enrollAtOnce = !HasSaveHook(company, "EAccr");
    const bool historyAtOnce = !HasSaveHook(company, "EAccrHist");
    // Enrollment, code by code, and which kinds of code there are.
    IDispatchPtr codes = Object(company, kCompanyAccrualCodes);
    LONG codeCount = Long(Use(codes), "Count");
    bool perPaycheck = false, byFrequency = false;
    m_codeHasFrequency.clear();
    for (LONG i = 0; i < codeCount; ++i) {
        IDispatchPtr code = Object(codes, "ItemByIx", {_variant_t(i)});
        const CString bcode = FieldText(Use(code), "bcode");
        const bool hasFrequency = !FieldText(code, kCodeFrequency).IsEmpty();
        m_codeHasFrequency.emplace(bcode.GetString(), hasFrequency);
        if (SkipsCode(bcode)) continue;
        if (!hasFrequency)
            perPaycheck = true;
        else
            byFrequency = true;
        if (m_blockAccrualAccumulation != 0) continue;
        Enroll(frame, company, calendar, code, checkDate);
    }

    // The payroll's paycheck lines, read at once, are lent to the accrual engine for the run (not
    // for one employee's run: the employee's paychecks read their own).
    vosk::kvtmisc::PayrollLines payrollLines;
    if (perPaycheck && !m_precalc && m_employeeFilter.IsEmpty()) {
        CKVTDatabase* linesDb = nullptr;
        try {
            linesDb = postings->GetDatabase();
        } catch (CDBException* e) {
            e->Delete();  // no connection: the paychecks' own lines are summed
        }
        if (linesDb) {
            try {
                ReadPayrollLines(*linesDb, frame.JobCo(), calendarId, &payrollLines);
            } catch (CDBException* e) {
                frame.Warning("The payroll's paycheck lines could not be read at once: " +
                              GetErrorStringFromException(e));
                e->Delete();
            }
        }
    }
    vosk::kvtmisc::PayrollLines::Scope lentLines(&payrollLines);

    if (perPaycheck) {
        IDispatchPtr employees =
            Object(company, m_precalc ? kCompanyPrecalcCalendarEmployees : kCompanyCalendarEmployees,
                   {Var(calendarId)});
        LONG count = Long(Use(employees), "Count");
        frame.SetMax(count);
        EmployeeGroup group(frame);
        // On a file, whether the payroll posted an employee already is asked for the employees a
        // group may take as its transaction begins (on a server each employee's records are held
        // and the employee asked alone).
        int onFile = 0;  // 1 on a file, -1 on a server, 0 not yet known
        PostedAhead ahead;
        std::size_t askedIn = 0;
        for (LONG i = 0; i < count; ++i) {
            IDispatchPtr employee = Object(employees, "ItemByIx", {_variant_t(i)});
            CString id = StoredText(Use(employee), "ID");
            if (SkipsEmployee(id)) continue;
            frame.Item(EmployeeLine(employee, &id));
            // One employee's accruals of all the checks are posted together or not at all: a unit
            // of its own inside the group's transaction.
            std::unique_ptr<vosk::employee::UnitOfWork> unit;
            try {
                group.Join(id);
                unit = std::make_unique<vosk::employee::UnitOfWork>(frame.Dsn(), "accruals");
            } catch (CDBException* e) {
                frame.Error("Error processing employee " + id);
                frame.Error(GetErrorStringFromException(e));
                e->Delete();
                continue;
            }
            m_accrualFailed = false;
            try {
                bool posted = false;
                if (!m_precalc) {
                    if (!onFile) {
                        vosk::sql::Connection* connection = unit->Database().GetConnection();
                        onFile = connection && !vosk::sql::detail::IsPgConnectionText(connection->FilePath()) ? 1 : -1;
                    }
                    bool known = onFile > 0 && ahead.Knows(id, group.Transaction(), &posted);
                    if (!known && onFile > 0 && group.Transaction() != askedIn) {
                        // The group's transaction has just begun: the employees it may take are
                        // asked at once.
                        askedIn = group.Transaction();
                        std::vector<std::string> ids{vosk::voskole::ToUtf8(id.GetString())};
                        try {
                            for (LONG k = i + 1; k < count && ids.size() < PostedAhead::kIds; ++k) {
                                const CString next =
                                    StoredText(Use(Object(employees, "ItemByIx", {_variant_t(k)})), "ID");
                                if (!SkipsEmployee(next)) ids.push_back(vosk::voskole::ToUtf8(next.GetString()));
                            }
                        } catch (const _com_error&) {
                            // the employees after one that cannot be read are asked alone
                        }
                        ahead.Ask(frame, *postings, calendar, ids, askedIn);
                        known = ahead.Knows(id, group.Transaction(), &posted);
                    }
                    if (!known) posted = PostedUnderHold(frame, *postings, *unit, calendar, id, CString());
                }
                if (posted) {
                    frame.Info("Accruals already posted for this payroll");
                    continue;
                }
            } catch (CDBException* e) {
                frame.Error("Error processing employee " + id);
                frame.Error(GetErrorStringFromException(e));
                e->Delete();
                continue;
            }
            // The history rows of all the employee's runs, saved together in the unit; a run that
            // fails fails the whole unit, so the runs write in it without savepoints of their own.
            std::optional<vosk::kvtmisc::AccrualHistoryRows> history;
            if (historyAtOnce) history.emplace(true);
            try {
                IDispatchPtr checks =
                    Object(employee, m_precalc ? "PrecalcPay" : "PayrollHistory", {Var(calendarId)});
                CString line;
                const LONG checkCount = Long(Use(checks), "Count");
                group.Paychecks(checkCount);
                line.Format("%i checks found", static_cast<int>(checkCount));
                frame.Info(line);
                for (LONG j = 0; j < Long(checks, "Count"); ++j) {
                    try {
                        IDispatchPtr check = Object(checks, "ItemByIx", {_variant_t(j)});
                        ProcessCheckAccruals(frame, company, calendar, employee, Use(check), j);
                    } catch (const _com_error& e) {
                        frame.Warning(ComText(e));
                        m_accrualFailed = true;
                    }
                }
            } catch (const _com_error&) {
                m_accrualFailed = true;
            }
            if (m_accrualFailed) {
                unit->Rollback();
                frame.Error("Error processing employee " + id + ": none of the employee's accruals were posted.");
                continue;
            }
            try {
                if (history) group.SaveHistory(*history);
                unit->Commit();
            } catch (CDBException* e) {
                unit->Rollback();
                frame.Error("Error processing employee " + id);
                frame.Error(GetErrorStringFromException(e));
                e->Delete();
            }
        }
        group.Commit();
    }

    if (byFrequency) {
        for (LONG i = 0; i < codeCount; ++i) {
            IDispatchPtr code = Object(codes, "ItemByIx", {_variant_t(i)});
            CString bcode = FieldText(Use(code), "bcode");
            if (SkipsCode(bcode) || FieldText(code, kCodeFrequency).IsEmpty()) continue;
            frame.Info("Processing Frequency Based " + bcode);
            CString filter =
                FilterPrefix(company, code) +
                EnrollmentClause(bcode, FieldText(company, "co"), checkDateText, true, m_precalc != 0);
            IDispatchPtr employees =
                Object(company, "FillFilteredCollection", {Var("VoskEmployee.Employee"), Var(filter)});
            LONG count = Long(Use(employees), "Count");
            frame.SetMax(count);
            for (LONG k = 0; k < count; ++k) {
                IDispatchPtr employee = Object(employees, "ItemByIx", {_variant_t(k)});
                CString id = Text(Use(employee), "ID");
                if (SkipsEmployee(id)) continue;
                frame.Item(EmployeeLine(employee));
                try {
                    ProcessFrequencyBasedAccrual(frame, *postings, calendar, code, employee);
                } catch (const _com_error&) {
                    frame.Error("Error processing employee " + id + " - Frequency Based.");
                }
            }
        }
    }
    // The run completed; an employee, paycheck or accrual that failed was logged as an error and
    // fails the job, so that it is looked at (warnings alone do not).
    frame.End();
}

IDispatchPtr CCalcAccruals::EmployeeAccruals(IDispatch* employee) const {
    return Object(employee, m_precalc ? "PrecalcAccruals" : "Accruals");
}

// A company's employee filter is a condition in SQL by design (the company's own saved filter of
// employees); the step puts it in as its set-up holds it.
CString CCalcAccruals::FilterPrefix(IDispatch* company, IDispatch* code) {
    try {
        if (FieldLong(code, kCodeAutoEnroll) != 1) return "";
        CString name = FieldText(code, kCodeFilterName);
        if (name.IsEmpty()) return "";
        IDispatchPtr filter = Object(Use(Object(company, kCompanyFilters)), "ItemByKey", {Var(name)});
        return "(" + FieldText(Use(filter), kFilterText) + ") and ";
    } catch (const _com_error&) {
        return "";
    }
}

LONG CCalcAccruals::AnyActive(IDispatch* accruals, DATE checkDate) {
    LONG count = Long(accruals, "Count");
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr accrual = Object(accruals, "ItemByIx", {_variant_t(i)});
        if (Long(Use(accrual), "IsActive", {_variant_t(checkDate, VT_DATE)}) != 0) return 1;
    }
    return 0;
}

void CCalcAccruals::Enroll(ProcessorFrame& frame, IDispatch* company, IDispatch* calendar, IDispatch* code,
                           DATE checkDate) {
    CString prefix = FilterPrefix(company, code);
    if (prefix.IsEmpty()) return;
    CString bcode = FieldText(code, "bcode");
    CString filter =
        prefix + EnrollmentClause(bcode, FieldText(company, "co"), COleDateTime(checkDate).Format("%m/%d/%Y"),
                                  false, m_precalc != 0);
    if (m_enrollAtOnce && FieldText(code, kCodeFrequency).IsEmpty()) {
        EnrollAtOnce(frame, FieldText(company, "co"), calendar, bcode, filter, checkDate);
        return;
    }
    IDispatchPtr employees =
        Object(company, "FillFilteredCollection", {Var("VoskEmployee.Employee"), Var(filter)});
    LONG count = Long(Use(employees), "Count");
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr employee = Object(employees, "ItemByIx", {_variant_t(i)});
        if (SkipsEmployee(Text(Use(employee), "ID"))) continue;
        IDispatchPtr record = Object(Use(EmployeeAccruals(employee)), "NewItem");
        SetField(Use(record), "bcode", Var(bcode));
        SetField(record, "startDate", _variant_t(checkDate, VT_DATE));
        SetField(record, "lastClearDate", Field(record, "startDate"));
        auto line = [&](const char* format) {
            CString text;
            text.Format(format, static_cast<const char*>(FieldText(record, "ID")),
                        static_cast<const char*>(bcode));
            return text;
        };
        try {
            Call(record, "SaveChanges");
        } catch (const _com_error& e) {
            frame.Warning(line("NewEmpFilter: Failed to create EAccr for id=%s, bcode=%s"));
            frame.Warning(ComText(e));
            continue;
        }
        if (m_precalc) continue;
        try {
            Call(Use(m_accrExtension), "WriteEligibilityLog", {AsArg(record), AsArg(calendar)});
        } catch (const _com_error& e) {
            frame.Warning(
                line("NewEmpFilter: Failed to write EEmployeeEligibilityLog for EAccr id=%s, bcode=%s"));
            frame.Warning(ComText(e));
        }
    }
}

// A code without a frequency enrolls its employees by two set statements in one transaction (the
// payroll's eligibility log lines, then the records): a new record of such a code has nothing its
// save check could refuse (a code, no frequency), so the rows are what the records' saves would
// store (the record's defaults: end date 2100-12-31, zero rate, limits and balances; the check date
// as start and last clear date; a new key by the column's default).
void CCalcAccruals::EnrollAtOnce(ProcessorFrame& frame, const CString& co, IDispatch* calendar,
                                 const CString& bcode, const CString& filter, DATE checkDate) {
    using vosk::sql::Value;
    auto text = [](const CString& v) { return Value::Text(vosk::voskole::ToUtf8(v.GetString())); };
    const Value day = Value::FromOleDate(checkDate);
    // The employees the filter selects, as the company's filtered collection lists them.
    std::string selected = "FROM EInfo WHERE EInfo.co = ? AND (" + vosk::voskole::ToUtf8(filter.GetString()) + ")";
    std::vector<Value> selection{text(co)};
    if (!m_employeeFilter.IsEmpty()) {
        selected += " AND EInfo.ID = ?";
        selection.push_back(text(m_employeeFilter));
    }
    std::vector<vosk::sql::Connection::Statement> statements;
    // The log first: once enrolled, an employee is no longer selected.
    if (!m_precalc) {
        vosk::sql::Connection::Statement log;
        log.text = "INSERT INTO EEmployeeEligibilityLog (co, id, calendarId, bcode, logged) SELECT EInfo.co, EInfo.ID, "
                   "?, ?, ? " +
                   selected +
                   " AND NOT EXISTS (SELECT 1 FROM EEmployeeEligibilityLog l WHERE l.co = EInfo.co AND l.id = "
                   "EInfo.ID AND l.calendarId = ? AND l.bcode = ?)";
        const CString calendarId = FieldText(calendar, "calendarId");
        log.params = {text(calendarId), text(bcode), Value::FromOleDate(COleDateTime::GetCurrentTime().m_dt)};
        log.params.insert(log.params.end(), selection.begin(), selection.end());
        log.params.push_back(text(calendarId));
        log.params.push_back(text(bcode));
        statements.push_back(std::move(log));
    }
    vosk::sql::Connection::Statement records;
    records.text = std::string("INSERT INTO ") + (m_precalc ? "EAccrPrecalc" : "EAccr") +
                   " (co, ID, bcode, startDate, endDate, rate, amount, hours, maximum, carryOverMaximum, usedHours, "
                   "usedDollars, availableHours, availableDollars, lastClearDate) SELECT EInfo.co, EInfo.ID, ?, ?, ?, "
                   "0, 0, 0, 0, 0, 0, 0, 0, 0, ? " +
                   selected;
    records.params = {text(bcode), day, Value::FromOleDate(COleDateTime(2100, 12, 31, 0, 0, 0).m_dt), day};
    records.params.insert(records.params.end(), selection.begin(), selection.end());
    statements.push_back(std::move(records));

    const CString dsn = frame.Dsn();
    try {
        vosk::employee::UnitOfWork unit(dsn, "enrollment");
        vosk::sql::Connection* connection = unit.Database().GetConnection();
        if (!connection) throw new CDBException(SQL_ERROR, "The database is not open.", "State:HY000,Native:0");
        // The framework's own writes, as the records' saves were.
        vosk::voskole::BeforeOwnWrite(dsn);
        try {
            connection->ExecuteStatements(statements);
        } catch (const vosk::sql::Error& e) {
            vosk::voskole::AfterOwnWrite(dsn);
            throw new CDBException(SQL_ERROR, e.what(), ("State:" + e.state).c_str());
        }
        vosk::voskole::AfterOwnWrite(dsn);
        vosk::voskole::NoteTableWrite(m_precalc ? "EAccrPrecalc" : "EAccr");
        if (!m_precalc) vosk::voskole::NoteTableWrite("EEmployeeEligibilityLog");
        unit.Commit();
    } catch (CDBException* e) {
        frame.Warning("NewEmpFilter: Failed to create the EAccr records of bcode=" + bcode);
        frame.Warning(GetErrorStringFromException(e));
        e->Delete();
    }
}

void CCalcAccruals::ProcessCheckAccruals(ProcessorFrame& frame, IDispatch* company, IDispatch* calendar,
                                         IDispatch* employee, IDispatch* check, LONG checkIndex) {
    LONG block = m_blockAccrualAccumulation;
    if (block == 0) {
        if (CheckAttributeBlocks(check)) {
            block = 1;
            frame.Info("Accrual is blocked by Check Attribute");
        }
        if (StoredLong(check, "accrualsBlocked") != 0) {
            block = 1;
            frame.Info("Accrual is blocked by pay history record");
        }
    }
    // The entry's check date and the company's rate-date setting, as read for the run's first
    // paycheck (a read a paycheck cost more than the rest of the step's own work on it).
    if (!m_checkDateRead) {
        m_checkDate = FieldDate(calendar, kCalendarCheckDate);
        m_checkDateRead = true;
    }
    const DATE checkDate = m_checkDate;
    IDispatchPtr accruals = EmployeeAccruals(employee);
    LONG count = Long(Use(accruals), "Count");
    LONG warnings = AnyActive(accruals, checkDate);
    try {
        DATE rateDate = checkDate;
        if (!m_rateDateSetting) m_rateDateSetting = FieldLong(company, kCompanyRateDateOption);
        if (*m_rateDateSetting == 1) rateDate = FieldDate(check, "beginDate");
        Call(employee, "BaseRate", {_variant_t(rateDate, VT_DATE)});
    } catch (const _com_error&) {
        if (warnings == 1)
            frame.Warning(
                EmployeeLine(employee) +
                " - Unable to load employees base rate.  Accrued dollars will not be calculated for hourly "
                "accruals");
    }
    CString line;
    line.Format("%i accrual codes found.", static_cast<int>(count));
    frame.Info(line);
    // The accruals the passes run, in the list's order: those of codes without a frequency, as
    // the first pass finds them.
    std::vector<IDispatchPtr> run;
    for (LONG pass = 0; pass < 2; ++pass) {
        const std::size_t n = pass == 0 ? static_cast<std::size_t>(count) : run.size();
        for (std::size_t i = 0; i < n; ++i) {
            IDispatchPtr accrual;
            if (pass == 0) {
                accrual = Object(accruals, "ItemByIx", {_variant_t(static_cast<LONG>(i))});
                const CString bcode = StoredText(Use(accrual), "bcode");
                // The code's frequency as read at the start (the code itself, late bound, for a
                // name the company's list did not hold as written).
                const auto known = m_codeHasFrequency.find(bcode.GetString());
                if (known != m_codeHasFrequency.end() ? known->second
                                                      : !FieldText(Use(Object(accrual, "CAccr")), kCodeFrequency).IsEmpty())
                    continue;
                if (SkipsCode(bcode)) continue;
                run.push_back(accrual);
            } else {
                accrual = run[i];
            }
            try {
                Call(accrual, "Process",
                     {_variant_t(block), _variant_t(m_precalc), _variant_t(pass), _variant_t(checkIndex),
                      _variant_t(checkDate, VT_DATE), _variant_t(0.0, VT_DATE), AsArg(accruals), AsArg(check),
                      AsArg(calendar), AsArg(frame.Progress()), _variant_t(warnings)});
            } catch (const _com_error& e) {
                if (warnings == 1) frame.Warning(ComText(e));
                m_accrualFailed = true;
            }
        }
    }
}

// A paycheck with neither an attribute of its own nor a pay type has its batch's attribute (else the
// company's default): the same for every such paycheck of a batch, so the paycheck is asked once a
// batch for the run (each asking read the batch's record again). Any other paycheck, or one whose
// fields cannot be read so, is asked itself.
bool CCalcAccruals::CheckAttributeBlocks(IDispatch* check) {
    bool byBatch = false;
    std::string batch;
    try {
        byBatch = StoredText(check, "checkAttributeID").IsEmpty() && StoredText(check, "checkAttributes").IsEmpty();
        if (byBatch) batch = StoredText(check, "batch").GetString();
    } catch (const _com_error&) {
        byBatch = false;
    }
    if (byBatch)
        if (auto kept = m_batchAttributeBlocks.find(batch); kept != m_batchAttributeBlocks.end()) return kept->second;
    IDispatchPtr attribute = Object(check, "CheckAttributeObj");
    const bool blocks = FieldLong(Use(attribute), kCheckAttributeBlocksAccruals) != 0;
    if (byBatch) m_batchAttributeBlocks.emplace(std::move(batch), blocks);
    return blocks;
}

void CCalcAccruals::ProcessFrequencyBasedAccrual(ProcessorFrame& frame, CKVTDatabaseConnectionManager& postings,
                                                 IDispatch* calendar, IDispatch* code, IDispatch* employee) {
    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    DATE serviceDate = 0;
    try {
        serviceDate = Date(code, kCodeServiceOptionDate, {AsArg(employee)});
    } catch (const _com_error& e) {
        frame.Error("Failed to retrieve service option date");
        frame.Error(ComText(e));
        throw;
    }
    IDispatchPtr accruals = EmployeeAccruals(employee);
    LONG warnings = AnyActive(Use(accruals), checkDate);
    IDispatchPtr accrual;
    try {
        accrual = Object(accruals, "ItemByKeyDate",
                         {Var(FieldText(code, "bcode")), _variant_t(serviceDate, VT_DATE)});
    } catch (const _com_error&) {
        accrual = nullptr;
    }
    if (!accrual) {
        frame.Info("Skipping - not active for this checkdate.");
        return;
    }
    // The accrual is posted in a unit of work that holds it while the step asks whether the payroll
    // posted it (the run's own unit joins it).
    std::unique_ptr<vosk::employee::UnitOfWork> unit;
    if (!m_precalc) {
        try {
            unit = std::make_unique<vosk::employee::UnitOfWork>(frame.Dsn(), "accruals");
            if (PostedUnderHold(frame, postings, *unit, calendar, Text(employee, "ID"), FieldText(code, "bcode"))) {
                frame.Info("Accrual already posted for this payroll");
                return;
            }
        } catch (CDBException* e) {
            frame.Error("Error processing employee " + Text(employee, "ID") + " - Frequency Based.");
            frame.Error(GetErrorStringFromException(e));
            e->Delete();
            return;
        }
    }
    // A frequency run has no paycheck: the engine takes a null object for it.
    try {
        Call(accrual, "Process",
             {_variant_t(m_blockAccrualAccumulation), _variant_t(m_precalc), _variant_t(LONG(0)),
              _variant_t(LONG(0)), _variant_t(checkDate, VT_DATE), _variant_t(serviceDate, VT_DATE),
              AsArg(accruals), _variant_t(static_cast<IDispatch*>(nullptr)), AsArg(calendar),
              AsArg(frame.Progress()), _variant_t(warnings)});
    } catch (const _com_error& e) {
        // The employee's accrual was not brought up to date: an error of his, which fails the job.
        if (unit) unit->Rollback();
        frame.Error("Error processing employee " + Text(employee, "ID") + " - Frequency Based.");
        frame.Error(ComText(e));
        return;
    }
    if (!unit) return;
    try {
        unit->Commit();
    } catch (CDBException* e) {
        frame.Error("Error processing employee " + Text(employee, "ID") + " - Frequency Based.");
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
    }
}

VOSK_OBJECT_ROW(CLSID_CalcAccruals, CCalcAccruals);
