// The world of the pay tests: a runtime home with the components and this program registered,
// the small company "TST" loaded, and a fixed clock (15 June 2024, 10:30). Each test adds
// employees of its own under new numbers, with their rate, deduction, pay and tax rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/comdef.h"
#include "platform/mfc/oledatetime.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace paytest {

using vosk::test::Day;
using vosk::test::Take;
// A date as the database reads it ("2024-01-31"); empty for 0 (a NULL column).
std::string Sql(DATE d);

// An employee of the company through the company's GetEntity: the stored one, or a new one under
// the company when none is stored.
class Emp {
public:
    Emp(IKVTEntity* company, const std::string& id);
    ~Emp();
    Emp(const Emp&) = delete;
    Emp& operator=(const Emp&) = delete;
    IKVTEmployee* operator->() { return p_; }
    IKVTEmployee* get() { return p_; }

private:
    IKVTEmployee* p_ = nullptr;
};

// Rows of the tests' employees.
void AddEmployee(const std::string& id, const std::string& autoPay, double defaultHours,
                 const std::string& payFrequency);
void AddRate(const std::string& id, DATE start, DATE end, double salary, double rate,
             const std::string& ratePer = "", const std::string& payGrade = "");

class PayWorld : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Today on the fixed clock.
    static DATE Today() { return Day(2024, 6, 15); }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
};

}  // namespace paytest
