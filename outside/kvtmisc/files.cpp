#include "outside/kvtmisc/files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

BOOL CheckFileExists(const char* name) {
    if (!name || !*name) return FALSE;
    std::error_code ec;
    return std::filesystem::exists(name, ec) && !ec ? TRUE : FALSE;
}

namespace vosk {

namespace {

// The value as a message shows it: control characters as \xNN, cut after 60 characters.
std::string Shown(std::string_view value) {
    constexpr std::size_t kShown = 60;
    std::string out;
    for (std::size_t i = 0; i < value.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (value.size() > kShown) out += "...";
    return out;
}

std::string Refusal(std::string_view source, std::string_view value, const std::string& why) {
    return std::string(source) + " \"" + Shown(value) + "\" cannot be part of a file name: " + why;
}

}  // namespace

std::string PlainNameFault(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (name == "." || name == "..") return "it is \"" + std::string(name) + "\", a folder's own entry";
    for (const char c : name) {
        if (c == '/' || c == '\\') return std::string("it holds a \"") + c + "\", which separates folders";
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) return "it holds a NUL character";
        if (u < 0x20 || u == 0x7F) return "it holds a control character";
    }
    if (name.size() > kLongestPlainName)
        return "it is " + std::to_string(name.size()) + " characters long, longer than the " +
               std::to_string(kLongestPlainName) + " of a file name";
    return {};
}

std::string FileNamePartRefusal(std::string_view source, std::string_view value) {
    const std::string why = PlainNameFault(value);
    return why.empty() ? std::string() : Refusal(source, value, why);
}

std::string FirstNamePartRefusal(std::initializer_list<NamePart> parts) {
    for (const NamePart& p : parts)
        if (!p.value.empty())
            if (std::string refused = FileNamePartRefusal(p.source, p.value); !refused.empty()) return refused;
    return {};
}

std::string RelativePathRefusal(std::string_view source, std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        const std::string why = PlainNameFault(part);
        if (!why.empty())
            return Refusal(source, path, part.size() == path.size() ? why : "its part \"" + Shown(part) + "\": " + why);
        if (slash == std::string_view::npos) return {};
        start = slash + 1;
    }
}

}  // namespace vosk
