#include "tests/employee/master2c/world.h"

#include <cstdio>

#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"

namespace paytest {

using vosk::fixtures::RunSql;

std::string Sql(DATE d) {
    if (d == 0) return "NULL";
    COleDateTime t(d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.GetYear(), t.GetMonth(), t.GetDay());
    return std::string("'") + text + "'";
}

Emp::Emp(IKVTEntity* company, const std::string& id) {
    IDispatch* disp = nullptr;
    EXPECT_EQ(company->GetEntity(_bstr_t("VoskEmployee.Employee"), _bstr_t(id.c_str()), 0, &disp), S_OK)
        << id;
    if (disp) {
        disp->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&p_));
        disp->Release();
    }
    EXPECT_TRUE(p_) << id;
}

Emp::~Emp() {
    if (p_) p_->Release();
}

void AddEmployee(const std::string& id, const std::string& autoPay, double defaultHours,
                 const std::string& payFrequency) {
    RunSql(
        "INSERT INTO EInfo (co, ID, firstname, lastname, hireDate, empStatus, autoPay, defaultHours, "
        "payFrequency)"
        " VALUES ('TST', '" +
        id + "', 'Pat', 'Case', '2020-01-06', 'A', '" + autoPay + "', " + std::to_string(defaultHours) +
        ", '" + payFrequency + "')");
}

void AddRate(const std::string& id, DATE start, DATE end, double salary, double rate,
             const std::string& ratePer, const std::string& payGrade) {
    RunSql(
        "INSERT INTO ERate (co, ID, rateCode, salary, rate, ratePer, paygrade, startDate, endDate) VALUES "
        "('TST', '" +
        id + "', 'Base', " + std::to_string(salary) + ", " + std::to_string(rate) + ", '" + ratePer + "', '" +
        payGrade + "', " + Sql(start) + ", " + Sql(end) + ")");
}

void PayWorld::SetUpTestSuite() {
    world_.Start();
}

void PayWorld::TearDownTestSuite() {
    world_.Stop();
}

void PayWorld::SetUp() {
    // A world that could not be built fails every test rather than skipping it.
    ASSERT_TRUE(world_.ready());
    vosk::SetClockForTesting([] { return Day(2024, 6, 15) + 0.4375; });
    vosk::test::LoadCompany(&company_);
}

void PayWorld::TearDown() {
    if (company_) company_->Release();
    company_ = nullptr;
    vosk::SetClockForTesting({});
}

}  // namespace paytest
