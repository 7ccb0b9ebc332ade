// The small company's world for the HR record tests (the record-rule tests here and the
// records of one shape in tests/employee/hrrecords), with what they share: records made by class,
// typed reads, users by name and the error texts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/comdef.h"
#include "tests/employee/common/entities.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace hrrules_test {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::test::B;
using vosk::test::FieldText;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollPtr = _com_ptr_t<IKVTCollection>;

// The employee server with the small company, loaded for each test.
class RecordWorld : public testing::Test {
protected:
    static void SetUpTestSuite() { world_.Start(); }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        if (company_) company_->Release();
        company_ = nullptr;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
};

// The same with the users the record rules name.
class World : public RecordWorld {
protected:
    void SetUp() override {
        RecordWorld::SetUp();
        if (HasFatalFailure()) return;
        // Logins by name: "bob" and "root" plain users, "admin" an administrator (login "Root").
        RunSql("DELETE FROM SUser WHERE userName IN ('bob', 'root', 'admin')\n"
               "INSERT INTO SUser (userName, fullName, isAdmin) VALUES ('bob', 'Bob', 0), ('root', 'Root', 0), "
               "('admin', 'Admin', 1)");
    }
};

// A new object of the class, not yet initialised.
EntityPtr Create(const CLSID& clsid);
// A new, empty record of the class under `parent` (none when null).
EntityPtr NewRecord(const CLSID& clsid, IKVTEntity* parent = nullptr);
// A user object of the system component with that login name.
EntityPtr User(const char* name);
std::string LastError(IKVTEntity* e);
std::string LastErrorExtended(IKVTEntity* e);
// The record's answer to the save check (-1 when the check itself failed).
LONG CanSave(IKVTEntity* e);

// A whole day as DATE.
DATE Day(int year, int month, int day);

}  // namespace hrrules_test
