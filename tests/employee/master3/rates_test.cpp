// Adding a pay rate: the new rate as stored, and a refused rate that must leave nothing behind.
#include "tests/employee/master3/world.h"

namespace master3_test {
namespace {

class RatesTest : public World {
protected:
    std::vector<std::string> StoredRates() {
        return Rows(
            "SELECT rateCode, salary, rate, CONVERT(varchar(10), startDate, 120) FROM ERate WHERE co = 'TST' "
            "AND ID = '100' "
            "ORDER BY rateCode");
    }
    // The number of records in the employee's Rates collection.
    LONG RatesCount(IKVTEmployee* employee) {
        Ref<IKVTCollection> rates;
        EXPECT_EQ(employee->get_Rates(rates.out()), S_OK);
        LONG n = -1;
        EXPECT_EQ(rates->get_Count(&n), S_OK);
        return n;
    }
};

TEST_F(RatesTest, ANewRateIsStoredWithTheValuesGiven) {
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->AddRate(B("Base"), Day(2024, 2, 1), 52000, 25), S_OK) << LastError(employee.get());
    EXPECT_EQ(StoredRates(), std::vector<std::string>{"Base|52000|25|2024-02-01"});
    EXPECT_EQ(RatesCount(employee.get()), 1);
}

TEST_F(RatesTest, ARefusedDuplicateLeavesNothingBehind) {
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->AddRate(B("Base"), Day(2024, 2, 1), 52000, 25), S_OK);
    EXPECT_TRUE(FAILED(employee->AddRate(B("Base"), Day(2024, 6, 1), 56000, 27)));
    EXPECT_EQ(RatesCount(employee.get()), 1);
    // A save of the collection does not write the refused rate either.
    Ref<IKVTCollection> rates;
    ASSERT_EQ(employee->get_Rates(rates.out()), S_OK);
    EXPECT_EQ(rates->Save(), S_OK);
    // The refused rate no longer counts against the next one.
    EXPECT_EQ(employee->AddRate(B("Hourly"), Day(2024, 6, 1), 0, 30), S_OK) << LastError(employee.get());
    EXPECT_EQ(StoredRates(),
              (std::vector<std::string>{"Base|52000|25|2024-02-01", "Hourly|0|30|2024-06-01"}));
}

// Rate codes compare as lookups do: another spelling of a code the employee has is the same code.
TEST_F(RatesTest, ARateCodeInAnotherLetterCaseIsTheSameCode) {
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->AddRate(B("Base"), Day(2024, 2, 1), 52000, 25), S_OK);
    for (const char* code : {"BASE", "base", "Base  "})
        EXPECT_TRUE(FAILED(employee->AddRate(B(code), Day(2024, 2, 1), 0, 26))) << code;
    EXPECT_EQ(StoredRates(), std::vector<std::string>{"Base|52000|25|2024-02-01"});
    EXPECT_EQ(RatesCount(employee.get()), 1);
}

// The company's script refuses rates only after they are saved: the call fails, but the rate that
// was written stays the employee's rate of that code, so a second add of the code (in any letter
// case) is refused and one row remains.
TEST_F(RatesTest, ARateRefusedAfterItsSaveStillCountsAgainstTheNext) {
    vosk::fixtures::RunSql(
        "UPDATE Company SET script = 'Function ERate_PostSaveChanges(oSystem, oCompany, oEmployee, oEntity)\n"
        "  ERate_PostSaveChanges = False\nEnd Function' WHERE co = 'TST'");
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"VoskCompany.Company", &clsid), S_OK);
    IKVTEntity* c = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&c)), S_OK);
    Ref<IKVTEntity> company(c);
    ASSERT_EQ(company->Load(B(vosk::fixtures::kSmallCo), 0), S_OK);
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->put_Parent(company.get()), S_OK);

    EXPECT_EQ(employee->AddRate(B("Base"), Day(2024, 2, 1), 52000, 25), E_FAIL);
    EXPECT_EQ(RatesCount(employee.get()), 1) << "the written rate stays listed";
    EXPECT_TRUE(FAILED(employee->AddRate(B("Base"), Day(2024, 3, 1), 0, 26)));
    EXPECT_TRUE(FAILED(employee->AddRate(B("BASE"), Day(2024, 3, 1), 0, 26)));
    EXPECT_EQ(StoredRates(), std::vector<std::string>{"Base|52000|25|2024-02-01"});
}

}  // namespace
}  // namespace master3_test
