// The small company's world for the employee's to-date views and paycheck collections: a runtime
// home with the components and this program registered as the employee server, the company "TST"
// with its employees 100 and 101, and helpers to read collections. Each test clears the paycheck
// and accrual tables it fills.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "employee/master/Employee.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"
#include "tests/employee/common/by_row.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/entities.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

VOSK_TEST_OBJECT_ROW(CLSID_Employee, CEmployee);

namespace master2b_test {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

using vosk::test::Column;
using vosk::test::Day;
using vosk::test::FieldDouble;
using vosk::test::FieldText;
using vosk::test::ForEachItem;
using vosk::test::Take;

inline LONG ModeOf(IKVTCollection* c) {
    LONG mode = -99;
    EXPECT_EQ(c->get_Mode(&mode), S_OK);
    return mode;
}

class World : public testing::Test {
protected:
    static void SetUpTestSuite() { world_.Start(); }
    static void TearDownTestSuite() { world_.Stop(); }
    // A world that could not be built fails every test rather than skipping it.
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        RunSql(
            "DELETE FROM EPayHistDetail DELETE FROM EPayHist DELETE FROM EPayEntry DELETE FROM EPayPrecalc "
            "DELETE FROM EAccr DELETE FROM EAccrPrecalc UPDATE CCalendarDetail SET status = 'Open' "
            "UPDATE EInfo SET ssn = '987-65-4321' WHERE co = 'TST' AND ID = '101'");
    }
    void TearDown() override {
        for (CEmployee* e : employees_) e->Release();
        employees_.clear();
    }

    // Employee `id` of the small company, loaded; released at the end of the test.
    CEmployee* Employee(const char* id = "100") {
        CEmployee* p = vosk::test::MadeByRow<CEmployee>();
        if (!p) return nullptr;
        employees_.push_back(p);
        IKVTEntity* entity = static_cast<IKVTEmployee*>(p);
        EXPECT_EQ(entity->put_Field(_bstr_t("co"), _bstr_t("TST")), S_OK);
        EXPECT_EQ(entity->Load(_bstr_t(id), 0), S_OK);
        return p;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    std::vector<CEmployee*> employees_;
};

// A collection reference released at the end of its scope.
template <class T = IKVTCollection>
class Held {
public:
    Held() = default;
    ~Held() {
        if (p_) p_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T** operator&() { return &p_; }
    T* operator->() const { return p_; }
    operator T*() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

}  // namespace master2b_test
