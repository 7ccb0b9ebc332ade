// Member numbers of names, kept per type of object and name: late-bound callers ask the same
// few hundred names of the same few types over and over.
#include "platform/com/dispids.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/com/codepage.h"

namespace vosk {

namespace {

DISPID AskIdOf(IDispatch* d, const char* name, HRESULT* hr) {
    std::u16string wide = vosk::AnsiToUtf16(name);
    LPOLESTR names[1] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(wide.c_str()))};
    DISPID id = DISPID_UNKNOWN;
    *hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
}

// Member numbers already asked, per type of object and name. The type is the pair of the
// object's IDispatch implementation (its table of virtual functions: a class that answers names
// its own way has its own) and the type information it gives: two objects that share both answer
// a name alike. The cache holds a reference on each type information, so that its address names
// that type only for the life of the process. Objects without type information are asked every
// time (a script's class instances number their members per class).
class DispIdCache {
public:
    DISPID IdOf(IDispatch* d, const char* name, HRESULT* hr) {
        ITypeInfo* type = nullptr;
        if (FAILED(d->GetTypeInfo(0, 0, &type)) || !type) {
            if (type) type->Release();
            return AskIdOf(d, name, hr);
        }
        const void* impl = *reinterpret_cast<const void* const*>(d);
        // This thread's recent answers first: no lock, and no hash of the name's text.
        Recent& recent = RecentSlot(impl, type, name);
        if (recent.impl == impl && recent.type == type && recent.name == name && recent.Holds(name)) {
            type->Release();  // the shared cache holds its own reference
            *hr = recent.answer.hr;
            return recent.answer.id;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = known_.find(KeyView{impl, type, name});
            if (it != known_.end()) {
                type->Release();  // the cache holds its own reference
                Remember(recent, impl, type, name, it->second);
                *hr = it->second.hr;
                return it->second.id;
            }
        }
        DISPID id = AskIdOf(d, name, hr);
        // An unknown name is as much an answer of the type as a number; other failures are not kept.
        if (SUCCEEDED(*hr) || *hr == DISP_E_UNKNOWNNAME) {
            std::lock_guard<std::mutex> guard(lock_);
            auto [it, added] = known_.emplace(Key{impl, type, name}, Answer{id, *hr});
            Remember(recent, impl, it->first.type, name, it->second);
            if (added) type = nullptr;  // kept
        }
        if (type) type->Release();
        return id;
    }

private:
    struct Key {
        const void* impl;
        ITypeInfo* type;
        std::string name;
    };
    struct KeyView {
        const void* impl;
        ITypeInfo* type;
        std::string_view name;
    };
    struct Answer {
        DISPID id;
        HRESULT hr;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(const KeyView& k) const {
            size_t h = std::hash<std::string_view>()(k.name);
            h ^= std::hash<const void*>()(k.impl) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            h ^= std::hash<const void*>()(k.type) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            return h;
        }
        size_t operator()(const Key& k) const { return (*this)(KeyView{k.impl, k.type, k.name}); }
    };
    struct Equal {
        using is_transparent = void;
        static KeyView View(const Key& k) { return KeyView{k.impl, k.type, k.name}; }
        static KeyView View(const KeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            KeyView x = View(a), y = View(b);
            return x.impl == y.impl && x.type == y.type && x.name == y.name;
        }
    };

    // One of a thread's recent answers. It is found by the address of the name the caller passed
    // (call sites pass the same literal each time) and taken only when the text matches too, so a
    // name built in a buffer that later holds another name is not mistaken for it. The type it
    // names stays alive: only answers the shared cache keeps (with a reference on their type) are
    // remembered. Plain data, so the thread's table needs no construction or clean-up; a name too
    // long for `text` is not remembered here (the shared cache still answers it). One cache line
    // each, so that a look-up reads one line of the table (the members' names are shorter).
    struct alignas(64) Recent {
        const void* impl;
        ITypeInfo* type;
        const char* name;
        Answer answer;
        char text[32];

        // `text` always ends within its size (see Remember), so the library's comparison stops there.
        bool Holds(const char* s) const { return std::strcmp(text, s) == 0; }
    };
    // A paycheck calls a few hundred (type, name) pairs: room for them all, so that pairs whose
    // entries coincide seldom take turns in one (64 KB a thread).
    static constexpr size_t kRecent = 1024;
    static_assert(sizeof(Recent) == 64, "an entry fills one cache line");

    static Recent& RecentSlot(const void* impl, ITypeInfo* type, const char* name) {
        thread_local Recent recent[kRecent];  // zero: no slot matches a live object
        auto mix = reinterpret_cast<uintptr_t>(impl) ^ (reinterpret_cast<uintptr_t>(type) >> 3) ^
                   (reinterpret_cast<uintptr_t>(name) * 0x9e3779b97f4a7c15ull);
        return recent[(mix >> 32 ^ mix >> 4) % kRecent];
    }
    static void Remember(Recent& r, const void* impl, ITypeInfo* type, const char* name, const Answer& a) {
        size_t length = std::strlen(name);
        if (length >= sizeof r.text) {
            r.impl = nullptr;  // the slot no longer answers for what it held
            return;
        }
        r.impl = impl;
        r.type = type;
        r.name = name;
        r.answer = a;
        std::memcpy(r.text, name, length + 1);
    }

    std::mutex lock_;
    // Never destroyed (see Ids): the references it holds are let go with the process.
    std::unordered_map<Key, Answer, Hash, Equal> known_;
};

DispIdCache& Ids() {
    static DispIdCache* cache = new DispIdCache;  // outlives every static object that calls late
    return *cache;
}

}  // namespace

DISPID KeptDispIdOf(IDispatch* d, const char* name, HRESULT* hr) {
    return Ids().IdOf(d, name, hr);
}

}  // namespace vosk
