/*
 * Manages the life cycle and type conversion of COM VARIANT values. A conversion checks both
 * types, resolves any reference to a borrowed view, and then Convert picks a route by source type:
 * object, text or number. Numbers pass through the small Num form and parsed text through
 * ParsedNumber, with range checks where a value is narrowed to its target. Results are built in a
 * temporary, and the destination is cleared and overwritten after the conversion has succeeded, so
 * source and destination may be the same variant and a failed conversion leaves the destination as
 * it was. Most of the typed functions at the end wrap their argument in a VARIANT and take this
 * same path.
 */
#include "platform/com/variant.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/datetime.h"
#include "platform/com/safearray.h"

namespace {

using i128 = __int128;

// Lists the plain types that may stand alone, behind a reference or in an array. VT_EMPTY,
// VT_NULL, VT_VARIANT and VT_DECIMAL are absent because IsValidVt settles them by their own rules
// before calling here.
bool IsValidBase(VARTYPE t) {
    switch (t) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Whether a variant may carry this type.
bool IsValidVt(VARTYPE vt) {
    VARTYPE base = vt & VT_TYPEMASK;
    VARTYPE extra = vt & ~VT_TYPEMASK;
    // By-reference and array are the two modifiers accepted, alone or together; a further flag bit
    // makes the type invalid.
    if (extra & ~(VT_BYREF | VT_ARRAY)) return false;
    if (base == VT_EMPTY || base == VT_NULL) return extra == 0;
    // A variant cannot directly hold another variant, but it may point at one or hold an array of
    // them.
    if (base == VT_VARIANT) return extra != 0;
    if (base == VT_DECIMAL) return extra == VT_BYREF;
    return IsValidBase(base);
}

// The value a by-reference variant points at, as a variant that owns nothing.
HRESULT Deref(const VARIANT* src, VARIANT* view) {
    *view = *src;
    // A value held directly is viewed through a shallow copy, so strings, objects and arrays still
    // belong to src. The view must not be cleared and must not outlive src.
    if (!(src->vt & VT_BYREF)) return S_OK;
    if (!src->byref) return E_INVALIDARG;
    VARTYPE vt = src->vt & ~VT_BYREF;
    view->vt = vt;
    // Arrays are handled before the switch because vt still carries the element type here, and the
    // cases below match bare types only.
    if (vt & VT_ARRAY) {
        view->parray = *src->pparray;
        return S_OK;
    }
    switch (vt) {
        case VT_VARIANT:
            // One level of indirection is followed. A reference to a variant that is itself a
            // reference is refused, so the view handed to Convert has no VT_BYREF bit.
            if (src->pvarVal->vt & VT_BYREF) return E_INVALIDARG;
            *view = *src->pvarVal;
            return S_OK;
        case VT_I1:
        case VT_UI1:
            // The view still holds the bits of the pointer copied from src. Zeroing all eight
            // bytes first keeps them from showing above a narrower value.
            view->llVal = 0;
            view->bVal = *src->pbVal;
            return S_OK;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            view->llVal = 0;
            view->iVal = *src->piVal;
            return S_OK;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
        case VT_R4:
            view->llVal = 0;
            // One bitwise copy serves the integers, the error code and the float alike, since the
            // union members share storage and the type tag says how to read them.
            std::memcpy(&view->lVal, src->byref, 4);
            return S_OK;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_DATE:
        case VT_CY:
            // Eight bytes overwrite the whole pointer field, so no zeroing is needed first.
            std::memcpy(&view->llVal, src->byref, 8);
            return S_OK;
        case VT_BSTR:
            view->bstrVal = *src->pbstrVal;
            return S_OK;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            view->punkVal = *src->ppunkVal;
            return S_OK;
        default:
            return DISP_E_BADVARTYPE;
    }
}

// ---- numbers ---------------------------------------------------------------------------------

struct Num {
    // Selects which field below is meaningful. Keeping 64-bit integers and currency out of the
    // double preserves digits that a double could not hold.
    enum Kind { Int, UInt, Real, Cy } kind = Int;
    LONGLONG i = 0;   // Int, and Cy in ten-thousandths
    ULONGLONG u = 0;  // UInt
    double r = 0;     // Real
};

// Widens a directly held value into n and returns false for types that have no numeric reading,
// such as VT_NULL or strings. Integer cases leave kind alone, so n must arrive freshly constructed
// with kind Int. An empty variant counts as 0, and VARIANT_TRUE comes out as -1.
bool GetNum(const VARIANT& v, Num& n) {
    switch (v.vt) {
        case VT_EMPTY:
            n.i = 0;
            return true;
        case VT_BOOL:
            n.i = v.boolVal;
            return true;
        case VT_I1:
            // The cast matters because plain char may be unsigned on some platforms, which would
            // turn -1 into 255.
            n.i = static_cast<signed char>(v.cVal);
            return true;
        case VT_UI1:
            n.i = v.bVal;
            return true;
        case VT_I2:
            n.i = v.iVal;
            return true;
        case VT_UI2:
            n.i = v.uiVal;
            return true;
        case VT_I4:
            n.i = v.lVal;
            return true;
        case VT_INT:
            n.i = v.intVal;
            return true;
        case VT_UI4:
            n.i = v.ulVal;
            return true;
        case VT_UINT:
            n.i = v.uintVal;
            return true;
        case VT_I8:
            n.i = v.llVal;
            return true;
        case VT_UI8:
            n.kind = Num::UInt;
            n.u = v.ullVal;
            return true;
        case VT_R4:
            n.kind = Num::Real;
            n.r = v.fltVal;
            return true;
        case VT_R8:
            n.kind = Num::Real;
            n.r = v.dblVal;
            return true;
        case VT_DATE:
            n.kind = Num::Real;
            n.r = v.date;
            return true;
        case VT_CY:
            n.kind = Num::Cy;
            n.i = v.cyVal.int64;
            return true;
        default:
            return false;
    }
}

// q = v / 10^4 rounded half to even.
i128 DivRoundEven(i128 v, i128 d) {
    // Division truncates toward zero and the remainder takes the sign of v, so the correction
    // steps away from zero. With d = 10000, 25000 gives q = 2 and an exact half, and stays 2
    // because 2 is even; 35000 goes from 3 to 4, and -35000 from -3 to -4.
    i128 q = v / d, r = v % d;
    i128 twice = (r < 0 ? -r : r) * 2;
    if (twice > d || (twice == d && (q & 1))) q += (v < 0) ? -1 : 1;
    return q;
}

// Brings each kind to a whole number in 128 bits, wide enough for both signed and unsigned 64-bit
// input. The target's own range is checked later, by StoreInteger.
HRESULT NumToInteger(const Num& n, i128& out) {
    switch (n.kind) {
        case Num::Int:
            out = n.i;
            return S_OK;
        case Num::UInt:
            out = n.u;
            return S_OK;
        case Num::Cy:
            out = DivRoundEven(n.i, 10000);
            return S_OK;
        case Num::Real: {
            double r = std::nearbyint(n.r);  // the default rounding mode rounds half to even
            // The limit lies below 2^127, so the cast that follows is defined. Writing the test as
            // a negated "less than" also rejects NaN, which fails every ordered comparison.
            if (!(std::fabs(r) < 1e38)) return DISP_E_OVERFLOW;
            out = static_cast<i128>(r);
            return S_OK;
        }
    }
    return E_UNEXPECTED;
}

// Integers beyond 2^53 may lose their lowest digits here, as a double has 53 significant bits.
// Currency is scaled back from ten-thousandths, so 12500 becomes 1.25.
double NumToDouble(const Num& n) {
    switch (n.kind) {
        case Num::Int:
            return static_cast<double>(n.i);
        case Num::UInt:
            return static_cast<double>(n.u);
        case Num::Cy:
            return static_cast<double>(n.i) / 10000.0;
        case Num::Real:
            return n.r;
    }
    return 0;
}

bool FitsInt64(i128 v) {
    return v >= INT64_MIN && v <= INT64_MAX;
}

// Produces ten-thousandths. Integers are multiplied in 128 bits, so an oversized product is caught
// by the range check below instead of wrapping.
HRESULT NumToCy(const Num& n, LONGLONG& out) {
    i128 v;
    switch (n.kind) {
        case Num::Int:
            v = static_cast<i128>(n.i) * 10000;
            break;
        case Num::UInt:
            v = static_cast<i128>(n.u) * 10000;
            break;
        case Num::Cy:
            v = n.i;
            break;
        case Num::Real: {
            double r = std::nearbyint(n.r * 10000.0);
            // The bounds are -2^63 inclusive and 2^63 exclusive, since 2^63 itself does not fit a
            // LONGLONG. NaN fails the test and is reported as overflow too.
            if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return DISP_E_OVERFLOW;
            v = static_cast<i128>(r);
            break;
        }
    }
    if (!FitsInt64(v)) return DISP_E_OVERFLOW;
    out = static_cast<LONGLONG>(v);
    return S_OK;
}

bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
            return true;
        default:
            return false;
    }
}

// Gives the limits, width and signedness of an integer type. The default branch answers for
// VT_UI8, so callers must first make sure that vt is an integer type.
void IntegerRange(VARTYPE vt, i128& lo, i128& hi, int& bits, bool& isSigned) {
    switch (vt) {
        case VT_I1:
            lo = INT8_MIN, hi = INT8_MAX, bits = 8, isSigned = true;
            return;
        case VT_UI1:
            lo = 0, hi = UINT8_MAX, bits = 8, isSigned = false;
            return;
        case VT_I2:
            lo = INT16_MIN, hi = INT16_MAX, bits = 16, isSigned = true;
            return;
        case VT_UI2:
            lo = 0, hi = UINT16_MAX, bits = 16, isSigned = false;
            return;
        case VT_I4:
        case VT_INT:
            lo = INT32_MIN, hi = INT32_MAX, bits = 32, isSigned = true;
            return;
        case VT_UI4:
        case VT_UINT:
            lo = 0, hi = UINT32_MAX, bits = 32, isSigned = false;
            return;
        case VT_I8:
            lo = INT64_MIN, hi = INT64_MAX, bits = 64, isSigned = true;
            return;
        default:  // VT_UI8
            lo = 0, hi = UINT64_MAX, bits = 64, isSigned = false;
            return;
    }
}

// Range-checks before writing, so on overflow out keeps both its type and its value. For example,
// 300 is refused for VT_UI1, whose upper limit is 255.
HRESULT StoreInteger(i128 v, VARTYPE vt, VARIANT& out) {
    i128 lo, hi;
    int bits;
    bool isSigned;
    IntegerRange(vt, lo, hi, bits, isSigned);
    if (v < lo || v > hi) return DISP_E_OVERFLOW;
    // Clears the full eight bytes so that a narrow result leaves no stale bytes beside it.
    out.llVal = 0;
    switch (vt) {
        case VT_I1:
            out.cVal = static_cast<CHAR>(v);
            break;
        case VT_UI1:
            out.bVal = static_cast<BYTE>(v);
            break;
        case VT_I2:
            out.iVal = static_cast<SHORT>(v);
            break;
        case VT_UI2:
            out.uiVal = static_cast<USHORT>(v);
            break;
        case VT_I4:
            out.lVal = static_cast<LONG>(v);
            break;
        case VT_INT:
            out.intVal = static_cast<INT>(v);
            break;
        case VT_UI4:
            out.ulVal = static_cast<ULONG>(v);
            break;
        case VT_UINT:
            out.uintVal = static_cast<UINT>(v);
            break;
        case VT_I8:
            out.llVal = static_cast<LONGLONG>(v);
            break;
        case VT_UI8:
            out.ullVal = static_cast<ULONGLONG>(v);
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    out.vt = vt;
    return S_OK;
}

HRESULT StoreR4(double d, VARIANT& out) {
    // A finite double too large for a float is an error rather than a silent infinity, while
    // infinities and NaN already in the input pass through.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
    out.fltVal = static_cast<float>(d);
    out.vt = VT_R4;
    return S_OK;
}

HRESULT StoreDate(double d, VARIANT& out) {
    // The upper bound is exclusive, so a time of day on the last permitted day is still accepted.
    // NaN fails the comparison and is rejected as well.
    if (!(d >= VOSK_DATE_MIN && d < 2958466.0)) return DISP_E_OVERFLOW;
    out.date = d;
    out.vt = VT_DATE;
    return S_OK;
}

// ---- text ------------------------------------------------------------------------------------

HRESULT StoreText(const std::string& ascii, VARIANT& out) {
    // The new string belongs to out. The type tag is set after the allocation succeeds, so a
    // failure leaves out without a VT_BSTR tag on a null string.
    BSTR b = vosk::AllocBstrFromAnsi(ascii);
    if (!b) return E_OUTOFMEMORY;
    out.bstrVal = b;
    out.vt = VT_BSTR;
    return S_OK;
}

// Up to `digits` significant digits, trailing zeros dropped, exponent form for large and tiny
// values: 12.5, 3, 0.1, 1E+20, 1.5E-07.
std::string FormatReal(double d, int digits) {
    // Minus zero also compares equal to 0, so it prints without a sign.
    if (d == 0) return "0";
    // The shortest-form conversion writes what "%.*G" writes (it is specified as printf's %g),
    // in lower case and without printf's cost; the letters are raised after.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits);
    if (ec != std::errc()) {
        std::snprintf(buf, sizeof buf, "%.*G", digits, d);
        return buf;
    }
    // Raises the exponent's e, and also the letters of an infinity or NaN.
    for (char* p = buf; p != end; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return std::string(buf, end);
}

std::string FormatCy(LONGLONG v) {
    bool neg = v < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest LONGLONG,
    // whose positive counterpart does not fit the signed type.
    ULONGLONG a = neg ? 0 - static_cast<ULONGLONG>(v) : static_cast<ULONGLONG>(v);
    std::string s = std::to_string(a / 10000);
    ULONGLONG frac = a % 10000;
    if (frac) {
        char buf[8];
        // Padding to four digits keeps the leading zeros of the fraction. For v = -500 the whole
        // part is 0 and the fraction 500 becomes "0500", then "05" once trailing zeros go, giving
        // "-0.05".
        std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
        std::string f = buf;
        while (f.back() == '0') f.pop_back();
        s += "." + f;
    }
    return neg ? "-" + s : s;
}

// Without words the text is the numeric value of the boolean, where true is -1.
std::string BoolText(VARIANT_BOOL b, bool words) {
    if (words) return b ? "True" : "False";
    return b ? "-1" : "0";
}

bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0;
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds case for ASCII letters only; other characters must match exactly.
bool EqualsNoCase(std::u16string_view s, const char* word) {
    std::size_t n = std::strlen(word);
    if (s.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 32);
        char w = word[i];
        if (w >= 'a' && w <= 'z') w = static_cast<char>(w - 32);
        if (c != static_cast<char16_t>(w)) return false;
    }
    return true;
}

// A number as a US user types it: blanks around, a sign or parentheses, thousands separators in
// the whole part, a decimal point, an exponent; or VB's &H hex / &O octal. The value is
// digits x 10^exp10 (digits without leading zeros; empty for zero).
struct ParsedNumber {
    bool negative = false;
    bool radix = false;  // &H / &O form
    ULONGLONG radixValue = 0;
    std::string digits;
    int exp10 = 0;
};

bool ParseNumber(std::u16string_view s, ParsedNumber& p) {
    s = Trim(s);
    if (s.empty()) return false;
    if (s.size() >= 3 && s[0] == '&') {
        // A prefix needs at least one digit after it. A bare "&H" has two characters, so it skips
        // this branch and fails below for want of digits.
        int base = (s[1] == 'H' || s[1] == 'h') ? 16 : (s[1] == 'O' || s[1] == 'o') ? 8 : 0;
        if (!base) return false;
        ULONGLONG v = 0;
        for (std::size_t i = 2; i < s.size(); ++i) {
            char16_t c = s[i];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : 99;
            if (d >= base) return false;
            // Tests v * base + d against the 64-bit limit by dividing instead of multiplying, so
            // the test itself cannot wrap.
            if (v > (UINT64_MAX - static_cast<ULONGLONG>(d)) / static_cast<ULONGLONG>(base)) return false;
            v = v * static_cast<ULONGLONG>(base) + static_cast<ULONGLONG>(d);
        }
        p.radix = true;
        p.radixValue = v;
        return true;
    }
    // A single character cannot be both parentheses, so s has at least two characters here and the
    // length passed to substr cannot go below zero. A sign inside the parentheses is not accepted:
    // "(5)" is -5, but "(-5)" fails.
    if (s.front() == '(' && s.back() == ')') {
        p.negative = true;
        s = Trim(s.substr(1, s.size() - 2));
    } else if (s.front() == '-' || s.front() == '+') {
        p.negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::string whole, frac;
    std::size_t i = 0;
    bool sawDigit = false;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= '0' && c <= '9') {
            whole.push_back(static_cast<char>(c));
            sawDigit = true;
        } else if (c == ',' && sawDigit) {
            // Commas are skipped wherever they follow a digit of the whole part, without checking
            // groups of three, so "1,234" and "12,34" both read as 1234. After the decimal point a
            // comma ends the number and the parse fails.
            continue;
        } else {
            break;
        }
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) frac.push_back(static_cast<char>(s[i]));
    }
    // One side of the point may be missing, so "5." and ".5" are numbers but "." is not.
    if (whole.empty() && frac.empty()) return false;
    long long exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            // Stops accumulating at six digits, which keeps exp within int, while the loop still
            // consumes the remaining digits so that the end-of-text check works.
            if (exp < 100000) exp = exp * 10 + (s[i] - '0');
        }
        if (eneg) exp = -exp;
    }
    // Anything left over makes the whole text invalid; a numeric prefix such as the 12 in "12abc"
    // is not accepted.
    if (i != s.size()) return false;
    std::string all = whole + frac;
    // Joining the fraction to the whole part shifts the point, and the exponent makes up for it.
    // "12.50" becomes "1250" with exponent -2, then "125" with exponent -1 after the trailing zero
    // is dropped.
    exp -= static_cast<long long>(frac.size());
    std::size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) {
        p.digits.clear();
        p.exp10 = 0;
        return true;
    }
    all.erase(0, first);
    // The loop must end because all now starts with a nonzero digit. Fewer digits let
    // ParsedToInteger accept larger exponents within its 38-digit limit.
    while (all.back() == '0') {
        all.pop_back();
        ++exp;
    }
    p.digits = all;
    p.exp10 = static_cast<int>(exp);
    return true;
}

bool ParsedIsZero(const ParsedNumber& p) {
    return p.radix ? p.radixValue == 0 : p.digits.empty();
}

// The parsed value times 10^scale, rounded half to even; false when it does not fit in 38 digits.
bool ParsedToInteger(const ParsedNumber& p, int scale, i128& out) {
    out = 0;
    if (p.digits.empty()) return true;
    // A positive e appends zeros and a negative one drops digits. Callers pass scale 0 for
    // integers and 4 for currency.
    long long e = static_cast<long long>(p.exp10) + scale;
    const std::string& d = p.digits;
    i128 v = 0;
    if (e >= 0) {
        // Any 38-digit number fits in a signed 128-bit integer, so this check keeps the
        // multiplications below from overflowing.
        if (static_cast<long long>(d.size()) + e > 38) return false;
        for (char c : d) v = v * 10 + (c - '0');
        for (long long k = 0; k < e; ++k) v *= 10;
    } else {
        long long drop = -e;
        long long keep = static_cast<long long>(d.size()) - drop;
        if (keep > 38) return false;
        for (long long k = 0; k < keep; ++k) v = v * 10 + (d[static_cast<std::size_t>(k)] - '0');
        // Round on the dropped digits: above half up, below down, exactly half to even.
        if (keep >= 0) {
            // Since keep is the number of leading digits retained, this is the first one after
            // them. For 12.5, "125" keeps 12 and drops an exact half, and 12 is even so it stays;
            // 13.5 gives 14. With keep = 0, as for 0.6, v starts at 0 and rounds to 1.
            char firstDropped = d[static_cast<std::size_t>(keep)];
            bool restNonZero = false;
            for (std::size_t k = static_cast<std::size_t>(keep) + 1; k < d.size(); ++k)
                if (d[k] != '0') restNonZero = true;
            if (firstDropped > '5' || (firstDropped == '5' && (restNonZero || (v & 1)))) ++v;
        }
        // keep < 0: the value is below 0.1 of a unit, so it rounds to 0.
    }
    out = p.negative ? -v : v;
    return true;
}

bool ParsedToDouble(const ParsedNumber& p, double& out) {
    if (p.digits.empty()) {
        out = 0;
        return true;
    }
    // Rebuilds a plain decimal string so that strtod performs the single rounding from decimal to
    // binary. A result too large comes back infinite, which the caller reports as overflow.
    std::string text = (p.negative ? "-" : "") + p.digits + "e" + std::to_string(p.exp10);
    out = std::strtod(text.c_str(), nullptr);
    return std::isfinite(out);
}

// &H/&O values fill the target's width as two's complement, as VB reads them: &HFFFF is -1 for a
// 16-bit integer.
i128 RadixAsSigned(ULONGLONG v, int bits) {
    // Only values with the top bit of the width set are shifted down: for 16 bits, 65535 - 65536
    // is -1. A value wider than the target is returned unchanged and then fails the range check in
    // StoreInteger.
    if (bits < 64 && v < (1ULL << bits) && v >= (1ULL << (bits - 1)))
        return static_cast<i128>(v) - (static_cast<i128>(1) << bits);
    if (bits == 64 && v > static_cast<ULONGLONG>(INT64_MAX))
        return static_cast<i128>(static_cast<LONGLONG>(v));
    return v;
}

// The common text of a real: an optional minus, digits, and optionally a point and more digits,
// nothing else. Read by the correctly rounded conversion, it gives what the general parse below
// gives (which hands the same decimal value to strtod); zero comes out as +0 there, so here too.
bool PlainDecimal(std::u16string_view s, double* d) {
    char buf[40];
    // Text too long for the buffer is not an error; false here just sends the caller to the
    // general parser.
    if (s.empty() || s.size() > sizeof buf) return false;
    std::size_t i = s[0] == u'-' ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (std::size_t k = i; k < s.size(); ++k) {
        char16_t c = s[k];
        if (c >= u'0' && c <= u'9') {
            ++digits;
        } else if (c == u'.' && !point && digits > 0 && k + 1 < s.size()) {
            // A point is accepted only between digits, so ".5" and "5." are left to ParseNumber,
            // as are blanks, commas and exponents.
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    for (std::size_t k = 0; k < s.size(); ++k) buf[k] = static_cast<char>(s[k]);
    auto [end, ec] = std::from_chars(buf, buf + s.size(), *d);
    // An out-of-range result also falls back, which leaves the choice of error code to the general
    // path.
    if (ec != std::errc() || end != buf + s.size()) return false;
    if (*d == 0) *d = 0;
    return true;
}

HRESULT FromText(BSTR text, USHORT flags, VARTYPE vt, VARIANT& out) {
    std::u16string_view s = vosk::BstrView(text);
    // This shortcut must run before the other branches but decides nothing on failure, since the
    // same text is then parsed again in full.
    if (vt == VT_R8 && PlainDecimal(s, &out.dblVal)) {
        out.vt = VT_R8;
        return S_OK;
    }
    if (vt == VT_DATE) {
        DATE d;
        if (!vosk::ParseDateText(s, &d)) return DISP_E_TYPEMISMATCH;
        out.date = d;
        out.vt = VT_DATE;
        return S_OK;
    }
    if (vt == VT_BOOL) {
        // The words are tried first, then any number counts, so "2" is true and "0.00" is false.
        std::u16string_view t = Trim(s);
        bool value;
        if (EqualsNoCase(t, "True") || EqualsNoCase(t, "#TRUE#")) {
            value = true;
        } else if (EqualsNoCase(t, "False") || EqualsNoCase(t, "#FALSE#")) {
            value = false;
        } else {
            ParsedNumber p;
            if (!ParseNumber(s, p)) return DISP_E_TYPEMISMATCH;
            value = !ParsedIsZero(p);
        }
        out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        out.vt = VT_BOOL;
        return S_OK;
    }
    ParsedNumber p;
    if (!ParseNumber(s, p)) return DISP_E_TYPEMISMATCH;
    if (IsIntegerType(vt)) {
        i128 v;
        if (p.radix) {
            i128 lo, hi;
            int bits;
            bool isSigned;
            IntegerRange(vt, lo, hi, bits, isSigned);
            // The target's width decides the sign: &HFFFF is -1 for VT_I2 but 65535 for VT_I4.
            // Unsigned targets take the bits as they are.
            v = isSigned ? RadixAsSigned(p.radixValue, bits) : static_cast<i128>(p.radixValue);
        } else if (!ParsedToInteger(p, 0, v)) {
            return DISP_E_OVERFLOW;
        }
        return StoreInteger(v, vt, out);
    }
    double d;
    if (p.radix) {
        // Reals and currency have no integer width of their own, so the value is read as 32 bits
        // when it fits and as 64 otherwise. &HFFFFFFFF is therefore -1, while &HFFFF stays 65535.
        d = static_cast<double>(RadixAsSigned(p.radixValue, p.radixValue <= UINT32_MAX ? 32 : 64));
    } else if (!ParsedToDouble(p, d)) {
        return DISP_E_OVERFLOW;
    }
    switch (vt) {
        case VT_R8:
            out.dblVal = d;
            out.vt = VT_R8;
            return S_OK;
        case VT_R4:
            return StoreR4(d, out);
        case VT_CY: {
            i128 v;
            if (p.radix) {
                // Going through d loses nothing that matters: whole amounts that fit a currency
                // stay below 10^15, well inside the range where a double is exact.
                v = static_cast<i128>(d) * 10000;
            } else if (!ParsedToInteger(p, 4, v)) {
                // Scaling the decimal digits directly avoids binary rounding. "1.23455" becomes
                // 12345 with a 5 dropped, and 12345 is odd, so the result is 12346, or 1.2346.
                return DISP_E_OVERFLOW;
            }
            if (!FitsInt64(v)) return DISP_E_OVERFLOW;
            out.cyVal.int64 = static_cast<LONGLONG>(v);
            out.vt = VT_CY;
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Reads the source once into Num and writes it out by target type, which replaces a separate
// routine for each pair of types.
HRESULT FromNumber(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT& out) {
    Num n;
    if (!GetNum(v, n)) return DISP_E_TYPEMISMATCH;
    if (IsIntegerType(vt)) {
        i128 value;
        HRESULT hr = NumToInteger(n, value);
        return FAILED(hr) ? hr : StoreInteger(value, vt, out);
    }
    switch (vt) {
        case VT_R4:
            return StoreR4(NumToDouble(n), out);
        case VT_R8:
            out.dblVal = NumToDouble(n);
            out.vt = VT_R8;
            return S_OK;
        case VT_DATE:
            return StoreDate(NumToDouble(n), out);
        case VT_CY: {
            LONGLONG cy;
            HRESULT hr = NumToCy(n, cy);
            if (FAILED(hr)) return hr;
            out.cyVal.int64 = cy;
            out.vt = VT_CY;
            return S_OK;
        }
        case VT_BOOL: {
            // Tests the unrounded value, so 0.3 is true although it would round to the integer 0.
            // Int and Cy both keep their value in i.
            bool nonZero = n.kind == Num::Real ? n.r != 0 : n.kind == Num::UInt ? n.u != 0 : n.i != 0;
            out.boolVal = nonZero ? VARIANT_TRUE : VARIANT_FALSE;
            out.vt = VT_BOOL;
            return S_OK;
        }
        case VT_BSTR:
            // Switches on the source type rather than on n.kind, because a date, a float and a
            // double are all Real there but need different text.
            switch (v.vt) {
                case VT_EMPTY:
                    return StoreText("", out);
                case VT_BOOL:
                    return StoreText(BoolText(v.boolVal, flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)),
                                     out);
                case VT_DATE: {
                    std::u16string text;
                    if (!vosk::DateToText(v.date, 0, &text)) return DISP_E_OVERFLOW;
                    BSTR b = vosk::AllocBstr(text);
                    if (!b) return E_OUTOFMEMORY;
                    out.bstrVal = b;
                    out.vt = VT_BSTR;
                    return S_OK;
                }
                case VT_R4:
                    // A float carries about seven reliable digits. Widened to double, 0.1f is
                    // 0.100000001..., and seven digits bring it back to "0.1".
                    return StoreText(FormatReal(v.fltVal, 7), out);
                case VT_R8:
                    return StoreText(FormatReal(v.dblVal, 15), out);
                case VT_CY:
                    return StoreText(FormatCy(v.cyVal.int64), out);
                default:
                    return StoreText(n.kind == Num::UInt ? std::to_string(n.u) : std::to_string(n.i), out);
            }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT Convert(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT& out, int depth);

// An object converts through its default property (DISPID_VALUE) unless the caller forbids it.
HRESULT FromObject(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT& out, int depth) {
    IUnknown* unk = v.punkVal;
    // Asking for an interface never reads the object's value; it is a QueryInterface, and a null
    // object converts to a null object.
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        out.punkVal = nullptr;
        if (unk) {
            HRESULT hr = unk->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch,
                                             reinterpret_cast<void**>(&out.punkVal));
            if (FAILED(hr)) return hr;
        }
        // Set only after the query has succeeded, so that clearing out on failure does not try to
        // release a pointer.
        out.vt = vt;
        return S_OK;
    }
    // The depth test stops a chain of objects: if the default property yields another object, its
    // own default property is not read, so the recursion with Convert ends after one step.
    if ((flags & VARIANT_NOVALUEPROP) || !unk || depth > 0) return DISP_E_TYPEMISMATCH;
    IDispatch* disp = nullptr;
    if (v.vt == VT_DISPATCH) {
        disp = v.pdispVal;
        // Both branches leave disp holding a reference of its own, so the single Release after
        // Invoke is right for either, and the object stays alive during the call.
        disp->AddRef();
    } else if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp) {
        return DISP_E_TYPEMISMATCH;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    // Zeroed so that the three strings freed after the call are null when Invoke supplies none.
    // They belong to the caller even when the call fails.
    EXCEPINFO excep{};
    HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                              &value, &excep, nullptr);
    disp->Release();
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    if (FAILED(hr)) return hr;
    VARIANT view;
    hr = Deref(&value, &view);
    // view borrows from value, so value can be cleared only after Convert has built its own result
    // in out.
    if (SUCCEEDED(hr)) hr = Convert(view, flags, vt, out, depth + 1);
    VariantClear(&value);
    return hr;
}

// v is not by reference; out is empty and receives a value it owns.
HRESULT Convert(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT& out, int depth) {
    // Comes first so that types with no conversion still copy to themselves: a null, an error
    // code, or an array with the same element type.
    if (v.vt == vt) return VariantCopy(&out, &v);
    // Any source converts to empty, because out was already initialized that way.
    if (vt == VT_EMPTY) return S_OK;
    if ((v.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    if (vt == VT_DECIMAL || v.vt == VT_DECIMAL) return DISP_E_BADVARTYPE;
    switch (v.vt) {
        case VT_NULL:
        case VT_ERROR:
            return DISP_E_TYPEMISMATCH;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return FromObject(v, flags, vt, out, depth);
        case VT_BSTR:
            return FromText(v.bstrVal, flags, vt, out);
        default:
            return FromNumber(v, flags, vt, out);
    }
}

}  // namespace

// Overwrites without releasing anything, so it is meant for raw storage; on a variant that owns a
// string, object or array, that resource would leak.
void VariantInit(VARIANT* pvarg) {
    if (!pvarg) return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

// Releases what the variant owns and leaves it empty. The type tag must be valid, because it
// decides what is released; uninitialized memory must go through VariantInit first.
HRESULT VariantClear(VARIANT* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    // The types nearly every variant holds, without the general checks.
    switch (pvarg->vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I4:
        case VT_R8:
        case VT_DATE:
        case VT_BOOL:
            pvarg->vt = VT_EMPTY;
            pvarg->llVal = 0;
            return S_OK;
        case VT_BSTR:
            SysFreeString(pvarg->bstrVal);
            pvarg->vt = VT_EMPTY;
            pvarg->llVal = 0;
            return S_OK;
        default:
            break;
    }
    if (!IsValidVt(pvarg->vt)) return DISP_E_BADVARTYPE;
    // A by-reference variant does not own its target, so only the tag and the pointer are reset.
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            // Returning early keeps the tag and pointer in place, so the variant still refers to
            // the array that could not be destroyed.
            if (FAILED(hr)) return hr;
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (pvarg->vt == VT_DISPATCH || pvarg->vt == VT_UNKNOWN) {
            if (pvarg->punkVal) pvarg->punkVal->Release();
        }
    }
    pvarg->vt = VT_EMPTY;
    pvarg->llVal = 0;
    return S_OK;
}

HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidVt(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    if (pvargDest == pvargSrc) return S_OK;
    // The bitwise copy suffices for plain values and references. The branches below replace or add
    // a reference to whatever must not be shared without ownership.
    VARIANT copy = *pvargSrc;
    if (!(copy.vt & VT_BYREF)) {
        if (copy.vt & VT_ARRAY) {
            HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (copy.vt == VT_BSTR) {
            // Copying by byte length keeps embedded null characters and odd byte counts. A null
            // string stays null and is not treated as an allocation failure.
            BSTR s = pvargSrc->bstrVal;
            if (s && !(copy.bstrVal =
                           SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s))))
                return E_OUTOFMEMORY;
        } else if ((copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) && copy.punkVal) {
            copy.punkVal->AddRef();
        }
    }
    // The old value is released only once the copy owns its resources. This matters when the
    // destination holds the last reference to something the source depends on.
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANT* pvargSrc) {
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidVt(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    // Without a reference to follow, this is an ordinary copy. Otherwise the result holds the
    // value itself, with its own string, array or object reference, and no longer depends on the
    // referenced storage.
    if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
    VARIANT view;
    HRESULT hr = Deref(pvargSrc, &view);
    if (FAILED(hr)) return hr;
    // view owns nothing, so it is never the destination itself; copy through a temporary in case
    // the destination is what the reference points at.
    VARIANT copy;
    VariantInit(&copy);
    hr = VariantCopy(&copy, &view);
    if (FAILED(hr)) return hr;
    hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvarDest = copy;
    return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANT* pvargDest, const VARIANT* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (!IsValidVt(pvarSrc->vt)) return DISP_E_BADVARTYPE;
    // A conversion produces a value of its own, so by-reference targets are refused. IsValidVt
    // also rules out bare VT_VARIANT and VT_DECIMAL as targets.
    if ((vt & VT_BYREF) || (vt != VT_EMPTY && vt != VT_NULL && !IsValidVt(vt))) return DISP_E_BADVARTYPE;
    VARIANT view;
    HRESULT hr = Deref(pvarSrc, &view);
    if (FAILED(hr)) return hr;
    VARIANT out;
    VariantInit(&out);
    // The view may borrow from pvargDest when converting in place, so the destination must stay
    // intact until out is complete.
    hr = Convert(view, wFlags, vt, out, 0);
    if (FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    *pvargDest = out;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LANG_EN_US, wFlags, vt);
}

// ---- single conversions ------------------------------------------------------------------------

namespace {

// Converts and copies one union member to the caller. The result is not cleared, so use this only
// with target types that own nothing, and pass the member that matches vt. On failure *out is not
// written.
template <class T>
HRESULT ConvertValue(VARIANT& in, USHORT flags, VARTYPE vt, T* out, T VARIANT::*member) {
    if (!out) return E_INVALIDARG;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = VariantChangeType(&result, &in, flags, vt);
    if (SUCCEEDED(hr)) *out = result.*member;
    return hr;
}

// Initializes result itself, but only after the input string has been allocated, so callers must
// not read result when an error is returned.
HRESULT FromString(LPCOLESTR s, VARTYPE vt, VARIANT* result) {
    if (!s) return E_INVALIDARG;
    VARIANT in;
    in.vt = VT_BSTR;
    in.bstrVal = SysAllocString(s);
    if (!in.bstrVal) return E_OUTOFMEMORY;
    VariantInit(result);
    HRESULT hr = VariantChangeType(result, &in, 0, vt);
    // The temporary string is owned here and is released whether or not the conversion worked.
    VariantClear(&in);
    return hr;
}

HRESULT ToText(VARIANT& in, USHORT flags, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = VariantChangeType(&result, &in, flags, VT_BSTR);
    // Ownership of the string moves to the caller, which is why result is not cleared. On failure
    // *out remains null.
    if (SUCCEEDED(hr)) *out = result.bstrVal;
    return hr;
}

}  // namespace

HRESULT VarBstrFromI4(LONG lIn, LCID, ULONG, BSTR* pbstrOut) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = lIn;
    return ToText(v, 0, pbstrOut);
}

HRESULT VarBstrFromI8(LONGLONG llIn, LCID, ULONG, BSTR* pbstrOut) {
    VARIANT v;
    v.vt = VT_I8;
    v.llVal = llIn;
    return ToText(v, 0, pbstrOut);
}

// Gives up to 15 significant digits, switching to exponent form for very large or small values.
HRESULT VarBstrFromR8(DOUBLE dblIn, LCID, ULONG, BSTR* pbstrOut) {
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = dblIn;
    return ToText(v, 0, pbstrOut);
}

HRESULT VarBstrFromCy(CY cyIn, LCID, ULONG, BSTR* pbstrOut) {
    VARIANT v;
    v.vt = VT_CY;
    v.cyVal = cyIn;
    return ToText(v, 0, pbstrOut);
}

HRESULT VarBstrFromDate(DATE dateIn, LCID, ULONG dwFlags, BSTR* pbstrOut) {
    if (!pbstrOut) return E_INVALIDARG;
    *pbstrOut = nullptr;
    std::u16string text;
    // Calls the formatter directly because the general conversion passes it no flags, and the
    // caller's date-only or time-only choice would be lost. A date that cannot be formatted is
    // reported as E_INVALIDARG here, not as overflow.
    if (!vosk::DateToText(dateIn, dwFlags & (VAR_TIMEVALUEONLY | VAR_DATEVALUEONLY), &text))
        return E_INVALIDARG;
    *pbstrOut = vosk::AllocBstr(text);
    return *pbstrOut ? S_OK : E_OUTOFMEMORY;
}

HRESULT VarBstrFromBool(VARIANT_BOOL boolIn, LCID, ULONG dwFlags, BSTR* pbstrOut) {
    VARIANT v;
    v.vt = VT_BOOL;
    v.llVal = 0;
    v.boolVal = boolIn;
    // With VAR_LOCALBOOL the text is "True" or "False"; otherwise it is "-1" or "0".
    return ToText(v, (dwFlags & VAR_LOCALBOOL) ? VARIANT_LOCALBOOL : 0, pbstrOut);
}

// Each expansion must pair a type tag with the union member that StoreInteger, FromText or the
// like fills for it, because reading another member would reinterpret the bits. The output is
// written only on success.
#define VOSK_VAR_FROM_STR(Name, T, vt, member)           \
    HRESULT Name(LPCOLESTR strIn, LCID, ULONG, T* out) { \
        if (!out) return E_INVALIDARG;                   \
        VARIANT result;                                  \
        HRESULT hr = FromString(strIn, vt, &result);     \
        if (SUCCEEDED(hr)) *out = result.member;         \
        return hr;                                       \
    }
VOSK_VAR_FROM_STR(VarI2FromStr, SHORT, VT_I2, iVal)
VOSK_VAR_FROM_STR(VarI4FromStr, LONG, VT_I4, lVal)
VOSK_VAR_FROM_STR(VarI8FromStr, LONGLONG, VT_I8, llVal)
VOSK_VAR_FROM_STR(VarR8FromStr, DOUBLE, VT_R8, dblVal)
VOSK_VAR_FROM_STR(VarCyFromStr, CY, VT_CY, cyVal)
VOSK_VAR_FROM_STR(VarDateFromStr, DATE, VT_DATE, date)
VOSK_VAR_FROM_STR(VarBoolFromStr, VARIANT_BOOL, VT_BOOL, boolVal)
#undef VOSK_VAR_FROM_STR

HRESULT VarI4FromR8(DOUBLE dblIn, LONG* plOut) {
    // Rounds half to even, so 2.5 gives 2 and 3.5 gives 4; values outside the 32-bit range and NaN
    // return an overflow error.
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = dblIn;
    return ConvertValue(v, 0, VT_I4, plOut, &VARIANT::lVal);
}

HRESULT VarI2FromR8(DOUBLE dblIn, SHORT* psOut) {
    // The range is checked after rounding: 32767.4 becomes 32767 and fits, while 32767.5 rounds to
    // 32768 and overflows.
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = dblIn;
    return ConvertValue(v, 0, VT_I2, psOut, &VARIANT::iVal);
}

HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut) {
    // Rounds to four decimals, so 1.5 is stored as 15000.
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = dblIn;
    return ConvertValue(v, 0, VT_CY, pcyOut, &VARIANT::cyVal);
}

HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut) {
    // Uses the same arithmetic as NumToDouble directly, since this conversion cannot go out of
    // range.
    if (!pdblOut) return E_INVALIDARG;
    *pdblOut = static_cast<double>(cyIn.int64) / 10000.0;
    return S_OK;
}

HRESULT VarR8Round(DOUBLE dblIn, int cDecimals, DOUBLE* pdblOut) {
    if (!pdblOut || cDecimals < 0) return E_INVALIDARG;
    // Infinities and NaN have no decimal digits to round, so they are returned unchanged.
    if (!std::isfinite(dblIn)) {
        *pdblOut = dblIn;
        return S_OK;
    }
    // Round the value as written with 15 significant digits, so that 2.675 (stored a hair below)
    // rounds as the decimal it stands for.
    char buf[64];
    // One digit before the point and 14 after make 15. For 2.675 and two decimals, the parse gives
    // "2675" with exponent -3, scaling leaves 267 with a 5 dropped, and 267 is odd, so v is 268
    // and the result 2.68. An exact half beside an even digit goes down: 2.665 gives 2.66.
    std::snprintf(buf, sizeof buf, "%.14E", dblIn);
    std::u16string text(buf, buf + std::strlen(buf));
    ParsedNumber p;
    i128 v;
    if (!ParseNumber(text, p) || !ParsedToInteger(p, cDecimals, v)) {
        *pdblOut = dblIn;  // too many digits to matter: already an integer at this scale
        return S_OK;
    }
    // Taken from the rounded integer, not from dblIn, so a small negative number that rounds to
    // nothing comes out as plain 0.
    bool negative = v < 0;
    if (negative) v = -v;
    std::string digits;
    // Peels decimal digits off by hand because std::to_string has no 128-bit overload. The test at
    // the end of the loop ensures that zero still yields one digit.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v);
    // Scaling back through text such as "268e-2" gives the double nearest to the decimal result,
    // where multiplying or dividing by powers of ten could add a rounding error.
    std::string scaled = (negative ? "-" : "") + digits + "e-" + std::to_string(cDecimals);
    *pdblOut = std::strtod(scaled.c_str(), nullptr);
    return S_OK;
}
