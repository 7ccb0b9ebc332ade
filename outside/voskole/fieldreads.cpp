#include "outside/voskole/fieldreads.h"

#include <cmath>
#include <cstring>
#include <string>

#include "outside/voskole/entityaccess.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"

namespace vosk::voskole {

namespace {
std::atomic<std::uint64_t> declarations{0};
using Access = CKVTEntityBaseAccess;
using sql::Value;

// The text of a BSTR in this system's 8-bit code page up to its first NUL, as the readers of a
// field's text take it.
CString AnsiUpToNul(BSTR b) {
    std::string text = vosk::BstrToAnsi(b);
    if (std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return CString(std::move(text));
}

// How a stored text reads as it is held: kNotAscii when a byte of it lies past ASCII, else kWhole
// when it holds no NUL, else kUpToNul. Eight bytes at a time (the texts read are short codes and
// names): a word's bytes past ASCII show in its top bits, and a NUL among ASCII bytes is the
// lowest byte whose top bit the borrow of subtracting one from each byte sets.
enum class StoredText { kNotAscii, kWhole, kUpToNul };
StoredText Classify(const std::string& text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t high = 0, nul = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        high |= w;
        nul |= (w - kOnes) & ~w;
    }
    if (n > 0) {
        // The rest (one to seven bytes) as one word, read in loads of fixed size rather than a
        // copy of n bytes: two loads that overlap when the rest is shorter than both, the word's
        // unread bytes 0x01 (neither past ASCII nor NUL). A byte read twice counts the same.
        std::uint64_t w;
        if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            w = a | static_cast<std::uint64_t>(b) << 32;
        } else if (n >= 2) {
            std::uint16_t a, b;
            std::memcpy(&a, p, 2);
            std::memcpy(&b, p + n - 2, 2);
            w = a | static_cast<std::uint64_t>(b) << 16 | (kOnes << 32);
        } else {
            w = static_cast<unsigned char>(p[0]) | (kOnes << 8);
        }
        high |= w;
        nul |= (w - kOnes) & ~w;
    }
    if (high & kHigh) return StoredText::kNotAscii;
    return (nul & kHigh) ? StoredText::kUpToNul : StoredText::kWhole;
}

}  // namespace

struct FieldSiteAccess {
    static const char* Name(const FieldSite& s) { return s.name_; }
    static std::atomic<std::uint64_t>& Memo(const FieldSite& s) { return s.memo_; }
    static std::atomic<std::uint64_t>& Declarations(const FieldSite& s) { return s.declarations_; }
};

FieldSite::FieldSite(const char* name) : name_(CKVTEntityBase::KeptFieldName(name)) {}

void NoteFieldDeclared() { declarations.fetch_add(1, std::memory_order_acq_rel); }
std::uint64_t FieldDeclarations() { return declarations.load(std::memory_order_acquire); }

namespace {
constexpr unsigned kIndexBits = 16;

// FieldIndexAt past the site's memo: the record's own lookup, kept at the site for its class.
[[gnu::noinline]] int LookUpAt(CKVTEntityBase& record, const FieldSite& site, std::uint64_t declared) {
    // Sets the record up when it is not yet, so its class's names are known from here on.
    const int index = record.FieldIndex(site.Name());
    const auto known = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(Access::Names(record)));
    if (index >= 0 && index < 0xFFFF && known != 0 && (known >> (64 - kIndexBits)) == 0) {
        // The memo first, then the count it holds under: a reader that sees the count sees it.
        FieldSiteAccess::Memo(site).store((known << kIndexBits) | static_cast<std::uint64_t>(index + 1),
                                          std::memory_order_relaxed);
        FieldSiteAccess::Declarations(site).store(declared, std::memory_order_release);
    }
    return index;
}

// FieldIndexAt, inline in this file's reads (the busiest callers): the site's memo, else the lookup.
inline int IndexAt(CKVTEntityBase& record, const FieldSite& site) {
    const std::uint64_t declared = FieldDeclarations();
    if (FieldSiteAccess::Declarations(site).load(std::memory_order_acquire) == declared) {
        // A memo is only ever made for names at a non-null address that fits above the index, so
        // a memo (never 0) that names the record's class answers for a record that is set up.
        const std::uint64_t memo = FieldSiteAccess::Memo(site).load(std::memory_order_relaxed);
        const auto names = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(Access::Names(record)));
        if (memo != 0 && (memo >> kIndexBits) == names && Access::Ready(record))
            return static_cast<int>(memo & 0xFFFF) - 1;
    }
    return LookUpAt(record, site, declared);
}
}  // namespace

int FieldIndexAt(CKVTEntityBase& record, const FieldSite& site) {
    return IndexAt(record, site);
}

namespace {
// The one shape of a typed read: the field found through its site (an unknown field is the
// record's "Unknown field." failure), then, under the record's lock, a null given to `null`
// and the stored value given to `direct`, which converts it into *out when it can and answers
// whether it did; otherwise the record's own read of the field (`fallback`) answers.
template <class T, class Null, class Direct, class Fallback>
HRESULT ReadTyped(CKVTEntityBase& record, const FieldSite& site, T* out, Null&& null, Direct&& direct,
                  Fallback&& fallback) {
    if (!out) return E_POINTER;
    const int i = IndexAt(record, site);
    if (i < 0) return Access::FieldError(record, site.Name());
    {
        SectionLock lock(record.EntitySync);
        const Value& value = Access::Value(record, i);
        if (value.IsNull()) {
            null(out);
            return S_OK;
        }
        if (direct(Access::KindAt(record, i), value, out)) return S_OK;
    }
    return fallback();
}
}  // namespace

HRESULT ReadFieldText(CKVTEntityBase& record, const FieldSite& site, CString* out) {
    return ReadTyped(
        record, site, out,
        // the busiest read of all (codes and names of every line): a null empties the text in
        // place rather than copying an empty one made for each read
        [](CString* text) { text->Empty(); },
        [](Kind kind, const Value& value, CString* text) {
            // An ASCII text is the same bytes in UTF-8, UTF-16 and the 8-bit code page.
            if (kind != Kind::Text || (value.kind() != Value::Kind::Text && value.kind() != Value::Kind::Date))
                return false;
            const std::string& stored = value.TextRef();
            switch (Classify(stored)) {
                case StoredText::kNotAscii:
                    return false;
                case StoredText::kWhole:
                    *text = stored;  // into the text's own buffer where it fits
                    return true;
                case StoredText::kUpToNul:
                    *text = CString(std::string(stored, 0, stored.find('\0')));
                    return true;
            }
            return false;
        },
        [&] {
            BSTR b = nullptr;
            const HRESULT hr = record.ImplGetField(site.Name(), &b);
            if (FAILED(hr)) return hr;
            *out = AnsiUpToNul(b);
            SysFreeString(b);
            return S_OK;
        });
}

HRESULT FieldTextIs(CKVTEntityBase& record, const FieldSite& site, std::string_view ascii, bool* same) {
    if (!same) return E_POINTER;
    const int i = IndexAt(record, site);
    if (i < 0) return Access::FieldError(record, site.Name());
    SectionLock lock(record.EntitySync);
    const Value& value = Access::Value(record, i);
    if (value.IsNull()) {
        *same = ascii.empty();
        return S_OK;
    }
    if (Access::KindAt(record, i) != Kind::Text ||
        (value.kind() != Value::Kind::Text && value.kind() != Value::Kind::Date))
        return S_FALSE;
    // The read widens each byte of stored ASCII, and a stored byte past ASCII (UTF-8, as the layer
    // stores texts) is part of a character past ASCII: the stored bytes equal `ascii` exactly when
    // the read would.
    *same = std::string_view(value.TextRef()) == ascii;
    return S_OK;
}

HRESULT ReadFieldDouble(CKVTEntityBase& record, const FieldSite& site, double* out) {
    return ReadTyped(
        record, site, out, [](double* number) { *number = 0.0; },
        [](Kind kind, const Value& value, double* number) { return DirectDouble(kind, value, number); },
        [&] { return record.ImplGetFieldDouble(site.Name(), out); });
}

HRESULT ReadStoredNumber(CKVTEntityBase& record, const FieldSite& site, double* out) {
    if (!out) return E_POINTER;
    const int i = IndexAt(record, site);
    if (i < 0) return S_FALSE;
    SectionLock lock(record.EntitySync);
    const Value& value = Access::Value(record, i);
    if (Access::KindAt(record, i) != Kind::Double ||
        (value.kind() != Value::Kind::Double && value.kind() != Value::Kind::Integer))
        return S_FALSE;
    *out = value.AsDouble();
    return S_OK;
}

HRESULT ReadFieldLong(CKVTEntityBase& record, const FieldSite& site, LONG* out) {
    if (!out) return E_POINTER;
    double number = 0;
    const HRESULT hr = ReadFieldDouble(record, site, &number);
    if (FAILED(hr)) return hr;
    // The number rounded to the nearest whole, as the record's own read answers; one out of range
    // gets that read's overflow failure.
    if (number > 2147483647.0 || number < -2147483648.0) return record.ImplGetFieldLong(site.Name(), out);
    *out = static_cast<LONG>(std::llround(number));
    return S_OK;
}

HRESULT ReadFieldDate(CKVTEntityBase& record, const FieldSite& site, double* out) {
    return ReadTyped(
        record, site, out, [](double* date) { *date = 0.0; },
        [](Kind kind, const Value& value, double* date) { return DirectDate(kind, value, date); },
        [&] { return record.ImplGetFieldDate(site.Name(), out); });
}

}  // namespace vosk::voskole
