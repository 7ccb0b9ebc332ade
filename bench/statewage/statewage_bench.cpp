// The driver's writer loop and the California writer over N generated wage records (default
// 100,000) of the statewage fixture's companies, the records handed to a data file as the driver
// writes it (Windows-1252, CR LF, written beside and renamed). Prints records a second and the
// process's resident memory before and after the run (the record list is made before).
//
//   statewage_bench [--records=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "procpayroll/quarterly/wagefile/WageFileOutput.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/statewage/world.h"
#include "tests/procpayroll/world.h"

namespace {

using namespace vosk::test;
using namespace vosk::test::statewage;

int g_records = 100000;

double ResidentMb() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4096.0 / (1024 * 1024);
}

// The driver's data file as the writer's sink.
class FileSink final : public IQtrMagMedia {
public:
    vosk::procpayroll::quarterly::StagedFile file;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKVTProcessor || riid == IID_IQtrMagMedia) {
            *ppv = static_cast<IQtrMagMedia*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT Process(IUnknown*, IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT EditProperties(IUnknown*, BSTR, VARIANT_BOOL, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT WriteRecord(BSTR r) override { return file.Write(kvt_bstr_t(r, true), true) ? S_OK : E_FAIL; }
    HRESULT WriteRecordNoEndLine(BSTR r) override { return file.Write(kvt_bstr_t(r, true), false) ? S_OK : E_FAIL; }
    HRESULT WriteToMasterTransmittal(BSTR) override { return S_OK; }
    HRESULT ReportWarning(BSTR) override { return S_OK; }
};

IDispatch* Member(IDispatch* o, const char16_t* name, std::vector<_variant_t> args = {}) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(o->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return nullptr;
    std::vector<_variant_t> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reinterpret_cast<VARIANTARG*>(reversed.data()), nullptr, static_cast<UINT>(reversed.size()), 0};
    _variant_t result;
    o->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    if (result.vt != VT_DISPATCH || !result.pdispVal) return nullptr;
    result.pdispVal->AddRef();
    return result.pdispVal;
}

void BM_CaliforniaFile(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    vosk::fixtures::TestHome home;
    if (RegisterProcessors(home.path()).status != 0) {
        state.SkipWithError("the server could not be registered");
        return;
    }
    vosk::fixtures::RegisterComponents();
    vosk::fixtures::RunSql(ReadFile(std::string(VOSK_STATEWAGE_FIXTURE) + "/statewage.sql"));
    IDispatch* system = nullptr;
    CLSID clsid{};
    CLSIDFromProgID(u"VoskSystem.System", &clsid);
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&system));
    IDispatch* preparers = system ? Member(system, u"TaxPreparers") : nullptr;
    IDispatch* preparer = preparers ? Member(preparers, u"ItemByKey", {_variant_t("SWPREP")}) : nullptr;
    std::vector<IDispatch*> companies;
    for (const char* co : {"WAGE1", "WAGE2"})
        companies.push_back(Member(system, u"GetEntity", {_variant_t("VoskCompany.Company"), _variant_t(co), _variant_t(0L)}));
    if (!preparer || !companies[0] || !companies[1]) {
        state.SkipWithError("the fixture's objects could not be had");
        return;
    }

    // The record list, as the driver gathers it: sorted by account, then SSN; companies of 1,000.
    std::vector<Employee> fixture = LoadEmployees(std::string(VOSK_STATEWAGE_FIXTURE) + "/employees.tsv");
    std::vector<IQWageDetail*> records;
    records.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Employee e = fixture[static_cast<size_t>(i % 3)];
        char ssn[16], id[16], wage[32];
        std::snprintf(ssn, sizeof ssn, "6%08d", i);
        std::snprintf(id, sizeof id, "B%06d", i);
        std::snprintf(wage, sizeof wage, "%d.%02d", 1000 + i % 9000, i % 100);
        e.Set("ssn", ssn);
        e.Set("ID", id);
        e.Set("QSUIWages", wage);
        records.push_back(MakeDetail(e, "CA"));
    }
    const double before = ResidentMb();
    const std::string path = home.path() + "/CA_wage.txt";
    long written = 0;
    for (auto _ : state) {
        FileSink sink;
        CString error;
        sink.file.Open(path.c_str(), error);
        IQtrWage* writer = CreateWriter("CA");
        kvt_bstr_t code("CASUI");
        bool ok = writer && writer->put_QtrMagMediaProcessor(&sink) == S_OK && writer->put_STaxPrepInfo(preparer) == S_OK &&
                  writer->put_periodEnd(DateOf("2024-03-31")) == S_OK && writer->put_taxCode(code.GetBSTR()) == S_OK &&
                  writer->DoFileHeader(system) == S_OK;
        for (int i = 0; ok && i < count; ++i) {
            if (i % 1000 == 0) {
                if (i > 0) ok = writer->DoCompanyTrailer() == S_OK;
                ok = ok && writer->DoCompanyHeader(companies[static_cast<size_t>((i / 1000) % 2)]) == S_OK;
            }
            ok = ok && writer->DoDetail(records[static_cast<size_t>(i)]) == S_OK;
        }
        ok = ok && writer->DoCompanyTrailer() == S_OK && writer->DoFileTrailer() == S_OK;
        if (writer) writer->Release();
        ok = ok && sink.file.Commit(error);
        if (!ok) state.SkipWithError("the file was not written");
        written += count;
    }
    state.SetItemsProcessed(written);
    state.counters["resident_mb_before"] = before;
    state.counters["resident_mb_after"] = ResidentMb();
    state.counters["records"] = count;
    for (IQWageDetail* r : records) r->Release();
    for (IDispatch* c : companies) c->Release();
    preparer->Release();
    preparers->Release();
    system->Release();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--records=", 10) == 0) g_records = std::atoi(argv[i] + 10);
    benchmark::RegisterBenchmark("BM_CaliforniaFile", BM_CaliforniaFile)->Arg(g_records)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
