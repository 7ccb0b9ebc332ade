// The classes' overrides, on a database: deletes that reach a record's items and links.
#include "tests/employee/runtime/entity_fixture.h"

namespace employee_test {
namespace {

TEST_F(OverrideTest, DeletingAPackageDeletesItsItems) {
    db.Exec(
        "INSERT INTO EBenefitPackageStatus (co, ID, benefitPackage, PACKAGEGUID) VALUES ('C1', 'E1', 'MED', "
        "'P-1')");
    db.Exec(
        "INSERT INTO EBenefitPackageStatusDetail (PACKAGEGUID, co, id, ItemCode) VALUES ('P-1', 'C1', 'E1', "
        "'A')");
    db.Exec(
        "INSERT INTO EBenefitPackageStatusDetail (PACKAGEGUID, co, id, ItemCode) VALUES ('P-1', 'C1', 'E1', "
        "'B')");
    db.Exec(
        "INSERT INTO EBenefitPackageStatusDetail (PACKAGEGUID, co, id, ItemCode) VALUES ('P-2', 'C1', 'E1', "
        "'C')");
    IKVTEntity* package = static_cast<IKVTEBenefitPackageStatus*>(New<CEBenefitPackageStatus>());
    ASSERT_EQ(package->Load(B("MED"), 0), S_OK);
    EXPECT_EQ(package->Delete(), S_OK);
    EXPECT_EQ(Count("EBenefitPackageStatus", "1 = 1"), 0);
    EXPECT_EQ(Count("EBenefitPackageStatusDetail", "PACKAGEGUID = 'P-1'"), 0);
    EXPECT_EQ(Count("EBenefitPackageStatusDetail", "PACKAGEGUID = 'P-2'"), 1);
    package->Release();
}

TEST_F(OverrideTest, DeletingAnEmployeeDeletesItsPayrollGroupLinks) {
    db.Exec("INSERT INTO EInfo (co, id, lastname, GUIDFIELD) VALUES ('C1', 'E1', 'Doe', 'G-1')");
    db.Exec("INSERT INTO EInfo (co, id, lastname, GUIDFIELD) VALUES ('C1', 'E2', 'Roe', 'G-2')");
    db.Exec("INSERT INTO LEmployeePayrollGroup (co, identity1, identity2) VALUES ('C1', 'G-1', 'PG-1')");
    db.Exec("INSERT INTO LEmployeePayrollGroup (co, identity1, identity2) VALUES ('C1', 'G-1', 'PG-2')");
    db.Exec("INSERT INTO LEmployeePayrollGroup (co, identity1, identity2) VALUES ('C1', 'G-2', 'PG-1')");
    IKVTEntity* employee = static_cast<IKVTEmployee*>(New<CEmployee>());
    employee->put_Field(B("co"), B("C1"));
    ASSERT_EQ(employee->Load(B("E1"), 0), S_OK);
    EXPECT_EQ(employee->Delete(), S_OK);
    EXPECT_EQ(Count("EInfo", "id = 'E1'"), 0);
    EXPECT_EQ(Count("LEmployeePayrollGroup", "identity1 = 'G-1'"), 0);
    EXPECT_EQ(Count("LEmployeePayrollGroup", "identity1 = 'G-2'"), 1);
    employee->Release();
}

}  // namespace
}  // namespace employee_test
