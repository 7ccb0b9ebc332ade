// Texts that cannot change: names written as literals in the code (IsFixedText, internal.h).
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "outside/voskole/internal.h"

namespace vosk::voskole {

namespace {
// The read-only segments of the program and its libraries, and the libraries held loaded.
class FixedTexts {
public:
    bool Holds(const char* name) {
        const auto p = reinterpret_cast<std::uintptr_t>(name);
        // Addresses answered no lately (buffers on the stack or the heap, named again and again)
        // are answered no at once. A no never turns wrong: at worst a library loaded later where
        // a buffer was has its texts compared as any other's.
        std::atomic<std::uintptr_t>& seen = notFixed_[(p ^ (p >> 9) ^ (p >> 17)) & (kNotFixed - 1)];
        if (seen.load(std::memory_order_relaxed) == p) return false;
        std::lock_guard<std::mutex> guard(lock_);
        Segment* s = Find(p);
        if (s && s->pinned) return true;
        // A segment not yet held, or none: the libraries may have changed since the list was made.
        // An address in no segment (a text on the heap or the stack) reads the list again only now
        // and then, so such texts cost a search, not a walk of the libraries.
        if (!s && ++misses_ % 4096 != 1) {
            seen.store(p, std::memory_order_relaxed);
            return false;
        }
        Refresh();
        s = Find(p);
        if (!s) {
            seen.store(p, std::memory_order_relaxed);
            return false;
        }
        if (!s->pinned) {
            // The program itself is never unloaded; a library is held loaded for good.
            if (!s->file.empty()) {
                void* handle = dlopen(s->file.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                if (!handle) return false;
                dlclose(handle);
            }
            pinned_.push_back(s->file);
            s->pinned = true;
        }
        return true;
    }

private:
    struct Segment {
        std::uintptr_t begin, end;
        std::string file;
        bool pinned = false;
    };
    Segment* Find(std::uintptr_t p) {
        auto it = std::upper_bound(segments_.begin(), segments_.end(), p,
                                   [](std::uintptr_t a, const Segment& s) { return a < s.begin; });
        if (it == segments_.begin()) return nullptr;
        --it;
        return p < it->end ? &*it : nullptr;
    }
    void Refresh() {
        std::vector<Segment> found;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* out) {
                auto* list = static_cast<std::vector<Segment>*>(out);
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const auto& ph = info->dlpi_phdr[i];
                    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) || ph.p_memsz == 0) continue;
                    const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
                    list->push_back({begin, begin + ph.p_memsz, info->dlpi_name ? info->dlpi_name : ""});
                }
                return 0;
            },
            &found);
        std::sort(found.begin(), found.end(), [](const Segment& a, const Segment& b) { return a.begin < b.begin; });
        for (Segment& s : found)
            s.pinned = std::find(pinned_.begin(), pinned_.end(), s.file) != pinned_.end();
        segments_ = std::move(found);
    }
    static constexpr std::size_t kNotFixed = 256;
    std::atomic<std::uintptr_t> notFixed_[kNotFixed] = {};
    std::mutex lock_;
    std::vector<Segment> segments_;
    std::vector<std::string> pinned_;  // the files held loaded ("" for the program)
    unsigned misses_ = 0;
};

}  // namespace

bool IsFixedText(const char* name) {
    static auto* texts = new FixedTexts;  // never destroyed: lookups may run during exit
    return texts->Holds(name);
}

}  // namespace vosk::voskole
