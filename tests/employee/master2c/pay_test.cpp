// Pay figures, start-date options and length of service of an employee of the small company,
// with the clock fixed at 15 June 2024.
#include <string>

#include "platform/com/objbase.h"
#include "tests/employee/master2c/world.h"

namespace paytest {
namespace {

using vosk::fixtures::RunSql;

// ------------------------------------------------------------------------------ pay figures
TEST_F(PayWorld, BaseRateFieldsComeFromTheBaseRateInForceOnTheDate) {
    AddEmployee("P1", "Salary", 0, "W");
    AddRate("P1", Day(2023, 1, 1), Day(2023, 12, 31), 900, 0, "Year", "G1");
    AddRate("P1", Day(2024, 1, 1), Day(2100, 12, 31), 1000, 25, "Week", "G2");
    Emp e(company_, "P1");
    struct Case {
        DATE date;
        double salary, rate;
        const char* per;
        const char* grade;
    } cases[] = {{Day(2023, 6, 1), 900, 0, "Year", "G1"}, {Day(2024, 6, 1), 1000, 25, "Week", "G2"}};
    for (const Case& c : cases) {
        double salary = -1, rate = -1;
        BSTR per = nullptr, grade = nullptr;
        EXPECT_EQ(e->get_Salary(c.date, &salary), S_OK);
        EXPECT_EQ(e->get_BaseRate(c.date, &rate), S_OK);
        EXPECT_EQ(e->get_RatePer(c.date, &per), S_OK);
        EXPECT_EQ(e->get_PayGrade(c.date, &grade), S_OK);
        EXPECT_EQ(salary, c.salary);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(Take(per), c.per);
        EXPECT_EQ(Take(grade), c.grade);
    }
    // No base rate in force: the lookup's failure reaches the caller.
    double rate = -1;
    EXPECT_TRUE(FAILED(e->get_BaseRate(Day(2022, 6, 1), &rate)));
    BSTR grade = nullptr;
    EXPECT_TRUE(FAILED(e->get_PayGrade(Day(2022, 6, 1), &grade)));
    EXPECT_EQ(grade, nullptr);
}

TEST_F(PayWorld, AnnualSalaryTimesPaidPerYearAndAutoPayMessage) {
    RunSql("INSERT INTO CPayFrequency (co, code, description, taxPeriods) VALUES ('TST', 'X', 'Odd', 26.9)");
    struct Case {
        const char* id;
        const char* autoPay;
        double hours;
        const char* frequency;
        bool hasRate;
        double salary, rate;
        double annual;
        LONG times;
        const char* message;
    } cases[] = {
        {"P2", "Salary", 0, "W", true, 1000, 0, 52000, 52, "$1000.00"},
        {"P3", "Hours", 40, "B", true, 0, 15.5, 16120, 26, "40.00 Hours"},
        // Neither "Hours" nor "Salary", with no salary: paid by the hour.
        {"P4", "", 30, "S", true, 0, 20, 14400, 24, "30.00 Hours"},
        // "Hours" wins over a salary on the rate record.
        {"P5", "Hours", 40, "B", true, 52000, 25, 26000, 26, "40.00 Hours"},
        // A frequency the company does not define: no yearly figure, 52 periods.
        {"P6", "Salary", 0, "Q", true, 1000, 0, 0, 52, "$1000.00"},
        // Periods are truncated, not rounded, when counted; the yearly pay keeps the fraction.
        {"P7", "", 0, "X", true, 2000, 0, 53800, 26, "$2000.00"},
        // No base rate: no yearly figure, and no automatic pay to describe.
        {"P8", "Salary", 0, "W", false, 0, 0, 0, 52, "No Autopay"},
        {"P9", "", 0, "W", false, 0, 0, 0, 52, "No Autopay"},
    };
    for (const Case& c : cases) {
        AddEmployee(c.id, c.autoPay, c.hours, c.frequency);
        if (c.hasRate) AddRate(c.id, Day(2024, 1, 1), Day(2100, 12, 31), c.salary, c.rate);
        Emp e(company_, c.id);
        double annual = -1;
        LONG times = -1;
        BSTR message = nullptr;
        EXPECT_EQ(e->get_AnnualSalary(Day(2024, 6, 1), &annual), S_OK) << c.id;
        EXPECT_EQ(e->get_TimesPaidPerYear(&times), S_OK) << c.id;
        EXPECT_EQ(e->get_AutoPayMessage(Day(2024, 6, 1), &message), S_OK) << c.id;
        EXPECT_NEAR(annual, c.annual, 1e-6) << c.id;
        EXPECT_EQ(times, c.times) << c.id;
        EXPECT_EQ(Take(message), c.message) << c.id;
    }
    Emp e(company_, "P2");
    EXPECT_EQ(e->get_TimesPaidPerYear(nullptr), E_POINTER);
    EXPECT_EQ(e->get_AutoPayMessage(Day(2024, 6, 1), nullptr), E_POINTER);
}

// ------------------------------------------------------------------------------ start-date options
// The company's current calendar entry runs 8 to 14 January 2024 with check date 19 January; its
// batch A has the same period and batch VM1 runs 1 to 14 January. Employee 100 was hired on
// 15 March 2021.
TEST_F(PayWorld, StartDateOptionsNameTheirDates) {
    struct Case {
        const char* empId;
        const char* batch;
        const char* option;
        DATE expected;
    } cases[] = {
        {"100", "", "HIRE DATE", Day(2021, 3, 15)},
        {"100", "", "hire date", Day(2021, 3, 15)},
        {"100", "", "ENTERED DATE", Day(2024, 6, 15)},
        {"100", "A", "BATCH PERIOD BEGIN", Day(2024, 1, 8)},
        {"100", "VM1", "Batch Period Begin", Day(2024, 1, 1)},
        {"100", "A", "BATCH PERIOD END", Day(2024, 1, 14)},
        // Without a batch: the earliest of the entry's batches.
        {"100", "", "BATCH PERIOD BEGIN", Day(2024, 1, 1)},
        {"100", "", "BATCH PERIOD END", Day(2024, 1, 14)},
        // Without an employee the batch options fall back to the calendar entry.
        {"", "VM1", "BATCH PERIOD BEGIN", Day(2024, 1, 8)},
        {"100", "", "CALENDAR PERIOD BEGIN", Day(2024, 1, 8)},
        {"100", "", "CHECK DATE", Day(2024, 1, 19)},
        {"100", "", "", Day(2024, 1, 19)},
        // Any other option: today at midnight.
        {"100", "", "Today", Day(2024, 6, 15)},
        {"100", "", "PeriodBegin", Day(2024, 6, 15)},
    };
    Emp e(company_, "100");
    for (const Case& c : cases) {
        DATE d = -1;
        EXPECT_EQ(e->get_RateOptionsStartDate(_bstr_t(c.empId), _bstr_t(c.batch), _bstr_t(c.option), &d),
                  S_OK)
            << c.option;
        EXPECT_EQ(d, c.expected) << c.option << " batch " << c.batch;
    }
    // A batch the calendar entry does not have: the lookup's failure.
    DATE d = -1;
    EXPECT_TRUE(
        FAILED(e->get_RateOptionsStartDate(_bstr_t("100"), _bstr_t("ZZ"), _bstr_t("BATCH PERIOD END"), &d)));
}

TEST_F(PayWorld, HireDateOfAnEmployeeWithoutNumberIsTheCheckDate) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VoskEmployee.Employee", &clsid), S_OK);
    IKVTEmployee* e = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEmployee, reinterpret_cast<void**>(&e)),
              S_OK);
    ASSERT_EQ(e->put_Parent(company_), S_OK);
    ASSERT_EQ(e->put_hireDate(Day(2021, 3, 15)), S_OK);
    DATE d = -1;
    EXPECT_EQ(e->get_RateOptionsStartDate(_bstr_t(""), _bstr_t(""), _bstr_t("HIRE DATE"), &d), S_OK);
    EXPECT_EQ(d, Day(2024, 1, 19));
    e->Release();
}

// ------------------------------------------------------------------------------ length of service
TEST_F(PayWorld, LengthOfServiceByStatusAndDates) {
    struct Case {
        const char* what;
        DATE adjusted, hire, rehire, term;
        const char* status;
        const char* unit;
        int expected;
    } cases[] = {
        {"active, months", 0, Day(2020, 3, 15), 0, 0, "A", "M", 51},
        {"active, days", 0, Day(2020, 3, 15), 0, 0, "A", "D", 1553},
        {"active, years", 0, Day(2020, 3, 15), 0, 0, "A", "", 4},
        {"lower-case m counts years", 0, Day(2020, 3, 15), 0, 0, "A", "m", 4},
        {"adjusted seniority first", Day(2021, 1, 10), Day(2020, 3, 15), 0, 0, "A", "Y", 3},
        {"terminated", 0, Day(2019, 6, 1), 0, Day(2023, 11, 30), "T", "M", 53},
        {"terminated, any status", 0, Day(2019, 6, 1), 0, Day(2023, 11, 30), "A", "M", 53},
        {"rehired", 0, Day(2019, 6, 1), Day(2023, 3, 1), Day(2022, 1, 31), "A", "M", 15},
        {"rehired, adjusted", Day(2018, 1, 1), Day(2019, 6, 1), Day(2023, 3, 1), Day(2022, 1, 31), "A", "",
         6},
        {"rehired, terminated again", 0, Day(2019, 6, 1), Day(2023, 3, 1), Day(2022, 1, 31), "T", "M", 31},
        {"terminated status without date", 0, Day(2019, 6, 1), 0, 0, "T", "M", -1},
        {"future start", 0, Day(2024, 7, 1), 0, 0, "A", "M", -1},
        {"no start", 0, 0, 0, 0, "A", "M", -1},
        {"31 Jan to 28 Feb", 0, Day(2023, 1, 31), 0, Day(2023, 2, 28), "T", "M", 0},
        {"31 Jan to 1 Mar", 0, Day(2023, 1, 31), 0, Day(2023, 3, 1), "T", "M", 1},
        {"15 Mar to 10 Feb", 0, Day(2020, 3, 15), 0, Day(2021, 2, 10), "T", "M", 10},
        {"15 Mar to 20 May", 0, Day(2020, 3, 15), 0, Day(2021, 5, 20), "T", "M", 14},
    };
    for (const Case& c : cases) {
        Emp e(company_, "L1");
        if (c.adjusted) {
            ASSERT_EQ(e->put_adjSeniorityDate(c.adjusted), S_OK);
        }
        if (c.hire) {
            ASSERT_EQ(e->put_hireDate(c.hire), S_OK);
        }
        if (c.rehire) {
            ASSERT_EQ(e->put_rehireDate(c.rehire), S_OK);
        }
        if (c.term) {
            ASSERT_EQ(e->put_termDate(c.term), S_OK);
        }
        ASSERT_EQ(e->put_empStatus(_bstr_t(c.status)), S_OK);
        INT los = -7;
        EXPECT_EQ(e->GetLOS(_bstr_t(c.unit), &los), S_OK) << c.what;
        EXPECT_EQ(los, c.expected) << c.what;
    }
}

TEST_F(PayWorld, LengthOfServiceFailsOnAStatusTheCompanyDoesNotKnow) {
    Emp e(company_, "L2");
    ASSERT_EQ(e->put_hireDate(Day(2020, 3, 15)), S_OK);
    ASSERT_EQ(e->put_empStatus(_bstr_t("ZZ")), S_OK);
    INT los = -7;
    EXPECT_TRUE(FAILED(e->GetLOS(_bstr_t("M"), &los)));
    EXPECT_EQ(los, -7);
    EXPECT_EQ(e->GetLOS(_bstr_t("M"), nullptr), E_POINTER);
}

}  // namespace
}  // namespace paytest
