// The language's built-in functions and constants.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/oaidl.h"
#include "platform/com/processclock.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/script/objects.h"
#include "platform/script/runtime.h"

namespace vosk::script {

namespace {
using Args = std::vector<Value>;

bool Has(const Args& a, std::size_t i) {
    return i < a.size() && !(a[i].vt == VT_ERROR && a[i].i == DISP_E_PARAMNOTFOUND);
}
std::int32_t OptLong(const Args& a, std::size_t i, std::int32_t def) {
    return Has(a, i) ? ToLong(a[i]) : def;
}
// A compare argument: 0 (vbBinaryCompare) or 1 (vbTextCompare); anything else is error 5.
bool TextCompare(const Args& a, std::size_t i) {
    if (!Has(a, i)) return false;
    if (a[i].isNull()) Throw(94);
    std::int32_t mode = ToLong(a[i]);
    if (mode != 0 && mode != 1) Throw(5);
    return mode == 1;
}
bool AnyNull(const Args& a, std::size_t n) {
    for (std::size_t i = 0; i < std::min(n, a.size()); ++i)
        if (a[i].isNull()) return true;
    return false;
}
Value Str(std::u16string s) {
    return Value::String(std::move(s));
}

// ---- conversions --------------------------------------------------------------------------
Value fCStr(Runtime&, Args& a) {
    return Str(ToString(a[0]));
}
Value fCInt(Runtime&, Args& a) {
    return Value::Int(ToInt(a[0]));
}
Value fCLng(Runtime&, Args& a) {
    return Value::Long(ToLong(a[0]));
}
Value fCDbl(Runtime&, Args& a) {
    return Value::Double(ToDouble(a[0]));
}
Value fCSng(Runtime&, Args& a) {
    double d = ToDouble(a[0]);
    if (std::fabs(d) > 3.402823466e38) Throw(6);
    return Value::Single(static_cast<float>(d));
}
Value fCCur(Runtime&, Args& a) {
    return Value::Currency(ToCurrency(a[0]));
}
Value fCDate(Runtime&, Args& a) {
    return Value::Date(ToDate(a[0]));
}
Value fCBool(Runtime&, Args& a) {
    return Value::Bool(ToBool(a[0]));
}
Value fCByte(Runtime&, Args& a) {
    // True is all bits set: 255 as a Byte.
    if (a[0].vt == VT_BOOL) return Value::Byte(a[0].b ? 255 : 0);
    std::int32_t v = ToLong(a[0]);
    if (v < 0 || v > 255) Throw(6);
    return Value::Byte(v);
}

// ---- tests --------------------------------------------------------------------------------
Value fIsNumeric(Runtime&, Args& a) {
    Value held;
    // An object answers for its default value; one without a default member is no number.
    if (a[0].isObject() && a[0].obj) {
        try {
            held = Deref(a[0]);
        } catch (const ScriptError&) {
            return Value::Bool(false);
        }
    }
    const Value& v = held.isEmpty() ? a[0] : held;
    if (v.isObject()) return Value::Bool(false);
    switch (v.vt) {
        case VT_EMPTY:
        case VT_I2:
        case VT_I4:
        case VT_UI1:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_BOOL:
            return Value::Bool(true);
        case VT_BSTR: {
            double d;
            return Value::Bool(ParseNumber(v.str(), d));
        }
        default:
            return Value::Bool(false);
    }
}
Value fIsDate(Runtime&, Args& a) {
    if (a[0].vt == VT_DATE) return Value::Bool(true);
    if (a[0].vt != VT_BSTR) return Value::Bool(false);
    double d;
    return Value::Bool(ParseDate(a[0].str(), d));
}
Value fIsEmpty(Runtime&, Args& a) {
    return Value::Bool(a[0].isEmpty());
}
Value fIsNull(Runtime&, Args& a) {
    return Value::Bool(a[0].isNull());
}
Value fIsObject(Runtime&, Args& a) {
    return Value::Bool(a[0].isObject());
}
Value fIsArray(Runtime&, Args& a) {
    return Value::Bool(a[0].isArray());
}
Value fVarType(Runtime&, Args& a) {
    return Value::Int(a[0].isArray() ? 8204 : a[0].vt);
}
Value fTypeName(Runtime&, Args& a) {
    const Value& v = a[0];
    switch (v.vt) {
        case VT_EMPTY:
            return Str(u"Empty");
        case VT_NULL:
            return Str(u"Null");
        case VT_I2:
            return Str(u"Integer");
        case VT_I4:
            return Str(u"Long");
        case VT_R4:
            return Str(u"Single");
        case VT_R8:
            return Str(u"Double");
        case VT_CY:
            return Str(u"Currency");
        case VT_DATE:
            return Str(u"Date");
        case VT_BSTR:
            return Str(u"String");
        case VT_BOOL:
            return Str(u"Boolean");
        case VT_UI1:
            return Str(u"Byte");
        case VT_ERROR:
            return Str(u"Error");
        case VT_DISPATCH: {
            if (!v.obj) return Str(u"Nothing");
            if (ClassInstance* inst = ClassInstance::From(v.obj)) return Str(inst->cls->name);
            if (const char16_t* native = NativeTypeName(v.obj)) return Str(native);
            ITypeInfo* ti = nullptr;
            if (SUCCEEDED(v.obj->GetTypeInfo(0, 0, &ti)) && ti) {
                BSTR name = nullptr;
                HRESULT hr = ti->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
                ti->Release();
                if (SUCCEEDED(hr) && name) {
                    std::u16string n(vosk::BstrView(name));
                    SysFreeString(name);
                    if (!n.empty()) return Str(n);
                }
            }
            return Str(u"Object");
        }
        default:
            return Str(v.isArray() ? u"Variant()" : u"Unknown");
    }
}

// ---- text ---------------------------------------------------------------------------------
std::u16string S(const Value& v) {
    return ToString(v);
}
Value fLen(Runtime&, Args& a) {
    if (a[0].isNull()) return Value::Null();
    return Value::Long(static_cast<std::int32_t>(S(a[0]).size()));
}
// A length argument: Null is 94 and a negative length 5, both before a Null text is answered.
std::int32_t Length(const Value& v) {
    if (v.isNull()) Throw(94);
    std::int32_t n = ToLong(v);
    if (n < 0) Throw(5);
    return n;
}
Value fLeft(Runtime&, Args& a) {
    std::int32_t n = Length(a[1]);
    if (a[0].isNull()) return Value::Null();
    auto s = S(a[0]);
    return Str(s.substr(0, static_cast<std::size_t>(n)));
}
Value fRight(Runtime&, Args& a) {
    std::int32_t n = Length(a[1]);
    if (a[0].isNull()) return Value::Null();
    auto s = S(a[0]);
    std::size_t k = std::min(s.size(), static_cast<std::size_t>(n));
    return Str(s.substr(s.size() - k));
}
// The checks in Windows' order: a Null length, a Null start, the start's type and range, the
// length's, and only then a Null text (Mid(Null, -1, -1) is 5, Mid("test", "a", Null) 94).
Value fMid(Runtime&, Args& a) {
    const bool counted = Has(a, 2);
    if (counted && a[2].isNull()) Throw(94);
    if (a[1].isNull()) Throw(94);
    std::int32_t start = ToLong(a[1]);
    if (start < 1) Throw(5);
    std::int32_t n = counted ? Length(a[2]) : 0;
    if (a[0].isNull()) return Value::Null();
    auto s = S(a[0]);
    if (static_cast<std::size_t>(start) > s.size()) return Str(u"");
    if (counted) return Str(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
    return Str(s.substr(static_cast<std::size_t>(start - 1)));
}
std::size_t Find(const std::u16string& hay, const std::u16string& needle, std::size_t from, bool text) {
    if (!text) return hay.find(needle, from);
    return Lower(hay).find(Lower(needle), from);
}
std::size_t RFind(const std::u16string& hay, const std::u16string& needle, std::size_t from, bool text) {
    if (!text) return hay.rfind(needle, from);
    return Lower(hay).rfind(Lower(needle), from);
}
Value fInStr(Runtime&, Args& a) {
    std::size_t i = 0;
    std::int32_t start = 1;
    if (a.size() >= 3 && Has(a, 2)) {
        if (a[0].isNull()) Throw(94);
        start = ToLong(a[0]);
        i = 1;
        if (start < 1) Throw(5);
    }
    bool text = TextCompare(a, i + 2);
    if (a[i].isNull() || a[i + 1].isNull()) return Value::Null();
    auto s1 = S(a[i]), s2 = S(a[i + 1]);
    if (static_cast<std::size_t>(start) > s1.size())
        return Value::Long(s2.empty() && static_cast<std::size_t>(start) == s1.size() + 1 ? 0 : 0);
    if (s2.empty()) return Value::Long(start);
    auto p = Find(s1, s2, static_cast<std::size_t>(start - 1), text);
    return Value::Long(p == std::u16string::npos ? 0 : static_cast<std::int32_t>(p + 1));
}
// Two texts alone answer Null for a Null one; with a start (or a compare mode) given the texts
// are read as texts and a Null one is 94, as is a Null start.
Value fInStrRev(Runtime&, Args& a) {
    const bool started = Has(a, 2);
    if (!started && AnyNull(a, 2)) return Value::Null();
    if (AnyNull(a, 2) || (started && a[2].isNull())) Throw(94);
    auto s1 = S(a[0]), s2 = S(a[1]);
    std::int32_t start = OptLong(a, 2, -1);
    bool text = TextCompare(a, 3);
    if (start == 0 || start < -1) Throw(5);
    if (start == -1) start = static_cast<std::int32_t>(s1.size());
    if (static_cast<std::size_t>(start) > s1.size()) return Value::Long(0);  // InStrRev("", "", 3) is 0
    if (s2.empty()) return Value::Long(start);
    if (static_cast<std::size_t>(start) < s2.size()) return Value::Long(0);
    auto p = RFind(s1, s2, static_cast<std::size_t>(start) - s2.size(), text);
    return Value::Long(p == std::u16string::npos ? 0 : static_cast<std::int32_t>(p + 1));
}
Value fReplace(Runtime&, Args& a) {
    if (AnyNull(a, 3)) Throw(94);
    auto s = S(a[0]), find = S(a[1]), repl = S(a[2]);
    std::int32_t start = OptLong(a, 3, 1), count = OptLong(a, 4, -1);
    bool text = TextCompare(a, 5);
    if (start < 1 || count < -1) Throw(5);
    if (static_cast<std::size_t>(start) > s.size()) return Str(u"");
    s = s.substr(static_cast<std::size_t>(start - 1));
    if (find.empty() || count == 0) return Str(s);
    std::u16string out;
    std::size_t pos = 0;
    std::int32_t done = 0;
    for (;;) {
        if (count >= 0 && done >= count) break;
        auto p = Find(s, find, pos, text);
        if (p == std::u16string::npos) break;
        out += s.substr(pos, p - pos);
        out += repl;
        pos = p + find.size();
        ++done;
    }
    out += s.substr(pos);
    return Str(out);
}
Value fSplit(Runtime&, Args& a) {
    if (a[0].isNull()) Throw(94);
    auto s = S(a[0]);
    std::u16string delim = Has(a, 1) ? S(a[1]) : std::u16string(u" ");
    std::int32_t count = OptLong(a, 2, -1);
    if (count < -1) Throw(5);  // -1 is every part
    bool text = TextCompare(a, 3);
    std::vector<std::u16string> parts;
    if (!s.empty()) {
        if (delim.empty()) {
            parts.push_back(s);
        } else {
            std::size_t pos = 0;
            for (;;) {
                if (count > 0 && static_cast<std::int32_t>(parts.size()) == count - 1) {
                    parts.push_back(s.substr(pos));
                    break;
                }
                auto p = Find(s, delim, pos, text);
                if (p == std::u16string::npos) {
                    parts.push_back(s.substr(pos));
                    break;
                }
                parts.push_back(s.substr(pos, p - pos));
                pos = p + delim.size();
            }
        }
    }
    auto arr = Array::Make({static_cast<std::int32_t>(parts.size()) - 1});
    for (std::size_t i = 0; i < parts.size(); ++i) arr->data[i] = Str(parts[i]);
    return Value::MakeArray(arr);
}
Value fJoin(Runtime&, Args& a) {
    if (!a[0].isArray()) Throw(13);
    if (a[0].a->dims.size() > 1) Throw(5);
    std::u16string delim = Has(a, 1) ? S(a[1]) : std::u16string(u" ");
    std::u16string out;
    bool first = true;
    for (const auto& v : a[0].a->data) {
        if (!first) out += delim;
        first = false;
        if (v.isNull()) Throw(13);  // a Null element is no text to join
        out += ToString(v);
    }
    return Str(out);
}
// The elements of a one-dimensional array that contain (or, with include False, lack) a text.
Value fFilter(Runtime&, Args& a) {
    if (!a[0].isArray()) Throw(13);
    if (a[0].a->dims.size() != 1) Throw(5);
    if (a[1].isNull()) Throw(94);
    auto match = S(a[1]);
    bool include = !Has(a, 2) || ToBool(a[2]);
    bool text = TextCompare(a, 3);
    std::vector<Value> hits;
    for (const auto& v : a[0].a->data) {
        if (v.isNull()) Throw(94);
        bool found = Find(ToString(v), match, 0, text) != std::u16string::npos;
        if (found == include) hits.push_back(Str(ToString(v)));
    }
    auto arr = Array::Make({static_cast<std::int32_t>(hits.size()) - 1});
    for (std::size_t i = 0; i < hits.size(); ++i) arr->data[i] = std::move(hits[i]);
    return Value::MakeArray(arr);
}
Value fRGB(Runtime&, Args& a) {
    auto c = [&](std::size_t i) {
        std::int32_t v = ToLong(a[i]);
        if (v < 0) Throw(5);  // past 255 a part is 255; below 0 it is no colour
        return v > 255 ? 255 : v;
    };
    return Value::Long(c(0) | (c(1) << 8) | (c(2) << 16));
}
Value Trimmer(Args& a, bool left, bool right) {
    if (a[0].isNull()) return Value::Null();
    auto s = S(a[0]);
    std::size_t b = 0, e = s.size();
    if (left)
        while (b < e && s[b] == u' ') ++b;
    if (right)
        while (e > b && s[e - 1] == u' ') --e;
    return Str(s.substr(b, e - b));
}
Value fTrim(Runtime&, Args& a) {
    return Trimmer(a, true, true);
}
Value fLTrim(Runtime&, Args& a) {
    return Trimmer(a, true, false);
}
Value fRTrim(Runtime&, Args& a) {
    return Trimmer(a, false, true);
}
Value fUCase(Runtime&, Args& a) {
    return a[0].isNull() ? Value::Null() : Str(Upper(S(a[0])));
}
Value fLCase(Runtime&, Args& a) {
    return a[0].isNull() ? Value::Null() : Str(Lower(S(a[0])));
}
Value fSpace(Runtime&, Args& a) {
    std::int32_t n = ToLong(a[0]);
    if (n < 0) Throw(5);
    CheckTextLength(static_cast<std::size_t>(n));
    return Str(std::u16string(static_cast<std::size_t>(n), u' '));
}
Value fString(Runtime&, Args& a) {
    if (AnyNull(a, 2)) return Value::Null();
    std::int32_t n = ToLong(a[0]);
    if (n < 0) Throw(5);
    CheckTextLength(static_cast<std::size_t>(n));
    char16_t c;
    if (a[1].isString()) {
        if (a[1].str().empty()) Throw(5);
        c = a[1].str()[0];
    } else {
        std::int32_t code = ToLong(a[1]) & 0xFF;
        c = AnsiCharToUtf16(static_cast<char>(code));
    }
    return Str(std::u16string(static_cast<std::size_t>(n), c));
}
Value fStrComp(Runtime&, Args& a) {
    if (AnyNull(a, 2)) return Value::Null();
    bool text = TextCompare(a, 2);
    auto x = S(a[0]), y = S(a[1]);
    if (text) x = Lower(x), y = Lower(y);
    return Value::Int(x < y ? -1 : x > y ? 1 : 0);
}
Value fStrReverse(Runtime&, Args& a) {
    if (a[0].isNull()) Throw(94);
    auto s = S(a[0]);
    std::reverse(s.begin(), s.end());
    return Str(s);
}
Value fAsc(Runtime&, Args& a) {
    if (a[0].isNull()) Throw(94);
    auto s = S(a[0]);
    if (s.empty()) Throw(5);
    return Value::Int(Utf16CharToAnsi(s[0]));
}
Value fAscW(Runtime&, Args& a) {
    if (a[0].isNull()) Throw(94);
    auto s = S(a[0]);
    if (s.empty()) Throw(5);
    return Value::Int(static_cast<std::int16_t>(s[0]));
}
Value fChr(Runtime&, Args& a) {
    std::int32_t n = ToLong(a[0]);
    if (n < 0 || n > 255) Throw(5);
    return Str(std::u16string(1, AnsiCharToUtf16(static_cast<char>(n))));
}
Value fChrW(Runtime&, Args& a) {
    std::int32_t n = ToLong(a[0]);
    if (n < -32768 || n > 65535) Throw(5);
    return Str(std::u16string(1, static_cast<char16_t>(n & 0xFFFF)));
}

// Formats a number with a fixed count of decimals, thousands grouping and the sign style.
std::u16string FormatFixed(double x, int digits, bool leadingZero, bool parens, bool group,
                           const char16_t* prefix, const char16_t* suffix) {
    if (digits < 0) digits = 2;
    double scale = std::pow(10.0, digits);
    double r = std::round(std::fabs(x) * scale) / scale;  // half away from zero
    bool neg = x < 0 && r != 0;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", digits, r);
    std::string s = buf;
    std::string intPart = s.substr(0, s.find('.'));
    std::string frac = s.find('.') == std::string::npos ? "" : s.substr(s.find('.'));
    if (group && intPart.size() > 3) {
        std::string g;
        int c = 0;
        for (auto it = intPart.rbegin(); it != intPart.rend(); ++it) {
            if (c && c % 3 == 0) g.push_back(',');
            g.push_back(*it);
            ++c;
        }
        intPart.assign(g.rbegin(), g.rend());
    }
    if (!leadingZero && intPart == "0" && !frac.empty()) intPart.clear();
    std::u16string body = std::u16string(prefix) + Utf16(intPart + frac) + suffix;
    if (!neg) return body;
    return parens ? u"(" + body + u")" : u"-" + body;
}
bool TriState(const Args& a, std::size_t i, bool def) {
    if (!Has(a, i)) return def;
    std::int32_t v = ToLong(a[i]);
    return v == -2 ? def : v != 0;
}
Value fFormatNumber(Runtime&, Args& a) {
    if (a[0].isNull()) Throw(13);
    double x = ToDouble(a[0]);
    return Str(FormatFixed(x, OptLong(a, 1, -1), TriState(a, 2, true), TriState(a, 3, false),
                           TriState(a, 4, true), u"", u""));
}
Value fFormatCurrency(Runtime&, Args& a) {
    if (a[0].isNull()) Throw(13);
    double x = ToDouble(a[0]);
    return Str(FormatFixed(x, OptLong(a, 1, -1), TriState(a, 2, true), TriState(a, 3, true),
                           TriState(a, 4, true), u"$", u""));
}
Value fFormatPercent(Runtime&, Args& a) {
    if (a[0].isNull()) Throw(13);
    double x = ToDouble(a[0]) * 100.0;
    return Str(FormatFixed(x, OptLong(a, 1, -1), TriState(a, 2, true), TriState(a, 3, false),
                           TriState(a, 4, true), u"", u"%"));
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

Value fFormatDateTime(Runtime&, Args& a) {
    if (a[0].isNull()) Throw(13);
    double d = ToDate(a[0]);
    std::int32_t fmt = OptLong(a, 1, 0);
    Civil c = ToCivil(d);
    char buf[128];
    switch (fmt) {
        case 0:
            return Str(FormatDate(d));
        case 1:
            std::snprintf(buf, sizeof buf, "%s, %s %d, %d", kDays[WeekdayOf(d) - 1], kMonths[c.month - 1],
                          c.day, c.year);
            return Str(Utf16(buf));
        case 2:
            std::snprintf(buf, sizeof buf, "%d/%d/%d", c.month, c.day, c.year);
            return Str(Utf16(buf));
        case 3: {
            int h = c.hour % 12 == 0 ? 12 : c.hour % 12;
            std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h, c.minute, c.second,
                          c.hour < 12 ? "AM" : "PM");
            return Str(Utf16(buf));
        }
        case 4:
            std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
            return Str(Utf16(buf));
        default:
            Throw(5);
    }
}

// ---- numbers ------------------------------------------------------------------------------
Value fAbs(Runtime&, Args& a) {
    Value v = ToNumber(a[0]);
    switch (v.vt) {
        case VT_NULL:
            return v;
        case VT_I2:
            return v.i == -32768 ? Value::Long(32768) : Value::Int(std::abs(v.i));
        case VT_I4:
            return v.i == INT32_MIN ? Value::Double(2147483648.0) : Value::Long(std::abs(v.i));
        case VT_UI1:
            return v;
        case VT_R4:
            return Value::Single(std::fabs(v.f));
        case VT_CY:
            return Value::Currency(v.cy < 0 ? -v.cy : v.cy);
        case VT_DATE:
            return Value::Date(std::fabs(v.d));
        default:
            return Value::Double(std::fabs(ToDouble(v)));
    }
}
Value Rounder(Args& a, double (*fn)(double)) {
    Value v = ToNumber(a[0]);
    switch (v.vt) {
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_UI1:
            return v;
        case VT_R4:
            return Value::Single(static_cast<float>(fn(v.f)));
        case VT_CY:
            return Value::Currency(
                static_cast<std::int64_t>(fn(static_cast<double>(v.cy) / 10000.0) * 10000.0));
        case VT_DATE:
            return Value::Date(fn(v.d));
        default:
            return Value::Double(fn(v.d));
    }
}
Value fInt(Runtime&, Args& a) {
    return Rounder(a, [](double x) { return std::floor(x); });
}
Value fFix(Runtime&, Args& a) {
    return Rounder(a, [](double x) { return std::trunc(x); });
}
Value fRound(Runtime&, Args& a) {
    if (a[0].vt == VT_BOOL) return a[0];  // a Boolean is already whole
    Value v = ToNumber(a[0]);
    if (v.isNull()) return v;
    std::int32_t digits = OptLong(a, 1, 0);
    if (digits < 0) Throw(5);
    if (v.vt == VT_I2 || v.vt == VT_I4 || v.vt == VT_UI1) return v;
    double r = 0;
    if (FAILED(VarR8Round(ToDouble(v), digits, &r))) Throw(5);
    if (v.vt == VT_R4) return Value::Single(static_cast<float>(r));
    if (v.vt == VT_CY) return Value::Currency(RoundBankers(r * 10000.0));
    return Value::Double(r);
}
Value fSgn(Runtime&, Args& a) {
    if (a[0].isNull()) Throw(94);
    double d = ToDouble(a[0]);
    return Value::Int(d > 0 ? 1 : d < 0 ? -1 : 0);
}
Value fSqr(Runtime&, Args& a) {
    double d = ToDouble(a[0]);
    if (d < 0) Throw(5);
    return Value::Double(std::sqrt(d));
}
Value fExp(Runtime&, Args& a) {
    double r = std::exp(ToDouble(a[0]));
    if (std::isinf(r)) Throw(6);
    return Value::Double(r);
}
Value fLog(Runtime&, Args& a) {
    double d = ToDouble(a[0]);
    if (d <= 0) Throw(5);
    return Value::Double(std::log(d));
}
Value fSin(Runtime&, Args& a) {
    return Value::Double(std::sin(ToDouble(a[0])));
}
Value fCos(Runtime&, Args& a) {
    return Value::Double(std::cos(ToDouble(a[0])));
}
Value fTan(Runtime&, Args& a) {
    return Value::Double(std::tan(ToDouble(a[0])));
}
Value fAtn(Runtime&, Args& a) {
    return Value::Double(std::atan(ToDouble(a[0])));
}

// The classic 24-bit linear congruential generator behind Rnd.
Value fRnd(Runtime& rt, Args& a) {
    if (Has(a, 0)) {
        double x = ToDouble(a[0]);
        if (x == 0) return Value::Single(rt.lastRnd);
        if (x < 0) {
            float f = static_cast<float>(x);
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            rt.rndSeed = (bits + (bits >> 24)) & 0xFFFFFF;
        }
    }
    rt.rndSeed = (rt.rndSeed * 1140671485u + 12820163u) & 0xFFFFFF;
    rt.lastRnd = static_cast<float>(rt.rndSeed) / 16777216.0f;
    return Value::Single(rt.lastRnd);
}
Value fRandomize(Runtime& rt, Args& a) {
    double seed =
        Has(a, 0)
            ? ToDouble(a[0])
            : static_cast<double>(std::chrono::steady_clock::now().time_since_epoch().count() % 86400000);
    std::uint64_t bits;
    std::memcpy(&bits, &seed, sizeof bits);
    std::uint32_t hi = static_cast<std::uint32_t>(bits >> 32);
    rt.rndSeed = (rt.rndSeed & 0xFF) | (((hi ^ (hi >> 16)) & 0xFFFF) << 8);
    return Value();
}
Value Radix(Args& a, int base) {
    if (a[0].isNull()) return Value::Null();
    Value n = ToNumber(a[0]);
    std::uint32_t v;
    if (n.vt == VT_I2 || n.vt == VT_UI1)
        v = static_cast<std::uint16_t>(n.i);
    else
        v = static_cast<std::uint32_t>(ToLong(n));
    if (v == 0) return Str(u"0");
    std::u16string s;
    while (v) {
        unsigned d = v % static_cast<unsigned>(base);
        s.push_back(static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10));
        v /= static_cast<unsigned>(base);
    }
    std::reverse(s.begin(), s.end());
    return Str(s);
}
Value fHex(Runtime&, Args& a) {
    return Radix(a, 16);
}
Value fOct(Runtime&, Args& a) {
    return Radix(a, 8);
}

// ---- dates --------------------------------------------------------------------------------
// OLE dates before 1899-12-30 keep the time as a positive fraction; "linear" days count evenly.
double ToLinear(double d) {
    if (d >= 0) return d;
    double whole = std::trunc(d);
    return whole + (whole - d);
}
double FromLinear(double x) {
    if (x >= 0) return x;
    double day = std::floor(x);
    double frac = x - day;
    return frac == 0 ? day : day - frac;
}
// The time of day, to the second (the subtraction alone leaves noise in the last bits).
double TimeOf(double d) {
    return static_cast<double>(std::llround(std::fabs(d - std::trunc(d)) * 86400.0)) / 86400.0;
}
double DatePartOf(double d) {
    return std::trunc(d);
}
double Combine(double datePart, double timeFrac) {
    return datePart < 0 ? datePart - timeFrac : datePart + timeFrac;
}

double NowValue() {
    auto now = vosk::ProcessClockNow();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return FromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           TimeValueOf(tm.tm_hour, tm.tm_min, tm.tm_sec);
}
Value fNow(Runtime&, Args&) {
    return Value::Date(NowValue());
}
Value fDate(Runtime&, Args&) {
    return Value::Date(std::trunc(NowValue()));
}
Value fTime(Runtime&, Args&) {
    return Value::Date(TimeOf(NowValue()));
}
Value fTimer(Runtime&, Args&) {
    auto now = vosk::ProcessClockNow();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return Value::Single(static_cast<float>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) +
                         static_cast<float>(ms) / 1000.0f);
}
Value DatePiece(Args& a, int which) {
    if (a[0].isNull()) return Value::Null();
    Civil c = ToCivil(ToDate(a[0]));
    int v = which == 0   ? c.year
            : which == 1 ? c.month
            : which == 2 ? c.day
            : which == 3 ? c.hour
            : which == 4 ? c.minute
                         : c.second;
    return Value::Int(v);
}
Value fYear(Runtime&, Args& a) {
    return DatePiece(a, 0);
}
Value fMonth(Runtime&, Args& a) {
    return DatePiece(a, 1);
}
Value fDay(Runtime&, Args& a) {
    return DatePiece(a, 2);
}
Value fHour(Runtime&, Args& a) {
    return DatePiece(a, 3);
}
Value fMinute(Runtime&, Args& a) {
    return DatePiece(a, 4);
}
Value fSecond(Runtime&, Args& a) {
    return DatePiece(a, 5);
}
int WeekdayFrom(double d, int firstDay) {
    if (firstDay == 0) firstDay = 1;
    if (firstDay < 1 || firstDay > 7) Throw(5);
    return (WeekdayOf(d) - firstDay + 7) % 7 + 1;
}
// The first day is read first: Weekday(Null, Null) is 94, Weekday(Null, -1) 5,
// Weekday(Null, vbSunday) Null.
Value fWeekday(Runtime&, Args& a) {
    if (Has(a, 1) && a[1].isNull()) Throw(94);
    std::int32_t firstDay = OptLong(a, 1, 1);
    if (firstDay < 0 || firstDay > 7) Throw(5);
    if (a[0].isNull()) return Value::Null();
    return Value::Int(WeekdayFrom(ToDate(a[0]), firstDay));
}
int TwoDigitYear(int y) {
    return y >= 0 && y < 30 ? y + 2000 : (y >= 30 && y < 100 ? y + 1900 : y);
}
Value fDateSerial(Runtime&, Args& a) {
    int y = TwoDigitYear(ToInt(a[0]));
    double d = FromCivil(y, ToInt(a[1]), ToInt(a[2]));
    if (d < -657434.0 || d >= 2958466.0) Throw(5);
    return Value::Date(d);
}
Value fTimeSerial(Runtime&, Args& a) {
    double secs = static_cast<double>(ToInt(a[0])) * 3600 + ToInt(a[1]) * 60 + ToInt(a[2]);
    return Value::Date(FromLinear(secs / 86400.0));
}
Value fDateValue(Runtime&, Args& a) {
    if (a[0].isNull()) return Value::Null();
    return Value::Date(DatePartOf(ToDate(a[0])));
}
Value fTimeValue(Runtime&, Args& a) {
    if (a[0].isNull()) return Value::Null();
    return Value::Date(TimeOf(ToDate(a[0])));
}
Value fMonthName(Runtime&, Args& a) {
    if (Has(a, 1) && a[1].isNull()) Throw(94);  // before the month is read: MonthName("a", Null)
    std::int32_t m = ToLong(a[0]);
    if (m < 1 || m > 12) Throw(5);
    std::string n = kMonths[m - 1];
    if (Has(a, 1) && ToBool(a[1])) n = n.substr(0, 3);
    return Str(Utf16(n));
}
Value fWeekdayName(Runtime&, Args& a) {
    std::int32_t w = ToLong(a[0]);
    std::int32_t first = OptLong(a, 2, 1);
    if (first == 0) first = 1;
    if (w < 1 || w > 7 || first < 1 || first > 7) Throw(5);
    std::string n = kDays[(w - 1 + first - 1) % 7];
    if (Has(a, 1) && ToBool(a[1])) n = n.substr(0, 3);
    return Str(Utf16(n));
}
std::u16string Interval(const Value& v) {
    return Lower(ToString(v));
}
double AddMonths(double d, std::int64_t months) {
    Civil c = ToCivil(d);
    std::int64_t total = static_cast<std::int64_t>(c.year) * 12 + (c.month - 1) + months;
    int y = static_cast<int>(total >= 0 ? total / 12 : (total - 11) / 12);
    int m = static_cast<int>(total - static_cast<std::int64_t>(y) * 12) + 1;
    int last = static_cast<int>(FromCivil(y, m + 1, 1) - FromCivil(y, m, 1));
    int day = std::min(c.day, last);
    return Combine(FromCivil(y, m, day), TimeOf(d));
}
Value fDateAdd(Runtime&, Args& a) {
    auto iv = Interval(a[0]);
    if (a[2].isNull()) return Value::Null();
    double n = std::trunc(ToDouble(a[1]));
    double d = ToDate(a[2]);
    double r;
    if (iv == u"yyyy")
        r = AddMonths(d, static_cast<std::int64_t>(n) * 12);
    else if (iv == u"q")
        r = AddMonths(d, static_cast<std::int64_t>(n) * 3);
    else if (iv == u"m")
        r = AddMonths(d, static_cast<std::int64_t>(n));
    else {
        double secs;
        if (iv == u"y" || iv == u"d" || iv == u"w")
            secs = n * 86400;
        else if (iv == u"ww")
            secs = n * 7 * 86400;
        else if (iv == u"h")
            secs = n * 3600;
        else if (iv == u"n")
            secs = n * 60;
        else if (iv == u"s")
            secs = n;
        else
            Throw(5);
        double lin = ToLinear(d) + secs / 86400.0;
        lin = std::round(lin * 86400.0) / 86400.0;
        r = FromLinear(lin);
    }
    if (r < -657434.0 || r >= 2958466.0) Throw(5);
    return Value::Date(r);
}
std::int64_t Seconds(double d) {
    return static_cast<std::int64_t>(std::llround(ToLinear(d) * 86400.0));
}
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
Value fDateDiff(Runtime&, Args& a) {
    auto iv = Interval(a[0]);
    if (a[1].isNull() || a[2].isNull()) return Value::Null();
    double d1 = ToDate(a[1]), d2 = ToDate(a[2]);
    int first = OptLong(a, 3, 1);
    if (first == 0) first = 1;
    Civil c1 = ToCivil(d1), c2 = ToCivil(d2);
    std::int64_t s1 = Seconds(d1), s2 = Seconds(d2);
    std::int64_t r;
    if (iv == u"yyyy")
        r = c2.year - c1.year;
    else if (iv == u"q")
        r = (c2.year * 4 + (c2.month - 1) / 3) - (c1.year * 4 + (c1.month - 1) / 3);
    else if (iv == u"m")
        r = (static_cast<std::int64_t>(c2.year) * 12 + c2.month) -
            (static_cast<std::int64_t>(c1.year) * 12 + c1.month);
    else if (iv == u"y" || iv == u"d")
        r = FloorDiv(s2, 86400) - FloorDiv(s1, 86400);
    else if (iv == u"w")
        r = (FloorDiv(s2, 86400) - FloorDiv(s1, 86400)) / 7;
    else if (iv == u"ww") {
        auto weekStart = [&](std::int64_t s, double d) {
            std::int64_t day = FloorDiv(s, 86400);
            return day - (WeekdayFrom(d, first) - 1);
        };
        r = (weekStart(s2, d2) - weekStart(s1, d1)) / 7;
    } else if (iv == u"h")
        r = FloorDiv(s2, 3600) - FloorDiv(s1, 3600);
    else if (iv == u"n")
        r = FloorDiv(s2, 60) - FloorDiv(s1, 60);
    else if (iv == u"s")
        r = s2 - s1;
    else
        Throw(5);
    if (r >= INT32_MIN && r <= INT32_MAX) return Value::Long(static_cast<std::int32_t>(r));
    return Value::Double(static_cast<double>(r));
}
Value fDatePart(Runtime&, Args& a) {
    auto iv = Interval(a[0]);
    if (a[1].isNull()) return Value::Null();
    double d = ToDate(a[1]);
    int first = OptLong(a, 2, 1);
    Civil c = ToCivil(d);
    if (iv == u"yyyy") return Value::Int(c.year);
    if (iv == u"q") return Value::Int((c.month - 1) / 3 + 1);
    if (iv == u"m") return Value::Int(c.month);
    if (iv == u"y") return Value::Int(static_cast<int>(std::trunc(d) - FromCivil(c.year, 1, 1)) + 1);
    if (iv == u"d") return Value::Int(c.day);
    if (iv == u"w") return Value::Int(WeekdayFrom(d, first));
    if (iv == u"ww") {
        double jan1 = FromCivil(c.year, 1, 1);
        int offset = WeekdayFrom(jan1, first) - 1;
        int doy = static_cast<int>(std::trunc(d) - jan1);
        return Value::Int((doy + offset) / 7 + 1);
    }
    if (iv == u"h") return Value::Int(c.hour);
    if (iv == u"n") return Value::Int(c.minute);
    if (iv == u"s") return Value::Int(c.second);
    Throw(5);
}

// ---- arrays -------------------------------------------------------------------------------
Value fArray(Runtime&, Args& a) {
    auto arr = Array::Make({static_cast<std::int32_t>(a.size()) - 1});
    for (std::size_t i = 0; i < a.size(); ++i) arr->data[i] = a[i];
    return Value::MakeArray(arr);
}
Value Bound(Args& a, bool upper) {
    if (!a[0].isArray()) Throw(13);
    std::int32_t dim = OptLong(a, 1, 1);
    const Array& arr = *a[0].a;
    if (dim < 1 || static_cast<std::size_t>(dim) > arr.dims.size()) Throw(9);
    const auto& d = arr.dims[static_cast<std::size_t>(dim - 1)];
    return Value::Long(upper ? d.lbound + d.count - 1 : d.lbound);
}
Value fUBound(Runtime&, Args& a) {
    return Bound(a, true);
}
Value fLBound(Runtime&, Args& a) {
    return Bound(a, false);
}

// ---- objects and code ---------------------------------------------------------------------
Value fCreateObject(Runtime&, Args& a) {
    auto progid = ToString(a[0]);
    if (IDispatch* own = NewBuiltinObject(progid)) {
        Value v = Value::Object(own);
        own->Release();
        return v;
    }
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progid.c_str(), &clsid))) Throw(429, progid);
    IDispatch* d = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&d));
    if (FAILED(hr) || !d) Throw(429, progid);
    Value v = Value::Object(d);
    d->Release();
    return v;
}
Value fGetObject(Runtime& rt, Args& a) {
    std::u16string path = Has(a, 0) ? ToString(a[0]) : std::u16string();
    if (path.empty() && Has(a, 1)) {
        Args b{a[1]};
        return fCreateObject(rt, b);
    }
    Throw(429, path);
}
// GetRef("Name"): an object whose default member calls the global procedure Name.
Value fGetRef(Runtime& rt, Args& a) {
    if (!a[0].isString()) Throw(13);  // the name is a text, never a number or an object
    std::u16string name = ToString(a[0]);
    GlobalEntry* g = rt.findGlobal(Lower(name));
    if (!g || g->kind != GlobalEntry::Proc) Throw(5);
    IDispatch* ref = NewProcRef(rt.shared_from_this(), g->proc);
    Value v = Value::Object(ref);
    ref->Release();
    return v;
}
// The engine speaks en-US only: GetLocale answers 1033, and SetLocale accepts that locale (by
// number or name, or 0 for the system's) and answers the one it replaces.
Value fGetLocale(Runtime&, Args&) {
    return Value::Long(1033);
}
Value fSetLocale(Runtime&, Args& a) {
    if (Has(a, 0)) {
        const Value& v = a[0];
        bool ok;
        if (v.isString())
            ok = EqualNoCase(v.str(), u"en-us") || EqualNoCase(v.str(), u"english") || v.str().empty() ||
                 v.str() == u"1033" || v.str() == u"0";
        else
            ok = ToLong(v) == 1033 || ToLong(v) == 0;
        if (!ok) Throw(5);
    }
    return Value::Long(1033);
}
Value fEval(Runtime& rt, Args& a) {
    if (a[0].isNull()) return Value::Null();
    return rt.eval(ToString(a[0]));
}
// Statements come as a text, or an object whose default value is one; anything else is 13.
std::u16string StatementText(const Value& v) {
    Value text = v.isObject() ? Deref(v) : v;
    if (!text.isString()) Throw(13);
    return text.str();
}
Value fExecute(Runtime& rt, Args& a) {
    rt.execute(StatementText(a[0]), false);
    return Value();
}
Value fExecuteGlobal(Runtime& rt, Args& a) {
    rt.execute(StatementText(a[0]), true);
    return Value();
}
Value fMsgBox(Runtime& rt, Args& a) {
    if (!rt.host) return Value::Int(1);
    return rt.host->msgBox(a);
}
Value fInputBox(Runtime& rt, Args& a) {
    if (!rt.host) return Str(u"");
    return rt.host->inputBox(a);
}
Value fErr(Runtime& rt, Args&) {
    return Value::Object(rt.errObject);
}
Value fScriptEngine(Runtime&, Args&) {
    return Str(u"VBScript");
}
Value fMajor(Runtime&, Args&) {
    return Value::Long(5);
}
Value fMinor(Runtime&, Args&) {
    return Value::Long(8);
}
Value fBuild(Runtime&, Args&) {
    return Value::Long(1);
}

// ---- constants ----------------------------------------------------------------------------
template <int N>
Value IntConst(Runtime&, Args&) {
    return Value::Int(N);
}
template <std::int32_t N>
Value LongConst(Runtime&, Args&) {
    return Value::Long(N);
}
Value cCrLf(Runtime&, Args&) {
    return Str(u"\r\n");
}
Value cCr(Runtime&, Args&) {
    return Str(u"\r");
}
Value cLf(Runtime&, Args&) {
    return Str(u"\n");
}
Value cTab(Runtime&, Args&) {
    return Str(u"\t");
}
Value cNullChar(Runtime&, Args&) {
    return Str(std::u16string(1, u'\0'));
}
Value cNullString(Runtime&, Args&) {
    return Str(u"");
}
Value cFormFeed(Runtime&, Args&) {
    return Str(u"\f");
}
Value cVerticalTab(Runtime&, Args&) {
    return Str(u"\v");
}

const Builtin kBuiltins[] = {
    {u"CStr", 1, 1, fCStr},
    {u"CInt", 1, 1, fCInt},
    {u"CLng", 1, 1, fCLng},
    {u"CDbl", 1, 1, fCDbl},
    {u"CSng", 1, 1, fCSng},
    {u"CCur", 1, 1, fCCur},
    {u"CDate", 1, 1, fCDate},
    {u"CBool", 1, 1, fCBool},
    {u"CByte", 1, 1, fCByte},
    {u"IsNumeric", 1, 1, fIsNumeric},
    {u"IsDate", 1, 1, fIsDate},
    {u"IsEmpty", 1, 1, fIsEmpty},
    {u"IsNull", 1, 1, fIsNull},
    {u"IsObject", 1, 1, fIsObject},
    {u"IsArray", 1, 1, fIsArray},
    {u"VarType", 1, 1, fVarType},
    {u"TypeName", 1, 1, fTypeName},
    {u"Len", 1, 1, fLen},
    {u"Left", 2, 2, fLeft},
    {u"Right", 2, 2, fRight},
    {u"Mid", 2, 3, fMid},
    {u"InStr", 2, 4, fInStr},
    {u"InStrRev", 2, 4, fInStrRev},
    {u"Replace", 3, 6, fReplace},
    {u"Split", 1, 4, fSplit},
    {u"Filter", 2, 4, fFilter},
    {u"RGB", 3, 3, fRGB},
    {u"Join", 1, 2, fJoin},
    {u"Trim", 1, 1, fTrim},
    {u"LTrim", 1, 1, fLTrim},
    {u"RTrim", 1, 1, fRTrim},
    {u"UCase", 1, 1, fUCase},
    {u"LCase", 1, 1, fLCase},
    {u"Space", 1, 1, fSpace},
    {u"String", 2, 2, fString},
    {u"StrComp", 2, 3, fStrComp},
    {u"StrReverse", 1, 1, fStrReverse},
    {u"Asc", 1, 1, fAsc},
    {u"AscW", 1, 1, fAscW},
    {u"AscB", 1, 1, fAsc},
    {u"Chr", 1, 1, fChr},
    {u"ChrW", 1, 1, fChrW},
    {u"ChrB", 1, 1, fChr},
    {u"FormatNumber", 1, 5, fFormatNumber},
    {u"FormatCurrency", 1, 5, fFormatCurrency},
    {u"FormatPercent", 1, 5, fFormatPercent},
    {u"FormatDateTime", 1, 2, fFormatDateTime},
    {u"Abs", 1, 1, fAbs},
    {u"Int", 1, 1, fInt},
    {u"Fix", 1, 1, fFix},
    {u"Round", 1, 2, fRound},
    {u"Sgn", 1, 1, fSgn},
    {u"Sqr", 1, 1, fSqr},
    {u"Exp", 1, 1, fExp},
    {u"Log", 1, 1, fLog},
    {u"Sin", 1, 1, fSin},
    {u"Cos", 1, 1, fCos},
    {u"Tan", 1, 1, fTan},
    {u"Atn", 1, 1, fAtn},
    {u"Rnd", 0, 1, fRnd},
    {u"Randomize", 0, 1, fRandomize, true},
    {u"Hex", 1, 1, fHex},
    {u"Oct", 1, 1, fOct},
    {u"Now", 0, 0, fNow},
    {u"Date", 0, 0, fDate},
    {u"Time", 0, 0, fTime},
    {u"Timer", 0, 0, fTimer},
    {u"Year", 1, 1, fYear},
    {u"Month", 1, 1, fMonth},
    {u"Day", 1, 1, fDay},
    {u"Hour", 1, 1, fHour},
    {u"Minute", 1, 1, fMinute},
    {u"Second", 1, 1, fSecond},
    {u"Weekday", 1, 2, fWeekday},
    {u"DateAdd", 3, 3, fDateAdd},
    {u"DateDiff", 3, 5, fDateDiff},
    {u"DatePart", 2, 4, fDatePart},
    {u"DateSerial", 3, 3, fDateSerial},
    {u"DateValue", 1, 1, fDateValue},
    {u"TimeSerial", 3, 3, fTimeSerial},
    {u"TimeValue", 1, 1, fTimeValue},
    {u"MonthName", 1, 2, fMonthName},
    {u"WeekdayName", 1, 3, fWeekdayName},
    {u"Array", 0, 1 << 20, fArray},
    {u"UBound", 1, 2, fUBound},
    {u"LBound", 1, 2, fLBound},
    {u"CreateObject", 1, 2, fCreateObject},
    {u"GetObject", 0, 2, fGetObject},
    {u"GetRef", 1, 1, fGetRef},
    {u"GetLocale", 0, 0, fGetLocale},
    {u"SetLocale", 0, 1, fSetLocale},
    {u"Eval", 1, 1, fEval},
    {u"Execute", 1, 1, fExecute},
    {u"ExecuteGlobal", 1, 1, fExecuteGlobal},
    {u"MsgBox", 1, 5, fMsgBox},
    {u"InputBox", 1, 7, fInputBox},
    {u"Err", 0, 0, fErr},
    {u"ScriptEngine", 0, 0, fScriptEngine},
    {u"ScriptEngineMajorVersion", 0, 0, fMajor},
    {u"ScriptEngineMinorVersion", 0, 0, fMinor},
    {u"ScriptEngineBuildVersion", 0, 0, fBuild},
    {u"vbCrLf", 0, 0, cCrLf},
    {u"vbNewLine", 0, 0, cCrLf},
    {u"vbCr", 0, 0, cCr},
    {u"vbLf", 0, 0, cLf},
    {u"vbTab", 0, 0, cTab},
    {u"vbNullChar", 0, 0, cNullChar},
    {u"vbNullString", 0, 0, cNullString},
    {u"vbFormFeed", 0, 0, cFormFeed},
    {u"vbVerticalTab", 0, 0, cVerticalTab},
    {u"vbTrue", 0, 0, IntConst<-1>},
    {u"vbFalse", 0, 0, IntConst<0>},
    {u"vbUseDefault", 0, 0, IntConst<-2>},
    {u"vbBinaryCompare", 0, 0, IntConst<0>},
    {u"vbTextCompare", 0, 0, IntConst<1>},
    {u"vbDatabaseCompare", 0, 0, IntConst<2>},
    {u"vbObjectError", 0, 0, LongConst<static_cast<std::int32_t>(0x80040000u)>},
    {u"vbEmpty", 0, 0, IntConst<0>},
    {u"vbNull", 0, 0, IntConst<1>},
    {u"vbInteger", 0, 0, IntConst<2>},
    {u"vbLong", 0, 0, IntConst<3>},
    {u"vbSingle", 0, 0, IntConst<4>},
    {u"vbDouble", 0, 0, IntConst<5>},
    {u"vbCurrency", 0, 0, IntConst<6>},
    {u"vbDate", 0, 0, IntConst<7>},
    {u"vbString", 0, 0, IntConst<8>},
    {u"vbObject", 0, 0, IntConst<9>},
    {u"vbError", 0, 0, IntConst<10>},
    {u"vbBoolean", 0, 0, IntConst<11>},
    {u"vbVariant", 0, 0, IntConst<12>},
    {u"vbDataObject", 0, 0, IntConst<13>},
    {u"vbDecimal", 0, 0, IntConst<14>},
    {u"vbByte", 0, 0, IntConst<17>},
    {u"vbArray", 0, 0, IntConst<8192>},
    {u"vbSunday", 0, 0, IntConst<1>},
    {u"vbMonday", 0, 0, IntConst<2>},
    {u"vbTuesday", 0, 0, IntConst<3>},
    {u"vbWednesday", 0, 0, IntConst<4>},
    {u"vbThursday", 0, 0, IntConst<5>},
    {u"vbFriday", 0, 0, IntConst<6>},
    {u"vbSaturday", 0, 0, IntConst<7>},
    {u"vbUseSystemDayOfWeek", 0, 0, IntConst<0>},
    {u"vbFirstJan1", 0, 0, IntConst<1>},
    {u"vbFirstFourDays", 0, 0, IntConst<2>},
    {u"vbFirstFullWeek", 0, 0, IntConst<3>},
    {u"vbUseSystem", 0, 0, IntConst<0>},
    {u"vbGeneralDate", 0, 0, IntConst<0>},
    {u"vbLongDate", 0, 0, IntConst<1>},
    {u"vbShortDate", 0, 0, IntConst<2>},
    {u"vbLongTime", 0, 0, IntConst<3>},
    {u"vbShortTime", 0, 0, IntConst<4>},
    {u"vbOKOnly", 0, 0, IntConst<0>},
    {u"vbOKCancel", 0, 0, IntConst<1>},
    {u"vbAbortRetryIgnore", 0, 0, IntConst<2>},
    {u"vbYesNoCancel", 0, 0, IntConst<3>},
    {u"vbYesNo", 0, 0, IntConst<4>},
    {u"vbRetryCancel", 0, 0, IntConst<5>},
    {u"vbCritical", 0, 0, IntConst<16>},
    {u"vbQuestion", 0, 0, IntConst<32>},
    {u"vbExclamation", 0, 0, IntConst<48>},
    {u"vbInformation", 0, 0, IntConst<64>},
    {u"vbDefaultButton1", 0, 0, IntConst<0>},
    {u"vbDefaultButton2", 0, 0, IntConst<256>},
    {u"vbDefaultButton3", 0, 0, IntConst<512>},
    {u"vbApplicationModal", 0, 0, IntConst<0>},
    {u"vbSystemModal", 0, 0, IntConst<4096>},
    {u"vbOK", 0, 0, IntConst<1>},
    {u"vbCancel", 0, 0, IntConst<2>},
    {u"vbAbort", 0, 0, IntConst<3>},
    {u"vbRetry", 0, 0, IntConst<4>},
    {u"vbIgnore", 0, 0, IntConst<5>},
    {u"vbYes", 0, 0, IntConst<6>},
    {u"vbNo", 0, 0, IntConst<7>},
    {u"vbDefaultButton4", 0, 0, IntConst<768>},
    {u"vbMsgBoxHelpButton", 0, 0, LongConst<16384>},
    {u"vbMsgBoxSetForeground", 0, 0, LongConst<65536>},
    {u"vbMsgBoxRight", 0, 0, LongConst<524288>},
    {u"vbMsgBoxRtlReading", 0, 0, LongConst<1048576>},
    {u"vbYellow", 0, 0, LongConst<0xFFFF>},
    {u"vbMagenta", 0, 0, LongConst<0xFF00FF>},
    {u"vbCyan", 0, 0, LongConst<0xFFFF00>},
    {u"vbBlack", 0, 0, LongConst<0>},
    {u"vbWhite", 0, 0, LongConst<0xFFFFFF>},
    {u"vbRed", 0, 0, LongConst<0xFF>},
    {u"vbGreen", 0, 0, LongConst<0xFF00>},
    {u"vbBlue", 0, 0, LongConst<0xFF0000>},
};

const std::unordered_map<std::u16string, const Builtin*>& Table() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<std::u16string, const Builtin*>();
        for (const auto& b : kBuiltins) t->emplace(Lower(b.name), &b);
        return t;
    }();
    return *table;
}
}  // namespace

const Builtin* FindBuiltin(const std::u16string& lname) {
    const auto& t = Table();
    auto it = t.find(lname);
    return it == t.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// Execute, ExecuteGlobal and Eval
// ---------------------------------------------------------------------------------------------
void Runtime::execute(const std::u16string& code, bool global) {
    Frame* f = current;
    ParseOptions o;
    if (!global && f && f->proc) {
        o.scope = f->proc;
        o.cls = f->proc->cls;
    }
    // ExecuteGlobal's text is a text of its own, as an included file is: only its own Option
    // Explicit holds in it. Execute's runs in the caller's scope, under the caller's rule.
    o.optionExplicit = !global && f ? f->optionExplicit : false;
    auto prog = Compile(code, o);
    Program& p = *prog;
    // Procedures and classes it declares outlive the call; plain statements do not.
    bool keep = !p.procs.empty() || !p.classes.empty();
    declare(p);
    if (keep) programs.push_back(std::move(prog));
    if (global || !f) {
        run(p);
        return;
    }
    execBlock(p.code, *f);
}

Value Runtime::eval(const std::u16string& code) {
    Frame* f = current;
    ParseOptions o;
    o.expression = true;
    if (f && f->proc) {
        o.scope = f->proc;
        o.cls = f->proc->cls;
    }
    o.optionExplicit = f ? f->optionExplicit : false;
    auto prog = Compile(code, o);
    if (!f) return evaluate(*prog);
    return eval(*prog->expression, *f);
}

}  // namespace vosk::script
