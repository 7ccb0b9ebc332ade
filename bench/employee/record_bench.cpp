// The record path against raw SQLite doing the same statements, one employee at a time, in a
// company of 2,000 employees (each with 20 rates and 2 deductions) in a private runtime home:
//
//   Load          an employee by key through the company (object creation and load)
//   LoadSave      load, change one field, save (each save its own commit), in number order
//   ScatteredLoad an employee by key in a scattered order, one field read
//   ScatteredLoadSave  load, change one field, save, in a scattered order
//   ChildList     load and read its 20 rates
//   EveryList     Rates and Deductions of every employee, with the company's quick-list helper
//                 (one query per class) and without it (ForceReloadOfCachedItems: one per employee)
//
// The Raw twins run the same statements on the same file through SQLite itself, prepared once. The
// ratios (ours / raw, and without / with the helper) are printed after the table.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "tests/fixtures/fixtures.h"

namespace {

constexpr int kEmployees = 2000;
constexpr int kRates = 20;

std::string IdOf(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%6d", 10000 + n);
    return b;
}

struct World {
    std::unique_ptr<vosk::fixtures::TestHome> home;
    IKVTEntity* company = nullptr;
    sqlite3* raw = nullptr;
    bool ready = false;

    World() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        home = std::make_unique<vosk::fixtures::TestHome>();
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany();
        void* lib = dlopen(EMPLOYEE_SERVER_PATH, RTLD_NOW);
        auto reg = lib ? reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer")) : nullptr;
        if (!reg || FAILED(reg())) return;
        std::string sql = "BEGIN TRANSACTION\n";
        for (int n = 0; n < kEmployees; ++n) {
            std::string id = IdOf(n);
            sql += "INSERT INTO EInfo (co, ID, firstname, lastname, ssn, empStatus, payFrequency, email) SELECT co, '" +
                   id + "', firstname, lastname, ssn, empStatus, payFrequency, email FROM EInfo WHERE co = 'TST' AND ID = '100'\n";
            for (int r = 0; r < kRates; ++r)
                sql += "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '" + id + "', 'R" + std::to_string(r) +
                       "', " + std::to_string(10 + r) + ")\n";
            sql += "INSERT INTO EDed (co, ID, dcode) VALUES ('TST', '" + id + "', 'MED')\n";
            sql += "INSERT INTO EDed (co, ID, dcode) VALUES ('TST', '" + id + "', 'UW')\n";
        }
        sql += "COMMIT TRANSACTION\n";
        vosk::fixtures::RunSql(sql);
        CLSID clsid{};
        if (FAILED(CLSIDFromProgID(u"VoskCompany.Company", &clsid))) return;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&company))))
            return;
        if (FAILED(company->Load(_bstr_t("TST"), 0))) return;
        if (sqlite3_open_v2(home->DatabasePath().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
        // Commits as the SQL layer's connections make them: in the write-ahead log without a sync
        // of the disk at each one.
        sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        // The project's collation, so the raw statements compare as ours do.
        sqlite3_create_collation(raw, "VOSK_CI", SQLITE_UTF8, nullptr,
                                 [](void*, int a, const void* x, int b, const void* y) {
                                     int n = a < b ? a : b;
                                     int c = sqlite3_strnicmp(static_cast<const char*>(x),
                                                              static_cast<const char*>(y), n);
                                     return c != 0 ? c : a - b;
                                 });
        ready = true;
        // The first load and save of the process make the classes' tables and the statements:
        // made here, so that no benchmark's figure (or an instruction count) carries them.
        for (int n = 0; n < 8; ++n) {
            IKVTEmployee* e = Employee(IdOf(n * 211 % kEmployees));
            if (!e) continue;
            BSTR name = nullptr;
            e->get_Field(_bstr_t("lastname"), &name);
            SysFreeString(name);
            if (n == 0) e->SaveChanges();
            e->Release();
        }
    }
    ~World() { Close(); }
    // Ends the world while the servers are still loaded (main calls it before returning).
    void Close() {
        if (company) company->Release();
        company = nullptr;
        if (raw) sqlite3_close(raw);
        raw = nullptr;
        vosk::voskole::CloseThreadConnections();
        home.reset();
    }

    // (kept out of line, as Drain and Bind are, so that callgrind counts one call an iteration)
    [[gnu::noinline]] IKVTEmployee* Employee(const std::string& id) {
        IDispatch* disp = nullptr;
        if (FAILED(company->GetEntity(_bstr_t("VoskEmployee.Employee"), _bstr_t(id.c_str()), 0, &disp)) || !disp)
            return nullptr;
        IKVTEmployee* e = nullptr;
        disp->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&e));
        disp->Release();
        return e;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// Reads every column of every row, as a caller of SQLite would to fill its records.
[[gnu::noinline]] int Drain(sqlite3_stmt* s) {
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(s, c)); break;
                case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(s, c)); break;
                case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(s, c)); break;
                default: break;
            }
        }
    }
    sqlite3_reset(s);
    return rows;
}

sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(TheWorld().raw, sql, -1, &s, nullptr);
    return s;
}

[[gnu::noinline]] void Bind(sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

const char* kLoadSql = "SELECT * FROM EInfo WHERE id = ?1 COLLATE VOSK_CI AND CO = ?2 COLLATE VOSK_CI ORDER BY id";
// The rate list is read in the class's default order (rate code, start date), as ours is.
const char* kRatesSql =
    "SELECT * FROM ERate WHERE CO = ?1 COLLATE VOSK_CI AND ID = ?2 COLLATE VOSK_CI ORDER BY rateCode, startDate";

void BM_Load(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError("no world");
    int n = 0;
    for (auto _ : state) {
        IKVTEmployee* e = w.Employee(IdOf(n++ % kEmployees));
        if (!e) return state.SkipWithError("load failed");
        e->Release();
    }
    state.SetItemsProcessed(state.iterations());
}

// The orders the employees are taken in, the n-th step's employee number: the number order, and
// a scattered one in which each step moves 773 numbers on (prime to the company's size, so every
// employee comes once a round), up or down the number order by turns.
int InOrder(int n) { return n % kEmployees; }
int ScatteredOf(int n) { return static_cast<int>((static_cast<long>(n) * 773) % kEmployees); }

// The value the n-th save writes: different on every iteration, so each save changes the row
// (a value the employee already holds would be no change, and the save would write nothing).
std::string MiddleName(int n) { return "M" + std::to_string(n); }

// The raw load of one employee an iteration, taken in `Order`.
template <int (*Order)(int)>
void LoadRaw(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError("no world");
    sqlite3_stmt* s = Prepare(kLoadSql);
    int n = 0;
    for (auto _ : state) {
        Bind(s, 1, IdOf(Order(n++)));
        Bind(s, 2, "TST");
        if (Drain(s) != 1) return state.SkipWithError("raw load failed");
    }
    sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations());
}

// Load, change one field, save, one employee an iteration taken in `Order`.
template <int (*Order)(int)>
void LoadSave(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError("no world");
    int n = 0;
    for (auto _ : state) {
        IKVTEmployee* e = w.Employee(IdOf(Order(n)));
        if (!e) return state.SkipWithError("load failed");
        e->put_Field(_bstr_t("middlename"), _bstr_t(MiddleName(n).c_str()));
        if (FAILED(e->SaveChanges())) return state.SkipWithError("save failed");
        e->Release();
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}

// The raw twin of LoadSave: the load statement (its row's GUID kept), then the update by GUID.
template <int (*Order)(int)>
void LoadSaveRaw(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError("no world");
    sqlite3_stmt* load = Prepare(kLoadSql);
    sqlite3_stmt* save = Prepare("UPDATE EInfo SET middlename = ?1 WHERE GUIDFIELD = ?2");
    int n = 0;
    for (auto _ : state) {
        Bind(load, 1, IdOf(Order(n)));
        Bind(load, 2, "TST");
        std::string guid;
        if (sqlite3_step(load) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(load); ++c)
                if (sqlite3_stricmp(sqlite3_column_name(load, c), "GUIDFIELD") == 0)
                    guid = reinterpret_cast<const char*>(sqlite3_column_text(load, c));
                else
                    benchmark::DoNotOptimize(sqlite3_column_text(load, c));
        }
        sqlite3_reset(load);
        Bind(save, 1, MiddleName(n));
        Bind(save, 2, guid);
        if (sqlite3_step(save) != SQLITE_DONE) return state.SkipWithError("raw save failed");
        sqlite3_reset(save);
        ++n;
    }
    sqlite3_finalize(load);
    sqlite3_finalize(save);
    state.SetItemsProcessed(state.iterations());
}

void BM_LoadRaw(benchmark::State& state) { LoadRaw<InOrder>(state); }
void BM_LoadSave(benchmark::State& state) { LoadSave<InOrder>(state); }
void BM_LoadSaveRaw(benchmark::State& state) { LoadSaveRaw<InOrder>(state); }

void BM_ScatteredLoad(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError("no world");
    int n = 0;
    for (auto _ : state) {
        IKVTEmployee* e = w.Employee(IdOf(ScatteredOf(n++)));
        if (!e) return state.SkipWithError("load failed");
        BSTR name = nullptr;
        if (FAILED(e->get_Field(_bstr_t("lastname"), &name)) || !name) return state.SkipWithError("read failed");
        SysFreeString(name);
        e->Release();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ScatteredLoadRaw(benchmark::State& state) { LoadRaw<ScatteredOf>(state); }
void BM_ScatteredLoadSave(benchmark::State& state) { LoadSave<ScatteredOf>(state); }
void BM_ScatteredLoadSaveRaw(benchmark::State& state) { LoadSaveRaw<ScatteredOf>(state); }

void BM_ChildList(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError("no world");
    int n = 0;
    for (auto _ : state) {
        IKVTEmployee* e = w.Employee(IdOf(n++ % kEmployees));
        if (!e) return state.SkipWithError("load failed");
        // Read afresh from the employee's own rows, as the raw twin does.
        e->put_ForceReloadOfCachedItems(1);
        IKVTCollection* rates = nullptr;
        if (FAILED(e->get_Rates(&rates))) return state.SkipWithError("list failed");
        LONG count = 0;
        rates->get_Count(&count);
        if (count != kRates) return state.SkipWithError("wrong list");
        rates->Release();
        e->Release();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ChildListRaw(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError("no world");
    sqlite3_stmt* load = Prepare(kLoadSql);
    sqlite3_stmt* rates = Prepare(kRatesSql);
    int n = 0;
    for (auto _ : state) {
        std::string id = IdOf(n++ % kEmployees);
        Bind(load, 1, id);
        Bind(load, 2, "TST");
        Drain(load);
        Bind(rates, 1, "TST");
        Bind(rates, 2, id);
        if (Drain(rates) != kRates) return state.SkipWithError("raw list failed");
    }
    sqlite3_finalize(load);
    sqlite3_finalize(rates);
    state.SetItemsProcessed(state.iterations());
}

// Rates and Deductions of every employee through a new company object, so the helper starts
// empty each time; state.range(0) is 1 with the helper, 0 without. Time per employee.
void BM_EveryList(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) return state.SkipWithError("no world");
    const bool quick = state.range(0) != 0;
    constexpr int kCompany = kEmployees;
    for (auto _ : state) {
        CLSID clsid{};
        CLSIDFromProgID(u"VoskCompany.Company", &clsid);
        IKVTEntity* company = nullptr;
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&company));
        company->Load(_bstr_t("TST"), 0);
        for (int n = 0; n < kCompany; ++n) {
            IDispatch* disp = nullptr;
            company->GetEntity(_bstr_t("VoskEmployee.Employee"), _bstr_t(IdOf(n).c_str()), 0, &disp);
            IKVTEmployee* e = nullptr;
            disp->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&e));
            disp->Release();
            if (!quick) e->put_ForceReloadOfCachedItems(1);
            IKVTCollection* c = nullptr;
            e->get_Rates(&c);
            c->Release();
            e->get_Deductions(&c);
            c->Release();
            e->Release();
        }
        company->Release();
    }
    state.SetItemsProcessed(state.iterations() * kCompany);
}

BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSaveRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScatteredLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScatteredLoadRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScatteredLoadSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScatteredLoadSaveRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChildList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChildListRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryList)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each run's time per item so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the ratios are of the medians (reported after the single runs).
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0 &&
                (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median"))
                perItem_[r.run_name.str()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
    }
    void Ratios() const {
        auto ratio = [&](const char* ours, const char* base, const char* what) {
            auto a = perItem_.find(ours), b = perItem_.find(base);
            if (a == perItem_.end() || b == perItem_.end() || b->second.first <= 0 || b->second.second <= 0) return;
            std::printf("%-40s %6.2fx %6.2fx\n", what, a->second.first / b->second.first,
                        a->second.second / b->second.second);
        };
        std::printf("\n%-40s %7s %7s\n", "ratios", "wall", "CPU");
        ratio("BM_Load", "BM_LoadRaw", "load by key / raw SQLite");
        ratio("BM_LoadSave", "BM_LoadSaveRaw", "load + change + save / raw SQLite");
        ratio("BM_ScatteredLoad", "BM_ScatteredLoadRaw", "scattered load, one field / raw SQLite");
        ratio("BM_ScatteredLoadSave", "BM_ScatteredLoadSaveRaw", "scattered load + save / raw SQLite");
        ratio("BM_ChildList", "BM_ChildListRaw", "child list of 20 / raw SQLite");
        ratio("BM_EveryList/0/iterations:3", "BM_EveryList/1/iterations:3", "every list: without / with helper");
    }

private:
    std::map<std::string, std::pair<double, double>> perItem_;  // wall and CPU time per run
};

}  // namespace

int main(int argc, char** argv) {
    // record_bench --loads=N: only builds the world and loads N employees by key, for counting the
    // system calls of a load (strace -c, compared with --loads=0).
    if (argc == 2 && std::string(argv[1]).rfind("--loads=", 0) == 0) {
        int loads = std::atoi(argv[1] + 8);
        World& w = TheWorld();
        if (!w.ready) return 1;
        for (int n = 0; n < loads; ++n) {
            IKVTEmployee* e = w.Employee(IdOf(n % kEmployees));
            if (!e) return 1;
            e->Release();
        }
        std::printf("%d loads\n", loads);
        w.Close();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Ratios();
    benchmark::Shutdown();
    TheWorld().Close();
    return 0;
}
