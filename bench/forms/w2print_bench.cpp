// The W-2 print run's employee copies over a generated company: N employees (default 10,000), each
// with his W-2 record of 2024 as the W-2 calculation stores it (federal boxes 1 to 6, box 12 D, the
// retirement plan mark, a California state line, box 14 "CASDI"), printed as one four-up PDF
// through the registered server as the job runner calls it, database reads included. Each
// employee fills one sheet (copies B, C, 2 and an extra copy). Prints four-up pages a second and
// the memory the run grew by a page.
//
//   w2print_bench [--employees=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "bench/yearend/step_bench.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"

namespace {

int g_employees = 10000;

std::string Quoted(const CPropertiesBlock& block) {
    return "'" + std::string(static_cast<const char*>(block.Pack())) + "'";
}

// N employees, each with his W-2 record of the process YE2024.
void AddEmployees(int n) {
    CPropertiesBlock federal, state, box14, company;
    for (const auto& [k, v] : {std::pair{"FedWages", "48000.00"}, {"FedWithheld", "5000.00"}, {"SSWages", "50000.00"},
                               {"SSWithheld", "3100.00"}, {"MedWages", "50000.00"}, {"MedWithheld", "725.00"},
                               {"Box12D", "2000.00"}, {"PensionPlan", "1"}})
        federal.SetAt(k, v);
    for (const auto& [k, v] : {std::pair{"State1", "CA"}, {"CAWages", "48000.00"}, {"CAWithheld", "2000.00"},
                               {"CAEIN", "987-6543-2"}})
        state.SetAt(k, v);
    box14.SetAt("code1", "CASDI");
    box14.SetAt("CASDI", "450.00");
    for (const auto& [k, v] : {std::pair{"co_ein", "98-7654321"}, {"co_name", "Bench Co"}, {"co_address1", "1 Main St"},
                               {"co_city", "Davis"}, {"co_state", "CA"}, {"co_zip", "95616"}})
        company.SetAt(k, v);
    std::string batch;
    for (int i = 0; i < n; ++i) {
        char id[16], ssn[16];
        snprintf(id, sizeof id, "B%05d", i);
        snprintf(ssn, sizeof ssn, "2%08d", i + 1);
        CPropertiesBlock employee;
        for (const auto& [k, v] : {std::pair<const char*, std::string>{"ssn", ssn}, {"firstname", "Pat"},
                                   {"lastname", std::string("Worker") + id}, {"address1", "1 Elm"}, {"city", "Davis"},
                                   {"state", "CA"}, {"zip", "95616"}})
            employee.SetAt(k, v.c_str());
        batch += std::string("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, "
                             "empType, taxForm, address1, city, state, zip) VALUES ('TST', '") +
                 id + "', 'Pat', 'Worker" + id + "', '" + ssn +
                 "', '2020-01-01', 'A', 'M', 'FT', 'W2', '1 Elm', 'Davis', 'CA', '95616')\n"
                 "INSERT INTO CTaxForm (taxFormId, co, id, taxForm, periodEnd, taxFormProcessId, runType, federalData, "
                 "stateData, localData, box14Data, companyData, employeeData) VALUES ('TF-" +
                 id + "', 'TST', '" + id + "', 'W2', '2024-12-31', 'YE2024', 'Original', " + Quoted(federal) + ", " +
                 Quoted(state) + ", '', " + Quoted(box14) + ", " + Quoted(company) + ", " + Quoted(employee) + ")\n";
        if (i % 200 == 199 || i == n - 1) {
            vosk::fixtures::RunSql(batch);
            batch.clear();
        }
    }
}

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_EmployeeCopies(benchmark::State& state) {
    vosk::fixtures::TestHome home;
    if (!vosk::bench::SetUpSmallCompany(state, home.path())) return;
    vosk::fixtures::RunSql(
        "DELETE FROM EInfo WHERE co = 'TST'\n"
        "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', "
        "'2024-12-31')");
    AddEmployees(g_employees);

    CPropertiesBlock props;
    props.SetAt("taxFormProcessId", "YE2024");
    props.SetAt("Stock", "W2-4UP");
    props.SetAt("YearEndDate", "12/31/2024");
    props.SetAt("PDF", "1");
    props.SetAt("PDFPath", (std::string(home.path()) + "/w2s/bench.pdf").c_str());
    props.SetAt("copytype", "1");
    const long before = PeakKb();
    vosk::bench::RunYearEndStep(state, u"VoskProcPayroll.PrintW2", static_cast<const char*>(props.Pack()),
                                g_employees);
    // One sheet an employee, and the company totals' sheet.
    const double pages = g_employees + 1.0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pages));
    state.counters["pages"] = pages;
    state.counters["kb_per_page"] = (PeakKb() - before) / pages;
}
BENCHMARK(BM_EmployeeCopies)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return vosk::bench::YearEndBenchMain(argc, argv, g_employees);
}
