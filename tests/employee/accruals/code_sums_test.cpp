// The accrual run's code sums: a code group's hours and amount summed from one read of its members
// and one walk of the paycheck's lines give what the paycheck's own CodeHours and CodeAmount give
// (which ask the group about each line); codes that name no group are left to the paycheck.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "employee/accruals/AccrualEngine.h"
#include "employee/paycheck/EPaycheck.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/comdef.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/held.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::RunSql;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Held;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;

class CodeSumsWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        if (!world_.ready()) return;
        RunSql("DELETE FROM CCodeGroupMember WHERE co = 'TST'\nDELETE FROM CCodeGroup WHERE co = 'TST'");
        // Members as a user may type them: the database compares codes without regard to case
        // or trailing blanks.
        vosk::fixtures::AddCodeGroup("TST", "WORKED", {"E:REG", "e:ot", "E:BON "});
        vosk::fixtures::AddCodeGroup("TST", "LEAVE", {"E:VAC", "E:SICK", "D:401K"});
        vosk::fixtures::AddCodeGroup("TST", "HOLIDAY", {"E:HOL"});
    }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        if (company_) company_->Release();
    }

    EntityPtr Employee() {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    struct Line {
        const char* det;
        const char* code;
        double amount;
        double hours;
        bool dropped;
    };
    static void AddLine(IKVTEPaycheck* paycheck, const Line& l) {
        IKVTCollection* raw = nullptr;
        ASSERT_EQ(paycheck->get_Details(&raw), S_OK);
        CollectionPtr details(raw, false);
        IKVTEntity* item = nullptr;
        ASSERT_EQ(details->NewItem(&item), S_OK);
        DetailPtr line(EntityPtr(item, false));
        ASSERT_EQ(line->put_det(B(l.det)), S_OK);
        ASSERT_EQ(line->put_detCode(B(l.code)), S_OK);
        ASSERT_EQ(line->put_amount(l.amount), S_OK);
        ASSERT_EQ(line->put_hours(l.hours), S_OK);
        if (l.dropped) {
            ASSERT_EQ(line->put_IsDropped(1), S_OK);
        }
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
};

TEST_F(CodeSumsWorld, GroupSumsEqualThePaychecksOwnAndOtherCodesAreLeftToIt) {
    Held<CEPaycheck> paycheck;
    EntityPtr employee = Employee();
    ASSERT_EQ(paycheck->put_Parent(employee), S_OK);
    ASSERT_EQ(paycheck->put_checkDate(Day(2024, 1, 19)), S_OK);
    const Line lines[] = {
        {"E", "REG", 1000.00, 40, false}, {"E", "OT", 75.50, 2, false},  {"E", "BON", 60.125, 0, false},
        {"E", "VAC", 200.00, 8, false},   {"E", "SICK", 100.00, 4, true}, {"D", "401K", 50.00, 0, false},
        {"T", "FIT", 100.00, 0, false},   {"E", "REG", 250.25, 10, false},
    };
    for (const Line& l : lines) AddLine(paycheck.p, l);

    struct Case {
        const char* code;
        bool group;  // summed by the run itself
        double hours;
        double amount;
    } cases[] = {
        {"WORKED", true, 52, 1385.875},  // REG twice, OT and BON
        {"LEAVE", true, 8, 250},         // VAC and the 401K deduction; the dropped SICK line is not counted
        {"HOLIDAY", true, 0, 0},         // a group none of whose codes is on the paycheck
        {"EREG", false, 50, 1250.25},    // no group of the name: the family letter and code
    };
    CAccrualEngine::CodeSums sums(employee);
    for (const Case& c : cases) {
        double hours = -1, amount = -1;
        EXPECT_EQ(sums.Sum(static_cast<IKVTEPaycheck*>(paycheck.p), c.code, &hours, &amount), c.group) << c.code;
        double ownHours = -1, ownAmount = -1;
        ASSERT_TRUE(SUCCEEDED(paycheck->get_CodeHours(B(c.code), &ownHours))) << c.code;
        ASSERT_TRUE(SUCCEEDED(paycheck->get_CodeAmount(B(c.code), &ownAmount))) << c.code;
        EXPECT_DOUBLE_EQ(ownHours, c.hours) << c.code;
        EXPECT_DOUBLE_EQ(ownAmount, c.amount) << c.code;
        if (!c.group) continue;
        EXPECT_EQ(hours, ownHours) << c.code;
        EXPECT_EQ(amount, ownAmount) << c.code;
    }
    // Asked again (the run asks for the hours code of each accrual), the group is not read again,
    // and what the paycheck holds now is summed.
    AddLine(paycheck.p, {"E", "OT", 37.75, 1, false});
    double hours = 0, amount = 0;
    ASSERT_TRUE(sums.Sum(static_cast<IKVTEPaycheck*>(paycheck.p), "WORKED", &hours, &amount));
    EXPECT_DOUBLE_EQ(hours, 53);
    EXPECT_DOUBLE_EQ(amount, 1423.625);
}

// The accrual step reads the payroll's lines at once and lends them to the runs: a paycheck found
// among them is summed from those lines, for every code (group or not), to what the paycheck's own
// CodeHours and CodeAmount answer; a paycheck not among them sums its own lines as before.
TEST_F(CodeSumsWorld, LinesReadForThePayrollSumAsThePaycheckItselfSums) {
    Held<CEPaycheck> paycheck;
    EntityPtr employee = Employee();
    ASSERT_EQ(paycheck->put_Parent(employee), S_OK);
    ASSERT_EQ(paycheck->put_checkDate(Day(2024, 1, 19)), S_OK);
    const Line lines[] = {
        {"E", "REG", 1000.00, 40, false}, {"E", "OT", 75.50, 2, false},     {"E", "BON", 60.125, 0, false},
        {"E", "VAC", 200.00, 8, false},   {"E", "SICK", 100.00, 4, true},   {"D", "401K", 50.00, 0, false},
        {"T", "FIT", 100.00, 0, false},   {"E", "REG", 250.25, 10, false},  {"E", "ot", 10.004, 0.5, false},
    };
    for (const Line& l : lines) AddLine(paycheck.p, l);
    EntityPtr entity(static_cast<IKVTEPaycheck*>(paycheck.p));
    const std::string trans = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    ASSERT_EQ(entity->put_Field(B("TRANS"), B(trans.c_str())), S_OK);

    // The step's read names the paycheck as the database writes the identity.
    vosk::kvtmisc::PayrollLines read;
    std::string written;
    for (char c : trans)
        if (c != '{' && c != '}') written += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Line& l : lines) read.Add(written, {l.det, l.code, l.hours, l.amount, l.dropped});
    read.Add("{00000000-0000-0000-0000-000000000001}", {"E", "REG", 99, 999, false});

    const char* const codes[] = {"WORKED", "LEAVE", "HOLIDAY", "EREG", "EOT", "Eot", "ESICK", "D401K",
                                 "EVAC",   "TFIT",  "EBON",    "E",    "",     "XREG", "ereg"};
    vosk::kvtmisc::PayrollLines::Scope lent(&read);
    CAccrualEngine::CodeSums sums(employee);
    for (const char* code : codes) {
        double hours = -1, amount = -1;
        EXPECT_TRUE(sums.Sum(static_cast<IKVTEPaycheck*>(paycheck.p), code, &hours, &amount)) << code;
        double ownHours = -1, ownAmount = -1;
        ASSERT_TRUE(SUCCEEDED(paycheck->get_CodeHours(B(code), &ownHours))) << code;
        ASSERT_TRUE(SUCCEEDED(paycheck->get_CodeAmount(B(code), &ownAmount))) << code;
        EXPECT_EQ(hours, ownHours) << code;
        EXPECT_EQ(amount, ownAmount) << code;
    }
    // Figures the paycheck gives, stated: REG twice, OT, BON and the lower-case "ot" line.
    double hours = 0, amount = 0;
    ASSERT_TRUE(sums.Sum(static_cast<IKVTEPaycheck*>(paycheck.p), "WORKED", &hours, &amount));
    EXPECT_DOUBLE_EQ(hours, 52.5);
    EXPECT_DOUBLE_EQ(amount, 1395.879);
    ASSERT_TRUE(sums.Sum(static_cast<IKVTEPaycheck*>(paycheck.p), "EREG", &hours, &amount));
    EXPECT_DOUBLE_EQ(hours, 50);
    EXPECT_DOUBLE_EQ(amount, 1250.25);

    // A paycheck the step did not read sums its own lines; without the lent lines, so does this one.
    Held<CEPaycheck> other;
    ASSERT_EQ(other->put_Parent(employee), S_OK);
    AddLine(other.p, {"E", "REG", 80.00, 2, false});
    ASSERT_TRUE(sums.Sum(static_cast<IKVTEPaycheck*>(other.p), "WORKED", &hours, &amount));
    EXPECT_DOUBLE_EQ(amount, 80);
    EXPECT_FALSE(sums.Sum(static_cast<IKVTEPaycheck*>(other.p), "EREG", &hours, &amount));
}

// An object that is not a paycheck, or an owner without a company, leaves every code to the
// paycheck: the run then asks it as before.
TEST_F(CodeSumsWorld, WithoutAPaycheckOrACompanyTheCodeIsLeftToThePaycheck) {
    EntityPtr employee = Employee();
    double hours = -1, amount = -1;
    CAccrualEngine::CodeSums sums(employee);
    EXPECT_FALSE(sums.Sum(employee, "WORKED", &hours, &amount));
    EXPECT_EQ(hours, 0);
    EXPECT_EQ(amount, 0);

    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(employee), S_OK);
    AddLine(paycheck.p, {"E", "REG", 1000.00, 40, false});
    CAccrualEngine::CodeSums orphan(nullptr);
    EXPECT_FALSE(orphan.Sum(static_cast<IKVTEPaycheck*>(paycheck.p), "WORKED", &hours, &amount));
}

}  // namespace
