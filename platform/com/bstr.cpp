#include "platform/com/bstr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/com/codepage.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Keeps the byte count (prefix plus text plus terminator) inside the 32-bit prefix.
constexpr std::size_t kMaxBytes = 0x7FFFFFF0u;

// Writes the byte count and the two-byte terminator of a BSTR of `bytes` bytes into `block`
// (null when the allocation failed); the text is left unset.
BSTR StartBstr(unsigned char* block, std::size_t bytes) {
    if (!block) return nullptr;
    auto n = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &n, kPrefix);
    block[kPrefix + bytes] = 0;
    block[kPrefix + bytes + 1] = 0;
    return reinterpret_cast<BSTR>(block + kPrefix);
}

// Allocates a BSTR of `bytes` bytes with prefix and a two-byte terminator; text left unset.
BSTR AllocBytes(std::size_t bytes) {
    if (bytes > kMaxBytes) return nullptr;
    return StartBstr(static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR))), bytes);
}

unsigned char* BlockOf(BSTR bstr) {
    return reinterpret_cast<unsigned char*>(bstr) - kPrefix;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(vosk::OleStrLen(psz)));
}

BSTR SysAllocStringLen(const OLECHAR* psz, UINT len) {
    BSTR b = AllocBytes(static_cast<std::size_t>(len) * sizeof(OLECHAR));
    if (b && psz) std::memcpy(b, psz, static_cast<std::size_t>(len) * sizeof(OLECHAR));
    return b;
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) {
    BSTR b = AllocBytes(len);
    if (b && psz) std::memcpy(b, psz, len);
    return b;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return FALSE;
    if (!psz) {
        SysFreeString(*pbstr);
        *pbstr = nullptr;
        return TRUE;
    }
    return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(vosk::OleStrLen(psz)));
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr) return FALSE;
    // The new text is built before the old one is freed: psz may point into it.
    BSTR fresh = SysAllocStringLen(nullptr, len);
    if (!fresh) return FALSE;
    if (psz) {
        std::memcpy(fresh, psz, static_cast<std::size_t>(len) * sizeof(OLECHAR));
    } else {
        UINT keep = std::min(len, SysStringLen(*pbstr));
        if (keep) std::memcpy(fresh, *pbstr, static_cast<std::size_t>(keep) * sizeof(OLECHAR));
    }
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstr) {
    if (bstr) std::free(BlockOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    std::uint32_t n;
    std::memcpy(&n, BlockOf(bstr), kPrefix);
    return n;
}

UINT SysStringLen(BSTR bstr) {
    return SysStringByteLen(bstr) / sizeof(OLECHAR);
}

namespace vosk {

std::size_t OleStrLen(const OLECHAR* psz) {
    if (!psz) return 0;
    std::size_t n = 0;
    while (psz[n]) ++n;
    return n;
}

BSTR AllocBstr(std::u16string_view text) {
    return SysAllocStringLen(text.data() ? text.data() : u"", static_cast<UINT>(text.size()));
}

BSTR AllocBstrWithTail(std::size_t bytes, std::size_t tail, void** tailAt) {
    if (bytes > kMaxBytes) return nullptr;
    const std::size_t at = (kPrefix + bytes + sizeof(OLECHAR) + 7) & ~std::size_t{7};
    auto* block = static_cast<unsigned char*>(std::malloc(at + tail));
    if (!block) return nullptr;
    *tailAt = block + at;
    return StartBstr(block, bytes);
}

// The two below convert straight into the new BSTR: one allocation, no text in between.
BSTR AllocBstrFromAnsi(std::string_view text) {
    if (text.size() > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (b) AnsiToUtf16Into(text, b);
    return b;
}

BSTR AllocBstrFromUtf8(std::string_view text) {
    if (text.size() > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    if (IsAscii(text)) {
        BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
        if (b)
            for (std::size_t i = 0; i < text.size(); ++i) b[i] = static_cast<unsigned char>(text[i]);
        return b;
    }
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(Utf8Utf16Length(text)));
    if (b) Utf8ToUtf16Into(text, b);
    return b;
}

std::u16string_view BstrView(BSTR bstr) {
    if (!bstr) return {};
    return {bstr, SysStringLen(bstr)};
}

std::string BstrToAnsi(BSTR bstr) {
    return Utf16ToAnsi(BstrView(bstr));
}

std::string BstrToUtf8(BSTR bstr) {
    return Utf16ToUtf8(BstrView(bstr));
}

}  // namespace vosk
