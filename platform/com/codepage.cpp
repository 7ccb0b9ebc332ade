#include "platform/com/codepage.h"

namespace vosk {
namespace {

// 0x80..0x9F of Windows-1252; the rest of the code page equals Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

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
    auto b = static_cast<unsigned char>(c);
    return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : static_cast<char16_t>(b);
}

unsigned char Utf16CharToAnsi(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

std::u16string AnsiToUtf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = AnsiCharToUtf16(text[i]);
    return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
    // Every UTF-16 unit (or surrogate pair) gives one byte at most, and ASCII, nearly all the text
    // this system moves, gives itself.
    std::string out(text.size(), '\0');
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < 0x80) {
            out[n++] = static_cast<char>(text[i++]);
            continue;
        }
        char32_t c = NextUtf16(text, i);
        unsigned char b = Utf16CharToAnsi(c);
        out[n++] = b == 0 && c != 0 ? '?' : static_cast<char>(b);
    }
    out.resize(n);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    // A UTF-8 sequence never gives more UTF-16 units than it has bytes; ASCII gives itself.
    std::u16string out(text.size(), u'\0');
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
    out.resize(n);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) PutUtf8(out, NextUtf16(text, i));
    return out;
}

std::string Utf8ToAnsi(std::string_view text) {
    return Utf16ToAnsi(Utf8ToUtf16(text));
}

std::string AnsiToUtf8(std::string_view text) {
    return Utf16ToUtf8(AnsiToUtf16(text));
}

}  // namespace vosk
