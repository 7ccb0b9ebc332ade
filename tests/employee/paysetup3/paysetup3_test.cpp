// Direct-deposit accounts, automatic pays, labor allocations and labor distribution rows in the
// small company's world: the records find their company, employee and system object through the
// registered components, and the labor rows are written to the world's database.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "employee/paysetup/DepositAllocationRules.h"
#include "employee/paysetup/EAutoPay.h"
#include "employee/paysetup/EDept.h"
#include "employee/paysetup/EDirDep.h"
#include "employee/paysetup/ELaborDist.h"
#include "employee/paysetup/ELaborDistCollection.h"
#include "employee/runtime/VoskEmployee.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

using vosk::test::Day;

using vosk::test::Take;

std::string ThreadErrorText() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return "<none>";
    BSTR b = nullptr;
    info->GetDescription(&b);
    info->Release();
    return Take(b);
}

// A new object of class T with one reference, released at the end of the test.
template <class T>
class Obj {
public:
    Obj() {
        CComObject<T>* p = nullptr;
        EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
        p->AddRef();
        p_ = p;
    }
    ~Obj() { p_->Release(); }
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    T& rec() { return *p_; }
    IKVTEntity* entity() { return p_; }
    T* operator->() { return p_; }

    void Put(const char* field, const char* value) {
        ASSERT_EQ(entity()->put_Field(_bstr_t(field), _bstr_t(value)), S_OK) << field;
    }
    void PutDate(const char* field, DATE value) {
        ASSERT_EQ(entity()->put_FieldDate(_bstr_t(field), value), S_OK) << field;
    }
    void PutDouble(const char* field, double value) {
        ASSERT_EQ(entity()->put_FieldDouble(_bstr_t(field), value), S_OK) << field;
    }
    void PutFlag(const char* field, LONG value) {
        ASSERT_EQ(entity()->put_FieldBool(_bstr_t(field), value), S_OK) << field;
    }
    std::string Get(const char* field) {
        BSTR b = nullptr;
        EXPECT_EQ(entity()->get_Field(_bstr_t(field), &b), S_OK) << field;
        return Take(b);
    }
    DATE GetDate(const char* field) {
        DATE d = -1;
        EXPECT_EQ(entity()->get_FieldDate(_bstr_t(field), &d), S_OK) << field;
        return d;
    }
    double GetDouble(const char* field) {
        double d = -1;
        EXPECT_EQ(entity()->get_FieldDouble(_bstr_t(field), &d), S_OK) << field;
        return d;
    }

private:
    T* p_ = nullptr;
};

// One world for the suite: a runtime home with the components and this program registered, the
// small company "TST" (prenote period 10 days, captions Department and Location, default start
// date for new records 2024-01-01). Tests that change the company put it back.
class PaySetup3Test : public testing::Test {
protected:
    static void SetUpTestSuite() { world_.Start(); }
    static void TearDownTestSuite() { world_.Stop(); }
    // A world that could not be built fails every test rather than skipping it.
    void SetUp() override { ASSERT_TRUE(world_.ready()); }
    void TearDown() override { vosk::SetClockForTesting({}); }

    // An account of employee 100, in force from 2020 on.
    static void Account(Obj<CEDirDep>& a) {
        a.Put("co", "TST");
        a.Put("ID", "100");
        a.PutDate("startDate", Day(2020, 1, 1));
        a.PutDate("endDate", Day(2100, 12, 31));
    }

    static inline vosk::test::EmployeeServerWorld world_;
};

// ------------------------------------------------------------------------------ direct deposit
TEST_F(PaySetup3Test, AmountCodesAnswerExactlyOneForm) {
    struct Case {
        const char* code;
        LONG flat, percentage, leaveFlat;
    } cases[] = {
        {"", 1, 0, 0},      {"Flat", 1, 0, 0}, {"%", 0, 1, 0},
        {"Flat-", 0, 0, 1}, {"flat", 0, 0, 0}, {"Other", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Obj<CEDirDep> a;
        a.Put("amountCode", c.code);
        LONG flat = -1, pct = -1, leave = -1;
        EXPECT_EQ(payrules::DirDepIsFlat(a.rec(), &flat), S_OK);
        EXPECT_EQ(payrules::DirDepIsPercentage(a.rec(), &pct), S_OK);
        EXPECT_EQ(payrules::DirDepIsLeaveFlat(a.rec(), &leave), S_OK);
        EXPECT_EQ(flat, c.flat) << c.code;
        EXPECT_EQ(pct, c.percentage) << c.code;
        EXPECT_EQ(leave, c.leaveFlat) << c.code;
    }
    Obj<CEDirDep> a;
    EXPECT_EQ(payrules::DirDepIsFlat(a.rec(), nullptr), E_POINTER);
}

TEST_F(PaySetup3Test, PrenoteWaitingPeriodDecidesWhenDepositsBegin) {
    struct Case {
        int period;
        DATE start, prenote, check;
        LONG expected;
    } cases[] = {
        {10, Day(2020, 1, 1), Day(2024, 1, 1), Day(2024, 1, 10), 0},   // day 9 of 10
        {10, Day(2020, 1, 1), Day(2024, 1, 1), Day(2024, 1, 11), 1},   // the period is over
        {10, Day(2020, 1, 1), 0, Day(2024, 1, 11), 0},                 // no prenote: never yet
        {10, Day(2020, 1, 1), Day(1949, 12, 31), Day(2030, 1, 1), 0},  // before 1950 counts as none
        {10, Day(2025, 1, 1), Day(2000, 1, 1), Day(2024, 6, 1), 0},    // not in force yet
        {0, Day(2020, 1, 1), 0, Day(2024, 1, 11), 1},                  // no waiting period
    };
    for (const Case& c : cases) {
        RunSql("UPDATE Company SET prenotePeriod = " + std::to_string(c.period) + " WHERE co = 'TST'");
        Obj<CEDirDep> a;
        Account(a);
        a.PutDate("startDate", c.start);
        if (c.prenote) a.PutDate("prenoteDate", c.prenote);
        payrules::RecordLinks links;
        LONG due = -1;
        ASSERT_EQ(payrules::DirDepIsTimeForEvent(a.rec(), links, c.check, &due), S_OK);
        EXPECT_EQ(due, c.expected) << c.period << " prenote " << c.prenote << " check " << c.check;
    }
    RunSql("UPDATE Company SET prenotePeriod = 10 WHERE co = 'TST'");
}

TEST_F(PaySetup3Test, ValidationOfRoutingAndAccountNumbers) {
    struct Case {
        LONG international;
        const char* transit;
        const char* foreign;
        const char* account;
        int verdict;
        const char* error;
        const char* extended;
        const char* transitAfter;
    } cases[] = {
        {0, "121000358", "", "55", 1, "", "", "121000358"},
        {0, "123456789", "", "", 0,
         "The bank transit number 123456789 is invalid.\nThe account number cannot be left blank.\n",
         "transit,account,", "123456789"},
        {0, "", "", "55", 0, "The bank transit number cannot be left blank.\n", "transit,", ""},
        {1, "", "", "55", 0, "The foreign account identifier cannot be left blank.\n",
         "foreignRoutingNumber,", "000000000"},
        {1, "", "DE89370400440532013000", "", 0, "The account number cannot be left blank.\n", "account,",
         "000000000"},
        {1, "123456789", "DE89370400440532013000", "55", 1, "", "", "123456789"},  // not checked abroad
        // A bank file carries 17 characters of account; blanks and "*" do not count.
        {0, "121000358", "", "12345678901234567890", 0,
         "The account number 12345678901234567890 of employee 100 is longer than 17 characters.\n", "account,",
         "121000358"},
        {0, "121000358", "", "1234 5678 9012 3456 7", 1, "", "", "121000358"},
        {0, "121000359", "", "55", 0, "The bank transit number 121000359 is invalid.\n", "transit,", "121000359"},
        {1, "", "DE89", "DE89370400440532013000", 1, "", "", "000000000"},  // an IAT entry carries 35
    };
    for (const Case& c : cases) {
        Obj<CEDirDep> a;
        Account(a);
        a.PutFlag("isInternational", c.international);
        a.Put("transit", c.transit);
        a.Put("foreignRoutingNumber", c.foreign);
        a.Put("account", c.account);
        a->LastError = "stale";
        int verdict = -1;
        ASSERT_EQ(payrules::DirDepCanSaveChanges(a.rec(), &verdict), S_OK);
        EXPECT_EQ(verdict, c.verdict) << c.transit << "/" << c.account;
        EXPECT_EQ(std::string(a->LastError), c.error) << c.transit << "/" << c.account;
        EXPECT_EQ(std::string(a->LastErrorExtended), c.extended) << c.transit << "/" << c.account;
        EXPECT_EQ(a.Get("transit"), c.transitAfter);
    }
}

TEST_F(PaySetup3Test, BankOfTheRoutingNumberComesFromTheSystem) {
    Obj<CEDirDep> a;
    Account(a);
    a.Put("transit", "121000358");
    payrules::RecordLinks links;
    IKVTEntity* bank = nullptr;
    ASSERT_EQ(payrules::DirDepSBank(a.rec(), links, &bank), S_OK);
    ASSERT_NE(bank, nullptr);
    BSTR key = nullptr;
    bank->get_KeyFieldValue(&key);
    EXPECT_EQ(Take(key), "121000358");
    bank->Release();

    a.Put("transit", "999999999");
    bank = reinterpret_cast<IKVTEntity*>(1);
    EXPECT_EQ(payrules::DirDepSBank(a.rec(), links, &bank), E_POINTER);
    EXPECT_EQ(bank, nullptr);
}

TEST_F(PaySetup3Test, NewAccountDefaults) {
    Obj<CEDirDep> a;
    Account(a);
    payrules::RecordLinks links;
    ASSERT_EQ(payrules::DirDepApplyDefaults(a.rec(), links), S_OK);
    // The company's option names no rule of its own: its default start date applies.
    EXPECT_EQ(a.GetDate("startDate"), Day(2024, 1, 1));
    EXPECT_EQ(a.GetDate("endDate"), Day(2100, 12, 31));
    EXPECT_EQ(a.Get("checking"), "1");
    BSTR desc = nullptr;
    ASSERT_EQ(payrules::GetEmployee(a.rec(), links)->get_DescFieldValue(&desc), S_OK);
    EXPECT_EQ(a.Get("nameOnAccount"), Take(desc));

    // "current date" in any letter case: today at midnight.
    RunSql("UPDATE Company SET newRecordStartDateOption = 'current date' WHERE co = 'TST'");
    vosk::SetClockForTesting([] { return Day(2024, 3, 5) + 0.75; });
    Obj<CEDirDep> b;
    Account(b);
    payrules::RecordLinks links2;
    ASSERT_EQ(payrules::DirDepApplyDefaults(b.rec(), links2), S_OK);
    EXPECT_EQ(b.GetDate("startDate"), Day(2024, 3, 5));
    RunSql("UPDATE Company SET newRecordStartDateOption = 'Today' WHERE co = 'TST'");
}

// ------------------------------------------------------------------------------ automatic pay
TEST_F(PaySetup3Test, DetAndCodeJoinsAndSplitsKindAndCode) {
    Obj<CEAutoPay> p;
    p.Put("det", "E");
    p.Put("detCode", "GTL");
    VARIANT v;
    ASSERT_EQ(payrules::AutoPayGetDetAndCode(p.rec(), &v), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(vosk::BstrToAnsi(v.bstrVal), "EGTL");
    VariantClear(&v);

    struct Case {
        const char* text;
        const char* det;
        const char* detCode;
    } cases[] = {{"EGTL", "E", "GTL"}, {"D401K", "D", "401K"}, {"E", "", ""}, {"", "", ""}, {"TX", "T", "X"}};
    for (const Case& c : cases) {
        p.Put("det", "Q");
        p.Put("detCode", "OLD");
        _variant_t text(c.text);
        ASSERT_EQ(payrules::AutoPayPutDetAndCode(p.rec(), text), S_OK) << c.text;
        EXPECT_EQ(p.Get("det"), c.det) << c.text;
        EXPECT_EQ(p.Get("detCode"), c.detCode) << c.text;
    }

    // Only a text is taken; a number changes nothing.
    p.Put("det", "E");
    p.Put("detCode", "GTL");
    _variant_t number(static_cast<LONG>(12));
    EXPECT_EQ(payrules::AutoPayPutDetAndCode(p.rec(), number), E_FAIL);
    EXPECT_EQ(p.Get("det"), "E");
    EXPECT_EQ(p.Get("detCode"), "GTL");

    EXPECT_TRUE(payrules::AutoPayIsDetAndCode("DetAndCode"));
    EXPECT_FALSE(payrules::AutoPayIsDetAndCode("detCode"));
}

TEST_F(PaySetup3Test, DetAndCodeTypePrecisionAndDirtiness) {
    Obj<CEAutoPay> p;
    LONG type = 0, codeType = -1;
    ASSERT_EQ(payrules::AutoPayDetAndCodeType(p.rec(), &type), S_OK);
    ASSERT_EQ(p.entity()->get_FieldType(_bstr_t("detCode"), &codeType), S_OK);
    EXPECT_EQ(type, codeType);
    double precision = 0, det = 0, code = 0;
    ASSERT_EQ(payrules::AutoPayDetAndCodePrecision(p.rec(), &precision), S_OK);
    p.entity()->get_FieldPrecision(_bstr_t("det"), &det);
    p.entity()->get_FieldPrecision(_bstr_t("detCode"), &code);
    EXPECT_EQ(precision, det + code);
    EXPECT_GT(precision, 0);

    int dirty = -1;
    ASSERT_EQ(payrules::AutoPayDetAndCodeDirty(p.rec(), &dirty), S_OK);
    EXPECT_EQ(dirty, 0);
    p.Put("detCode", "REG");
    ASSERT_EQ(payrules::AutoPayDetAndCodeDirty(p.rec(), &dirty), S_OK);
    EXPECT_EQ(dirty, 1);
}

TEST_F(PaySetup3Test, DetailCodeMustBeOneOfTheCompanys) {
    struct Case {
        const char* det;
        const char* detCode;
        int verdict;
        const char* error;
    } cases[] = {
        {"E", "REG", 1, ""},
        {"E", "", 0, "You cannot save a blank earning code\n"},
        {"E", "XYZ", 0, "XYZ is an invalid earning code\n"},
        {"D", "401K", 1, ""},
        {"D", "", 0, "You cannot save a blank deduction code\n"},
        {"D", "PPD9", 1, ""},  // not looked up
        {"D", "NOPE", 0, "NOPE is an invalid deduction code\n"},
        {"T", "", 0, "You cannot save a blank tax code\n"},
        {"T", "NOPE", 0, "NOPE is an invalid tax code\n"},
        {"e", "NOPE", 1, ""},  // other kinds are stored unchecked
        {"X", "", 1, ""},
    };
    for (const Case& c : cases) {
        Obj<CEAutoPay> p;
        p.Put("co", "TST");
        p.Put("ID", "100");
        p.Put("det", c.det);
        p.Put("detCode", c.detCode);
        payrules::RecordLinks links;
        int verdict = -1;
        ASSERT_EQ(payrules::AutoPayCanSaveChanges(p.rec(), links, &verdict), S_OK);
        EXPECT_EQ(verdict, c.verdict) << c.det << c.detCode;
        EXPECT_EQ(std::string(p->LastError), c.error) << c.det << c.detCode;
        EXPECT_EQ(std::string(p->LastErrorExtended), c.verdict ? "" : "detCode,") << c.det << c.detCode;
    }
}

TEST_F(PaySetup3Test, BalancesAndGoal) {
    Obj<CEAutoPay> p;
    p.PutDouble("goal", 100);
    p.PutDouble("paidTowardsGoal", 90);
    ASSERT_EQ(payrules::AutoPayUpdateBalances(p.rec(), Day(2024, 2, 2), 0), S_OK);
    EXPECT_EQ(p.GetDouble("paidTowardsGoal"), 90);
    EXPECT_EQ(p.GetDate("lastDate"), 0);

    ASSERT_EQ(payrules::AutoPayUpdateBalances(p.rec(), Day(2024, 2, 2), 25), S_OK);
    EXPECT_EQ(p.GetDouble("paidTowardsGoal"), 115);
    EXPECT_EQ(p.GetDate("lastDate"), Day(2024, 2, 2));
    double balance = 0;
    ASSERT_EQ(payrules::AutoPayGetGoalBalance(p.rec(), &balance), S_OK);
    EXPECT_EQ(balance, -15);
    ASSERT_EQ(payrules::AutoPayPutGoalBalance(p.rec(), 30), S_OK);
    EXPECT_EQ(p.GetDouble("paidTowardsGoal"), 70);

    // Without a goal only a frequency keeps the date of the last posting.
    Obj<CEAutoPay> q;
    ASSERT_EQ(payrules::AutoPayUpdateBalances(q.rec(), Day(2024, 2, 2), 5), S_OK);
    EXPECT_EQ(q.GetDate("lastDate"), 0);
    q.Put("frequency", "M1");
    ASSERT_EQ(payrules::AutoPayUpdateBalances(q.rec(), Day(2024, 2, 9), 5), S_OK);
    EXPECT_EQ(q.GetDate("lastDate"), Day(2024, 2, 9));
    EXPECT_EQ(q.GetDouble("paidTowardsGoal"), 0);
}

TEST_F(PaySetup3Test, AutoPayDueOnEveryCheckWithoutAKnownFrequency) {
    struct Case {
        const char* frequency;
        DATE start;
        LONG expected;
    } cases[] = {{"", Day(2020, 1, 1), 1}, {"QQ", Day(2020, 1, 1), 1}, {"", Day(2025, 1, 1), 0}};
    for (const Case& c : cases) {
        Obj<CEAutoPay> p;
        p.Put("co", "TST");
        p.Put("ID", "100");
        p.Put("frequency", c.frequency);
        p.PutDate("startDate", c.start);
        p.PutDate("endDate", Day(2100, 12, 31));
        payrules::RecordLinks links;
        LONG due = -1;
        ASSERT_EQ(payrules::AutoPayIsTimeForEvent(p.rec(), links, Day(2024, 2, 2), Day(2024, 1, 27),
                                                  Day(2024, 2, 2), &due),
                  S_OK);
        EXPECT_EQ(due, c.expected) << c.frequency;
    }
}

TEST_F(PaySetup3Test, CEarnIsTheCompanysEarningCode) {
    Obj<CEAutoPay> p;
    p.Put("co", "TST");
    p.Put("ID", "100");
    p.Put("det", "D");  // not consulted
    p.Put("detCode", "REG");
    payrules::RecordLinks links;
    IKVTEntity* earn = nullptr;
    ASSERT_EQ(payrules::AutoPayCEarn(p.rec(), links, &earn), S_OK);
    BSTR key = nullptr;
    earn->get_KeyFieldValue(&key);
    EXPECT_EQ(Take(key), "REG");
    earn->Release();

    p.Put("detCode", "401K");
    earn = nullptr;
    EXPECT_TRUE(FAILED(payrules::AutoPayCEarn(p.rec(), links, &earn)));
    EXPECT_EQ(earn, nullptr);
}

TEST_F(PaySetup3Test, NewAutoPayAndAllocationRunUntilFurtherNotice) {
    Obj<CEAutoPay> p;
    p.Put("co", "TST");
    p.Put("ID", "100");
    payrules::RecordLinks links;
    ASSERT_EQ(payrules::AutoPayApplyDefaults(p.rec(), links), S_OK);
    EXPECT_EQ(p.GetDate("endDate"), Day(2100, 12, 31));
    EXPECT_GT(p.GetDate("startDate"), Day(1901, 1, 1));

    Obj<CEDept> d;
    d.Put("co", "TST");
    d.Put("ID", "100");
    payrules::RecordLinks links2;
    ASSERT_EQ(payrules::DeptApplyDefaults(d.rec(), links2), S_OK);
    EXPECT_EQ(d.GetDate("endDate"), Day(2100, 12, 31));
    EXPECT_GT(d.GetDate("startDate"), Day(1901, 1, 1));
}

// ------------------------------------------------------------------------------ labor allocation
TEST_F(PaySetup3Test, AllocatedToNamesTheCostCentresByTheCompanysCaptions) {
    struct Case {
        const char* cc1;
        const char* cc2;
        const char* job;
        const char* text;
    } cases[] = {
        {"01", "200", "J7", "Department 01 Location 200 Job Code J7"},
        {"", "200", "", "Location 200 "},
        {"", "", "J7", "Job Code J7"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        Obj<CEDept> d;
        d.Put("co", "TST");
        d.Put("ID", "100");
        d.Put("cc1", c.cc1);
        d.Put("cc2", c.cc2);
        d.Put("jobCode", c.job);
        payrules::RecordLinks links;
        BSTR text = nullptr;
        ASSERT_EQ(payrules::DeptAllocatedTo(d.rec(), links, &text), S_OK);
        EXPECT_EQ(Take(text), c.text);
    }
}

TEST_F(PaySetup3Test, AllocationDescriptionAndDateRule) {
    Obj<CEDept> d;
    d.PutDouble("percentage", 33.5);
    BSTR desc = nullptr;
    ASSERT_EQ(payrules::DeptDescFieldValue(d.rec(), &desc), S_OK);
    EXPECT_EQ(Take(desc), "33.500000");

    struct Case {
        DATE start, end;
        int verdict;
    } cases[] = {{Day(2024, 1, 1), Day(2024, 1, 1), 0},
                 {Day(2024, 1, 2), Day(2024, 1, 1), 0},
                 {Day(2024, 1, 1), Day(2024, 1, 2), 1}};
    for (const Case& c : cases) {
        d.PutDouble("percentage", 250);  // no rule on the share
        d.PutDate("startDate", c.start);
        d.PutDate("endDate", c.end);
        int verdict = -1;
        ASSERT_EQ(payrules::DeptCanSaveChanges(d.rec(), &verdict), S_OK);
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(std::string(d->LastError), c.verdict ? "" : "End Date must be later than Start Date.");
        EXPECT_EQ(std::string(d->LastErrorExtended), c.verdict ? "" : ",endDate");
    }
}

// ------------------------------------------------------------------------------ labor distribution
TEST_F(PaySetup3Test, LaborRowModesChooseTheTable) {
    Obj<CELaborDist> r;
    struct Case {
        LONG mode;
        HRESULT hr;
        LONG modeAfter;
        const char* table;
    } cases[] = {
        {2, S_OK, 2, "ELaborDistPrecalc"},  {1, E_INVALIDARG, 2, "ELaborDistPrecalc"},
        {2, S_OK, 2, "ELaborDistPrecalc"},  {0, S_OK, 0, "ELaborDist"},
        {3, E_INVALIDARG, 0, "ELaborDist"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.entity()->put_Mode(c.mode), c.hr) << c.mode;
        EXPECT_EQ(r->m_nMode, c.modeAfter) << c.mode;
        EXPECT_EQ(std::string(r->TableName), c.table) << c.mode;
    }
    int verdict = 0;
    r->LastError = "stale";
    EXPECT_EQ(payrules::LaborDistCanSaveChanges(r.rec(), &verdict), S_OK);
    EXPECT_EQ(verdict, 1);
    EXPECT_EQ(std::string(r->LastError), "");
    EXPECT_EQ(payrules::LaborDistCanSaveChanges(r.rec(), nullptr), E_POINTER);
}

// Fields stored at once hold what their properties would have written: the same texts (an 8-bit
// text beyond ASCII included), numbers held to the column's scale, a date and a date 0 (none),
// the same dirty marks, and one change counted per field. A field the class lacks or a value of
// another kind than the column keeps leaves the row untouched, for the properties to write.
TEST_F(PaySetup3Test, LaborRowFieldsStoredAtOnceReadAsThePropertiesWriteThem) {
    using W = payrecords::FieldWrite;
    const DATE begin = Day(2024, 2, 5) + 0.5;
    Obj<CELaborDist> put, stored;
    IKVTELaborDist* row = put.operator->();
    ASSERT_EQ(row->put_det(_bstr_t("E")), S_OK);
    ASSERT_EQ(row->put_Comment(_bstr_t("Caf\xe9 cr\xe8me")), S_OK);
    ASSERT_EQ(row->put_cc1(_bstr_t("")), S_OK);
    ASSERT_EQ(row->put_hours(1.23456789), S_OK);
    ASSERT_EQ(row->put_amount(-0.005), S_OK);
    ASSERT_EQ(row->put_beginDate(begin), S_OK);
    ASSERT_EQ(row->put_endDate(0), S_OK);

    const W writes[] = {{"det", W::As::Text, "E", 0},
                        {"comment", W::As::Text, "Caf\xe9 cr\xe8me", 0},
                        {"cc1", W::As::Text, "", 0},
                        {"hours", W::As::Number, nullptr, 1.23456789},
                        {"amount", W::As::Number, nullptr, -0.005},
                        {"beginDate", W::As::Date, nullptr, begin},
                        {"endDate", W::As::Date, nullptr, 0}};
    const std::uint64_t before = stored->Changes();
    ASSERT_EQ(stored->StoreFields(writes, std::size(writes)), S_OK);
    EXPECT_EQ(stored->Changes() - before, std::size(writes));

    for (const char* field : {"det", "comment", "cc1", "hours", "amount", "beginDate", "endDate", "shift"}) {
        VARIANT a, b;
        VariantInit(&a);
        VariantInit(&b);
        ASSERT_EQ(put.entity()->get_FieldV(_bstr_t(field), &a), S_OK) << field;
        ASSERT_EQ(stored.entity()->get_FieldV(_bstr_t(field), &b), S_OK) << field;
        EXPECT_EQ(a.vt, b.vt) << field;
        if (a.vt == b.vt && a.vt == VT_R8) {
            EXPECT_EQ(a.dblVal, b.dblVal) << field;
        } else if (a.vt == b.vt && a.vt == VT_DATE) {
            EXPECT_EQ(a.date, b.date) << field;
        } else if (a.vt == b.vt && a.vt == VT_BSTR) {
            EXPECT_TRUE(vosk::BstrView(a.bstrVal) == vosk::BstrView(b.bstrVal)) << field;
        }
        EXPECT_EQ(put.Get(field), stored.Get(field)) << field;
        LONG dirtyPut = -1, dirtyStored = -1;
        ASSERT_EQ(put.entity()->get_IsDirtyField(_bstr_t(field), &dirtyPut), S_OK) << field;
        ASSERT_EQ(stored.entity()->get_IsDirtyField(_bstr_t(field), &dirtyStored), S_OK) << field;
        EXPECT_EQ(dirtyPut, dirtyStored) << field;
        VariantClear(&a);
        VariantClear(&b);
    }

    const W refused[][2] = {{{"det", W::As::Text, "D", 0}, {"nosuch", W::As::Text, "x", 0}},
                            {{"det", W::As::Text, "D", 0}, {"hours", W::As::Text, "2", 0}},
                            {{"det", W::As::Text, "D", 0}, {"det", W::As::Number, nullptr, 2}}};
    for (const auto& pair : refused) {
        const std::uint64_t count = stored->Changes();
        EXPECT_EQ(stored->StoreFields(pair, 2), S_FALSE) << pair[1].name;
        EXPECT_EQ(stored.Get("det"), "E") << pair[1].name;
        EXPECT_EQ(stored->Changes(), count) << pair[1].name;
    }
}

// A paycheck stand-in under the system object, with a collection of labor rows it owns.
class LaborBatch {
public:
    explicit LaborBatch(const char* trans) : trans_(trans) {
        IKVTEntity* system = nullptr;
        EXPECT_EQ(CoCreateInstance(MakeGuid("6d3f0a11-5b7e-4c55-9a0e-2f1c7e9b4b01"), nullptr, CLSCTX_ALL,
                                   IID_IKVTEntity, reinterpret_cast<void**>(&system)),
                  S_OK);
        system_.Attach(system);
        owner_->put_Parent(system_);
        rows_->ImplPutOwner(owner_.entity());
    }
    // A new row of the paycheck charging `detCode`.
    Obj<CELaborDist>& Add(const char* detCode) {
        auto& r = *added_.emplace_back(std::make_unique<Obj<CELaborDist>>());
        r.Put("Trans", trans_);
        r.Put("calendarId", "TST-2024-02");
        r.Put("CO", "TST");
        r.Put("det", "E");
        r.Put("detCode", detCode);
        r.PutDouble("amount", 100);
        EXPECT_EQ(rows_->ImplAdd(r.entity()), S_OK);
        return r;
    }
    CELaborDistCollection& rows() { return *rows_.operator->(); }
    CString Dsn() {
        BSTR dsn = nullptr;
        EXPECT_EQ(system_->get_DSN(&dsn), S_OK);
        CString text(vosk::BstrToAnsi(dsn).c_str());
        SysFreeString(dsn);
        return text;
    }
    std::string Count() {
        return QueryText("SELECT COUNT(*) FROM ELaborDist WHERE Trans = '" + std::string(trans_) + "'");
    }
    bool AllNew() {
        for (auto& r : added_) {
            LONG isNew = 0;
            r->entity()->get_IsNewObject(&isNew);
            if (!isNew) return false;
        }
        return true;
    }

private:
    struct Coll {
        Coll() {
            CComObject<CELaborDistCollection>* p = nullptr;
            EXPECT_EQ(CComObject<CELaborDistCollection>::CreateInstance(&p), S_OK);
            p->AddRef();
            p_ = p;
        }
        ~Coll() { p_->Release(); }
        CELaborDistCollection* operator->() { return p_; }
        CELaborDistCollection* p_;
    };
    const char* trans_;
    _com_ptr_t<IKVTEntity> system_;
    Obj<CELaborDist> owner_;
    Coll rows_;
    std::vector<std::unique_ptr<Obj<CELaborDist>>> added_;
};

TEST_F(PaySetup3Test, NewLaborRowsAreWrittenByOneBatchAndCountAsStored) {
    LaborBatch batch("6f1c5a2e-0000-4000-8000-000000000001");
    batch.Add("REG");
    batch.Add("OT");
    batch.Add("BON");
    // The batch is the framework's own write: it counts against the table, and is no change from
    // outside for the caches of the process.
    const std::uint64_t writes = vosk::voskole::TableWriteCount("ELaborDist");
    const std::uint64_t outside = vosk::voskole::OutsideChangeCount(batch.Dsn());
    ASSERT_EQ(payrules::SaveNewLaborRowsInOneBatch(batch.rows()), S_OK);
    EXPECT_GT(vosk::voskole::TableWriteCount("ELaborDist"), writes);
    EXPECT_EQ(vosk::voskole::OutsideChangeCount(batch.Dsn()), outside);
    EXPECT_EQ(batch.Count(), "3");
    EXPECT_FALSE(batch.AllNew());
    // Saved rows are stored records now: another save finds no batch to write and nothing to
    // insert again.
    EXPECT_EQ(payrules::SaveNewLaborRowsInOneBatch(batch.rows()), S_FALSE);
    EXPECT_EQ(batch.rows().ImplSave(), S_OK);
    EXPECT_EQ(batch.Count(), "3");
}

TEST_F(PaySetup3Test, AFailingLaborRowLeavesNoneOfTheBatch) {
    RunSql("CREATE UNIQUE INDEX IX_Test_OneREG ON ELaborDist (Trans, detCode)");
    LaborBatch batch("6f1c5a2e-0000-4000-8000-000000000002");
    batch.Add("REG");
    batch.Add("OT");
    auto& third = batch.Add("REG");  // breaks the unique index
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(payrules::SaveNewLaborRowsInOneBatch(batch.rows()), E_FAIL);
    EXPECT_NE(ThreadErrorText().find("Unable to save the labor distribution rows"), std::string::npos);
    EXPECT_EQ(batch.Count(), "0");
    EXPECT_TRUE(batch.AllNew());

    // Mended, the same rows go in once.
    third.Put("detCode", "BON");
    ASSERT_EQ(payrules::SaveNewLaborRowsInOneBatch(batch.rows()), S_OK);
    EXPECT_EQ(batch.Count(), "3");
    RunSql("DROP INDEX IX_Test_OneREG ON ELaborDist");
}

TEST_F(PaySetup3Test, SaveOfTheLaborCollectionIsOneBatch) {
    RunSql("CREATE UNIQUE INDEX IX_Test_OneOT ON ELaborDist (Trans, detCode)");
    LaborBatch batch("6f1c5a2e-0000-4000-8000-000000000009");
    batch.Add("OT");
    batch.Add("REG");
    auto& third = batch.Add("OT");  // breaks the unique index
    EXPECT_EQ(batch.rows().ImplSave(), E_FAIL);
    EXPECT_EQ(batch.Count(), "0");
    EXPECT_TRUE(batch.AllNew());

    third.Put("detCode", "BON");
    EXPECT_EQ(batch.rows().ImplSave(), S_OK);
    EXPECT_EQ(batch.Count(), "3");
    EXPECT_EQ(batch.rows().ImplSave(), S_OK);  // saved rows are not inserted again
    EXPECT_EQ(batch.Count(), "3");
    RunSql("DROP INDEX IX_Test_OneOT ON ELaborDist");
}

TEST_F(PaySetup3Test, LaborRowsOutsideABatchAreLeftToTheRowByRowSave) {
    // A stored row among new ones.
    LaborBatch mixed("6f1c5a2e-0000-4000-8000-000000000003");
    mixed.Add("REG");
    ASSERT_EQ(payrules::SaveNewLaborRowsInOneBatch(mixed.rows()), S_OK);
    mixed.Add("OT");
    EXPECT_EQ(payrules::SaveNewLaborRowsInOneBatch(mixed.rows()), S_FALSE);
    EXPECT_EQ(mixed.Count(), "1");

    // The pre-calculation mode.
    LaborBatch precalc("6f1c5a2e-0000-4000-8000-000000000004");
    precalc.Add("REG");
    precalc.rows().m_nMode = 2;
    EXPECT_EQ(payrules::SaveNewLaborRowsInOneBatch(precalc.rows()), S_FALSE);
    EXPECT_EQ(precalc.Count(), "0");

    // No owner.
    LaborBatch orphan("6f1c5a2e-0000-4000-8000-000000000005");
    orphan.Add("REG");
    orphan.rows().m_pOwner = nullptr;
    EXPECT_EQ(payrules::SaveNewLaborRowsInOneBatch(orphan.rows()), S_FALSE);

    // An empty collection: nothing to write.
    LaborBatch empty("6f1c5a2e-0000-4000-8000-000000000006");
    EXPECT_EQ(payrules::SaveNewLaborRowsInOneBatch(empty.rows()), S_OK);
}

// ------------------------------------------------------------------------------ the classes
// The classes hand their members and framework overrides to the rules above.
TEST_F(PaySetup3Test, ClassesAnswerThroughTheirInterfaces) {
    Obj<CEAutoPay> p;
    IKVTEAutoPay* autoPay = p.operator->();
    ASSERT_EQ(p.entity()->put_FieldV(_bstr_t("DETANDCODE"), _variant_t("EGTL")), S_OK);
    EXPECT_EQ(p.Get("det"), "E");
    EXPECT_EQ(p.Get("detCode"), "GTL");
    BSTR text = nullptr;
    ASSERT_EQ(autoPay->get_detAndCode(&text), S_OK);
    EXPECT_EQ(Take(text), "EGTL");
    EXPECT_EQ(autoPay->put_detAndCode(_bstr_t("D")), S_OK);
    EXPECT_EQ(p.Get("det"), "");
    EXPECT_EQ(p.entity()->put_FieldV(_bstr_t("detAndCode"), _variant_t(static_cast<LONG>(5))), E_FAIL);
    EXPECT_EQ(autoPay->get_RateText(&text), E_NOTIMPL);

    Obj<CEDirDep> a;
    IKVTEDirDep* deposit = a.operator->();
    ASSERT_EQ(deposit->put_amountCode(_bstr_t("%")), S_OK);
    LONG answer = -1;
    ASSERT_EQ(deposit->get_IsPercentage(&answer), S_OK);
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(deposit->put_sequence(3), S_OK);
    ASSERT_EQ(deposit->get_sequence(&answer), S_OK);
    EXPECT_EQ(answer, 3);

    Obj<CEDept> d;
    IKVTEDept* allocation = d.operator->();
    ASSERT_EQ(allocation->put_percentage(50), S_OK);
    ASSERT_EQ(d.entity()->get_DescFieldValue(&text), S_OK);
    EXPECT_EQ(Take(text), "50.000000");

    Obj<CELaborDist> r;
    EXPECT_EQ(r.entity()->put_Mode(2), S_OK);
    EXPECT_EQ(r.entity()->put_Mode(1), E_INVALIDARG);
    LONG mode = -1;
    r.entity()->get_Mode(&mode);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(
        std::string(r->BuildBulkLoadSQL(nullptr, nullptr)).find("ELaborDistPrecalc") != std::string::npos,
        true);
    LONG canSave = 0;
    EXPECT_EQ(r.entity()->get_CanSaveChanges(&canSave), S_OK);
    EXPECT_EQ(canSave, 1);
}

}  // namespace
