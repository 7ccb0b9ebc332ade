// The small company's employee 100 (weekly pay, born 1 July 1980) with insurance plans and one
// enrolment a test writes as a database row; the enrolment is read back through the employee's
// Insurance list, as the paycheck and clients reach it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "employee/benefits/EIns.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/comdef.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::test::insurance {

using vosk::fixtures::RunSql;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using InsPtr = _com_ptr_t<IKVTEIns>;

class InsuranceWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        // MEDP: a medical plan with a monthly premium table from ages 0, 30 and 50. MDED is its
        // deduction code, M125 the section 125 one, MEDER the employer's earning code.
        RunSql(R"SQL(
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, pretax)
  VALUES ('TST', 'MDED', 'Medical', 20, 'FLAT', 0, 'E', 0)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, pretax)
  VALUES ('TST', 'M125', 'Medical (section 125)', 21, 'FLAT', 0, 'E', 1)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, pretax)
  VALUES ('TST', 'FSA', 'Flexible spending', 22, 'FLAT', 0, 'E', 1)
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType)
  VALUES ('TST', 'MEDER', 'Medical (employer)', 'FLAT', 0, 'E', 'Insurance')
INSERT INTO CInsPlan (co, icode, description, dedCode, pretaxDedCode, erEarnCode, ageBasis, ageRated,
    spreadMethod, planType, comment, erContributionBasis, erContribution)
  VALUES ('TST', 'MEDP', 'Medical', 'MDED', 'M125', 'MEDER', 'B', 1, 'Annualize', 'Medical', 'Medical plan', 'Premium', 50)
INSERT INTO CInsPlan (co, icode, description, dedCode, pretaxDedCode, ageBasis, spreadMethod, planType, comment)
  VALUES ('TST', 'FLEX', 'Flexible spending', 'FSA', 'FSA', 'B', 'Annualize', 'FSA', 'Flexible spending')
)SQL");
        vosk::fixtures::AddInsurancePremium("TST", "MEDP", "2020-01-01", 0, 100, 180, 160, 300, "2100-12-31");
        vosk::fixtures::AddInsurancePremium("TST", "MEDP", "2020-01-01", 30, 200, 380, 340, 600, "2100-12-31");
        vosk::fixtures::AddInsurancePremium("TST", "MEDP", "2020-01-01", 50, 300, 560, 500, 900, "2100-12-31");
    }
    static void TearDownTestSuite() { world_.Stop(); }

    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        RunSql(
            "DELETE FROM EIns WHERE co = 'TST'\nDELETE FROM EInsCoveredDep WHERE co = 'TST'\n"
            "DELETE FROM EDep WHERE co = 'TST'\n"
            "DELETE FROM EPayHistDetail WHERE co = 'TST'\nDELETE FROM EPayHist WHERE co = 'TST'\n"
            "UPDATE EInfo SET birthDate = '1980-07-01', payFrequency = 'W', empStatus = 'A', termDate = NULL "
            "WHERE co = 'TST' AND ID = '100'\n"
            "UPDATE CInsPlan SET spreadMethod = 'Annualize', erMonthlyMax = 0, erContributionBasis = 'Premium', "
            "erContribution = 50, erContributionMax = 0, coverageEndRule = NULL, ageAsOfJanuary1 = 0, "
            "deductNetOfContribution = 0, bankAccountRequired = 0, premiumBasis = NULL WHERE co = 'TST'");
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        vosk::SetClockForTesting({});
        held_ = nullptr;
        if (company_) company_->Release();
        company_ = nullptr;
    }

    // Employee 100, loaded afresh under the test's company.
    EntityPtr Employee() {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(vosk::test::B("VoskEmployee.Employee"), vosk::test::B("100"), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    // An enrolment of employee 100 in plan `icode` from 1 January 2026 on; `more` and `values`
    // add columns.
    static void Enrol(const std::string& icode, const std::string& more = "", const std::string& values = "") {
        RunSql("INSERT INTO EIns (co, ID, icode, startDate, endDate, deduct, s125, priority" + more +
               ") VALUES ('TST', '100', '" + icode + "', '2026-01-01', '2100-12-31', 1, 0, 1" + values + ")");
    }

    // The employee's first enrolment as the employee's Insurance list holds it.
    InsPtr Enrolment(EntityPtr employee = EntityPtr()) {
        if (!employee) employee = Employee();
        _com_ptr_t<IKVTEmployee> e(employee);
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(e->get_Insurance(&raw), S_OK);
        CollectionPtr list(raw, false);
        IKVTEntity* item = nullptr;
        EXPECT_EQ(list->get_ItemByIx(0, &item), S_OK);
        held_ = employee;
        return InsPtr(EntityPtr(item, false));
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    EntityPtr held_;
};

}  // namespace vosk::test::insurance
