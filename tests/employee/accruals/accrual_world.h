// The small company's employee 100 (hired 15 March 2021, status A) with the company's accrual
// code VAC (chart lines from 0, 12 and 60 months of service) and the records a test writes as
// database rows; records are reached through the employee's Accruals, as the payroll and the
// paycheck reach them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "employee/accruals/EAccr.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/comdef.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::test::accruals {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using AccrPtr = _com_ptr_t<IKVTEAccr>;

class AccrualWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        if (!world_.ready()) return;
        RunSql(
            "INSERT INTO CAccr (co, bcode, description, unpaidEarnCode, usageAction, usageCode, usageDateBasis) "
            "VALUES ('TST', 'VAC', 'Vacation', 'REG', 'Adjust', 'EREG', 'PeriodEnd')");
        vosk::fixtures::AddAccrualChartRow("TST", "VAC", "2020-01-01", 0, 3.08, 80, 8);
        vosk::fixtures::AddAccrualChartRow("TST", "VAC", "2020-01-01", 12, 4.62, 120, 16);
        vosk::fixtures::AddAccrualChartRow("TST", "VAC", "2020-01-01", 60, 6.15, 160, 24);
    }
    static void TearDownTestSuite() { world_.Stop(); }

    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        RunSql(
            "DELETE FROM EAccr WHERE co = 'TST'\nDELETE FROM EAccrPrecalc WHERE co = 'TST'\n"
            "DELETE FROM EAccrHist WHERE co = 'TST'\nDELETE FROM EAccrHistPrecalc WHERE co = 'TST'\n"
            "DELETE FROM EAccrBankBalance WHERE co = 'TST'\nDELETE FROM EAccrBankBalancePrecalc WHERE co = 'TST'\n"
            "UPDATE CAccr SET frequency = NULL, probationPeriod = 0, probationBasis = NULL, dollars = 0, banking = 0, "
            "maxOnBalance = 0 WHERE co = 'TST'\n"
            "UPDATE EInfo SET empStatus = 'A', hireDate = '2021-03-15', adjSeniorityDate = NULL WHERE co = 'TST' AND ID = '100'\n"
            "UPDATE Company SET rateOptionsStartDateField = NULL WHERE co = 'TST'\n"
            "DELETE FROM CAccr WHERE co = 'TST' AND bcode <> 'VAC'\n"
            "DELETE FROM CFrequencyCode WHERE co = 'TST' AND code NOT IN ('E', 'M1')\n"
            "UPDATE CAccrChart SET maxUsage = CASE losMonths WHEN 0 THEN 80 WHEN 12 THEN 120 ELSE 160 END "
            "WHERE co = 'TST' AND bcode = 'VAC'");
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        held_ = nullptr;
        if (company_) company_->Release();
        company_ = nullptr;
    }

    // The test's company read again, after a change of its row.
    void ReloadCompany() {
        held_ = nullptr;
        if (company_) company_->Release();
        company_ = nullptr;
        vosk::test::LoadCompany(&company_);
    }

    // A user object of the system component with that name.
    static EntityPtr User(const char* name) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"VoskSystem.User", &clsid), S_OK);
        IKVTEntity* user = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&user)), S_OK);
        EntityPtr held(user, false);
        EXPECT_TRUE(SUCCEEDED(held->Load(vosk::test::B(name), 0)));
        return held;
    }

    // Employee 100, loaded afresh under the test's company.
    EntityPtr Employee() {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(vosk::test::B("VoskEmployee.Employee"), vosk::test::B("100"), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    // The employee's accruals of a mode (0 the regular, 1 the pre-calculation ones).
    CollectionPtr Accruals(LONG mode = 0) {
        held_ = Employee();
        _com_ptr_t<IKVTEmployee> e(held_);
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(mode == 0 ? e->get_Accruals(&raw) : e->get_PrecalcAccruals(&raw), S_OK);
        return CollectionPtr(raw, false);
    }

    // An accrual of employee 100 and code `bcode`, stored as a row; `more` and `values` add columns.
    static void Enrol(const std::string& bcode = "VAC", const std::string& more = "", const std::string& values = "") {
        RunSql("INSERT INTO EAccr (co, ID, bcode, startDate, endDate" + more + ") VALUES ('TST', '100', '" + bcode +
               "', '2021-03-15', '2100-12-31'" + values + ")");
    }

    // The employee's first accrual as the employee's Accruals holds it.
    AccrPtr Accrual(LONG mode = 0) {
        CollectionPtr list = Accruals(mode);
        IKVTEntity* item = nullptr;
        EXPECT_EQ(list->get_ItemByIx(0, &item), S_OK);
        return AccrPtr(EntityPtr(item, false));
    }

    static std::string Text(BSTR b) { return vosk::test::Take(b); }
    static std::string LastError(IKVTEntity* e) {
        BSTR b = nullptr;
        e->get_LastError(&b);
        return Text(b);
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    EntityPtr held_;
};

}  // namespace vosk::test::accruals
