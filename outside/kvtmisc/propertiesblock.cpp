#include "outside/kvtmisc/propertiesblock.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outside/kvtmisc/dates.h"

namespace {

std::string Escape(const CString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.GetLength()));
    for (char c : text.view()) {
        switch (c) {
            case '%':
                out += "%25";
                break;
            case '&':
                out += "%26";
                break;
            case '=':
                out += "%3D";
                break;
            default:
                out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes Escape. Any "%XX" with two hex digits is decoded (so texts from writers that escape more
// characters read back too); a "%" not followed by two hex digits stays as it is.
CString Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexDigit(text[i + 1]);
            const int lo = HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return CString(std::move(out));
}

bool ReadsTrue(const CString& value) {
    CString v = value;
    v.Trim();
    if (v.IsEmpty()) return false;
    if (v.CompareNoCase("true") == 0 || v.CompareNoCase("yes") == 0 || v.CompareNoCase("on") == 0 ||
        v.CompareNoCase("t") == 0 || v.CompareNoCase("y") == 0)
        return true;
    return std::atof(v) != 0.0;
}

}  // namespace

CPropertiesBlock::CPropertiesBlock(const char* text, int blockSize, int caseSensitive, int unpack)
    : caseSensitive_(caseSensitive != 0) {
    if (blockSize > 0) entries_.reserve(static_cast<std::size_t>(blockSize));
    if (unpack) Unpack(text);
}

void CPropertiesBlock::Unpack(const char* text) {
    entries_.clear();
    if (!text) return;
    const std::string_view all(text);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find('&', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view entry = all.substr(start, end - start);
        if (!entry.empty()) {
            const std::size_t eq = entry.find('=');
            const CString key = Unescape(entry.substr(0, eq));
            const CString value = eq == std::string_view::npos ? CString() : Unescape(entry.substr(eq + 1));
            SetAt(key, value);
        }
        start = end + 1;
    }
}

CString CPropertiesBlock::Pack() const {
    std::string out;
    for (const auto& [key, value] : entries_) {
        if (!out.empty()) out += '&';
        out += Escape(key);
        out += '=';
        out += Escape(value);
    }
    return CString(std::move(out));
}

int CPropertiesBlock::Index(const char* key) const {
    if (!key || !*key) return -1;
    // Letter case folds byte for byte, so only a key of the same length can be the one: the others
    // are passed over without being compared (a block's lookups are most of a form's reads).
    const int length = static_cast<int>(std::strlen(key));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const CString& k = entries_[i].first;
        if (k.GetLength() != length) continue;
        if (caseSensitive_ ? k.Compare(key) == 0 : k.CompareNoCase(key) == 0) return static_cast<int>(i);
    }
    return -1;
}

CString CPropertiesBlock::GetValue(const char* key) const {
    const int i = Index(key);
    return i < 0 ? CString() : entries_[static_cast<std::size_t>(i)].second;
}

BOOL CPropertiesBlock::GetValue(const char* key, CString& value) const {
    const int i = Index(key);
    if (i < 0) return FALSE;
    value = entries_[static_cast<std::size_t>(i)].second;
    return TRUE;
}

int CPropertiesBlock::GetValueBool(const char* key) const {
    return ReadsTrue(GetValue(key)) ? 1 : 0;
}

LONG CPropertiesBlock::GetValueLong(const char* key) const {
    LONG value = 0;
    GetValueLong(key, value);
    return value;
}

BOOL CPropertiesBlock::GetValueLong(const char* key, LONG& value) const {
    CString text;
    if (!GetValue(key, text)) return FALSE;
    // atol's reading, kept within the 32 bits of LONG.
    const long long n = std::strtoll(text, nullptr, 10);
    value = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<LONG>(n);
    return TRUE;
}

double CPropertiesBlock::GetValueDouble(const char* key) const {
    double value = 0.0;
    GetValueDouble(key, value);
    return value;
}

BOOL CPropertiesBlock::GetValueDouble(const char* key, double& value) const {
    CString text;
    if (!GetValue(key, text)) return FALSE;
    value = std::atof(text);
    return TRUE;
}

DATE CPropertiesBlock::GetValueDate(const char* key) const {
    DATE value = 0.0;
    GetValueDate(key, value);
    return value;
}

BOOL CPropertiesBlock::GetValueDate(const char* key, DATE& value) const {
    CString text;
    if (!GetValue(key, text)) return FALSE;
    text.Trim();
    DATE d = 0.0;
    value = vosk::kvtmisc::PropertyTextToDate(text, &d) ? d : 0.0;
    return TRUE;
}

void CPropertiesBlock::SetAt(const char* key, const char* value) {
    if (!key || !*key) return;
    const int i = Index(key);
    CString v(value ? value : "");
    if (i >= 0) {
        entries_[static_cast<std::size_t>(i)].second = std::move(v);
    } else {
        entries_.emplace_back(CString(key), std::move(v));
    }
}

void CPropertiesBlock::SetAtBool(const char* key, int value) {
    SetAt(key, value ? "1" : "0");
}

void CPropertiesBlock::SetAtLong(const char* key, LONG value) {
    SetAt(key, std::to_string(value).c_str());
}

void CPropertiesBlock::SetAtDouble(const char* key, double value) {
    char buffer[64];
    if (value == 0.0) value = 0.0;  // no "-0"
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    SetAt(key, buffer);
}

void CPropertiesBlock::SetAtDate(const char* key, DATE value) {
    SetAt(key, vosk::kvtmisc::DateToPropertyText(value));
}

void CPropertiesBlock::MergeProps(const CPropertiesBlock& other) {
    if (&other == this) return;
    for (const auto& [key, value] : other.entries_) SetAt(key, value);
}

BOOL CPropertiesBlock::RemoveKey(const char* key) {
    const int i = Index(key);
    if (i < 0) return FALSE;
    entries_.erase(entries_.begin() + i);
    return TRUE;
}

CString CPropertiesBlock::GetKeyAt(int index) const {
    if (index < 0 || index >= GetCount()) return CString();
    return entries_[static_cast<std::size_t>(index)].first;
}

CString CPropertiesBlock::GetValueAt(int index) const {
    if (index < 0 || index >= GetCount()) return CString();
    return entries_[static_cast<std::size_t>(index)].second;
}
