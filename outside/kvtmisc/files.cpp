#include "outside/kvtmisc/files.h"

#include <filesystem>
#include <system_error>

BOOL CheckFileExists(const char* name) {
    if (!name || !*name) return FALSE;
    std::error_code ec;
    return std::filesystem::exists(name, ec) && !ec ? TRUE : FALSE;
}
