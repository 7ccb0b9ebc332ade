// The interface and classes of the test server (test_server.cpp).
#pragma once

#include "platform/com/types.h"

struct ITestObject : IUnknown {
    // The number the class was built to answer.
    virtual LONG Value() = 0;
    // The controlling unknown given at creation, or null.
    virtual IUnknown* Outer() = 0;
    // Objects of the server alive now.
    virtual LONG LiveObjects() = 0;

protected:
    ~ITestObject() = default;
};
VOSK_DECLARE_INTERFACE_IID(ITestObject, "5b1e0f3a-6c0d-4e8a-9a51-3f2d7c1b0a01");

// Answers Value() == 42; aggregatable.
inline constexpr CLSID CLSID_TestObject = MakeGuid("5b1e0f3a-6c0d-4e8a-9a51-3f2d7c1b0a02");
// Registered nowhere in the server: its DllGetClassObject refuses it.
inline constexpr CLSID CLSID_NotInServer = MakeGuid("5b1e0f3a-6c0d-4e8a-9a51-3f2d7c1b0a03");
