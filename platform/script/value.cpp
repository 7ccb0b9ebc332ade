// Values of the language: copying, conversions, operators and the VARIANT boundary.
#include "platform/script/value.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/script/runtime.h"

namespace vosk::script {

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------
std::u16string ErrorText(std::int32_t number) {
    switch (number) {
        case 5:
            return u"Invalid procedure call or argument";
        case 6:
            return u"Overflow";
        case 7:
            return u"Out of memory";
        case 9:
            return u"Subscript out of range";
        case 10:
            return u"This array is fixed or temporarily locked";
        case 11:
            return u"Division by zero";
        case 13:
            return u"Type mismatch";
        case 14:
            return u"Out of string space";
        case 28:
            return u"Out of stack space";
        case 35:
            return u"Sub or Function not defined";
        case 51:
            return u"Internal error";
        case 53:
            return u"File not found";
        case 57:
            return u"Device I/O error";
        case 58:
            return u"File already exists";
        case 61:
            return u"Disk full";
        case 67:
            return u"Too many files";
        case 70:
            return u"Permission denied";
        case 75:
            return u"Path/File access error";
        case 76:
            return u"Path not found";
        case 91:
            return u"Object variable not set";
        case 92:
            return u"For loop not initialized";
        case 94:
            return u"Invalid use of Null";
        case 322:
            return u"Can't create necessary temporary file";
        case 424:
            return u"Object required";
        case 429:
            return u"ActiveX component can't create object";
        case 430:
            return u"Class doesn't support Automation";
        case 432:
            return u"File name or class name not found during Automation operation";
        case 438:
            return u"Object doesn't support this property or method";
        case 440:
            return u"Automation error";
        case 445:
            return u"Object doesn't support this action";
        case 446:
            return u"Object doesn't support named arguments";
        case 447:
            return u"Object doesn't support current locale setting";
        case 448:
            return u"Named argument not found";
        case 449:
            return u"Argument not optional";
        case 450:
            return u"Wrong number of arguments or invalid property assignment";
        case 451:
            return u"Object not a collection";
        case 453:
            return u"Specified DLL function not found";
        case 457:
            return u"This key is already associated with an element of this collection";
        case 458:
            return u"Variable uses an Automation type not supported in VBScript";
        case 462:
            return u"The remote server machine does not exist or is unavailable";
        case 500:
            return u"Variable is undefined";
        case 501:
            return u"Illegal assignment";
        case 502:
            return u"Object not safe for scripting";
        case 505:
            return u"Invalid or unqualified reference";
        case 506:
            return u"Class not defined";
        case 1001:
            return u"Out of memory";
        case 1002:
            return u"Syntax error";
        case 1003:
            return u"Expected ':'";
        case 1005:
            return u"Expected '('";
        case 1006:
            return u"Expected ')'";
        case 1010:
            return u"Expected identifier";
        case 1011:
            return u"Expected '='";
        case 1012:
            return u"Expected 'If'";
        case 1013:
            return u"Expected 'To'";
        case 1014:
            return u"Expected 'End'";
        case 1015:
            return u"Expected 'Function'";
        case 1016:
            return u"Expected 'Sub'";
        case 1017:
            return u"Expected 'Then'";
        case 1018:
            return u"Expected 'Wend'";
        case 1019:
            return u"Expected 'Loop'";
        case 1020:
            return u"Expected 'Next'";
        case 1021:
            return u"Expected 'Case'";
        case 1022:
            return u"Expected 'Select'";
        case 1023:
            return u"Expected expression";
        case 1024:
            return u"Expected statement";
        case 1025:
            return u"Expected end of statement";
        case 1026:
            return u"Expected integer constant";
        case 1027:
            return u"Expected 'While' or 'Until'";
        case 1028:
            return u"Expected 'While', 'Until' or end of statement";
        case 1029:
            return u"Expected 'With'";
        case 1031:
            return u"Invalid number";
        case 1032:
            return u"Invalid character";
        case 1033:
            return u"Unterminated string constant";
        case 1037:
            return u"Invalid use of 'Me' keyword";
        case 1038:
            return u"'loop' without 'do'";
        case 1039:
            return u"Invalid 'exit' statement";
        case 1040:
            return u"Invalid 'for' loop control variable";
        case 1041:
            return u"Name redefined";
        case 1042:
            return u"Must be first statement on the line";
        case 1044:
            return u"Cannot use parentheses when calling a Sub";
        case 1045:
            return u"Expected literal constant";
        case 1046:
            return u"Expected 'In'";
        case 1047:
            return u"Expected 'Class'";
        case 1048:
            return u"Must be defined inside a Class";
        case 1049:
            return u"Expected Let or Set or Get in property declaration";
        case 1050:
            return u"Expected 'Property'";
        case 1052:
            return u"Cannot have multiple default property/method in a Class";
        case 1053:
            return u"Class initialize or terminate do not have arguments";
        case 1054:
            return u"Property set or let must have at least one argument";
        case 1055:
            return u"Unexpected 'Next'";
        case 1057:
            return u"'Default' specification must also specify 'Public'";
        case 5017:
            return u"Syntax error in regular expression";
        case 5018:
            return u"Unexpected quantifier";
        case 5019:
            return u"Expected ']' in regular expression";
        case 5020:
            return u"Expected ')' in regular expression";
        case 5021:
            return u"Invalid range in character set";
        case 32811:
            return u"Element not found";
        default:
            return u"Unknown runtime error";
    }
}

void CheckTextLength(std::size_t length) {
    if (length > kMaxTextLength) Throw(14);
}

void Throw(std::int32_t number, std::u16string_view name) {
    ScriptError e;
    e.number = number;
    e.description = ErrorText(number);
    if (!name.empty()) {
        e.plainLength = e.description.size();
        e.description += u": '" + std::u16string(name) + u"'";
    }
    throw e;
}

// ---------------------------------------------------------------------------------------------
// Value
// ---------------------------------------------------------------------------------------------
void Value::addRef(IDispatch* p) {
    p->AddRef();
}
void Value::release(IDispatch* p) {
    p->Release();
}

Value Value::String(std::u16string x) {
    Value v;
    v.vt = VT_BSTR;
    v.s = std::make_shared<const std::u16string>(std::move(x));
    return v;
}
Value Value::Object(IDispatch* p) {
    Value v;
    v.vt = VT_DISPATCH;
    v.obj = p;
    if (p) p->AddRef();
    return v;
}
Value Value::MakeArray(std::shared_ptr<Array> arr) {
    Value v;
    v.vt = VT_ARRAY | VT_VARIANT;
    v.a = std::move(arr);
    return v;
}
bool Value::isNumeric() const {
    switch (vt) {
        case VT_EMPTY:
        case VT_I2:
        case VT_I4:
        case VT_UI1:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BOOL:
            return true;
        default:
            return false;
    }
}
const std::u16string& Value::str() const {
    static const std::u16string empty;
    return s ? *s : empty;
}

std::shared_ptr<Array> Array::Make(const std::vector<std::int32_t>& ubounds) {
    auto arr = std::make_shared<Array>();
    if (ubounds.size() > kMaxArrayDimensions) Throw(9);
    // Counted in 64 bits and held to the limit at each step, so that no product wraps.
    std::uint64_t total = 1;
    for (auto ub : ubounds) {
        if (ub < -1) Throw(9);
        std::uint64_t count = static_cast<std::uint64_t>(static_cast<std::int64_t>(ub) + 1);
        if (count > kMaxArrayElements) Throw(7);
        total *= count;
        if (total > kMaxArrayElements) Throw(7);
        arr->dims.push_back({0, static_cast<std::int32_t>(count)});
    }
    if (ubounds.empty()) total = 0;
    arr->data.resize(static_cast<std::size_t>(total));
    return arr;
}
std::size_t Array::offset(const Value* idx, std::size_t n) const {
    if (n != dims.size()) Throw(9);
    std::size_t off = 0, mul = 1;
    for (std::size_t k = 0; k < n; ++k) {
        std::int32_t i = ToLong(idx[k]) - dims[k].lbound;
        if (i < 0 || i >= dims[k].count) Throw(9);
        off += static_cast<std::size_t>(i) * mul;
        mul *= static_cast<std::size_t>(dims[k].count);
    }
    return off;
}

// ---------------------------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------------------------
Value Deref(const Value& v) {
    if (v.vt != VT_DISPATCH) return v;
    if (!v.obj) Throw(91);
    Value r = InvokeDefault(v.obj);
    if (r.vt == VT_DISPATCH) return Deref(r);
    return r;
}

std::int64_t RoundBankers(double x) {
    double fl = std::floor(x);
    double diff = x - fl;
    if (diff > 0.5) return static_cast<std::int64_t>(fl) + 1;
    if (diff < 0.5) return static_cast<std::int64_t>(fl);
    auto f = static_cast<std::int64_t>(fl);
    return (f % 2 == 0) ? f : f + 1;
}

double ToDouble(const Value& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return 0;
        case VT_NULL:
            Throw(94);
        case VT_I2:
        case VT_I4:
        case VT_UI1:
            return v.i;
        case VT_R4:
            return v.f;
        case VT_R8:
        case VT_DATE:
            return v.d;
        case VT_CY:
            return static_cast<double>(v.cy) / 10000.0;
        case VT_BOOL:
            return v.b ? -1 : 0;
        case VT_BSTR: {
            double d;
            if (!ParseNumber(v.str(), d)) Throw(13);
            return d;
        }
        case VT_DISPATCH:
            return ToDouble(Deref(v));
        default:
            Throw(13);
    }
}

std::int32_t ToLong(const Value& v) {
    switch (v.vt) {
        case VT_I2:
        case VT_I4:
        case VT_UI1:
            return v.i;
        case VT_BOOL:
            return v.b ? -1 : 0;
        case VT_EMPTY:
            return 0;
        default:
            break;
    }
    double d = ToDouble(v);
    if (std::isnan(d) || d >= 2147483647.5 || d < -2147483648.5) Throw(6);
    auto r = RoundBankers(d);
    if (r > std::numeric_limits<std::int32_t>::max() || r < std::numeric_limits<std::int32_t>::min())
        Throw(6);
    return static_cast<std::int32_t>(r);
}

std::int16_t ToInt(const Value& v) {
    std::int32_t l = ToLong(v);
    if (l < -32768 || l > 32767) Throw(6);
    return static_cast<std::int16_t>(l);
}

bool ToBool(const Value& v) {
    switch (v.vt) {
        case VT_BOOL:
            return v.b;
        case VT_EMPTY:
            return false;
        case VT_NULL:
            Throw(94);
        case VT_I2:
        case VT_I4:
        case VT_UI1:
            return v.i != 0;
        case VT_BSTR: {
            const auto& s = v.str();
            if (EqualNoCase(s, u"true") || EqualNoCase(s, u"#true#")) return true;
            if (EqualNoCase(s, u"false") || EqualNoCase(s, u"#false#")) return false;
            double d;
            if (!ParseNumber(s, d)) Throw(13);
            return d != 0;
        }
        case VT_DISPATCH:
            return ToBool(Deref(v));
        default:
            return ToDouble(v) != 0;
    }
}

std::u16string ToString(const Value& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return {};
        case VT_NULL:
            Throw(94);
        case VT_BSTR:
            return v.str();
        case VT_BOOL:
            return v.b ? u"True" : u"False";
        case VT_I2:
        case VT_I4:
        case VT_UI1:
            return Utf16(std::to_string(v.i));
        case VT_R4:
            return FormatSingle(v.f);
        case VT_R8:
            return FormatDouble(v.d);
        case VT_CY:
            return FormatCurrencyValue(v.cy);
        case VT_DATE:
            return FormatDate(v.d);
        case VT_ERROR:
            return u"Error " + Utf16(std::to_string(v.i));
        case VT_DISPATCH:
            return ToString(Deref(v));
        default:
            Throw(13);
    }
}

double ToDate(const Value& v) {
    switch (v.vt) {
        case VT_DATE:
            return v.d;
        case VT_BSTR: {
            double d;
            if (ParseDate(v.str(), d)) return d;
            if (ParseNumber(v.str(), d)) return d;
            Throw(13);
        }
        default: {
            double d = ToDouble(v);
            if (d < -657434.0 || d >= 2958466.0) Throw(6);
            return d;
        }
    }
}

std::int64_t ToCurrency(const Value& v) {
    if (v.vt == VT_CY) return v.cy;
    double d = ToDouble(v);
    if (std::fabs(d) > 922337203685477.0) Throw(6);
    return RoundBankers(d * 10000.0);
}

Value ToNumber(const Value& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return Value::Int(0);
        case VT_BOOL:
            return Value::Int(v.b ? -1 : 0);
        case VT_I2:
        case VT_I4:
        case VT_UI1:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return v;
        case VT_NULL:
            return v;
        case VT_BSTR:
            return Value::Double(ToDouble(v));
        case VT_DISPATCH:
            return ToNumber(Deref(v));
        default:
            Throw(13);
    }
}

IDispatch* ToObject(const Value& v, std::u16string_view name) {
    if (v.vt != VT_DISPATCH) Throw(424, name);
    if (!v.obj) Throw(91);
    return v.obj;
}

// ---------------------------------------------------------------------------------------------
// Operators
// ---------------------------------------------------------------------------------------------
namespace {

// Ranks of numeric subtypes for choosing the type of a result.
enum Rank { RByte = 1, RInt = 2, RLong = 3, RSingle = 4, RDouble = 5, RCy = 6, RDate = 7 };
int RankOf(const Value& v) {
    switch (v.vt) {
        case VT_UI1:
            return RByte;
        case VT_I2:
        case VT_BOOL:
        case VT_EMPTY:
            return RInt;
        case VT_I4:
            return RLong;
        case VT_R4:
            return RSingle;
        case VT_CY:
            return RCy;
        case VT_DATE:
            return RDate;
        default:
            return RDouble;
    }
}

// The integer result of type rank r, promoted upward when it does not fit.
Value FitInteger(std::int64_t x, int r) {
    if (r <= RByte && x >= 0 && x <= 255) return Value::Byte(static_cast<int>(x));
    if (r <= RInt && x >= -32768 && x <= 32767) return Value::Int(static_cast<int>(x));
    if (x >= std::numeric_limits<std::int32_t>::min() && x <= std::numeric_limits<std::int32_t>::max())
        return Value::Long(static_cast<std::int32_t>(x));
    return Value::Double(static_cast<double>(x));
}

Value Arith(Op op, const Value& l0, const Value& r0) {
    Value l = ToNumber(l0), r = ToNumber(r0);
    if (l.isNull() || r.isNull()) return Value::Null();
    int rl = RankOf(l), rr = RankOf(r);
    int rk = std::max(rl, rr);
    if (rk == RSingle && (rl == RLong || rr == RLong)) rk = RDouble;  // Single with Long needs a Double
    if (op == Op::Div || op == Op::Pow) {
        double a = ToDouble(l), b = ToDouble(r);
        if (op == Op::Pow) {
            double p = std::pow(a, b);
            if (std::isnan(p) || std::isinf(p)) Throw(a == 0 ? 5 : 6);
            return Value::Double(p);
        }
        if (b == 0) Throw(a == 0 ? 6 : 11);
        double q = a / b;
        if (std::isinf(q)) Throw(6);
        if (rl == RSingle && rr == RSingle) return Value::Single(static_cast<float>(q));
        return Value::Double(q);
    }
    if (op == Op::IntDiv || op == Op::Mod) {
        std::int64_t a = ToLong(l), b = ToLong(r);
        if (b == 0) Throw(11);
        std::int64_t q = op == Op::IntDiv ? a / b : a % b;
        return FitInteger(q, (rl <= RInt && rr <= RInt) ? std::max(rl, rr) : RLong);
    }
    if (rk <= RLong) {
        std::int64_t a = l.vt == VT_BOOL ? (l.b ? -1 : 0) : (l.vt == VT_EMPTY ? 0 : l.i);
        std::int64_t b = r.vt == VT_BOOL ? (r.b ? -1 : 0) : (r.vt == VT_EMPTY ? 0 : r.i);
        std::int64_t x = op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
        return FitInteger(x, rk);
    }
    if (rk == RCy && rl != RDouble && rr != RDouble && rl != RDate && rr != RDate) {
        double x;
        double a = ToDouble(l), b = ToDouble(r);
        x = op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
        if (std::fabs(x) > 922337203685477.0) Throw(6);
        return Value::Currency(RoundBankers(x * 10000.0));
    }
    double a = ToDouble(l), b = ToDouble(r);
    double x = op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
    if (std::isinf(x) || std::isnan(x)) Throw(6);
    if (rk == RDate && op != Op::Mul) {
        if (op == Op::Sub && rl == RDate && rr == RDate) return Value::Double(x);
        return Value::Date(x);
    }
    if (rk == RSingle) return Value::Single(static_cast<float>(x));
    return Value::Double(x);
}

bool IsTextType(const Value& v) {
    return v.vt == VT_BSTR;
}

Value Logical(Op op, const Value& l0, const Value& r0) {
    Value l = l0.vt == VT_DISPATCH ? Deref(l0) : l0;
    Value r = r0.vt == VT_DISPATCH ? Deref(r0) : r0;
    bool ln = l.isNull(), rn = r.isNull();
    if (ln || rn) {
        // Null propagates except where the other side alone decides the answer.
        // The answer keeps the subtype of the operand that decides it.
        auto known = [&](const Value& v) { return ToLong(v); };
        auto typed = [](const Value& like, std::int32_t x) {
            switch (like.vt) {
                case VT_BOOL:
                    return Value::Bool(x != 0);
                case VT_UI1:
                    return Value::Byte(x & 0xFF);
                case VT_I4:
                case VT_BSTR:
                case VT_EMPTY:
                    return Value::Long(x);
                default:
                    return Value::Int(static_cast<std::int16_t>(x));
            }
        };
        // Every bit set in the operand's own type: True, a Byte's 255, an Integer's -1.
        auto allOnes = [&](const Value& v) {
            std::int32_t x = known(v);
            return v.vt == VT_UI1 ? (x & 0xFF) == 0xFF : x == -1;
        };
        switch (op) {
            case Op::And:
                if (!ln && known(l) == 0) return typed(l, 0);
                if (!rn && known(r) == 0) return typed(r, 0);
                return Value::Null();
            case Op::Or:
                if (!ln && allOnes(l)) return typed(l, -1);
                if (!rn && allOnes(r)) return typed(r, -1);
                return Value::Null();
            case Op::Imp:
                // x Imp Null has every bit of x's type set, whatever x is (True Imp Null is True,
                // CByte(255) Imp Null a Byte of 255); Null Imp x is x where x has every bit set.
                if (!ln) {
                    known(l);  // a text that is no number is still a type mismatch
                    return typed(l, -1);
                }
                if (!rn && allOnes(r)) return typed(r, -1);
                return Value::Null();
            default:
                return Value::Null();
        }
    }
    if (l.vt == VT_BOOL && r.vt == VT_BOOL) {
        bool a = l.b, b = r.b;
        switch (op) {
            case Op::And:
                return Value::Bool(a && b);
            case Op::Or:
                return Value::Bool(a || b);
            case Op::Xor:
                return Value::Bool(a != b);
            case Op::Eqv:
                return Value::Bool(a == b);
            default:
                return Value::Bool(!a || b);
        }
    }
    auto asInt = [](const Value& v) -> std::int32_t {
        if (v.vt == VT_BSTR) {
            if (EqualNoCase(v.str(), u"true")) return -1;
            if (EqualNoCase(v.str(), u"false")) return 0;
        }
        return ToLong(v);
    };
    std::int32_t a = asInt(l), b = asInt(r);
    std::int32_t x;
    bool bothEmpty = l.isEmpty() && r.isEmpty();
    switch (op) {
        case Op::And:
            x = a & b;
            break;
        case Op::Or:
            x = a | b;
            break;
        case Op::Xor:
            x = a ^ b;
            break;
        case Op::Eqv:
            x = ~(a ^ b);
            break;
        default:
            x = (~a) | b;
            break;
    }
    // A text and Empty take part as Longs: Empty And 1 is a Long, as Not Empty is.
    int rl = RankOf(l), rr = RankOf(r);
    if (l.vt == VT_BSTR || l.vt == VT_EMPTY) rl = RLong;
    if (r.vt == VT_BSTR || r.vt == VT_EMPTY) rr = RLong;
    if (bothEmpty) return Value::Long(x);
    if (rl == RByte && rr == RByte) return Value::Byte(x & 0xFF);
    if (rl <= RInt && rr <= RInt) return Value::Int(static_cast<std::int16_t>(x));
    return Value::Long(x);
}

int CompareStrings(const std::u16string& a, const std::u16string& b, bool text) {
    if (text) {
        auto la = Lower(a), lb = Lower(b);
        return la < lb ? -1 : la > lb ? 1 : 0;
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

int Compare(const Value& l0, const Value& r0, bool text) {
    const Value& l = l0.vt == VT_DISPATCH ? Deref(l0) : l0;
    Value rd;
    const Value& r = r0.vt == VT_DISPATCH ? (rd = Deref(r0)) : r0;
    if (l.isNull() || r.isNull()) return 2;
    if (l.isArray() || r.isArray()) Throw(13);
    bool ls = IsTextType(l), rs = IsTextType(r);
    if (ls && rs) return CompareStrings(l.str(), r.str(), text);
    if (ls || rs) {
        const Value& other = ls ? r : l;
        if (other.isEmpty())
            return ls ? CompareStrings(l.str(), u"", text) : CompareStrings(u"", r.str(), text);
        // A number is less than a text.
        return ls ? 1 : -1;
    }
    if (l.vt == r.vt && (l.vt == VT_I2 || l.vt == VT_I4 || l.vt == VT_UI1))
        return l.i < r.i ? -1 : l.i > r.i ? 1 : 0;
    // A Single meets a Double at the Single's precision: CSng(0.1) = 0.1.
    if ((l.vt == VT_R4 && r.vt == VT_R8) || (l.vt == VT_R8 && r.vt == VT_R4)) {
        float a = static_cast<float>(ToDouble(l)), b = static_cast<float>(ToDouble(r));
        return a < b ? -1 : a > b ? 1 : 0;
    }
    double a = ToDouble(l), b = ToDouble(r);
    return a < b ? -1 : a > b ? 1 : 0;
}

namespace {
bool IsInt(VARTYPE vt) {
    return vt == VT_I2 || vt == VT_I4;
}
// The common cases of arithmetic, on Integer, Long and Double, without conversions.
bool FastArith(Op op, const Value& l, const Value& r, Value& out) {
    if (IsInt(l.vt) && IsInt(r.vt)) {
        std::int64_t a = l.i, b = r.i;
        int rank = (l.vt == VT_I4 || r.vt == VT_I4) ? RLong : RInt;
        out = FitInteger(op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b, rank);
        return true;
    }
    bool ld = l.vt == VT_R8, rd = r.vt == VT_R8;
    if ((ld || IsInt(l.vt)) && (rd || IsInt(r.vt)) && (ld || rd)) {
        double a = ld ? l.d : l.i, b = rd ? r.d : r.i;
        double x = op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
        if (std::isinf(x) || std::isnan(x)) return false;
        out = Value::Double(x);
        return true;
    }
    return false;
}
}  // namespace

Value Binary(Op op, const Value& l, const Value& r) {
    if (op == Op::Add || op == Op::Sub || op == Op::Mul) {
        Value out;
        if (FastArith(op, l, r, out)) return out;
    }
    switch (op) {
        case Op::Add: {
            const Value& a = l.vt == VT_DISPATCH ? Deref(l) : l;
            Value bd;
            const Value& b = r.vt == VT_DISPATCH ? (bd = Deref(r)) : r;
            if (a.isString() && b.isString()) {
                CheckTextLength(a.str().size() + b.str().size());
                return Value::String(a.str() + b.str());
            }
            if (a.isString() && b.isEmpty()) return a;
            if (b.isString() && a.isEmpty()) return b;
            return Arith(op, a, b);
        }
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::IntDiv:
        case Op::Mod:
        case Op::Pow:
            return Arith(op, l, r);
        case Op::Concat: {
            const Value& a = l.vt == VT_DISPATCH ? Deref(l) : l;
            Value bd;
            const Value& b = r.vt == VT_DISPATCH ? (bd = Deref(r)) : r;
            if (a.isNull() && b.isNull()) return Value::Null();
            std::u16string s = a.isNull() ? std::u16string() : ToString(a);
            if (!b.isNull()) {
                std::u16string t = ToString(b);
                CheckTextLength(s.size() + t.size());
                s += t;
            }
            return Value::String(std::move(s));
        }
        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Gt:
        case Op::Le:
        case Op::Ge: {
            int c = IsInt(l.vt) && IsInt(r.vt) ? (l.i < r.i ? -1 : l.i > r.i ? 1 : 0) : Compare(l, r);
            if (c == 2) return Value::Null();
            bool x = op == Op::Eq   ? c == 0
                     : op == Op::Ne ? c != 0
                     : op == Op::Lt ? c < 0
                     : op == Op::Gt ? c > 0
                     : op == Op::Le ? c <= 0
                                    : c >= 0;
            return Value::Bool(x);
        }
        case Op::Is: {
            if (l.vt != VT_DISPATCH || r.vt != VT_DISPATCH) Throw(424);
            if (!l.obj || !r.obj) return Value::Bool(l.obj == r.obj);
            IUnknown* a = nullptr;
            IUnknown* b = nullptr;
            l.obj->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
            r.obj->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
            bool same = a == b;
            if (a) a->Release();
            if (b) b->Release();
            return Value::Bool(same);
        }
        default:
            return Logical(op, l, r);
    }
}

Value Negate(const Value& v0) {
    Value v = ToNumber(v0);
    switch (v.vt) {
        case VT_NULL:
            return v;
        case VT_UI1:
            return FitInteger(-static_cast<std::int64_t>(v.i), RInt);
        case VT_I2:
            return FitInteger(-static_cast<std::int64_t>(v.i), RInt);
        case VT_I4:
            return FitInteger(-static_cast<std::int64_t>(v.i), RLong);
        case VT_R4:
            return Value::Single(-v.f);
        case VT_CY:
            return Value::Currency(-v.cy);
        case VT_DATE:
            return Value::Date(-v.d);
        default:
            return Value::Double(-v.d);
    }
}

Value Not(const Value& v0) {
    Value v = v0.vt == VT_DISPATCH ? Deref(v0) : v0;
    switch (v.vt) {
        case VT_NULL:
            return v;
        case VT_BOOL:
            return Value::Bool(!v.b);
        case VT_EMPTY:
            return Value::Long(-1);
        case VT_UI1:
            return Value::Byte(~v.i & 0xFF);
        case VT_I2:
            return Value::Int(static_cast<std::int16_t>(~v.i));
        case VT_BSTR: {
            // A text that names a Boolean ("False", "#FALSE#") is negated as that Boolean.
            const auto& s = v.str();
            double d;
            if (!ParseNumber(s, d) && (EqualNoCase(s, u"true") || EqualNoCase(s, u"#true#") ||
                                       EqualNoCase(s, u"false") || EqualNoCase(s, u"#false#")))
                return Value::Bool(!ToBool(v));
            return Value::Long(~ToLong(v));
        }
        default:
            return Value::Long(~ToLong(v));
    }
}

// ---------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------
std::u16string Utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        int n;
        if (c < 0x80)
            cp = c, n = 1;
        else if ((c >> 5) == 6 && i + 1 < s.size())
            cp = c & 0x1F, n = 2;
        else if ((c >> 4) == 14 && i + 2 < s.size())
            cp = c & 0x0F, n = 3;
        else if ((c >> 3) == 30 && i + 3 < s.size())
            cp = c & 0x07, n = 4;
        else {
            out.push_back(u'?');
            ++i;
            continue;
        }
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

static char16_t UpperChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerUnit(a[i]) != LowerUnit(b[i])) return false;
    return true;
}
std::u16string Lower(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = LowerUnit(c);
    return r;
}
std::u16string Upper(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = UpperChar(c);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Calendar
// ---------------------------------------------------------------------------------------------
namespace {
// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}
constexpr std::int64_t kOleEpoch = -25569;  // 1899-12-30 in days from 1970-01-01
}  // namespace

Civil ToCivil(double date) {
    double whole = std::trunc(date);
    double frac = std::fabs(date - whole);
    auto secs = static_cast<std::int64_t>(std::llround(frac * 86400.0));
    auto days = static_cast<std::int64_t>(whole);
    if (secs >= 86400) {
        secs -= 86400;
        days += date < 0 ? -1 : 1;
    }
    Civil c{};
    CivilFromDays(days + kOleEpoch, c.year, c.month, c.day);
    c.hour = static_cast<int>(secs / 3600);
    c.minute = static_cast<int>(secs / 60 % 60);
    c.second = static_cast<int>(secs % 60);
    return c;
}

double FromCivil(int year, int month, int day) {
    // Months carry into years, days carry across months, as DateSerial does.
    std::int64_t m0 = static_cast<std::int64_t>(year) * 12 + (month - 1);
    std::int64_t y = m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
    auto m = static_cast<unsigned>(m0 - y * 12 + 1);
    return static_cast<double>(DaysFromCivil(y, m, 1) - kOleEpoch + (day - 1));
}

double TimeValueOf(int hour, int minute, int second) {
    return (static_cast<double>(hour) * 3600 + minute * 60 + second) / 86400.0;
}

int WeekdayOf(double date) {
    auto days = static_cast<std::int64_t>(std::floor(date));
    // 1899-12-30 was a Saturday (7).
    std::int64_t w = (days + 6) % 7;
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}

}  // namespace vosk::script

namespace vosk::script {
Array& Array::Detach(Value& v) {
    if (v.a.use_count() > 1) {
        auto copy = std::make_shared<Array>(*v.a);
        copy->locks = 0;
        v.a = std::move(copy);
    }
    return *v.a;
}
}  // namespace vosk::script
