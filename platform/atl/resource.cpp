#include "platform/atl/resource.h"

#include <dlfcn.h>
#include <strings.h>

#include <mutex>
#include <vector>

namespace vosk::atl {
namespace {

struct Table {
    const void* base;  // load address of the library the table lives in
    const ResourceEntry* entries;
    std::size_t count;
};

std::mutex& TablesMutex() {
    static std::mutex m;
    return m;
}
std::vector<Table>& Tables() {
    static std::vector<Table> tables;
    return tables;
}

const void* LibraryBase(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

}  // namespace

void RegisterResourceTable(const void* anchor, const ResourceEntry* entries, std::size_t count) {
    const void* base = LibraryBase(anchor);
    std::lock_guard lock(TablesMutex());
    Tables().push_back({base, entries, count});
}

void UnregisterResourceTable(const void* anchor, const ResourceEntry* entries) {
    std::lock_guard lock(TablesMutex());
    auto& tables = Tables();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        if (it->entries == entries) {
            tables.erase(it);
            return;
        }
    }
}

bool FindResource(const void* inModule, std::string_view type, unsigned id, std::string_view* data) {
    const void* base = LibraryBase(inModule);
    if (!base) return false;
    std::lock_guard lock(TablesMutex());
    for (const Table& t : Tables()) {
        if (t.base != base) continue;
        for (std::size_t i = 0; i < t.count; ++i) {
            const ResourceEntry& e = t.entries[i];
            if (e.id == id && type.size() == std::char_traits<char>::length(e.type) &&
                strncasecmp(e.type, type.data(), type.size()) == 0) {
                if (data) *data = std::string_view(reinterpret_cast<const char*>(e.data), e.size);
                return true;
            }
        }
    }
    return false;
}

}  // namespace vosk::atl
