// The whole payroll of a generated company: every paycheck calculated and committed to history
// through the paycheck collection, as the calculation job does it for each employee (the employee
// by key, its pay entries ready for the payroll, Calculate, Save: one transaction per paycheck, as
// the job commits on a server; on a database file the job commits twenty employees' checks in one
// write, which the queue and chain runs show).
//
// The company is the demo company with the demo's hires cloned: the world is built by the demo's
// own scripts in a private runtime home (db/demo/load-demo.sh, examples/hire.vbs and
// examples/payroll.vbs enter for the first bi-weekly payroll of 2024), then the three hires (a
// salaried manager with a bonus on a special check, an hourly baker with overtime and vacation, a
// 1099 contractor) and their pay entries are copied row for row until the company has the asked
// number of employees: four paychecks for every three employees.
//
//   payroll_bench [--employees=N] [--queue-workers=W[,W…]] [--chain] [--backend=sqlite|postgresql]
//                 [--no-floor] [--pay-first=K] [--year-end [--one-by-one]] [benchmark flags]
//                 (N defaults to 10000)
//
// With --year-end the payroll paid directly becomes a year of history (its checks copied to the
// year's other bi-weekly payrolls), and the year end's steps are timed, each a program of its own
// as the bureau runs it: the W-2 calculation beside the fourth quarter's California wage file, then
// the EFW2 file beside the W-2 employee copies' PDF (--one-by-one: each alone; see YearEnd below).
//
// Beside its own figure it prints the raw SQLite floor: the payroll is run a second time, by this
// program started again on a copy of the home as it stood before the timed payroll, with every
// statement logged with its values as it starts (the timed payroll runs with no log; the two must
// run as many statements), and the logged statements are run again in order through SQLite alone
// on a copy of that starting database (each text prepared once, its values bound, every row read;
// three replays, each on a fresh copy, the fastest counting); over_floor is how many times the
// floor the payroll took. --no-floor leaves it out (the queue run always does).
//
// With --queue-workers=W the same payroll is calculated the way a payroll run does it, through
// the job queue: the batch calculation step (vosk-job VoskProcPayroll.ProcessBatches) queues one
// ProcessBatch job per hundred employees, then W worker processes (vosk-job --worker --jobs W
// --once) calculate them side by side. It reports paychecks per second of wall time for the whole
// (fan-out included) and the workers' processor time per paycheck, to set beside the direct run;
// fanout_ms and workers_ms split the wall time (VOSK_BENCH_JOBS=1 prints each batch's time). A list of
// counts runs each count in a program of its own and prints them side by side; on a server each
// count runs on a database file too, beside it.
//
// Every run prints the payroll's figures (PayrollFigures): what it wrote to history, to the cent,
// and a digest of every check and line, the same for the same payroll on either back end and
// however many workers pay it (VOSK_PAYCHECK_BLOCKS=0 reads each employee's entries, lines and
// totals one by one, as a run to set beside).
//
// With --chain the payroll is run as a bureau runs it: the entry closed, then submitted
// (VoskProcPayroll.SubmitPayroll) with W workers (default 1) running the chain the Payroll service
// queues — the calculation fanned out over batches, post-calculation, accruals, check numbers,
// ledger and billing, liabilities, deposits, transfers, ACH transactions, the bank file, the
// finish. Each step's time is read from the queue's own rows (start to completion; the
// calculation completes with its last batch), and the steps after the calculation are set
// beside it (after_over_calc; the aim is under a fifth). The hand-overs between steps (a worker
// looks at an empty queue every quarter second) show in after_calc_wall_ms.
//
// --backend=postgresql runs the same world on the PostgreSQL server VOSK_PG names (scripts/pg.sh
// run starts one): the demo is built there in a database of the run's own (dropped at the end),
// the home's data source "Vosk" names it, so the scripts, the workers and the objects opened here
// all use it. The direct run counts round trips to the server a paycheck (each statement sent on
// its own, each pipeline of a statement with its savepoint) and the waits for the processor
// (waits_per_paycheck); both runs report the server's processor time a paycheck when the server
// runs on this machine (server_cpu_ms_per_paycheck: every process of its postmaster); the queue run counts the replies its workers waited for (each worker
// process adds its sessions' count to a file as it stops: VOSK_JOB_ROUND_TRIPS) over the
// paychecks, round_trips_per_paycheck, the queue's own statements included. With
// VOSK_BENCH_SQL_PROFILE the direct run also lists the waits by the statement sent last before
// each. Without VOSK_PG it exits 77 (skipped).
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
#include <csignal>
#include <ctime>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/voskole/changelog.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/sql/functions.h"
#include "platform/registry/registry.h"
#include "platform/sql/pg.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/fixtures.h"
#include "bench/rawfloor.h"

namespace {

using namespace vosk::bench;

constexpr const char* kCalendar = "DEMO-B-2024-02";
int g_employees = 10000;
int g_queueWorkers = 0;  // 0: the paychecks are calculated here, one employee after the other
// --queue-workers=1,2,4,8: each count run by a program of its own (each builds its own company),
// then their figures side by side; the file each writes its line of figures to.
std::vector<int> g_workerCounts;
const char* SummaryPath() { return std::getenv("VOSK_BENCH_WORKERS_SUMMARY"); }
// One line of figures of a queue or chain run, for the table of worker counts: on a server also
// the replies the workers waited for and the server's processor time, a paycheck (-1 elsewhere).
void WriteSummary(int workers, double paychecks, double calcMs, double afterMs, double cpuMsPerPaycheck,
                  double tripsPerPaycheck = -1, double serverMsPerPaycheck = -1) {
    const char* path = SummaryPath();
    if (!path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%d %.0f %.3f %.3f %.4f %.4f %.4f\n", workers, paychecks, calcMs, afterMs, cpuMsPerPaycheck,
                     tripsPerPaycheck, serverMsPerPaycheck);
        std::fclose(f);
    }
}
bool g_chain = false;    // --chain: the whole payroll chain from its submission, through the queue
int g_payFirst = 0;      // --pay-first=K: only the first K employees are paid (0: all of them)
bool g_yearEnd = false;  // --year-end: the year's history, then the year-end steps timed
bool g_oneByOne = false;  // --one-by-one: the year end's steps one after the other
std::string g_pg;        // --backend=postgresql: the server's connection text (VOSK_PG)
std::string g_self;      // this program's path, to start it again

// Runs a program with its arguments in the current environment, with `env`'s variables set (an
// empty value unsets one) in the program's alone; true when it exits 0.
bool Run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        for (const auto& [name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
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
    for (const auto& c : columns) s += (s.empty() ? "" : ", ") + prefix + "[" + c + "]";
    return s;
}

struct World {
    std::unique_ptr<vosk::fixtures::TestHome> home;
    IKVTEntity* system = nullptr;
    IKVTEntity* company = nullptr;
    std::vector<std::string> ids;
    int paychecks = 0;
    std::string dsn;             // the world's database as a connection text
    std::string serverDatabase;  // on a server: the database this run made there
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
        // VOSK_BENCH_KEEP_DATABASE=1 leaves the run's server database in place, to look at its
        // plans after the run (the cluster of scripts/pg.sh goes at the end anyway).
        if (!serverDatabase.empty() && std::getenv("VOSK_BENCH_KEEP_DATABASE")) {
            std::fprintf(stderr, "the run's database stays on the server: %s\n", serverDatabase.c_str());
            serverDatabase.clear();
        }
        if (!serverDatabase.empty()) {
            try {
                vosk::sql::detail::PgSession admin(vosk::sql::detail::ParsePgTarget(g_pg));
                admin.Run("DROP DATABASE IF EXISTS " + serverDatabase + " WITH (FORCE)");
            } catch (const vosk::sql::Error& e) {
                std::fprintf(stderr, "the database %s stays on the server: %s\n", serverDatabase.c_str(), e.what());
            }
            serverDatabase.clear();
        }
        home.reset();
    }

    void Build() {
        home = std::make_unique<vosk::fixtures::TestHome>();
        const std::string src = VOSK_SOURCE_DIR, bin = VOSK_BINARY_DIR;
        std::remove(home->DatabasePath().c_str());
        dsn = "Driver=SQLite;Database=" + home->DatabasePath();
        if (!Run({"bash", src + "/db/demo/load-demo.sh", bin}))
            throw std::runtime_error("db/demo/load-demo.sh failed");
        if (!g_pg.empty()) OnServer(src, bin);
        // The chain moves the payroll's money: the bureau's accounts and transfers, as the demo has them.
        if (g_chain && !Run({bin + "/bin/vosk-sql", src + "/examples/money-setup.sql"}))
            throw std::runtime_error("examples/money-setup.sql failed");
        if (!Run({bin + "/bin/vosk-script", src + "/examples/hire.vbs"}))
            throw std::runtime_error("examples/hire.vbs failed");
        // The chain starts from a submission, which takes a "Closed" entry; the direct payroll
        // calculates a "Processing" one.
        const char* mode = g_chain ? "close" : "enter";
        if (!Run({bin + "/bin/vosk-script", src + "/examples/payroll.vbs", mode, kCalendar}))
            throw std::runtime_error(std::string("examples/payroll.vbs ") + mode + " failed");
        Clone();
        // The chain runs in the workers only; nothing is opened here.
        if (g_chain) return;
        OpenCompany(system, company);
    }

    // The company opened under the system, as a payroll job opens it: the system above it
    // decides some of the paths a commit takes (the labor rows' one-batch save, for one).
    static void OpenCompany(IKVTEntity*& system, IKVTEntity*& company) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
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

    // The demo company on the server: a database of this run's own made there from the schema and
    // the demo's scripts as db/demo/load-demo.sh runs them on a file, and the home's data source
    // "Vosk" pointed at it, so that every program and object of the run uses it. The file
    // load-demo.sh made stays beside it: its tables' columns are the copy's.
    void OnServer(const std::string& src, const std::string& bin) {
        std::string text;
        for (size_t at = 0; at <= g_pg.size();) {
            size_t end = g_pg.find(';', at);
            if (end == std::string::npos) end = g_pg.size();
            const std::string part = g_pg.substr(at, end - at);
            if (!part.empty() && strncasecmp(part.c_str(), "database=", 9) != 0) text += part + ";";
            at = end + 1;
        }
        serverDatabase = "vosk_payroll_bench_" + std::to_string(getpid());
        dsn = text + "Database=" + serverDatabase;
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ODBC\\ODBC.INI\\Vosk", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot name the server in the home's registry");
        RegSetValueExA(key, "Database", 0, REG_SZ, reinterpret_cast<const BYTE*>(dsn.c_str()),
                       static_cast<DWORD>(dsn.size() + 1));
        RegCloseKey(key);
        if (!Run({bin + "/bin/vosk-sql", "--create", dsn})) throw std::runtime_error("vosk-sql --create failed on " + dsn);
        for (const char* script : {"demo.sql", "taxes.sql", "service-bureau.sql", "payroll-chain.sql"})
            if (!Run({bin + "/bin/vosk-sql", "--connect", dsn, src + "/db/demo/" + script}))
                throw std::runtime_error(std::string("db/demo/") + script + " failed on the server");
    }

    // Copies the hires and their pay entries until the company has g_employees of them. The
    // tables and their columns are read from the file; the copies are made where the world is
    // (the file, or the server through the SQL layer).
    void Clone() {
        Db file(home->DatabasePath());
        std::unique_ptr<vosk::sql::Connection> server;
        if (!g_pg.empty()) server = vosk::sql::Connect(dsn);
        auto rows = [&](const std::string& sql) {
            if (!server) return file.Rows(sql);
            std::vector<std::vector<std::string>> out;
            auto r = server->Execute(sql);
            for (const auto& row : r.resultSets.at(0).rows) {
                std::vector<std::string> texts;
                for (const auto& v : row) texts.push_back(v.IsNull() ? "" : v.AsText());
                out.push_back(std::move(texts));
            }
            return out;
        };
        auto exec = [&](const std::string& sql) {
            if (server)
                server->Execute(sql);
            else
                file.Exec(sql);
        };
        Db& db = file;  // the catalog
        std::vector<std::string> templates;
        // (sorted here: the server refuses ORDER BY beside DISTINCT on a key written case-blind)
        for (const auto& row : rows("SELECT DISTINCT id FROM EPayEntry WHERE co = 'DEMO' AND calendarId = " +
                                    Quote(kCalendar)))
            templates.push_back(row[0]);
        std::sort(templates.begin(), templates.end());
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
        auto entries = rows("SELECT TRANS, id FROM EPayEntry WHERE co = 'DEMO' AND calendarId = " + Quote(kCalendar));

        exec("BEGIN TRANSACTION");
        unsigned long long serial = 1;
        int made = static_cast<int>(templates.size());
        ids = templates;
        if (server) {
            // On the server a copy a statement read its table again for each employee (the layer's
            // comparisons there use no index): 3,000 of 10,000 employees in six minutes, slowing down;
            // the new employees and pay entries are listed in temporary tables, and each table's
            // copies go as one statement joining its templates' rows to the list.
            exec("CREATE TABLE #clones (id varchar(20) NOT NULL, src varchar(20) NOT NULL)");
            exec("CREATE TABLE #entries (trans varchar(36) NOT NULL, src varchar(36) NOT NULL, id varchar(20) NOT NULL)");
            std::vector<std::string> clones, news;
            for (int n = 0; made < g_employees; ++n, ++made) {
                const std::string& from = templates[n % templates.size()];
                std::string id = std::to_string(200000 + n);
                clones.push_back("(" + Quote(id) + ", " + Quote(from) + ")");
                for (const auto& e : entries)
                    if (e[1] == from) news.push_back("(" + Quote(NewGuid(serial++)) + ", " + Quote(e[0]) + ", " + Quote(id) + ")");
                ids.push_back(id);
            }
            auto list = [&](const std::string& insert, const std::vector<std::string>& values) {
                for (std::size_t at = 0; at < values.size(); at += 500) {
                    std::string sql = insert;
                    for (std::size_t i = at; i < std::min(values.size(), at + 500); ++i) sql += (i == at ? "" : ", ") + values[i];
                    exec(sql);
                }
            };
            list("INSERT INTO #clones (id, src) VALUES ", clones);
            list("INSERT INTO #entries (trans, src, id) VALUES ", news);
            for (const TableCopy& t : tables) {
                std::string values;
                for (const auto& c : t.columns) {
                    std::string v = "x.[" + c + "]";
                    if (c == t.idColumn) v = "m.id";
                    else if (strcasecmp(c.c_str(), "ssn") == 0) v = "'900-' + SUBSTRING(m.id, 1, 2) + '-' + SUBSTRING(m.id, 3, 20)";
                    values += (values.empty() ? "" : ", ") + v;
                }
                exec("INSERT INTO [" + t.name + "] (" + Join(t.columns) + ") SELECT " + values + " FROM [" + t.name +
                     "] x INNER JOIN #clones m ON x.[" + t.idColumn + "] = m.src WHERE x.co = 'DEMO'");
            }
            std::string values;
            for (const auto& c : entry.columns)
                values += (values.empty() ? "" : ", ") +
                          (c == entry.idColumn ? std::string("m.id") : c == entry.transColumn ? std::string("m.trans") : "x.[" + c + "]");
            exec("INSERT INTO EPayEntry (" + Join(entry.columns) + ") SELECT " + values +
                 " FROM EPayEntry x INNER JOIN #entries m ON x.TRANS = m.src");
            std::vector<std::string> cols;
            for (const auto& c : detail.columns)
                if (strcasecmp(c.c_str(), "guidfield") != 0) cols.push_back(c);
            values.clear();
            for (const auto& c : cols)
                values += (values.empty() ? "" : ", ") + (c == detail.transColumn ? std::string("m.trans") : "x.[" + c + "]");
            exec("INSERT INTO EPayEntryDetail (" + Join(cols) + ") SELECT " + values +
                 " FROM EPayEntryDetail x INNER JOIN #entries m ON x.TRANS = m.src");
        }
        for (int n = 0; made < g_employees; ++n) {
            const std::string& from = templates[n % templates.size()];
            std::string id = std::to_string(200000 + n);
            for (const TableCopy& t : tables) {
                std::string values;
                for (const auto& c : t.columns) {
                    std::string v = "[" + c + "]";
                    if (c == t.idColumn) v = Quote(id);
                    else if (strcasecmp(c.c_str(), "ssn") == 0) v = Quote("900-" + id.substr(0, 2) + "-" + id.substr(2));
                    values += (values.empty() ? "" : ", ") + v;
                }
                exec("INSERT INTO [" + t.name + "] (" + Join(t.columns) + ") SELECT " + values + " FROM [" +
                     t.name + "] WHERE co = 'DEMO' AND [" + t.idColumn + "] = " + Quote(from));
            }
            for (const auto& e : entries) {
                if (e[1] != from) continue;
                std::string trans = NewGuid(serial++);
                std::string values;
                for (const auto& c : entry.columns) {
                    std::string v = "[" + c + "]";
                    if (c == entry.idColumn) v = Quote(id);
                    else if (c == entry.transColumn) v = Quote(trans);
                    values += (values.empty() ? "" : ", ") + v;
                }
                exec("INSERT INTO EPayEntry (" + Join(entry.columns) + ") SELECT " + values +
                        " FROM EPayEntry WHERE TRANS = " + Quote(e[0]));
                std::vector<std::string> cols;
                for (const auto& c : detail.columns)
                    if (strcasecmp(c.c_str(), "guidfield") != 0) cols.push_back(c);
                std::string dvalues;
                for (const auto& c : cols)
                    dvalues += (dvalues.empty() ? "" : ", ") +
                               (c == detail.transColumn ? Quote(trans) : "[" + c + "]");
                exec("INSERT INTO EPayEntryDetail (" + Join(cols) + ") SELECT " + dvalues +
                        " FROM EPayEntryDetail WHERE TRANS = " + Quote(e[0]));
            }
            ids.push_back(id);
            ++made;
        }
        exec("COMMIT TRANSACTION");
        paychecks = std::stoi(rows("SELECT COUNT(*) FROM EPayEntry WHERE co = 'DEMO' AND calendarId = " +
                                      Quote(kCalendar))[0][0]);
        // A database loaded in bulk gets its planner statistics before use, as after any restore:
        // without them the server takes each table for a row or two, and the calculation's
        // selection of employees walked the pay entries once per employee (12 s at 1,000 employees
        // before the first paycheck, growing with the square of the payroll).
        if (server) {
            vosk::sql::detail::PgSession session(vosk::sql::detail::ParsePgTarget(dsn));
            session.Run("ANALYZE");
        }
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

StatementLog& Log() {
    static StatementLog log;
    return log;
}

// The timed payroll's, and the logged payroll's (in the program that logs it)
StatementCount& TimedStatements() {
    static StatementCount count;
    return count;
}
StatementCount& LoggedStatements() {
    static StatementCount count;
    return count;
}

int TraceEvent(unsigned type, void* context, void* p, void* x) {
    if (type == SQLITE_TRACE_STMT) {
        // a trigger's program shows as a comment; it runs again as part of its statement
        const char* text = static_cast<const char*>(x);
        if (!text || std::strncmp(text, "--", 2) == 0) return 0;
        if (TimedStatements().on) TimedStatements().Started(text);
        if (Log().out) {
            LoggedStatements().Started(text);
            Log().Started(static_cast<sqlite3_stmt*>(p));
        }
    } else if (type == SQLITE_TRACE_PROFILE) {
        SqlProfile::Trace(type, context, p, x);
    }
    return 0;
}

bool g_floor = true;  // --no-floor leaves the raw SQLite floor out

int TraceConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    unsigned mask = (std::getenv("VOSK_BENCH_SQL_PROFILE") ? SQLITE_TRACE_PROFILE : 0u) |
                    (g_floor ? SQLITE_TRACE_STMT : 0u);
    if (mask) sqlite3_trace_v2(db, mask, &TraceEvent, &Profile());
    return SQLITE_OK;
}

// Round trips to a database server: every statement the SQL layer sends on its own, and every
// pipeline it sends at once (a statement with its savepoint inside a transaction), counted as
// they go out of this process. The program exports these names (-rdynamic), so the layer's calls
// come here first and go on to libpq.
std::atomic<long> g_roundTrips{0};
// The savepoints sent (a statement's own and a caller's; each a subtransaction begun and ended on
// the server, which pg_stat_statements does not count when it runs prepared).
std::atomic<long> g_savepoints{0};
void CountSavepoint(const char* text) {
    if (text && std::strncmp(text, "SAVEPOINT", 9) == 0) ++g_savepoints;
}

// With VOSK_BENCH_SQL_PROFILE the statements sent to the server, by their text's first 120
// characters (a statement inside a transaction with its savepoint pipeline counts once).
// Beside them, the waits for a reply by the statement sent last before each (the one the caller
// waits for; the writes sent before it without waiting ride along).
struct ServerProfile {
    std::mutex lock;
    std::map<std::string, long> texts, waits;
    bool on = false;  // during the payroll only
    static std::string& Last() {
        thread_local std::string last;
        return last;
    }
    void Note(const char* text) {
        if (!on || !text || std::strncmp(text, "SAVEPOINT", 9) == 0 || std::strncmp(text, "RELEASE", 7) == 0) return;
        std::string cut = std::string(text).substr(0, 120);
        std::lock_guard<std::mutex> guard(lock);
        ++texts[cut];
        Last() = std::move(cut);
    }
    void Waited() {
        if (!on) return;
        std::lock_guard<std::mutex> guard(lock);
        ++waits[Last().empty() ? std::string("(a savepoint or release alone)") : Last()];
        Last().clear();
    }
    static void PrintRows(const char* title, const std::map<std::string, long>& from) {
        std::vector<std::pair<std::string, long>> rows(from.begin(), from.end());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::printf("%s\n", title);
        for (std::size_t i = 0; i < rows.size() && i < 30; ++i)
            std::printf("%8ld  %s\n", rows[i].second, rows[i].first.c_str());
    }
    void Print() {
        PrintRows("statements sent to the server, by text:", texts);
        PrintRows("replies waited for, by the statement sent last before each:", waits);
    }
};
ServerProfile& ServerStatements() {
    static ServerProfile profile;
    return profile;
}

}  // namespace

extern "C" {
struct pg_conn;
struct pg_result;
pg_result* PQexec(pg_conn* conn, const char* query) {
    using Fn = pg_result* (*)(pg_conn*, const char*);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQexec"));
    ++g_roundTrips;
    CountSavepoint(query);
    ServerStatements().Note(query);
    ServerStatements().Waited();
    return next(conn, query);
}
pg_result* PQexecParams(pg_conn* conn, const char* command, int nParams, const unsigned int* paramTypes,
                        const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                        int resultFormat) {
    using Fn = pg_result* (*)(pg_conn*, const char*, int, const unsigned int*, const char* const*, const int*,
                              const int*, int);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQexecParams"));
    ++g_roundTrips;
    ServerStatements().Note(command);
    ServerStatements().Waited();
    return next(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}
int PQsendQueryParams(pg_conn* conn, const char* command, int nParams, const unsigned int* paramTypes,
                      const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                      int resultFormat) {
    using Fn = int (*)(pg_conn*, const char*, int, const unsigned int*, const char* const*, const int*, const int*,
                       int);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQsendQueryParams"));
    CountSavepoint(command);
    ServerStatements().Note(command);
    return next(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}
// Statements the server keeps prepared are sent by name after their first run: the profile
// counts each run under the text the name was prepared with.
std::map<std::string, std::string>& PreparedTexts() {
    static std::map<std::string, std::string> texts;
    return texts;
}
int PQsendPrepare(pg_conn* conn, const char* name, const char* query, int nParams, const unsigned int* paramTypes) {
    using Fn = int (*)(pg_conn*, const char*, const char*, int, const unsigned int*);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQsendPrepare"));
    if (name && query) {
        std::lock_guard<std::mutex> guard(ServerStatements().lock);
        PreparedTexts()[name] = query;
    }
    return next(conn, name, query, nParams, paramTypes);
}
int PQsendQueryPrepared(pg_conn* conn, const char* name, int nParams, const char* const* paramValues,
                        const int* paramLengths, const int* paramFormats, int resultFormat) {
    using Fn = int (*)(pg_conn*, const char*, int, const char* const*, const int*, const int*, int);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQsendQueryPrepared"));
    if (name) {
        std::string text;
        {
            std::lock_guard<std::mutex> guard(ServerStatements().lock);
            auto it = PreparedTexts().find(name);
            if (it != PreparedTexts().end()) CountSavepoint(it->second.c_str());
            if (ServerStatements().on && it != PreparedTexts().end()) text = it->second;
        }
        if (!text.empty()) ServerStatements().Note(text.c_str());
    }
    return next(conn, name, nParams, paramValues, paramLengths, paramFormats, resultFormat);
}
int PQpipelineSync(pg_conn* conn) {
    using Fn = int (*)(pg_conn*);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQpipelineSync"));
    ++g_roundTrips;
    ServerStatements().Waited();
    return next(conn);
}
}

namespace {

World& TheWorld() {
    static World world;
    return world;
}

// The allocations made while the payroll runs (every thread's), counted
// with VOSK_BENCH_ALLOCS=1 by the thread-caching allocator's new-hook when the program runs with it
// (cmake's vosk_use_fast_allocator); otherwise nothing is counted and no figure is printed. A hook
// sends every allocation down the allocator's slow path (about 7% more instructions a paycheck),
// so a run that counts them is no run to time.
struct AllocationCount {
    using NewHook = void (*)(const void*, size_t);
    using HookCall = int (*)(NewHook);
    static std::atomic<long>& Count() {
        static std::atomic<long> count{0};
        return count;
    }
    static void Counted(const void*, size_t) {
        Count().fetch_add(1, std::memory_order_relaxed);
    }
    // Counting begins; false when the allocator has no hooks.
    static bool Start() {
        if (!std::getenv("VOSK_BENCH_ALLOCS")) return false;
        auto add = reinterpret_cast<HookCall>(dlsym(RTLD_DEFAULT, "MallocHook_AddNewHook"));
        return add && add(&Counted);
    }
    static void Stop() {
        if (auto remove = reinterpret_cast<HookCall>(dlsym(RTLD_DEFAULT, "MallocHook_RemoveNewHook")))
            remove(&Counted);
    }
};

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

// The rows of a query on the world's database, as texts (NULL as "").
std::vector<std::vector<std::string>> Query(vosk::sql::Connection& db, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    auto r = db.Execute(sql);
    if (r.resultSets.empty()) return rows;
    for (const auto& row : r.resultSets[0].rows) {
        std::vector<std::string> out;
        for (const auto& v : row) out.push_back(v.IsNull() ? std::string() : v.AsText());
        rows.push_back(std::move(out));
    }
    return rows;
}

// What the payroll wrote to history, as figures to set beside another run's (a run on the other
// back end, with more workers, with the employees' blocks off): the checks, their gross and net,
// the lines and their amounts, each total to the cent, and a digest of every check's employee,
// date, order, gross and net and every line's kind, code, hours and amount in one order (keys
// and times, which each run makes anew, left out). Printed as "payroll figures: …".
std::string PayrollFigures(const std::string& dsn) {
    auto db = vosk::sql::Connect(dsn);
    const std::string calendar = std::string("'") + kCalendar + "'";
    auto totals = Query(*db, "SELECT COUNT(*), SUM(gross), SUM(net) FROM EPayHist WHERE calendarId = " + calendar);
    auto lines = Query(*db, "SELECT COUNT(*), SUM(d.amount), SUM(d.hours) FROM EPayHistDetail d INNER JOIN EPayHist h "
                            "ON d.TRANS = CAST(h.TRANS AS varchar(40)) WHERE h.calendarId = " + calendar);
    std::uint64_t digest = 14695981039346656037ull;
    auto add = [&digest](const std::string& text) {
        for (unsigned char c : text) digest = (digest ^ c) * 1099511628211ull;
        digest = (digest ^ 0x1f) * 1099511628211ull;
    };
    auto cents = [](const std::string& number) {
        char out[64];
        std::snprintf(out, sizeof out, "%.2f", number.empty() ? 0.0 : std::atof(number.c_str()));
        return std::string(out);
    };
    for (const auto& row : Query(*db, "SELECT h.id, h.checkDate, h.calcOrder, h.gross, h.net, d.det, d.detCode, "
                                      "d.hours, d.amount FROM EPayHist h INNER JOIN EPayHistDetail d ON d.TRANS = "
                                      "CAST(h.TRANS AS varchar(40)) WHERE h.calendarId = " + calendar +
                                      " ORDER BY h.id, h.checkDate, h.calcOrder, h.gross, d.det, d.detCode, d.amount, d.hours"))
        for (std::size_t c = 0; c < row.size(); ++c) add(c == 3 || c == 4 || c == 8 ? cents(row[c]) : row[c]);
    // The balances the checks moved, as journalled with them (each value's table, column and
    // values before and after, by its check's employee, date and order; the records' keys left out).
    std::uint64_t journal = 14695981039346656037ull;
    std::size_t journalRows = 0;
    for (const auto& row : Query(*db, "SELECT h.id, h.checkDate, h.calcOrder, j.tableName, j.columnName, j.oldNumber, "
                                      "j.newNumber, j.oldDate, j.newDate, j.oldText, j.newText FROM EPayHistBalance j "
                                      "INNER JOIN EPayHist h ON h.TRANS = j.Trans WHERE h.calendarId = " + calendar +
                                      " ORDER BY h.id, h.checkDate, h.calcOrder, j.tableName, j.columnName, j.oldNumber, "
                                      "j.newNumber, j.oldDate, j.newDate, j.oldText, j.newText")) {
        ++journalRows;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string value = c == 5 || c == 6 ? (row[c].empty() ? row[c] : cents(row[c])) : row[c];
            for (unsigned char ch : value) journal = (journal ^ ch) * 1099511628211ull;
            journal = (journal ^ 0x1f) * 1099511628211ull;
        }
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s checks, gross %s, net %s; %s lines, amounts %s, hours %s; digest %016llx; balances %zu, "
                  "digest %016llx",
                  totals.empty() ? "0" : totals[0][0].c_str(), totals.empty() ? "0" : cents(totals[0][1]).c_str(),
                  totals.empty() ? "0" : cents(totals[0][2]).c_str(), lines.empty() ? "0" : lines[0][0].c_str(),
                  lines.empty() ? "0" : cents(lines[0][1]).c_str(), lines.empty() ? "0" : cents(lines[0][2]).c_str(),
                  static_cast<unsigned long long>(digest), journalRows, static_cast<unsigned long long>(journal));
    return text;
}

// The processor time (user and system, seconds) the server's processes have taken so far, when
// the server runs on this machine: its postmaster's ended children (sessions that closed, the
// autovacuum's workers) and every child still running. -1 when the processes cannot be read.
// `sessions`, when given, gets the part of it of the client sessions still running (the
// payroll's own among them), apart from the server's own processes and those that ended.
double ServerProcessorSeconds(const std::string& dsn, double* sessions = nullptr) {
    long long postmaster = 0;
    try {
        vosk::sql::detail::PgSession s(vosk::sql::detail::ParsePgTarget(dsn));
        auto r = s.Run("SELECT pg_backend_pid()");
        const long long self = static_cast<long long>(r.rows.at(0).at(0).AsDouble());
        // field 4 of /proc/PID/stat: the parent
        std::FILE* f = std::fopen(("/proc/" + std::to_string(self) + "/stat").c_str(), "r");
        if (!f) return -1;
        char line[1024] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        if (!close || std::sscanf(close + 2, "%*c %lld", &postmaster) != 1) return -1;
    } catch (const vosk::sql::Error&) {
        return -1;
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    // fields 14-17: utime, stime, cutime, cstime (clock ticks)
    auto times = [](const std::string& pid, long long* parent, double* own, double* children) {
        std::FILE* f = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
        if (!f) return false;
        char line[1024] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        long long ut = 0, st = 0, cut = 0, cst = 0;
        if (!close || std::sscanf(close + 2, "%*c %lld %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld %lld %lld", parent,
                                  &ut, &st, &cut, &cst) != 5)
            return false;
        *own = static_cast<double>(ut + st);
        *children = static_cast<double>(cut + cst);
        return true;
    };
    // a client session's title names its client: "[local]" on the socket, an address on TCP
    auto isSession = [](const std::string& pid) {
        std::FILE* f = std::fopen(("/proc/" + pid + "/cmdline").c_str(), "r");
        if (!f) return false;
        char title[512] = {};
        const std::size_t n = std::fread(title, 1, sizeof title - 1, f);
        std::fclose(f);
        const std::string_view t(title, n);
        return t.find("[local]") != std::string_view::npos || t.find("(") != std::string_view::npos;
    };
    long long parent = 0;
    double own = 0, children = 0, total = 0, ofSessions = 0;
    if (!times(std::to_string(postmaster), &parent, &own, &children)) return -1;
    total = own + children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
            if (times(e->d_name, &parent, &own, &children) && parent == postmaster) {
                total += own + children;
                if (sessions && isSession(e->d_name)) ofSessions += own + children;
            }
        }
        closedir(proc);
    }
    if (sessions) *sessions = ofSessions / tick;
    return total / tick;
}

// With VOSK_BENCH_PG_STATEMENTS=1, a run on the server (directly or through the queue) counts what
// the payroll sends: the server's own statement counts (pg_stat_statements, which
// VOSK_PG_SERVER_OPTIONS must load; reset as the payroll starts) and, sampled ten times a second,
// what the run's sessions are doing (pg_stat_activity: running, waiting and on what, or idle). The
// count is the server's, not the layer's round trips: a savepoint or BEGIN sent with its statement
// is left out, as are the sampling's own and the bodies of server-side functions. The totals are
// of the statements sent (a trigger's or function's own statements, which `track=all` lists too,
// are inside their time). They are listed by count, and the costliest by time with the plans the
// server made for each. The texts print cut short; VOSK_BENCH_SQL_FULL prints those by count whole.
class ServerWatch {
public:
    explicit ServerWatch(const std::string& dsn) : target_(vosk::sql::detail::ParsePgTarget(dsn)) {
        vosk::sql::detail::PgSession admin(target_);
        admin.Run("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
        admin.Run("SELECT pg_stat_statements_reset()");
        try {
            admin.Run("SELECT pg_stat_reset()");  // the functions' counts (a superuser's call)
        } catch (const vosk::sql::Error&) {
        }
        sampler_ = std::thread([this] { Sample(); });
    }
    ~ServerWatch() {
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
    }
    // Stops the sampling and prints what was counted over `paychecks`.
    void Report(benchmark::State& state, long paychecks) {
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
        if (paychecks <= 0) return;
        vosk::sql::detail::PgSession admin(target_);
        const std::string mine =
            "dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) AND query NOT LIKE 'SAVEPOINT%' "
            "AND query NOT LIKE 'RELEASE%' AND query NOT LIKE 'BEGIN%' AND query NOT LIKE '%pg_stat_%' "
            // the bodies of the server-side functions the planner runs while folding constants
            "AND NOT (query ~ '^SELECT [a-z_0-9]+\\(' AND query !~* ' FROM ') AND query <> 'SELECT d'";
        auto totals = admin.Run("SELECT COALESCE(SUM(calls), 0)::float8, COALESCE(SUM(total_exec_time), 0)::float8, "
                                "COALESCE(SUM(total_plan_time), 0)::float8, COALESCE(SUM(plans), 0)::float8 "
                                "FROM pg_stat_statements WHERE toplevel AND " +
                                mine);
        const double calls = totals.rows.at(0).at(0).AsDouble(), exec = totals.rows.at(0).at(1).AsDouble(),
                     plan = totals.rows.at(0).at(2).AsDouble(), plans = totals.rows.at(0).at(3).AsDouble();
        state.counters["server_statements_per_paycheck"] = calls / static_cast<double>(paychecks);
        state.counters["server_ms_per_paycheck"] = (exec + plan) / static_cast<double>(paychecks);
        // the plans the server made (counted with pg_stat_statements.track_planning=on among the
        // server's options; without it 0): a kept plan is made once, a custom one at every run
        if (plans > 0) {
            state.counters["server_plans_per_paycheck"] = plans / static_cast<double>(paychecks);
            state.counters["server_plan_ms_per_paycheck"] = plan / static_cast<double>(paychecks);
        }
        auto top = admin.Run("SELECT calls::float8, (total_exec_time + total_plan_time)::float8, "
                             "left(regexp_replace(query, '\\s+', ' ', 'g'), " +
                             std::string(std::getenv("VOSK_BENCH_SQL_FULL") ? "4000" : "110") +
                             ") FROM pg_stat_statements WHERE " +
                             mine + " ORDER BY calls DESC LIMIT 30");
        std::printf("server statements a paycheck (calls, ms), by count:\n");
        for (const auto& row : top.rows)
            std::printf("%8.3f %8.4f  %s\n", row.at(0).AsDouble() / static_cast<double>(paychecks),
                        row.at(1).AsDouble() / static_cast<double>(paychecks), row.at(2).AsText().c_str());
        // a costly read sent seldom is left out of the count's list: the costliest by their time too
        auto costliest = admin.Run("SELECT calls::float8, (total_exec_time + total_plan_time)::float8, plans::float8, "
                                   "left(regexp_replace(query, '\\s+', ' ', 'g'), 110) FROM pg_stat_statements WHERE " +
                                   mine + " ORDER BY total_exec_time + total_plan_time DESC LIMIT 20");
        std::printf("server statements a paycheck (calls, ms, plans), by time:\n");
        for (const auto& row : costliest.rows)
            std::printf("%8.3f %8.4f %8.3f  %s\n", row.at(0).AsDouble() / static_cast<double>(paychecks),
                        row.at(1).AsDouble() / static_cast<double>(paychecks),
                        row.at(2).AsDouble() / static_cast<double>(paychecks), row.at(3).AsText().c_str());
        // with track_functions=all among the server's options: the server-side functions by their
        // own time (a session's counts reach the view at its commits, at most once a second)
        auto functions = admin.Run("SELECT calls::float8, self_time::float8, funcid::regprocedure::text FROM pg_stat_user_functions "
                                   "ORDER BY self_time DESC LIMIT 15");
        if (!functions.rows.empty()) std::printf("server-side functions a paycheck (calls, own ms):\n");
        for (const auto& row : functions.rows)
            std::printf("%8.3f %8.4f  %s\n", row.at(0).AsDouble() / static_cast<double>(paychecks),
                        row.at(1).AsDouble() / static_cast<double>(paychecks), row.at(2).AsText().c_str());
        // the change counts' reads (tablechanges.h): whole, and the totals alone
        auto counts = admin.Run("SELECT COALESCE(SUM(calls) FILTER (WHERE query NOT LIKE '%tablename = ''''%'), 0)::float8, "
                                "COALESCE(SUM(calls) FILTER (WHERE query LIKE '%tablename = ''''%'), 0)::float8 "
                                "FROM pg_stat_statements WHERE " + mine + " AND query LIKE 'SELECT%vosk_table_changes%'");
        std::printf("change counts read a paycheck: %.3f whole, %.3f totals\n",
                    counts.rows.at(0).at(0).AsDouble() / static_cast<double>(paychecks),
                    counts.rows.at(0).at(1).AsDouble() / static_cast<double>(paychecks));
        long all = 0;
        for (const auto& [what, n] : seen_) all += n;
        std::printf("the run's sessions, sampled %ld times (state / wait):\n", samples_);
        std::vector<std::pair<std::string, long>> rows(seen_.begin(), seen_.end());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [what, n] : rows)
            std::printf("%6.1f%%  %s\n", all ? 100.0 * static_cast<double>(n) / static_cast<double>(all) : 0.0,
                        what.c_str());
    }

private:
    void Sample() {
        try {
            vosk::sql::detail::PgSession s(target_);
            while (!stop_) {
                auto r = s.Run("SELECT state || ' / ' || COALESCE(wait_event_type || ':' || wait_event, '-') "
                               "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
                               "AND backend_type = 'client backend'");
                for (const auto& row : r.rows) ++seen_[row.at(0).IsNull() ? "?" : row.at(0).AsText()];
                ++samples_;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        } catch (const vosk::sql::Error& e) {
            std::fprintf(stderr, "the sampling of the server's sessions stopped: %s\n", e.what());
        }
    }
    vosk::sql::detail::PgTarget target_;
    std::thread sampler_;
    std::atomic<bool> stop_{false};
    std::map<std::string, long> seen_;
    long samples_ = 0;
};

double Millis(const std::string& text);

// The payroll through the job queue: the fan-out step, then the workers until the queue is empty.
// The paychecks committed are counted in history; a ProcessBatch job that did not complete fails
// the run.
void QueuePayroll(benchmark::State& state, World& w) {
    const std::string bin = VOSK_BINARY_DIR;
    std::unique_ptr<ServerWatch> watch;
    if (!g_pg.empty() && std::getenv("VOSK_BENCH_PG_STATEMENTS")) watch = std::make_unique<ServerWatch>(w.dsn);
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    const double serverBefore = g_pg.empty() ? -1 : ServerProcessorSeconds(w.dsn);
    long committed = 0;
    double fanoutMs = 0, workersMs = 0;
    const std::string tripsPath = w.home->path() + "/worker-round-trips.txt";
    const std::string opensPath = w.home->path() + "/worker-connections.txt";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!Run({bin + "/bin/vosk-job", "--plain", "VoskProcPayroll.ProcessBatches", "co=DEMO",
                  std::string("CalendarId=") + kCalendar}))
            return state.SkipWithError("the batch calculation step failed");
        const auto queued = std::chrono::steady_clock::now();
        // each worker process adds the replies it waited for from the server as it stops
        if (!g_pg.empty()) {
            std::remove(tripsPath.c_str());
            setenv("VOSK_JOB_ROUND_TRIPS", tripsPath.c_str(), 1);
        }
        // and the connections it opened
        std::remove(opensPath.c_str());
        setenv("VOSK_JOB_CONNECTIONS", opensPath.c_str(), 1);
        const bool workersRan = Run({bin + "/bin/vosk-job", "--worker", "--jobs", std::to_string(g_queueWorkers),
                                     "--once", "--class", "ProcessBatch"});
        unsetenv("VOSK_JOB_ROUND_TRIPS");
        unsetenv("VOSK_JOB_CONNECTIONS");
        if (!workersRan) return state.SkipWithError("the workers failed");
        const auto end = std::chrono::steady_clock::now();
        fanoutMs = std::chrono::duration<double, std::milli>(queued - start).count();
        workersMs = std::chrono::duration<double, std::milli>(end - queued).count();
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const double serverAfter = serverBefore < 0 ? -1 : ServerProcessorSeconds(w.dsn);
    auto conn = vosk::sql::Connect(w.dsn);
    auto count = [&](const std::string& sql) { return std::stol(Query(*conn, sql).at(0).at(0)); };
    committed = count("SELECT COUNT(*) FROM EPayHist WHERE co = 'DEMO' AND CALENDARID = " + Quote(kCalendar));
    if (watch) watch->Report(state, committed);
    std::printf("payroll figures: %s\n", PayrollFigures(w.dsn).c_str());
    long jobs = count("SELECT COUNT(*) FROM SJob WHERE jobClass = 'ProcessBatch'");
    // VOSK_BENCH_JOBS=1 prints each batch as the queue recorded it, in the order started: its
    // worker, its start after the first one's and its time (a worker's first batch pays its warm-up).
    if (std::getenv("VOSK_BENCH_JOBS")) {
        auto rows = Query(*conn, "SELECT worker, CONVERT(varchar(23), startTime, 121), CONVERT(varchar(23), completeTime, 121) "
                                 "FROM SJob WHERE jobClass = 'ProcessBatch' ORDER BY startTime");
        const double first = rows.empty() ? 0 : Millis(rows[0][1]);
        for (const auto& row : rows)
            std::printf("batch %-24s start %8.0f ms  took %6.0f ms\n", row[0].c_str(), Millis(row[1]) - first,
                        Millis(row[2]) - Millis(row[1]));
    }
    long unfinished = count("SELECT COUNT(*) FROM SJob WHERE jobClass = 'ProcessBatch' AND state <> 'complete'");
    if (unfinished != 0 || committed != w.paychecks) {
        std::string text = std::to_string(unfinished) + " of " + std::to_string(jobs) + " ProcessBatch jobs did not complete; " +
                           std::to_string(committed) + " of " + std::to_string(w.paychecks) + " paychecks committed";
        return state.SkipWithError(text.c_str());
    }
    state.counters["employees"] = static_cast<double>(w.ids.size());
    state.counters["workers"] = g_queueWorkers;
    state.counters["jobs"] = static_cast<double>(jobs);
    // The lines the jobs' logs took: each goes through the progress holder to the job's log.
    long lines = count("SELECT COUNT(*) FROM SJobLog l INNER JOIN SJob j ON j.job = l.job "
                       "WHERE j.jobClass = 'ProcessBatch'");
    if (committed > 0) state.counters["log_lines_per_paycheck"] = static_cast<double>(lines) / static_cast<double>(committed);
    state.counters["paychecks"] = static_cast<double>(committed);
    state.counters["paychecks_per_s"] = benchmark::Counter(static_cast<double>(committed), benchmark::Counter::kIsRate);
    state.counters["paychecks_per_s_per_worker"] =
        benchmark::Counter(static_cast<double>(committed) / g_queueWorkers, benchmark::Counter::kIsRate);
    // The fan-out step alone, and the workers' part (their start, every batch, the last one's end).
    state.counters["fanout_ms"] = fanoutMs;
    state.counters["workers_ms"] = workersMs;
    // The largest of the programs this run started: one worker process, as each holds its own.
    state.counters["worker_peak_MB"] = after.ru_maxrss / 1024.0;
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                 seconds(before.ru_stime);
    if (committed > 0) state.counters["cpu_ms_per_paycheck"] = 1000.0 * cpu / static_cast<double>(committed);
    double tripsPerPaycheck = -1, serverMsPerPaycheck = -1;
    // The replies the workers waited for from the server (the queue's own statements, each worker's
    // start and its look at an empty queue at the end included): each is a wake-up on both sides.
    if (committed > 0 && !g_pg.empty()) {
        double trips = 0;
        if (std::FILE* f = std::fopen(tripsPath.c_str(), "r")) {
            unsigned long long n = 0;
            while (std::fscanf(f, "%llu", &n) == 1) trips += static_cast<double>(n);
            std::fclose(f);
        }
        std::remove(tripsPath.c_str());
        tripsPerPaycheck = trips / static_cast<double>(committed);
        state.counters["round_trips_per_paycheck"] = tripsPerPaycheck;
    }
    // The connections each worker process opened for its jobs (each open of a database file reads
    // its whole schema; a server's costs the server a process).
    if (std::FILE* f = std::fopen(opensPath.c_str(), "r")) {
        unsigned long long n = 0;
        double opens = 0, workers = 0;
        while (std::fscanf(f, "%llu", &n) == 1) {
            opens += static_cast<double>(n);
            ++workers;
        }
        std::fclose(f);
        std::remove(opensPath.c_str());
        if (workers > 0) state.counters["connections_per_worker"] = opens / workers;
    }
    // The server's processes over the same span (every session's, the autovacuum's, the
    // writers'), when the server runs here.
    if (committed > 0 && serverBefore >= 0 && serverAfter >= serverBefore) {
        serverMsPerPaycheck = 1000.0 * (serverAfter - serverBefore) / static_cast<double>(committed);
        state.counters["server_cpu_ms_per_paycheck"] = serverMsPerPaycheck;
    }
    if (committed > 0)
        WriteSummary(g_queueWorkers, static_cast<double>(committed), workersMs, 0, 1000.0 * cpu / static_cast<double>(committed),
                     tripsPerPaycheck, serverMsPerPaycheck);
}

// Starts a program in a session of its own, its output to `log`: the pid of its leader, whose
// process group it and the processes it starts share, or -1.
pid_t StartInGroup(const std::vector<std::string>& argv, const std::string& log) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        setsid();
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (std::FILE* out = std::fopen(log.c_str(), "w")) {
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// "yyyy-mm-dd hh:mm:ss[.fff]" as milliseconds since 1970 (the clock the jobs' rows were written
// by; only differences are used); -1 for a missing or unreadable time.
double Millis(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) != 6 &&
        std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) != 6)
        return -1;
    std::tm t{};
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi;
    return static_cast<double>(timegm(&t)) * 1000.0 + sec * 1000.0;
}

// One row of the chain: a job as the queue recorded it.
struct ChainJob {
    std::string job, jobClass, state, creator;
    double submitted = -1, started = -1, completed = -1;
};

// The whole payroll chain through the queue: W workers started, the payroll submitted
// (VoskProcPayroll.SubmitPayroll), the run followed until its job ends, the workers stopped.
// Then each step's time from the queue's own rows: a step's time is from its start to its
// completion; the calculation (ProcessBatches) completes when the last of its batches does, so
// its time covers the fan-out and every batch. The steps after the calculation are set beside it.
void ChainPayroll(benchmark::State& state, World& w) {
    const std::string bin = VOSK_BINARY_DIR;
    const int workers = std::max(1, g_queueWorkers);
    auto db = vosk::sql::Connect(w.dsn);
    std::vector<std::string> before;
    for (const auto& row : Query(*db, "SELECT CONVERT(varchar(36), job) FROM SJob")) before.push_back(row[0]);
    const std::string log = w.home->path() + "/chain-workers.log";
    rusage cpuBefore{};
    getrusage(RUSAGE_CHILDREN, &cpuBefore);
    std::string run, runState;
    for (auto _ : state) {
        // VOSK_BENCH_CHAIN_SNAPSHOT=DIR: the workers take the calculation's jobs only; once it is
        // done they stop and the home is copied to DIR, where the steps after it can be run alone
        // (VOSK_HOME=DIR vosk-job --worker --once --class CLASS), under a profiler or again.
        const char* snapshot = std::getenv("VOSK_BENCH_CHAIN_SNAPSHOT");
        std::vector<std::string> workerArgs{bin + "/bin/vosk-job", "--worker", "--jobs", std::to_string(workers)};
        if (snapshot) workerArgs.insert(workerArgs.end(), {"--class", "PayrollProcess,ProcessBatches,ProcessBatch"});
        pid_t pool = StartInGroup(workerArgs, log);
        if (pool < 0) return state.SkipWithError("cannot start the workers");
        bool submitted = Run({bin + "/bin/vosk-job", "--plain", "VoskProcPayroll.SubmitPayroll", "co=DEMO",
                              std::string("CalendarId=") + kCalendar});
        if (submitted) {
            auto rows = Query(*db, std::string("SELECT CONVERT(varchar(36), runJobId) FROM CCalendar WHERE co = 'DEMO' "
                                               "AND calendarId = '") + kCalendar + "'");
            run = rows.empty() ? "" : rows[0][0];
        }
        while (!run.empty()) {
            auto rows = Query(*db, "SELECT state FROM SJob WHERE job = '" + run + "'");
            runState = rows.empty() ? "" : rows[0][0];
            if (runState == "complete" || runState == "failed" || runState == "cancelled") break;
            if (snapshot) {
                auto calc = Query(*db, "SELECT COUNT(*) FROM SJob WHERE jobClass = 'ProcessBatches' AND state = 'complete'");
                auto next = Query(*db, "SELECT COUNT(*) FROM SJob WHERE jobClass = 'PostCalc'");
                if (calc[0][0] != "0" && next[0][0] != "0") {
                    kill(-pool, SIGTERM);
                    waitpid(pool, nullptr, 0);
                    db.reset();
                    vosk::voskole::CloseThreadConnections();
                    const bool copied = Run({"cp", "-a", w.home->path(), snapshot});
                    std::printf("the home after the calculation %s %s\n", copied ? "copied to" : "not copied to",
                                snapshot);
                    return state.SkipWithError("stopped after the calculation (VOSK_BENCH_CHAIN_SNAPSHOT)");
                }
            }
            usleep(50 * 1000);
        }
        kill(-pool, SIGTERM);
        int status = 0;
        waitpid(pool, &status, 0);
        if (!submitted) return state.SkipWithError("the submission failed");
        if (run.empty()) return state.SkipWithError("the submission queued no run");
    }
    rusage cpuAfter{};
    getrusage(RUSAGE_CHILDREN, &cpuAfter);

    std::vector<ChainJob> jobs;
    for (const auto& row : Query(*db, "SELECT CONVERT(varchar(36), job), jobClass, state, CONVERT(varchar(36), creator), "
                                      "CONVERT(varchar(23), submitTime, 121), CONVERT(varchar(23), startTime, 121), "
                                      "CONVERT(varchar(23), completeTime, 121) FROM SJob")) {
        if (std::find(before.begin(), before.end(), row[0]) != before.end()) continue;
        jobs.push_back({row[0], row[1], row[2], row[3], Millis(row[4]), Millis(row[5]), Millis(row[6])});
    }
    std::string failures;
    for (const ChainJob& j : jobs)
        if (j.state != "complete") failures += (failures.empty() ? "" : ", ") + j.jobClass + " " + j.state;
    if (runState != "complete" || !failures.empty()) {
        // the errors the failed steps logged, as the home goes with the run
        for (const ChainJob& j : jobs)
            if (j.state == "failed")
                for (const auto& row : Query(*db, "SELECT text FROM SJobLog WHERE kind = 'error' AND job = " + Quote(j.job)))
                    std::printf("%s %s: %s\n", j.jobClass.c_str(), j.job.c_str(), row[0].c_str());
        std::string text = "the run ended " + runState + (failures.empty() ? "" : " (" + failures + ")") +
                           "; the workers' log: " + log;
        return state.SkipWithError(text.c_str());
    }

    // Each step: its jobs, the time from its first start to its last completion, and the sum of
    // its jobs' own times (the batches run side by side).
    struct Step {
        std::string name;
        int jobs = 0;
        double first = -1, last = -1, sum = 0;
    };
    std::vector<Step> steps;
    double runStart = -1, runEnd = -1, runOwnEnd = -1;
    for (const ChainJob& j : jobs) {
        auto it = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name == j.jobClass; });
        if (it == steps.end()) it = steps.insert(steps.end(), Step{j.jobClass});
        ++it->jobs;
        if (it->first < 0 || j.started < it->first) it->first = j.started;
        it->last = std::max(it->last, j.completed);
        it->sum += j.completed - j.started;
        if (j.job == run) runStart = j.started, runEnd = j.completed;
    }
    // The run job itself waits for its chain: its own part ends with the last job it queued.
    for (const ChainJob& j : jobs)
        if (j.creator == run) runOwnEnd = std::max(runOwnEnd, j.submitted);
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.first < b.first; });
    double calc = 0, after = 0;
    std::printf("chain of %s, %zu employees, %d paychecks, %d worker%s:\n", kCalendar, w.ids.size(), w.paychecks,
                workers, workers == 1 ? "" : "s");
    std::printf("  %-30s %6s %10s %13s\n", "step", "jobs", "time ms", "jobs' sum ms");
    for (const Step& s : steps) {
        const bool isRun = s.name == "PayrollProcess";
        const double span = isRun ? runOwnEnd - s.first : s.last - s.first;
        std::printf("  %-30s %6d %10.0f %13.0f%s\n", s.name.c_str(), s.jobs, span, s.sum,
                    isRun ? "  (its own part: queueing the chain)" : "");
        if (s.name == "ProcessBatches")
            calc = span;
        else if (s.name != "ProcessBatch" && s.name.find("SubmitPayroll") == std::string::npos && !isRun)
            after += span;
    }
    const double whole = runEnd - runStart;
    // From the calculation's end to the run's: the steps after it and the queue's hand-overs
    // between them (a worker looks at an empty queue every quarter second).
    double calcEnd = -1;
    for (const Step& s : steps)
        if (s.name == "ProcessBatches") calcEnd = s.last;
    const double tail = calcEnd >= 0 ? runEnd - calcEnd : 0;
    std::printf("  calculation %.0f ms; the steps after it %.0f ms (%.1f%% of the calculation), %.0f ms with the "
                "hand-overs between them; the chain %.0f ms from the run's start to its end\n",
                calc, after, calc > 0 ? 100.0 * after / calc : 0.0, tail, whole);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    const double cpu = seconds(cpuAfter.ru_utime) - seconds(cpuBefore.ru_utime) + seconds(cpuAfter.ru_stime) -
                       seconds(cpuBefore.ru_stime);
    state.counters["employees"] = static_cast<double>(w.ids.size());
    state.counters["paychecks"] = w.paychecks;
    state.counters["workers"] = workers;
    state.counters["jobs"] = static_cast<double>(jobs.size());
    state.counters["calc_ms"] = calc;
    state.counters["after_calc_ms"] = after;
    if (calc > 0) state.counters["after_over_calc"] = after / calc;
    state.counters["after_calc_wall_ms"] = tail;
    state.counters["chain_ms"] = whole;
    if (w.paychecks > 0) state.counters["cpu_ms_per_paycheck"] = 1000.0 * cpu / w.paychecks;
    if (w.paychecks > 0) WriteSummary(workers, w.paychecks, calc, after, 1000.0 * cpu / w.paychecks);
}

// Programs run side by side to their ends, each its output to its log: each one's wall time,
// processor time (user and system) and peak memory, a negative wall time for one that did not
// exit 0.
struct StepRun {
    double wallSeconds = -1, cpuSeconds = 0, peakMegabytes = 0;
};
std::vector<StepRun> RunSteps(const std::vector<std::pair<std::vector<std::string>, std::string>>& steps) {
    std::vector<StepRun> runs(steps.size());
    std::vector<pid_t> pids(steps.size(), -1);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (size_t i = 0; i < steps.size(); ++i) {
        pids[i] = StartInGroup(steps[i].first, steps[i].second);
    }
    for (size_t left = std::count_if(pids.begin(), pids.end(), [](pid_t p) { return p > 0; }); left > 0; --left) {
        int status = 0;
        rusage usage{};
        const pid_t pid = wait4(-1, &status, 0, &usage);
        if (pid < 0) break;
        timespec end{};
        clock_gettime(CLOCK_MONOTONIC, &end);
        const auto it = std::find(pids.begin(), pids.end(), pid);
        if (it == pids.end()) {
            ++left;
            continue;
        }
        StepRun& r = runs[it - pids.begin()];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) continue;
        r.wallSeconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
        r.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
        r.peakMegabytes = usage.ru_maxrss / 1024.0;
    }
    return runs;
}

// A table's columns, each as the expression the copy takes: the named ones replaced.
std::string CopiedColumns(const std::string& path, const std::string& table, const std::string& alias,
                          const std::map<std::string, std::string>& replaced, std::string& names) {
    sqlite3* db = nullptr;
    std::string values;
    names.clear();
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT name FROM pragma_table_info('" + table + "')";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                auto it = replaced.find(name);
                names += (names.empty() ? "" : ", ") + ("\"" + name + "\"");
                values += (values.empty() ? "" : ", ") + (it != replaced.end() ? it->second : alias + ".\"" + name + "\"");
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return values;
}

// --year-end: the company's year. Its first bi-weekly payroll is paid here (every employee's
// paychecks calculated and committed, as the direct run pays it), then each of its checks is
// copied, lines and all, to the 23 other bi-weekly payrolls of 2024 on the calendar, each with the
// calendar's check date and fresh keys (the fourth group of each key's digits the payroll's
// number): a year of history, 24 checks an employee. Then the year end's steps, each run as the
// bureau runs it (vosk-job, one program a step, each on one processor): the W-2 calculation, the
// EFW2 file, the W-2 employee copies as one PDF, and the fourth quarter's California wage file.
// Each step's wall and processor seconds and peak memory are reported, and the whole year end's
// (its wall time the longest step of each round of steps run side by side).
void YearEnd(benchmark::State& state, World& w) {
    if (!g_pg.empty()) return state.SkipWithError("--year-end runs on the database file only");
    _bstr_t calendar(kCalendar), progId("VoskEmployee.Employee");
    long committed = 0;
    for (auto _ : state) {
        {
            vosk::voskole::ChangeLogPause stepsOwnWrites;
            for (const std::string& id : w.ids) {
                const long n = PayEmployee(w.company, progId, calendar, id);
                if (n < 0) return state.SkipWithError(("employee " + id + " failed to calculate or commit").c_str());
                committed += n;
            }
        }
        const std::string db = w.home->DatabasePath(), src = VOSK_SOURCE_DIR, bin = VOSK_BINARY_DIR;
        // The copied key: the payroll's number in the key's fourth group.
        auto key = [](const std::string& column) {
            return "substr(" + column + ", 1, 19) || printf('%04X', CAST(substr(c.calendarId, 13) AS int)) || substr(" +
                   column + ", 24)";
        };
        const std::string others = "CCalendar c WHERE c.co = 'DEMO' AND c.calendarId LIKE 'DEMO-B-2024-%' AND c.calendarId > '" +
                                   std::string(kCalendar) + "' AND c.checkDate <= '2024-12-31 23:59:59'";
        std::string checkNames, lineNames, error;
        const std::string checks = CopiedColumns(db, "EPayHist", "h",
            {{"TRANS", key("h.TRANS")}, {"checkDate", "c.checkDate"}, {"CALENDARID", "c.calendarId"},
             {"periodBegin", "c.periodBegin"}, {"periodEnd", "c.periodEnd"}}, checkNames);
        const std::string lines = CopiedColumns(db, "EPayHistDetail", "d",
            {{"TRANS", key("d.TRANS")}, {"GUIDFIELD", key("d.GUIDFIELD")},
             {"relatedGuidfield", "CASE WHEN d.relatedGuidfield IS NULL THEN NULL ELSE " + key("d.relatedGuidfield") + " END"}},
            lineNames);
        timespec start{}, end{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        if (!ExecOnFile(db, "BEGIN; INSERT INTO EPayHist (" + checkNames + ") SELECT " + checks + " FROM EPayHist h, " + others +
                                " AND h.CALENDARID = '" + kCalendar + "'; INSERT INTO EPayHistDetail (" + lineNames + ") SELECT " +
                                lines + " FROM EPayHistDetail d JOIN EPayHist h ON h.TRANS = d.TRANS, " + others +
                                " AND h.CALENDARID = '" + kCalendar + "'; COMMIT;", error))
            return state.SkipWithError(("the year's history could not be copied: " + error).c_str());
        clock_gettime(CLOCK_MONOTONIC, &end);
        state.counters["history_copy_s"] = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
        if (!Run({bin + "/bin/vosk-sql", src + "/db/demo/year-end.sql"}))
            return state.SkipWithError("db/demo/year-end.sql could not be loaded");
        // VOSK_BENCH_YEAR_END_SNAPSHOT=DIR: the home with its year of history and the year end's
        // set-up copied to DIR before the steps, where each step below can be run again alone
        // (VOSK_HOME=DIR vosk-job --plain ...), under a profiler or after a change.
        if (const char* snapshot = std::getenv("VOSK_BENCH_YEAR_END_SNAPSHOT")) {
            vosk::voskole::CloseThreadConnections();
            const bool copied = Run({"cp", "-a", w.home->path(), snapshot});
            std::printf("the home before the year end %s %s\n", copied ? "copied to" : "not copied to", snapshot);
        }
        const std::string out = w.home->path() + "/year-end";
        std::filesystem::create_directories(out);
        std::FILE* tasks = std::fopen((out + "/tasks.lst").c_str(), "wb");
        if (tasks) {
            std::fputs("DEMO-CAQTR-2024Q4-MM\r\n", tasks);
            std::fclose(tasks);
        }
        const std::string job = bin + "/bin/vosk-job";
        const std::map<std::string, std::vector<std::string>> steps = {
            {"w2calc", {job, "--plain", "VoskProcPayroll.CalcW2", "co=DEMO", "taxFormProcessId=YE2024"}},
            {"efw2", {job, "--plain", "VoskProcPayroll.MMRef", "MMRefFileLocation=" + out + "/", "MMRefYearEnd=12/31/2024",
                      "MMRefMaxSize=100000000", "MMRefPreparer=BUREAU", "MMRefCompanies=|DEMO|", "MMRefPrinter=PLAIN"}},
            {"w2pdf", {job, "--plain", "VoskProcPayroll.PrintW2", "co=DEMO", "taxFormProcessId=YE2024", "Stock=W2-4UP",
                       "YearEndDate=12/31/2024", "PDF=1", "PDFPath=" + out + "/W2-employee.pdf", "copytype=1"}},
            {"quarter", {job, "--plain", "VoskProcPayroll.QtrMagMedia", "co=DEMO", "TaskCode=CAQTR", "preparer=BUREAU",
                         "OutputFilename1=" + out + "/CA.txt", "TransmittalFilename=" + out + "/CA-transmittal.txt",
                         "MTDataFilename=" + out + "/CA-MT.txt", "TaskListFile=" + out + "/tasks.lst"}},
        };
        // The steps in the order their inputs allow: the quarter's wage file beside the W-2
        // calculation, then the EFW2 file and the W-2 PDF, which read its records, beside each
        // other; with --one-by-one each step alone, in that order.
        std::vector<std::vector<std::string>> rounds = {{"w2calc", "quarter"}, {"efw2", "w2pdf"}};
        if (g_oneByOne) rounds = {{"w2calc"}, {"quarter"}, {"efw2"}, {"w2pdf"}};
        double wall = 0, cpu = 0, peak = 0;
        for (const std::vector<std::string>& round : rounds) {
            std::vector<std::pair<std::vector<std::string>, std::string>> runs;
            for (const std::string& name : round) runs.emplace_back(steps.at(name), out + "/" + name + ".log");
            const std::vector<StepRun> done = RunSteps(runs);
            double longest = 0;
            for (size_t i = 0; i < round.size(); ++i) {
                const std::string& name = round[i];
                const StepRun& r = done[i];
                if (r.wallSeconds < 0) return state.SkipWithError(("the step " + name + " failed (its log: " + out + "/" + name + ".log)").c_str());
                state.counters[name + "_s"] = r.wallSeconds;
                state.counters[name + "_cpu_s"] = r.cpuSeconds;
                state.counters[name + "_MB"] = r.peakMegabytes;
                longest = std::max(longest, r.wallSeconds), cpu += r.cpuSeconds, peak = std::max(peak, r.peakMegabytes);
            }
            wall += longest;
        }
        // What the year end made: a W-2 record an employee paid, the year's boxes 1 of 24 checks.
        sqlite3* file = nullptr;
        if (sqlite3_open(db.c_str(), &file) == SQLITE_OK) {
            vosk::sql::detail::RegisterBuiltins(file);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(file, "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2'", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                state.counters["w2_records"] = sqlite3_column_double(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(file);
        state.counters["year_end_s"] = wall;
        state.counters["year_end_cpu_s"] = cpu;
        state.counters["year_end_peak_MB"] = peak;
    }
    state.counters["employees"] = static_cast<double>(w.ids.size());
    state.counters["paychecks_of_the_year"] = static_cast<double>(committed) * 24;
}

// One payroll: every employee's ready paychecks calculated and committed.
void BM_Payroll(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    if (g_yearEnd) return YearEnd(state, w);
    if (g_chain) return ChainPayroll(state, w);
    if (g_queueWorkers > 0) return QueuePayroll(state, w);
    _bstr_t calendar(kCalendar), progId("VoskEmployee.Employee");
    long committed = 0, failed = 0;
    // For the floor: the home as it stands before the payroll, where the payroll is run again with
    // its statements logged, and the database alone, where they are replayed.
    const std::string floorDir = w.home->path() + "/floor";
    const bool floor = g_floor && CopyHome(*w.home, floorDir);
    Profile().on = std::getenv("VOSK_BENCH_SQL_PROFILE") != nullptr;
    ServerStatements().on = Profile().on;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const long tripsBefore = g_roundTrips, savepointsBefore = g_savepoints;
    const std::uint64_t repliesBefore = vosk::sql::detail::PgRoundTripsOfProcess();
    // the server's processes over the payroll, when the server runs on this machine
    double sessionsBefore = 0, sessionsAfter = 0;
    const double serverBefore = g_pg.empty() ? -1 : ServerProcessorSeconds(w.dsn, &sessionsBefore);
    // VOSK_BENCH_TENTHS=1 prints the processor time a paycheck of each tenth of the employees, in
    // the order paid: a cost that grows with the history written shows as a rising line.
    struct Tenths {
        double last = 0;
        long lastCommitted = 0;
        static double Now() {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
        }
        void Mark(long committed) {
            const double now = Now();
            if (committed > lastCommitted)
                std::fprintf(stderr, "tenth: %.3f ms a paycheck (%ld paychecks)\n",
                             1000.0 * (now - last) / static_cast<double>(committed - lastCommitted),
                             committed - lastCommitted);
            last = now, lastCommitted = committed;
        }
    };
    std::unique_ptr<Tenths> tenths;
    if (std::getenv("VOSK_BENCH_TENTHS")) {
        tenths = std::make_unique<Tenths>();
        tenths->last = Tenths::Now();
    }
    const std::size_t paid = g_payFirst > 0 ? std::min(w.ids.size(), static_cast<std::size_t>(g_payFirst)) : w.ids.size();
    // (its sampling thread's processor time counts in the run's own here)
    std::unique_ptr<ServerWatch> watch;
    if (!g_pg.empty() && std::getenv("VOSK_BENCH_PG_STATEMENTS")) watch = std::make_unique<ServerWatch>(w.dsn);
    const bool counting = AllocationCount::Start();
    const long allocationsBefore = AllocationCount::Count().load();
    // The payroll's own updates of the employees' records are no users' changes: a job's step
    // keeps them out of the change log (ProcessorFrame), and so does the payroll here.
    vosk::voskole::ChangeLogPause stepsOwnWrites;
    // Under callgrind started with --instr-atstart=no only the payroll is instrumented.
    TimedStatements().on = floor;
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        for (std::size_t i = 0; i < paid; ++i) {
            long n = PayEmployee(w.company, progId, calendar, w.ids[i]);
            if (n < 0)
                ++failed;
            else
                committed += n;
            if (tenths && (i + 1) % ((paid + 9) / 10) == 0) tenths->Mark(committed);
        }
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    TimedStatements().on = false;
    const long allocations = AllocationCount::Count().load() - allocationsBefore;
    if (counting) AllocationCount::Stop();
    Profile().on = false;
    ServerStatements().on = false;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double serverAfter = serverBefore < 0 ? -1 : ServerProcessorSeconds(w.dsn, &sessionsAfter);
    if (failed != 0) {
        std::string text = std::to_string(failed) + " employees failed to calculate or commit";
        return state.SkipWithError(text.c_str());
    }
    std::printf("payroll figures: %s\n", PayrollFigures(w.dsn).c_str());
    state.counters["employees"] = static_cast<double>(w.ids.size());
    state.counters["paychecks"] = static_cast<double>(committed);
    state.counters["paychecks_per_s"] = benchmark::Counter(static_cast<double>(committed), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMegabytes();
    // The process's own processor time (user and system) per paycheck: the figure that holds
    // when other work shares the machine.
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                       seconds(before.ru_stime);
    if (committed <= 0) return;
    const double perPaycheck = 1000.0 * cpu / static_cast<double>(committed);
    state.counters["cpu_ms_per_paycheck"] = perPaycheck;
    if (counting)
        state.counters["allocations_per_paycheck"] = static_cast<double>(allocations) / static_cast<double>(committed);
    if (watch) watch->Report(state, committed);
    if (!g_pg.empty()) {
        state.counters["round_trips_per_paycheck"] =
            static_cast<double>(g_roundTrips - tripsBefore) / static_cast<double>(committed);
        // the layer's own count: the replies a session waited for (a read sent ahead as a unit of
        // its own goes with a sync of its own, which the count above takes for a round trip
        // though its reply is read later without a wait)
        state.counters["replies_waited_per_paycheck"] =
            static_cast<double>(vosk::sql::detail::PgRoundTripsOfProcess() - repliesBefore) /
            static_cast<double>(committed);
        state.counters["savepoints_per_paycheck"] =
            static_cast<double>(g_savepoints - savepointsBefore) / static_cast<double>(committed);
        // The times the process gave up the processor to wait (a reply already in when asked for
        // costs none): each costs processor time in the switch and in cold caches after it, by
        // an amount the machine's load moves; the count moves little.
        state.counters["waits_per_paycheck"] =
            static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / static_cast<double>(committed);
        // The server's processor time over the payroll (the payroll's session, the writers, the
        // autovacuum, the statement watch's sampling when it runs), beside the process's own.
        if (serverBefore >= 0 && serverAfter >= serverBefore)
            state.counters["server_cpu_ms_per_paycheck"] =
                1000.0 * (serverAfter - serverBefore) / static_cast<double>(committed);
        // of it, the client sessions' (the payroll's own, the statement watch's when it runs): the
        // rest is the server's own processes (the WAL writer, the autovacuum, the checkpointer)
        if (serverBefore >= 0 && sessionsAfter >= sessionsBefore)
            state.counters["server_session_cpu_ms_per_paycheck"] =
                1000.0 * (sessionsAfter - sessionsBefore) / static_cast<double>(committed);
    }
    if (!floor) return;
    // The same payroll again, on the copy of the home as it stood before, by this program started
    // on it: the same employees in the same order, the same statements with their values (new
    // keys and times aside), logged as they start. The timed payroll ran with no log; the two
    // must have run as many statements, or the floor is not of this payroll.
    if (std::FILE* list = std::fopen((floorDir + "/ids").c_str(), "w")) {
        for (std::size_t i = 0; i < paid; ++i) std::fprintf(list, "%s\n", w.ids[i].c_str());
        std::fclose(list);
    }
    long loggedStatements = -1, loggedLooks = 0, loggedPaychecks = -1;
    if (Run({g_self, "--floor-payroll=" + floorDir}, {{"VOSK_HOME", floorDir + "/home"},
                                                      {"VOSK_BENCH_SQL_PROFILE", ""},
                                                      {"VOSK_BENCH_ALLOCS", ""},
                                                      {"VOSK_BENCH_TENTHS", ""}})) {
        if (std::FILE* count = std::fopen((floorDir + "/count").c_str(), "r")) {
            if (std::fscanf(count, "%ld %ld %ld", &loggedStatements, &loggedLooks, &loggedPaychecks) != 3)
                loggedStatements = -1;
            std::fclose(count);
        }
    }
    if (loggedStatements < 0) {
        std::filesystem::remove_all(floorDir);
        return state.SkipWithError("the payroll run again for the floor failed");
    }
    if (loggedStatements != TimedStatements().runs || loggedPaychecks != committed) {
        std::filesystem::remove_all(floorDir);
        const std::string text = "the payroll run again for the floor ran " + std::to_string(loggedStatements) +
                                 " statements for " + std::to_string(loggedPaychecks) + " paychecks, the timed one " +
                                 std::to_string(TimedStatements().runs) + " for " + std::to_string(committed) +
                                 " (data version looks aside)";
        return state.SkipWithError(text.c_str());
    }
    // The logged statements through SQLite alone: the floor, and how far above it the payroll is.
    // The replay is run kFloorRuns times, each on its own copy of the database as it stood before
    // the payroll, and the fastest counts: one replay's time moved by a quarter between runs on
    // the shared machine (the first replay also pays for reading the copy into the page cache).
    constexpr int kFloorRuns = 3;
    Floor f;
    const std::string runCopy = floorDir + "/run.db";
    for (int run = 0; run < kFloorRuns; ++run) {
        if (!CopyDatabase(floorDir + "/start.db", runCopy)) break;
        // Under callgrind started with --instr-atstart=no the replays are instrumented too, so
        // that the floor can be counted in instructions beside the payroll (a third of
        // ReplayPart's against PayEmployee's, with both toggled).
        CALLGRIND_START_INSTRUMENTATION;
        const Floor replay = ReplayLog(runCopy, floorDir + "/log");
        CALLGRIND_STOP_INSTRUMENTATION;
        if (run == 0 || replay.seconds < f.seconds) f = replay;
    }
    std::filesystem::remove_all(floorDir);
    const double floorPerPaycheck = 1000.0 * f.seconds / static_cast<double>(committed);
    state.counters["statements_per_paycheck"] = static_cast<double>(f.statements) / static_cast<double>(committed);
    state.counters["raw_floor_ms_per_paycheck"] = floorPerPaycheck;
    if (floorPerPaycheck > 0) state.counters["over_floor"] = perPaycheck / floorPerPaycheck;
    std::printf("raw SQLite floor: %.3f ms of processor time a paycheck (%ld statements, %ld texts, best of %d "
                "replays; %ld failed, %ld not bound); the payroll %.3f ms, %.2fx the floor; both payrolls ran %ld "
                "statements, with %ld and %ld looks at the data version (timed, logged)\n",
                floorPerPaycheck, f.statements, f.texts, kFloorRuns, f.failed, f.unbound, perPaycheck,
                floorPerPaycheck > 0 ? perPaycheck / floorPerPaycheck : 0.0, loggedStatements,
                TimedStatements().dataVersionLooks, loggedLooks);
}

// --floor-payroll=DIR: the payroll run again with its statements logged, for the floor. The
// timed run starts this program with VOSK_HOME at DIR/home, a copy of its home as it stood
// before its payroll; the employees DIR/ids lists are paid in that order, as the timed run paid
// them, under the system and with the payroll's own writes kept out of the change log, as there.
// The log goes to DIR/log, the statements logged and the paychecks committed to DIR/count.
// Exits 0 when every employee was paid.
int LogPayroll(const std::string& dir) {
    std::vector<std::string> ids;
    if (std::FILE* list = std::fopen((dir + "/ids").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, list)) {
            std::string id(line);
            while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
            if (!id.empty()) ids.push_back(id);
        }
        std::fclose(list);
    }
    IKVTEntity *system = nullptr, *company = nullptr;
    try {
        World::OpenCompany(system, company);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    Log().out = std::fopen((dir + "/log").c_str(), "wb");
    if (!Log().out || ids.empty()) return 1;
    long committed = 0, failed = 0;
    {
        _bstr_t calendar(kCalendar), progId("VoskEmployee.Employee");
        vosk::voskole::ChangeLogPause stepsOwnWrites;
        for (const std::string& id : ids) {
            const long n = PayEmployee(company, progId, calendar, id);
            if (n < 0)
                ++failed;
            else
                committed += n;
        }
    }
    const bool written = std::fclose(Log().out) == 0;
    Log().out = nullptr;
    company->Release();
    system->Release();
    vosk::voskole::CloseThreadConnections();
    std::FILE* count = std::fopen((dir + "/count").c_str(), "w");
    if (!count) return 1;
    std::fprintf(count, "%ld %ld %ld\n", LoggedStatements().runs, LoggedStatements().dataVersionLooks, committed);
    return std::fclose(count) == 0 && written && failed == 0 ? 0 : 1;
}

// One pass over the whole company: the entries become history once, so the run is not repeated.
BENCHMARK(BM_Payroll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --queue-workers=1,2,4,8: this program once for each count, with the same arguments but that
// count (each builds its own company, so each pays the same payroll from the same start), then
// the figures side by side: the calculation's wall time (the workers' part of the queue run; the
// calculation step of the chain), paychecks a second in it, the speed against the first count,
// the workers' processor time a paycheck and, for the chain, the steps after the calculation. On
// a server (--backend=postgresql) the same counts are run on a database file too, one back end
// after the other for each count, and the table sets them beside each other: the server's round
// trips and processor time a paycheck, and its rate over SQLite's, count by count and best
// against best.
int CompareWorkerCounts(int argc, char** argv) {
    char dir[] = "/tmp/payroll-bench-workers-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string summary = std::string(dir) + "/figures.txt";
    setenv("VOSK_BENCH_WORKERS_SUMMARY", summary.c_str(), 1);
    const bool beside = !g_pg.empty();
    // one run of this program: its line of figures (the count's alone when it gave none)
    auto run = [&](int workers, bool onFile) {
        std::vector<std::string> args{"/proc/self/exe"};
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (a.rfind("--queue-workers=", 0) == 0) a = "--queue-workers=" + std::to_string(workers);
            if (onFile && a == "--backend=postgresql") a = "--backend=sqlite";
            args.push_back(a);
        }
        std::remove(summary.c_str());
        std::fflush(stdout);
        std::vector<double> row;
        pid_t pid = fork();
        if (pid < 0) return row;
        if (pid == 0) {
            std::vector<char*> raw;
            for (std::string& a : args) raw.push_back(a.data());
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (std::FILE* f = std::fopen(summary.c_str(), "r")) {
            double v[7];
            if (std::fscanf(f, "%lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) == 7)
                row.assign(v, v + 7);
            std::fclose(f);
        }
        if (row.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("the run with %d worker%s on %s gave no figures\n", workers, workers == 1 ? "" : "s",
                        onFile ? "SQLite" : g_pg.empty() ? "SQLite" : "PostgreSQL");
            row = {static_cast<double>(workers), 0, 0, 0, 0, -1, -1};
        }
        return row;
    };
    std::vector<std::vector<double>> rows, files;
    for (int workers : g_workerCounts) {
        rows.push_back(run(workers, false));
        if (beside) files.push_back(run(workers, true));
    }
    std::remove(summary.c_str());
    rmdir(dir);
    unsetenv("VOSK_BENCH_WORKERS_SUMMARY");
    auto rate = [](const std::vector<double>& r) { return r[2] > 0 ? 1000.0 * r[1] / r[2] : 0.0; };
    std::printf("\n%s, %d employees, %s:\n", g_chain ? "the chain" : "the calculation through the queue", g_employees,
                g_pg.empty() ? "SQLite" : "PostgreSQL beside SQLite");
    std::printf("  %7s %9s %12s %12s %9s %14s", "workers", "paychecks", "calc ms", "paychecks/s", "speed", "cpu ms/paycheck");
    if (beside) std::printf(" %12s %14s %14s %9s %11s", "round trips", "server ms", "SQLite pc/s", "speed", "server/file");
    if (g_chain) std::printf("   after calc ms");
    std::printf("\n");
    const double first = !rows.empty() ? rate(rows[0]) : 0, firstFile = !files.empty() ? rate(files[0]) : 0;
    double best = 0, bestFile = 0;
    bool failed = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        failed = failed || r[2] <= 0;
        best = std::max(best, rate(r));
        std::printf("  %7.0f %9.0f %12.0f %12.1f %8.2fx %14.3f", r[0], r[1], r[2], rate(r), first > 0 ? rate(r) / first : 0.0,
                    r[4]);
        if (beside) {
            const auto& f = files[i];
            failed = failed || f[2] <= 0;
            bestFile = std::max(bestFile, rate(f));
            std::printf(" %12.2f %14.3f %14.1f %8.2fx %10.2fx", r[5], r[6], rate(f), firstFile > 0 ? rate(f) / firstFile : 0.0,
                        rate(f) > 0 ? rate(r) / rate(f) : 0.0);
        }
        if (g_chain) std::printf("   %14.0f", r[3]);
        std::printf("\n");
    }
    if (beside && bestFile > 0)
        std::printf("  the server's best %.1f paychecks a second against SQLite's best %.1f: %.2fx\n", best, bestFile,
                    best / bestFile);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        g_self = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]);
    }
    // SQLite's memory counts off, as the SQL layer turns them off at its first open: the trace's
    // registration below sets SQLite up, after which the layer could no longer turn them off, and
    // every allocation of the payroll and of the replays would take the counts' global lock.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (argc == 2 && std::strncmp(argv[1], "--floor-payroll=", 16) == 0) {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceConnection));
        return LogPayroll(argv[1] + 16);
    }
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--employees=", 12) == 0)
            g_employees = std::atoi(argv[i] + 12);
        else if (std::strncmp(argv[i], "--queue-workers=", 16) == 0) {
            g_queueWorkers = std::atoi(argv[i] + 16);
            for (const char* p = argv[i] + 16; *p;) {
                char* end = nullptr;
                const long count = std::strtol(p, &end, 10);
                if (end == p || count < 1 || count > 64 || (*end && *end != ',')) {
                    std::fprintf(stderr, "--queue-workers takes counts from 1 to 64, separated by commas\n");
                    return 2;
                }
                g_workerCounts.push_back(static_cast<int>(count));
                p = *end ? end + 1 : end;
            }
        }
        else if (std::strncmp(argv[i], "--pay-first=", 12) == 0)
            g_payFirst = std::atoi(argv[i] + 12);
        else if (std::strcmp(argv[i], "--no-floor") == 0)
            g_floor = false;
        else if (std::strcmp(argv[i], "--chain") == 0)
            g_chain = true;
        else if (std::strcmp(argv[i], "--year-end") == 0)
            g_yearEnd = true;
        else if (std::strcmp(argv[i], "--one-by-one") == 0)
            g_oneByOne = true;
        else if (std::strcmp(argv[i], "--backend=postgresql") == 0) {
            const char* server = std::getenv("VOSK_PG");
            if (!server || !*server) {
                std::printf("skipped: --backend=postgresql needs VOSK_PG, the server's connection text "
                            "(scripts/pg.sh run starts a server and sets it)\n");
                return 77;
            }
            g_pg = server;
        } else if (std::strcmp(argv[i], "--backend=sqlite") == 0)
            g_pg.clear();
        else
            rest.push_back(argv[i]);
    }
    if (g_workerCounts.size() > 1) return CompareWorkerCounts(argc, argv);
    // The floor replays the statements through SQLite: a run on the file only.
    if (g_queueWorkers > 0 || g_chain || g_yearEnd || !g_pg.empty()) g_floor = false;
    if (std::getenv("VOSK_BENCH_SQL_PROFILE") || g_floor)
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceConnection));
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    // A switch neither this program nor the benchmark library knows (a misspelt back end) is an
    // error, not a run of something else.
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak memory: %.1f MB for %d employees\n", PeakMegabytes(), g_employees);
    if (!g_pg.empty() && std::getenv("VOSK_BENCH_SQL_PROFILE")) ServerStatements().Print();
    if (std::getenv("VOSK_BENCH_SQL_PROFILE")) Profile().Print(std::atoi(std::getenv("VOSK_BENCH_SQL_PROFILE")) > 1 ? std::atoi(std::getenv("VOSK_BENCH_SQL_PROFILE")) : 25);
    TheWorld().Close();
    return 0;
}
