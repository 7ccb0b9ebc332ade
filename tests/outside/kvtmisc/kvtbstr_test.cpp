#include "outside/kvtmisc/kvtbstr.h"

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/datetime.h"

namespace {

TEST(KvtBstr, ComparesExactly) {
    const kvt_bstr_t code("NJSDI-E");
    EXPECT_TRUE(code == "NJSDI-E");
    EXPECT_FALSE(code == "njsdi-e");  // case counts
    EXPECT_FALSE(code == "NJSDI-EP");
    EXPECT_FALSE(code == "NJSDI-E ");  // nothing is trimmed
    EXPECT_TRUE(code != kvt_bstr_t("NJSDI-EP"));
    EXPECT_TRUE(code == kvt_bstr_t(u"NJSDI-E"));
    EXPECT_TRUE(CString("NJSDI-E") == code);
    EXPECT_TRUE(kvt_bstr_t() == "");
    EXPECT_TRUE(kvt_bstr_t() == kvt_bstr_t(""));
}

TEST(KvtBstr, CutsAndSearchesTheEightBitText) {
    const kvt_bstr_t code("NY3P");
    EXPECT_EQ(code.GetLength(), 4);
    EXPECT_STREQ(code.Left(2), "NY");
    EXPECT_STREQ(code.Right(2), "3P");
    EXPECT_STREQ(code.Left(10), "NY3P");
    EXPECT_STREQ(code.Right(10), "NY3P");
    EXPECT_EQ(code.Find("3P"), 2);
    EXPECT_EQ(code.Find("XX"), -1);
    EXPECT_EQ(code.Find(nullptr), -1);
    EXPECT_TRUE(kvt_bstr_t().IsEmpty());
    EXPECT_FALSE(code.IsEmpty());

    // A character outside Windows-1252 becomes '?' in the 8-bit form.
    const kvt_bstr_t wide(u"A\u4E2DB");
    const CString narrow = wide;
    EXPECT_STREQ(narrow, "A?B");
}

TEST(KvtBstr, OwnsItsBstr) {
    kvt_bstr_t out;
    *out.GetAddress() = SysAllocString(u"filled by a call");
    EXPECT_TRUE(out == "filled by a call");

    BSTR copy = out.copy();
    EXPECT_NE(copy, out.GetBSTR());
    kvt_bstr_t taken(copy, false);  // takes the copy over, frees it at the end
    EXPECT_TRUE(taken == out);

    kvt_bstr_t moved(std::move(taken));
    EXPECT_TRUE(moved == "filled by a call");
    BSTR detached = moved.Detach();
    EXPECT_TRUE(moved.IsEmpty());
    SysFreeString(detached);

    kvt_bstr_t assigned;
    assigned = out;
    assigned = assigned;  // self-assignment keeps the text
    EXPECT_TRUE(assigned == "filled by a call");
}

TEST(KvtBstr, ExchangesTextsWithTheSupportClasses) {
    const _bstr_t support("W2");
    const kvt_bstr_t fromSupport(support);
    EXPECT_TRUE(fromSupport == "W2");
    EXPECT_TRUE(fromSupport == support);
    EXPECT_TRUE(support == fromSupport);
    EXPECT_TRUE(kvt_bstr_t("W3") != support);

    const _bstr_t back = kvt_bstr_t("1099");
    EXPECT_STREQ(static_cast<const char*>(back), "1099");

    const _variant_t variant = kvt_bstr_t("text").ToVariant();
    ASSERT_EQ(variant.vt, VT_BSTR);
    EXPECT_TRUE(kvt_bstr_t(variant) == "text");

    kvt_bstr_t assigned;
    assigned = _bstr_t();
    EXPECT_TRUE(assigned.IsEmpty());
    EXPECT_TRUE(kvt_bstr_t(_bstr_t()) == "");
}

VARIANT MakeVariant(VARTYPE vt) {
    VARIANT v{};
    v.vt = vt;
    return v;
}

TEST(CrackString, GivesTheTextOfEachVariantType) {
    struct Case {
        VARIANT value;
        const char* text;
    };
    VARIANT i2 = MakeVariant(VT_I2);
    i2.iVal = -12;
    VARIANT i4 = MakeVariant(VT_I4);
    i4.lVal = 12;
    VARIANT r8 = MakeVariant(VT_R8);
    r8.dblVal = 12.5;
    VARIANT tenth = MakeVariant(VT_R8);
    tenth.dblVal = 0.1;
    VARIANT r4 = MakeVariant(VT_R4);
    r4.fltVal = 0.1f;
    VARIANT yes = MakeVariant(VT_BOOL);
    yes.boolVal = VARIANT_TRUE;
    VARIANT no = MakeVariant(VT_BOOL);
    no.boolVal = VARIANT_FALSE;
    VARIANT cy = MakeVariant(VT_CY);
    cy.cyVal.int64 = -123450;  // -12.345
    VARIANT date = MakeVariant(VT_DATE);
    vosk::DateFromParts(2024, 1, 31, 0, 0, 0, &date.date);
    VARIANT empty = MakeVariant(VT_EMPTY);
    VARIANT null = MakeVariant(VT_NULL);
    LONG referenced = 77;
    VARIANT ref = MakeVariant(VT_I4 | VT_BYREF);
    ref.plVal = &referenced;
    VARIANT object = MakeVariant(VT_DISPATCH);

    const Case cases[] = {
        {i2, "-12"},   {i4, "12"},    {r8, "12.5"},    {tenth, "0.1"},      {r4, "0.1"},
        {yes, "True"}, {no, "False"}, {cy, "-12.345"}, {date, "1/31/2024"}, {empty, ""},
        {null, ""},    {ref, "77"},   {object, ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(CrackString(c.value), c.text) << "vt " << c.value.vt;

    VARIANT text = MakeVariant(VT_BSTR);
    text.bstrVal = SysAllocString(u"  12");
    EXPECT_STREQ(CrackString(text), "  12");
    EXPECT_TRUE(kvt_bstr_t(text) == "  12");
    SysFreeString(text.bstrVal);
}

}  // namespace
