// The project's own reader over ACH files from the shell: the demo year's test checks every file
// of the year with it.
//
//   demo_ach_check [--holidays FILE] [--prenotes FILE] ACH-FILE
//
// Prints each problem CheckAchFile finds (records, blocking, routing check digits, the originating
// DFI, the modifier, traces, controls); with --holidays (one "YYYY-MM-DD" a line) each batch whose
// effective entry date is no banking day; with --prenotes (one "CODE ROUTING ACCOUNT" a line) each
// prenotification the file does not carry. Exit status 0 when there is none, 1 when there are, 2
// when a file cannot be read.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "procpayroll/taxmoney/ach/AchReader.h"

namespace {

bool ReadAll(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *out = bytes.str();
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* holidaysPath = nullptr;
    const char* prenotesPath = nullptr;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--holidays") == 0 && i + 1 < argc) {
            holidaysPath = argv[++i];
        } else if (std::strcmp(argv[i], "--prenotes") == 0 && i + 1 < argc) {
            prenotesPath = argv[++i];
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: demo_ach_check [--holidays FILE] [--prenotes FILE] ACH-FILE\n");
        return 2;
    }
    std::string bytes, holidays, prenotes;
    if (!ReadAll(path, &bytes) || (holidaysPath && !ReadAll(holidaysPath, &holidays)) ||
        (prenotesPath && !ReadAll(prenotesPath, &prenotes))) {
        std::fprintf(stderr, "demo_ach_check: cannot read %s\n", path);
        return 2;
    }
    std::vector<std::string> problems = vosk::ach::CheckAchFile(bytes);
    if (holidaysPath)
        for (const std::string& p : vosk::ach::CheckAchBankingDays(bytes, Lines(holidays))) problems.push_back(p);
    if (prenotesPath) {
        std::vector<vosk::ach::AchPrenote> expected;
        for (const std::string& line : Lines(prenotes)) {
            std::istringstream fields(line);
            vosk::ach::AchPrenote p;
            fields >> p.transactionCode >> p.routing;
            std::getline(fields >> std::ws, p.account);
            expected.push_back(p);
        }
        for (const std::string& p : vosk::ach::CheckAchPrenotes(bytes, expected)) problems.push_back(p);
    }
    for (const std::string& p : problems) std::printf("%s: %s\n", path, p.c_str());
    return problems.empty() ? 0 : 1;
}
