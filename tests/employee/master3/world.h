// A world for the employee's add members: a runtime home with the small company, the outside
// components registered, and this program registered as the employee server with its class
// objects, so an employee finds its company, its system object and its child classes as in use.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"
#include "tests/fixtures/fixtures.h"

namespace master3_test {

// A BSTR for the length of a statement.
class B {
public:
    B(const char* text) : b_(vosk::AllocBstrFromAnsi(text)) {}
    ~B() { SysFreeString(b_); }
    B(const B&) = delete;
    B& operator=(const B&) = delete;
    operator BSTR() const { return b_; }

private:
    BSTR b_;
};

inline std::string Take(BSTR b) {
    std::string s = b ? vosk::BstrToAnsi(b) : "";
    SysFreeString(b);
    return s;
}

inline DATE Day(int y, int m, int d) {
    return static_cast<DATE>(COleDateTime(y, m, d, 0, 0, 0));
}

// Holds one reference.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() {
        if (p_) p_->Release();
    }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** out() { return &p_; }

private:
    T* p_ = nullptr;
};

class World : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An employee of the small company, loaded through the server's class.
    Ref<IKVTEmployee> Employee(const char* id = vosk::fixtures::kSmallEmployee1);
    // Each row of a query as its columns joined by "|" (NULL as "<null>").
    std::vector<std::string> Rows(const std::string& sql);
    std::string LastError(IKVTEntity* e);

    std::unique_ptr<vosk::fixtures::TestHome> home_;
    std::vector<DWORD> cookies_;
};

}  // namespace master3_test
