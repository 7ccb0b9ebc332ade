// The world of the wage-file step's run tests: the year-end step world with the fixture's own
// company and preparer records, and an empty folder in the home for the files the step writes.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/procpayroll/yearend/step_world.h"

namespace vosk::test::efw2 {

// The file's bytes as they stand.
inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An employee with one paycheck of 2024 holding `lines` ("det code amount taxable" rows).
inline void AddEmployee(const std::string& id, const std::string& first, const std::string& last, const std::string& ssn,
                 const std::vector<std::string>& lines, const std::string& extra = "", const std::string& co = "TST") {
    const std::string trans = std::string(co == "TST" ? "C" : "D") + "0000000-0000-0000-0000-0000000000" + id;
    vosk::fixtures::RunSql("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, "
           "address1, city, state, zip, taxForm) VALUES ('" + co + "', '" +
           id + "', '" + first + "', '" + last + "', '" + ssn +
           "', '2020-01-01', 'A', 'M', 'FT', '4 Oak St', 'Davis', 'CA', '95616-1234', 'W2')\n"
           "INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS) VALUES ('" + co + "', '" +
           id + "', '2024-06-14', 0, '" + trans + "')");
    if (!extra.empty()) vosk::fixtures::RunSql(extra);
    for (const std::string& line : lines) {
        char det[4], code[16];
        double amount = 0, taxable = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%3s %15s %lf %lf", det, code, &amount, &taxable), 4) << line;
        vosk::fixtures::RunSql("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable) VALUES ('" + trans +
               "', '" + co + "', '" + det + "', '" + code + "', " + std::to_string(amount) + ", " +
               std::to_string(taxable) + ")");
    }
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
