// The strict ICESA reader (tests/procpayroll/statewage/icesa.h, its own field table) over a wage
// file from the shell: the demo year's tests read the state wage files the year wrote with it.
//
//   demo_icesa_check STATE WAGE-FILE
//
// Prints each fault the reader finds (a record's length, a stray line break, a field of the wrong
// kind, an employer's totals); exit status 0 when there is none, 1 when there are, 2 when the file
// cannot be read or the state has no layout of the reader's.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/procpayroll/statewage/icesa.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo_icesa_check STATE WAGE-FILE\n");
        return 2;
    }
    if (!vosk::test::icesa::LayoutOf(argv[1])) {
        std::fprintf(stderr, "demo_icesa_check: no ICESA layout of %s\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demo_icesa_check: cannot read %s\n", argv[2]);
        return 2;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto faults = vosk::test::icesa::Read(argv[1], bytes.str());
    for (const std::string& f : faults) std::printf("%s: %s\n", argv[2], f.c_str());
    return faults.empty() ? 0 : 1;
}
