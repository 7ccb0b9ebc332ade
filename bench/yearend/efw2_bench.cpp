// The W-2 wage file of a generated company: a federal file over N employees (default 10,000),
// each with a year of 30 to-date lines (federal, social security and Medicare taxes with their
// employer shares, the state's taxes, earnings and deductions), through the registered server as
// the job runner calls it. Prints employees per second and the peak memory of the process.
//
//   efw2_bench [--employees=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/yearend/step_bench.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"

namespace {

int g_employees = 10000;

void BM_FederalFile(benchmark::State& state) {
    vosk::fixtures::TestHome home;
    if (!vosk::bench::SetUpSmallCompany(state, home.path())) return;
    vosk::bench::SetYearEndTaxCodes();
    vosk::fixtures::RunSql(
        "UPDATE Company SET federalId = '98-7654321', name = 'Bench Co', employerKind = 'N' WHERE co = 'TST'\n"
        "UPDATE EInfo SET taxForm = '1099' WHERE co = 'TST'\n"
        "INSERT INTO SPreparer (preparerCode, ein, name) VALUES ('P1', '12-3456789', 'Bench Preparer')");
    std::string codes;
    for (int k = 1; k <= 16; ++k) {
        char row[160];
        snprintf(row, sizeof row,
                 "INSERT INTO CEarn (co, ecode, description, earnType, w2Box) VALUES ('TST', 'X%02d', 'Extra', 'Reg', "
                 "%s)\n",
                 k, k % 4 == 0 ? "'12W'" : "NULL");
        codes += row;
    }
    vosk::fixtures::RunSql(codes);
    // A number each; 30 lines: the fourteen codes and sixteen further earnings, each a line of its
    // own.
    vosk::bench::AddYearEndEmployees(
        g_employees,
        [](int i) {
            char ssn[16];
            snprintf(ssn, sizeof ssn, "2%08d", i + 1);
            return std::string(ssn);
        },
        [](int k) {
            if (k < 14) return std::string(vosk::bench::kYearLines[k]);
            char extra[40];
            snprintf(extra, sizeof extra, "'E', 'X%02d', 100, 0", k - 13);
            return std::string(extra);
        });

    CPropertiesBlock props;
    props.SetAt("MMRefFileLocation", (std::string(home.path()) + "/").c_str());
    props.SetAt("MMRefMaxSize", "999999999");
    props.SetAt("MMRefYearEnd", "12/31/2024");
    props.SetAt("MMRefPreparer", "P1");
    props.SetAt("MMRefCompanies", "|TST|");
    std::string block = static_cast<const char*>(props.Pack());
    vosk::bench::RunYearEndStep(state, u"VoskProcPayroll.MMRef", block, g_employees);
}
BENCHMARK(BM_FederalFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return vosk::bench::YearEndBenchMain(argc, argv, g_employees);
}
