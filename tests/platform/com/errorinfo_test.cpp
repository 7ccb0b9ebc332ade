// Thread error information and the error object.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"

namespace {

IErrorInfo* MakeError(const char16_t* description) {
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetSource(const_cast<LPOLESTR>(u"Test.Source"));
    IErrorInfo* info = nullptr;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    return info;
}

std::u16string Description(IErrorInfo* info) {
    BSTR b = nullptr;
    info->GetDescription(&b);
    std::u16string s(vosk::BstrView(b));
    SysFreeString(b);
    return s;
}

TEST(ErrorInfo, ObjectKeepsWhatItIsGiven) {
    IErrorInfo* info = MakeError(u"Something failed");
    EXPECT_EQ(Description(info), u"Something failed");
    BSTR source = nullptr, help = nullptr;
    info->GetSource(&source);
    info->GetHelpFile(&help);
    EXPECT_EQ(vosk::BstrView(source), u"Test.Source");
    EXPECT_EQ(help, nullptr);
    SysFreeString(source);
    GUID g = IID_IUnknown;
    info->GetGUID(&g);
    EXPECT_EQ(g, GUID_NULL);
    void* other = nullptr;
    EXPECT_EQ(info->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(info->Release(), 0u);
}

TEST(ErrorInfo, GetHandsOverAndClears) {
    IErrorInfo* info = MakeError(u"first");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();  // the thread holds its own reference

    IErrorInfo* got = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(got, info);
    EXPECT_EQ(Description(got), u"first");
    got->Release();

    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
    EXPECT_EQ(got, nullptr);

    // A newer error replaces the older; a null one clears.
    IErrorInfo* a = MakeError(u"a");
    IErrorInfo* b = MakeError(u"b");
    SetErrorInfo(0, a);
    SetErrorInfo(0, b);
    a->Release();
    b->Release();
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(Description(got), u"b");
    got->Release();
    IErrorInfo* c = MakeError(u"c");
    SetErrorInfo(0, c);
    c->Release();
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, EachThreadHasItsOwn) {
    IErrorInfo* mine = MakeError(u"main thread");
    SetErrorInfo(0, mine);
    mine->Release();

    HRESULT otherSaw = E_FAIL;
    std::u16string otherOwn;
    std::thread other([&] {
        IErrorInfo* got = nullptr;
        otherSaw = GetErrorInfo(0, &got);
        IErrorInfo* own = MakeError(u"other thread");
        SetErrorInfo(0, own);
        own->Release();
        GetErrorInfo(0, &got);
        otherOwn = Description(got);
        got->Release();
        // Error info left on a thread is released when the thread ends.
        IErrorInfo* leftover = MakeError(u"left over");
        SetErrorInfo(0, leftover);
        leftover->Release();
    });
    other.join();
    EXPECT_EQ(otherSaw, S_FALSE);
    EXPECT_EQ(otherOwn, u"other thread");

    IErrorInfo* got = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(Description(got), u"main thread");
    got->Release();
}

}  // namespace
