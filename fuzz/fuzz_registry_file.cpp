// Fuzz target: the registry file's reader. A text either reads into a tree or is refused with a
// line number; a tree that was read writes out to a text that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vosk::registry::Tree tree;
    int line = 0;
    std::string error;
    if (!vosk::registry::Parse(text, &tree, &line, &error)) {
        if (line < 0 || error.empty()) std::abort();  // a refusal names where and why
        return 0;
    }
    std::string written = vosk::registry::Serialize(tree);
    vosk::registry::Tree back;
    if (!vosk::registry::Parse(written, &back, &line, &error)) std::abort();
    if (vosk::registry::Serialize(back) != written) std::abort();
    return 0;
}
