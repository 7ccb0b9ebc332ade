#include "platform/com/guid.h"

#include <cstdint>
#include <cstdio>

namespace vosk {
namespace {

int HexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <class Char>
bool ParseGuidText(std::basic_string_view<Char> s, GUID* guid) {
    if (!guid) return false;
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return false;
    for (std::size_t i : {8u, 13u, 18u, 23u})
        if (s[i] != '-') return false;
    auto hex = [&](std::size_t at, int n, std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < n; ++i) {
            int d = HexDigit(static_cast<char32_t>(s[at + i]));
            if (d < 0) return false;
            out = (out << 4) | static_cast<std::uint32_t>(d);
        }
        return true;
    };
    GUID g{};
    std::uint32_t v;
    if (!hex(0, 8, v)) return false;
    g.Data1 = v;
    if (!hex(9, 4, v)) return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!hex(14, 4, v)) return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    for (int i = 0; i < 2; ++i) {
        if (!hex(19 + 2 * i, 2, v)) return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!hex(24 + 2 * i, 2, v)) return false;
        g.Data4[2 + i] = static_cast<std::uint8_t>(v);
    }
    *guid = g;
    return true;
}

}  // namespace

std::string GuidToString(const GUID& g) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case hexadecimal: written a byte (two digits)
    // at a time into a buffer and made a string once, as every record identity passes through here.
    static constexpr char kHex[] = "0123456789ABCDEF";
    char s[38];
    auto byte = [&](std::size_t at, unsigned value) {
        s[at] = kHex[(value >> 4) & 0xF];
        s[at + 1] = kHex[value & 0xF];
    };
    s[0] = '{';
    byte(1, g.Data1 >> 24);
    byte(3, g.Data1 >> 16);
    byte(5, g.Data1 >> 8);
    byte(7, g.Data1);
    s[9] = '-';
    byte(10, g.Data2 >> 8);
    byte(12, g.Data2);
    s[14] = '-';
    byte(15, g.Data3 >> 8);
    byte(17, g.Data3);
    s[19] = '-';
    byte(20, g.Data4[0]);
    byte(22, g.Data4[1]);
    s[24] = '-';
    for (std::size_t i = 0; i < 6; ++i) byte(25 + 2 * i, g.Data4[2 + i]);
    s[37] = '}';
    return std::string(s, sizeof s);
}

std::u16string GuidToString16(const GUID& guid) {
    std::string s = GuidToString(guid);
    return std::u16string(s.begin(), s.end());
}

bool ParseGuid(std::string_view text, GUID* guid) {
    return ParseGuidText(text, guid);
}
bool ParseGuid(std::u16string_view text, GUID* guid) {
    return ParseGuidText(text, guid);
}

}  // namespace vosk

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (!lpsz || cchMax < 39) return 0;
    std::string s = vosk::GuidToString(rguid);
    for (std::size_t i = 0; i < s.size(); ++i) lpsz[i] = static_cast<OLECHAR>(s[i]);
    lpsz[s.size()] = 0;
    return static_cast<int>(s.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
    if (!pclsid) return E_INVALIDARG;
    if (!lpsz || !*lpsz) {
        *pclsid = GUID_NULL;
        return S_OK;
    }
    std::u16string_view s(lpsz);
    if (s.size() != 38 || s.front() != u'{' || !vosk::ParseGuid(s, pclsid)) return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* piid) {
    HRESULT hr = CLSIDFromString(lpsz, piid);
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}
