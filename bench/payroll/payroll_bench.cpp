// The whole payroll of a generated company: every paycheck calculated and committed to history
// through the paycheck collection, as the calculation job does it for each employee (the employee
// by key, its pay entries ready for the payroll, Calculate, Save: one transaction per paycheck).
//
// The company is the demo company with the demo's hires cloned: the world is built by the demo's
// own scripts in a private runtime home (db/demo/load-demo.sh, examples/hire.vbs and
// examples/payroll.vbs enter for the first bi-weekly payroll of 2024), then the three hires (a
// salaried manager with a bonus on a special check, an hourly baker with overtime and vacation, a
// 1099 contractor) and their pay entries are copied row for row until the company has the asked
// number of employees: four paychecks for every three employees.
//
//   payroll_bench [--employees=N] [--queue-workers=W] [--no-floor] [benchmark flags]  (N defaults to 10000)
//
// Beside its own figure it prints the raw SQLite floor: every statement the payroll ran, logged
// with its values as it started, run again in order through SQLite alone on a copy of the
// database as it stood before the payroll (each text prepared once, its values bound, every row
// read), and how many times the floor the payroll took (over_floor). The log's own processor
// time is taken off the payroll's. --no-floor leaves it out (the queue run always does).
//
// With --queue-workers=W the same payroll is calculated the way a payroll run does it, through
// the job queue: the batch calculation step (vosk-job VoskProcPayroll.ProcessBatches) queues one
// ProcessBatch job per hundred employees, then W worker processes (vosk-job --worker --jobs W
// --once) calculate them side by side. It reports paychecks per second of wall time for the whole
// (fan-out included) and the workers' processor time per paycheck, to set beside the direct run.
//
// CTest runs it with 30 employees. The processor time per paycheck (cpu_ms_per_paycheck) is the
// figure to compare: the development machine is shared, and its speed moves by half between runs,
// so builds are compared side by side, and instruction counts (callgrind, 30 employees:
//   valgrind --tool=callgrind --toggle-collect='*PayEmployee*' payroll_bench --employees=30)
// do not move at all.
//
// The company is opened under the system (VoskSystem.System), as a payroll job opens it: the
// labor rows and the detail lines of a paycheck are then saved in one batch each.
//
// Measured on the development machine (2.1 GHz, one thread), side by side with the build before
// the last round: 1,000 employees 2.2-2.3 -> 1.9-1.96 ms of processor time per paycheck, 85 -> 74
// MB; the full size, 10,000 employees (13,334 paychecks), 2.1-2.25 -> 1.85-1.9 ms (about 530 a
// second on one core) and 386 -> 305 MB; callgrind, 30 employees, 380 -> 347 million instructions
// in all, or 7.66 -> 6.88 million per paycheck at the margin (the 90-employee run less the
// 30-employee run, over the 80 paychecks between them, which leaves out the first uses: libraries
// loaded and statements prepared and translated the first time). That round: the SQL layer knows a
// text by its skeleton (literals marked) without tokenizing it again and reads data_version once
// per write transaction; an employee without to-date totals in a year gets empty quarter, month
// and day views without their procedure calls; late calls whose arguments already have their
// parameters' types take a direct path; a check just inserted into history starts its labor and
// workers' compensation rows empty; new detail lines take their first fields in one write; pay
// set-up records keep the company code they found while its table is unchanged; a calculation's
// events hold their targets; start dates of one option ask the employee once.
// The round before, 8.7 -> 7.7 million at the margin: a paycheck's later zero to-date records are
// copies of its first; labor and workers' compensation rows take their fields in one write per row;
// the lines' change counter moves only for the fields the sums read; script events reach the
// company's runner through its interface; dates are read from their stored text in one pass; a
// new item is set up once; INSERT texts are kept per class, table and fields; the SQL batch
// interpreter keeps the values of SET and IF expressions that read only their inputs; class
// objects and ProgIDs are found by hash; a tax code's flags are shared by every employee's tax.
// The round before, 11.8 -> 10.6 million: new GUIDs are time-ordered, so a commit's new keys
// share index pages (a quarter fewer log page writes); the company's and the system's records keep their taxability
// answers, plans, premiums, transfers and scripts until their tables are written; member numbers
// of late calls are kept for every caller; table write counters and the thread's last data
// source are found without a map lookup; the labor build's rows are handed to the workers'
// compensation build instead of read back; zero to-date records are written straight into their
// value store; the line save checks share the company's code lists.
// The round before, 17.1 -> 11.8 million: the new rows of the one-batch saves bound as values
// instead of written out and parsed back; a thread-caching allocator; each tax's code, flags and
// company code record, and the paycheck's line figures, read once per calculation.
// Earlier rounds, from 67 million instructions per paycheck: set-up lookups kept per process,
// collections looking items up by a key index, field names found through a memo, late calls
// keeping their member numbers, every kept list no longer read again after each commit, batches
// of statements served by their shapes.
//
// SQLite and the SQL layer take about a sixth of the time, the kernel (the write-ahead log's
// writes, the read locks of autocommit reads) about a seventh; the rest is the framework's own
// work (late-bound calls between the objects, making and loading records), spread thin.
//
// Reports paychecks per second (commit included) and the process's peak memory. Where the time
// goes: VOSK_BENCH_SQL_PROFILE=1 prints the statements the database ran during the payroll with
// their count and time (the 25 costliest; VOSK_BENCH_SQL_PROFILE=N above 1 prints N; every
// connection the process opens is traced); perf record -g shows the rest.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/sql/functions.h"
#include "tests/fixtures/fixtures.h"

namespace {

constexpr const char* kCalendar = "DEMO-B-2024-02";
int g_employees = 10000;
int g_queueWorkers = 0;  // 0: the paychecks are calculated here, one employee after the other

// Runs a program with its arguments in the current environment; true when it exits 0.
bool Run(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (!std::getenv("VOSK_BENCH_VERBOSE")) {
            std::FILE* null = std::fopen("/dev/null", "w");
            if (null) dup2(fileno(null), 1);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh identifier in the form the database's own keys take.
std::string NewGuid(unsigned long long n) {
    char b[64];
    std::snprintf(b, sizeof b, "%08llX-BE4C-4A11-8000-%012llX", (n >> 16) & 0xFFFFFFFFull, n & 0xFFFFFFFFFFFFull);
    return b;
}

class Db {
public:
    explicit Db(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
        // The project's collation, so the tables' keys compare as ours do.
        sqlite3_create_collation(db_, "VOSK_CI", SQLITE_UTF8, nullptr,
                                 [](void*, int a, const void* x, int b, const void* y) {
                                     int n = a < b ? a : b;
                                     int c = sqlite3_strnicmp(static_cast<const char*>(x),
                                                              static_cast<const char*>(y), n);
                                     return c != 0 ? c : a - b;
                                 });
        // The keys the tables' defaults make.
        sqlite3_create_function(
            db_, "vosk_newid", 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context* ctx, int, sqlite3_value**) {
                static unsigned long long serial = 0x10000000ull;
                std::string guid = NewGuid(++serial);
                sqlite3_result_text(ctx, guid.c_str(), static_cast<int>(guid.size()), SQLITE_TRANSIENT);
            },
            nullptr, nullptr);
    }
    ~Db() { sqlite3_close(db_); }
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string text = error ? error : "error";
            sqlite3_free(error);
            throw std::runtime_error(text + " in: " + sql.substr(0, 200));
        }
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        std::vector<std::vector<std::string>> rows;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const unsigned char* t = sqlite3_column_text(s, c);
                row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

std::string Quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += '\'';
        q += c;
    }
    return q + "'";
}

// The columns of `table` a copy writes: all but generated keys (a primary key with a default, or
// an integer row key), and whether the table has the employee's company and number.
struct TableCopy {
    std::string name;
    std::vector<std::string> columns;
    std::string idColumn, transColumn;
};

TableCopy Describe(Db& db, const std::string& table) {
    TableCopy copy{table, {}, {}, {}};
    for (const auto& col : db.Rows("PRAGMA table_info(" + Quote(table) + ")")) {
        // cid, name, type, notnull, dflt_value, pk
        const std::string& name = col[1];
        bool generated = col[5] != "0" && (!col[4].empty() || col[2] == "INTEGER");
        if (strcasecmp(name.c_str(), "id") == 0) copy.idColumn = name;
        if (strcasecmp(name.c_str(), "trans") == 0) copy.transColumn = name;
        if (!generated || strcasecmp(name.c_str(), "trans") == 0) copy.columns.push_back(name);
    }
    return copy;
}

std::string Join(const std::vector<std::string>& columns, const std::string& prefix = "") {
    std::string s;
    for (const auto& c : columns) s += (s.empty() ? "" : ", ") + prefix + "\"" + c + "\"";
    return s;
}

struct World {
    std::unique_ptr<vosk::fixtures::TestHome> home;
    IKVTEntity* system = nullptr;
    IKVTEntity* company = nullptr;
    std::vector<std::string> ids;
    int paychecks = 0;
    std::string error;

    World() {
        try {
            Build();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    ~World() { Close(); }
    void Close() {
        if (company) company->Release();
        company = nullptr;
        if (system) system->Release();
        system = nullptr;
        vosk::voskole::CloseThreadConnections();
        home.reset();
    }

    void Build() {
        home = std::make_unique<vosk::fixtures::TestHome>();
        const std::string src = VOSK_SOURCE_DIR, bin = VOSK_BINARY_DIR;
        std::remove(home->DatabasePath().c_str());
        if (!Run({"bash", src + "/db/demo/load-demo.sh", bin}))
            throw std::runtime_error("db/demo/load-demo.sh failed");
        if (!Run({bin + "/bin/vosk-script", src + "/examples/hire.vbs"}))
            throw std::runtime_error("examples/hire.vbs failed");
        if (!Run({bin + "/bin/vosk-script", src + "/examples/payroll.vbs", "enter", kCalendar}))
            throw std::runtime_error("examples/payroll.vbs enter failed");
        Clone();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The company is opened under the system, as a payroll job opens it: the system above it
        // decides some of the paths a commit takes (the labor rows' one-batch save, for one).
        CLSID clsid{};
        IDispatch* disp = nullptr;
        if (FAILED(CLSIDFromProgID(u"VoskSystem.System", &clsid)) ||
            FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&system))) ||
            FAILED(system->GetEntity(_bstr_t("VoskCompany.Company"), _bstr_t("DEMO"), 0, &disp)) || !disp)
            throw std::runtime_error("cannot open the demo company");
        HRESULT hr = disp->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&company));
        disp->Release();
        LONG isNew = 1;
        if (FAILED(hr) || !company || FAILED(company->get_IsNewObject(&isNew)) || isNew)
            throw std::runtime_error("cannot open the demo company");
    }

    // Copies the hires and their pay entries until the company has g_employees of them.
    void Clone() {
        Db db(home->DatabasePath());
        std::vector<std::string> templates;
        for (const auto& row : db.Rows("SELECT DISTINCT id FROM EPayEntry WHERE co = 'DEMO' AND calendarId = " +
                                       Quote(kCalendar) + " ORDER BY id"))
            templates.push_back(row[0]);
        if (templates.empty()) throw std::runtime_error("the demo payroll entered no pay");
        std::vector<TableCopy> tables;
        for (const auto& row : db.Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'")) {
            TableCopy t = Describe(db, row[0]);
            bool hasCo = false;
            for (const auto& c : t.columns) hasCo = hasCo || strcasecmp(c.c_str(), "co") == 0;
            if (hasCo && !t.idColumn.empty() && strcasecmp(t.name.c_str(), "EPayEntry") != 0 &&
                strcasecmp(t.name.c_str(), "EPayHist") != 0 && strcasecmp(t.name.c_str(), "HECurrent") != 0)
                tables.push_back(t);
        }
        TableCopy entry = Describe(db, "EPayEntry");
        TableCopy detail = Describe(db, "EPayEntryDetail");
        auto entries = db.Rows("SELECT TRANS, id FROM EPayEntry WHERE co = 'DEMO' AND calendarId = " + Quote(kCalendar));

        db.Exec("BEGIN");
        unsigned long long serial = 1;
        int made = static_cast<int>(templates.size());
        ids = templates;
        for (int n = 0; made < g_employees; ++n) {
            const std::string& from = templates[n % templates.size()];
            std::string id = std::to_string(200000 + n);
            for (const TableCopy& t : tables) {
                std::string values;
                for (const auto& c : t.columns) {
                    std::string v = "\"" + c + "\"";
                    if (c == t.idColumn) v = Quote(id);
                    else if (strcasecmp(c.c_str(), "ssn") == 0) v = Quote("900-" + id.substr(0, 2) + "-" + id.substr(2));
                    values += (values.empty() ? "" : ", ") + v;
                }
                db.Exec("INSERT INTO \"" + t.name + "\" (" + Join(t.columns) + ") SELECT " + values + " FROM \"" +
                        t.name + "\" WHERE co = 'DEMO' AND \"" + t.idColumn + "\" = " + Quote(from));
            }
            for (const auto& e : entries) {
                if (e[1] != from) continue;
                std::string trans = NewGuid(serial++);
                std::string values;
                for (const auto& c : entry.columns) {
                    std::string v = "\"" + c + "\"";
                    if (c == entry.idColumn) v = Quote(id);
                    else if (c == entry.transColumn) v = Quote(trans);
                    values += (values.empty() ? "" : ", ") + v;
                }
                db.Exec("INSERT INTO EPayEntry (" + Join(entry.columns) + ") SELECT " + values +
                        " FROM EPayEntry WHERE TRANS = " + Quote(e[0]));
                std::vector<std::string> cols;
                for (const auto& c : detail.columns)
                    if (strcasecmp(c.c_str(), "guidfield") != 0) cols.push_back(c);
                std::string dvalues;
                for (const auto& c : cols)
                    dvalues += (dvalues.empty() ? "" : ", ") +
                               (c == detail.transColumn ? Quote(trans) : "\"" + c + "\"");
                db.Exec("INSERT INTO EPayEntryDetail (" + Join(cols) + ") SELECT " + dvalues +
                        " FROM EPayEntryDetail WHERE TRANS = " + Quote(e[0]));
            }
            ids.push_back(id);
            ++made;
        }
        db.Exec("COMMIT");
        paychecks = std::stoi(db.Rows("SELECT COUNT(*) FROM EPayEntry WHERE co = 'DEMO' AND calendarId = " +
                                      Quote(kCalendar))[0][0]);
    }
};

// The statements the database ran, by text: how often and how long (SQLite's own profile).
struct SqlProfile {
    std::mutex lock;
    std::map<std::string, std::pair<long, double>> statements;
    bool on = false;

    static int Trace(unsigned, void* context, void* statement, void* nanoseconds) {
        auto* self = static_cast<SqlProfile*>(context);
        if (!self->on) return 0;
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        std::string key = text ? std::string(text).substr(0, std::getenv("VOSK_BENCH_SQL_FULL") ? 4000 : 160) : "?";
        std::lock_guard<std::mutex> guard(self->lock);
        auto& entry = self->statements[key];
        ++entry.first;
        entry.second += *static_cast<sqlite3_int64*>(nanoseconds) / 1e9;
        return 0;
    }
    void Print(int top) {
        std::vector<std::pair<std::string, std::pair<long, double>>> rows(statements.begin(), statements.end());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
        double total = 0;
        long count = 0;
        for (const auto& r : rows) total += r.second.second, count += r.second.first;
        std::printf("SQL: %ld statements, %.2f s in the database\n", count, total);
        for (int i = 0; i < top && i < static_cast<int>(rows.size()); ++i)
            std::printf("%8ld %8.3f s  %s\n", rows[i].second.first, rows[i].second.second, rows[i].first.c_str());
    }
};

SqlProfile& Profile() {
    static SqlProfile profile;
    return profile;
}

// The statements the payroll ran, in the order they started, each with the values bound to it
// (SQLite's text of the statement with its values written in), for the raw SQLite floor: the
// same stream run again through SQLite alone. The runs go to a file, so that the log takes no
// part in the payroll's peak memory.
struct StatementLog {
    std::FILE* out = nullptr;          // the runs: statement number and text length (two ints), text
    std::map<std::string, int> index;  // statement text -> its number
    std::vector<std::string> texts;    // by number
    long runs = 0;
    double seconds = 0;  // processor time spent here, taken off the payroll's figure

    static double ThreadSeconds() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    }
    void Started(sqlite3_stmt* statement, const char* text) {
        // a trigger's program shows as a comment; it runs again as part of its statement
        if (!out || !text || std::strncmp(text, "--", 2) == 0) return;
        const double start = ThreadSeconds();
        const char* sql = sqlite3_sql(statement);
        char* expanded = sqlite3_expanded_sql(statement);
        if (sql && expanded) {
            auto [it, added] = index.emplace(sql, static_cast<int>(texts.size()));
            if (added) texts.emplace_back(sql);
            const int head[2] = {it->second, static_cast<int>(std::strlen(expanded))};
            std::fwrite(head, sizeof head, 1, out);
            std::fwrite(expanded, 1, static_cast<size_t>(head[1]), out);
            ++runs;
        }
        sqlite3_free(expanded);
        seconds += ThreadSeconds() - start;
    }
};

StatementLog& Log() {
    static StatementLog log;
    return log;
}

int TraceEvent(unsigned type, void* context, void* p, void* x) {
    if (type == SQLITE_TRACE_STMT)
        Log().Started(static_cast<sqlite3_stmt*>(p), static_cast<const char*>(x));
    else if (type == SQLITE_TRACE_PROFILE)
        SqlProfile::Trace(type, context, p, x);
    return 0;
}

bool g_floor = true;  // --no-floor leaves the raw SQLite floor out

int TraceConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    unsigned mask = (std::getenv("VOSK_BENCH_SQL_PROFILE") ? SQLITE_TRACE_PROFILE : 0u) |
                    (g_floor ? SQLITE_TRACE_STMT : 0u);
    if (mask) sqlite3_trace_v2(db, mask, &TraceEvent, &Profile());
    return SQLITE_OK;
}

// Binds to `st` the values that `expanded` (SQLite's text of the statement with its values
// written in) shows where `sql` has its parameters (?N). False when the two texts do not line up.
bool BindFromExpanded(sqlite3_stmt* st, const std::string& sql, const std::string& expanded) {
    size_t i = 0, j = 0;
    int last = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {  // a quoted text or name: the same in both
            size_t k = i + 1;
            while (k < sql.size() && !(sql[k] == c && (k + 1 >= sql.size() || sql[k + 1] != c)))
                k += sql[k] == c ? 2 : 1;
            const size_t n = k + 1 - i;
            if (expanded.compare(j, n, sql, i, n) != 0) return false;
            i += n, j += n;
            continue;
        }
        if (c != '?') {
            if (j >= expanded.size() || expanded[j] != c) return false;
            ++i, ++j;
            continue;
        }
        size_t k = i + 1;
        while (k < sql.size() && std::isdigit(static_cast<unsigned char>(sql[k]))) ++k;
        const int param = k > i + 1 ? std::atoi(sql.c_str() + i + 1) : last + 1;
        last = std::max(last, param);
        i = k;
        if (expanded.compare(j, 4, "NULL") == 0) {
            sqlite3_bind_null(st, param);
            j += 4;
        } else if (expanded[j] == '\'') {
            std::string text;
            for (++j; j < expanded.size(); ++j) {
                if (expanded[j] == '\'') {
                    if (j + 1 < expanded.size() && expanded[j + 1] == '\'') ++j;
                    else break;
                }
                text += expanded[j];
            }
            ++j;
            sqlite3_bind_text(st, param, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else if ((expanded[j] == 'x' || expanded[j] == 'X') && j + 1 < expanded.size() && expanded[j + 1] == '\'') {
            std::string blob;
            for (j += 2; j + 1 < expanded.size() && expanded[j] != '\''; j += 2)
                blob += static_cast<char>(std::stoi(expanded.substr(j, 2), nullptr, 16));
            ++j;
            sqlite3_bind_blob(st, param, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        } else {
            const char* start = expanded.c_str() + j;
            char* end = nullptr;
            const double d = std::strtod(start, &end);
            if (end == start) return false;
            const std::string number(start, static_cast<size_t>(end - start));
            if (number.find_first_of(".eEnN") == std::string::npos)
                sqlite3_bind_int64(st, param, std::strtoll(start, nullptr, 10));
            else
                sqlite3_bind_double(st, param, d);
            j += static_cast<size_t>(end - start);
        }
    }
    return j == expanded.size();
}

// The logged statements run again, in order, on a copy of the database as it stood before the
// payroll, through SQLite alone: each text prepared once, its values bound, every row stepped
// and every column read, on a connection set up as the SQL layer sets up its own (write-ahead
// log, synchronous NORMAL, the layer's functions and collation). The processor time this takes
// is the floor the payroll's statements cost without the framework above them.
struct Floor {
    double seconds = 0;
    long statements = 0, failed = 0, unbound = 0;
};

Floor ReplayLog(const std::string& path, const std::string& logPath, const StatementLog& log) {
    Floor floor;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        floor.failed = log.runs;
        return floor;
    }
    sqlite3_exec(db, "PRAGMA temp_store=MEMORY; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
    vosk::sql::detail::RegisterBuiltins(db);
    // The layer's own call-backs, for statements that name them; none is on the paycheck's path.
    for (const char* name : {"vosk_udf", "vosk_view_change", "vosk_object_id"})
        sqlite3_create_function_v2(
            db, name, -1, SQLITE_UTF8, nullptr,
            [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }, nullptr, nullptr, nullptr);
    std::vector<sqlite3_stmt*> prepared(log.texts.size(), nullptr);
    std::FILE* in = std::fopen(logPath.c_str(), "rb");
    int head[2];
    std::string expanded;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    while (in && std::fread(head, sizeof head, 1, in) == 1) {
        const int number = head[0];
        expanded.resize(static_cast<size_t>(head[1]));
        if (std::fread(expanded.data(), 1, expanded.size(), in) != expanded.size()) break;
        sqlite3_stmt*& st = prepared[static_cast<size_t>(number)];
        if (!st && sqlite3_prepare_v2(db, log.texts[static_cast<size_t>(number)].c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ++floor.failed;
            continue;
        }
        if (!BindFromExpanded(st, log.texts[static_cast<size_t>(number)], expanded)) ++floor.unbound;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, c)); break;
                    case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, c)); break;
                    case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(st, c)); break;
                    default: break;
                }
            }
        }
        if (rc != SQLITE_DONE) ++floor.failed;
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        ++floor.statements;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (in) std::fclose(in);
    for (sqlite3_stmt* st : prepared) sqlite3_finalize(st);
    sqlite3_close(db);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    floor.seconds = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                    seconds(before.ru_stime);
    return floor;
}

// Copies the database, as it stands, to `to` (SQLite's backup: a consistent copy while the
// payroll's connections hold it open).
bool CopyDatabase(const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((to + suffix).c_str());
    sqlite3 *src = nullptr, *dst = nullptr;
    bool ok = sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
        ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
    }
    sqlite3_close(src);
    sqlite3_close(dst);
    return ok;
}

World& TheWorld() {
    static World world;
    return world;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// One employee's ready paychecks calculated and committed; the number committed, or -1 when the
// employee failed. Out of line so that a profiler can take the payroll alone
// (valgrind --tool=callgrind --toggle-collect='*PayEmployee*').
[[gnu::noinline]] long PayEmployee(IKVTEntity* company, const _bstr_t& progId, const _bstr_t& calendar,
                                   const std::string& id) {
    IDispatch* disp = nullptr;
    if (FAILED(company->GetEntity(progId, _bstr_t(id.c_str()), 0, &disp)) || !disp) return -1;
    IKVTEmployee* employee = nullptr;
    disp->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&employee));
    disp->Release();
    long committed = -1;
    IKVTEPaycheckCollection* paychecks = nullptr;
    if (employee && SUCCEEDED(employee->get_ReadyForProcessPayEntry(calendar, &paychecks)) && paychecks) {
        LONG count = 0;
        paychecks->get_Count(&count);
        HRESULT hr = paychecks->Calculate(PaycheckCalculateModeProcess, nullptr);
        if (SUCCEEDED(hr)) hr = paychecks->Save();
        if (SUCCEEDED(hr)) committed = count;
        paychecks->Release();
    }
    if (employee) employee->Release();
    return committed;
}

// The payroll through the job queue: the fan-out step, then the workers until the queue is empty.
// The paychecks committed are counted in history; a ProcessBatch job that did not complete fails
// the run.
void QueuePayroll(benchmark::State& state, World& w) {
    const std::string bin = VOSK_BINARY_DIR;
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    long committed = 0;
    for (auto _ : state) {
        if (!Run({bin + "/bin/vosk-job", "--plain", "VoskProcPayroll.ProcessBatches", "co=DEMO",
                  std::string("CalendarId=") + kCalendar}))
            return state.SkipWithError("the batch calculation step failed");
        if (!Run({bin + "/bin/vosk-job", "--worker", "--jobs", std::to_string(g_queueWorkers), "--once", "--class",
                  "ProcessBatch"}))
            return state.SkipWithError("the workers failed");
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    Db db(w.home->DatabasePath());
    committed = std::stol(db.Rows("SELECT COUNT(*) FROM EPayHist WHERE co = 'DEMO' AND CALENDARID = " + Quote(kCalendar))[0][0]);
    long jobs = std::stol(db.Rows("SELECT COUNT(*) FROM SJob WHERE jobClass = 'ProcessBatch'")[0][0]);
    long unfinished = std::stol(db.Rows("SELECT COUNT(*) FROM SJob WHERE jobClass = 'ProcessBatch' AND state <> 'complete'")[0][0]);
    if (unfinished != 0 || committed != w.paychecks) {
        std::string text = std::to_string(unfinished) + " of " + std::to_string(jobs) + " ProcessBatch jobs did not complete; " +
                           std::to_string(committed) + " of " + std::to_string(w.paychecks) + " paychecks committed";
        return state.SkipWithError(text.c_str());
    }
    state.counters["employees"] = static_cast<double>(w.ids.size());
    state.counters["workers"] = g_queueWorkers;
    state.counters["jobs"] = static_cast<double>(jobs);
    // The lines the jobs' logs took: each goes through the progress holder to the job's log.
    long lines = std::stol(db.Rows("SELECT COUNT(*) FROM SJobLog l INNER JOIN SJob j ON j.job = l.job "
                                   "WHERE j.jobClass = 'ProcessBatch'")[0][0]);
    if (committed > 0) state.counters["log_lines_per_paycheck"] = static_cast<double>(lines) / static_cast<double>(committed);
    state.counters["paychecks"] = static_cast<double>(committed);
    state.counters["paychecks_per_s"] = benchmark::Counter(static_cast<double>(committed), benchmark::Counter::kIsRate);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                 seconds(before.ru_stime);
    if (committed > 0) state.counters["cpu_ms_per_paycheck"] = 1000.0 * cpu / static_cast<double>(committed);
}

// One payroll: every employee's ready paychecks calculated and committed.
void BM_Payroll(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    if (g_queueWorkers > 0) return QueuePayroll(state, w);
    _bstr_t calendar(kCalendar), progId("VoskEmployee.Employee");
    long committed = 0, failed = 0;
    const std::string floorCopy = w.home->DatabasePath() + ".floor";
    const bool floor = g_floor && CopyDatabase(w.home->DatabasePath(), floorCopy);
    Profile().on = std::getenv("VOSK_BENCH_SQL_PROFILE") != nullptr;
    const std::string logPath = w.home->DatabasePath() + ".floor-log";
    if (floor) Log().out = std::fopen(logPath.c_str(), "wb");
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        for (const std::string& id : w.ids) {
            long n = PayEmployee(w.company, progId, calendar, id);
            if (n < 0)
                ++failed;
            else
                committed += n;
        }
    }
    Profile().on = false;
    if (Log().out) std::fclose(Log().out);
    Log().out = nullptr;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (failed != 0) {
        std::string text = std::to_string(failed) + " employees failed to calculate or commit";
        return state.SkipWithError(text.c_str());
    }
    state.counters["employees"] = static_cast<double>(w.ids.size());
    state.counters["paychecks"] = static_cast<double>(committed);
    state.counters["paychecks_per_s"] = benchmark::Counter(static_cast<double>(committed), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMegabytes();
    // The process's own processor time (user and system) per paycheck: the figure that holds
    // when other work shares the machine. The statement log's own time is not the payroll's.
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                 seconds(before.ru_stime) - Log().seconds;
    if (committed <= 0) return;
    const double perPaycheck = 1000.0 * cpu / static_cast<double>(committed);
    state.counters["cpu_ms_per_paycheck"] = perPaycheck;
    if (!floor) return;
    // The same statements through SQLite alone: the floor, and how far above it the payroll is.
    const Floor f = ReplayLog(floorCopy, logPath, Log());
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((floorCopy + suffix).c_str());
    std::remove(logPath.c_str());
    const double floorPerPaycheck = 1000.0 * f.seconds / static_cast<double>(committed);
    state.counters["statements_per_paycheck"] = static_cast<double>(f.statements) / static_cast<double>(committed);
    state.counters["raw_floor_ms_per_paycheck"] = floorPerPaycheck;
    if (floorPerPaycheck > 0) state.counters["over_floor"] = perPaycheck / floorPerPaycheck;
    std::printf("raw SQLite floor: %.3f ms of processor time a paycheck (%ld statements, %zu texts, replayed; "
                "%ld failed, %ld not bound); the payroll %.3f ms, %.2fx the floor\n",
                floorPerPaycheck, f.statements, Log().texts.size(), f.failed, f.unbound, perPaycheck,
                floorPerPaycheck > 0 ? perPaycheck / floorPerPaycheck : 0.0);
}
// One pass over the whole company: the entries become history once, so the run is not repeated.
BENCHMARK(BM_Payroll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--employees=", 12) == 0)
            g_employees = std::atoi(argv[i] + 12);
        else if (std::strncmp(argv[i], "--queue-workers=", 16) == 0)
            g_queueWorkers = std::atoi(argv[i] + 16);
        else if (std::strcmp(argv[i], "--no-floor") == 0)
            g_floor = false;
        else
            rest.push_back(argv[i]);
    }
    if (g_queueWorkers > 0) g_floor = false;
    if (std::getenv("VOSK_BENCH_SQL_PROFILE") || g_floor)
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceConnection));
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak memory: %.1f MB for %d employees\n", PeakMegabytes(), g_employees);
    if (std::getenv("VOSK_BENCH_SQL_PROFILE")) Profile().Print(std::atoi(std::getenv("VOSK_BENCH_SQL_PROFILE")) > 1 ? std::atoi(std::getenv("VOSK_BENCH_SQL_PROFILE")) : 25);
    TheWorld().Close();
    return 0;
}
