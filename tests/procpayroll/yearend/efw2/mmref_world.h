// The world of the wage-file step's run tests: the year-end step world with the fixture's own
// company and preparer records, and an empty folder in the home for the files the step writes.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/procpayroll/yearend/step_world.h"

namespace vosk::test::efw2 {

// The file's bytes as they stand.
inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MMRefWorld : public vosk::test::yearend::StepWorld {
protected:
    // The servers, the small company with `world` run on it, the system object, and the output
    // folder ("w2out" in the home; `prefix` is its path with the closing slash).
    void SetUpWorld(const char* world) {
        ASSERT_NO_FATAL_FAILURE(RegisterServersAndCompany());
        vosk::fixtures::RunSql(world);
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
        out = std::filesystem::path(home.path()) / "w2out";
        std::filesystem::create_directories(out);
        prefix = out.string() + "/";
    }

    std::filesystem::path out;
    std::string prefix;
};

}  // namespace vosk::test::efw2
