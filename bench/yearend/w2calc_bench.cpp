// The W-2 calculation of a generated company: an Original run over N employees (default 10,000),
// each with a year of 30 to-date lines (federal, social security and Medicare taxes with their
// employer shares, the state's taxes, earnings and deductions), through the registered server as
// the job runner calls it. Prints employees per second and the peak memory of the process.
//
//   w2calc_bench [--employees=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <string>

#include "bench/yearend/step_bench.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"

namespace {

int g_employees = 10000;

void BM_OriginalRun(benchmark::State& state) {
    vosk::fixtures::TestHome home;
    if (!vosk::bench::SetUpSmallCompany(state, home.path())) return;
    vosk::bench::SetYearEndTaxCodes();
    vosk::fixtures::RunSql(
        "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end', "
        "'2024-12-31')");
    // One number for all; 30 lines: the fourteen codes, the first sixteen again on a second check
    // date's worth.
    vosk::bench::AddYearEndEmployees(
        g_employees, [](int) { return std::string("123-45-6789"); },
        [](int k) { return std::string(vosk::bench::kYearLines[k % 14]); });

    CPropertiesBlock props;
    props.SetAt("taxFormProcessId", "YE2024");
    std::string block = static_cast<const char*>(props.Pack());
    vosk::bench::RunYearEndStep(state, u"VoskProcPayroll.CalcW2", block, g_employees);
}
BENCHMARK(BM_OriginalRun)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return vosk::bench::YearEndBenchMain(argc, argv, g_employees);
}
