// Loading 10,000 rows of a 40-column table into a child collection, changing one field of each
// and saving the collection, through the entity framework; beside the same work done directly on
// the framework's connection (one query, then one parameterised UPDATE per row). Both run the
// saves in one transaction. Rows per second appear as items_per_second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/entityobject.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/sql/sql.h"

namespace {

constexpr int kRows = 10000;
namespace fs = std::filesystem;

class CBenchOwner : public CKVTEntityBase {
public:
    CBenchOwner() {
        TableName = "BenchOwner";
        KeyFieldName = "id";
        ParentFieldName1 = "co";
        GuidColumnName = "GUIDFIELD";
    }
};

class CBenchRow : public CKVTEntityBase {
public:
    CBenchRow() {
        TableName = "BenchWide";
        KeyFieldName = "code";
        ParentFieldName1 = "co";
        ParentFieldName2 = "ID";
        GuidColumnName = "GUIDFIELD";
        DefaultOrderBy = "order by code";
    }
};

const CLSID kRowClsid = MakeGuid("7b9e1d5f-6e2c-4a8b-8d4f-3c2e1f0a9b81");

void Register() {
    static bool done = [] {
        DWORD cookie = 0;
        CoRegisterClassObject(kRowClsid, new CKVTEntityClassFactory<CBenchRow>(), CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie);
        vosk::kvtmisc::SetProgIdResolver([](const char* progId, CLSID* clsid) -> HRESULT {
            *clsid = std::string(progId ? progId : "") == "Bench.Row" ? kRowClsid : GUID_NULL;
            return *clsid == GUID_NULL ? REGDB_E_CLASSNOTREG : S_OK;
        });
        return true;
    }();
    (void)done;
}

// A fresh database with one owner and kRows rows of 40 columns under it.
std::string FreshDatabase() {
    fs::path dir = fs::temp_directory_path() / ("vosk-voskole-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    static int n = 0;
    std::string path = (dir / ("b" + std::to_string(++n) + ".db")).string();
    vosk::sql::CreateEmptyDatabase(path);
    std::string dsn = "Driver=SQLite;Database=" + path;
    CKVTDatabase& db = vosk::voskole::Database(dsn.c_str());
    std::string create = "CREATE TABLE BenchWide (co varchar(10), ID varchar(10), code varchar(20)";
    for (int c = 1; c <= 36; ++c) {
        const char* type = c % 4 == 0   ? "datetime"
                           : c % 4 == 1 ? "decimal(12,2)"
                           : c % 4 == 2 ? "int"
                                        : "varchar(30)";
        create += ", f" + std::to_string(c) + " " + type;
    }
    create += ", GUIDFIELD varchar(36) PRIMARY KEY)";
    db.ExecuteSQL(create.c_str());
    db.ExecuteSQL(
        "CREATE TABLE BenchOwner (co varchar(10), id varchar(10), GUIDFIELD varchar(36) PRIMARY KEY)");
    db.ExecuteSQL("INSERT INTO BenchOwner VALUES ('C1', 'E1', 'O-1')");
    auto* conn = db.GetConnection();
    db.BeginTrans();
    std::string insert = "INSERT INTO BenchWide VALUES ('C1', 'E1', ?";
    for (int c = 1; c <= 36; ++c) insert += ", ?";
    insert += ", ?)";
    for (int i = 0; i < kRows; ++i) {
        std::vector<vosk::sql::Value> p;
        char code[16];
        std::snprintf(code, sizeof code, "R%06d", i);
        p.push_back(vosk::sql::Value::Text(code));
        for (int c = 1; c <= 36; ++c) {
            switch (c % 4) {
                case 0:
                    p.push_back(vosk::sql::Value::Date("2024-01-15 00:00:00.000"));
                    break;
                case 1:
                    p.push_back(vosk::sql::Value::Double(i + c * 0.25));
                    break;
                case 2:
                    p.push_back(vosk::sql::Value::Integer(i * c));
                    break;
                default:
                    p.push_back(vosk::sql::Value::Text("text " + std::to_string(c)));
            }
        }
        p.push_back(vosk::sql::Value::Text("G-" + std::to_string(i)));
        conn->Execute(insert, p);
    }
    db.CommitTrans();
    return dsn;
}

void BM_FrameworkLoadChangeSave(benchmark::State& state) {
    Register();
    for (auto _ : state) {
        state.PauseTiming();
        std::string dsn = FreshDatabase();
        IKVTEntity* owner = nullptr;
        CKVTEntityObject<CBenchOwner>::CreateInstance(&owner);
        static_cast<CKVTEntityObject<CBenchOwner>*>(owner)->m_strDSN = dsn.c_str();
        BSTR co = vosk::AllocBstrFromAnsi("co"), c1 = vosk::AllocBstrFromAnsi("C1"),
             e1 = vosk::AllocBstrFromAnsi("E1");
        owner->put_Field(co, c1);
        owner->Load(e1, 0);
        BSTR progId = vosk::AllocBstrFromAnsi("Bench.Row"), none = vosk::AllocBstrFromAnsi("0"),
             field = vosk::AllocBstrFromAnsi("f1");
        state.ResumeTiming();

        IKVTCollection* rows = nullptr;
        if (owner->get_XCollection(progId, none, &rows) != S_OK) state.SkipWithError("load failed");
        LONG count = 0;
        rows->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* row = nullptr;
            rows->get_ItemByIx(i, &row);
            row->put_FieldDouble(field, i + 0.5);
            row->Release();
        }
        CKVTDatabase& db = vosk::voskole::Database(dsn.c_str());
        db.BeginTrans();
        HRESULT hr = rows->Save();
        db.CommitTrans();
        if (hr != S_OK || count != kRows) state.SkipWithError("save failed");

        state.PauseTiming();
        rows->Release();
        owner->Release();
        for (BSTR b : {co, c1, e1, progId, none, field}) SysFreeString(b);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FrameworkLoadChangeSave)->Unit(benchmark::kMillisecond);

// Finding every one of the 10,000 rows of a loaded collection by its key.
void BM_FrameworkItemByKey(benchmark::State& state) {
    Register();
    std::string dsn = FreshDatabase();
    IKVTEntity* owner = nullptr;
    CKVTEntityObject<CBenchOwner>::CreateInstance(&owner);
    static_cast<CKVTEntityObject<CBenchOwner>*>(owner)->m_strDSN = dsn.c_str();
    BSTR co = vosk::AllocBstrFromAnsi("co"), c1 = vosk::AllocBstrFromAnsi("C1"),
         e1 = vosk::AllocBstrFromAnsi("E1");
    owner->put_Field(co, c1);
    owner->Load(e1, 0);
    BSTR progId = vosk::AllocBstrFromAnsi("Bench.Row"), none = vosk::AllocBstrFromAnsi("0");
    IKVTCollection* rows = nullptr;
    owner->get_XCollection(progId, none, &rows);
    std::vector<BSTR> keys;
    for (int i = 0; i < kRows; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "r%06d", (i * 7919) % kRows);
        keys.push_back(vosk::AllocBstrFromAnsi(code));
    }
    for (auto _ : state) {
        for (BSTR key : keys) {
            IKVTEntity* row = nullptr;
            if (rows->get_ItemByKey(key, &row) != S_OK) state.SkipWithError("lookup failed");
            row->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    for (BSTR b : keys) SysFreeString(b);
    rows->Release();
    owner->Release();
    for (BSTR b : {co, c1, e1, progId, none}) SysFreeString(b);
}
BENCHMARK(BM_FrameworkItemByKey)->Unit(benchmark::kMillisecond);

void BM_DirectLoadChangeSave(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string dsn = FreshDatabase();
        state.ResumeTiming();

        CKVTDatabase& db = vosk::voskole::Database(dsn.c_str());
        auto* conn = db.GetConnection();
        auto r = conn->Execute("SELECT * FROM BenchWide WHERE co = 'C1' AND ID = 'E1' ORDER BY code");
        auto& set = r.resultSets[0];
        std::size_t guid = set.columns.size() - 1;
        db.BeginTrans();
        for (std::size_t i = 0; i < set.rows.size(); ++i) {
            conn->Execute("UPDATE BenchWide SET f1 = ? WHERE GUIDFIELD = ?",
                          {vosk::sql::Value::Double(static_cast<double>(i) + 0.5), set.rows[i][guid]});
        }
        db.CommitTrans();
        if (set.rows.size() != static_cast<std::size_t>(kRows)) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DirectLoadChangeSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
