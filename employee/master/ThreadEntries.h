// A thread's few kept entries (a block per company, per list class), found by what they are for,
// the one used longest ago giving way to a new one; and the key list a block's read is asked by.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sql/sql.h"

namespace vosk::employee {

// The entry of `entries` that `same` accepts, else a new one (made by default) in place of the
// one used longest ago once `most` are kept; *made tells a new one, whose keys the caller sets.
// Either way it becomes the one used last (`uses` counts the uses, `lastUse` keeps an entry's).
template <class Entry, class Same>
Entry& KeptEntry(std::vector<Entry>& entries, std::size_t most, std::uint64_t& uses, Same&& same, bool* made) {
    Entry* entry = nullptr;
    for (Entry& e : entries)
        if (same(e)) entry = &e;
    *made = entry == nullptr;
    if (!entry) {
        if (entries.size() < most) {
            entry = &entries.emplace_back();
        } else {
            entry = &entries.front();
            for (Entry& e : entries)
                if (e.lastUse < entry->lastUse) entry = &e;
            *entry = Entry();
        }
    }
    entry->lastUse = ++uses;
    return *entry;
}

// The markers of an `IN (…)` list of `size` keys, their values added to `params`: the keys of
// `keys` (at least one), the last repeated to fill the list, so that the reads of blocks of one
// size share one statement.
inline std::string KeyListMarkers(const std::vector<std::string>& keys, std::size_t size,
                                  std::vector<vosk::sql::Value>& params) {
    std::string markers;
    for (std::size_t i = 0; i < size; ++i) {
        markers += i == 0 ? "?" : ", ?";
        params.push_back(vosk::sql::Value::Text(keys[std::min(i, keys.size() - 1)]));
    }
    return markers;
}

}  // namespace vosk::employee
