// Helpers shared by the ATL tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "platform/registry/home.h"
#include "platform/registry/registry.h"

namespace atl_test {

// A fresh runtime home (and so an empty registry) for the lifetime of the object.
class TempHome {
public:
    TempHome() {
        const char* base = std::getenv("VOSK_HOME");
        old_ = base ? base : "";
        hadOld_ = base != nullptr;
        std::string root = hadOld_ && *base ? std::string(base) : std::string("/tmp");
        vosk::MakeDirectories(root);
        std::string pattern = root + "/atl-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        path_ = mkdtemp(buf.data());
        setenv("VOSK_HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        if (hadOld_)
            setenv("VOSK_HOME", old_.c_str(), 1);
        else
            unsetenv("VOSK_HOME");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_;
    bool hadOld_ = false;
};

// The text of a string value, or nullopt-like "<missing>" when the key or value does not exist.
inline std::u16string ReadString(HKEY root, const std::u16string& key, const char16_t* name = nullptr) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<missing key>";
    DWORD type = 0, cb = 0;
    std::u16string out = u"<missing value>";
    if (RegQueryValueExW(h, name, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS) {
        std::u16string buf(cb / 2 + 1, u'\0');
        RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &cb);
        out = buf.c_str();
    }
    RegCloseKey(h);
    return out;
}

inline bool KeyExists(HKEY root, const std::u16string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

}  // namespace atl_test
