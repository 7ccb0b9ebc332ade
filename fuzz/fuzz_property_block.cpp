// Fuzz target: the property block (key=value&... with %25/%26/%3D escapes). Any text unpacks; a
// packed block unpacks to the same entries, and packing that again gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "outside/kvtmisc/propertiesblock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        if (c == '\0') c = ' ';  // the block takes C strings
    for (int caseSensitive = 0; caseSensitive <= 1; ++caseSensitive) {
        CPropertiesBlock block(text.c_str(), 10, caseSensitive, 1);
        CString packed = block.Pack();
        CPropertiesBlock again(packed.GetString(), 10, caseSensitive, 1);
        if (again.Pack() != packed) std::abort();  // a round trip must be stable
    }
    return 0;
}
