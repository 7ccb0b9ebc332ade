#include "outside/voskole/loadorder.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vosk::voskole {

namespace {

constexpr std::size_t kLists = 4;  // lists kept per thread

struct Told {
    std::string dsn, table, parent;
    std::shared_ptr<const std::vector<std::string>> keys;
};

thread_local std::vector<Told> t_told;  // the one told last at the back

}  // namespace

void TellLoads(const std::string& dsn, const std::string& table, const std::string& parent,
               std::vector<std::string> keys) {
    auto same = [&](const Told& t) { return t.dsn == dsn && t.table == table && t.parent == parent; };
    t_told.erase(std::remove_if(t_told.begin(), t_told.end(), same), t_told.end());
    if (keys.empty()) return;
    if (t_told.size() >= kLists) t_told.erase(t_told.begin());
    t_told.push_back({dsn, table, parent, std::make_shared<const std::vector<std::string>>(std::move(keys))});
}

std::shared_ptr<const std::vector<std::string>> ToldLoads(const std::string& dsn, const std::string& table,
                                                          const std::string& parent) {
    for (const Told& t : t_told)
        if (t.parent == parent && t.dsn == dsn && t.table == table) return t.keys;
    return nullptr;
}

}  // namespace vosk::voskole
