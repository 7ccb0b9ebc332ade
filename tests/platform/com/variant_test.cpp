// VARIANT copying, clearing and the coercion rules of VariantChangeType, and OLE dates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/com/codepage.h"
#include "platform/com/comdef.h"
#include "platform/com/datetime.h"
#include "platform/com/variant.h"
#include "tests/platform/com/fake_object.h"

namespace {

// DATE is a plain double, so the type has to be passed along; without it the variant would be an
// ordinary VT_R8.
_variant_t Date(DATE d) {
    return _variant_t(d, VT_DATE);
}
// Currency is an integer count of ten-thousandths, so Cy(125000) stands for 12.5.
_variant_t Cy(LONGLONG tenThousandths) {
    CY c;
    c.int64 = tenThousandths;
    return _variant_t(c);
}
// VT_NULL carries no value, so setting the type is enough. It differs from a default _variant_t,
// which is VT_EMPTY and converts to 0, "" or false where null is refused.
_variant_t Null() {
    _variant_t v;
    v.vt = VT_NULL;
    return v;
}

// Dates count days from 1899-12-30, with the time of day as the fraction. Before day 0 the
// fraction still counts forward within its day: -1.25 is day -1, 1899-12-29, at 6:00 in the
// morning.
constexpr DATE kJan31 = 45322.0;                             // 2024-01-31
// 36300 seconds of 86400, about 0.42014 of a day. Adding 0.5 moves it to 10:05 in the evening.
constexpr DATE kTenOhFive = (10 * 3600 + 5 * 60) / 86400.0;  // 10:05:00

// One conversion and its expected outcome. The implicit _variant_t constructors choose the source
// type from the literal, so 5 and 5.0 would test different paths.
struct Coercion {
    const char* name;
    _variant_t in;
    VARTYPE to;
    USHORT flags;
    HRESULT hr;
    // Compared only when the conversion is expected to succeed and does; failing rows leave it
    // empty.
    _variant_t out;
};

// Each row runs alone through VariantChangeType, so rows can be added or moved freely. The type of
// the expected value matters as well: the loop checks the resulting vt against the requested type
// before it compares values.
TEST(VariantChangeType, CoercionTable) {
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, and the currency text 12.34565
    // is 123456.5 ten-thousandths, which gives 123456. The limits are exact, so the last digit
    // decides between INT64_MAX and overflow. Hex text is taken as a bit pattern of the target's
    // width, which makes &HFFFF equal to -1 as a 16-bit value, whereas decimal 32768 overflows
    // there. Two-digit years turn over between 29 (2029) and 30 (1930). True is -1 as a number and
    // as text unless a flag asks for the word.
    const Coercion cases[] = {
        // text to numbers
        {"decimal text", u"12.5", VT_R8, 0, S_OK, 12.5},
        {"blanks and thousands", u" 1,234.5 ", VT_R8, 0, S_OK, 1234.5},
        {"exponent", u"-1.5e3", VT_R8, 0, S_OK, -1500.0},
        {"parenthesised negative", u"(12)", VT_I4, 0, S_OK, -12},
        {"text rounds half to even", u"2.5", VT_I4, 0, S_OK, 2},
        {"text rounds half to even up", u"3.5", VT_I4, 0, S_OK, 4},
        {"hex fills the width", u"&HFFFF", VT_I2, 0, S_OK, SHORT(-1)},
        {"text too big for I2", u"32768", VT_I2, 0, DISP_E_OVERFLOW, {}},
        {"text too big for R8", u"1e400", VT_R8, 0, DISP_E_OVERFLOW, {}},
        {"letters", u"abc", VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"empty text", u"", VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"trailing junk", u"12x", VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
        {"currency text, half to even", u"12.34565", VT_CY, 0, S_OK, Cy(123456)},
        {"largest currency", u"922337203685477.5807", VT_CY, 0, S_OK, Cy(INT64_MAX)},
        {"currency overflow", u"922337203685477.5808", VT_CY, 0, DISP_E_OVERFLOW, {}},
        {"exact 64-bit text", u"9223372036854775807", VT_I8, 0, S_OK, LONGLONG(INT64_MAX)},
        {"64-bit overflow", u"9223372036854775808", VT_I8, 0, DISP_E_OVERFLOW, {}},
        // text to dates
        {"US date", u"1/31/2024", VT_DATE, 0, S_OK, Date(kJan31)},
        {"ISO date", u"2024-01-31", VT_DATE, 0, S_OK, Date(kJan31)},
        {"two-digit year 24", u"1/31/24", VT_DATE, 0, S_OK, Date(kJan31)},
        {"two-digit year 29 is 2029", u"1/1/29", VT_DATE, 0, S_OK, Date(47119)},
        {"two-digit year 30 is 1930", u"1/1/30", VT_DATE, 0, S_OK, Date(10959)},
        {"month name", u"Jan 31, 2024", VT_DATE, 0, S_OK, Date(kJan31)},
        {"date and time", u"1/31/2024 10:05 AM", VT_DATE, 0, S_OK, Date(kJan31 + kTenOhFive)},
        {"24-hour time", u"1/31/2024 22:05:00", VT_DATE, 0, S_OK, Date(kJan31 + kTenOhFive + 0.5)},
        {"time alone is day 0", u"12:00 PM", VT_DATE, 0, S_OK, Date(0.5)},
        {"no such day", u"2/30/2023", VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
        {"not a date", u"soon", VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
        {"bad hour", u"1/31/2024 13:00 PM", VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
        // values to text
        {"date to text", Date(kJan31), VT_BSTR, 0, S_OK, u"1/31/2024"},
        {"date and time to text", Date(kJan31 + kTenOhFive), VT_BSTR, 0, S_OK, u"1/31/2024 10:05:00 AM"},
        {"time to text", Date(kTenOhFive + 0.5), VT_BSTR, 0, S_OK, u"10:05:00 PM"},
        {"day 0 to text", Date(0), VT_BSTR, 0, S_OK, u"12:00:00 AM"},
        {"before 1899-12-30", Date(-1.25), VT_BSTR, 0, S_OK, u"12/29/1899 6:00:00 AM"},
        {"true to text", true, VT_BSTR, 0, S_OK, u"-1"},
        {"false to text", false, VT_BSTR, 0, S_OK, u"0"},
        {"true, alpha", true, VT_BSTR, VARIANT_ALPHABOOL, S_OK, u"True"},
        {"false, local", false, VT_BSTR, VARIANT_LOCALBOOL, S_OK, u"False"},
        {"real to text", 12.5, VT_BSTR, 0, S_OK, u"12.5"},
        {"whole real to text", 3.0, VT_BSTR, 0, S_OK, u"3"},
        {"large real to text", 1e20, VT_BSTR, 0, S_OK, u"1E+20"},
        {"fifteen digits", 0.1 + 0.2, VT_BSTR, 0, S_OK, u"0.3"},
        {"negative real to text", -0.25, VT_BSTR, 0, S_OK, u"-0.25"},
        {"currency to text", Cy(125000), VT_BSTR, 0, S_OK, u"12.5"},
        {"integer to text", 5, VT_BSTR, 0, S_OK, u"5"},
        // empty and null
        {"empty to text", _variant_t(), VT_BSTR, 0, S_OK, u""},
        {"empty to I4", _variant_t(), VT_I4, 0, S_OK, 0},
        {"empty to bool", _variant_t(), VT_BOOL, 0, S_OK, false},
        {"null to I4", Null(), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"null to text", Null(), VT_BSTR, 0, DISP_E_TYPEMISMATCH, {}},
        {"anything to empty", u"x", VT_EMPTY, 0, S_OK, {}},
        // numbers to numbers
        {"3e10 to I4", 3e10, VT_I4, 0, DISP_E_OVERFLOW, {}},
        {"2.5 to I4", 2.5, VT_I4, 0, S_OK, 2},
        {"-2.5 to I4", -2.5, VT_I4, 0, S_OK, -2},
        {"3.5 to I4", 3.5, VT_I4, 0, S_OK, 4},
        {"40000 to I2", 40000, VT_I2, 0, DISP_E_OVERFLOW, {}},
        {"-1 to UI1", -1, VT_UI1, 0, DISP_E_OVERFLOW, {}},
        {"1e300 to R4", 1e300, VT_R4, 0, DISP_E_OVERFLOW, {}},
        {"real to currency", 1.23456, VT_CY, 0, S_OK, Cy(12346)},
        {"currency to I4, half to even", Cy(25000), VT_I4, 0, S_OK, 2},
        {"far date", 3e6, VT_DATE, 0, DISP_E_OVERFLOW, {}},
        {"date to real", Date(kJan31), VT_R8, 0, S_OK, kJan31},
        {"true to I4", true, VT_I4, 0, S_OK, -1},
        {"nonzero to bool", 0.5, VT_BOOL, 0, S_OK, true},
        // text to bool
        {"True text", u" true ", VT_BOOL, 0, S_OK, true},
        {"False text", u"False", VT_BOOL, 0, S_OK, false},
        {"numeric text to bool", u"-1", VT_BOOL, 0, S_OK, true},
        {"zero text to bool", u"0", VT_BOOL, 0, S_OK, false},
        {"other text to bool", u"yes", VT_BOOL, 0, DISP_E_TYPEMISMATCH, {}},
        // types that do not mix
        {"error to I4", _variant_t(DISP_E_PARAMNOTFOUND, VT_ERROR), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
        {"number to object", 5, VT_DISPATCH, 0, DISP_E_TYPEMISMATCH, {}},
    };
    for (const Coercion& c : cases) {
        // A fresh destination for each row, so that no row sees the result of another.
        _variant_t out;
        HRESULT hr = VariantChangeType(&out, &c.in, c.flags, c.to);
        EXPECT_EQ(hr, c.hr) << c.name;
        if (SUCCEEDED(hr) && SUCCEEDED(c.hr)) {
            EXPECT_EQ(out.vt, c.to) << c.name;
            // The message shows text results only. The temporary _bstr_t lives until the whole
            // statement ends, so the pointer taken from it stays valid while it is printed.
            EXPECT_TRUE(out == c.out)
                << c.name << ": got " << (out.vt == VT_BSTR ? static_cast<const char*>(_bstr_t(out)) : "");
        }
    }
}

// Reals become text as "%.15G" (R8) and "%.7G" (R4) write them: shortest digits, exponent form
// for large and tiny values, upper-case letters.
TEST(VariantChangeType, RealsToTextAsPrintfWritesThem) {
    // The fixed values sit where the format changes. With 15 digits, 1e15 already needs the
    // exponent form, 1e-4 is still plain and 1e-5 is not. 999999999999999.9 rounds up to sixteen
    // places and so becomes 1E+15.
    std::vector<double> values = {1.0,      -1.0,     0.5,        1e15,     1e16,   123456789012345.6,
                                  1e-5,     1e-4,     2.675,      1.0 / 3,  -2e-300, 1.7976931348623157e308,
                                  5e-324,   12345.678, 999999999999999.9, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), std::nan("")};
    // A fixed seed makes each run test the same numbers, and unsigned arithmetic lets the
    // generator wrap without undefined behaviour.
    unsigned seed = 12345;
    for (int i = 0; i < 2000; ++i) {  // spread over many magnitudes
        seed = seed * 1103515245u + 12345u;
        // The remainder scales to a value from 0 up to, but not including, 10. The next line gives
        // it alternating signs and powers of ten from -20 to 20.
        double mantissa = (seed % 1000000007u) / 1000000007.0 * 10.0;
        values.push_back((i % 2 ? -1 : 1) * mantissa * std::pow(10.0, (i % 41) - 20));
    }
    char expected[64];
    for (double d : values) {
        _variant_t r8(d), out;
        ASSERT_EQ(VariantChangeType(&out, &r8, 0, VT_BSTR), S_OK);
        std::snprintf(expected, sizeof expected, "%.15G", d);
        // Zero is singled out because printf writes "-0" for a negative zero, while the conversion
        // is expected to give a plain "0".
        EXPECT_EQ(vosk::BstrToAnsi(out.bstrVal), d == 0 ? "0" : expected) << d;

        _variant_t r4(static_cast<float>(d)), out4;
        // Skips doubles that are finite but too large for a float. The infinities and the NaN from
        // the list are still compared.
        if (!std::isfinite(static_cast<float>(d)) && std::isfinite(d)) continue;
        ASSERT_EQ(VariantChangeType(&out4, &r4, 0, VT_BSTR), S_OK);
        std::snprintf(expected, sizeof expected, "%.7G", static_cast<double>(static_cast<float>(d)));
        // The zero case really occurs here: -2e-300 is too small for a float and becomes a
        // negative zero.
        EXPECT_EQ(vosk::BstrToAnsi(out4.bstrVal), static_cast<float>(d) == 0 ? "0" : expected) << d;
    }
}

// Plain decimal texts read to the same double as the general number syntax does.
TEST(VariantChangeType, DecimalTextReadsToTheNearestReal) {
    // The expected values are literals read by the compiler, and the comparison is exact. A parser
    // that is off by one unit in the last place fails.
    const struct {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"0.1", 0.1},
        {u"-1234.5678", -1234.5678},
        {u"2.675", 2.675},
        {u"00012.50", 12.5},
        {u"123456789012345678901234567890", 123456789012345678901234567890.0},
        {u"0.000000000000000000000000000001", 1e-30},
        {u"9007199254740993", 9007199254740992.0},  // half way between two doubles: to even
    };
    for (const auto& c : cases) {
        _variant_t in(c.text), out;
        ASSERT_EQ(VariantChangeType(&out, &in, 0, VT_R8), S_OK);
        EXPECT_EQ(out.dblVal, c.value) << vosk::Utf16ToUtf8(c.text);
    }
    // A minus sign before zero is dropped. Since -0.0 == 0.0 holds, the equality check cannot see
    // the difference and the sign bit has to be tested separately.
    for (const char16_t* zero : {u"-0", u"-0.000", u"0"}) {
        _variant_t in(zero), out;
        ASSERT_EQ(VariantChangeType(&out, &in, 0, VT_R8), S_OK);
        EXPECT_EQ(out.dblVal, 0.0);
        EXPECT_FALSE(std::signbit(out.dblVal)) << vosk::Utf16ToUtf8(zero);
    }
}

// The destination starts as a valid 7, so both a cleared and a half-written result would show
// after the failure.
TEST(VariantChangeType, FailureLeavesDestinationAlone) {
    _variant_t in(u"abc");
    _variant_t out(7);
    EXPECT_EQ(VariantChangeType(&out, &in, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 7);
}

TEST(VariantChangeType, ConvertsInPlace) {
    _variant_t v(u"41");
    // Source and destination are the same variant, so the number must be worked out before the old
    // text is released.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // the text is freed, not leaked or reused
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 41);
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(_bstr_t(v), _bstr_t(u"41"));
}

TEST(VariantChangeType, DereferencesByRefSources) {
    // The variant only borrows this variable. A plain VARIANT is used for it, and nothing in the
    // test clears it.
    LONG seven = 7;
    VARIANT ref;
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &seven;
    _variant_t out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_TRUE(out == _variant_t(u"7"));

    _variant_t inner(u"12.5");
    VARIANT refVar;
    refVar.vt = VT_BYREF | VT_VARIANT;
    // Two steps are needed here: follow the reference to the inner variant, then parse the text
    // found there.
    refVar.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(&out, &refVar, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, 12.5);

    // Changing a by-reference variant in place replaces the reference, never the target.
    VARIANT self = ref;
    ASSERT_EQ(VariantChangeType(&self, &self, 0, VT_R8), S_OK);
    EXPECT_EQ(self.vt, VT_R8);
    EXPECT_EQ(seven, 7);
    // References are accepted as a source but not as a target type.
    EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_BYREF | VT_I4), DISP_E_BADVARTYPE);
}

// Without a direct conversion, the object is asked for its default property and that value is
// coerced instead. The invokes counter shows whether the object was called.
TEST(VariantChangeType, ObjectsConvertThroughTheirDefaultProperty) {
    vosk::test::FakeObject obj;
    {
        // The inner block ends the lifetime of both variants, so the count checked after it shows
        // whether each reference they took was given back.
        _variant_t v(static_cast<IDispatch*>(&obj));
        _variant_t out;
        ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_I4), S_OK);
        EXPECT_EQ(out.lVal, 42);
        EXPECT_EQ(obj.invokes, 1);
        // The flag forbids asking the object, so the conversion fails and the counter must still
        // read 1.
        EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(obj.invokes, 1);

        // Object to object passes on the interface pointer and does not turn to the default
        // property's value.
        ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
        EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(static_cast<IDispatch*>(&obj)));

        // The object answers this time, but its answer cannot become a number; the error of that
        // second conversion reaches the caller.
        obj.value = _variant_t(u"not a number");
        EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    }
    EXPECT_EQ(obj.refs, 1u);

    // A null object has no property to ask, which is a type mismatch and not a crash.
    _variant_t nothing(static_cast<IDispatch*>(nullptr));
    _variant_t out;
    EXPECT_EQ(VariantChangeType(&out, &nothing, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
}

TEST(Variant, CopyOwnsItsValueAndClearReleases) {
    vosk::test::FakeObject obj;
    {
        _variant_t text(u"abc");
        VARIANT copy;
        // VariantCopy releases what the destination holds, so an uninitialised one would make it
        // free garbage.
        VariantInit(&copy);
        ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
        // Different pointers prove that the text was duplicated; two variants sharing one BSTR
        // would free it twice.
        EXPECT_NE(copy.bstrVal, text.bstrVal);
        EXPECT_EQ(vosk::BstrView(copy.bstrVal), u"abc");
        EXPECT_EQ(VariantClear(&copy), S_OK);
        EXPECT_EQ(copy.vt, VT_EMPTY);

        _variant_t object(static_cast<IDispatch*>(&obj));
        // One reference belongs to the test object itself and one to the variant. The copy adds a
        // third, and clearing the copy gives it back.
        EXPECT_EQ(obj.refs, 2u);
        ASSERT_EQ(VariantCopy(&copy, &object), S_OK);
        EXPECT_EQ(obj.refs, 3u);
        VariantClear(&copy);
        EXPECT_EQ(obj.refs, 2u);
    }
    EXPECT_EQ(obj.refs, 1u);

    // A type number that names no known kind must be refused, since there is no telling what would
    // have to be released.
    VARIANT bad;
    bad.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

TEST(Variant, CopyIndTakesTheValueBehindAReference) {
    BSTR text = SysAllocString(u"shared");
    // ref points at the variable text and does not own it, so the test itself frees the string,
    // once.
    VARIANT ref;
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &text;

    VARIANT plain;
    VariantInit(&plain);
    ASSERT_EQ(VariantCopy(&plain, &ref), S_OK);  // a plain copy stays a reference
    EXPECT_EQ(plain.vt, VT_BYREF | VT_BSTR);

    _variant_t deref;
    ASSERT_EQ(VariantCopyInd(&deref, &ref), S_OK);
    EXPECT_EQ(deref.vt, VT_BSTR);
    EXPECT_NE(deref.bstrVal, text);
    EXPECT_EQ(vosk::BstrView(deref.bstrVal), u"shared");
    // deref has its own copy and is unaffected. The references in ref and plain must not be
    // followed after this.
    SysFreeString(text);

    VARIANT inner;
    inner.vt = VT_BYREF | VT_I4;
    LONG n = 1;
    inner.plVal = &n;
    VARIANT outer;
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    // Only one level is followed. The outer reference leads to a variant that is itself a
    // reference, and that is refused.
    EXPECT_EQ(VariantCopyInd(&deref, &outer), E_INVALIDARG);  // a reference to a reference
}

TEST(Variant, SingleConversionHelpers) {
    BSTR b = nullptr;
    // The same moment is formatted twice, and the flag selects which half of it appears in the
    // text.
    ASSERT_EQ(VarBstrFromDate(kJan31 + kTenOhFive, LANG_EN_US, VAR_DATEVALUEONLY, &b), S_OK);
    EXPECT_EQ(vosk::BstrView(b), u"1/31/2024");
    SysFreeString(b);
    ASSERT_EQ(VarBstrFromDate(kJan31 + kTenOhFive, LANG_EN_US, VAR_TIMEVALUEONLY, &b), S_OK);
    EXPECT_EQ(vosk::BstrView(b), u"10:05:00 AM");
    SysFreeString(b);
    ASSERT_EQ(VarBstrFromBool(VARIANT_TRUE, LANG_EN_US, VAR_LOCALBOOL, &b), S_OK);
    EXPECT_EQ(vosk::BstrView(b), u"True");
    SysFreeString(b);

    DATE d;
    EXPECT_EQ(VarDateFromStr(u"1/31/2024", LANG_EN_US, 0, &d), S_OK);
    EXPECT_EQ(d, kJan31);
    LONG l;
    EXPECT_EQ(VarI4FromStr(u"abc", LANG_EN_US, 0, &l), DISP_E_TYPEMISMATCH);
    // -3.5 lies midway between -4 and -3 and goes to the even one, as in the coercion table.
    EXPECT_EQ(VarI4FromR8(-3.5, &l), S_OK);
    EXPECT_EQ(l, -4);

    // Halves go to even at the wanted place: -1.25 to one place is -12.5 tenths, which gives -1.2.
    // The doubles nearest 2.675 and 1.005 both lie slightly below the half, yet they are expected
    // to go different ways, so a change in the order of the arithmetic can flip these rows.
    struct {
        double in;
        int places;
        double out;
    } rounds[] = {{2.5, 0, 2},     {3.5, 0, 4},      {2.675, 2, 2.68},
                  {1.005, 2, 1.0}, {-1.25, 1, -1.2}, {12.3456, 3, 12.346}};
    for (auto& r : rounds) {
        double got;
        ASSERT_EQ(VarR8Round(r.in, r.places, &got), S_OK);
        EXPECT_DOUBLE_EQ(got, r.out) << r.in << " to " << r.places;
    }
}

TEST(Dates, TextRoundTripsAcrossTheWholeRange) {
    // Every 97th day from 100-01-01 to 9999-12-31, at a time that moves through the day.
    int checked = 0;
    // 2958465 is 9999-12-31, the last day that is accepted.
    for (double day = VOSK_DATE_MIN; day <= 2958465; day += 97) {
        // Stepping by 7919 seconds spreads the times over the day, and the remainder keeps them
        // below 86400.
        double seconds = static_cast<double>((checked * 7919) % 86400);
        // Before day 0 the time is subtracted, because the fraction grows away from zero there:
        // 6:00 on day -1 is -1.25, not -0.75.
        DATE d = day >= 0 ? day + seconds / 86400 : day - seconds / 86400;
        std::u16string text;
        ASSERT_TRUE(vosk::DateToText(d, 0, &text)) << day;
        DATE back;
        ASSERT_TRUE(vosk::ParseDateText(text, &back)) << vosk::Utf16ToAnsi(text);
        // The text holds whole seconds, so half a second is all the difference that rounding may
        // cause.
        ASSERT_NEAR(back, d, 0.5 / 86400) << vosk::Utf16ToAnsi(text);
        ++checked;
    }
    // Keeps the test from passing because the loop ended early; the range holds about 37000 steps.
    EXPECT_GT(checked, 30000);
}

TEST(Dates, SystemTimeRoundTrip) {
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(kJan31 + kTenOhFive, &st));
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 31);
    EXPECT_EQ(st.wDayOfWeek, 3);  // a Wednesday
    EXPECT_EQ(st.wHour, 10);
    EXPECT_EQ(st.wMinute, 5);
    EXPECT_EQ(st.wSecond, 0);
    DATE back;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &back));
    EXPECT_DOUBLE_EQ(back, kJan31 + kTenOhFive);

    // Half a second before midnight rounds into the next day.
    ASSERT_TRUE(VariantTimeToSystemTime(kJan31 + (86400 - 0.4) / 86400.0, &st));
    // 86399.6 seconds round to 86400, and the carry runs through the day into the month: 31
    // January becomes 1 February at 0:00.
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 0);

    // The third field is the day of the week, so 29 is the day here. 2023 is no leap year, and the
    // date is refused instead of rolling over to 1 March.
    SYSTEMTIME feb29{2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&feb29, &back));
    EXPECT_FALSE(VariantTimeToSystemTime(3e6, &st));
    // The first day of the year 100 is the lower limit and must itself be accepted.
    SYSTEMTIME first{100, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToVariantTime(&first, &back));
    EXPECT_EQ(back, VOSK_DATE_MIN);
}

}  // namespace
