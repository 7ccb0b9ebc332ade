// A payroll's reads of each employee, in blocks for the employees it loads next, sent ahead.
//
// The calculation takes the employees one after another (in number order, or in the order its
// step told: Employee.cpp) and reads the same few things of each: the pay entries of the payroll's
// calendar entry that are ready, the lines of each entry, and the employee's to-date totals of the
// year. Each was a statement an employee (the lines one a paycheck): on a server a round trip
// each, the worker waiting while the server ran it. Here, once two employees in a row asked for
// one of them in the loads' order, the request reads it for the asking employee and the next ones
// the employees' block holds, in one statement (a branch an employee; the lines of the entries go
// as the entries are read), and each employee's records are then made from its own rows when it
// asks, once, as its own load would make them. The block after it (twice as large, up to
// kMostEmployees) is sent to the database as the block is first served, and read with whatever
// waits next (on a server it costs no wait of its own, the server running it while the worker
// calculates): when its first employee asks, its rows are there. A request out of the loads' order
// drops the blocks and reads its own rows, so the rows read for employees that never ask stay
// fewer than those served; a block another writer made stale before it was served makes the next
// requests read their own rows for a while.
//
// A block serves only while its rows are the rows the employee's own read would give then. Every
// table it read (the entries, their batches' states and the history that took them; the lines;
// the history and its lines and the employees for the totals) is guarded as the child lists'
// blocks are (EmployeeChildBlocks.cpp): no change of it that the database's own counts show from
// anyone else since the rows were read (its TableWatch, asked before they were; a table left
// uncounted, as the history is, takes any other commit for a change) but another process's
// paycheck commits of employees the block has no rows still to serve of (on a server, whose
// notices name each commit's owner: TableWatch::OnlyOwnersSince), no transaction open, and no
// framework write of this process to it but those made for an employee the block has served
// already (a paycheck's commit writes its own employee's rows alone: WritesFor), since the
// employees it has still to serve read none of those rows. A number is served only by rows of its
// very own number among the letters, digits and blanks the database and this file compare alike.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "employee/master/EmployeeLoads.h"
#include "employee/master/ThreadEntries.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/rowsahead.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"
#include "platform/sql/textcompare.h"

namespace {

using Rows = std::vector<std::vector<vosk::sql::Value>>;

constexpr std::size_t kFirstEmployees = 2;
constexpr std::size_t kMostEmployees = 32;
constexpr std::size_t kKept = 4;  // blocks kept per thread
// requests that read their own rows after a block went stale before it was served, at first and
// at most
constexpr std::size_t kFirstPause = 4;
constexpr std::size_t kMostPause = 4096;

enum class Kind { Entries, YearTotals };

// A table a block's rows were read from, and its counts as they stood before they were read.
struct Guard {
    const char* table;
    const vosk::voskole::TableWatch* watch;
    std::uint64_t writes = 0, outside = 0;
    vosk::voskole::TableWatch::ChangeMark mark;  // what `outside` was answered from
};

// The statements of a block, sent: their rows are read when its first employee asks.
struct Sent {
    std::vector<std::string> ids;
    std::size_t asked = 0;
    std::vector<Guard> guards;
    std::unique_ptr<vosk::voskole::ChildRowsAhead> rows;
    std::string order;  // each employee's rows in this order (columns, as a class's default order)
};

struct Block {
    std::string dsn, co, context;  // context: the entries' filter, or the year
    Kind kind = Kind::Entries;
    std::string calendarId;  // the entries' calendar entry
    LONG year = 0;           // the totals' year
    // the employees covered (their numbers as stored), in the loads' order, and each one's rows
    std::vector<std::string> ids;
    std::vector<Rows> rows;
    std::shared_ptr<const vosk::voskole::ColumnMap> map;
    int coColumn = -1, idColumn = -1;
    // the entries' lines, by entry: its TRANS, the place of its employee, whether its employee's
    // entries were handed out (its lines may be asked for from then on), and whether they were
    struct Lines {
        std::string trans;
        std::size_t owner = 0;
        Rows rows;
        bool open = false, served = false;
    };
    std::vector<Lines> lines;
    std::shared_ptr<const vosk::voskole::ColumnMap> linesMap;
    // the entries' lines sent once the entries were read (by their keys), their rows read when
    // the first of them is asked for, and their own guards
    std::unique_ptr<vosk::voskole::ChildRowsAhead> linesAhead;
    bool linesRead = false;  // the lines' rows are in `lines`
    std::string linesOrder;
    std::vector<Guard> guards, lineGuards;
    std::size_t next = 0;   // the employee to serve next
    std::size_t asked = 0;  // employees asked for when it was read
    std::string lastServed;
    std::string expectNext;    // the employee loaded after the one that asked last
    bool expectBlock = false;  // that one was the last its block held: the next block's first next
    std::unique_ptr<Sent> ahead;
    // after a block went stale: the requests still to read their own rows, and how many the last
    // pause took
    std::size_t pause = 0, backoff = 0;
    std::uint64_t lastUse = 0;
};

struct ThreadBlocks {
    std::vector<Block> blocks;  // at most kKept
    std::uint64_t uses = 0;
    vosk::employee::BlockReads reads;
};

thread_local ThreadBlocks t_blocks;

// VOSK_PAYCHECK_BLOCKS=0 turns the blocks off for the process (a benchmark's run beside one with
// them): every request is the employee's own read.
bool BlocksOn() {
    static const bool on = [] {
        const char* v = std::getenv("VOSK_PAYCHECK_BLOCKS");
        return !v || std::strcmp(v, "0") != 0;
    }();
    return on;
}

void Drop(Block& b) {
    b.ids.clear();
    b.rows.clear();
    b.map.reset();
    b.lines.clear();
    b.linesMap.reset();
    b.linesAhead.reset();
    b.linesRead = false;
    b.guards.clear();
    b.lineGuards.clear();
    b.next = b.asked = 0;
    b.ahead.reset();
}

Block& BlockOf(const std::string& dsn, const std::string& co, Kind kind, const std::string& context) {
    bool made = false;
    Block& entry = vosk::employee::KeptEntry(
        t_blocks.blocks, kKept, t_blocks.uses,
        [&](const Block& b) { return b.kind == kind && b.co == co && b.dsn == dsn && b.context == context; }, &made);
    if (made) {
        entry.dsn = dsn;
        entry.co = co;
        entry.kind = kind;
        entry.context = context;
    }
    return entry;
}

// What `read` answers, or S_FALSE once `thrown` has run when it throws: a block that cannot be read
// or served is no reason to fail (the caller's own read says what is wrong).
template <class Read, class Thrown>
HRESULT OrOwnRead(Read&& read, Thrown&& thrown) {
    try {
        return read();
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception&) {
    } catch (const _com_error&) {
    } catch (...) {
    }
    thrown();
    return S_FALSE;
}
template <class Read>
HRESULT OrOwnRead(Read&& read) {
    return OrOwnRead(read, [] {});
}

// A number the database and this file compare alike: letters, digits and blanks only.
bool Plain(const std::string& id) { return !id.empty() && vosk::sql::PlainText(id); }

// Numbers each plain and none the same as another by the database's comparison.
bool PlainAndDistinct(const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!Plain(ids[i])) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (vosk::sql::SameText(ids[i], ids[j])) return false;
    }
    return true;
}

std::string FieldText(CKVTEntityBase& record, const char* name) {
    BSTR text = nullptr;
    if (FAILED(record.ImplGetField(name, &text))) return std::string();
    std::string value = vosk::BstrToUtf8(text);
    SysFreeString(text);
    return value;
}

// Whether a write made for `owner` (a paycheck commit's: the employee's company and number,
// vosk::employee::PaycheckWritesOwner) may have touched rows of an employee the block has still
// to serve, or whose lines it has still to serve.
bool Harms(const Block& b, const std::string& owner) {
    std::string co, id;
    if (!vosk::employee::PaycheckOwnerOf(owner, &co, &id)) return true;
    if (!vosk::sql::SameText(co, b.co)) return false;
    for (std::size_t i = b.next; i < b.ids.size(); ++i)
        if (vosk::sql::SameText(id, b.ids[i])) return true;
    for (const Block::Lines& l : b.lines)
        if (l.open && !l.served && vosk::sql::SameText(id, b.ids[l.owner])) return true;
    return false;
}

// Whether the block still holds the rows a read would give now (see the top of the file).
bool Current(Block& b) {
    const CString dsn(b.dsn.c_str());
    if (vosk::voskole::Database(dsn).GetConnection()->TransactionCount() > 0) return false;
    std::vector<Guard*> guards;
    for (Guard& g : b.guards) guards.push_back(&g);
    for (Guard& g : b.lineGuards) guards.push_back(&g);
    for (Guard* each : guards) {
        Guard& g = *each;
        const std::uint64_t now = vosk::voskole::TableWriteCount(g.table);
        if (now != g.writes) {
            if (!vosk::voskole::OnlyWritesForSince(g.table, g.writes, now,
                                                   [&b](const std::string& owner) { return !Harms(b, owner); }))
                return false;
            g.writes = now;
        }
        // Another process's commits: those of paychecks of employees the block has served, or
        // holds none of, leave its rows as they are; any other change stales it.
        const std::uint64_t outside = g.watch->OutsideChanges(dsn);
        if (outside != g.outside) {
            if (!g.watch->OnlyOwnersSince(dsn, &g.mark, [&b](const std::string& owner) { return !Harms(b, owner); }))
                return false;
            g.outside = outside;
        }
    }
    return true;
}

// The guards of `tables`, their counts taken now (before the rows are read).
std::vector<Guard> GuardsOf(const std::string& dsn, std::initializer_list<const char*> tables) {
    std::vector<Guard> guards;
    const CString source(dsn.c_str());
    for (const char* table : tables) {
        Guard g;
        g.table = table;
        g.watch = &vosk::voskole::TableWatch::For(table, false);
        g.writes = vosk::voskole::TableWriteCount(table);
        g.outside = g.watch->OutsideChanges(source);
        g.mark = g.watch->Mark(source);
        guards.push_back(g);
    }
    return guards;
}

// A class's default order as a list of columns ("" for none).
std::string OrderColumns(const CKVTEntityBase& proto) {
    CString order = proto.DefaultOrderBy;
    order.Trim();
    if (order.Left(8).CompareNoCase("order by") == 0) order = order.Mid(8);
    order.Trim();
    return vosk::voskole::ToUtf8(order.GetString());
}

// Whether a class's own load is a plain read of its table under the two parent fields named.
bool LoadsPlainly(CKVTEntityBase& proto, const char* parent1, const char* parent2) {
    return proto.BuildBulkLoadSQL(nullptr, nullptr).Left(9).CompareNoCase("SELECT * ") == 0 &&
           proto.ParentFieldName1.CompareNoCase(parent1) == 0 && proto.ParentFieldName2.CompareNoCase(parent2) == 0 &&
           proto.ParentFieldName3.IsEmpty();
}

// A year's first moment, as the to-date procedure bounds the year.
vosk::sql::Value YearStart(LONG year) {
    return vosk::sql::Value::FromOleDate(COleDateTime(static_cast<int>(year), 1, 1, 0, 0, 0).m_dt);
}

// The rows of a table a key at a time, in one statement: a branch a key, so that each reads its
// own part of the table's index however little the server knows of the table yet (a list of keys
// let it read the company's whole table, comparing each row with every key). `branch` is a query
// of the rows of one key (its markers: `values`, then the key's); `size` branches (those past the
// keys, for a block of a size, match none).
std::string Branches(const std::string& branch, std::size_t size, const std::vector<vosk::sql::Value>& values,
                     const std::vector<std::string>& keys, std::vector<vosk::sql::Value>* params) {
    std::string sql;
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) sql += " UNION ALL ";
        sql += branch;
        params->insert(params->end(), values.begin(), values.end());
        params->push_back(i < keys.size() ? vosk::sql::Value::Text(keys[i]) : vosk::sql::Value());
    }
    return sql;
}

// The block's statements for `ids` (the first the asking employee's), sent now. `proto` is the
// request's prototype (a paycheck in the entries' mode under the employee, or a year's to-date
// record).
std::unique_ptr<Sent> Send(const Block& b, CKVTEntityBase& proto, const std::vector<std::string>& ids,
                           std::size_t size) {
    auto sent = std::make_unique<Sent>();
    sent->ids = ids;
    sent->asked = size;
    std::vector<vosk::sql::Value> params;
    if (b.kind == Kind::Entries) {
        // each employee's entries as the paycheck's own load reads them: its table, its filter
        const std::string sql = Branches("SELECT * FROM " + vosk::voskole::ToUtf8(proto.TableName.GetString()) +
                                             " WHERE CO = ? AND (" + b.context + ") AND ID = ?",
                                         size, {vosk::sql::Value::Text(b.co)}, ids, &params);
        sent->guards = GuardsOf(b.dsn, {"EPayEntry", "CCalendarDetail", "EPayHist"});
        sent->order = OrderColumns(proto);
        sent->rows = std::make_unique<vosk::voskole::ChildRowsAhead>(proto, sql, params);
        return sent;
    }
    // each employee's plain totals of the year as the year's to-date procedure sums them
    const std::string sql = Branches(
        "SELECT h.co AS co, h.id AS ID, d.det AS det, d.detCode AS detCode, SUM(ISNULL(d.hours, 0)) AS hours, "
        "SUM(CASE WHEN d.det = 'T' THEN ISNULL(d.taxable, ISNULL(d.rate, 0)) ELSE ISNULL(d.taxable, 0) END) AS "
        "taxable, SUM(ISNULL(d.amount, 0)) AS amount FROM EPayHist h INNER JOIN EPayHistDetail d ON d.TRANS = "
        "CAST(h.TRANS AS varchar(40)) WHERE h.co = ? AND h.checkDate >= ? AND h.checkDate < ? AND "
        "EXISTS (SELECT 1 FROM EInfo e WHERE e.co = h.co AND e.id = h.id) AND h.id = ? GROUP BY h.co, h.id, d.det, "
        "d.detCode",
        size, {vosk::sql::Value::Text(b.co), YearStart(b.year), YearStart(b.year + 1)}, ids, &params);
    sent->guards = GuardsOf(b.dsn, {"EPayHist", "EPayHistDetail", "EInfo"});
    sent->order = "det, detCode";  // the procedure's
    sent->rows = std::make_unique<vosk::voskole::ChildRowsAhead>(proto, sql, params);
    return sent;
}

// The lines of the block's entries as a line's own load reads them (its table, an entry at a
// time), sent now; `line` is the lines' prototype.
void SendLines(Block& b, CKVTEntityBase& line) {
    if (b.lines.empty()) return;
    std::vector<std::string> keys;
    for (const Block::Lines& l : b.lines) keys.push_back(l.trans);
    // (a power of two, so that blocks share a few statements)
    std::size_t size = 4;
    while (size < keys.size()) size *= 2;
    std::vector<vosk::sql::Value> params;
    const std::string sql =
        Branches("SELECT * FROM " + vosk::voskole::ToUtf8(line.TableName.GetString()) + " WHERE CO = ? AND TRANS = ?",
                 size, {vosk::sql::Value::Text(b.co)}, keys, &params);
    b.lineGuards = GuardsOf(b.dsn, {"EPayEntryDetail"});
    b.linesOrder = OrderColumns(line);
    b.linesAhead = std::make_unique<vosk::voskole::ChildRowsAhead>(line, sql, params);
}

// Whether value `x` comes before `y` in an ORDER BY of them: NULL first, numbers by their values,
// dates and texts as the database compares texts (a date's text sorts as the date).
bool Before(const vosk::sql::Value& x, const vosk::sql::Value& y) {
    if (x.IsNull() || y.IsNull()) return x.IsNull() && !y.IsNull();
    auto number = [](const vosk::sql::Value& v) {
        return v.kind() == vosk::sql::Value::Kind::Integer || v.kind() == vosk::sql::Value::Kind::Double;
    };
    if (number(x) && number(y)) return x.AsDouble() < y.AsDouble();
    return vosk::sql::CompareTexts(x.AsText(), y.AsText()) < 0;
}

// Sorts `rows` as an ORDER BY of the columns `order` names (a class's default order: columns
// separated by commas, each rising) would; false when it names a column the rows lack or orders
// another way.
bool SortAs(std::vector<std::vector<vosk::sql::Value>>& rows, const std::string& order,
            const vosk::voskole::ChildRowsAhead& columns) {
    std::vector<int> by;
    std::size_t at = 0;
    while (at < order.size()) {
        std::size_t comma = order.find(',', at);
        if (comma == std::string::npos) comma = order.size();
        std::string name = order.substr(at, comma - at);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, " ASC") == 0) name.resize(name.size() - 4);
        if (name.find_first_of(" \t()") != std::string::npos) return false;  // (DESC, an expression)
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) name = name.substr(dot + 1);
        const int column = columns.ColumnNamed(name.c_str());
        if (column < 0) return false;
        by.push_back(column);
        at = comma + 1;
    }
    std::stable_sort(rows.begin(), rows.end(), [&by](const auto& x, const auto& y) {
        for (int c : by) {
            const auto& a = x[static_cast<std::size_t>(c)];
            const auto& b = y[static_cast<std::size_t>(c)];
            if (Before(a, b)) return true;
            if (Before(b, a)) return false;
        }
        return false;
    });
    return true;
}

// The block's lines, read when the first of them is asked for, each entry's in the lines' own
// order; false when they cannot be split by entry.
bool TakeLines(Block& b) {
    if (b.linesRead) return true;
    if (!b.linesAhead) return false;
    std::unique_ptr<vosk::voskole::ChildRowsAhead> ahead = std::move(b.linesAhead);
    vosk::voskole::RowData lines;
    ahead->Read(&lines);
    const int column = ahead->ColumnNamed("TRANS");
    if (column < 0) return false;
    for (std::vector<vosk::sql::Value>& row : lines.rows) {
        const vosk::sql::Value& trans = row[static_cast<std::size_t>(column)];
        if (trans.IsNull()) return false;
        const std::string key = trans.AsText();
        auto l = std::find_if(b.lines.begin(), b.lines.end(),
                              [&key](const Block::Lines& e) { return vosk::sql::SameText(e.trans, key); });
        if (l == b.lines.end()) return false;
        l->rows.push_back(std::move(row));
    }
    for (Block::Lines& l : b.lines)
        if (!SortAs(l.rows, b.linesOrder, *ahead)) return false;
    b.linesMap = lines.map;
    b.linesRead = true;
    return true;
}

// The place among `ids` of the number a row holds in `column`, or -1 when it is none of them.
long PlaceOf(const std::vector<std::string>& ids, const std::vector<vosk::sql::Value>& row, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return -1;
    const vosk::sql::Value& v = row[static_cast<std::size_t>(column)];
    if (v.IsNull()) return -1;
    const std::string id = v.AsText();
    if (!Plain(id)) return -1;
    auto at = std::find_if(ids.begin(), ids.end(), [&id](const std::string& i) { return vosk::sql::SameText(i, id); });
    return at == ids.end() ? -1 : static_cast<long>(at - ids.begin());
}

// The rows of a block sent, read into `b`, by employee (and the entries' keys, for their lines).
// False, `b` left empty, when they cannot be split so.
bool Take(Block& b, std::unique_ptr<Sent> sent) {
    Drop(b);
    vosk::voskole::RowData rows;
    sent->rows->Read(&rows);
    ++t_blocks.reads.blocks;
    t_blocks.reads.rows += sent->ids.size();
    const int idColumn = sent->rows->ColumnNamed("ID");
    const int transColumn = b.kind == Kind::Entries ? sent->rows->ColumnNamed("TRANS") : -1;
    b.coColumn = sent->rows->ColumnNamed("co");
    b.idColumn = idColumn;
    if (b.coColumn < 0 || (b.kind == Kind::Entries && transColumn < 0)) return false;
    b.rows.assign(sent->ids.size(), {});
    for (std::vector<vosk::sql::Value>& row : rows.rows) {
        const long at = PlaceOf(sent->ids, row, idColumn);
        if (at < 0) return false;
        if (b.kind == Kind::Entries) {
            const vosk::sql::Value& trans = row[static_cast<std::size_t>(transColumn)];
            if (trans.IsNull()) return false;
            Block::Lines l;
            l.trans = trans.AsText();
            l.owner = static_cast<std::size_t>(at);
            b.lines.push_back(std::move(l));
        }
        b.rows[static_cast<std::size_t>(at)].push_back(std::move(row));
    }
    // each employee's rows in the order its own read gives them
    for (Rows& employee : b.rows)
        if (!SortAs(employee, sent->order, *sent->rows)) return false;
    b.ids = std::move(sent->ids);
    b.asked = sent->asked;
    b.guards = std::move(sent->guards);
    b.map = rows.map;
    b.next = 0;
    return true;
}

// Answers a request of `kind` for `employee` from its block: S_OK once `deliver` took the
// employee's rows (a failure as it returns one), S_FALSE when no block serves the request. `send`
// sends a block's statements for numbers and a size.
// `read` is told of a block just read.
template <class SendFn, class Read, class Deliver>
HRESULT Request(CKVTEntityBase& employee, Kind kind, const std::string& context, SendFn&& send, Read&& read,
                Deliver&& deliver) {
    if (!BlocksOn()) return S_FALSE;
    Block* entry = nullptr;
    return OrOwnRead([&]() -> HRESULT {
        const CString dsnText = employee.GetDSN();
        const std::string dsn = vosk::voskole::ToUtf8(dsnText);
        const std::string co = FieldText(employee, "co"), id = FieldText(employee, "id");
        if (dsn.empty() || co.empty() || !Plain(id)) return S_FALSE;
        // Inside a transaction a read sees what the transaction may still undo: no block.
        if (vosk::voskole::Database(dsnText).GetConnection()->TransactionCount() > 0) return S_FALSE;
        Block& b = BlockOf(dsn, co, kind, context);
        entry = &b;
        if (b.map && id == b.lastServed) return S_FALSE;  // asked again: its own rows, the block kept
        // The employee the employees' block named as the next after the one asking before (or,
        // that one having been the last its block held, the first of the next block).
        const vosk::employee::LoadedNext loaded = vosk::employee::EmployeesLoadedNext(dsn, co, id, 2 * kMostEmployees);
        const std::vector<std::string>& following = loaded.ids;
        const bool inOrder = (!b.expectNext.empty() && id == b.expectNext) || (b.expectBlock && loaded.first);
        b.expectNext = following.empty() ? std::string() : following.front();
        b.expectBlock = loaded.fromBlock && following.empty();
        bool ready = b.map && b.next < b.ids.size() && b.ids[b.next] == id;
        bool fresh = false;
        if (!ready && inOrder && b.map && b.next == b.ids.size() && b.ahead && b.ahead->ids.front() == id) {
            // the block after the last one, sent as it was first served: its rows read now
            std::unique_ptr<Sent> sent = std::move(b.ahead);
            const std::size_t asked = sent->asked;
            if (!Take(b, std::move(sent))) {
                Drop(b);
                b.lastServed.clear();
                return S_FALSE;
            }
            b.asked = asked;
            ready = fresh = true;
        }
        bool stale = false;
        if (ready && !Current(b)) {
            ready = fresh = false;
            stale = true;
        }
        if (!ready) {
            // Every employee of the block served and the next one asking: a block twice as large.
            // A request out of order reads its own rows; so does the first in order, so that a
            // block is read only once two requests followed the loads' order.
            std::size_t size = kFirstEmployees;
            if (b.map && b.next == b.ids.size()) {
                size = std::min(kMostEmployees, 2 * b.asked);
                b.backoff /= 2;
            }
            // A block another writer made stale before it was served read for nothing: the run's
            // next requests read their own rows for a while (kFirstPause, twice as many after each
            // such block, up to kMostPause), so that a payroll among other writers of these tables
            // (other workers' commits of the history) reads about what it reads without blocks.
            if (stale) {
                b.backoff = b.backoff ? std::min(kMostPause, 2 * b.backoff) : kFirstPause;
                b.pause = b.backoff;
                size = kFirstEmployees;
            }
            Drop(b);
            b.lastServed.clear();
            if (b.pause > 0) {
                --b.pause;
                return S_FALSE;
            }
            if (!inOrder || following.empty()) return S_FALSE;
            std::vector<std::string> ids{id};
            for (std::size_t i = 0; i + 1 < size && i < following.size(); ++i) ids.push_back(following[i]);
            if (!PlainAndDistinct(ids)) return S_FALSE;
            std::unique_ptr<Sent> sent = send(b, ids, size);
            if (!sent || !Take(b, std::move(sent))) {
                Drop(b);
                return S_FALSE;
            }
            fresh = true;
        }
        if (fresh) read(b);
        const std::size_t at = b.next;
        Rows rows = std::move(b.rows[at]);
        ++b.next;
        b.lastServed = id;
        const HRESULT hr = deliver(b, at, rows);
        if (FAILED(hr)) {
            Drop(b);
            b.lastServed.clear();
            return hr;
        }
        ++t_blocks.reads.served;
        // A block just read: the one after it goes now, its numbers the loads' next after this
        // block's, so that its rows are there when its first employee asks.
        if (fresh) {
            bool follows = following.size() + 1 >= b.ids.size();
            for (std::size_t i = 1; follows && i < b.ids.size(); ++i) follows = following[i - 1] == b.ids[i];
            std::vector<std::string> ids;
            const std::size_t size = std::min(kMostEmployees, 2 * b.asked);
            for (std::size_t i = b.ids.size() - 1; follows && i < following.size() && ids.size() < size; ++i)
                ids.push_back(following[i]);
            if (!ids.empty() && PlainAndDistinct(ids)) b.ahead = send(b, ids, size);
        }
        return S_OK;
    }, [&] {
        // (a block that could not be read or served goes)
        if (entry) {
            Drop(*entry);
            entry->lastServed.clear();
        }
    });
}

// The text of a to-date prototype's year call, as the to-date class writes it for a plain year.
std::string YearCall(const std::string& co, const std::string& id, LONG year) {
    auto quoted = [](const std::string& s) {
        std::string out = "'";
        for (char c : s) {
            if (c == '\'') out += '\'';
            out += c;
        }
        return out + "'";
    };
    return "{call KVT_EYtd (" + quoted(co) + ", " + quoted(id) + ", " + std::to_string(year) + ")}";
}

}  // namespace

std::string vosk::employee::PaycheckWritesOwner(const std::string& co, const std::string& id) {
    return co + '\x1f' + id;
}

bool vosk::employee::PaycheckOwnerOf(const std::string& owner, std::string* co, std::string* id) {
    const std::size_t split = owner.find('\x1f');
    if (split == std::string::npos) return false;
    co->assign(owner, 0, split);
    id->assign(owner, split + 1, std::string::npos);
    return true;
}

vosk::employee::BlockReads vosk::employee::ThreadPaycheckBlockReads() { return t_blocks.reads; }

HRESULT vosk::employee::PayEntriesAhead(CKVTEntityBase& employee, const CString& calendarId, const CString& filter,
                                        CKVTEntityBase& proto, BSTR classId, IKVTCollection* into) {
    if (!into) return E_POINTER;
    // (a calendar entry's identifier the filter writes as it stands)
    for (const char* c = calendarId.GetString(); *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20) return S_FALSE;
    const std::string context = vosk::voskole::ToUtf8(filter.GetString());
    _com_ptr_t<IKVTEntity> lineHeld;
    CKVTEntityBase* line = nullptr;
    // the lines' prototype, made once a request needs it
    auto lines = [&]() -> CKVTEntityBase* {
        if (!line) {
            IKVTEntity* made = nullptr;
            if (FAILED(vosk::voskole::ChildPrototype(proto, "VoskEmployee.EPaycheckDetail", proto.m_nMode, &made)))
                return nullptr;
            lineHeld.Attach(made);
            line = vosk::voskole::EntityPart(made);
        }
        return line && LoadsPlainly(*line, "TRANS", "CO") ? line : nullptr;
    };
    auto send = [&](Block& b, const std::vector<std::string>& ids, std::size_t size) -> std::unique_ptr<Sent> {
        b.calendarId = vosk::voskole::ToUtf8(calendarId.GetString());
        if (!lines() || !LoadsPlainly(proto, "CO", "ID")) return nullptr;
        return Send(b, proto, ids, size);
    };
    // the lines of a block's entries go as soon as the entries are known (a block whose lines
    // cannot be read so serves its entries alone: each paycheck reads its lines itself)
    auto read = [&](Block& b) {
        if (CKVTEntityBase* l = lines()) SendLines(b, *l);
    };
    auto deliver = [&](Block& b, std::size_t at, Rows& rows) {
        vosk::voskole::RowData data;
        data.rows = std::move(rows);
        data.map = b.map;
        const HRESULT hr = vosk::voskole::FillIntoFromRows(proto, classId, data, into);
        if (SUCCEEDED(hr))
            for (Block::Lines& l : b.lines)
                if (l.owner == at) l.open = true;
        return hr;
    };
    return Request(employee, Kind::Entries, context, send, read, deliver);
}

HRESULT vosk::employee::EntryLinesAhead(CKVTEntityBase& paycheck, const char* lineProgId, IKVTCollection* into) {
    if (!into) return E_POINTER;
    return OrOwnRead([&]() -> HRESULT {
        if (t_blocks.blocks.empty() || paycheck.m_nMode != 1) return S_FALSE;
        const std::string dsn = vosk::voskole::ToUtf8(paycheck.GetDSN());
        const std::string trans = FieldText(paycheck, "TRANS"), co = FieldText(paycheck, "co");
        if (trans.empty()) return S_FALSE;
        for (Block& b : t_blocks.blocks) {
            if (b.kind != Kind::Entries || b.dsn != dsn || !vosk::sql::SameText(b.co, co)) continue;
            if (std::none_of(b.lines.begin(), b.lines.end(), [&trans](const Block::Lines& l) {
                    return l.open && !l.served && vosk::sql::SameText(l.trans, trans);
                }))
                continue;
            // (lines never sent: the paycheck reads its own)
            if (!b.linesRead && !b.linesAhead) return S_FALSE;
            if (!TakeLines(b)) {
                Drop(b);
                b.lastServed.clear();
                return S_FALSE;
            }
            for (Block::Lines& l : b.lines) {
                if (!l.open || l.served || !vosk::sql::SameText(l.trans, trans)) continue;
                if (!Current(b)) {
                    Drop(b);
                    b.lastServed.clear();
                    return S_FALSE;
                }
                IKVTEntity* made = nullptr;
                if (FAILED(vosk::voskole::ChildPrototype(paycheck, lineProgId, paycheck.m_nMode, &made))) return S_FALSE;
                _com_ptr_t<IKVTEntity> held(made, false);
                CKVTEntityBase* proto = vosk::voskole::EntityPart(made);
                if (!proto) return S_FALSE;
                l.served = true;
                vosk::voskole::RowData data;
                data.rows = std::move(l.rows);
                data.map = b.linesMap;
                BSTR classId = vosk::AllocBstrFromAnsi(lineProgId);
                const HRESULT hr = vosk::voskole::FillIntoFromRows(*proto, classId, data, into);
                SysFreeString(classId);
                if (SUCCEEDED(hr)) ++t_blocks.reads.served;
                return hr;
            }
        }
        return S_FALSE;
    });
}

HRESULT vosk::employee::YearTotalsAhead(CKVTEntityBase& employee, LONG year, const char* toDateProgId,
                                        IKVTCollection* into) {
    if (!into) return E_POINTER;
    // the years the procedure sums (another is no year to it)
    if (year < 1753 || year > 9998) return S_FALSE;
    return OrOwnRead([&]() -> HRESULT {
        IKVTEntity* made = nullptr;
        if (FAILED(vosk::voskole::ChildPrototype(employee, toDateProgId, year, &made))) return S_FALSE;
        _com_ptr_t<IKVTEntity> held(made, false);
        CKVTEntityBase* proto = vosk::voskole::EntityPart(made);
        if (!proto) return S_FALSE;
        // The procedure's own numbers are those the call passes it (as many characters as its
        // parameters hold): the employee's company and number, which its rows report.
        const std::string co = FieldText(employee, "co"), id = FieldText(employee, "id");
        if (co.size() > 10 || id.size() > 10 || !Plain(co)) return S_FALSE;
        if (vosk::voskole::ToUtf8(proto->BuildBulkLoadSQL(nullptr, nullptr).GetString()) != YearCall(co, id, year))
            return S_FALSE;
        auto send = [&](Block& b, const std::vector<std::string>& ids, std::size_t size) {
            b.year = year;
            return Send(b, *proto, ids, size);
        };
        auto deliver = [&](Block& b, std::size_t, Rows& rows) {
            for (std::vector<vosk::sql::Value>& row : rows) {
                row[static_cast<std::size_t>(b.coColumn)] = vosk::sql::Value::Text(co);
                row[static_cast<std::size_t>(b.idColumn)] = vosk::sql::Value::Text(id);
            }
            vosk::voskole::RowData data;
            data.rows = std::move(rows);
            data.map = b.map;
            BSTR classId = vosk::AllocBstrFromAnsi(toDateProgId);
            const HRESULT hr = vosk::voskole::FillIntoFromRows(*proto, classId, data, into);
            SysFreeString(classId);
            return hr;
        };
        return Request(employee, Kind::YearTotals, std::to_string(year), send, [](Block&) {}, deliver);
    });
}
