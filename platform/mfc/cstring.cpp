/*
 * Turns printf-style formats into text and implements a string class over a std::string of
 * single-byte characters. In the formatter, FormatArgs parses each conversion, fetches its
 * argument through the As... helpers, which convert by the argument's real kind, and has AppendOne
 * print it with a specification rebuilt to match the converted value. FormatVaList instead hands
 * the whole format to the C library. The string methods clamp positions and counts into the text,
 * wide text is converted on the way in, and a null text pointer mostly counts as empty. GetBuffer
 * exposes the storage for direct writing, and ReleaseBuffer must follow to settle the length
 * again.
 */
#include "platform/mfc/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/codepage.h"

namespace vosk::mfc {

// Works on Windows-1252 bytes without any locale. Accented letters sit 0x20 above their capitals,
// but the 0x9A, 0x9C and 0x9E letters only 0x10. ß (0xDF) has no capital in the code page, lies
// outside each range and comes back unchanged.
char ToUpper1252(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 0x20);
    // à..þ except the division sign ÷ (0xF7); š œ ž; ÿ → Ÿ.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 0x20);
    if (u == 0x9A || u == 0x9C || u == 0x9E) return static_cast<char>(u - 0x10);
    if (u == 0xFF) return static_cast<char>(0x9F);
    return c;
}

// The exact inverse of ToUpper1252, pair by pair. The range 0xC0 to 0xDE leaves out 0xD7, the
// multiplication sign, which would otherwise turn into the division sign at 0xF7.
char ToLower1252(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 0x20);
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 0x20);
    if (u == 0x8A || u == 0x8C || u == 0x8E) return static_cast<char>(u + 0x10);
    if (u == 0x9F) return static_cast<char>(0xFF);
    return c;
}

namespace {

// snprintf of one conversion whose format was built from a checked specification.
template <class T>
void AppendOne(std::string& out, const std::string& spec, T value) {
    // The type of value must be the one spec names, since snprintf cannot check it. Short results
    // need no heap memory.
    char small[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return;
    // snprintf returns the length the full text needs, without its terminator. A result of 127
    // characters still fits in small, one of 128 was cut and is printed again below.
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
        return;
    }
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
#pragma GCC diagnostic pop
    out.append(big.data(), static_cast<std::size_t>(n));
}

// Gives the value for %u, %x, %X, %o and, for arguments that are neither pointers nor plain texts,
// %p. Text kinds give 0 here.
unsigned long long AsUnsigned(const FormatArg& a) {
    switch (a.kind) {
        case FormatArg::Unsigned:
            return a.u;
        case FormatArg::Signed: {
            // A negative value shows as the unsigned number of the argument's own width, as a
            // 32-bit int does under %u or %x.
            auto u = static_cast<unsigned long long>(a.i);
            // An int of -1 was widened to 64 one-bits; with size 4 the mask leaves 0xFFFFFFFF, so
            // %u shows 4294967295. Size 8 must skip the mask, because shifting a 64-bit value by
            // 64 is undefined.
            if (a.size > 0 && a.size < 8) u &= (1ULL << (a.size * 8)) - 1;
            return u;
        }
        case FormatArg::Floating:
            // The step through long long lets a negative real wrap as an integer would; converting
            // a negative double straight to an unsigned type is undefined.
            return static_cast<unsigned long long>(static_cast<long long>(a.d));
        case FormatArg::Pointer:
            return reinterpret_cast<std::uintptr_t>(a.p);
        default:
            return 0;
    }
}

// Supplies %d and %i, the character code of %c, and the widths and precisions given by *. Reals
// are cut toward zero, so 3.9 under %d shows 3.
long long AsSigned(const FormatArg& a) {
    switch (a.kind) {
        case FormatArg::Signed:
            return a.i;
        case FormatArg::Unsigned:
            return static_cast<long long>(a.u);
        case FormatArg::Floating:
            return static_cast<long long>(a.d);
        case FormatArg::Pointer:
            return static_cast<long long>(reinterpret_cast<std::uintptr_t>(a.p));
        default:
            return 0;
    }
}

// Lets integers be passed to the floating conversions: an int 3 under %.1f shows 3.0. Texts and
// pointers count as 0.
double AsDouble(const FormatArg& a) {
    switch (a.kind) {
        case FormatArg::Floating:
            return a.d;
        case FormatArg::Signed:
            return static_cast<double>(a.i);
        case FormatArg::Unsigned:
            return static_cast<double>(a.u);
        default:
            return 0.0;
    }
}

// The text an argument shows under %s: its own text, or a number in decimal when a number was
// passed (C varargs would have crashed there).
std::string AsText(const FormatArg& a, bool& isNull) {
    // isNull tells a null pointer from an empty text, which both return "". Only %s acts on it, by
    // printing "(null)"; the integer conversions show such an argument as empty text.
    isNull = false;
    switch (a.kind) {
        case FormatArg::Text:
            if (!a.s) isNull = true;
            return a.s ? a.s : "";
        case FormatArg::OwnedText:
            return a.owned;
        case FormatArg::WideText:
            if (!a.w) isNull = true;
            return a.w ? vosk::Utf16ToAnsi(std::u16string_view(a.w)) : std::string();
        case FormatArg::Signed:
            return std::to_string(a.i);
        case FormatArg::Unsigned:
            return std::to_string(a.u);
        case FormatArg::Floating: {
            std::string s;
            AppendOne(s, "%g", a.d);
            return s;
        }
        case FormatArg::Pointer:
            if (!a.p) isNull = true;
            return {};
    }
    return {};
}

bool IsText(const FormatArg& a) {
    return a.kind == FormatArg::Text || a.kind == FormatArg::WideText || a.kind == FormatArg::OwnedText;
}

// The digit 0 counts as a flag, and flags are read before the width, so %05d splits into flag 0
// and width 5.
bool IsFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Arguments are consumed strictly from left to right, including those for *. A conversion that
// finds none left prints nothing, and surplus arguments are ignored, so a wrong count never reads
// past args.
std::string FormatArgs(const char* fmt, const FormatArg* args, std::size_t count) {
    std::string out;
    if (!fmt) return out;
    std::size_t next = 0;
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };

    const char* p = fmt;
    while (*p) {
        // Literal text is copied in one run up to the next percent sign or the end of the format.
        if (*p != '%') {
            const char* q = std::strchr(p, '%');
            if (!q) q = p + std::strlen(p);
            out.append(p, static_cast<std::size_t>(q - p));
            p = q;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string flags, width, precision;
        while (IsFlag(*p)) flags += *p++;
        if (*p == '*') {
            const FormatArg* a = take();
            long long w = a ? AsSigned(*a) : 0;
            // As in C, a negative width passed by * means left alignment: -8 becomes the flag -
            // with width 8.
            if (w < 0) {
                flags += '-';
                w = -w;
            }
            // The bound limits how much padding an argument can demand.
            width = std::to_string(std::min<long long>(w, 100000));
            ++p;
        } else {
            while (IsDigit(*p)) width += *p++;
            if (width.size() > 6) width = "100000";  // the same bound as a width passed by *
        }
        bool hasPrecision = false;
        if (*p == '.') {
            hasPrecision = true;
            ++p;
            if (*p == '*') {
                const FormatArg* a = take();
                long long pr = a ? AsSigned(*a) : 0;
                // A negative precision passed by * counts as none given, as in C, so the
                // conversion's default applies. A missing argument reads as 0, which is a real
                // precision.
                if (pr < 0)
                    hasPrecision = false;
                else
                    precision = std::to_string(std::min<long long>(pr, 100000));
                ++p;
            } else {
                while (IsDigit(*p)) precision += *p++;
                // A dot without digits means precision 0: %.f shows 3.7 as 4.
                if (precision.empty()) precision = "0";
                if (precision.size() > 6) precision = "100000";
            }
        }
        // Length modifiers say how the caller's C code would have passed the value; the real type
        // is known, so only the narrowing ones (h, hh) change what is printed.
        int narrow = 0;  // 0 none, 2 short, 1 char
        for (;;) {
            if (*p == 'h') {
                // The first h selects short, a second one directly after it char, so hh ends with
                // narrow at 1.
                narrow = (narrow == 2) ? 1 : 2;
                ++p;
            } else if (*p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' || *p == 't' ||
                       *p == 'w') {
                ++p;
            } else if (*p == 'I') {
                ++p;
                if ((p[0] == '6' && p[1] == '4') || (p[0] == '3' && p[1] == '2')) p += 2;
            } else {
                break;
            }
        }
        char conv = *p;
        // The format ended inside a conversion. What was written of it is kept, so "100%" comes
        // out whole, and the loop must stop here because stepping on would pass the terminator.
        if (!conv) {
            out.append(start);
            break;
        }
        ++p;
        // The specification is rebuilt without the caller's length modifiers; each case adds the
        // one that fits the converted value. So %-5.2ld becomes %-5.2lld with a long long.
        std::string head = "%" + flags + width + (hasPrecision ? "." + precision : "");
        switch (conv) {
            case 'd':
            case 'i': {
                const FormatArg* a = take();
                if (!a) break;
                // A text under an integer conversion is printed as text. The precision is left
                // out, because under s it would cut the text rather than set a minimum number of
                // digits.
                if (IsText(*a)) {
                    bool isNull;
                    AppendOne(out, "%" + flags + width + "s", AsText(*a, isNull).c_str());
                    break;
                }
                long long v = AsSigned(*a);
                // Cuts to the width h or hh asks for, keeping the sign of the narrower type: 70000
                // under %hd shows 4464.
                if (narrow == 2) v = static_cast<short>(v);
                if (narrow == 1) v = static_cast<signed char>(v);
                AppendOne(out, head + "lld", v);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                const FormatArg* a = take();
                if (!a) break;
                if (IsText(*a)) {
                    bool isNull;
                    AppendOne(out, "%" + flags + width + "s", AsText(*a, isNull).c_str());
                    break;
                }
                unsigned long long v = AsUnsigned(*a);
                // The unsigned counterpart keeps the low 16 or 8 bits, so -1 under %hx shows ffff.
                if (narrow == 2) v &= 0xFFFF;
                if (narrow == 1) v &= 0xFF;
                AppendOne(out, head + "ll" + conv, v);
                break;
            }
            case 'c':
            case 'C': {
                const FormatArg* a = take();
                if (!a) break;
                // A text gives its first character, and a two-byte unsigned value is taken as
                // UTF-16 and converted. A code of 0 still adds a NUL byte to the result, since
                // AppendOne appends by length.
                int ch;
                if (a->kind == FormatArg::Text)
                    ch = a->s ? static_cast<unsigned char>(a->s[0]) : 0;
                else if (a->kind == FormatArg::WideText)
                    ch = a->w ? vosk::Utf16CharToAnsi(a->w[0]) : 0;
                else if (a->kind == FormatArg::Unsigned && a->size == 2)  // a char16_t
                    ch = vosk::Utf16CharToAnsi(static_cast<char32_t>(a->u));
                else
                    ch = static_cast<unsigned char>(AsSigned(*a));
                AppendOne(out, "%" + flags + width + "c", ch);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                const FormatArg* a = take();
                if (!a) break;
                AppendOne(out, head + conv, AsDouble(*a));
                break;
            }
            case 's':
            case 'S': {
                const FormatArg* a = take();
                if (!a) break;
                bool isNull;
                std::string text = AsText(*a, isNull);
                // Precision cuts the text here, the "(null)" marker included: %.3s shows "abcdef"
                // as "abc".
                AppendOne(out, head + "s", isNull ? "(null)" : text.c_str());
                break;
            }
            case 'p': {
                const FormatArg* a = take();
                if (!a) break;
                const void* v =
                    a->kind == FormatArg::Pointer ? a->p
                    : a->kind == FormatArg::Text  ? static_cast<const void*>(a->s)
                    : a->kind == FormatArg::WideText
                        ? static_cast<const void*>(a->w)
                        : reinterpret_cast<const void*>(static_cast<std::uintptr_t>(AsUnsigned(*a)));
                AppendOne(out, "%" + flags + width + "p", v);
                break;
            }
            case 'n':
                // The argument is still consumed, so that later conversions keep their own.
                take();  // never written through: a format text must not be able to write memory
                break;
            default:
                // Not a conversion: keep the text as written.
                out.append(start, static_cast<std::size_t>(p - start));
                break;
        }
    }
    return out;
}

// Unlike FormatArgs, this has no knowledge of the real argument types: they must match fmt
// exactly, as for printf. The caller's args is used up afterwards and may only be passed to
// va_end.
std::string FormatVaList(const char* fmt, va_list args) {
    if (!fmt) return {};
    va_list copy;
    // The text is printed twice, once to measure and once to write, and a va_list can be walked
    // only once, so the measuring pass works on a copy.
    va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    // The size includes the terminator, which lands on the string's own closing NUL. An empty
    // result or a format error has already returned above.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
#pragma GCC diagnostic pop
    return out;
}

}  // namespace vosk::mfc

using vosk::mfc::ToLower1252;
using vosk::mfc::ToUpper1252;

namespace {

constexpr const char* kWhiteSpace = " \t\r\n\v\f";

// Turns a signed position or count into one within 0 to hi, so the std::string calls that use it
// neither throw nor read past the end.
std::size_t Clamp(int v, std::size_t hi) {
    if (v < 0) return 0;
    return std::min(static_cast<std::size_t>(v), hi);
}

}  // namespace

CString::CString(const char16_t* psz)
    : s_(psz ? vosk::Utf16ToAnsi(std::u16string_view(psz)) : std::string()) {}

CString::CString(const char16_t* pch, int length) {
    if (!pch || length <= 0) return;
    std::u16string_view v(pch, static_cast<std::size_t>(length));
    // The text ends at the first NUL even when length reaches further. Without a NUL, find gives
    // npos and min falls back to the full size.
    v = v.substr(0, std::min(v.size(), v.find(u'\0')));
    s_ = vosk::Utf16ToAnsi(v);
}

CString::CString(std::u16string_view s) : CString(s.data(), static_cast<int>(s.size())) {}

CString& CString::operator=(const char* psz) {
    // Copied aside first: psz may point into this text.
    std::string copy(psz ? psz : "");
    s_.swap(copy);
    return *this;
}

CString& CString::operator=(const char16_t* psz) {
    s_ = psz ? vosk::Utf16ToAnsi(std::u16string_view(psz)) : std::string();
    return *this;
}

// Never shortens the text. Until ReleaseBuffer is called the length includes the padding, and the
// pointer lasts only until something changes the string's storage.
char* CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) {
        // The characters past the old end are 0 so ReleaseBuffer() finds the end of what was written.
        s_.resize(static_cast<std::size_t>(minLength), '\0');
    }
    return s_.data();
}

// Sets the length exactly, cutting the text or padding it with NULs; a negative length gives an
// empty text.
char* CString::GetBufferSetLength(int length) {
    s_.resize(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
    // A negative length means up to the first NUL: after GetBuffer(10) and writing "abc" the
    // length becomes 3. An explicit length can only shorten, never go past what GetBuffer made
    // available.
    if (newLength < 0) {
        s_.resize(std::strlen(s_.c_str()));
    } else {
        s_.resize(std::min(static_cast<std::size_t>(newLength), s_.size()));
    }
}

// Returns exactly -1, 0 or 1. Comparison ends at the first NUL, so anything behind an embedded one
// is not looked at.
int CString::Compare(const char* psz) const noexcept {
    const auto* a = reinterpret_cast<const unsigned char*>(s_.c_str());
    const auto* b = reinterpret_cast<const unsigned char*>(psz ? psz : "");
    // The first bytes one at a time: most texts compared are short codes, or differ early, and
    // are answered here without the call; a longer equal start goes on in strcmp. Bytes compare
    // as unsigned, as strcmp compares them.
    for (int n = 0; n < 8; ++n, ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
    }
    // Reached only after eight equal bytes that were not NUL, so both pointers still lie within
    // their texts or on the terminators.
    const int r = std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CString::CompareNoCase(const char* psz) const noexcept {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(s_.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(psz ? psz : "");
    // Texts spelled alike (most texts compared, as a table's or a field's name) are found equal by
    // the library's comparison, which takes many bytes a step and stops at either text's end.
    if (std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), s_.size() + 1) == 0)
        return 0;
    // The order is that of the lowered bytes, which differs from Compare around the signs between
    // Z and a: "A" sorts after "_" here, since 0x61 is above 0x5F, but before it in Compare. When
    // one text ends first, its NUL differs from the other's byte and ends the loop.
    for (;; ++a, ++b) {
        // Equal bytes are equal in any case: only differing ones are lowered (most texts compared
        // are spelled alike, as a table's or a field's name).
        if (*a == *b) {
            if (!*a) return 0;
            continue;
        }
        auto ca = static_cast<unsigned char>(ToLower1252(static_cast<char>(*a)));
        auto cb = static_cast<unsigned char>(ToLower1252(static_cast<char>(*b)));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    // The start is clamped first, as the count is limited by what remains after it. On "abcdef",
    // Mid(4, 10) gives "ef"; Mid(-2, 3) gives "abc", as a negative start becomes 0 without
    // shortening the count.
    std::size_t f = Clamp(first, s_.size());
    std::size_t n = Clamp(count, s_.size() - f);
    return CString(s_.substr(f, n));
}

CString CString::Left(int count) const {
    return CString(s_.substr(0, Clamp(count, s_.size())));
}

CString CString::Right(int count) const {
    std::size_t n = Clamp(count, s_.size());
    return CString(s_.substr(s_.size() - n));
}

CString CString::SpanIncluding(const char* charSet) const {
    // If every character belongs to the set, npos makes substr return the whole text. An empty or
    // null set gives an empty result.
    std::size_t n = s_.find_first_not_of(charSet ? charSet : "");
    return CString(s_.substr(0, n));
}

CString CString::SpanExcluding(const char* charSet) const {
    // Here an empty or null set excludes nothing, so the whole text is returned.
    std::size_t n = s_.find_first_of(charSet ? charSet : "");
    return CString(s_.substr(0, n));
}

int CString::Find(char ch, int start) const noexcept {
    if (start < 0 || start >= GetLength()) return -1;
    std::size_t r = s_.find(ch, static_cast<std::size_t>(start));
    return r == std::string::npos ? -1 : static_cast<int>(r);
}

int CString::Find(const char* sub, int start) const noexcept {
    // Unlike the single-character search, a start equal to the length is allowed; an empty sub is
    // found there.
    if (!sub || start < 0 || start > GetLength()) return -1;
    std::size_t r = s_.find(sub, static_cast<std::size_t>(start));
    return r == std::string::npos ? -1 : static_cast<int>(r);
}

int CString::FindOneOf(const char* charSet) const noexcept {
    if (!charSet || !*charSet) return -1;
    std::size_t r = s_.find_first_of(charSet);
    return r == std::string::npos ? -1 : static_cast<int>(r);
}

int CString::ReverseFind(char ch) const noexcept {
    std::size_t r = s_.rfind(ch);
    return r == std::string::npos ? -1 : static_cast<int>(r);
}

int CString::Replace(char oldCh, char newCh) {
    int n = 0;
    for (char& c : s_) {
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    }
    return n;
}

int CString::Replace(const char* oldText, const char* newText) {
    // An empty search text would match at every position without moving on, so it is refused.
    if (!oldText || !*oldText) return 0;
    std::string from(oldText), to(newText ? newText : "");
    std::string out;
    int n = 0;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = s_.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s_, pos, hit - pos);
        out += to;
        // The search resumes behind the match in the old text, so inserted text is never searched
        // again: replacing "aa" by "a" in "aaa" gives "aa" and returns 1.
        pos = hit + from.size();
        ++n;
    }
    // Without a match the text is left untouched; otherwise the tail behind the last match is
    // still to be added.
    if (n) {
        out.append(s_, pos, std::string::npos);
        s_ = std::move(out);
    }
    return n;
}

int CString::Remove(char ch) {
    auto old = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(old - s_.size());
}

int CString::Insert(int index, char ch) {
    // A negative index inserts at the front, one past the end appends.
    s_.insert(Clamp(index, s_.size()), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* psz) {
    if (psz) s_.insert(Clamp(index, s_.size()), std::string(psz));
    return GetLength();
}

int CString::Delete(int index, int count) {
    std::size_t i = Clamp(index, s_.size());
    // A count reaching past the end deletes to the end. The return value is the new length, not
    // the number deleted.
    s_.erase(i, Clamp(count, s_.size() - i));
    return GetLength();
}

CString& CString::Truncate(int length) {
    // The clamp means this can only shorten; a longer length leaves the text as it is.
    s_.resize(Clamp(length, s_.size()));
    return *this;
}

CString& CString::Trim() {
    // Trimming the right end first leaves fewer characters to move when the left end is erased.
    return TrimRight().TrimLeft();
}
CString& CString::Trim(char target) {
    return TrimRight(target).TrimLeft(target);
}
CString& CString::Trim(const char* targets) {
    return TrimRight(targets).TrimLeft(targets);
}
CString& CString::TrimLeft() {
    return TrimLeft(kWhiteSpace);
}
CString& CString::TrimRight() {
    return TrimRight(kWhiteSpace);
}
CString& CString::TrimLeft(char target) {
    // A NUL target makes an empty set, which leaves the text unchanged.
    return TrimLeft(std::string(1, target).c_str());
}
CString& CString::TrimRight(char target) {
    return TrimRight(std::string(1, target).c_str());
}

CString& CString::TrimLeft(const char* targets) {
    if (!targets || !*targets) return *this;
    std::size_t n = s_.find_first_not_of(targets);
    // When nothing but target characters is found, the whole text goes.
    s_.erase(0, n == std::string::npos ? s_.size() : n);
    return *this;
}

CString& CString::TrimRight(const char* targets) {
    if (!targets || !*targets) return *this;
    std::size_t n = s_.find_last_not_of(targets);
    s_.resize(n == std::string::npos ? 0 : n + 1);
    return *this;
}

CString& CString::MakeUpper() {
    for (char& c : s_) c = ToUpper1252(c);
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : s_) c = ToLower1252(c);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
}

// Call repeatedly with the same start, first 0, until it becomes -1; an empty result alone comes
// with that end mark. Runs of delimiters yield no empty tokens: "a,,b" split at commas gives "a"
// with start 2, then "b" with start 4, then -1.
CString CString::Tokenize(const char* delimiters, int& start) const {
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    if (!delimiters || !*delimiters) {
        // Without delimiters the rest of the text is one token.
        CString rest = Mid(start);
        start = GetLength();
        return rest;
    }
    std::size_t b = s_.find_first_not_of(delimiters, static_cast<std::size_t>(start));
    if (b == std::string::npos) {
        start = -1;
        return CString();
    }
    std::size_t e = s_.find_first_of(delimiters, b);
    if (e == std::string::npos) e = s_.size();
    // Steps over the delimiter that ended the token, but not past the end. The last token thus
    // leaves start at the length rather than -1, and only the next call reports the end.
    start = static_cast<int>(std::min(e + 1, s_.size()));
    return CString(s_.substr(b, e - b));
}

// The caller owns the new BSTR and releases it with SysFreeString.
BSTR CString::AllocSysString() const {
    return vosk::AllocBstrFromAnsi(s_);
}

BSTR CString::SetSysString(BSTR* pbstr) const {
    if (!pbstr) return nullptr;
    BSTR fresh = AllocSysString();
    // The old value is freed, so *pbstr must hold a valid BSTR or null on entry, never an
    // uninitialised pointer. The returned pointer is the same string as *pbstr and must not be
    // freed separately.
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return fresh;
}
