#include "platform/com/codepage.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vosk {
namespace {

// ASCII copies, the common case of every conversion here: each copies n units from one width to
// the other as if the text were ASCII and tells whether it was. Eight (or four) units a step, the
// last step overlapping the one before when n is not a multiple: the texts here are short, and a
// plain loop costs several instructions a unit. A unit that is not ASCII may be copied as any
// value: the caller converts such a text again.
inline bool NarrowAscii(const char16_t* in, std::size_t n, char* out) {
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    if (n >= 8) {
        __m128i bits = _mm_setzero_si128();
        auto step = [&](std::size_t i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            bits = _mm_or_si128(bits, v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
        };
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) step(i);
        if (i < n) step(n - 8);
        return _mm_movemask_epi8(_mm_and_si128(bits, high)) == 0;
    }
    if (n >= 4) {
        auto step = [&](std::size_t i) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
            const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
            std::memcpy(out + i, &packed, 4);
            return v;
        };
        const __m128i bits = _mm_or_si128(step(0), step(n - 4));
        return _mm_movemask_epi8(_mm_and_si128(bits, high)) == 0;
    }
#endif
    char16_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        bits |= in[i];
        out[i] = static_cast<char>(in[i]);
    }
    return bits < 0x80;
}

inline bool WidenAscii(const char* in, std::size_t n, char16_t* out) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (n >= 8) {
        __m128i bits = zero;
        auto step = [&](std::size_t i) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
            bits = _mm_or_si128(bits, v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        };
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) step(i);
        if (i < n) step(n - 8);
        return _mm_movemask_epi8(bits) == 0;
    }
    if (n >= 4) {
        auto step = [&](std::size_t i) {
            int word = 0;
            std::memcpy(&word, in + i, 4);
            const __m128i v = _mm_cvtsi32_si128(word);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
            return v;
        };
        const __m128i bits = _mm_or_si128(step(0), step(n - 4));
        return _mm_movemask_epi8(bits) == 0;
    }
#endif
    unsigned char bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        bits |= b;
        out[i] = b;
    }
    return bits < 0x80;
}

// 0x80..0x9F of Windows-1252; the rest of the code page equals Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The exported functions below are not inlined into the loops here (a shared library's exported
// symbols may be replaced at load time), so the loops use these.
inline char16_t Widen(char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : static_cast<char16_t>(b);
}

inline unsigned char Narrow(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// Decodes one code point from UTF-16 at s[i], advancing i; unpaired surrogates give U+FFFD.
char32_t NextUtf16(std::u16string_view s, std::size_t& i) {
    char32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            char32_t lo = s[i++];
            return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        }
        return 0xFFFD;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return 0xFFFD;
    return c;
}

// Decodes one code point from UTF-8 at s[i], advancing i; malformed input gives U+FFFD and skips
// one byte (or the whole of a truncated sequence).
char32_t NextUtf8(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra;
    char32_t c;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, c = b & 0x07, min = 0x10000;
    } else {
        return 0xFFFD;
    }
    std::size_t j = i;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= s.size()) {
            i = j;
            return 0xFFFD;
        }
        auto t = static_cast<unsigned char>(s[j]);
        if ((t & 0xC0) != 0x80) {
            i = j;
            return 0xFFFD;
        }
        c = (c << 6) | (t & 0x3F);
    }
    i = j;
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    return c;
}

void PutUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

char16_t AnsiCharToUtf16(char c) {
    return Widen(c);
}

unsigned char Utf16CharToAnsi(char32_t c) {
    return Narrow(c);
}

// Eight bytes at a time, without an early exit: texts here are short (a key is a GUID's 36
// bytes), so reading one to the end costs little.
bool IsAscii(std::string_view text) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t high = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        high |= w;
    }
    for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
    return (high & kHigh) == 0;
}

// The two below copy as if the text were ASCII while they test it, in one pass, and go over it
// again only when it was not.
void AnsiToUtf16Into(std::string_view text, char16_t* out) {
    const std::size_t n = text.size();
    if (WidenAscii(text.data(), n, out)) return;
    for (std::size_t i = 0; i < n; ++i) out[i] = Widen(text[i]);
}

std::size_t Utf16ToAnsiInto(std::u16string_view text, char* out) {
    if (NarrowAscii(text.data(), text.size(), out)) return text.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < 0x80) {
            out[n++] = static_cast<char>(text[i++]);
            continue;
        }
        char32_t c = NextUtf16(text, i);
        unsigned char b = Narrow(c);
        out[n++] = b == 0 && c != 0 ? '?' : static_cast<char>(b);
    }
    return n;
}

std::size_t Utf8ToUtf16Into(std::string_view text, char16_t* out) {
    // out has room for the converted text only, which is shorter than the bytes when they are not
    // ASCII: tested before anything is written.
    if (IsAscii(text)) {
        WidenAscii(text.data(), text.size(), out);
        return text.size();
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out[n++] = b;
            ++i;
            continue;
        }
        char32_t c = NextUtf8(text, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(c);
        }
    }
    return n;
}

std::size_t Utf8Utf16Length(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++n;
            ++i;
            continue;
        }
        n += NextUtf8(text, i) >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::u16string AnsiToUtf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    AnsiToUtf16Into(text, out.data());
    return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
    // Every UTF-16 unit (or surrogate pair) gives one byte at most, and ASCII, nearly all the text
    // this system moves, gives itself.
    std::string out(text.size(), '\0');
    out.resize(Utf16ToAnsiInto(text, out.data()));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    // A UTF-8 sequence never gives more UTF-16 units than it has bytes; ASCII gives itself.
    std::u16string out(text.size(), u'\0');
    out.resize(Utf8ToUtf16Into(text, out.data()));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    // ASCII, the common case, is copied unit for unit into a string of the right size while it is
    // tested, in one pass (as Utf16ToAnsiInto does); a text that was not is written again.
    std::string out(text.size(), '\0');
    if (NarrowAscii(text.data(), text.size(), out.data())) return out;
    std::size_t i = 0;
    while (text[i] < 0x80) ++i;
    out.resize(i);
    out.reserve(text.size() + 8);
    while (i < text.size()) PutUtf8(out, NextUtf16(text, i));
    return out;
}

// The two below go straight from one 8-bit form to the other, one code point at a time, with
// the results of the way through UTF-16: a code point 1252 lacks gives '?', and every 1252 byte
// gives the UTF-8 of its UTF-16 unit.
std::string Utf8ToAnsi(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = NextUtf8(text, i);
        unsigned char b = Narrow(c);
        out.push_back(b == 0 && c != 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string AnsiToUtf8(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char c : text) PutUtf8(out, Widen(c));
    return out;
}

}  // namespace vosk
