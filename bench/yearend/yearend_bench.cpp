// The year end of a generated company with a year of pay: N employees (default 10,000) of the small
// company, every third a contractor paid on a 1099-NEC, each with 26 bi-weekly checks of 2024 of
// twenty lines (taxes with their employer shares, earnings, deductions, six further earnings). Each
// year-end step runs over it in the order the bureau runs them, each as a program of its own (this
// benchmark started again on the company's home, as vosk-job runs a step): the W-2 calculation, the
// EFW2 file, the W-2 employee copies and the employer copy (one PDF each), the W-3, the 1099
// calculation, the 1099-NEC recipient copies and the 1096. Each reports its processor time, the
// employees it went over a second, its program's peak memory and, unless --no-floor, its raw
// SQLite floor (its statements replayed through SQLite alone) and how many times the floor it took.
//
//   yearend_bench [--employees=N] [--no-floor] [benchmark flags]
#include <benchmark/benchmark.h>

#include "bench/yearend/step_bench.h"

namespace {

using vosk::bench::BenchStep;
using vosk::bench::Contractors;
using vosk::bench::Employees;

int W2Employees() { return Employees() - Contractors(Employees()); }

void BM_W2Calculation(benchmark::State& state) { BenchStep(state, "w2calc", {}, W2Employees()); }
void BM_Efw2File(benchmark::State& state) { BenchStep(state, "efw2", {}, W2Employees()); }
void BM_W2EmployeeCopies(benchmark::State& state) { BenchStep(state, "w2employee", {"w2calc"}, W2Employees()); }
void BM_W2EmployerCopy(benchmark::State& state) { BenchStep(state, "w2employer", {"w2calc"}, W2Employees()); }
void BM_W3(benchmark::State& state) { BenchStep(state, "w3", {"w2calc"}, W2Employees()); }
void BM_1099Calculation(benchmark::State& state) { BenchStep(state, "calc1099", {}, Contractors(Employees())); }
void BM_1099NecCopies(benchmark::State& state) { BenchStep(state, "nec1099", {"calc1099"}, Contractors(Employees())); }
void BM_1096(benchmark::State& state) { BenchStep(state, "f1096", {"calc1099"}, Contractors(Employees())); }

#define YEAR_END_STEP(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()
YEAR_END_STEP(BM_W2Calculation);
YEAR_END_STEP(BM_Efw2File);
YEAR_END_STEP(BM_W2EmployeeCopies);
YEAR_END_STEP(BM_W2EmployerCopy);
YEAR_END_STEP(BM_W3);
YEAR_END_STEP(BM_1099Calculation);
YEAR_END_STEP(BM_1099NecCopies);
YEAR_END_STEP(BM_1096);

}  // namespace

int main(int argc, char** argv) { return vosk::bench::YearEndBenchMain(argc, argv); }
