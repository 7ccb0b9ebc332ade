// Data source names in the runtime home's registry.
#include "platform/registry/datasource.h"

#include <cctype>
#include <cstring>

#include "platform/registry/registry.h"

namespace vosk {

namespace {

std::string KeyPath(const std::string& name) {
    return "SOFTWARE\\ODBC\\ODBC.INI\\" + name;
}

}  // namespace

std::optional<std::string> DataSourceDatabase(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const std::string path = KeyPath(name);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        std::optional<std::string> found;
        for (const char* value : {"Database", "DBQ"}) {
            char buf[2048];
            DWORD size = sizeof buf;
            DWORD type = 0;
            if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ && size > 1) {
                found = std::string(buf, strnlen(buf, size));
                break;
            }
        }
        RegCloseKey(key);
        if (found) return found;
    }
    return std::nullopt;
}

bool SetDataSourceDatabase(const std::string& name, const std::string& database) {
    if (name.empty()) return false;
    const std::string path = KeyPath(name);
    if (database.empty()) {
        LSTATUS rc = RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    std::string lower = database;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* driver = lower.find("postgresql") != std::string::npos ? "PostgreSQL" : "SQLite";
    bool ok = RegSetValueExA(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver),
                             static_cast<DWORD>(std::strlen(driver) + 1)) == ERROR_SUCCESS &&
              RegSetValueExA(key, "Database", 0, REG_SZ, reinterpret_cast<const BYTE*>(database.c_str()),
                             static_cast<DWORD>(database.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

}  // namespace vosk
