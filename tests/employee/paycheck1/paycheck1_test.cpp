// Paychecks and their detail lines: owners found or made, modes and tables, every stored field
// through a script, the cached accessors, line numbers and the progress collector.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/EPaycheckCollection.h"
#include "employee/paycheck/EPaycheckDetail.h"
#include "employee/paycheck/EPaycheckDetailsCollection.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/registry/home.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/held.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/run.h"

namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Held;
using vosk::test::NewObject;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;

// COM promises one IUnknown pointer per object whichever interface is asked, so two pointers name
// the same object exactly when their identities are equal. Comparing the interface pointers
// directly could tell one object apart from itself. The result carries no reference and is only
// good for comparing.
IUnknown* Identity(IUnknown* p) {
    IUnknown* u = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u)), S_OK);
    u->Release();  // the objects stay alive through the test's own references
    return u;
}

// Reads a field by name through the general entity interface, so that one helper serves companies,
// employees, calendars and tax rows alike. A failed read is reported with the field's name and
// does not stop the test.
std::string Text(IKVTEntity* e, const char* field) {
    BSTR b = nullptr;
    EXPECT_EQ(e->get_Field(B(field), &b), S_OK) << field;
    return Take(b);
}

// Fixture for the tests that call the objects directly. The aliases below (OwnerTest, ModeTest and
// so on) each name a suite of their own in googletest, so the suite set-up and tear-down run once
// per alias on the one static world, which therefore has to bear being started again after a stop.
// Each test gets its own company object.
class PaycheckWorld : public testing::Test {
protected:
    static void SetUpTestSuite() { world_.Start(); }
    static void TearDownTestSuite() { world_.Stop(); }
    // Only these three tables are emptied between tests, so a test cannot count on this step to
    // undo a change it makes elsewhere, such as in Company. If the world is not ready, the
    // assertion ends the set-up before a company is loaded and googletest skips the test body.
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        RunSql("DELETE FROM ETax; DELETE FROM EPayHist; DELETE FROM EPayHistDetail");
        vosk::test::LoadCompany(&company_);
    }
    // This runs even when the set-up failed, and then company_ is still null. A test that swaps
    // the company must leave here either null or a pointer that owns one reference.
    void TearDown() override {
        if (company_) company_->Release();
    }

    // Employee `id` of the company, with the company as its parent.
    EntityPtr Employee(const char* id = vosk::fixtures::kSmallEmployee1) {
        // GetEntity hands out a reference. The temporary pointer takes it over without adding one
        // (the false), and the conversion to EntityPtr asks for IKVTEntity and holds a reference
        // of its own, so nothing is left to release by hand.
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B(id), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    // Static because the suite functions are static, and inline so that the definition can stand
    // inside the class.
    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
};

// ------------------------------------------------------------------------------ owners

using OwnerTest = PaycheckWorld;

// With no parent given, the paycheck has only its co and ID to find its owners by. The second call
// must return the object the first one made, and that company is a different object from the
// fixture's, although both stand for TST.
TEST_F(OwnerTest, AStandalonePaycheckMakesAndLoadsItsCompanyAndEmployeeOnce) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_co(B("TST")), S_OK);
    ASSERT_EQ(paycheck->put_ID(B("100")), S_OK);
    // A borrowed pointer to another interface of the same object: it adds no reference and is
    // valid only while the held paycheck lives.
    IKVTEPaycheckInterop* interop = paycheck.p;

    IKVTEntity* first = nullptr;
    IKVTEntity* second = nullptr;
    ASSERT_EQ(interop->get_Company(&first), S_OK);
    ASSERT_EQ(interop->get_Company(&second), S_OK);
    // Each getter call hands out its own reference, even when both return the same object, so both
    // pointers are taken over with false and each releases one.
    EntityPtr c1(first, false), c2(second, false);
    EXPECT_EQ(Identity(c1), Identity(c2));
    EXPECT_NE(Identity(c1), Identity(company_));
    EXPECT_EQ(Text(c1, "co"), "TST");

    // The raw pointers can be written over here because c1 and c2 now own the references they
    // held.
    ASSERT_EQ(interop->get_Employee(&first), S_OK);
    ASSERT_EQ(interop->get_Employee(&second), S_OK);
    EntityPtr e1(first, false), e2(second, false);
    EXPECT_EQ(Identity(e1), Identity(e2));
    EXPECT_EQ(Text(e1, "co"), "TST");
    // Starting from -1 makes a call that succeeds without writing its result show up, since 0 is
    // the answer expected.
    LONG isNew = -1;
    ASSERT_EQ(e1->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 0) << "the employee is loaded from its row";
}

// The parent chain is two steps long: paycheck to employee, employee to company_. The test sets
// neither co nor ID, so the owners can only come from that chain, and the identity checks prove
// they are the very objects in it, not fresh ones loaded from the same rows.
TEST_F(OwnerTest, APaycheckUnderItsEmployeeFindsBothOwnersAndMakesNothing) {
    EntityPtr employee = Employee();
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(employee), S_OK);
    IKVTEPaycheckInterop* interop = paycheck.p;
    IKVTEntity* raw = nullptr;
    ASSERT_EQ(interop->get_Employee(&raw), S_OK);
    EntityPtr foundEmployee(raw, false);
    ASSERT_EQ(interop->get_Company(&raw), S_OK);
    EntityPtr foundCompany(raw, false);
    EXPECT_EQ(Identity(foundEmployee), Identity(employee));
    EXPECT_EQ(Identity(foundCompany), Identity(company_));
}

// The calendar entry is looked up by calendarId alone, its detail by calendarId and batch
// together. The links are worked out from the current fields: after calendarId changes, the detail
// that was found a moment ago is no longer given out.
TEST_F(OwnerTest, CalendarLinksFollowCalendarIdAndBatch) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    ASSERT_EQ(paycheck->put_calendarId(B(vosk::fixtures::kSmallCalendarId)), S_OK);
    ASSERT_EQ(paycheck->put_batch(B("VM1")), S_OK);
    IKVTEntity* raw = nullptr;
    ASSERT_EQ(paycheck->get_CCalendar(&raw), S_OK);
    EntityPtr calendar(raw, false);
    EXPECT_EQ(Text(calendar, "calendarId"), vosk::fixtures::kSmallCalendarId);
    ASSERT_EQ(paycheck->get_CCalendarDetail(&raw), S_OK);
    EntityPtr batch(raw, false);
    EXPECT_EQ(Text(batch, "batch"), "VM1");

    // A calendar the company does not have gives no entry and no batch.
    ASSERT_EQ(paycheck->put_calendarId(B("NO-SUCH")), S_OK);
    // The pointer still holds the address of the batch found above. Clearing it first lets the
    // null check below show that the failed call gave nothing out.
    raw = nullptr;
    HRESULT hr = paycheck->get_CCalendarDetail(&raw);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(paycheck->get_CCalendar(nullptr), E_POINTER);
}

// ------------------------------------------------------------------------------ modes

using ModeTest = PaycheckWorld;

// The mode decides the table name of both the paycheck and its lines, and the two types must agree
// on the pairing. For mode 1, for example, the paycheck goes to EPayEntry and its line to
// EPayEntryDetail. New objects are made for each mode, so no case depends on the mode set by the
// one before.
TEST_F(ModeTest, EachModeSelectsItsTablesAndAnUnknownModeChangesNothing) {
    struct Case {
        LONG mode;
        const char* paycheckTable;
        const char* detailTable;
    } cases[] = {{0, "EPayHist", "EPayHistDetail"},
                 {1, "EPayEntry", "EPayEntryDetail"},
                 {2, "EPayPrecalc", "EPayPrecalcDetail"},
                 {3, "EPayManual", "EPayManualDetail"}};
    for (const Case& c : cases) {
        Held<CEPaycheck> paycheck;
        Held<CEPaycheckDetail> line;
        ASSERT_EQ(paycheck->put_Mode(c.mode), S_OK);
        ASSERT_EQ(line->put_Mode(c.mode), S_OK);
        EXPECT_STREQ(paycheck->TableName.GetString(), c.paycheckTable);
        EXPECT_STREQ(line->TableName.GetString(), c.detailTable);
        // The modes run from 0 to 3, so 5 lies above the range and -1 below it. A refused mode
        // must leave both the mode and the table name as they were, which the reads below check on
        // the paycheck.
        EXPECT_EQ(paycheck->put_Mode(5), E_INVALIDARG);
        EXPECT_EQ(line->put_Mode(-1), E_INVALIDARG);
        LONG mode = -1;
        ASSERT_EQ(paycheck->get_Mode(&mode), S_OK);
        EXPECT_EQ(mode, c.mode);
        EXPECT_STREQ(paycheck->TableName.GetString(), c.paycheckTable);
    }
}

// Being new belongs to the table, not only to the object: a paycheck loaded from EPayHist has no
// row in the table of its new mode, so the next save has to insert there instead of updating.
// Setting the mode it already has must not trigger this, or an ordinary save would try to insert
// the row again.
TEST_F(ModeTest, MovingAStoredPaycheckToAnotherTableMakesItNewThere) {
    RunSql("INSERT INTO EPayHist (co, id, batch, TRANS) VALUES ('TST', '100', 'A', '5A0C6E86-0E7B-4C11-9B0E-6D3C2A1B0F01')");
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->Load(B("5A0C6E86-0E7B-4C11-9B0E-6D3C2A1B0F01"), 0), S_OK);
    LONG isNew = -1;
    ASSERT_EQ(paycheck->put_Mode(0), S_OK);  // the mode it has: nothing changes
    ASSERT_EQ(paycheck->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 0);
    ASSERT_EQ(paycheck->put_Mode(PaycheckCalculateModeEntry), S_OK);
    ASSERT_EQ(paycheck->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1);
    // An entry check is saved into an open batch, so the batches are opened before the save. The
    // inserted row has no calendarId and the loaded object no parent, so the test supplies both as
    // well.
    RunSql("UPDATE CCalendarDetail SET status = 'Open'");
    ASSERT_EQ(paycheck->put_calendarId(B(vosk::fixtures::kSmallCalendarId)), S_OK);
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    ASSERT_EQ(paycheck->SaveChanges(), S_OK);
    // The test never sets the batch on the object. Finding "A" in the new row shows that the
    // fields loaded from history survive the change of mode and are all written by the insert, not
    // just those set afterwards.
    EXPECT_EQ(QueryText("SELECT batch FROM EPayEntry WHERE TRANS = '5A0C6E86-0E7B-4C11-9B0E-6D3C2A1B0F01'"), "A");
    // The save copies the paycheck and does not move it: the history row stays.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayHist"), "1");
}

// ------------------------------------------------------------------------------ line numbers

using NumberTest = PaycheckWorld;

// A line added with subTrans 0 gets the highest number so far plus one; other numbers are kept as
// given. With 0, 7, 0 the first line becomes 1, the second stays 7 and the third becomes 8, so the
// gap from 2 to 6 is not filled. Negative numbers are kept too but never count as the highest,
// which starts at 0: after -2 and -5 it is still 0.
TEST_F(NumberTest, LinesWithoutANumberAreNumberedAfterTheHighest) {
    struct Case {
        std::vector<LONG> given;     // subTrans of the lines added, in order (0: none)
        std::vector<LONG> numbered;  // their numbers afterwards
        LONG highest;
    } cases[] = {
        {{}, {}, 0},
        {{0, 0, 0}, {1, 2, 3}, 3},
        {{1, 2, 7, 0}, {1, 2, 7, 8}, 8},
        {{0, 7, 0}, {1, 7, 8}, 8},
        {{-2, -5}, {-2, -5}, 0},
    };
    for (const Case& c : cases) {
        Held<CEPaycheckDetailsCollection> lines;
        std::vector<CComObject<CEPaycheckDetail>*> made;
        for (LONG n : c.given) {
            CComObject<CEPaycheckDetail>* line = NewObject<CEPaycheckDetail>();
            ASSERT_EQ(line->put_subTrans(n), S_OK);
            ASSERT_EQ(lines->Add(line), S_OK);
            made.push_back(line);
        }
        // The numbers are read only after the last add, so the check also shows that a later add
        // does not renumber the lines before it.
        for (size_t i = 0; i < made.size(); ++i) {
            LONG n = 0;
            ASSERT_EQ(made[i]->get_subTrans(&n), S_OK);
            EXPECT_EQ(n, c.numbered[i]) << "line " << i;
            // The test gives up its own references here, yet GetMaxSubTrans below still has to
            // count the lines, so the collection must keep them alive by itself.
            made[i]->Release();
        }
        EXPECT_EQ(lines->GetMaxSubTrans(), c.highest);
    }
}

// The collection keeps the highest number between adds: whatever changes a counted line's number,
// or the lines counted, is seen by the next add.
TEST_F(NumberTest, ALineAddedAfterTheNumbersChangedIsNumberedAfterTheHighestThen) {
    using Lines = Held<CEPaycheckDetailsCollection>;
    using Line = CComObject<CEPaycheckDetail>;
    // Each change is applied to three lines numbered 1, 2 and 3, so made[2] is the highest.
    // Lowering it to 1 leaves 1, 2, 1 and the next line gets 3; raising made[0] to 9 gives 10. A
    // number set by hand may repeat another. Starting the lines again clears their numbers while
    // they stay in the collection, so numbering begins at 1 again.
    struct Case {
        const char* change;
        std::function<void(Lines&, std::vector<Line*>&)> apply;
        LONG next;  // the number of a line added afterwards
    } cases[] = {
        {"nothing", [](Lines&, std::vector<Line*>&) {}, 4},
        {"the highest raised by name",
         [](Lines&, std::vector<Line*>& made) { ASSERT_EQ(made[2]->put_FieldLong(B("subTrans"), 10), S_OK); }, 11},
        {"the highest lowered by its property",
         [](Lines&, std::vector<Line*>& made) { ASSERT_EQ(made[2]->put_subTrans(1), S_OK); }, 3},
        {"another raised by its property",
         [](Lines&, std::vector<Line*>& made) { ASSERT_EQ(made[0]->put_subTrans(9), S_OK); }, 10},
        {"the highest removed", [](Lines& lines, std::vector<Line*>&) { ASSERT_EQ(lines->RemoveIx(2), S_OK); }, 3},
        {"the highest removed, a numbered line put in its place",
         [](Lines& lines, std::vector<Line*>&) {
             // After the removal and the add the collection has three lines again, so its count
             // alone would not show that anything changed. The new line arrives with number 6 and
             // through a different method than Add, and the kept highest number must still move
             // from 3 to 6.
             ASSERT_EQ(lines->RemoveIx(2), S_OK);
             Line* other = NewObject<CEPaycheckDetail>();
             ASSERT_EQ(other->put_subTrans(6), S_OK);
             ASSERT_EQ(lines->AddWithCodePrefix(other, B("")), S_OK);
             other->Release();
         },
         7},
        {"the lines started again",
         [](Lines&, std::vector<Line*>& made) {
             for (Line* line : made) ASSERT_EQ(line->InitEmpty(), S_OK);
         },
         1},
    };
    for (const Case& c : cases) {
        Lines lines;
        std::vector<Line*> made;
        // No number is set on these lines, so Add itself numbers them 1, 2 and 3 and the
        // collection has a highest number on hand before the change is applied.
        for (int i = 0; i < 3; ++i) {
            Line* line = NewObject<CEPaycheckDetail>();
            ASSERT_EQ(lines->Add(line), S_OK);
            made.push_back(line);
        }
        // An assertion that fails inside the change leaves only that function, not the test, so
        // the number check below still runs and names the case.
        c.apply(lines, made);
        Line* added = NewObject<CEPaycheckDetail>();
        ASSERT_EQ(lines->Add(added), S_OK);
        LONG n = 0;
        ASSERT_EQ(added->get_subTrans(&n), S_OK);
        EXPECT_EQ(n, c.next) << c.change;
        added->Release();
        // The test's own references are kept until here, so a line that the change removed from
        // the collection is still alive for its release.
        for (Line* line : made) line->Release();
    }
}

// ------------------------------------------------------------------------------ cached accessors

using CacheTest = PaycheckWorld;

// The paycheck works on a copy of the employee's tax rows. The test changes both sides in turn to
// show that neither an edited field nor a removed row crosses over, in memory or in the ETax
// table.
TEST_F(CacheTest, TheEmployeeTaxCopyIsThePaychecksOwn) {
    RunSql("INSERT INTO ETax (co, ID, tcode, filingStatus, defaultTax) VALUES ('TST', '100', 'FIT', 'S', 1);"
           "INSERT INTO ETax (co, ID, tcode, filingStatus, defaultTax) VALUES ('TST', '100', 'CASIT', 'S', 1)");
    // The employee is fetched after the rows are inserted, so whenever its taxes are read, both
    // rows are there.
    EntityPtr employee = Employee();
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(employee), S_OK);
    CollectionPtr copy = paycheck->GetEmployeeTaxes();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy.GetInterfacePtr(), paycheck->GetEmployeeTaxes().GetInterfacePtr()) << "fetched once";

    IKVTCollection* raw = nullptr;
    ASSERT_EQ(_com_ptr_t<IKVTEmployee>(employee)->get_Taxes(&raw), S_OK);
    CollectionPtr own(raw, false);
    LONG count = 0;
    ASSERT_EQ(copy->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);

    // A change made on the copy stays on the copy.
    IKVTEntity* item = nullptr;
    // The field is changed on item 0 and then item 1 is removed. In that order the item held in
    // `copied` stays in the collection, and the employee's item 0, read below, is compared while
    // the two sides already differ in both value and count.
    ASSERT_EQ(copy->get_ItemByIx(0, &item), S_OK);
    EntityPtr copied(item, false);
    ASSERT_EQ(copied->put_Field(B("filingStatus"), B("M")), S_OK);
    ASSERT_EQ(copy->RemoveIx(1), S_OK);
    ASSERT_EQ(own->get_ItemByIx(0, &item), S_OK);
    EntityPtr original(item, false);
    EXPECT_EQ(Text(original, "filingStatus"), "S");
    ASSERT_EQ(own->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    // Removing an item from the copy must not delete its row either.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ETax"), "2");
    // And the employee's later changes do not reach the copy.
    ASSERT_EQ(original->put_Field(B("filingStatus"), B("H")), S_OK);
    EXPECT_EQ(Text(copied, "filingStatus"), "M");
}

// Each accessor keeps what it first fetched, so a repeated call returns the same pointer. For the
// check date this means that a later put_checkDate changes the field but not what GetCheckDate
// answers, once a date other than 0 has been read.
TEST_F(CacheTest, CompanyCodesAndTheCheckDateAreFetchedOnce) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    CollectionPtr taxes = paycheck->GetCompanyTaxes();
    ASSERT_TRUE(taxes);
    EXPECT_EQ(taxes.GetInterfacePtr(), paycheck->GetCompanyTaxes().GetInterfacePtr());
    IKVTEntity* raw = nullptr;
    ASSERT_EQ(paycheck->GetCompanyEarnings()->get_ItemByKey(B("REG"), &raw), S_OK);
    // This makes an unnamed pointer that takes over the reference and releases it at the end of
    // the statement. The lookup itself is the check, and raw is free for the next call.
    EntityPtr(raw, false);
    ASSERT_EQ(paycheck->GetCompanyDeductions()->get_ItemByKey(B("401K"), &raw), S_OK);
    EntityPtr(raw, false);

    // A check date of 0 is read again; once read, it stays.
    EXPECT_EQ(static_cast<DATE>(paycheck->GetCheckDate()), 0.0);
    ASSERT_EQ(paycheck->put_checkDate(Day(2024, 1, 19)), S_OK);
    EXPECT_EQ(static_cast<DATE>(paycheck->GetCheckDate()), Day(2024, 1, 19));
    // The field now holds 2 February, while the accessor still answers 19 January from its first
    // read. Code that changes the check date after that read must not expect GetCheckDate to
    // follow.
    ASSERT_EQ(paycheck->put_checkDate(Day(2024, 2, 2)), S_OK);
    EXPECT_EQ(static_cast<DATE>(paycheck->GetCheckDate()), Day(2024, 1, 19));
}

// The expected date is asked of the employee directly, with the batch the paycheck carries and the
// option the company has for auto pays, so the test does not fix a date of its own.
TEST_F(CacheTest, AStartDateIsTheEmployeesAnswerToTheCompanysOptionAndStays) {
    EntityPtr employee = Employee();
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(employee), S_OK);
    ASSERT_EQ(paycheck->put_batch(B("A")), S_OK);
    // The small company's option for auto pays.
    DATE expected = 0;
    ASSERT_EQ(_com_ptr_t<IKVTEmployee>(employee)->get_RateOptionsStartDate(B("100"), B("A"), B("PeriodBegin"),
                                                                           &expected),
              S_OK);
    DATE first = paycheck->GetAutoPayStartDate();
    EXPECT_EQ(first, expected);
    // Changing the batch afterwards must not change an answer already given. This is checked only
    // for a date other than 0; when the option gives no date, the test stops at the comparison
    // above.
    if (first != 0) {
        ASSERT_EQ(paycheck->put_batch(B("VM1")), S_OK);
        EXPECT_EQ(static_cast<DATE>(paycheck->GetAutoPayStartDate()), first);
    }
}

// Start dates whose company options name the same option are the employee's one answer to it;
// each other option has its own answer (hire date and the day of entry differ here).
TEST_F(CacheTest, StartDatesOfTheSameOptionShareItsAnswer) {
    // The company row is not reset between tests, so the options are put back by a destructor,
    // which also runs when an assertion leaves the test early. Being declared first, it is
    // destroyed last, after the paycheck and the employee have been released.
    struct Options {
        Options() {
            RunSql("UPDATE Company SET dedStartDateOption = 'HIRE DATE', workCompStartDateOption = 'HIRE DATE', "
                   "autoPayStartDateOption = 'ENTERED DATE' WHERE co = 'TST'");
        }
        ~Options() {
            RunSql("UPDATE Company SET dedStartDateOption = 'PeriodBegin', workCompStartDateOption = 'CHECK DATE', "
                   "autoPayStartDateOption = 'PeriodBegin' WHERE co = 'TST'");
        }
    } options;
    // The set-up loaded this company before the options were changed, so it is loaded again. The
    // pointer is cleared in between so that the tear-down does not release the old object a second
    // time if the load fails.
    company_->Release();
    company_ = nullptr;
    vosk::test::LoadCompany(&company_);
    EntityPtr employee = Employee();
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(employee), S_OK);
    ASSERT_EQ(paycheck->put_batch(B("A")), S_OK);
    // The check inside is an EXPECT because a googletest ASSERT returns without a value and cannot
    // stand in a function that returns one.
    auto answer = [&](const char* option) {
        DATE d = 0;
        EXPECT_EQ(_com_ptr_t<IKVTEmployee>(employee)->get_RateOptionsStartDate(B("100"), B("A"), B(option), &d), S_OK);
        return d;
    };
    const DATE hired = answer("HIRE DATE");
    const DATE entered = answer("ENTERED DATE");
    ASSERT_EQ(hired, Day(2021, 3, 15));
    // The comparisons below can only tell the options apart if their dates differ, so the test
    // ends here when they do not.
    ASSERT_NE(entered, hired);
    // The two options that name the hire date are read on either side of the one that names the
    // day of entry. One answer kept for all three would already fail at the auto pay date.
    EXPECT_EQ(static_cast<DATE>(paycheck->GetDeductionStartDate()), hired);
    EXPECT_EQ(static_cast<DATE>(paycheck->GetAutoPayStartDate()), entered);
    EXPECT_EQ(static_cast<DATE>(paycheck->GetWorkCompStartDate()), hired);
}

// The search takes the last line whose det is T, whose code matches and whose TransType is C. For
// FIT the lines are 10, 20, 30, 40 and 50: 30 drops out by its det, 40 and 50 by their TransType,
// and 20 comes after 10. The rejected lines stand last on purpose of the check, so taking simply
// the last FIT line would give 50.
TEST_F(CacheTest, CollectTaxDetailsFindsTheLastPaidLineOfTheCode) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    ASSERT_EQ(paycheck->put_checkDate(Day(2024, 1, 19)), S_OK);
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(paycheck->get_Details(&raw), S_OK);
    CollectionPtr details(raw, false);
    struct Line {
        const char* det;
        const char* code;
        const char* kind;
        double amount;
    } rows[] = {{"T", "FIT", "C", 10}, {"T", "FIT", "C", 20}, {"E", "FIT", "", 30},
                {"T", "FIT", "M", 40}, {"T", "FIT", "X", 50}, {"T", "SS", "C", 60}};
    for (const Line& r : rows) {
        IKVTEntity* item = nullptr;
        // NewItem both makes the line and puts it into the paycheck's details; there is no
        // separate add, and the search below finds the lines through the paycheck.
        ASSERT_EQ(details->NewItem(&item), S_OK);
        _com_ptr_t<IKVTEPaycheckDetail> line(EntityPtr(item, false));
        ASSERT_EQ(line->put_det(B(r.det)), S_OK);
        ASSERT_EQ(line->put_detCode(B(r.code)), S_OK);
        ASSERT_EQ(line->put_TransType(B(r.kind)), S_OK);
        ASSERT_EQ(line->put_amount(r.amount), S_OK);
    }
    auto amountOf = [&](const char* code) {
        _com_ptr_t<IKVTEPaycheckDetail> found = paycheck->CollectTaxDetails(kvt_bstr_t(code));
        // No row has a negative amount, so -1 can only mean that no line was found.
        double amount = -1;
        if (found) {
            EXPECT_EQ(found->get_amount(&amount), S_OK);
        }
        return amount;
    };
    EXPECT_EQ(amountOf("FIT"), 20);
    EXPECT_EQ(amountOf("SS"), 60);
    EXPECT_EQ(amountOf("MED"), -1) << "no line of the code";
}

// ------------------------------------------------------------------------------ progress

using ProgressTest = PaycheckWorld;

// Two collectors are chained: the outer one keeps each line and hands it on to the inner one given
// at its creation. Message joins the warning and the error with a line break but leaves out the
// information line and the popup, which has a getter of its own.
TEST_F(ProgressTest, TheCollectorKeepsItsLinesAndPassesThemOn) {
    IKVTProgressCollector* inner = nullptr;
    ASSERT_EQ(CProgressCollector::Create(nullptr, &inner), S_OK);
    // The smart pointer owns the reference, while the raw `inner` stays in use below. It is valid
    // because innerHeld, declared before the outer collector, outlives it.
    _com_ptr_t<IKVTProgressCollector> innerHeld(inner, false);
    IKVTProgressCollector* outer = nullptr;
    ASSERT_EQ(CProgressCollector::Create(inner, &outer), S_OK);
    _com_ptr_t<IKVTProgressCollector> collector(outer, false);

    LONG flag = -1;
    ASSERT_EQ(collector->get_hasError(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    collector->UpdateInfo(B("Gross pay"));
    collector->AddWarning(B("Net pay is negative."));
    collector->AddError(B("Invalid code"));
    collector->AddPopup(B("See the manager."));

    BSTR text = nullptr;
    ASSERT_EQ(collector->get_Message(&text), S_OK);
    EXPECT_EQ(Take(text), "Net pay is negative.\nInvalid code");
    ASSERT_EQ(collector->get_Popups(&text), S_OK);
    EXPECT_EQ(Take(text), "See the manager.");
    // The three getters share one signature, so they can be run from a list of member pointers.
    // The raw interface pointer is needed because the smart pointer offers no ->* of its own.
    for (auto get : {&IKVTProgressCollector::get_hasWarning, &IKVTProgressCollector::get_hasError,
                     &IKVTProgressCollector::get_hasPopups}) {
        flag = -1;
        ASSERT_EQ((collector.GetInterfacePtr()->*get)(&flag), S_OK);
        EXPECT_EQ(flag, 1);
    }
    // Every line reached the inner object too.
    ASSERT_EQ(inner->get_LineCount(&flag), S_OK);
    EXPECT_EQ(flag, 4);
    ASSERT_EQ(inner->get_Errors(&text), S_OK);
    EXPECT_EQ(Take(text), "Invalid code");
}

// Before any calculation the message getter answers with a fixed sentence instead of failing,
// while the popups are blank and the error flag is 0. Callers can therefore ask at any time, but
// must not take a message that is not blank as a sign of trouble.
TEST_F(ProgressTest, APaycheckCollectionWithoutACalculationHasNoMessages) {
    Held<CEPaycheckCollection> paychecks;
    BSTR text = nullptr;
    ASSERT_EQ(paychecks->get_Message(&text), S_OK);
    EXPECT_EQ(Take(text), "No information is available.");
    ASSERT_EQ(paychecks->get_Popups(&text), S_OK);
    EXPECT_EQ(Take(text), "");
    LONG flag = -1;
    ASSERT_EQ(paychecks->get_hasError(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(paychecks->get_hasWarning(nullptr), E_POINTER);
}

// ------------------------------------------------------------------------------ the script

// Letter: a text of one character (the column holds no more).
enum class Kind { Text, Letter, Date, Number, Whole, Flag };
// The script uses the property name, and the kind picks the value written and the type expected
// back. A field's place in its table gives its number k and so its value: adding or moving an
// entry shifts the values of all entries after it, including the ones the last checks of the
// script test name literally.
struct Field {
    const char* property;
    const char* column;
    Kind kind;
};

// The stored fields of a paycheck, but its owner fields and identity, which the script gives it
// through its employee and key.
const Field kPaycheckFields[] = {
    {"voidedTrans", "voidedTrans", Kind::Text}, {"checkDate", "checkDate", Kind::Date},
    {"beginDate", "beginDate", Kind::Date}, {"endDate", "endDate", Kind::Date},
    {"calendarId", "calendarId", Kind::Text}, {"batch", "batch", Kind::Text},
    {"Process", "process", Kind::Whole}, {"tcode1", "tcode1", Kind::Text}, {"tcode2", "tcode2", Kind::Text},
    {"tcode3", "tcode3", Kind::Text}, {"tcode4", "tcode4", Kind::Text}, {"cc1", "cc1", Kind::Text},
    {"cc2", "cc2", Kind::Text}, {"cc3", "cc3", Kind::Text}, {"cc4", "cc4", Kind::Text},
    {"cc5", "cc5", Kind::Text}, {"jobCode", "jobCode", Kind::Text},
    {"checkNumber", "checkNumber", Kind::Whole}, {"voucherNumber", "voucherNumber", Kind::Whole},
    {"documentNumber", "documentNumber", Kind::Whole}, {"CheckAttributes", "checkAttributes", Kind::Text},
    {"net", "net", Kind::Number}, {"dirDepAmount", "dirDepAmount", Kind::Number},
    {"netCheck", "netCheck", Kind::Number}, {"accountId", "accountId", Kind::Text},
    {"dirDepAccountId", "dirDepAccountId", Kind::Text}, {"calcFlag", "calcFlag", Kind::Letter},
    {"specialCheck", "specialCheck", Kind::Flag}, {"taxFrequency", "taxFrequency", Kind::Text},
    {"deductionMultiplier", "deductionMultiplier", Kind::Whole}, {"dedBlocks", "dedBlocks", Kind::Text},
    {"earnBlocks", "earnBlocks", Kind::Text}, {"taxBlocks", "taxBlocks", Kind::Text},
    {"dirDepBlocked", "dirDepBlocked", Kind::Flag}, {"accrualsBlocked", "accrualsBlocked", Kind::Flag},
    {"distributionsBlocked", "distributionsBlocked", Kind::Flag},
    {"checkstubMemo", "checkstubMemo", Kind::Text}, {"userMemo", "userMemo", Kind::Text},
    {"useOverrideOptions", "useOverrideOptions", Kind::Flag}, {"calcOrder", "calcOrder", Kind::Whole},
    {"cleared", "cleared", Kind::Flag}, {"hours", "hours", Kind::Number},
    {"regHours", "regHours", Kind::Number}, {"autoPay", "autoPay", Kind::Flag},
    {"otHours", "otHours", Kind::Number}, {"gross", "gross", Kind::Number},
    {"regDollars", "regDollars", Kind::Number}, {"otDollars", "otDollars", Kind::Number},
    {"wcc", "wcc", Kind::Text}, {"dirDepBlocks", "dirDepBlocks", Kind::Text},
    {"checkAttributeID", "checkAttributeID", Kind::Text}, {"ovFITWPercent", "ovFITWPercent", Kind::Number},
    {"ovSITWPercent", "ovSITWPercent", Kind::Number}, {"lastChange", "lastChange", Kind::Date},
    {"inytd", "inytd", Kind::Flag}, {"ww", "ww", Kind::Number}, {"wwType", "wwType", Kind::Whole},
    {"blockInsurance", "blockInsurance", Kind::Flag}, {"printedCheckDate", "printedCheckDate", Kind::Date},
    {"RROP1", "RROP1", Kind::Number}, {"RROP2", "RROP2", Kind::Number}, {"IsVoid", "IsVoid", Kind::Whole},
    {"blockAdditionalTax", "blockAdditionalTax", Kind::Flag},
};
// The stored fields of a line, but the identity, key and code that the script sets first.
const Field kDetailFields[] = {
    {"TransType", "TransType", Kind::Letter}, {"hours", "hours", Kind::Number}, {"rate", "rate", Kind::Number},
    {"amount", "amount", Kind::Number}, {"rateCode", "rateCode", Kind::Text},
    {"tcode1", "tcode1", Kind::Text}, {"tcode2", "tcode2", Kind::Text}, {"tcode3", "tcode3", Kind::Text},
    {"tcode4", "tcode4", Kind::Text}, {"beginDate", "beginDate", Kind::Date},
    {"endDate", "endDate", Kind::Date}, {"shift", "shift", Kind::Text}, {"wcc", "wcc", Kind::Text},
    {"cc1", "cc1", Kind::Text}, {"cc2", "cc2", Kind::Text}, {"cc3", "cc3", Kind::Text},
    {"cc4", "cc4", Kind::Text}, {"cc5", "cc5", Kind::Text}, {"jobCode", "jobCode", Kind::Text},
    {"dirDepTransit", "dirDepTransit", Kind::Text}, {"account", "account", Kind::Text},
    {"Comment", "comment", Kind::Text}, {"agencyProcess", "agencyProcess", Kind::Whole},
    {"agency", "agency", Kind::Text}, {"relatedGuidfield", "relatedGuidfield", Kind::Text},
    {"referenceSubtrans", "referenceSubtrans", Kind::Whole}, {"enteredInGrid", "enteredInGrid", Kind::Flag},
    {"isInternational", "isInternational", Kind::Flag},
    {"foreignRoutingNumber", "foreignRoutingNumber", Kind::Text},
    {"foreignRoutingNumberType", "foreignRoutingNumberType", Kind::Text},
    {"foreignBankName", "foreignBankName", Kind::Text},
};

// The value the script writes into field number k, as VBScript source, and what reading it back
// prints: a flag stored through the yes/no pair reads 1 for any value other than 0, while a whole
// number keeps its value.
std::string WrittenValue(const Field& f, int k) {
    // Most values depend on k, so fields that got mixed up show as different values. Net is number
    // 22 and gets 22.25; calcFlag is number 27 and gets B, as 27 % 26 is 1; checkDate is number 2
    // and gets 3 January. The day runs from 1 to 28, always a real date, and .25 is exact in
    // binary, so the number reads back without rounding.
    switch (f.kind) {
        case Kind::Text: return "\"v" + std::to_string(k) + "\"";
        case Kind::Letter: return std::string("\"") + static_cast<char>('A' + k % 26) + "\"";
        case Kind::Date: return "DateSerial(2024, 1, " + std::to_string(k % 28 + 1) + ")";
        case Kind::Number: return std::to_string(k) + ".25";
        case Kind::Whole: return std::to_string(1000 + k);
        case Kind::Flag: return "7";
    }
    return "";
}
// The counterpart of WrittenValue: both must be given the same k and be changed together. The part
// after the bar is what VBScript's TypeName reports, so a field that returns the right digits as
// text still fails. The date is printed as month/day/year without leading zeros, as in 1/3/2024
// for k = 2.
std::string ReadBack(const Field& f, int k) {
    switch (f.kind) {
        case Kind::Text: return "v" + std::to_string(k) + "|String";
        case Kind::Letter: return std::string(1, static_cast<char>('A' + k % 26)) + "|String";
        case Kind::Date: return "1/" + std::to_string(k % 28 + 1) + "/2024|Date";
        case Kind::Number: return std::to_string(k) + ".25|Double";
        case Kind::Whole: return std::to_string(1000 + k) + "|Long";
        case Kind::Flag: return "1|Long";
    }
    return "";
}

// In each mode a script fills every stored field of a paycheck and of one of its lines, saves
// them, and reads them back by name from a fresh load; the rows are in the mode's tables, each
// field in its own column.
TEST(PaycheckScript, EveryFieldRoundTripsByNameInEachMode) {
    // This test does not use the fixture, because the objects are made by a script in a process of
    // its own. It needs a home of its own, the components registered, the small company's data and
    // then the employee server registered, in that order, before the first script can run.
    vosk::fixtures::TestHome home;
    vosk::fixtures::RegisterComponents();
    vosk::fixtures::AddSmallCompany();
    vosk::test::RunResult reg =
        vosk::test::RunProgram(REGSVR_PATH, {EMPLOYEE_SERVER_PATH}, home.path() + "/regsvr.txt");
    ASSERT_EQ(reg.status, 0) << reg.output;
    // The modes share one home and database, so each has its own TRANS. A row written for one mode
    // can then never satisfy the checks of another.
    struct Mode {
        int mode;
        const char* paycheckTable;
        const char* detailTable;
        const char* trans;
    } modes[] = {{0, "EPayHist", "EPayHistDetail", "0B6C1F0E-1A2B-4C3D-8E9F-000000000000"},
                 {1, "EPayEntry", "EPayEntryDetail", "0B6C1F0E-1A2B-4C3D-8E9F-000000000001"},
                 {2, "EPayPrecalc", "EPayPrecalcDetail", "0B6C1F0E-1A2B-4C3D-8E9F-000000000002"},
                 {3, "EPayManual", "EPayManualDetail", "0B6C1F0E-1A2B-4C3D-8E9F-000000000003"}};
    for (const Mode& m : modes) {
        // The script and its expected output are built side by side: every Echo has exactly one
        // line in `expected`, in the same order, since the two texts are compared whole.
        std::ostringstream script, expected;
        std::string mode = std::to_string(m.mode);
        script << "Set c = CreateObject(\"VoskCompany.Company\")\n"
               << "c.Load \"TST\"\n"
               << "Set e = c.GetEntity(\"VoskEmployee.Employee\", \"100\", 0)\n"
               << "Set p = e.GetEntity(\"VoskEmployee.EPaycheck\", \"" << m.trans << "\", " << mode << ")\n";
        int k = 0;
        // k is raised before use, so the first field is number 1. The read-back loop below has to
        // count in the same way.
        for (const Field& f : kPaycheckFields) script << "p." << f.property << " = " << WrittenValue(f, ++k) << "\n";
        // An entry check is saved into an open batch of a payroll.
        script << "p.calendarId = \"TST-2024-02\"\np.batch = \"A\"\n"
               << "p.SaveChanges\n"
               << "Set d = p.Details.NewItem\n"
               << "d.subTrans = 5\nd.det = \"E\"\nd.detCode = \"REG\"\n";
        // Line fields count from 101, above the 63 numbers the paycheck fields use, so the two
        // never share a numbered text or amount: cc1 is v12 on the paycheck and v114 on the line.
        int firstDetail = 100;
        k = firstDetail;
        for (const Field& f : kDetailFields) script << "d." << f.property << " = " << WrittenValue(f, ++k) << "\n";
        // The paycheck was saved before the line was made, so the line needs a save of its own.
        // The read-back then goes through a second paycheck object q, asked for by the same TRANS
        // and mode, and its only line is item 0.
        script << "p.Details.Save\n"
               << "Set q = e.GetEntity(\"VoskEmployee.EPaycheck\", \"" << m.trans << "\", " << mode << ")\n"
               << "Set l = q.Details.ItemByIx(0)\n";
        k = 0;
        for (const Field& f : kPaycheckFields) {
            ++k;
            std::string name = f.property;
            // These two were overwritten with a real calendar and batch before the save, so their
            // numbered values are not expected back. k has already been raised for them, which
            // keeps the fields after them in step with the values written.
            if (name == "calendarId" || name == "batch") continue;
            script << "WScript.Echo \"" << name << "|\" & q." << name << " & \"|\" & TypeName(q." << name << ")\n";
            expected << name << "|" << ReadBack(f, k) << "\n";
        }
        k = firstDetail;
        for (const Field& f : kDetailFields) {
            ++k;
            script << "WScript.Echo \"d." << f.property << "|\" & l." << f.property << " & \"|\" & TypeName(l."
                   << f.property << ")\n";
            expected << "d." << f.property << "|" << ReadBack(f, k) << "\n";
        }
        // The ID is trimmed because it may come back padded with blanks. The last two values are
        // joined without a bar, so E and REG print as EREG.
        script << "WScript.Echo q.co & \"|\" & Trim(q.ID) & \"|\" & l.subTrans & \"|\" & l.det & l.detCode\n";
        expected << "TST|100|5|EREG\n";
        std::string file = home.path() + "/fields" + mode + ".vbs";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the script host opens it.
        std::ofstream(file) << script.str();
        vosk::test::RunResult r = vosk::test::RunProgram(SCRIPT_PATH, {file}, home.path() + "/script.txt");
        // A failure here does not end the test: the row checks below and the remaining modes still
        // run, and the message names the mode.
        EXPECT_EQ(r.status, 0) << "mode " << mode << "\n" << r.output;
        EXPECT_EQ(r.output, expected.str()) << "mode " << mode;

        // The rows are in the mode's tables, the fields in their own columns.
        std::string where = std::string(" WHERE TRANS = '") + m.trans + "'";
        EXPECT_EQ(QueryText(std::string("SELECT COUNT(*) FROM ") + m.paycheckTable + where), "1") << mode;
        // The script never sets TRANS on the line, so finding the row by it shows that the line
        // took it from its paycheck.
        EXPECT_EQ(QueryText(std::string("SELECT COUNT(*) FROM ") + m.detailTable + where), "1") << mode;
        // CheckAttributes is the 21st entry of the paycheck table, hence v21, and Comment is the
        // 22nd of the line table, hence v122 after the start at 100. Reading the columns by SQL
        // catches two properties stored in each other's columns, which a read by name through the
        // same objects would not show.
        EXPECT_EQ(QueryText(std::string("SELECT checkAttributes FROM ") + m.paycheckTable + where), "v21") << mode;
        EXPECT_EQ(QueryText(std::string("SELECT comment FROM ") + m.detailTable + where), "v122") << mode;
    }
}

}  // namespace
