// SAFEARRAY: bounds, element layout and ownership, locking, copying and resizing.
#include <gtest/gtest.h>

#include "platform/com/comdef.h"
#include "platform/com/safearray.h"

namespace {

// A rows x columns array of VARIANT as EnumerateChildren-style callers build it: dimension 1 the
// rows (from 0), dimension 2 the columns (from 1).
SAFEARRAY* MakeTable(ULONG rows, ULONG columns) {
    SAFEARRAYBOUND bounds[2] = {{rows, 0}, {columns, 1}};
    return SafeArrayCreate(VT_VARIANT, 2, bounds);
}

TEST(SafeArray, TwoDimensionalBounds) {
    SAFEARRAY* psa = MakeTable(3, 2);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), sizeof(VARIANT));
    VARTYPE vt;
    ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    struct {
        UINT dim;
        LONG lower, upper;
    } expect[] = {{1, 0, 2}, {2, 1, 2}};
    for (auto& e : expect) {
        LONG lo = -99, hi = -99;
        EXPECT_EQ(SafeArrayGetLBound(psa, e.dim, &lo), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa, e.dim, &hi), S_OK);
        EXPECT_EQ(lo, e.lower) << "dimension " << e.dim;
        EXPECT_EQ(hi, e.upper) << "dimension " << e.dim;
    }
    LONG x;
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &x), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 3, &x), DISP_E_BADINDEX);
    // The descriptor keeps the last dimension first.
    EXPECT_EQ(psa->rgsabound[0].cElements, 2u);
    EXPECT_EQ(psa->rgsabound[1].cElements, 3u);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, ElementsByIndexAndTheirLayout) {
    SAFEARRAY* psa = MakeTable(3, 2);
    for (LONG r = 0; r < 3; ++r) {
        for (LONG c = 1; c <= 2; ++c) {
            LONG idx[2] = {r, c};
            _variant_t v(static_cast<LONG>(r * 10 + c));
            ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
        }
    }
    LONG idx[2] = {2, 1};
    _variant_t got;
    ASSERT_EQ(SafeArrayGetElement(psa, idx, &got), S_OK);
    EXPECT_EQ(static_cast<LONG>(got), 21);

    // Dimension 1 varies fastest: (0,1) (1,1) (2,1) (0,2) …
    VARIANT* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    EXPECT_EQ(data[1].lVal, 11);
    EXPECT_EQ(data[3].lVal, 2);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);

    LONG outside[][2] = {{3, 1}, {0, 0}, {0, 3}, {-1, 1}};
    for (auto& o : outside) {
        EXPECT_EQ(SafeArrayGetElement(psa, o, &got), DISP_E_BADINDEX) << o[0] << "," << o[1];
        EXPECT_EQ(SafeArrayPutElement(psa, o, &got), DISP_E_BADINDEX) << o[0] << "," << o[1];
    }
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, ElementsAreCopiesTheArrayOwns) {
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 1, 2);
    BSTR mine = SysAllocString(u"mine");
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(texts, &i, mine), S_OK);
    mine[0] = u'M';  // the array kept its own copy
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(texts, &i, &out), S_OK);
    EXPECT_EQ(vosk::BstrView(out), u"mine");
    SysFreeString(out);
    SysFreeString(mine);
    i = 2;
    ASSERT_EQ(SafeArrayGetElement(texts, &i, &out), S_OK);  // never set: a null text
    EXPECT_EQ(out, nullptr);

    // A variant holding the array copies it deeply.
    _variant_t holder;
    holder.vt = VT_ARRAY | VT_BSTR;
    holder.parray = texts;
    _variant_t copy(holder);
    ASSERT_NE(copy.parray, texts);
    i = 1;
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &i, &out), S_OK);
    EXPECT_EQ(vosk::BstrView(out), u"mine");
    SysFreeString(out);
}

TEST(SafeArray, RedimKeepsWhatFits) {
    SAFEARRAY* psa = MakeTable(2, 3);
    for (LONG c = 1; c <= 3; ++c) {
        LONG idx[2] = {1, c};
        _variant_t v(u"row 1");
        ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
    }
    SAFEARRAYBOUND fewer{2, 1};
    ASSERT_EQ(SafeArrayRedim(psa, &fewer), S_OK);  // drops column 3, freeing its text
    LONG hi;
    SafeArrayGetUBound(psa, 2, &hi);
    EXPECT_EQ(hi, 2);
    SAFEARRAYBOUND more{4, 1};
    ASSERT_EQ(SafeArrayRedim(psa, &more), S_OK);
    LONG kept[2] = {1, 2};
    LONG fresh[2] = {1, 4};
    _variant_t a, b;
    ASSERT_EQ(SafeArrayGetElement(psa, kept, &a), S_OK);
    ASSERT_EQ(SafeArrayGetElement(psa, fresh, &b), S_OK);
    EXPECT_TRUE(a == _variant_t(u"row 1"));
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, RejectsWhatItCannotHold) {
    SAFEARRAYBOUND b{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &b), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 0, &b), nullptr);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    SAFEARRAY* empty = SafeArrayCreateVector(VT_I4, 0, 0);
    ASSERT_NE(empty, nullptr);
    LONG hi;
    SafeArrayGetUBound(empty, 1, &hi);
    EXPECT_EQ(hi, -1);
    LONG i = 0;
    LONG v;
    EXPECT_EQ(SafeArrayGetElement(empty, &i, &v), DISP_E_BADINDEX);
    SafeArrayDestroy(empty);
}

}  // namespace
