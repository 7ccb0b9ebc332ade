/*
 * Checks that GUID text can be parsed in a constant expression and that Win32 error codes and
 * status values turn into the expected HRESULTs.
 */
#include "platform/com/types.h"

#include <gtest/gtest.h>

TEST(Guid, ParsesTextAtCompileTime) {
    constexpr GUID g = MakeGuid("00020400-0000-0000-c000-000000000046");
    static_assert(g.Data1 == 0x00020400 && g.Data2 == 0 && g.Data4[0] == 0xc0 && g.Data4[7] == 0x46);
    EXPECT_EQ(uuidof<IDispatch>(), g);
    EXPECT_FALSE(uuidof<IUnknown>() == g);
}

TEST(HResult, Win32CodesMapToFacilityWin32) {
    // ERROR_INSUFFICIENT_BUFFER is 122, or 0x7A, and lands in the low word.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), static_cast<HRESULT>(0x8007007A));
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}
