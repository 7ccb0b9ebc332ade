// Tax calculations per second over a mixed set of entries (federal withholding of every status
// and form, social security, Medicare with its additional rate, FUTA, a flat state tax), with the
// tables loaded once and shared by every thread, as the system component shares them.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "outside/taxengine/taxengine.h"

namespace {

struct Case {
    const vosk::tax::Table* table;
    vosk::tax::Inputs in;
};

const std::vector<Case>& Cases() {
    static const auto tables = std::make_shared<const std::vector<vosk::tax::Table>>(
        vosk::tax::LoadTaxDataDir(VOSK_SOURCE_DIR "/db/taxdata"));
    static const std::vector<Case> cases = [] {
        std::vector<Case> out;
        const double periods[] = {52, 26, 24, 12, 260, 1};
        int n = 0;
        for (const auto& t : *tables) {
            if (t.formula == vosk::tax::Formula::None) continue;
            for (double p : periods) {
                Case c{&t, {}};
                c.in.taxable = c.in.subject = 250.0 + 97.13 * (n % 41);
                c.in.ytdHours = 4000.0 * (n % 53);
                c.in.periods = p;
                c.in.exemptions3 = n % 3 == 0 ? 1 : 0;
                c.in.exemptions2 = n % 5 == 0 ? 2019 : 0;
                c.in.exemptions = n % 4;
                c.in.credits = n % 2 ? 2000 : 0;
                c.in.addAmount = n % 7 == 0 ? 10 : 0;
                out.push_back(c);
                ++n;
            }
        }
        return out;
    }();
    return cases;
}

void BM_TaxCalculation(benchmark::State& state) {
    const auto& cases = Cases();
    size_t i = static_cast<size_t>(state.thread_index()) * 7;
    double sum = 0;
    for (auto _ : state) {
        const Case& c = cases[i++ % cases.size()];
        sum += vosk::tax::Calculate(*c.table, c.in);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaxCalculation)->Threads(1)->Threads(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
