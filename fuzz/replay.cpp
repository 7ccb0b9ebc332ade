// Runs a fuzz target without libFuzzer, for the ordinary build: each file argument (a folder
// stands for its files) goes to LLVMFuzzerTestOneInput once, then `-mutations=N` inputs made from
// them by a fixed-seed mutator (byte flips, inserts, deletions, splices, repeats), so CI spends a
// small fixed budget on inputs near the seeds. The first input that crashes is left in
// `-crash=FILE` (default fuzz-crash.bin) before it runs, so a finding can be replayed alone.
//
//   fuzz_replay_sql_parser [-mutations=N] [-crash=FILE] SEED...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Run(const std::string& input, const std::string& crashFile) {
    {
        std::ofstream keep(crashFile, std::ios::binary | std::ios::trunc);
        keep << input;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string Mutate(const std::vector<std::string>& seeds, std::mt19937& rng) {
    std::string s = seeds[rng() % seeds.size()];
    // Inputs stay small, as libFuzzer's default -max_len keeps them.
    if (s.size() > 4096) s = s.substr(rng() % (s.size() - 4096), 4096);
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < steps; ++i) {
        std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
            case 0:  // flip a byte
                if (!s.empty()) s[at % s.size()] = static_cast<char>(rng());
                break;
            case 1:  // insert a byte from the input's own alphabet
                s.insert(at, 1, s.empty() ? 'x' : s[rng() % s.size()]);
                break;
            case 2:  // delete a run
                if (!s.empty()) s.erase(at % s.size(), 1 + rng() % 8);
                break;
            case 3: {  // splice in a piece of another seed
                const std::string& o = seeds[rng() % seeds.size()];
                if (!o.empty()) {
                    std::size_t from = rng() % o.size();
                    s.insert(at, o.substr(from, 1 + rng() % 32));
                }
                break;
            }
            case 4: {  // repeat a piece a few times
                if (!s.empty()) {
                    std::size_t from = at % s.size();
                    std::string piece = s.substr(from, 1 + rng() % 8);
                    for (int r = static_cast<int>(rng() % 8); r > 0; --r) s.insert(from, piece);
                }
                break;
            }
            default:  // an interesting character
                s.insert(at, 1, "\"'()[]{}%&=\n\r\t\\-+*/;,.0"[rng() % 24]);
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 0;
    std::string crashFile = "fuzz-crash.bin";
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("-mutations=", 0) == 0) {
            mutations = std::stol(a.substr(11));
        } else if (a.rfind("-crash=", 0) == 0) {
            crashFile = a.substr(7);
        } else if (fs::is_directory(a)) {
            for (const auto& e : fs::recursive_directory_iterator(a))
                if (e.is_regular_file()) seeds.push_back(ReadAll(e.path()));
        } else if (fs::is_regular_file(a)) {
            seeds.push_back(ReadAll(a));
        } else {
            std::fprintf(stderr, "replay: no such seed %s\n", a.c_str());
            return 2;
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "usage: %s [-mutations=N] [-crash=FILE] SEED...\n", argv[0]);
        return 2;
    }
    for (const std::string& s : seeds) Run(s, crashFile);
    std::mt19937 rng(20261212);
    for (long i = 0; i < mutations; ++i) Run(Mutate(seeds, rng), crashFile);
    std::remove(crashFile.c_str());
    std::printf("replay: %zu seeds, %ld mutations, no finding\n", seeds.size(), mutations);
    return 0;
}
