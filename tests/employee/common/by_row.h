// Objects of the employee server's classes made by each class's own creator: the row of the
// object map that the class's source file defines. A test file that made its objects with
// CComObject<T>::CreateInstance compiled the class's COM wrapper again, and with it every
// interface method the class implements (half a minute and more a file); through the row the
// test compiles a call.
//
// At global scope, once per class a test file makes this way:
//
//     VOSK_TEST_OBJECT_ROW(CLSID_Employee, CEmployee);
//
// then vosk::test::MadeByRow<CEmployee>() gives a new object with one reference for the caller.
#pragma once

#include <gtest/gtest.h>

#include "platform/atl/objectrow.h"

namespace vosk::test {

// The object-map row of class T, named by VOSK_TEST_OBJECT_ROW.
template <class T>
struct ObjectRowOf;

// A new object of class T made by its row's creator, with one reference for the caller; null,
// failing the test, when the creator fails.
template <class T>
T* MadeByRow() {
    IUnknown* unknown = nullptr;
    HRESULT hr = ObjectRowOf<T>::Row().pfnCreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    EXPECT_EQ(hr, S_OK);
    if (hr != S_OK || !unknown) return nullptr;
    // The unknown is the class's COM wrapper, which derives from T once.
    T* object = dynamic_cast<T*>(unknown);
    EXPECT_NE(object, nullptr);
    return object;
}

}  // namespace vosk::test

#define VOSK_TEST_OBJECT_ROW(clsid, class)                                                     \
    VOSK_DECLARE_OBJECT_ROW(clsid);                                                            \
    template <>                                                                                \
    struct vosk::test::ObjectRowOf<class> {                                                    \
        static const _ATL_OBJMAP_ENTRY& Row() { return VOSK_OBJECT_ROW_OF(clsid); }            \
    }
