// The script's own value: a Variant of the subtypes the language knows (Empty, Null, Boolean,
// Byte, Integer, Long, Single, Double, Currency, Date, String, Object, Error and arrays of
// Variants), with the conversions and operators of the language. It turns into a VARIANT only
// where a host object is called or a host calls the script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"
#include "platform/script/limits.h"

namespace vosk::script {

// A runtime or compile error: the language's error number, its text and where it happened.
struct ScriptError {
    std::int32_t number = 0;
    std::u16string description;  // as the host is told it, with the name it concerns
    // Err.Description is the text without that name ("Variable is undefined", where the host
    // reads "Variable is undefined: 'x'"): its length, npos when no name was added.
    std::size_t plainLength = std::u16string::npos;
    std::u16string source;
    int line = -1;  // 0-based, in the parsed text
    int column = -1;
    bool compile = false;
    bool abort = false;  // the host ended the script (a call answered E_ABORT): nothing traps it
    bool timedOut = false;  // the host's time limit ended it: nothing traps it, the site is told
    HRESULT hr = 0;      // the HRESULT a failing host call answered, when that is the cause
    std::u16string helpFile;  // Err.Raise's help file and context, kept for Err
    std::int32_t helpContext = 0;
};

// The sources Err reports for the engine's own errors.
inline constexpr char16_t kRuntimeErrorSource[] = u"Microsoft VBScript runtime error";
inline constexpr char16_t kCompileErrorSource[] = u"Microsoft VBScript compilation error";

// Throws error 14 for a text longer than kMaxTextLength (limits.h).
void CheckTextLength(std::size_t length);

// Throws the numbered runtime error with its standard text (and a name where the text has one).
[[noreturn]] void Throw(std::int32_t number, std::u16string_view name = {});
std::u16string ErrorText(std::int32_t number);
// The HRESULT that carries a language error number (facility 0xA, as the engine reports them).
inline HRESULT ErrorHResult(std::int32_t number) {
    return static_cast<HRESULT>(0x800A0000u | (static_cast<std::uint32_t>(number) & 0xFFFF));
}

struct Array;

class Value {
public:
    VARTYPE vt = VT_EMPTY;  // VT_ARRAY|VT_VARIANT for arrays; VT_DISPATCH (null = Nothing) for objects
    union {
        std::int32_t i;   // VT_I2, VT_I4, VT_UI1, VT_ERROR
        double d;         // VT_R8, VT_DATE
        float f;          // VT_R4
        std::int64_t cy;  // VT_CY, ten-thousandths
        bool b;           // VT_BOOL
        IDispatch* obj;   // VT_DISPATCH
    };
    std::shared_ptr<const std::u16string> s;  // VT_BSTR
    std::shared_ptr<Array> a;                 // arrays

    Value() : cy(0) {}
    // Arrays are shared between copies until one of them is changed (see Array::Detach): the
    // language gives arrays value semantics, and most copies are only read.
    Value(const Value& o) : vt(o.vt), cy(o.cy), s(o.s), a(o.a) {
        if (vt == VT_DISPATCH && obj) addRef(obj);
    }
    Value(Value&& o) noexcept : vt(o.vt), cy(o.cy), s(std::move(o.s)), a(std::move(o.a)) {
        o.vt = VT_EMPTY;
        o.cy = 0;
    }
    Value& operator=(const Value& o) {
        if (this != &o) {
            Value t(o);
            *this = std::move(t);
        }
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            IDispatch* old = vt == VT_DISPATCH ? obj : nullptr;
            vt = o.vt;
            cy = o.cy;
            if (s || o.s) s = std::move(o.s);
            if (a || o.a) a = std::move(o.a);
            o.vt = VT_EMPTY;
            o.cy = 0;
            if (old) release(old);  // last: a class's terminator may run script code
        }
        return *this;
    }
    ~Value() {
        if (vt == VT_DISPATCH && obj) release(obj);
    }

    static Value Null() {
        Value v;
        v.vt = VT_NULL;
        return v;
    }
    static Value Bool(bool x) {
        Value v;
        v.vt = VT_BOOL;
        v.b = x;
        return v;
    }
    static Value Byte(int x) {
        Value v;
        v.vt = VT_UI1;
        v.i = x;
        return v;
    }
    static Value Int(int x) {
        Value v;
        v.vt = VT_I2;
        v.i = x;
        return v;
    }
    static Value Long(std::int32_t x) {
        Value v;
        v.vt = VT_I4;
        v.i = x;
        return v;
    }
    static Value Single(float x) {
        Value v;
        v.vt = VT_R4;
        v.f = x;
        return v;
    }
    static Value Double(double x) {
        Value v;
        v.vt = VT_R8;
        v.d = x;
        return v;
    }
    static Value Currency(std::int64_t x) {
        Value v;
        v.vt = VT_CY;
        v.cy = x;
        return v;
    }
    static Value Date(double x) {
        Value v;
        v.vt = VT_DATE;
        v.d = x;
        return v;
    }
    static Value Error(std::int32_t x) {
        Value v;
        v.vt = VT_ERROR;
        v.i = x;
        return v;
    }
    static Value String(std::u16string x);
    static Value Object(IDispatch* p);  // adds a reference; null gives Nothing
    static Value Nothing() { return Object(nullptr); }
    static Value MakeArray(std::shared_ptr<Array> arr);

    bool isEmpty() const { return vt == VT_EMPTY; }
    bool isNull() const { return vt == VT_NULL; }
    bool isString() const { return vt == VT_BSTR; }
    bool isObject() const { return vt == VT_DISPATCH; }
    bool isArray() const { return (vt & VT_ARRAY) != 0; }
    bool isNumeric() const;  // a number subtype, Boolean, Date or Empty
    const std::u16string& str() const;

private:
    static void addRef(IDispatch* p);
    static void release(IDispatch* p);
};

// An array of Variants with up to 60 dimensions. Elements are stored first index fastest, as a
// SAFEARRAY lays them out, so that ReDim Preserve (which may change only the last dimension) only
// resizes the storage.
struct Array {
    struct Dim {
        std::int32_t lbound = 0;
        std::int32_t count = 0;
    };
    std::vector<Dim> dims;
    std::vector<Value> data;
    bool fixed = false;  // declared with its size (Dim a(3)): ReDim refuses it
    int locks = 0;       // an element is held ByRef, or the array is being enumerated

    static std::shared_ptr<Array> Make(const std::vector<std::int32_t>& ubounds);
    // Makes v's array its own before it is changed; a copy of a fixed array is dynamic.
    static Array& Detach(Value& v);
    std::size_t offset(const Value* idx, std::size_t n) const;  // throws 9 out of range
};

// Conversions with the language's rules. Objects are read through their default property;
// Null where a value is needed is error 94, a text that is no number error 13.
Value Deref(const Value& v);  // an object's default property value; other values as they are
double ToDouble(const Value& v);
std::int32_t ToLong(const Value& v);  // banker's rounding; overflow is error 6
std::int16_t ToInt(const Value& v);
bool ToBool(const Value& v);
std::u16string ToString(const Value& v);
double ToDate(const Value& v);
std::int64_t ToCurrency(const Value& v);
Value ToNumber(const Value& v);  // numeric subtype of v (texts become Double, Empty Integer 0)
std::int64_t RoundBankers(double x);
IDispatch* ToObject(const Value& v, std::u16string_view name = {});  // 424 when not an object

// Operators.
enum class Op {
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Is,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
};
Value Binary(Op op, const Value& l, const Value& r);
Value Negate(const Value& v);
Value Not(const Value& v);
// -1, 0, 1 for less, equal, greater; Null compares give 2.
int Compare(const Value& l, const Value& r, bool textCompare = false);

// The VARIANT boundary.
void ToVariant(const Value& v, VARIANT* out);  // out is overwritten, not cleared first
Value FromVariant(const VARIANT* v);           // by-reference variants are read through

// UTF-16 helpers.
std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view text);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
std::u16string Lower(std::u16string_view s);
// Lower's folding of one unit: A-Z and the Latin-1 capitals (but the multiplication sign) to
// their small letters; every other unit stays.
inline char16_t LowerUnit(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    return c;
}
std::u16string Upper(std::u16string_view s);

// Number and date texts (the coercions of OLE Automation, en-US).
bool ParseNumber(std::u16string_view text, double& out);
bool ParseDate(std::u16string_view text, double& out);
std::u16string FormatDouble(double d);
std::u16string FormatSingle(float f);
std::u16string FormatCurrencyValue(std::int64_t cy);
std::u16string FormatDate(double d);

// Calendar arithmetic on OLE dates.
struct Civil {
    int year, month, day, hour, minute, second;
};
Civil ToCivil(double date);
double FromCivil(int year, int month, int day);  // month and day may be out of range: they carry over
double TimeValueOf(int hour, int minute, int second);
int WeekdayOf(double date);  // 1 = Sunday

}  // namespace vosk::script
