#include "outside/kvtmisc/errors.h"

#include <gtest/gtest.h>

#include "outside/kvtmisc/basescript.h"
#include "outside/kvtmisc/settings.h"
#include "platform/com/comdef.h"
#include "platform/mfc/exceptions.h"

namespace {

// Stands for the compiler support class _com_error: the code, the description from the error
// information and the system's message for the code.
struct FakeComError {
    HRESULT hr;
    const char* description;
    const char16_t* message;
    HRESULT Error() const { return hr; }
    const char* Description() const { return description; }
    const char16_t* ErrorMessage() const { return message; }
};

TEST(ErrorText, ComErrorsPreferTheirDescription) {
    struct Case {
        FakeComError error;
        const char* text;
    };
    const Case cases[] = {
        {{E_POINTER, "Company not found\n", u"Invalid pointer"}, "Company not found (0x80004003)"},
        {{E_POINTER, "", u"Invalid pointer"}, "Invalid pointer (0x80004003)"},
        {{E_POINTER, nullptr, nullptr}, "(0x80004003)"},
        {{E_FAIL, "  ", u""}, "(0x80004005)"},
    };
    for (const auto& c : cases) EXPECT_STREQ(GetErrorStringFromException(c.error), c.text);

    // A raised COM error without error information reads as the system's text for its code.
    const _com_error raised(E_POINTER);
    EXPECT_STREQ(GetErrorStringFromException(raised),
                 (vosk::HResultMessage(E_POINTER) + " (0x80004003)").c_str());
}

TEST(ErrorText, MfcExceptionsGiveTheirMessage) {
    CDBException db(-1, "Invalid object name 'EInfo'.",
                    "State:42S02");  // never Delete()d: it lives on the stack
    EXPECT_STREQ(GetErrorStringFromException(&db), "Invalid object name 'EInfo'.");
    CMemoryException memory(FALSE);
    EXPECT_STREQ(GetErrorStringFromException(&memory), "Out of memory.");
    EXPECT_STREQ(GetErrorStringFromException(static_cast<CException*>(nullptr)), "");
}

TEST(BaseScript, CarriesTheMarkerThatStopsASecondAppend) {
    const CString base = GetBaseVBScript();
    EXPECT_EQ(base.Find("SecurityScriptAdded"), 2);  // in the first line, a comment
    EXPECT_EQ(base.Find("' SecurityScriptAdded"), 0);
}

}  // namespace
