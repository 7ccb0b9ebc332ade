// The ACH steps of one payroll on the database: the transfers made from the payroll's deposit
// lines (DunMarsh_GenAchTransactions, in one transaction as the transaction step runs it), gathered
// into the payroll's batch, then the NACHA file written by the file step (VoskProcPayroll.CreateAch,
// run as a job in this process): entries, trace numbers, ledger postings and the file's row.
//
// The world: a company of N employees (10,000; --employees=N) with three deposits each, and K
// earlier payrolls' transfers already in the table (0 and 26), each with its file row and trace
// numbers, made by set-based SQL. Each round removes the payroll's transfers, row, ledger entries
// and file (not timed) and runs both steps. The figure is entries a second; it should not move
// with K. On PostgreSQL `server_ms` is the server's processor time a round (its processes on
// this machine, read from /proc), which the machine's load moves far less than the wall time.
//
//   ach_step_bench [--employees=N] [--backend=postgresql] [benchmark options]
//
// --backend=postgresql runs on a database of the server VOSK_PG names (scripts/pg.sh run);
// without VOSK_PG it exits 77 (skipped).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "outside/jobs/progress.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/run.h"

namespace fs = std::filesystem;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

namespace {

int g_employees = 10000;
constexpr int kDepositsEach = 3;
constexpr const char* kPayroll = "BCO-NOW";

// The numbers 0 .. 99,999 as a table, for set-based rows.
const char* kNumbers =
    "(SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d AS i FROM "
    "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) AS a (d) CROSS JOIN "
    "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) AS b (d) CROSS JOIN "
    "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) AS c (d) CROSS JOIN "
    "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) AS e (d) CROSS JOIN "
    "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) AS f (d))";

// A value of the connection text VOSK_PG names ("Server=/tmp/x;Port=5432;…"), or "".
std::string ServerSetting(const std::string& name) {
    const char* text = std::getenv("VOSK_PG");
    if (!text) return "";
    const std::string all = std::string(";") + text;
    const std::size_t at = all.find(";" + name + "=");
    if (at == std::string::npos) return "";
    const std::size_t from = at + name.size() + 2;
    return all.substr(from, all.find(';', from) - from);
}

// User and system time of a process from its /proc stat line, in clock ticks: its own, and
// (`reaped`) that of its children it has waited for.
bool ProcessTicks(const std::string& pid, long long* own, long long* reaped, std::string* parent) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(line.substr(close + 2));
    std::string f[15];
    for (std::string& x : f) fields >> x;
    if (!fields) return false;
    *parent = f[1];
    *own = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
    *reaped = std::atoll(f[13].c_str()) + std::atoll(f[14].c_str());
    return true;
}

// The database server's processor time so far, in seconds, when it listens on a socket folder
// of this machine: the server's processes and the connections' processes that have ended. The
// machine is shared and loaded, so the server's wall time is mostly waiting for a processor;
// its processor time is the steps' cost. -1 when it cannot be read.
double ServerCpuSeconds() {
    const std::string dir = ServerSetting("Server");
    if (dir.empty() || dir[0] != '/') return -1;
    const std::string port = ServerSetting("Port").empty() ? "5432" : ServerSetting("Port");
    std::ifstream lock(dir + "/.s.PGSQL." + port + ".lock");
    std::string server;
    if (!std::getline(lock, server) || server.empty()) return -1;
    long long own = 0, reaped = 0;
    std::string parent;
    if (!ProcessTicks(server, &own, &reaped, &parent)) return -1;
    long long ticks = own + reaped;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        long long childOwn = 0, childReaped = 0;
        if (ProcessTicks(pid, &childOwn, &childReaped, &parent) && parent == server) ticks += childOwn + childReaped;
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct World {
    std::unique_ptr<vosk::fixtures::TestHome> home;
    fs::path out;
};

// The company, its set-ups, the payroll's checks and deposit lines, and `earlier` payrolls'
// transfers with their files.
void Build(World& w, int earlier) {
    w.home = std::make_unique<vosk::fixtures::TestHome>();
    vosk::fixtures::RegisterComponents();
    const vosk::test::RunResult reg =
        vosk::test::RunProgram(VOSK_REGSVR_PATH, {VOSK_PROCPAYROLL_PATH}, w.home->path() + "/regsvr.out");
    if (reg.status != 0) throw std::runtime_error("vosk-regsvr: " + reg.output);
    w.out = fs::path(w.home->path()) / "bank";
    fs::create_directories(w.out);
    const std::string n = std::to_string(g_employees);
    RunSql("INSERT INTO Company (co, name) VALUES ('BCO', 'Bench Foods')\n"
           "INSERT INTO SBankAccount (accountId, transit, account, accountType, postGL)\n"
           "VALUES ('SB-TRUST', '322271627', '000987654321', 1, 1)\n"
           "INSERT INTO CTransfer (co, kind, startDate, accountId) VALUES ('BCO', 'DirDep', '2020-01-01', 'SB-TRUST')\n"
           "INSERT INTO SAchSetup (setupId, outputDirectory, fileName, immediateDestination,\n"
           "                       immediateDestinationName, immediateOrigin, immediateOriginName, fileIdModifier,\n"
               "                       originatingDFI)\n"
           "VALUES ('MAIN', '" + w.out.string() + "', 'now.ach', '091000019', 'FIRST BANK', '1941234567',\n"
           "        'PAYROLL BUREAU', 'A', '091000019')\n"
           "INSERT INTO CCalendar (co, calendarId, checkDate) VALUES ('BCO', '" + kPayroll + "', '2024-12-20')\n"
           "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, IsVoid, net, TRANS)\n"
           "SELECT 'BCO', CAST(1000 + i AS varchar(10)), '2024-12-20', '" + kPayroll + "', 0, 900,\n"
           "       'BBBBBBBB-0000-0000-0000-' + RIGHT('000000000000' + CAST(i AS varchar(12)), 12)\n"
           "FROM " + kNumbers + " AS n WHERE i < " + n + "\n"
           "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account)\n"
           "SELECT h.TRANS, 'BCO', 'D', CASE WHEN k.j = 2 THEN 'PPD32' ELSE 'PPD22' END, 100 * k.j + 0.25,\n"
           "       '121000248', h.id + '-' + CAST(k.j AS varchar(2))\n"
           "FROM EPayHist h CROSS JOIN (VALUES (1), (2), (3)) AS k (j) WHERE h.CALENDARID = '" + kPayroll + "'");
    for (int p = 0; p < earlier; ++p) {
        const std::string cal = "BCO-" + std::to_string(p);
        RunSql("INSERT INTO CCalendar (co, calendarId, checkDate) VALUES ('BCO', '" + cal + "', '2024-01-05')\n"
               "INSERT INTO CAchTransfers (co, calendarId, achBatch, status, amount, entrydesc, identification, seq,\n"
               "  transCode, transit, account, name, entryType, discretionary, effectiveDate, creditAmount,\n"
               "  debitAmount, skipFlag, sourceGuid, reference, traceNumber)\n"
               "SELECT 'BCO', '" + cal + "', '" + cal + "', 'new', 100, 'DirDep', CAST(1000 + i / 3 AS varchar(10)),\n"
               "  " + std::to_string(3 * p + 1) + ", '22', '121000248', CAST(i AS varchar(12)), 'Payee', 'Pay', '',\n"
               "  '2024-01-05', 100, 0, 0, CAST(NEWID() AS varchar(40)), CAST(NEWID() AS varchar(40)),\n"
               "  '94123456' + RIGHT('0000000' + CAST(i + 1 AS varchar(7)), 7)\n"
               "FROM " + kNumbers + " AS n WHERE i < " + std::to_string(g_employees * kDepositsEach) + "\n"
               "INSERT INTO CAchTransfersFile (achBatch, achFileName, published) VALUES ('" + cal + "', '/old/" +
               cal + ".ach', 1)");
    }
}

void ClearPayroll(const World& w) {
    RunSql(std::string("DELETE FROM CAchTransfers WHERE calendarId = '") + kPayroll + "'\n" +
           "DELETE FROM CAchTransfersFile WHERE achBatch = '" + kPayroll + "'\n" +
           "DELETE FROM SBGLEntry WHERE calendarId = '" + kPayroll + "'");
    for (const auto& e : fs::directory_iterator(w.out)) fs::remove(e.path());
}

void AchSteps(benchmark::State& state) {
    const int earlier = static_cast<int>(state.range(0));
    const char* backend = std::getenv("VOSK_TEST_BACKEND");
    const bool backendIsServer = backend && std::strcmp(backend, "postgresql") == 0;
    World w;
    try {
        Build(w, earlier);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    CPropertiesBlock block;
    block.SetAt("AchBatch", kPayroll);
    block.SetAt("AchSetup", "MAIN");
    const std::string properties = static_cast<const char*>(block.Pack());
    long long entries = 0;
    // Each step's wall time over the rounds, shown beside the figure: the step that grows with the
    // earlier payrolls shows there.
    double transferSeconds = 0, fileSeconds = 0, serverSeconds = 0;
    bool serverMeasured = true;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        state.PauseTiming();
        ClearPayroll(w);
        const double serverBefore = ServerCpuSeconds();
        state.ResumeTiming();
        const Clock::time_point started = Clock::now();
        // The transaction step's work, then the payroll's batch as the company's hook names it.
        RunSql(std::string("BEGIN TRAN\nEXEC DunMarsh_GenAchTransactions '") + kPayroll + "'\nCOMMIT\n" +
               "UPDATE CAchTransfers SET achBatch = calendarId WHERE calendarId = '" + kPayroll +
               "' AND achBatch IS NULL");
        const Clock::time_point transfersMade = Clock::now();
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create(vosk::jobs::ProgressOutput::Silent);
        vosk::jobs::RunRequest request;
        request.progId = "VoskProcPayroll.CreateAch";
        request.co = "BCO";
        request.properties = properties;
        request.record = false;
        const vosk::jobs::RunOutcome outcome = vosk::jobs::RunJob(request, progress);
        progress->Release();
        transferSeconds += std::chrono::duration<double>(transfersMade - started).count();
        fileSeconds += std::chrono::duration<double>(Clock::now() - transfersMade).count();
        if (!outcome.ok) {
            state.SkipWithError(("the file step failed: " + outcome.message).c_str());
            return;
        }
        state.PauseTiming();
        const double serverAfter = ServerCpuSeconds();
        serverMeasured = serverMeasured && serverBefore >= 0 && serverAfter >= 0;
        serverSeconds += serverAfter - serverBefore;
        entries += std::stoll(QueryText(std::string("SELECT COUNT(*) FROM CAchTransfers WHERE achBatch = '") +
                                        kPayroll + "' AND traceNumber IS NOT NULL"));
        state.ResumeTiming();
    }
    state.counters["entries"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
    state.counters["employees"] = g_employees;
    const double rounds = static_cast<double>(state.iterations());
    state.counters["transfers_ms"] = 1000 * transferSeconds / rounds;
    state.counters["file_ms"] = 1000 * fileSeconds / rounds;
    if (serverMeasured && backendIsServer) state.counters["server_ms"] = 1000 * serverSeconds / rounds;
}

}  // namespace

BENCHMARK(AchSteps)->ArgName("earlierPayrolls")->Arg(0)->Arg(26)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--employees=", 12) == 0) {
            g_employees = std::atoi(argv[i] + 12);
        } else if (std::strcmp(argv[i], "--backend=postgresql") == 0) {
            const char* server = std::getenv("VOSK_PG");
            if (!server || !*server) {
                std::printf("skipped: --backend=postgresql needs VOSK_PG (scripts/pg.sh run starts a server)\n");
                return 77;
            }
            ::setenv("VOSK_TEST_BACKEND", "postgresql", 1);
        } else {
            continue;
        }
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    if (g_employees < 1 || g_employees > 33333) {
        std::fprintf(stderr, "--employees must be 1 to 33,333\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
