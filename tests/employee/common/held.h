// Plain server objects made inside a test program, with the test's own reference.
#pragma once

#include <gtest/gtest.h>

#include "platform/atl/atlcom.h"

namespace vosk::test {

// A new plain object of class T with one reference for the test.
template <class T>
CComObject<T>* NewObject() {
    CComObject<T>* p = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
    if (p) p->AddRef();
    return p;
}

// Holds one reference to a server object made in the test and lets it go at the end.
template <class T>
struct Held {
    Held() : p(NewObject<T>()) {}
    ~Held() {
        if (p) p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p; }
    CComObject<T>* p;
};

}  // namespace vosk::test
