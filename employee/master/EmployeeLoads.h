// What the employee's loads by number read in blocks on the calling thread (Employee.cpp): for
// tests and benchmarks that check when a block read pays.
#pragma once

#include <cstdint>

namespace vosk::employee {

struct BlockReads {
    std::uint64_t blocks = 0;  // block statements run
    std::uint64_t rows = 0;    // rows they read
    std::uint64_t served = 0;  // loads answered from a block
};

// The calling thread's figures so far.
BlockReads ThreadBlockReads();

}  // namespace vosk::employee
