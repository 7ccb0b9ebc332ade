// Reading entities and collections in the employee tests; a refused read fails the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "tests/fixtures/bstr.h"

namespace vosk::test {

// The text of one field.
inline std::string FieldText(IKVTEntity* e, const char* name) {
    BSTR b = nullptr;
    EXPECT_EQ(e->get_Field(B(name), &b), S_OK) << name;
    return Take(b);
}

// The number of one field; -1 when it is refused.
inline double FieldDouble(IKVTEntity* e, const char* name) {
    double d = -1;
    EXPECT_EQ(e->get_FieldDouble(B(name), &d), S_OK) << name;
    return d;
}

// Calls `visit` with every item of a collection, in its order; an item the collection does not
// hand out is skipped.
inline void ForEachItem(IKVTCollection* c, const std::function<void(IKVTEntity*)>& visit) {
    LONG n = 0;
    EXPECT_EQ(c->get_Count(&n), S_OK);
    for (LONG i = 0; i < n; ++i) {
        IKVTEntity* e = nullptr;
        EXPECT_EQ(c->get_ItemByIx(i, &e), S_OK);
        if (!e) continue;
        visit(e);
        e->Release();
    }
}

// One text field of every item of a collection, in its order.
inline std::vector<std::string> Column(IKVTCollection* c, const char* field) {
    std::vector<std::string> out;
    ForEachItem(c, [&](IKVTEntity* e) { out.push_back(FieldText(e, field)); });
    return out;
}

// An employee of a company through the company's GetEntity: the stored one, or a new one under
// the company when none is stored. Holds one reference.
class CompanyEmployee {
public:
    CompanyEmployee(IKVTEntity* company, const char* id) {
        IDispatch* disp = nullptr;
        EXPECT_EQ(company->GetEntity(B("VoskEmployee.Employee"), B(id), 0, &disp), S_OK) << id;
        if (disp) {
            disp->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&p_));
            disp->Release();
        }
        EXPECT_TRUE(p_) << id;
    }
    ~CompanyEmployee() {
        if (p_) p_->Release();
    }
    CompanyEmployee(const CompanyEmployee&) = delete;
    CompanyEmployee& operator=(const CompanyEmployee&) = delete;
    IKVTEmployee* operator->() { return p_; }
    IKVTEmployee* get() { return p_; }

protected:
    IKVTEmployee* p_ = nullptr;
};

}  // namespace vosk::test
