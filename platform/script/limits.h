// The engine's limits, all in one place. Each keeps a hostile or runaway script from exhausting
// the process's stack or memory; going past one is the language error named beside it (which
// On Error Resume Next can catch, except where said), never a crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vosk::script {

// Compiling. Statements, parentheses and unary operators nest at most this deep
// (compile error 1001, "Out of memory").
constexpr int kMaxNesting = 256;
// An expression's tree is at most this deep, counting every operator, member access and call
// in a chain: "1 + 1 + ... + 1" may have this many terms (compile error 1001).
constexpr int kMaxExpressionDepth = 2000;

// Running. Procedure calls nest at most this deep (error 28, "Out of stack space").
constexpr int kMaxCallDepth = 1000;
// The longest text the engine builds, in characters (error 14, "Out of string space").
constexpr std::size_t kMaxTextLength = std::size_t{1} << 28;
// The most elements one array may hold, over all its dimensions (error 7, "Out of memory"); an
// array has at most 60 dimensions (error 9, "Subscript out of range", beyond).
constexpr std::uint64_t kMaxArrayElements = std::uint64_t{1} << 24;
constexpr std::size_t kMaxArrayDimensions = 60;

// RegExp: a match needing more backtracking steps or more memory than this stops with error 28.
constexpr std::uint32_t kRegExpMatchLimit = 10'000'000;
constexpr std::uint32_t kRegExpHeapLimitKiB = 64 * 1024;

}  // namespace vosk::script
