#include "platform/sql/decimal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vosk::sql::detail {

namespace {

constexpr int kMaxDigits = 38;

// 10^0 … 10^38, the powers an exact value of at most 38 digits is scaled by.
struct Pow10Table {
    __int128 p[kMaxDigits + 1];
    constexpr Pow10Table() : p() {
        p[0] = 1;
        for (int i = 1; i <= kMaxDigits; ++i) p[i] = p[i - 1] * 10;
    }
};
constexpr Pow10Table kPow10Int;

__int128 Pow10(int n) { return kPow10Int.p[n]; }

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12,
                         1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// `d` at `scale` places, half away from zero; false when it takes more than 38 digits.
bool Rescale(const Decimal& d, int scale, __int128* out) {
    __int128 u = d.units;
    if (scale >= d.scale) {
        // Each step up must leave the value under 10^38, so it is at most 10^37 before it (which
        // also keeps the product inside 128 bits).
        for (int i = d.scale; i < scale; ++i) {
            if (u >= Pow10(kMaxDigits - 1) || u <= -Pow10(kMaxDigits - 1)) return false;
            u *= 10;
        }
    } else {
        const int drop = d.scale - scale;
        if (drop > kMaxDigits) {
            u = 0;  // under 10^38, it is less than half of 10^39
        } else {
            const __int128 f = Pow10(drop);
            __int128 q = u / f, r = u % f;
            if (r < 0) r = -r;
            if (r >= f - r) q += u < 0 ? -1 : 1;
            u = q;
        }
    }
    *out = u;
    return true;
}

// Whether `units` (at the type's scale) fits the type.
bool Fits(__int128 units, const ExactType& type) {
    switch (type.kind) {
        case ExactType::Money:
            return units >= INT64_MIN && units <= INT64_MAX;
        case ExactType::SmallMoney:
            return units >= INT32_MIN && units <= INT32_MAX;
        default: {
            const __int128 limit = Pow10(type.precision < 1 || type.precision > kMaxDigits ? kMaxDigits : type.precision);
            return units < limit && units > -limit;
        }
    }
}

}  // namespace

std::optional<ExactType> ExactTypeOf(const std::string& raw) {
    std::string d = Lower(raw);
    ExactType t;
    if (d.find("smallmoney") != std::string::npos) {
        t.kind = ExactType::SmallMoney;
        t.precision = 10;
        t.scale = 4;
        return t;
    }
    if (d.find("money") != std::string::npos) {
        t.kind = ExactType::Money;
        t.precision = 19;
        t.scale = 4;
        return t;
    }
    if (d.find("dec") == std::string::npos && d.find("numeric") == std::string::npos) return std::nullopt;
    auto open = d.find('(');
    if (open != std::string::npos) {
        t.precision = std::atoi(d.c_str() + open + 1);
        auto comma = d.find(',', open);
        t.scale = comma == std::string::npos ? 0 : std::atoi(d.c_str() + comma + 1);
    }
    if (t.precision < 1 || t.precision > kMaxDigits) t.precision = 18;
    if (t.scale < 0 || t.scale > t.precision) t.scale = 0;
    return t;
}

bool IsScaledDecl(const std::string& decl) {
    return decl.find(kScaledMark) != std::string::npos;
}

std::string WithoutScaledMark(const std::string& decl) {
    auto at = decl.find(kScaledMark);
    if (at == std::string::npos) return decl;
    return decl.substr(0, at) + decl.substr(at + std::char_traits<char>::length(kScaledMark));
}

std::string WithScaledMark(const std::string& decl) {
    if (IsScaledDecl(decl)) return decl;
    auto open = decl.find('(');
    if (open == std::string::npos) return decl + kScaledMark;
    std::string name = decl.substr(0, open);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name + kScaledMark + decl.substr(open);
}

std::optional<Decimal> ParseDecimal(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(s[n - 1]))) --n;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    Decimal d;
    int digits = 0;
    bool any = false, point = false;
    for (; i < n; ++i) {
        const char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any = true;
        if (d.units == 0 && c == '0') {
            if (point) ++d.scale;
            continue;
        }
        if (++digits > kMaxDigits) return std::nullopt;
        d.units = d.units * 10 + (c - '0');
        if (point) ++d.scale;
    }
    if (!any) return std::nullopt;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
        int e = 0;
        bool expDigits = false;
        for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
            expDigits = true;
            if (e < 10000) e = e * 10 + (s[i] - '0');
        }
        if (!expDigits) return std::nullopt;
        d.scale += minus ? e : -e;
        if (d.scale < 0) {
            for (; d.scale < 0; ++d.scale) {
                if (++digits > kMaxDigits) return std::nullopt;
                d.units *= 10;
            }
        }
    }
    if (i != n) return std::nullopt;
    if (negative) d.units = -d.units;
    return d;
}

std::optional<Decimal> DecimalOfDouble(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    char buf[64];
    for (int p = 15; p <= 17; ++p) {
        std::snprintf(buf, sizeof buf, "%.*g", p, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return ParseDecimal(buf);
}

Fit ToUnits(const Decimal& d, const ExactType& type, std::int64_t* units) {
    __int128 u = 0;
    if (!Rescale(d, type.scale, &u) || !Fits(u, type) || u > INT64_MAX || u < INT64_MIN) return Fit::Overflow;
    *units = static_cast<std::int64_t>(u);
    return Fit::Ok;
}

Fit ToWideUnits(const Decimal& d, const ExactType& type, __int128* units) {
    __int128 u = 0;
    if (!Rescale(d, type.scale, &u) || !Fits(u, type)) return Fit::Overflow;
    *units = u;
    return Fit::Ok;
}

Fit DoubleToWideUnits(double v, const ExactType& type, __int128* units) {
    std::int64_t narrow = 0;
    if (type.scale <= 18 && std::isfinite(v) && std::fabs(v * kPow10[type.scale]) < 4e15) {
        const Fit fit = DoubleToUnits(v, type, &narrow);
        *units = narrow;
        return fit;
    }
    auto d = DecimalOfDouble(v);
    if (!d) return Fit::Overflow;
    return ToWideUnits(*d, type, units);
}

void WideToBytes(__int128 units, unsigned char out[kWideBytes]) {
    auto u = static_cast<unsigned __int128>(units) ^ (static_cast<unsigned __int128>(1) << 127);
    for (int i = kWideBytes - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(u & 0xff);
        u >>= 8;
    }
}

__int128 WideFromBytes(const unsigned char in[kWideBytes]) {
    unsigned __int128 u = 0;
    for (int i = 0; i < kWideBytes; ++i) u = (u << 8) | in[i];
    return static_cast<__int128>(u ^ (static_cast<unsigned __int128>(1) << 127));
}

std::string UnitsLiteral(__int128 units) {
    if (units >= INT64_MIN && units <= INT64_MAX) return std::to_string(static_cast<std::int64_t>(units));
    unsigned char b[kWideBytes];
    WideToBytes(units, b);
    static const char kHex[] = "0123456789ABCDEF";
    std::string s = "X'";
    for (unsigned char c : b) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s + "'";
}

std::string UnitsText(__int128 units, int scale) {
    // the magnitude as unsigned: the smallest value has no positive twin
    auto mag = units < 0 ? 0 - static_cast<unsigned __int128>(units) : static_cast<unsigned __int128>(units);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
        mag /= 10;
    } while (mag != 0);
    if (scale > 0) {
        if (digits.size() <= static_cast<std::size_t>(scale))
            digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    }
    return units < 0 ? "-" + digits : digits;
}

double WideUnitsToDouble(__int128 units, int scale) {
    if (units >= INT64_MIN && units <= INT64_MAX) return UnitsToDouble(static_cast<std::int64_t>(units), scale);
    // through the exact text: the nearest double, not a double of the units divided again
    return std::strtod(UnitsText(units, scale).c_str(), nullptr);
}

Fit DoubleToUnits(double v, const ExactType& type, std::int64_t* units) {
    if (!std::isfinite(v)) return Fit::Overflow;
    // Most values are near a whole number of units (they were such values before): those are
    // taken without writing the double out. A value near half a unit is decided by its text.
    if (type.scale <= 18 && std::fabs(v * kPow10[type.scale]) < 4e15) {
        const double scaled = v * kPow10[type.scale];
        const double whole = std::nearbyint(scaled);
        if (std::fabs(scaled - whole) < 0.5 - 1e-6) {
            const __int128 u = static_cast<__int128>(whole);
            if (!Fits(u, type)) return Fit::Overflow;
            *units = static_cast<std::int64_t>(u);
            return Fit::Ok;
        }
    }
    auto d = DecimalOfDouble(v);
    if (!d) return Fit::Overflow;
    return ToUnits(*d, type, units);
}

double UnitsToDouble(std::int64_t units, int scale) {
    if (scale >= 0 && scale <= 22) return static_cast<double>(units) / kPow10[scale];
    return static_cast<double>(units) / std::pow(10.0, scale);
}

Fit RoundToType(double v, const ExactType& type, double* out) {
    if (!std::isfinite(v)) return Fit::Overflow;
    // (a value away from half a unit needs no text, as in DoubleToUnits)
    if (type.scale <= 18 && std::fabs(v * kPow10[type.scale]) < 4e15) {
        const double scaled = v * kPow10[type.scale];
        const double whole = std::nearbyint(scaled);
        if (std::fabs(scaled - whole) < 0.5 - 1e-6) {
            if (!Fits(static_cast<__int128>(whole), type)) return Fit::Overflow;
            *out = whole / kPow10[type.scale];
            return Fit::Ok;
        }
    }
    auto d = DecimalOfDouble(v);
    if (!d) return Fit::Overflow;
    __int128 u = 0;
    if (!Rescale(*d, type.scale, &u) || !Fits(u, type)) return Fit::Overflow;
    if (type.scale <= 22 && u <= (static_cast<__int128>(1) << 62) && u >= -(static_cast<__int128>(1) << 62))
        *out = static_cast<double>(static_cast<std::int64_t>(u)) / kPow10[type.scale];
    else
        *out = static_cast<double>(u) / std::pow(10.0, type.scale);
    return Fit::Ok;
}

bool ExactArithmetic(char op, const Decimal& a, const Decimal& b, int scale, __int128* out) {
    Decimal r;
    if (op == '*') {
        if (a.scale + b.scale > 2 * kMaxDigits || __builtin_mul_overflow(a.units, b.units, &r.units)) return false;
        r.scale = a.scale + b.scale;
    } else {
        // both at the finer of the two scales
        r.scale = std::max(a.scale, b.scale);
        __int128 x = 0, y = 0;
        if (!Rescale(a, r.scale, &x) || !Rescale(b, r.scale, &y)) return false;
        if (op == '+' ? __builtin_add_overflow(x, y, &r.units) : __builtin_sub_overflow(x, y, &r.units)) return false;
    }
    __int128 u = 0;
    if (!Rescale(r, scale, &u) || u >= Pow10(kMaxDigits) || u <= -Pow10(kMaxDigits)) return false;
    *out = u;
    return true;
}

bool ExactQuotient(const Decimal& a, const Decimal& b, int scale, __int128* out) {
    if (b.units == 0) return false;
    // a/10^as ÷ b/10^bs at `scale` places is a × 10^(scale - as + bs) ÷ b, cut
    const bool negative = (a.units < 0) != (b.units < 0);
    auto x = a.units < 0 ? 0 - static_cast<unsigned __int128>(a.units) : static_cast<unsigned __int128>(a.units);
    auto y = b.units < 0 ? 0 - static_cast<unsigned __int128>(b.units) : static_cast<unsigned __int128>(b.units);
    int shift = scale - a.scale + b.scale;
    const auto limit = static_cast<unsigned __int128>(Pow10(kMaxDigits));
    // long division, one place at a time: the remainder stays below the divisor, and ten times
    // the divisor must fit in 128 bits
    const auto widest = ~static_cast<unsigned __int128>(0) / 10;
    for (; shift < 0; ++shift) {
        if (y > widest) return false;
        y *= 10;
    }
    if (y > widest) return false;
    unsigned __int128 q = x / y, r = x % y;
    for (; shift > 0; --shift) {
        if (q >= limit) return false;
        r *= 10;
        q = q * 10 + r / y;
        r %= y;
    }
    if (q >= limit) return false;
    *out = negative ? -static_cast<__int128>(q) : static_cast<__int128>(q);
    return true;
}

int CompareExact(const Decimal& a, const Decimal& b) {
    const int scale = std::max(a.scale, b.scale);
    __int128 x = 0, y = 0;
    if (Rescale(a, scale, &x) && Rescale(b, scale, &y)) return x < y ? -1 : x > y ? 1 : 0;
    // (one of them past 38 digits at the finer scale: the doubles tell them apart)
    const double dx = static_cast<double>(a.units) / std::pow(10.0, a.scale);
    const double dy = static_cast<double>(b.units) / std::pow(10.0, b.scale);
    return dx < dy ? -1 : dx > dy ? 1 : 0;
}

}  // namespace vosk::sql::detail
