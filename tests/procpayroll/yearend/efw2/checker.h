// The wage-file checker's faults of a file, as the tests read them: the checker is the reader
// written from the publication's own field table (tools/efw2check), which shares nothing with the
// writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Efw2Check.h"

namespace vosk::test::efw2 {

inline std::vector<vosk::efw2check::Fault> CheckerFaults(std::string_view file,
                                                         const vosk::efw2check::Options& options = {}) {
    return vosk::efw2check::Check(file, options);
}

inline std::string CheckerText(std::string_view file, const vosk::efw2check::Options& options = {}) {
    std::string text;
    for (const auto& f : CheckerFaults(file, options)) text += f.Text() + "\n";
    return text;
}

}  // namespace vosk::test::efw2
