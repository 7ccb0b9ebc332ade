// Fuzz target: the SQL layer's batch parser. A batch either parses or is refused with the layer's
// own error; anything else (another exception, a crash, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sql/ast.h"
#include "platform/sql/sql.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        for (const std::string& batch : vosk::sql::SplitBatches(text)) vosk::sql::detail::ParseBatch(batch);
    } catch (const vosk::sql::Error&) {
        // refused with a message: the expected answer to bad input
    }
    return 0;
}
