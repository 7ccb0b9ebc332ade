// The company's pay set-up as paycheck calculation reads it: code rules and taxability, dated
// lookups, premiums, the 401(k) match, accrual charts, workers' compensation, transfers, the
// ledger, the script runner's calculation codes and the paycheck extension.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <memory>
#include <string>
#include <vector>

#include "outside/components/company/VoskCompany.h"
#include "outside/components/extensions/VuvEvevaderiz.h"
#include "platform/com/errorinfo.h"
#include "platform/script/hostobject.h"
#include "tests/outside/components/world.h"

namespace {

using vosk::fixtures::AddPaySetup;

class PaySetup : public World {
protected:
    void SetUp() override {
        World::SetUp();
        AddPaySetup();
    }
    Ptr<IKVTCollection> Coll(HRESULT (IKVTCompany::*get)(IKVTCollection**)) {
        Ptr<IKVTCollection> c;
        EXPECT_EQ((company_.get()->*get)(c.out()), S_OK);
        return c;
    }
    template <class Q>
    Ptr<Q> ByDate(IKVTCollection* coll, const char* key, DATE date, HRESULT* hr = nullptr) {
        Ptr<IKVTEntity> item;
        HRESULT r = coll->get_ItemByKeyDate(Bstr(key), date, item.out());
        if (hr)
            *hr = r;
        else
            EXPECT_EQ(r, S_OK) << key;
        return item.template As<Q>();
    }
};

std::string LastErrorText() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return std::string();
    BSTR d = nullptr;
    info->GetDescription(&d);
    info->Release();
    return Take(d);
}

// ---------------------------------------------------------------------------------------------
// Code records: taxability, exemption, tax codes by date, code groups.
// ---------------------------------------------------------------------------------------------

TEST_F(PaySetup, CodesAnswerTaxabilityAndExemptionPerTaxAndDate) {
    // Regular pay stops counting for CASUI from July on; a row with a quote in its tax code is
    // looked up as plain text.
    vosk::fixtures::AddTaxability("TST", "E", "REG", "CASUI", 0, "2024-07-01");
    auto earnings = Coll(&IKVTCompany::get_EarningCodes);
    auto deductions = Coll(&IKVTCompany::get_DeductionCodes);
    struct Case {
        const char* det;
        const char* code;
        const char* tcode;
        DATE date;
        LONG expected;  // earnings: taxable; deductions: exempt
    } cases[] = {
        {"E", "REG", "FIT", Day(2024, 3, 1), 1},    {"E", "REG", "CASUI", Day(2024, 6, 30), 1},
        {"E", "REG", "CASUI", Day(2024, 7, 1), 0},  {"E", "BON", "CASDI", Day(2024, 3, 1), 0},
        {"E", "BON", "FIT", Day(2024, 3, 1), 1},    {"E", "REG", "F'IT", Day(2024, 3, 1), 1},
        {"D", "401K", "FIT", Day(2024, 3, 1), 1},   {"D", "401K", "CASIT", Day(2024, 3, 1), 1},
        {"D", "401K", "SS", Day(2024, 3, 1), 0},    {"D", "401K", "FIT", Day(2019, 12, 31), 0},
        {"D", "MED", "FIT", Day(2024, 3, 1), 0},
    };
    for (const auto& c : cases) {
        LONG answer = -1;
        if (c.det[0] == 'E') {
            auto e = ItemByKey<IKVTCEarn>(earnings.get(), c.code);
            ASSERT_EQ(e->IsTaxable(c.date, Bstr(c.tcode), &answer), S_OK) << c.code << " " << c.tcode;
        } else {
            auto d = ItemByKey<IKVTCDed>(deductions.get(), c.code);
            ASSERT_EQ(d->IsExemptFromTax(c.date, Bstr(c.tcode), &answer), S_OK) << c.code << " " << c.tcode;
        }
        EXPECT_EQ(answer, c.expected) << c.det << " " << c.code << " " << c.tcode;
    }
    // A code the company does not have fails the lookup: callers rely on it.
    Ptr<IKVTEntity> missing;
    EXPECT_TRUE(FAILED(earnings->get_ItemByKey(Bstr("NOPE"), missing.out())));
    auto bon = ItemByKey<IKVTCEarn>(earnings.get(), "BON");
    BSTR b = nullptr;
    ASSERT_EQ(bon->get_earnType(&b), S_OK);
    EXPECT_EQ(Take(b), "Bonus");
    LONG hours = -1;
    ASSERT_EQ(bon->get_IsHoursWorked(&hours), S_OK);
    EXPECT_EQ(hours, 0);
}

// The answers are kept between calls: they must still follow the record asked and the table.
TEST_F(PaySetup, TaxabilityAnswersFollowTheRecordAndTheTable) {
    auto earnings = Coll(&IKVTCompany::get_EarningCodes);
    auto deductions = Coll(&IKVTCompany::get_DeductionCodes);
    auto reg = ItemByKey<IKVTCEarn>(earnings.get(), "REG");
    auto med = ItemByKey<IKVTCDed>(deductions.get(), "MED");
    ASSERT_TRUE(reg && med);
    const DATE march = Day(2024, 3, 1);
    auto taxable = [&](const char* tcode, DATE date = 0) {
        LONG answer = -1;
        EXPECT_EQ(reg->IsTaxable(date ? date : march, Bstr(tcode), &answer), S_OK) << tcode;
        return answer;
    };
    auto exempt = [&](const char* tcode) {
        LONG answer = -1;
        EXPECT_EQ(med->IsExemptFromTax(march, Bstr(tcode), &answer), S_OK) << tcode;
        return answer;
    };
    ASSERT_EQ(taxable("CASDI"), 1);
    ASSERT_EQ(exempt("FIT"), 0);
    // Rows written by another connection after the first answers.
    vosk::fixtures::AddTaxability("TST", "E", "REG", "CASDI", 0, "2024-01-01");
    vosk::fixtures::AddTaxability("TST", "D", "MED", "FIT", 1, "2024-01-01");
    EXPECT_EQ(taxable("CASDI"), 0);
    EXPECT_EQ(exempt("FIT"), 1);
    // The same day at another hour asks the same question; the day before the row does not.
    EXPECT_EQ(taxable("CASDI", march + 0.75), 0);
    EXPECT_EQ(taxable("CASDI", Day(2023, 12, 31)), 1);
    // The record's own fields changed after an answer: its new blocked taxes and code count.
    auto put = [](IKVTEntity* record, const char* field, const char* value) {
        ASSERT_EQ(record->put_Field(Bstr(field), Bstr(value)), S_OK) << field;
    };
    Ptr<IKVTEntity> regRecord = reg.As<IKVTEntity>();
    put(regRecord.get(), "blockedTaxes", "FIT, CASUI");
    EXPECT_EQ(taxable("FIT"), 0);
    EXPECT_EQ(taxable("SS"), 1);
    put(regRecord.get(), "ecode", "BON");
    EXPECT_EQ(taxable("CASDI"), 1) << "REG's row no longer applies";
    put(regRecord.get(), "blockedTaxes", "");
    EXPECT_EQ(taxable("FIT"), 1);
    Ptr<IKVTEntity> medRecord = med.As<IKVTEntity>();
    put(medRecord.get(), "dcode", "401K");
    EXPECT_EQ(exempt("SS"), 0);
    EXPECT_EQ(exempt("CASIT"), 1) << "401K's own row";
}

// The blocked taxes are a comma-separated list: blanks around items and letter case do not
// count, and a code matches a whole item only.
TEST_F(PaySetup, BlockedTaxesMatchWholeItemsOfTheList) {
    auto earnings = Coll(&IKVTCompany::get_EarningCodes);
    auto reg = ItemByKey<IKVTCEarn>(earnings.get(), "REG");
    ASSERT_TRUE(reg);
    Ptr<IKVTEntity> record = reg.As<IKVTEntity>();
    ASSERT_EQ(record->put_Field(Bstr("blockedTaxes"), Bstr(" fit ,CaSui,,\tsdi")), S_OK);
    struct Case {
        const char* tcode;
        LONG blocked;
    } cases[] = {{"FIT", 1}, {" casui ", 1}, {"SDI", 1}, {"SD", 0}, {"FI", 0}, {"", 0}, {"FIT,CASUI", 0}};
    for (const auto& c : cases) {
        LONG answer = -1;
        ASSERT_EQ(reg->IsBlockedFor(Bstr(c.tcode), &answer), S_OK) << c.tcode;
        EXPECT_EQ(answer, c.blocked) << '"' << c.tcode << '"';
        ASSERT_EQ(reg->IsTaxable(Day(2024, 3, 1), Bstr(c.tcode), &answer), S_OK) << c.tcode;
        if (c.blocked) {
            EXPECT_EQ(answer, 0) << '"' << c.tcode << '"';
        }
    }
}

TEST_F(PaySetup, TaxCodesAnswerByCodeAndDate) {
    auto taxes = Coll(&IKVTCompany::get_Taxes);
    auto sui2024 = ByDate<IKVTCTax>(taxes.get(), "CASUI", Day(2024, 2, 1));
    auto sui2023 = ByDate<IKVTCTax>(taxes.get(), "CASUI", Day(2023, 6, 1));
    ASSERT_TRUE(sui2024 && sui2023);
    double rate = 0;
    ASSERT_EQ(sui2024->get_CompanyRate(&rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 0.034);
    ASSERT_EQ(sui2023->get_CompanyRate(&rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 0.031);
    // The 2024 record answers for an earlier date from the row then in force.
    ASSERT_EQ(sui2024->get_CompanyRateOn(Day(2023, 6, 1), &rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 0.031);
    LONG flag = -1;
    ASSERT_EQ(sui2024->get_EmployeeTaxFlag(&flag), S_OK);
    EXPECT_EQ(flag, 0) << "the employer pays unemployment";
    ASSERT_EQ(sui2024->get_IsStateTax(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    BSTR b = nullptr;
    ASSERT_EQ(sui2024->get_Properties(Day(2024, 2, 1), Bstr("S"), &b), S_OK);
    EXPECT_EQ(Take(b), "ERTaxBase=CASIT");
    auto fit = ByDate<IKVTCTax>(taxes.get(), "FIT", Day(2024, 2, 1));
    ASSERT_EQ(fit->get_EmployeeTaxFlag(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    // Before the code's first start there is nothing, and the lookup says so.
    HRESULT hr = S_OK;
    ByDate<IKVTCTax>(taxes.get(), "CASUI", Day(2019, 1, 1), &hr);
    EXPECT_TRUE(FAILED(hr));
    ASSERT_EQ(fit->get_CompanyRateOn(Day(2019, 1, 1), &rate), E_INVALIDARG);
}

// The employer base "table" reads the system tax table's wage limit for the code, filing status
// and date. The answer is kept between paychecks, so a new limit written by another program must
// still be read at the next ask.
TEST_F(PaySetup, AnEmployerBaseFromTheTaxTableFollowsTheTablesChangesByAnotherProgram) {
    vosk::fixtures::RunSql(
        "UPDATE CTax SET properties = 'Other=1&ERTaxBase=table' WHERE co = 'TST' AND tcode = 'CASUI' AND startDate = "
        "'2024-01-01'");
    auto taxes = Coll(&IKVTCompany::get_Taxes);
    auto sui = ByDate<IKVTCTax>(taxes.get(), "CASUI", Day(2024, 2, 1));
    ASSERT_TRUE(sui);
    auto properties = [&](DATE date) {
        BSTR b = nullptr;
        EXPECT_EQ(sui->get_Properties(date, Bstr(""), &b), S_OK);
        return Take(b);
    };
    EXPECT_EQ(properties(Day(2024, 2, 1)), "Other=1&ERTaxBase=7000");
    EXPECT_EQ(properties(Day(2024, 2, 1)), "Other=1&ERTaxBase=7000") << "asked again";

    const std::string home = home_.DatabasePath();
    const std::string target = home.rfind("Driver=", 0) == 0 ? home : "Driver=SQLite;Database=" + home;
    const std::string command = std::string(VOSK_SQL_PROGRAM) + " --connect '" + target +
                                "' -e \"UPDATE STaxTable SET wageLimit = 7100.5 WHERE tcode = 'CASUI' AND "
                                "filingStatus = 'N/A' AND startDate = '2024-01-01'\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // another program's commit is seen once the database is next asked (within 50 ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(properties(Day(2024, 2, 1)), "Other=1&ERTaxBase=7100.5");
    EXPECT_EQ(properties(Day(2025, 3, 1)), "Other=1&ERTaxBase=7000") << "another year's row, unchanged";
}

TEST_F(PaySetup, CodeGroupsTellTheirMembers) {
    auto groups = Coll(&IKVTCompany::get_CodeGroups);
    auto worked = ItemByKey<IKVTCCodeGroup>(groups.get(), "WORKED");
    ASSERT_TRUE(worked);
    struct Case {
        const char* det;
        const char* code;
        LONG in;
    } cases[] = {{"E", "REG", 1}, {"e", "ot", 1}, {"E", "BON", 0}, {"D", "REG", 0}, {"E", "R'EG", 0}};
    for (const auto& c : cases) {
        LONG in = -1;
        ASSERT_EQ(worked->IsCodeInGroup(Bstr(c.det), Bstr(c.code), &in), S_OK);
        EXPECT_EQ(in, c.in) << c.det << c.code;
    }
}

// ---------------------------------------------------------------------------------------------
// Services, calendars and batches.
// ---------------------------------------------------------------------------------------------

TEST_F(PaySetup, ModulesAnswerByKeyAndDate) {
    auto modules = Coll(&IKVTCompany::get_Modules);
    auto old = ByDate<IKVTCService>(modules.get(), "Payroll", Day(2023, 6, 1));
    auto now = ByDate<IKVTCService>(modules.get(), "payroll", Day(2024, 2, 1));
    BSTR b = nullptr;
    ASSERT_EQ(old->get_Level(&b), S_OK);
    EXPECT_EQ(Take(b), "Setup");
    ASSERT_EQ(now->get_Level(&b), S_OK);
    EXPECT_EQ(Take(b), "Full");
    ASSERT_EQ(now->get_Properties(&b), S_OK);
    EXPECT_EQ(Take(b), "EnableRROP=1&OTPremiumEarnCode=OT&SelectedOvertimes=OT&SelectedDoubleTimes=");
    for (const char* key : {"EEPayStubs", "Storeroom"}) EXPECT_TRUE(ByDate<IKVTCService>(modules.get(), key, Day(2024, 2, 1)));
    HRESULT hr = S_OK;
    ByDate<IKVTCService>(modules.get(), "Prevailing", Day(2024, 2, 1), &hr);
    EXPECT_TRUE(FAILED(hr));
}

TEST_F(PaySetup, CalendarEntriesCarryRunDataAndBatchStatuses) {
    // The next entry is the one due next by check date, whatever order the entries were made in: a
    // void of 2024 goes into the next payroll of 2024, not into one of 2025 made earlier.
    RunSql("INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) "
           "VALUES ('TST', 'TST-0-2025', 'W', '2024-12-30', '2025-01-05', '2025-01-10', 'Scheduled')\n"
           "INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) "
           "VALUES ('TST', 'TST-2024-04', 'W', '2024-01-15', '2024-01-21', '2024-01-26', 'Scheduled')");
    auto cals = Coll(&IKVTCompany::get_Calendars);
    auto first = ItemByKey<IKVTCCalendar>(cals.get(), "TST-2024-01");
    LONG process = 0, flag = -1;
    ASSERT_EQ(first->get_Process(&process), S_OK);
    EXPECT_EQ(process, 2024011201);
    ASSERT_EQ(first->get_FirstOfMonth(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    auto current = ItemByKey<IKVTCCalendar>(cals.get(), "TST-2024-02");
    Ptr<IKVTCollection> batches;
    ASSERT_EQ(current->get_Batches(batches.out()), S_OK);
    BSTR b = nullptr;
    ASSERT_EQ(ItemByKey<IKVTCCalendarDetail>(batches.get(), "A")->get_status(&b), S_OK);
    EXPECT_EQ(Take(b), "Open");
    ASSERT_EQ(ItemByKey<IKVTCCalendarDetail>(batches.get(), "VM1")->get_status(&b), S_OK);
    EXPECT_EQ(Take(b), "Submitted");
    Ptr<IKVTEntity> next;
    ASSERT_EQ(company_->get_NextCalendar(next.out()), S_OK);
    ASSERT_TRUE(next);
    EXPECT_EQ(FieldText(next.get(), "calendarId"), "TST-2024-04");
}

// ---------------------------------------------------------------------------------------------
// Benefits: premiums by age and coverage, the 401(k) match, accrual charts.
// ---------------------------------------------------------------------------------------------

TEST_F(PaySetup, InsurancePremiumsFollowAgeBandAndCoverage) {
    auto plans = Coll(&IKVTCompany::get_InsurancePlans);
    auto hmo = ItemByKey<IKVTCInsPlan>(plans.get(), "HMO");
    struct Case {
        LONG age;
        const char* coverage;
        double premium;
    } cases[] = {{25, "Employee", 400}, {39, "EE", 400},      {40, "Employee", 520},
                 {49, "Family", 1560},  {65, "child", 1277.5}, {50, "Spouse", 1460}};
    for (const auto& c : cases) {
        double premium = -1;
        ASSERT_EQ(hmo->Premium(c.age, Bstr(c.coverage), Day(2024, 3, 1), &premium), S_OK) << c.age;
        EXPECT_DOUBLE_EQ(premium, c.premium) << c.age << " " << c.coverage;
    }
    double premium = -1;
    EXPECT_EQ(hmo->Premium(30, Bstr("Grandparent"), Day(2024, 3, 1), &premium), E_INVALIDARG);
    EXPECT_TRUE(FAILED(hmo->Premium(30, Bstr("Employee"), Day(2023, 3, 1), &premium)))
        << "no premium before the table starts";
    // A rate changed after it was read is what the next question gets.
    RunSql("UPDATE CInsPlanRate SET employee = 410 WHERE icode = 'HMO' AND minAge = 0");
    ASSERT_EQ(hmo->Premium(25, Bstr("Employee"), Day(2024, 3, 1), &premium), S_OK);
    EXPECT_DOUBLE_EQ(premium, 410);
    RunSql("UPDATE CInsPlanRate SET employee = 400 WHERE icode = 'HMO' AND minAge = 0");
    // A plan that is not age-rated charges its base row at every age.
    RunSql("UPDATE CInsPlan SET ageRated = 0 WHERE icode = 'HMO'");
    hmo = ItemByKey<IKVTCInsPlan>(Coll(&IKVTCompany::get_InsurancePlans).get(), "HMO");
    ASSERT_EQ(hmo->Premium(65, Bstr("Employee"), Day(2024, 3, 1), &premium), S_OK);
    EXPECT_DOUBLE_EQ(premium, 400);
}

TEST_F(PaySetup, The401kMatchFollowsItsTiers) {
    Ptr<IKVTEntity> planEntity;
    ASSERT_EQ(company_->get_Plan401k(planEntity.out()), S_OK);
    auto plan = planEntity.As<IKVTC401kPlan>();
    ASSERT_TRUE(plan);
    // 100% of the first 3% of pay, 50% of the next 2%; figures worked by hand.
    struct Case {
        double deferral, pay, match;
    } tiered[] = {{120, 2000, 80},      {40, 2000, 40},   {200, 2000, 80}, {0, 2000, 0},
                  {-120, 2000, -80},    {75.5, 1510, 60.4}, {61.11, 2037.03, 61.11}};
    for (const auto& c : tiered) {
        double match = -1;
        ASSERT_EQ(plan->MatchAmount(c.deferral, c.pay, &match), S_OK);
        EXPECT_DOUBLE_EQ(match, c.match) << c.deferral << " of " << c.pay;
    }
    // Flat: half of deferrals up to 6% of pay.
    RunSql("UPDATE C401kPlan SET matchMethod = 'Flat', matchPercent1 = 50, percentOfPay1 = 6 WHERE co = 'TST'");
    ASSERT_EQ(company_->get_Plan401k(planEntity.out()), S_OK);
    plan = planEntity.As<IKVTC401kPlan>();
    Case flat[] = {{100, 2000, 50}, {150, 2000, 60}, {33.33, 1000, 16.67}};
    for (const auto& c : flat) {
        double match = -1;
        ASSERT_EQ(plan->MatchAmount(c.deferral, c.pay, &match), S_OK);
        EXPECT_DOUBLE_EQ(match, c.match) << c.deferral << " of " << c.pay;
    }
    // A company without a plan hands out a new one that matches nothing.
    RunSql("DELETE FROM C401kPlan");
    ASSERT_EQ(company_->get_Plan401k(planEntity.out()), S_OK);
    LONG isNew = 0;
    ASSERT_EQ(planEntity->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1);
    double match = -1;
    ASSERT_EQ(planEntity.As<IKVTC401kPlan>()->MatchAmount(120, 2000, &match), S_OK);
    EXPECT_EQ(match, 0);
}

// The plan is asked for on every paycheck and kept between asks: each caller gets its own copy,
// and a save through the framework (of a stored plan, or of the new one handed out when there is
// none) is what the next caller gets.
TEST_F(PaySetup, ThePlanHandedOutIsACopyThatFollowsSaves) {
    auto plan = [&] {
        Ptr<IKVTEntity> p;
        EXPECT_EQ(company_->get_Plan401k(p.out()), S_OK);
        return p;
    };
    auto number = [](IKVTEntity* p, const char* field) {
        double v = -1;
        EXPECT_EQ(p->get_FieldDouble(Bstr(field), &v), S_OK) << field;
        return v;
    };
    auto isNew = [](IKVTEntity* p) {
        LONG v = -1;
        EXPECT_EQ(p->get_IsNewObject(&v), S_OK);
        return v;
    };
    Ptr<IKVTEntity> first = plan();
    ASSERT_TRUE(first);
    const double stored = number(first.get(), "matchPercent1");
    ASSERT_EQ(first->put_Field(Bstr("matchPercent1"), Bstr("7")), S_OK);
    EXPECT_EQ(number(plan().get(), "matchPercent1"), stored) << "an unsaved change stays with its copy";
    ASSERT_EQ(first->SaveChanges(), S_OK);
    EXPECT_EQ(number(plan().get(), "matchPercent1"), 7);

    RunSql("DELETE FROM C401kPlan");
    Ptr<IKVTEntity> made = plan();
    ASSERT_TRUE(made);
    EXPECT_EQ(isNew(made.get()), 1);
    EXPECT_EQ(isNew(plan().get()), 1);
    ASSERT_EQ(made->put_Field(Bstr("matchMethod"), Bstr("Flat")), S_OK);
    ASSERT_EQ(made->put_Field(Bstr("matchPercent1"), Bstr("25")), S_OK);
    ASSERT_EQ(made->SaveChanges(), S_OK);
    Ptr<IKVTEntity> saved = plan();
    EXPECT_EQ(isNew(saved.get()), 0);
    EXPECT_EQ(number(saved.get(), "matchPercent1"), 25);
}

TEST_F(PaySetup, AccrualChartRowFollowsLengthOfService) {
    vosk::fixtures::AddAccrualChartRow("TST", "VAC", "2025-01-01", 12, 5.0, 130, 16);
    auto accruals = Coll(&IKVTCompany::get_AccrualCodes);
    auto vac = ItemByKey<IKVTCAccr>(accruals.get(), "VAC");
    ASSERT_TRUE(vac);
    struct Case {
        DATE service, asOf;
        double rate;
    } cases[] = {
        {Day(2021, 3, 15), Day(2022, 3, 14), 3.08},  // 11 months
        {Day(2021, 3, 15), Day(2022, 3, 15), 4.62},  // 12 months
        {Day(2021, 3, 15), Day(2024, 3, 14), 4.62},  // 35 months
        {Day(2019, 1, 31), Day(2024, 2, 29), 6.15},  // 60 months, the day never reached in February
        {Day(2024, 1, 31), Day(2024, 2, 29), 3.08},  // 0 months
        {Day(2023, 6, 1), Day(2025, 6, 1), 5.0},     // the newer chart from 2025
    };
    for (const auto& c : cases) {
        Ptr<IKVTEntity> row;
        ASSERT_EQ(vac->get_ChartForService(c.service, c.asOf, row.out()), S_OK);
        ASSERT_TRUE(row);
        double rate = 0;
        ASSERT_EQ(row.As<IKVTCAccrChart>()->get_accrualRate(&rate), S_OK);
        EXPECT_DOUBLE_EQ(rate, c.rate);
    }
    Ptr<IKVTEntity> row;
    EXPECT_EQ(vac->get_ChartForService(0, Day(2024, 1, 1), row.out()), E_INVALIDARG);
    EXPECT_EQ(LastErrorText(), "Invalid Service Date!");
    // Service counts from the record's field the code names (here the company's own start).
    RunSql("UPDATE CAccr SET serviceOption = 'StartDate' WHERE bcode = 'VAC'");
    vac = ItemByKey<IKVTCAccr>(Coll(&IKVTCompany::get_AccrualCodes).get(), "VAC");
    DATE since = 0;
    ASSERT_EQ(vac->get_ServiceDate(company_.get(), &since), S_OK);
    EXPECT_EQ(since, Day(2020, 1, 1));
    EXPECT_EQ(vac->get_ServiceDate(nullptr, &since), E_INVALIDARG);
}

// ---------------------------------------------------------------------------------------------
// Jobs, departments, workers' compensation, transfers.
// ---------------------------------------------------------------------------------------------

TEST_F(PaySetup, WorkersCompRatesByStateAndPolicyYear) {
    auto classes = Coll(&IKVTCompany::get_WorkersCompClasses);
    auto bakery = ItemByKey<IKVTCWorkComp>(classes.get(), "2003");
    Ptr<IKVTCollection> rates;
    ASSERT_EQ(bakery->get_Rates(rates.out()), S_OK);
    double rate = 0;
    ASSERT_EQ(ByDate<IKVTCWorkCompRate>(rates.get(), "CA", Day(2023, 6, 1))->get_rate(&rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 3.62);
    auto current = ByDate<IKVTCWorkCompRate>(rates.get(), "CA", Day(2024, 6, 1));
    ASSERT_EQ(current->get_rate(&rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 3.48);
    HRESULT hr = S_OK;
    ByDate<IKVTCWorkCompRate>(rates.get(), "NV", Day(2024, 6, 1), &hr);
    EXPECT_TRUE(FAILED(hr));
    // The calculation may set a rate on its copy.
    ASSERT_EQ(current->put_rate3(1), S_OK);
    ASSERT_EQ(current->get_rate3(&rate), S_OK);
    EXPECT_EQ(rate, 1);
    BSTR b = nullptr;
    ASSERT_EQ(bakery->get_AlternateCode(&b), S_OK);
    EXPECT_EQ(Take(b), "8810");

    auto job = ItemByKey<IKVTCJob>(Coll(&IKVTCompany::get_Jobs).get(), "BAKER");
    ASSERT_EQ(job->get_wcc(&b), S_OK);
    EXPECT_EQ(Take(b), "2003");
    Ptr<IKVTEntity> pw;
    ASSERT_EQ(job->get_PrevailingWage(pw.out()), S_OK);
    EXPECT_EQ(FieldText(pw.get(), "rateGroup"), "PUBLIC");
    RunSql("INSERT INTO CJob (co, jobCode, description) VALUES ('TST', 'CLERK', 'Clerk')");
    job = ItemByKey<IKVTCJob>(Coll(&IKVTCompany::get_Jobs).get(), "CLERK");
    ASSERT_EQ(job->get_PrevailingWage(pw.out()), S_OK);
    LONG isNew = 0;
    ASSERT_EQ(pw->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1) << "a job without a prevailing wage";

    Ptr<IKVTCollection> level1;
    ASSERT_EQ(company_->get_Departments(1, level1.out()), S_OK);
    LONG n = 0;
    level1->get_Count(&n);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(ItemByKey<IKVTCDept>(level1.get(), "200")->get_wcc(&b), S_OK);
    EXPECT_EQ(Take(b), "8810");
    EXPECT_EQ(company_->get_Departments(6, level1.out()), E_INVALIDARG);
}

TEST_F(PaySetup, TransfersPickTheMostSpecificAccount) {
    struct Case {
        const char* kind;
        const char* cc1;
        const char* account;  // "" for none
    } cases[] = {{"Paychecks", "100", "TST-CHK"},
                 {"Paychecks", "200", "TST-SB"},
                 {"Paychecks", "O'Neil", "TST-CHK"},
                 {"DirDep", "", "TST-SB"},
                 {"Agency", "", ""}};
    Ptr<IDispatch> setupDisp;
    ASSERT_EQ(company_->get_TransferSetup(setupDisp.out()), S_OK);
    auto setup = setupDisp.As<IKVTCompany>();
    // The account alone, as the paycheck asks for it.
    auto accountOf = [&](const char* kind, const char* cc1) {
        BSTR b = nullptr;
        EXPECT_EQ(setup->FindTransferAccount(Bstr(kind), Day(2024, 3, 1), Bstr(cc1), Bstr(""), Bstr(""), Bstr(""),
                                             Bstr(""), Bstr(""), Bstr(""), &b),
                  S_OK);
        return Take(b);
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accountOf(c.kind, c.cc1), c.account) << c.kind << " " << c.cc1;
        Ptr<IKVTEntity> found;
        ASSERT_EQ(setup->FindTransfer(Bstr(c.kind), Day(2024, 3, 1), Bstr(c.cc1), Bstr(""), Bstr(""), Bstr(""),
                                      Bstr(""), Bstr(""), Bstr(""), found.out()),
                  S_OK);
        if (!*c.account) {
            EXPECT_FALSE(found) << c.kind;
            continue;
        }
        ASSERT_TRUE(found) << c.kind << " " << c.cc1;
        BSTR b = nullptr;
        ASSERT_EQ(found.As<IKVTTransfer>()->get_AccountId(&b), S_OK);
        EXPECT_EQ(Take(b), c.account) << c.kind << " " << c.cc1;
    }
    // A question asked again answers alike, with a record of its own, until the table changes.
    auto found = [&](const char* cc1) {
        Ptr<IKVTEntity> row;
        EXPECT_EQ(setup->FindTransfer(Bstr("Paychecks"), Day(2024, 3, 1), Bstr(cc1), Bstr(""), Bstr(""), Bstr(""),
                                      Bstr(""), Bstr(""), Bstr(""), row.out()),
                  S_OK);
        return row;
    };
    auto account = [](IKVTEntity* row) {
        BSTR b = nullptr;
        EXPECT_EQ(row->get_Field(Bstr("accountId"), &b), S_OK);
        return Take(b);
    };
    Ptr<IKVTEntity> first = found("100");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->put_Field(Bstr("accountId"), Bstr("CHANGED")), S_OK);
    EXPECT_EQ(account(found("100").get()), "TST-CHK");
    EXPECT_EQ(accountOf("Paychecks", "100"), "TST-CHK") << "a copy's change is its own";
    RunSql("INSERT INTO CTransfer (co, kind, startDate, cc1, accountId) "
           "VALUES ('TST', 'Paychecks', '2020-01-01', '100', 'TST-100')");
    EXPECT_EQ(accountOf("Paychecks", "100"), "TST-100");
    EXPECT_EQ(account(found("100").get()), "TST-100");
    EXPECT_EQ(account(found("200").get()), "TST-SB");
    auto accounts = Coll(&IKVTCompany::get_BankAccounts);
    LONG type = -1;
    ASSERT_EQ(ItemByKey<IKVTCBankAccount>(accounts.get(), "TST-SB")->get_AccountType(&type), S_OK);
    EXPECT_EQ(type, 1);
}

TEST_F(PaySetup, AgenciesSayWhenACheckIsDue) {
    auto agencies = Coll(&IKVTCompany::get_Agencies);
    struct Case {
        const char* agency;
        DATE last, check;
        LONG due;  // 1 due, 2 not
    } cases[] = {
        {"UWAY", 0, Day(2024, 1, 5), 1},                 // the first week of the month
        {"UWAY", 0, Day(2024, 1, 19), 2},                // the third week
        {"UWAY", Day(2024, 1, 5), Day(2024, 1, 5), 2},   // already paid for this payroll
        {"CASDU", Day(2024, 1, 12), Day(2024, 1, 19), 1},  // every payroll
        {"SELF", 0, Day(2024, 1, 5), 2},                 // never by check
    };
    for (const auto& c : cases) {
        auto agency = ItemByKey<IKVTCAgency>(agencies.get(), c.agency);
        ASSERT_EQ(agency->put_lastCheckDate(c.last), S_OK);
        LONG due = 0;
        ASSERT_EQ(agency->IsTimeForCheck(c.check, c.check - 6, c.check, &due), S_OK) << c.agency;
        EXPECT_EQ(due, c.due) << c.agency << " on " << c.check;
    }
    LONG marking = -1;
    ASSERT_EQ(ItemByKey<IKVTCAgency>(agencies.get(), "CASDU")->get_voidMarking(&marking), S_OK);
    EXPECT_EQ(marking, 0);
}

// ---------------------------------------------------------------------------------------------
// The service-bureau ledger.
// ---------------------------------------------------------------------------------------------

TEST_F(PaySetup, LedgerRecordsChecksAndReversesAVoidOnce) {
    Ptr<IDispatch> disp;
    ASSERT_EQ(company_->get_SBGL(disp.out()), S_OK);
    auto ledger = disp.As<IKVTSBGL>();
    ASSERT_TRUE(ledger);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 10452;
    ASSERT_EQ(ledger->AddCheckEntry(Bstr("CHK-1"), Bstr("TST"), Bstr("TST-2024-02"), Day(2024, 1, 19), 1234.565,
                                    Bstr("TST-SB"), number, Bstr("Quill, Ada"), Bstr(""), 0, Bstr("")),
              S_OK);
    EXPECT_DOUBLE_EQ(std::stod(QueryText("SELECT amount FROM SBGLEntry WHERE Trans = 'CHK-1'")), 1234.57);
    EXPECT_EQ(QueryText("SELECT checkNumber FROM SBGLEntry WHERE Trans = 'CHK-1'"), "10452");
    EXPECT_EQ(QueryText("SELECT name FROM SBGLEntry WHERE Trans = 'CHK-1'"), "Quill, Ada");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ledger->VoidCheck(Bstr("VOID-1"), Bstr("CHK-1")), S_OK);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry WHERE entryType = 'Void'"), "1") << "a void reverses once";
    EXPECT_DOUBLE_EQ(std::stod(QueryText("SELECT SUM(amount) FROM SBGLEntry WHERE co = 'TST'")), 0);
    // The procedure the commit calls by name does the same.
    RunSql("KVT_EPaycheck_SBGL_Void 'VOID-1', 'CHK-1'");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry"), "2");
    // A check without its Trans is refused and writes nothing.
    EXPECT_EQ(ledger->AddCheckEntry(Bstr(""), Bstr("TST"), Bstr(""), Day(2024, 1, 19), 10, Bstr(""), number,
                                    Bstr(""), Bstr(""), 0, Bstr("")),
              E_INVALIDARG);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry"), "2");
}

// ---------------------------------------------------------------------------------------------
// The script runner's events and calculation codes.
// ---------------------------------------------------------------------------------------------

TEST_F(PaySetup, ScriptRunnerRunsCalculationCodesAndEvents) {
    ASSERT_EQ(company_->put_Script(Bstr("Sub S_Mark(oSystem, oCompany, oEmployee, oPaycheck, oLine, oRecord)\n"
                                        "  oLine.Field(\"description\") = \"marked by \" & oRecord.Field(\"jobCode\")\n"
                                        "End Sub\n"
                                        "Sub S_Boom(oSystem, oCompany, oEmployee, oPaycheck, oLine, oRecord)\n"
                                        "  x = 1 / 0\n"
                                        "End Sub\n"
                                        "Sub EPaycheck_PreCalc(oSystem, oCompany, oEmployee, oPaycheck)\n"
                                        "  oPaycheck.Field(\"description\") = oCompany.co & \" event\"\n"
                                        "End Sub\n")),
              S_OK);
    Ptr<IDispatch> disp;
    ASSERT_EQ(company_->get_ScriptRunner(disp.out()), S_OK);
    auto runner = disp.As<IKVTSVBScript>();
    auto jobs = Coll(&IKVTCompany::get_Jobs);
    auto line = ItemByKey<IKVTEntity>(jobs.get(), "BAKER");
    auto record = ItemByKey<IKVTEntity>(jobs.get(), "BAKER");
    ASSERT_EQ(runner->RunCalcCode(Bstr("S_Mark"), system_.get(), company_.get(), nullptr, nullptr, line.get(),
                                  record.get()),
              S_OK);
    EXPECT_EQ(FieldText(line.get(), "description"), "marked by BAKER");
    EXPECT_EQ(runner->RunCalcCode(Bstr("S_None"), system_.get(), company_.get(), nullptr, nullptr, line.get(),
                                  nullptr),
              S_FALSE)
        << "a code the script does not define leaves the line as it is";
    EXPECT_TRUE(FAILED(runner->RunCalcCode(Bstr("S_Boom"), system_.get(), company_.get(), nullptr, nullptr,
                                           line.get(), nullptr)));
    BSTR b = nullptr;
    ASSERT_EQ(company_->get_LastError(&b), S_OK);
    EXPECT_EQ(Take(b).rfind("Script error in S_Boom: ", 0), 0u);
    ASSERT_EQ(runner->FireEvent(Bstr("EPaycheck_PreCalc"), system_.get(), company_.get(), nullptr, line.get()), S_OK);
    EXPECT_EQ(FieldText(line.get(), "description"), "TST event");
    EXPECT_EQ(runner->FireEvent(Bstr("EPaycheck_PostCalc"), system_.get(), company_.get(), nullptr, line.get()),
              S_FALSE);
    // One runner per company object.
    Ptr<IDispatch> again;
    ASSERT_EQ(company_->get_ScriptRunner(again.out()), S_OK);
    EXPECT_EQ(again.get(), disp.get());
}

// ---------------------------------------------------------------------------------------------
// The paycheck extension, on a paycheck made of host objects.
// ---------------------------------------------------------------------------------------------

struct FakeLine {
    std::string det, detCode, comment;
    double hours = 0, rate = 0, amount = 0;
    LONG dropped = 0, dirDep = 0;
};

class FakePaycheck {
public:
    std::vector<std::shared_ptr<FakeLine>> lines;
    double net = 0;
    std::string co = "TST";
    std::vector<std::string> warnings;

    void Add(const char* det, const char* code, double hours, double rate, double amount, LONG dirDep = 0) {
        auto l = std::make_shared<FakeLine>();
        l->det = det;
        l->detCode = code;
        l->hours = hours;
        l->rate = rate;
        l->amount = amount;
        l->dirDep = dirDep;
        lines.push_back(l);
    }

    // The paycheck and a progress object, each with one reference for the caller.
    IDispatch* Paycheck() {
        auto* p = new vosk::script::HostObject();
        p->add(u"NetPay", [this](std::vector<VARIANT*>&, VARIANT* r, WORD) { return Out(r, net); });
        p->add(u"Field", [this](std::vector<VARIANT*>&, VARIANT* r, WORD) {
            r->vt = VT_BSTR;
            r->bstrVal = vosk::AllocBstrFromAnsi(co);
            return S_OK;
        });
        p->add(u"Details", [this](std::vector<VARIANT*>&, VARIANT* r, WORD) {
            r->vt = VT_DISPATCH;
            r->pdispVal = Details();
            return S_OK;
        });
        p->add(u"AddTransaction", [this](std::vector<VARIANT*>& a, VARIANT*, WORD) {
            Add("E", Text(a[1]).c_str(), Num(a[2]), 0, Num(a[3]));
            if (a.size() > 4 && a[4]->vt == (VT_BYREF | VT_I4)) *a[4]->plVal = static_cast<LONG>(lines.size() - 1);
            return S_OK;
        });
        return p;
    }
    IDispatch* Progress() {
        auto* p = new vosk::script::HostObject();
        p->add(u"AddWarning", [this](std::vector<VARIANT*>& a, VARIANT*, WORD) {
            warnings.push_back(Text(a[0]));
            return S_OK;
        });
        return p;
    }

private:
    static HRESULT Out(VARIANT* r, double v) {
        r->vt = VT_R8;
        r->dblVal = v;
        return S_OK;
    }
    static std::string Text(VARIANT* v) {
        VARIANT* s = v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v;
        return s->vt == VT_BSTR ? vosk::BstrToAnsi(s->bstrVal) : std::string();
    }
    static double Num(VARIANT* v) {
        VARIANT r;
        VariantInit(&r);
        VariantChangeType(&r, v, 0, VT_R8);
        return r.dblVal;
    }
    IDispatch* Details() {
        auto* d = new vosk::script::HostObject();
        d->add(u"Count", [this](std::vector<VARIANT*>&, VARIANT* r, WORD) {
            return Out(r, static_cast<double>(lines.size()));
        });
        d->add(u"ItemByIx", [this](std::vector<VARIANT*>& a, VARIANT* r, WORD) {
            auto i = static_cast<std::size_t>(Num(a[0]));
            if (i >= lines.size()) return E_INVALIDARG;
            r->vt = VT_DISPATCH;
            r->pdispVal = Line(lines[i]);
            return S_OK;
        });
        return d;
    }
    static IDispatch* Line(std::shared_ptr<FakeLine> l) {
        auto* o = new vosk::script::HostObject();
        auto text = [](std::string FakeLine::*m, std::shared_ptr<FakeLine> line) {
            return [m, line](std::vector<VARIANT*>& a, VARIANT* r, WORD flags) {
                if (flags & DISPATCH_PROPERTYPUT) {
                    (*line).*m = Text(a.back());
                    return S_OK;
                }
                r->vt = VT_BSTR;
                r->bstrVal = vosk::AllocBstrFromAnsi((*line).*m);
                return S_OK;
            };
        };
        auto number = [](double FakeLine::*m, std::shared_ptr<FakeLine> line) {
            return [m, line](std::vector<VARIANT*>& a, VARIANT* r, WORD flags) {
                if (flags & DISPATCH_PROPERTYPUT) {
                    (*line).*m = Num(a.back());
                    return S_OK;
                }
                return Out(r, (*line).*m);
            };
        };
        auto flag = [](LONG FakeLine::*m, std::shared_ptr<FakeLine> line) {
            return [m, line](std::vector<VARIANT*>& a, VARIANT* r, WORD flags) {
                if (flags & DISPATCH_PROPERTYPUT) {
                    (*line).*m = static_cast<LONG>(Num(a.back()));
                    return S_OK;
                }
                return Out(r, (*line).*m);
            };
        };
        o->add(u"det", text(&FakeLine::det, l));
        o->add(u"detCode", text(&FakeLine::detCode, l));
        o->add(u"Comment", text(&FakeLine::comment, l));
        o->add(u"hours", number(&FakeLine::hours, l));
        o->add(u"rate", number(&FakeLine::rate, l));
        o->add(u"amount", number(&FakeLine::amount, l));
        o->add(u"IsDropped", flag(&FakeLine::dropped, l));
        o->add(u"IsDirDep", flag(&FakeLine::dirDep, l));
        return o;
    }
};

TEST_F(PaySetup, NegativePaycheckDropsDeductionsLastFirstUntilTheNetIsNotNegative) {
    auto ext = Create<IKVTEPaycheckExtension>("VuvEvevaderiz.EPaycheckExtension");
    ASSERT_TRUE(ext);
    FakePaycheck check;
    check.Add("E", "REG", 40, 10, 400);
    check.Add("D", "401K", 0, 0, 20);
    check.Add("D", "MED", 0, 0, 45);
    check.Add("D", "PPD22", 0, 0, 100, 1);
    check.Add("D", "UW", 0, 0, 5);
    check.Add("T", "FIT", 0, 0, 360);
    check.net = -30;
    Ptr<IDispatch> paycheck(check.Paycheck()), progress(check.Progress());
    ASSERT_EQ(ext->HandleNegativePaycheck(paycheck.get(), progress.get()), S_OK);
    std::vector<LONG> dropped;
    for (const auto& l : check.lines) dropped.push_back(l->dropped);
    EXPECT_EQ(dropped, (std::vector<LONG>{0, 0, 1, 0, 1, 0})) << "UW, then MED; the direct deposit stays";
    ASSERT_EQ(check.warnings.size(), 2u);
    EXPECT_EQ(check.warnings[0], "Deduction UW of 5.00 was not taken: the net pay would be below zero.");
    EXPECT_EQ(check.warnings[1], "Deduction MED of 45.00 was not taken: the net pay would be below zero.");

    // A net of zero or more is left alone; a paycheck object without a net is a failure.
    FakePaycheck fine;
    fine.Add("D", "UW", 0, 0, 5);
    fine.net = 0;
    Ptr<IDispatch> finePaycheck(fine.Paycheck());
    ASSERT_EQ(ext->HandleNegativePaycheck(finePaycheck.get(), nullptr), S_OK);
    EXPECT_EQ(fine.lines[0]->dropped, 0);
    auto* empty = new vosk::script::HostObject();
    Ptr<IDispatch> notAPaycheck(empty);
    EXPECT_TRUE(FAILED(ext->HandleNegativePaycheck(notAPaycheck.get(), nullptr)));
    EXPECT_NE(LastErrorText().find("NetPay"), std::string::npos);
}

TEST_F(PaySetup, AccrualUsageAdjustmentMovesUnpaidTimeToTheUnpaidCode) {
    auto ext = Create<IKVTEPaycheckExtension>("VuvEvevaderiz.EPaycheckExtension");
    vosk::fixtures::AddCodeGroup("TST", "VACUSE", {"E:VAC"});
    struct Case {
        const char* usage;
        double hours, dollars;
        SHORT dollarsFlag;
        // after: the two VAC lines (hours, amount) and the unpaid lines added (hours, amount)
        std::vector<double> after;
    } cases[] = {
        {"EVAC", 6, 0, 0, {6, 120, 0, 0, 4, 80, 2, 40}},
        {"VACUSE", 6, 0, 0, {6, 120, 0, 0, 4, 80, 2, 40}},
        {"EVAC", 0, 50, 1, {8, 160, 1.5, 30, 2.5, 50}},
    };
    for (const auto& c : cases) {
        FakePaycheck check;
        check.Add("E", "REG", 32, 20, 640);
        check.Add("E", "VAC", 8, 20, 160);
        check.Add("E", "VAC", 4, 20, 80);
        Ptr<IDispatch> paycheck(check.Paycheck());
        ASSERT_EQ(ext->AdjustAccrualUsage(paycheck.get(), Bstr(c.usage), c.hours, c.dollars, c.dollarsFlag,
                                          Bstr("UNPD"), Bstr("Usage Adj")),
                  S_OK)
            << LastErrorText();
        std::vector<double> after;
        for (std::size_t i = 1; i < check.lines.size(); ++i) {
            after.push_back(check.lines[i]->hours);
            after.push_back(check.lines[i]->amount);
        }
        EXPECT_EQ(after, c.after) << c.usage << " " << c.dollarsFlag;
        EXPECT_EQ(check.lines[0]->hours, 32) << "regular pay is not usage";
        for (std::size_t i = 3; i < check.lines.size(); ++i) {
            EXPECT_EQ(check.lines[i]->detCode, "UNPD");
            EXPECT_EQ(check.lines[i]->comment, "Usage Adj");
        }
    }
    // More unpaid time than the usage lines hold changes nothing and fails.
    FakePaycheck check;
    check.Add("E", "VAC", 8, 20, 160);
    Ptr<IDispatch> paycheck(check.Paycheck());
    EXPECT_EQ(ext->AdjustAccrualUsage(paycheck.get(), Bstr("EVAC"), 12, 0, 0, Bstr("UNPD"), Bstr("Negative Adj")),
              E_FAIL);
    EXPECT_EQ(check.lines.size(), 1u);
    EXPECT_EQ(check.lines[0]->hours, 8);
    EXPECT_EQ(ext->AdjustAccrualUsage(paycheck.get(), Bstr("EVAC"), 1, 0, 0, Bstr(""), Bstr("")), E_INVALIDARG);
}

}  // namespace
