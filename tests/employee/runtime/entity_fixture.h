// The fixtures of the entity adaptor's tests: the program is registered as the server, and no
// object of a test outlives it (the module's lock count is where it started). The overrides' tests
// add a database and the program's class objects, which serve creation by ProgID.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/employee/common/class_objects.h"
#include "tests/employee/runtime/fixture.h"

namespace employee_test {

class EntityTest : public testing::Test {
protected:
    void SetUp() override {
        RegisterOnce();
        locksBefore_ = _Module.GetLockCount();
    }
    void TearDown() override {
        EXPECT_EQ(_Module.GetLockCount(), locksBefore_) << "an object outlived its test";
    }
    LONG locksBefore_ = 0;
};

class OverrideTest : public EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        classes_.Register();
    }
    void TearDown() override {
        classes_.Revoke();
        EntityTest::TearDown();
    }

    // A new object of T on the test's database, with one reference for the test.
    template <class T>
    T* New() {
        T* p = NewObject<T>();
        p->m_strDSN = db.dsn();
        return p;
    }
    int Count(const std::string& table, const std::string& where) {
        return std::atoi(db.Query("SELECT COUNT(*) FROM " + table + " WHERE " + where).c_str());
    }

    EmployeeDatabase db;
    vosk::test::ServerClassObjects classes_;
};

}  // namespace employee_test
