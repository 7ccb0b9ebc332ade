// Field kinds, value conversions and the per-thread connections of the entity framework.
#include <strings.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "outside/voskole/internal.h"
#include "outside/voskole/numbers.h"
#include "outside/voskole/threadconnections.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/variant.h"
#include "platform/sql/connections.h"

namespace vosk::voskole {

namespace {
// The connection this thread asked for last, as a thread mostly works on one data source. It is
// forgotten wherever the thread's map drops or replaces a connection (below), so the address is
// always one the map still holds.
struct LastConnection {
    std::string dsn;
    CKVTDatabase* db = nullptr;
};
// One map per thread: a connection of the SQL layer is used by one thread at a time.
struct ThreadConnectionState {
    std::map<std::string, std::unique_ptr<CKVTDatabase>> connections;
    LastConnection last;
};
// This thread's state, through a plain pointer: one call to __tls_get_addr a look instead of the
// two (the object and its guard) that reaching a thread_local object with a constructor costs on
// every record's statement. (The initial-exec model would spare that call too, but a library
// loaded by dlopen may find no static TLS left for it.) The object itself is made on the
// thread's first call and destroyed when the thread ends.
thread_local ThreadConnectionState* t_connectionState = nullptr;

[[gnu::noinline]] ThreadConnectionState& FirstConnectionState() {
    thread_local ThreadConnectionState state;
    t_connectionState = &state;
    return state;
}

ThreadConnectionState& ConnectionState() {
    ThreadConnectionState* state = t_connectionState;
    return state ? *state : FirstConnectionState();
}
}  // namespace

CKVTDatabase& Database(const CString& dsn) {
    ThreadConnectionState& state = ConnectionState();
    LastConnection& last = state.last;
    if (last.db && last.db->IsOpen() && last.dsn == dsn.view()) return *last.db;
    auto& connections = state.connections;
    std::string key(dsn.GetString());
    auto it = connections.find(key);
    if (it != connections.end() && it->second->IsOpen()) {
        last.dsn = key;
        last.db = it->second.get();
        return *it->second;
    }
    last.db = nullptr;
    auto db = std::make_unique<CKVTDatabase>(dsn.GetString(), "");
    CKVTDatabase& ref = *db;
    connections[key] = std::move(db);
    return ref;
}

void CloseThreadConnections() {
    ThreadConnectionState& state = ConnectionState();
    state.last.db = nullptr;
    state.connections.clear();
}

std::vector<std::string> SettleThreadConnections() {
    std::vector<std::string> rolledBack;
    for (auto& [dsn, db] : ConnectionState().connections) {
        vosk::sql::Connection* conn = db ? db->GetConnection() : nullptr;
        if (!conn) continue;
        if (conn->TransactionCount() > 0) {
            rolledBack.push_back(dsn);
            try {
                while (conn->TransactionCount() > 0) conn->Rollback();
            } catch (const vosk::sql::Error&) {
                // a session lost meanwhile: the server rolled it back
            }
        }
        vosk::sql::CheckAlive(*conn);
    }
    return rolledBack;
}

std::string ToUtf8(const char* ansi) {
    if (!ansi) return std::string();
    // ASCII (every name and nearly every text) is the same in both encodings.
    const char* p = ansi;
    while (*p && static_cast<unsigned char>(*p) < 0x80) ++p;
    if (!*p) return std::string(ansi, static_cast<std::size_t>(p - ansi));
    return AnsiToUtf8(ansi);
}

CString FromUtf8(const std::string& utf8) {
    return CString(Utf8ToAnsi(utf8));
}

namespace {
bool ParseNumber(const std::string& text, double* out) {
    std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) {
        *out = 0;
        return true;
    }
    std::size_t e = text.find_last_not_of(" \t");
    std::string t = text.substr(b, e - b + 1);
    // Amounts typed with thousands separators or a currency sign read as their number.
    std::string clean;
    for (char c : t)
        if (c != ',' && c != '$') clean += c;
    char* end = nullptr;
    double d = std::strtod(clean.c_str(), &end);
    if (end == clean.c_str() || *end != '\0' || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

bool IsBlank(const std::string& s) {
    return s.find_first_not_of(" \t") == std::string::npos;
}
}  // namespace

bool Coerce(Kind kind, const VARIANT& in, sql::Value* out) {
    const VARIANT* v = &in;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    VARTYPE vt = v->vt;
    if (vt == VT_EMPTY || vt == VT_NULL) {
        *out = sql::Value::Null();
        return true;
    }
    // Texts first: each kind reads them its own way.
    if (vt == VT_BSTR || vt == (VT_BYREF | VT_BSTR)) {
        BSTR b = vt == VT_BSTR ? v->bstrVal : (v->pbstrVal ? *v->pbstrVal : nullptr);
        std::string text = BstrToUtf8(b);
        switch (kind) {
            case Kind::Text:
                *out = sql::Value::Text(std::move(text));
                return true;
            case Kind::Date: {
                if (IsBlank(text)) {
                    *out = sql::Value::Null();
                    return true;
                }
                auto canonical = sql::ParseDateText(text);
                if (!canonical) return false;
                *out = sql::Value::Date(*canonical);
                return true;
            }
            case Kind::Integer:
            case Kind::Double: {
                if (kind == Kind::Integer) {
                    // Flags arrive as words too.
                    if (strcasecmp(text.c_str(), "true") == 0) text = "1";
                    if (strcasecmp(text.c_str(), "false") == 0) text = "0";
                }
                double d = 0;
                if (!ParseNumber(text, &d)) return false;
                if (kind == Kind::Integer)
                    *out = sql::Value::Integer(static_cast<std::int64_t>(std::llround(d)));
                else
                    *out = sql::Value::Double(d);
                return true;
            }
        }
    }
    // Numbers put as the kind keeps them need no conversion (the same values VariantChangeType
    // gives, without its general path).
    switch (kind) {
        case Kind::Double:
            if (vt == VT_R8) {
                *out = sql::Value::Double(v->dblVal);
                return true;
            }
            if (vt == VT_I4) {
                *out = sql::Value::Double(static_cast<double>(v->lVal));
                return true;
            }
            break;
        case Kind::Integer:
            if (vt == VT_I4) {
                *out = sql::Value::Integer(v->lVal);
                return true;
            }
            break;
        case Kind::Date:
            if (vt == VT_DATE) {
                // Date 0 is "no date", as the entity interfaces pass it.
                *out = v->date == 0 ? sql::Value::Null() : sql::Value::FromOleDate(v->date);
                return true;
            }
            break;
        case Kind::Text:
            break;
    }
    VARIANT tmp;
    VariantInit(&tmp);
    bool ok = true;
    switch (kind) {
        case Kind::Text:
            ok = SUCCEEDED(VariantChangeType(&tmp, v, 0, VT_BSTR));
            if (ok) *out = sql::Value::Text(BstrToUtf8(tmp.bstrVal));
            break;
        case Kind::Integer:
            if (vt == VT_BOOL) {
                *out = sql::Value::Integer(v->boolVal ? 1 : 0);
            } else if (vt == VT_I8) {
                *out = sql::Value::Integer(v->llVal);
            } else {
                ok = SUCCEEDED(VariantChangeType(&tmp, v, 0, VT_R8));
                if (ok) *out = sql::Value::Integer(static_cast<std::int64_t>(std::llround(tmp.dblVal)));
            }
            break;
        case Kind::Double:
            ok = SUCCEEDED(VariantChangeType(&tmp, v, 0, VT_R8));
            if (ok) *out = sql::Value::Double(tmp.dblVal);
            break;
        case Kind::Date:
            ok = SUCCEEDED(VariantChangeType(&tmp, v, 0, VT_DATE));
            // Date 0 is "no date", as the entity interfaces pass it.
            if (ok) *out = tmp.date == 0 ? sql::Value::Null() : sql::Value::FromOleDate(tmp.date);
            break;
    }
    VariantClear(&tmp);
    return ok;
}

BSTR BstrFromUtf8(std::string_view text) {
    // Stored texts are nearly all ASCII, whose UTF-16 form is each byte widened: widened in the
    // one pass that finds whether they are, with no intermediate string. A text that is not is
    // converted whole.
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (!b) return nullptr;
    unsigned char high = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight bytes at a time, each widened by interleaving with zeros.
    const __m128i zero = _mm_setzero_si128();
    __m128i highs = zero;
    auto step = [&](std::size_t at) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text.data() + at));
        highs = _mm_or_si128(highs, bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + at), _mm_unpacklo_epi8(bytes, zero));
    };
    for (; i + 8 <= text.size(); i += 8) step(i);
    // The last few bytes of a text of eight or more: the last eight again, overlapping.
    if (i > 0 && i < text.size()) {
        step(text.size() - 8);
        i = text.size();
    }
    if (_mm_movemask_epi8(highs) != 0) high = 0x80;
#endif
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        high |= c;
        b[i] = static_cast<OLECHAR>(c);
    }
    if (high < 0x80) return b;
    SysFreeString(b);
    return AllocBstrFromUtf8(text);
}

namespace {
// The OLE date of a date held in the form every stored date has, "yyyy-mm-dd hh:mm:ss.fff", read
// in one pass: field reads read dates far more often than anything else converts them. The same
// checks and the same arithmetic as the SQL layer's reading (Value::AsOleDate), which takes every
// text this one declines (any other form, or fields that make no date). Kept out of ToVariant,
// whose other kinds are read more often still.
[[gnu::noinline]] bool CanonicalOleDate(const std::string& text, double* out) {
    if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.')
        return false;
    static constexpr unsigned char kDigitAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
    unsigned d[23];
    unsigned notDigit = 0;
    for (unsigned char at : kDigitAt) {
        d[at] = static_cast<unsigned>(static_cast<unsigned char>(text[at])) - '0';
        notDigit |= d[at] > 9 ? 1u : 0u;
    }
    if (notDigit) return false;
    const int year = static_cast<int>(d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]);
    const int month = static_cast<int>(d[5] * 10 + d[6]), day = static_cast<int>(d[8] * 10 + d[9]);
    const int hour = static_cast<int>(d[11] * 10 + d[12]), minute = static_cast<int>(d[14] * 10 + d[15]);
    const int second = static_cast<int>(d[17] * 10 + d[18]);
    const int millis = static_cast<int>(d[20] * 100 + d[21] * 10 + d[22]);
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > (month == 2 && leap ? 29 : kMonthDays[month - 1])) return false;
    // Days from 1970-01-01 by the civil calendar (a year counted from March, so the leap day comes
    // last), then from the OLE epoch, 1899-12-30, 25569 days before it.
    const int y = year - (month <= 2 ? 1 : 0);  // not negative: the year is at least 1
    const std::int64_t era = y / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = static_cast<unsigned>((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 25569;
    const double frac =
        static_cast<double>(((hour * 60LL + minute) * 60 + second) * 1000 + millis) / 86400000.0;
    *out = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
    return true;
}
// CanonicalOleDate through the dates this thread read lately: a payroll reads the same few dates
// (a check's period and date, the set-up's effective dates) again and again, and comparing the
// text costs far less than reading it. The texts are compared whole, so an entry answers only
// the text it was made from.
bool KeptOleDate(const std::string& text, double* out) {
    if (text.size() != 23) return false;  // no canonical date (CanonicalOleDate's first check)
    struct Recent {
        std::uint64_t words[3];  // bytes 0-7, 8-15 and 15-22 of the text
        double date;
    };
    constexpr std::size_t kRecent = 32;        // a power of two
    thread_local Recent recent[kRecent] = {};  // an empty entry's words are zero
    std::uint64_t w[3];
    std::memcpy(&w[0], text.data(), 8);
    std::memcpy(&w[1], text.data() + 8, 8);
    std::memcpy(&w[2], text.data() + 15, 8);
    const std::uint64_t mixed = (w[0] ^ (w[1] * 0x9E3779B97F4A7C15ull) ^ (w[2] * 0xC2B2AE3D27D4EB4Full));
    Recent& r = recent[(mixed ^ (mixed >> 29) ^ (mixed >> 47)) & (kRecent - 1)];
    if (w[0] != 0 && r.words[0] == w[0] && r.words[1] == w[1] && r.words[2] == w[2]) {
        *out = r.date;
        return true;
    }
    if (!CanonicalOleDate(text, out)) return false;
    std::memcpy(r.words, w, sizeof w);
    r.date = *out;
    return true;
}
}  // namespace

void ToVariant(Kind kind, const sql::Value& v, VARIANT* out) {
    VariantInit(out);
    if (v.IsNull()) {
        out->vt = VT_NULL;
        return;
    }
    switch (kind) {
        case Kind::Text:
            out->vt = VT_BSTR;
            // A text or date is read where it is held; other kinds are written out first.
            if (v.kind() == sql::Value::Kind::Text || v.kind() == sql::Value::Kind::Date)
                out->bstrVal = BstrFromUtf8(v.TextRef());
            else
                out->bstrVal = BstrFromUtf8(Text(v));
            return;
        case Kind::Integer: {
            std::int64_t i =
                v.kind() == sql::Value::Kind::Text ? std::atoll(v.AsText().c_str()) : v.AsInteger();
            if (i >= INT32_MIN && i <= INT32_MAX) {
                out->vt = VT_I4;
                out->lVal = static_cast<LONG>(i);
            } else {
                out->vt = VT_I8;
                out->llVal = i;
            }
            return;
        }
        case Kind::Double:
            out->vt = VT_R8;
            out->dblVal = v.kind() == sql::Value::Kind::Text ? std::atof(v.AsText().c_str()) : v.AsDouble();
            return;
        case Kind::Date:
            out->vt = VT_DATE;
            if (v.kind() != sql::Value::Kind::Date || !KeptOleDate(v.TextRef(), &out->date))
                out->date = v.AsOleDate();
            return;
    }
}

bool DirectDate(Kind kind, const sql::Value& value, double* out) {
    if (kind != Kind::Date) return false;
    // A date field's value reads as its OLE date, which holds no allocation: a stored date as
    // ToVariant reads it, without the VARIANT.
    if (!value.IsNull() && value.kind() == sql::Value::Kind::Date) {
        if (!KeptOleDate(value.TextRef(), out)) *out = value.AsOleDate();
        return true;
    }
    VARIANT v;
    ToVariant(Kind::Date, value, &v);
    *out = v.date;
    return true;
}

std::string Text(const sql::Value& v) {
    if (v.kind() == sql::Value::Kind::Double) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", v.AsDouble());
        return buf;
    }
    return v.AsText();
}

double AsWrittenReal(double d) {
    if (d == 0) return 0;  // the text "0"
    // The double nearest a decimal of at most 15 significant digits reads back from its 15-digit
    // text as itself: four decimals below 1e11 are at most 15 digits.
    if (std::fabs(d) < 1e11) {
        const double scaled = std::nearbyint(d * 10000);
        if (scaled / 10000 == d) return d;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return std::strtod(buf, nullptr);
}

std::string Literal(const sql::Value& v) {
    switch (v.kind()) {
        case sql::Value::Kind::Null:
            return "NULL";
        case sql::Value::Kind::Integer:
        case sql::Value::Kind::Double:
            return Text(v);
        case sql::Value::Kind::Text:
        case sql::Value::Kind::Date: {
            std::string s = "'";
            for (char c : v.AsText()) {
                if (c == '\'') s += '\'';
                s += c;
            }
            return s + "'";
        }
    }
    return "NULL";
}

bool Given(const char* text) {
    return text && *text && !(text[0] == '0' && text[1] == '\0');
}

bool Given(BSTR text) {
    return text && *text && !(text[0] == u'0' && text[1] == 0);
}

}  // namespace vosk::voskole
