// Fuzz target: the script engine's compiler. A text either compiles or is refused with a script
// error; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/codepage.h"
#include "platform/script/ast.h"
#include "platform/script/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text = vosk::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        vosk::script::ParseOptions options;
        vosk::script::Compile(text, options);
    } catch (const vosk::script::ScriptError&) {
        // a compile error with its line and column: the expected answer to bad input
    }
    return 0;
}
