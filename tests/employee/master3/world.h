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
#include "tests/employee/common/dates.h"
#include "tests/employee/common/ref.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace master3_test {

using vosk::test::B;
using vosk::test::Ref;
using vosk::test::Take;

using vosk::test::Day;

class World : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An employee of the small company, loaded through the server's class.
    Ref<IKVTEmployee> Employee(const char* id = vosk::fixtures::kSmallEmployee1);
    // Each row of a query as its columns joined by "|" (NULL as "<null>").
    std::vector<std::string> Rows(const std::string& sql);
    std::string LastError(IKVTEntity* e);

    vosk::test::EmployeeServerWorld world_;
};

}  // namespace master3_test
