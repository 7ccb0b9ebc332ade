// The NACHA ACH file writer: a file of N PPD entries written to disk, with its header, batch
// controls (one batch per 1,000 entries), file control and blocking. "records/s" counts every
// record written; "rss_growth_kB" is how much the process's peak memory grew while writing the
// largest file, which stays flat because records go to the file through a fixed buffer.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "procpayroll/taxmoney/ach/AchEntries.h"
#include "procpayroll/taxmoney/ach/AchFile.h"

namespace {

using namespace vosk::ach;

struct BenchTransfer : AchTransfer {
    std::string code = "22", routing = "091000019", acct = "12345678901", trace;
    double amt = 1234.56;
    std::string transCode() override { return code; }
    std::string transit() override { return routing; }
    std::string account() override { return acct; }
    double amount() override { return amt; }
    std::string addendum() override { return {}; }
    std::string ID() override { return "E000123"; }
    std::string name() override { return "EMPLOYEE NAME"; }
    std::string entryDesc() override { return "DIRDEP"; }
    std::string entryType() override { return "Pay"; }
    std::string country() override { return {}; }
    long skipFlag() override { return 0; }
    std::string sourceGuid() override { return {}; }
    std::string traceNumber() override { return trace; }
    void put_traceNumber(const std::string& t) override { trace = t; }
    void SaveChanges() override {}
};

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_WritePpdFile(benchmark::State& state) {
    const std::int64_t entries = state.range(0);
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string name = "vosk_ach_bench_" + std::to_string(entries) + ".ach";
    std::tm effective{};
    effective.tm_year = 126;
    effective.tm_mon = 11;
    effective.tm_mday = 11;
    BenchTransfer transfer;
    std::int64_t records = 0;
    const long rssBefore = PeakRssKb();
    for (auto _ : state) {
        CAchFile file(dir.string(), name);
        file.WriteFileHeader("091000019", "123456789", "A", "FIRST BANK", "DEMO BAKERY", "");
        file.traceNumber = "123456780000000";
        for (std::int64_t done = 0; done < entries;) {
            CPPDEntries batch(&file, nullptr);
            batch.companyName = "DEMO BAKERY";
            batch.companyId = "1123456789";
            batch.WriteBatchHeader("PAYROLL", "12345678", effective, effective);
            for (int i = 0; i < 1000 && done < entries; ++i, ++done) {
                batch.individualId = "E000123";
                batch.individualName = "EMPLOYEE NAME";
                transfer.amt = 1000.0 + static_cast<double>(done % 1000) / 100.0;
                batch.AddEntry(transfer);
            }
            file.WriteBatchControl();
        }
        file.WriteFileControl();
        file.BlockWithNines();
        records += file.lineCount;
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["rss_growth_kB"] = static_cast<double>(PeakRssKb() - rssBefore);
    std::filesystem::remove(dir / name);
}
BENCHMARK(BM_WritePpdFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
