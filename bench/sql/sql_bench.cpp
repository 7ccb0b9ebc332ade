// Inserting 100,000 rows in one transaction through CKVTDatabase::ExecuteSQL and reading them
// back through CKVTRecordset, beside raw SQLite doing the same work (one statement prepared once
// with each row's values bound, then one query read as text). Rows per second appear as items_per_second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "platform/sql/sql.h"

namespace {

constexpr int kRows = 100000;
namespace fs = std::filesystem;

// The benchmark's databases live in one folder of the temporary directory, removed at the end.
fs::path BenchDir() { return fs::temp_directory_path() / ("vosk-sql-bench-" + std::to_string(getpid())); }

std::string FreshPath(const char* tag) {
    fs::path dir = BenchDir();
    fs::create_directories(dir);
    std::string path = (dir / (std::string(tag) + ".db")).string();
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(path + s);
    vosk::sql::CreateEmptyDatabase(path);
    return path;
}

std::string InsertText(int i) {
    char buf[200];
    std::snprintf(
        buf, sizeof buf,
        "INSERT INTO BenchRows (k, name, amount, checkDate) VALUES (%d, 'Name %d', %d.25, '01/%02d/2024')", i,
        i, i, i % 28 + 1);
    return buf;
}

const char kCreate[] =
    "CREATE TABLE BenchRows (k int PRIMARY KEY, name varchar(40), amount money, checkDate datetime)";

void LayerInsert(CKVTDatabase& db) {
    db.BeginTrans();
    for (int i = 0; i < kRows; ++i) db.ExecuteSQL(InsertText(i).c_str());
    db.CommitTrans();
}

void BM_LayerInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string path = FreshPath("layer");
        auto db = std::make_unique<CKVTDatabase>(("Driver=SQLite;Database=" + path).c_str(), "");
        db->ExecuteSQL(kCreate);
        state.ResumeTiming();
        LayerInsert(*db);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LayerInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LayerRead(benchmark::State& state) {
    std::string path = FreshPath("layer-read");
    CKVTDatabase db(("Driver=SQLite;Database=" + path).c_str(), "");
    db.ExecuteSQL(kCreate);
    LayerInsert(db);
    for (auto _ : state) {
        CKVTRecordset rs(&db);
        rs.Open("SELECT k, name, amount, checkDate FROM BenchRows ORDER BY k");
        CString text;
        long n = 0;
        while (!rs.IsEOF()) {
            for (short c = 0; c < 4; ++c) rs.GetFieldValue(c, text);
            ++n;
            rs.MoveNext();
        }
        if (n != kRows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LayerRead)->Unit(benchmark::kMillisecond)->Iterations(3);

sqlite3* RawOpen(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE BenchRows (k int PRIMARY KEY, name varchar(40) COLLATE NOCASE, amount money, "
                 "checkDate datetime)",
                 nullptr, nullptr, nullptr);
    return db;
}

// The same rows through one statement prepared once, each row's values bound to it (as the
// layer keeps one prepared statement for the texts of one shape and binds their literals): the
// amount as whole units of money's scale and the date in the stored form, as the layer stores them.
void RawInsert(sqlite3* db) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO BenchRows (k, name, amount, checkDate) VALUES (?1, ?2, ?3, ?4)", -1, &st,
                       nullptr);
    char name[32], date[32];
    for (int i = 0; i < kRows; ++i) {
        std::snprintf(name, sizeof name, "Name %d", i);
        std::snprintf(date, sizeof date, "2024-01-%02d 00:00:00.000", i % 28 + 1);
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_text(st, 2, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(i) * 10000 + 2500);
        sqlite3_bind_text(st, 4, date, -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_RawSqliteInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = RawOpen(FreshPath("raw"));
        state.ResumeTiming();
        RawInsert(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawSqliteRead(benchmark::State& state) {
    sqlite3* db = RawOpen(FreshPath("raw-read"));
    RawInsert(db);
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT k, name, amount, checkDate FROM BenchRows ORDER BY k", -1, &st,
                           nullptr);
        long n = 0;
        std::string text;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 4; ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                text.assign(t ? reinterpret_cast<const char*>(t) : "");
            }
            ++n;
        }
        sqlite3_finalize(st);
        if (n != kRows) state.SkipWithError("wrong row count");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawSqliteRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// One statement text run again and again: the translation is cached by text, so this
// measures the layer's cost per call without parsing.
void BM_LayerRepeatedStatement(benchmark::State& state) {
    std::string path = FreshPath("repeat");
    auto conn = vosk::sql::Connect("Driver=SQLite;Database=" + path);
    conn->Execute(kCreate);
    conn->Execute("INSERT INTO BenchRows VALUES (1, 'a', 1, '01/01/2024')");
    for (auto _ : state) {
        auto r = conn->Execute("SELECT name FROM BenchRows WHERE k = 1 AND checkDate >= '01/01/2024'");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerRepeatedStatement);

// The console's report, then the layer against raw SQLite side by side for the same work, in
// wall time and in CPU time (the steadier figure on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the ratios are of the medians (reported after the single runs).
        for (const Run& r : runs)
            if (!r.error_occurred && (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median"))
                times_[r.run_name.str()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %14s %14s %8s %14s %14s %8s\n", "work", "layer", "raw SQLite", "ratio", "layer CPU",
                    "raw CPU", "ratio");
        for (const char* work : {"Insert", "Read"}) {
            auto layer = Find(std::string("BM_Layer") + work), raw = Find(std::string("BM_RawSqlite") + work);
            if (layer.first > 0 && raw.first > 0 && raw.second > 0)
                std::printf("%-10s %11.1f ms %11.1f ms %7.2fx %11.1f ms %11.1f ms %7.2fx\n", work, layer.first,
                            raw.first, layer.first / raw.first, layer.second, raw.second, layer.second / raw.second);
        }
    }

private:
    std::pair<double, double> Find(const std::string& prefix) const {
        for (const auto& [name, time] : times_)
            if (name.rfind(prefix + "/", 0) == 0 || name == prefix) return time;
        return {0, 0};
    }
    std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(BenchDir(), ignored);
    return 0;
}
