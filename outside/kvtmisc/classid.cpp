#include "outside/kvtmisc/classid.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "outside/kvtmisc/settings.h"
#include "platform/com/codepage.h"
#include "platform/com/guid.h"

namespace vosk::kvtmisc {
namespace {

std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}

ProgIdResolver& ResolverSlot() {
    static ProgIdResolver resolver;
    return resolver;
}

std::function<GUID()>& GuidSourceSlot() {
    static std::function<GUID()> source;
    return source;
}
// Whether a GUID source is set: without one a new GUID takes neither the hooks' lock nor a copy
// of the empty source.
std::atomic<bool>& GuidSourceSet() {
    static std::atomic<bool> set{false};
    return set;
}

// A version 7 GUID: the first 48 bits are the Unix time in milliseconds, the rest random. New
// GUIDs are database keys; keys that grow with time land next to each other in an index, so a
// commit that inserts many rows writes a few index pages instead of one page per row.
GUID RandomGuid() {
    static std::mutex m;
    static std::random_device device;
    static std::mt19937_64 engine((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                                  static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&m)));
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    std::uint64_t a, b;
    {
        std::lock_guard<std::mutex> lock(m);
        a = engine();
        b = engine();
    }
    GUID g{};
    g.Data1 = static_cast<std::uint32_t>(ms >> 16);
    g.Data2 = static_cast<std::uint16_t>(ms & 0xFFFF);
    g.Data3 = static_cast<std::uint16_t>((a & 0x0FFF) | 0x7000);  // version 7
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);  // variant 1
    return g;
}

}  // namespace

void SetProgIdResolver(ProgIdResolver resolver) {
    std::lock_guard<std::mutex> lock(HookMutex());
    ResolverSlot() = std::move(resolver);
}

void SetGuidSource(std::function<GUID()> source) {
    std::lock_guard<std::mutex> lock(HookMutex());
    const bool set = static_cast<bool>(source);
    GuidSourceSlot() = std::move(source);
    GuidSourceSet().store(set, std::memory_order_release);
}

GUID NewGuid() {
    if (!GuidSourceSet().load(std::memory_order_acquire)) return RandomGuid();
    std::function<GUID()> source;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        source = GuidSourceSlot();
    }
    return source ? source() : RandomGuid();
}

}  // namespace vosk::kvtmisc

HRESULT KVTCLSIDFromString(const char* text, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = GUID_NULL;
    if (!text || !*text) return E_INVALIDARG;
    if (text[0] == '{') {
        const std::string_view t(text);
        GUID g{};
        if (t.back() != '}' || !vosk::ParseGuid(t, &g)) return CO_E_CLASSSTRING;
        *clsid = g;
        return S_OK;
    }
    vosk::kvtmisc::ProgIdResolver resolver;
    {
        std::lock_guard<std::mutex> lock(vosk::kvtmisc::HookMutex());
        resolver = vosk::kvtmisc::ResolverSlot();
    }
    CLSID found = GUID_NULL;
    const HRESULT hr =
        resolver ? resolver(text, &found) : vosk::kvtmisc::ClsidOfProgIdInRegistry(text, &found);
    if (FAILED(hr)) return hr;
    *clsid = found;
    return S_OK;
}

HRESULT KVTCLSIDFromString(const OLECHAR* text, CLSID* clsid) {
    const std::string narrow = text ? vosk::Utf16ToAnsi(std::u16string_view(text)) : std::string();
    return KVTCLSIDFromString(text ? narrow.c_str() : nullptr, clsid);
}

CLSID KVTCLSIDFromString(const char* text) {
    CLSID clsid = GUID_NULL;
    KVTCLSIDFromString(text, &clsid);
    return clsid;
}

CLSID KVTCLSIDFromString(const OLECHAR* text) {
    CLSID clsid = GUID_NULL;
    KVTCLSIDFromString(text, &clsid);
    return clsid;
}

namespace vosk::kvtmisc {

std::string NewGuidText() {
    // GuidToString's text without its braces (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, upper-case),
    // written in place.
    static constexpr char kHex[] = "0123456789ABCDEF";
    const GUID g = NewGuid();
    std::string text(36, '-');
    char* p = text.data();
    auto digits = [&p](std::uint32_t value, int count) {
        for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) *p++ = kHex[(value >> shift) & 0xF];
    };
    digits(g.Data1, 8);
    ++p;
    digits(g.Data2, 4);
    ++p;
    digits(g.Data3, 4);
    ++p;
    digits(g.Data4[0], 2);
    digits(g.Data4[1], 2);
    ++p;
    for (int i = 2; i < 8; ++i) digits(g.Data4[i], 2);
    return text;
}

}  // namespace vosk::kvtmisc

CString CreateGuid() {
    return CString(vosk::kvtmisc::NewGuidText());
}
