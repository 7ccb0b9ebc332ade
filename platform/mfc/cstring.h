// CString: an 8-bit text in Windows-1252 with value semantics.
//
// It converts implicitly to `const char*` (so it can be passed where C text is expected) and is
// built from C text, single characters and UTF-16 text (BSTR, converted to Windows-1252 up to the
// first 0). Positions and lengths are `int`; positions out of range are clamped, never undefined.
//
// Format is type-safe: it is a template that records each argument with its real type and then
// walks the printf conversions itself, so a CString passed for %s is its text, an int passed for
// %ld is still read as an int, and a missing argument formats as nothing instead of reading stack
// garbage.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/com/types.h"

class CString;

namespace vosk::mfc {

// One argument of a Format call, with enough of its type to format it safely.
struct FormatArg {
    enum Kind { Signed, Unsigned, Floating, Text, WideText, OwnedText, Pointer };
    Kind kind;
    std::string owned;  // the text of an argument that had to be converted (OwnedText)
    int size = 0;       // width in bytes of an integer argument (used for %u/%x of negative values)
    union {
        long long i;
        unsigned long long u;
        double d;
        const char* s;
        const char16_t* w;
        const void* p;
    };

    template <class T>
    static FormatArg From(const T& v);
};

// Formats `fmt` with printf rules over the given arguments (see CString::Format).
std::string FormatArgs(const char* fmt, const FormatArg* args, std::size_t count);
// Formats with the C library's vsnprintf; for callers that already hold a va_list.
std::string FormatVaList(const char* fmt, va_list args);

// Windows-1252 case mapping of one byte.
char ToUpper1252(char c);
char ToLower1252(char c);

}  // namespace vosk::mfc

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* psz) : s_(psz ? psz : "") {}
    CString(const char* pch, int length) : s_(pch && length > 0 ? std::string(pch, length) : std::string()) {}
    CString(const unsigned char* psz) : CString(reinterpret_cast<const char*>(psz)) {}
    explicit CString(char ch, int repeat = 1) : s_(repeat > 0 ? repeat : 0, ch) {}
    CString(const std::string& s) : s_(s) {}
    CString(std::string&& s) noexcept : s_(std::move(s)) {}
    explicit CString(std::string_view s) : s_(s) {}
    // UTF-16 text, converted to Windows-1252 up to its first 0.
    explicit CString(std::u16string_view s);
    // UTF-16 text up to its first 0 (a null pointer gives an empty text), converted to Windows-1252.
    CString(const char16_t* psz);
    CString(const char16_t* pch, int length);

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* psz);
    CString& operator=(char ch) {
        s_.assign(1, ch);
        return *this;
    }
    CString& operator=(const std::string& s) {
        s_ = s;
        return *this;
    }
    CString& operator=(const char16_t* psz);

    operator const char*() const noexcept { return s_.c_str(); }
    const char* GetString() const noexcept { return s_.c_str(); }
    const std::string& str() const noexcept { return s_; }
    std::string_view view() const noexcept { return s_; }

    int GetLength() const noexcept { return static_cast<int>(s_.size()); }
    bool IsEmpty() const noexcept { return s_.empty(); }
    void Empty() noexcept { s_.clear(); }
    // The character at a position; 0 outside the text.
    char GetAt(int index) const noexcept {
        return index >= 0 && index < GetLength() ? s_[static_cast<std::size_t>(index)] : '\0';
    }
    char operator[](int index) const noexcept { return GetAt(index); }
    // Replaces the character at a position inside the text; a position outside it changes nothing.
    void SetAt(int index, char ch) noexcept {
        if (index >= 0 && index < GetLength()) s_[static_cast<std::size_t>(index)] = ch;
    }

    // A writable buffer of at least minLength characters (plus the terminating 0). After writing
    // into it, call ReleaseBuffer(newLength), or ReleaseBuffer() to take the text up to its first 0.
    char* GetBuffer(int minLength = 0);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    CString& operator+=(const CString& s) {
        s_ += s.s_;
        return *this;
    }
    CString& operator+=(const char* psz) {
        if (psz) s_ += std::string(psz);  // copy first: psz may point into this text
        return *this;
    }
    CString& operator+=(char ch) {
        s_ += ch;
        return *this;
    }
    CString& operator+=(const std::string& s) {
        s_ += s;
        return *this;
    }
    void Append(const char* psz) { *this += psz; }
    void Append(const char* pch, int length) {
        if (pch && length > 0) s_.append(std::string(pch, length));
    }
    void AppendChar(char ch) { s_ += ch; }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
    friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
    friend CString operator+(char a, const CString& b) { return CString(a + b.s_); }

    // Exact, case-sensitive comparison of the bytes (as unsigned characters).
    int Compare(const char* psz) const noexcept;
    // Comparison ignoring the case of letters (Windows-1252 letters included).
    int CompareNoCase(const char* psz) const noexcept;
    int Collate(const char* psz) const noexcept { return Compare(psz); }
    int CollateNoCase(const char* psz) const noexcept { return CompareNoCase(psz); }

    friend bool operator==(const CString& a, const CString& b) noexcept { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char* b) noexcept { return a.Compare(b) == 0; }
    friend bool operator!=(const CString& a, const CString& b) noexcept { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) noexcept { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) noexcept { return a.Compare(b) < 0; }
    friend bool operator<(const CString& a, const char* b) noexcept { return a.Compare(b) < 0; }
    friend bool operator<(const char* a, const CString& b) noexcept { return b.Compare(a) > 0; }
    friend bool operator>(const CString& a, const CString& b) noexcept { return a.Compare(b) > 0; }
    friend bool operator>(const CString& a, const char* b) noexcept { return a.Compare(b) > 0; }
    friend bool operator>(const char* a, const CString& b) noexcept { return b.Compare(a) < 0; }
    friend bool operator<=(const CString& a, const CString& b) noexcept { return a.Compare(b) <= 0; }
    friend bool operator<=(const CString& a, const char* b) noexcept { return a.Compare(b) <= 0; }
    friend bool operator<=(const char* a, const CString& b) noexcept { return b.Compare(a) >= 0; }
    friend bool operator>=(const CString& a, const CString& b) noexcept { return a.Compare(b) >= 0; }
    friend bool operator>=(const CString& a, const char* b) noexcept { return a.Compare(b) >= 0; }
    friend bool operator>=(const char* a, const CString& b) noexcept { return b.Compare(a) <= 0; }

    // Parts of the text. Counts and positions are clamped to the text.
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    // The leading run of characters that are (SpanIncluding) or are not (SpanExcluding) in the set.
    CString SpanIncluding(const char* charSet) const;
    CString SpanExcluding(const char* charSet) const;

    // Position of the first match at or after start, or -1.
    int Find(char ch, int start = 0) const noexcept;
    int Find(const char* sub, int start = 0) const noexcept;
    int FindOneOf(const char* charSet) const noexcept;
    int ReverseFind(char ch) const noexcept;

    // Each returns the number of replacements or removals made.
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* psz);
    int Delete(int index, int count = 1);
    CString& Truncate(int length);

    // Trimming without an argument removes white space (blank, tab, CR, LF, VT, FF).
    CString& Trim();
    CString& Trim(char target);
    CString& Trim(const char* targets);
    CString& TrimLeft();
    CString& TrimLeft(char target);
    CString& TrimLeft(const char* targets);
    CString& TrimRight();
    CString& TrimRight(char target);
    CString& TrimRight(const char* targets);

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();

    // The next token after `start`, skipping leading delimiters; advances `start` past the
    // delimiter that ended the token. When no token is left it returns an empty text and sets
    // start to -1.
    CString Tokenize(const char* delimiters, int& start) const;

    // printf-style formatting; see the note at the top of this file.
    template <class... Args>
    void Format(const char* fmt, const Args&... args) {
        const vosk::mfc::FormatArg list[] = {vosk::mfc::FormatArg::From(args)..., vosk::mfc::FormatArg{}};
        s_ = vosk::mfc::FormatArgs(fmt, list, sizeof...(Args));
    }
    template <class... Args>
    void AppendFormat(const char* fmt, const Args&... args) {
        const vosk::mfc::FormatArg list[] = {vosk::mfc::FormatArg::From(args)..., vosk::mfc::FormatArg{}};
        s_ += vosk::mfc::FormatArgs(fmt, list, sizeof...(Args));
    }
    void FormatV(const char* fmt, va_list args) { s_ = vosk::mfc::FormatVaList(fmt, args); }

    // A new BSTR holding the text in UTF-16; the caller frees it with SysFreeString.
    BSTR AllocSysString() const;
    // Replaces *pbstr (freeing the old one) by the text in UTF-16; returns the new BSTR.
    BSTR SetSysString(BSTR* pbstr) const;

private:
    std::string s_;
};

namespace vosk::mfc {

template <class T>
FormatArg FormatArg::From(const T& v) {
    using D = std::decay_t<T>;
    FormatArg a{};
    if constexpr (std::is_same_v<D, CString>) {
        a.kind = Text;
        a.s = v.GetString();
    } else if constexpr (std::is_same_v<D, std::string>) {
        a.kind = Text;
        a.s = v.c_str();
    } else if constexpr (std::is_same_v<D, std::u16string>) {
        a.kind = WideText;
        a.w = v.c_str();
    } else if constexpr (std::is_same_v<D, bool>) {
        a.kind = Signed;
        a.size = sizeof(int);
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_enum_v<D>) {
        return From(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = Signed;
        a.size = sizeof(D);
        a.i = v;
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = Unsigned;
        a.size = sizeof(D);
        a.u = v;
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = Floating;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        a.kind = Text;
        a.s = v;
    } else if constexpr (std::is_same_v<D, const unsigned char*> || std::is_same_v<D, unsigned char*>) {
        a.kind = Text;
        a.s = reinterpret_cast<const char*>(v);
    } else if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>) {
        a.kind = WideText;
        a.w = v;
    } else if constexpr (std::is_pointer_v<D> || std::is_null_pointer_v<D>) {
        a.kind = Pointer;
        a.p = static_cast<const void*>(v);
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        a.kind = Text;
        a.s = static_cast<const char*>(v);
    } else if constexpr (std::is_convertible_v<const T&, const char16_t*>) {
        a.kind = WideText;
        a.w = static_cast<const char16_t*>(v);
    } else if constexpr (std::is_same_v<D, std::string_view>) {
        a.kind = OwnedText;
        a.owned = std::string(v);
    } else if constexpr (std::is_convertible_v<const T&, CString>) {
        // A type that becomes text only through a CString (a string wrapper of another library).
        a.kind = OwnedText;
        a.owned = static_cast<CString>(v).str();
    } else {
        static_assert(sizeof(T) == 0, "CString::Format: argument type cannot be formatted");
    }
    return a;
}

}  // namespace vosk::mfc

template <>
struct std::hash<CString> {
    std::size_t operator()(const CString& s) const noexcept {
        return std::hash<std::string_view>()(s.view());
    }
};
