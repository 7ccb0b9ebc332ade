// Paycheck rules: the kind letters and blocked codes, the totals of a paycheck's lines, detail code
// validation, the checks before a save, the paycheck collection's save and the one-transaction
// save of a history paycheck's lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/EPaycheckCollection.h"
#include "employee/paycheck/EPaycheckDetail.h"
#include "employee/paycheck/EPaycheckDetailsCollection.h"
#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/runtime/VoskEmployee.h"
#include "outside/kvtmisc/database.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/held.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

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
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;

// The BSTR starts null, so a getter that fails without writing leaves a defined value for Take.
// The HRESULT itself is dropped, because the tests compare the text and a failed read then shows
// up as a wrong message.
std::string LastError(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastError(&b);
    return Take(b);
}

std::string LastErrorExtended(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastErrorExtended(&b);
    return Take(b);
}

// Base fixture of every suite here. The server world is static and starts and stops once per
// suite, while the pay tables are emptied and the company is loaded anew for each test. The suites
// below are aliases of this class, or derive from it as BatchTest does, so a change to its set-up
// reaches all of them.
class RulesWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        // The company's code types: earning and deduction types, the employee-tax indicator and the
        // state-tax indicator of its tax codes.
        RunSql("UPDATE CEarn SET earnType = 'Reg' WHERE ecode = 'REG'\n"
               "UPDATE CEarn SET earnType = 'OT' WHERE ecode = 'OT'\n"
               "UPDATE CEarn SET earnType = 'Memo Bonus' WHERE ecode = 'BON'\n"
               "UPDATE CDed SET DedType = 'Pretax' WHERE dcode IN ('401K', 'MED')\n"
               "UPDATE CTax SET employeeTax = 0 WHERE tcode = 'CASUI'\n"
               "UPDATE CTax SET stateTax = 1 WHERE tcode IN ('CASIT', 'CASUI')\n"
               "INSERT INTO CTax (co, tcode, startDate, description, priority, stateTax)"
               "  VALUES ('TST', 'AZSIT', '2020-01-01', 'Arizona income tax', 51, 1)");
    }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        // A fatal failure here keeps googletest from running the test body, but TearDown still
        // runs, which is why TearDown tests company_ for null before it releases it.
        ASSERT_TRUE(world_.ready());
        // Rows left by an earlier test would change state codes and line counts, so they go first.
        // The batch status is put back to Open because the open-batch test leaves batch A in
        // another state.
        RunSql("DELETE FROM ETax; DELETE FROM EPayHist; DELETE FROM EPayHistDetail; DELETE FROM EPayEntry;"
               "UPDATE CCalendarDetail SET status = 'Open'");
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        if (company_) company_->Release();
    }

    // Finds employee 100 through the company given, or through the fixture's own when none is.
    // Passing another company object gives an employee whose parent chain ends at that object.
    // EXPECT is used since the fatal ASSERT macros cannot stand in a function that returns a
    // value.
    EntityPtr Employee(IKVTEntity* company = nullptr) {
        IDispatch* d = nullptr;
        EXPECT_EQ((company ? company : company_)->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        // The false takes over the reference GetEntity handed out instead of adding one. The
        // conversion to EntityPtr then queries for IKVTEntity and holds its own reference.
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    // The paycheck's detail lines.
    static CollectionPtr Details(IKVTEPaycheck* paycheck) {
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(paycheck->get_Details(&raw), S_OK);
        // Takes over the reference that get_Details returned; adding another would leak the
        // collection.
        return CollectionPtr(raw, false);
    }

    // One row of a test's line table. An empty kind is an ordinary line with no letter yet; the
    // check before a save fills it in, for example with "Y".
    struct Line {
        const char* det;
        const char* code;
        const char* kind;  // TransType
        double amount;
        double hours;
    };
    // A new line of the paycheck with these values.
    static DetailPtr AddLine(IKVTEPaycheck* paycheck, const Line& l) {
        IKVTEntity* item = nullptr;
        EXPECT_EQ(Details(paycheck)->NewItem(&item), S_OK);
        // The inner pointer adopts the reference from NewItem, and building the DetailPtr from it
        // queries for the detail interface. The collection keeps the line as well, so callers may
        // ignore the returned pointer.
        DetailPtr line(EntityPtr(item, false));
        EXPECT_EQ(line->put_det(B(l.det)), S_OK);
        EXPECT_EQ(line->put_detCode(B(l.code)), S_OK);
        // The kind is written after the code on purpose. A code change on a memo line turns its
        // letter into "U", as the memo test shows, so with the order reversed a line asked for as
        // "M" could end up with another letter.
        EXPECT_EQ(line->put_TransType(B(l.kind)), S_OK);
        EXPECT_EQ(line->put_amount(l.amount), S_OK);
        EXPECT_EQ(line->put_hours(l.hours), S_OK);
        return line;
    }

    // One object shared by every suite of this program; each suite's SetUpTestSuite starts it
    // again after the previous suite has stopped it.
    static inline vosk::test::EmployeeServerWorld world_;
    // Holds one reference per test, obtained in SetUp and given back in TearDown.
    IKVTEntity* company_ = nullptr;
};

// ------------------------------------------------------------------------------ detail flags

using FlagTest = RulesWorld;

TEST_F(FlagTest, KindLettersAnswerForTheirLetterAndAPutOfZeroChangesNothing) {
    // Each row gives a kind letter and the answer of the five flag getters in the order they are
    // called below. The "Y" row shows that a letter outside the five answers 0 to all of them.
    struct Case {
        const char* kind;
        LONG dropped, calculated, employer, matching, timeImport;
    } cases[] = {{"X", 1, 0, 0, 0, 0}, {"C", 0, 1, 0, 0, 0}, {"R", 0, 0, 1, 0, 0},
                 {"Z", 0, 0, 0, 1, 0}, {"T", 0, 0, 0, 0, 1}, {"Y", 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        Held<CEPaycheckDetail> line;
        ASSERT_EQ(line->put_TransType(B(c.kind)), S_OK);
        LONG v = -1;
        line->get_IsDropped(&v);
        EXPECT_EQ(v, c.dropped) << c.kind;
        line->get_IsCalculated(&v);
        EXPECT_EQ(v, c.calculated) << c.kind;
        line->get_IsEmployer(&v);
        EXPECT_EQ(v, c.employer) << c.kind;
        line->get_IsMatching(&v);
        EXPECT_EQ(v, c.matching) << c.kind;
        line->get_IsTimeImportData(&v);
        EXPECT_EQ(v, c.timeImport) << c.kind;
    }
    Held<CEPaycheckDetail> line;
    ASSERT_EQ(line->put_TransType(B("X")), S_OK);
    // Writing 0 does not clear the letter, not even for the flag that is currently set: the line
    // is dropped, is told it is not, and still reads "X".
    ASSERT_EQ(line->put_IsDropped(0), S_OK);
    ASSERT_EQ(line->put_IsEmployer(0), S_OK);
    BSTR kind = nullptr;
    ASSERT_EQ(line->get_TransType(&kind), S_OK);
    EXPECT_EQ(Take(kind), "X");
    // Writing 1 replaces the letter. The line has a single TransType, so becoming employer-paid
    // ends its being dropped, and IsDropped reads 0 afterwards.
    ASSERT_EQ(line->put_IsEmployer(1), S_OK);  // one letter at a time
    LONG v = -1;
    line->get_IsDropped(&v);
    EXPECT_EQ(v, 0);
}

// The busiest column properties of a line write the stored value directly: each must leave the
// line as a write of the same value by name does (value, dirty mark, a null text as empty).
TEST_F(FlagTest, TypedWritesOfALineStoreWhatAWriteByNameStores) {
    using D = IKVTEPaycheckDetail;
    // The member pointer is the typed setter and the name is the same column for the write by
    // name. The values pick out the places where two paths could part: a null BSTR, an empty text,
    // trailing blanks, leading zeros and a character outside ASCII.
    struct TextCase {
        HRESULT (D::*put)(BSTR);
        const char* name;
        const wchar_t* value;  // null: a null BSTR
    } texts[] = {{&D::put_TransType, "TransType", L"C"}, {&D::put_Comment, "comment", L"caf\u00e9 note"},
                 {&D::put_account, "account", nullptr},   {&D::put_agency, "agency", L"IRS  "},
                 {&D::put_cc3, "cc3", L"0042"},           {&D::put_tcode4, "tcode4", L""},
                 {&D::put_Trans, "Trans", L"7"}};
    for (const TextCase& c : texts) {
        // A fresh pair for each row, so a dirty mark can come only from the write under test.
        Held<CEPaycheckDetail> typed, byName;
        // A default _bstr_t holds a null BSTR, which is different from the empty string of the
        // tcode4 row; both have to survive as inputs of their own.
        _bstr_t value = c.value ? _bstr_t(c.value) : _bstr_t();
        ASSERT_EQ((typed.p->*c.put)(value.GetBSTR()), S_OK) << c.name;
        ASSERT_EQ(EntityPtr(byName.p)->put_FieldV(B(c.name), _variant_t(value)), S_OK) << c.name;
        // Both lines are read back by the same call, so a difference can only come from how the
        // value was written.
        _variant_t a, b;
        ASSERT_EQ(EntityPtr(typed.p)->get_FieldV(B(c.name), &a), S_OK) << c.name;
        ASSERT_EQ(EntityPtr(byName.p)->get_FieldV(B(c.name), &b), S_OK) << c.name;
        EXPECT_TRUE(a == b) << c.name;
        // The two marks start at different values, so getters that wrote nothing would fail the
        // comparison instead of agreeing by accident. The doubles further down do the same with -1
        // and -2.
        LONG dirtyA = -1, dirtyB = -2;
        EntityPtr(typed.p)->get_IsDirtyField(B(c.name), &dirtyA);
        EntityPtr(byName.p)->get_IsDirtyField(B(c.name), &dirtyB);
        EXPECT_EQ(dirtyA, dirtyB) << c.name;
    }
    struct NumberCase {
        HRESULT (D::*put)(double);
        const char* name;
        double value;
    } numbers[] = {{&D::put_amount, "amount", 1234.565}, {&D::put_hours, "hours", -8.25}, {&D::put_rate, "rate", 0}};
    for (const NumberCase& c : numbers) {
        Held<CEPaycheckDetail> typed, byName;
        ASSERT_EQ((typed.p->*c.put)(c.value), S_OK) << c.name;
        ASSERT_EQ(EntityPtr(byName.p)->put_FieldV(B(c.name), _variant_t(c.value)), S_OK) << c.name;
        double a = -1, b = -2;
        ASSERT_EQ(EntityPtr(typed.p)->get_FieldDouble(B(c.name), &a), S_OK) << c.name;
        ASSERT_EQ(EntityPtr(byName.p)->get_FieldDouble(B(c.name), &b), S_OK) << c.name;
        // Compared exactly, without tolerance: 1234.565 has no exact binary form, so a rounding
        // step in just one of the two paths would show here.
        EXPECT_EQ(a, b) << c.name;
    }
}

TEST_F(FlagTest, DirectDepositsAreDeductionLinesOfPpdCodes) {
    // A line is a direct deposit when its det is "D" and its code begins with "PPD", capitals
    // required. "PPD" alone is enough, "ppd22" is not, and an earning line with the code PPD22 is
    // not one either.
    struct Case {
        const char* det;
        const char* code;
        LONG dirDep;
    } cases[] = {{"D", "PPD22", 1}, {"D", "PPD", 1}, {"D", "ppd22", 0}, {"E", "PPD22", 0}, {"D", "401K", 0}};
    for (const Case& c : cases) {
        Held<CEPaycheckDetail> line;
        ASSERT_EQ(line->put_det(B(c.det)), S_OK);
        ASSERT_EQ(line->put_detCode(B(c.code)), S_OK);
        LONG v = -1;
        ASSERT_EQ(line->get_IsDirDep(&v), S_OK);
        EXPECT_EQ(v, c.dirDep) << c.det << " " << c.code;
    }
}

TEST_F(FlagTest, MemoByLetterByCodeTypeAndOnTimeImportLines) {
    Held<CEPaycheck> paycheck;
    // The lines need this parent chain to reach the company's codes. BON is memo through its
    // earning type, which is looked up there and is not stored on the line.
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    DetailPtr byCode = AddLine(paycheck.p, {"E", "BON", "", 10, 0});   // its type holds "Memo"
    DetailPtr plain = AddLine(paycheck.p, {"E", "REG", "", 10, 0});
    DetailPtr timeImport = AddLine(paycheck.p, {"E", "REG", "T", 10, 0});
    LONG v = -1;
    ASSERT_EQ(byCode->get_IsMemo(&v), S_OK);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(plain->get_IsMemo(&v), S_OK);
    EXPECT_EQ(v, 0);
    // The line becomes memo by an explicit mark this time. Its code REG has the type "Reg", so the
    // 0 read before and the 1 read after differ by the mark alone.
    ASSERT_EQ(plain->put_IsMemo(1), S_OK);
    ASSERT_EQ(plain->get_IsMemo(&v), S_OK);
    EXPECT_EQ(v, 1);
    // Changing the code of a memo line marks it as edited.
    ASSERT_EQ(plain->put_detCode(B("OT")), S_OK);
    BSTR kind = nullptr;
    ASSERT_EQ(plain->get_TransType(&kind), S_OK);
    // The code change replaced the memo letter, so "U" here stands where the mark was a moment
    // ago.
    EXPECT_EQ(Take(kind), "U");

    // A time-import line keeps its letter and is memo while its code stays.
    ASSERT_EQ(timeImport->put_IsMemo(1), S_OK);
    ASSERT_EQ(timeImport->get_TransType(&kind), S_OK);
    // On a time-import line the memo mark cannot live in TransType, because the letter "T" has to
    // stay. IsMemo must therefore be asked for; comparing the letter with "M" would miss this
    // line.
    EXPECT_EQ(Take(kind), "T");
    ASSERT_EQ(timeImport->get_IsMemo(&v), S_OK);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(timeImport->put_detCode(B("OT")), S_OK);
    ASSERT_EQ(timeImport->get_IsMemo(&v), S_OK);
    EXPECT_EQ(v, 0);
}

// ------------------------------------------------------------------------------ paycheck flags

using PaycheckFlagTest = RulesWorld;

TEST_F(PaycheckFlagTest, CheckKindsFollowThePayType) {
    // The pay type is matched without regard to case, and at most one of the four flags is set for
    // a given text. "Regular" sets none.
    struct Case {
        const char* payType;
        LONG manual, nocalc, reversal, thirdParty;
    } cases[] = {{"Manual", 1, 0, 0, 0}, {"MANUAL", 1, 0, 0, 0}, {"nocalc", 0, 1, 0, 0},
                 {"Rev", 0, 0, 1, 0},    {"3Pty", 0, 0, 0, 1},   {"Regular", 0, 0, 0, 0}};
    for (const Case& c : cases) {
        // No parent is set, so these flags have to come from the paycheck's own pay type without
        // any lookup in the company.
        Held<CEPaycheck> paycheck;
        ASSERT_EQ(paycheck->put_CheckAttributes(B(c.payType)), S_OK);
        LONG v = -1;
        paycheck->get_IsManual(&v);
        EXPECT_EQ(v, c.manual) << c.payType;
        paycheck->get_IsNocalc(&v);
        EXPECT_EQ(v, c.nocalc) << c.payType;
        paycheck->get_IsReversal(&v);
        EXPECT_EQ(v, c.reversal) << c.payType;
        paycheck->get_IsThirdParty(&v);
        EXPECT_EQ(v, c.thirdParty) << c.payType;
    }
    Held<CEPaycheck> special;
    // The special-check flag follows its own column; no pay type is written here.
    ASSERT_EQ(special->put_specialCheck(1), S_OK);
    LONG v = -1;
    ASSERT_EQ(special->get_IsSpecialCheck(&v), S_OK);
    EXPECT_EQ(v, 1);
}

TEST_F(PaycheckFlagTest, BlockListsNameCodesFollowedByACommaAndOnlyDeductionsAndEarningsTakeAStar) {
    // A code is blocked when it stands in the list followed by a comma. With "401K,MEDX," the code
    // MED is not found, since "MED" is followed by "X", and in "401K,MED" the last code lacks its
    // comma. Deduction and earning lists ignore case and accept "*" for every code; the
    // direct-deposit list respects case, and for taxes a "*" blocks nothing.
    struct Case {
        const char* list;  // the field that holds the list
        const char* value;
        const char* det;
        const char* code;
        HRESULT hr;
        LONG blocked;
    } cases[] = {
        {"dedBlocks", "401K,MED,", "D", "401k", S_OK, 1},
        {"dedBlocks", "401K,MED,", "D", "MED", S_OK, 1},
        {"dedBlocks", "401K,MED", "D", "MED", S_OK, 0},     // last code without its comma
        {"dedBlocks", "401K,MEDX,", "D", "MED", S_OK, 0},   // the start of a longer code
        {"dedBlocks", "*", "D", "UW", S_OK, 1},
        {"earnBlocks", "reg,", "E", "REG", S_OK, 1},
        {"earnBlocks", "*", "E", "BON", S_OK, 1},
        {"dirDepBlocks", "PPD22,", "DD", "PPD22", S_OK, 1},
        {"dirDepBlocks", "ppd22,", "DD", "PPD22", S_OK, 0},  // as it stands, case included
        {"taxBlocks", "*", "T", "FIT", S_OK, 0},
        {"taxBlocks", "SS,FIT,", "T", "FIT", S_OK, 1},
        {"taxBlocks", "FIT,", "t", "FIT", E_INVALIDARG, 0},
        {"dedBlocks", "X,", "X", "X", E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        Held<CEPaycheck> paycheck;
        ASSERT_EQ(paycheck->put_Field(B(c.list), B(c.value)), S_OK);
        // Starting at -1 makes the refused rows meaningful: they expect 0 together with
        // E_INVALIDARG, so the getter has to clear its output before it rejects the det.
        LONG v = -1;
        EXPECT_EQ(paycheck->get_IsBlocked(B(c.det), B(c.code), &v), c.hr) << c.value << " " << c.code;
        EXPECT_EQ(v, c.blocked) << c.list << " " << c.value << " " << c.det << " " << c.code;
    }
}

TEST_F(PaycheckFlagTest, TwoStatesOnlyWhenTheStateCodesDiffer) {
    // The employee's default state tax takes part in the comparison. That is why one line with
    // AZSIT already makes two states, CASIT from the employee and AZSIT from the line, while one
    // or two CASIT lines make only one.
    RunSql("INSERT INTO ETax (co, ID, tcode, defaultTax) VALUES ('TST', '100', 'CASIT', 1)");
    struct Case {
        std::vector<const char*> lineStates;
        LONG multiple;
    } cases[] = {{{}, 0}, {{"CASIT"}, 0}, {{"CASIT", "CASIT"}, 0}, {{"AZSIT"}, 1}, {{"FIT"}, 0}};
    for (const Case& c : cases) {
        Held<CEPaycheck> paycheck;
        ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
        for (const char* state : c.lineStates) {
            DetailPtr line = AddLine(paycheck.p, {"E", "REG", "", 100, 8});
            // A FIT code in this field does not count as a state, because the test looks at the
            // stateTax indicator of the company's tax code and not at the field being filled.
            ASSERT_EQ(line->put_tcode2(B(state)), S_OK);
        }
        LONG v = -1;
        ASSERT_EQ(paycheck->get_HasMultipleStates(&v), S_OK);
        EXPECT_EQ(v, c.multiple) << c.lineStates.size();
    }
}

TEST_F(PaycheckFlagTest, CheckAttributeScopeAndTheWizardFlag) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    BSTR scope = nullptr;
    ASSERT_EQ(paycheck->get_CheckAttributeScope(&scope), S_OK);
    // With neither an attribute of its own nor one of the employee for its pay type, the paycheck
    // reports "C". Writing an ID on the paycheck moves it to "P", and the next test covers "E".
    EXPECT_EQ(Take(scope), "C");
    ASSERT_EQ(paycheck->put_checkAttributeID(B("6F2B8A10-0C5D-4E1F-9A3B-7C6D5E4F3A2B")), S_OK);
    ASSERT_EQ(paycheck->get_CheckAttributeScope(&scope), S_OK);
    EXPECT_EQ(Take(scope), "P");
    ASSERT_EQ(paycheck->put_IsManualCheckWizard(1), S_OK);
    // The pointer starts as a non-null value that must not be followed, so the null check below
    // proves that the getter itself wrote null along with S_OK.
    IKVTEntity* obj = reinterpret_cast<IKVTEntity*>(1);
    ASSERT_EQ(paycheck->get_CheckAttributeObj(&obj), S_OK);
    EXPECT_EQ(obj, nullptr);
    BSTR text = nullptr;
    ASSERT_EQ(paycheck->get_AutoPayMessage(&text), S_OK);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test; the rest of the message is left open.
    EXPECT_EQ(Take(text).rfind("Pay ", 0), 0u);
}

TEST_F(PaycheckFlagTest, TheGoverningCheckAttributeIsThePaychecksOwnOrTheEmployeesForThePayType) {
    // SetUp does not empty these two tables, so the test does it. CA-1 can be reached through the
    // employee's row for the pay type Bonus, and CA-2 only through an ID written on the paycheck.
    RunSql("DELETE FROM ECheckAttribute; DELETE FROM CCheckAttributeDetail;"
           "INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description) VALUES ('TST', 'CA-1', 'Bonus checks');"
           "INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description) VALUES ('TST', 'CA-2', 'Own attribute');"
           "INSERT INTO ECheckAttribute (co, payType, ID, checkAttributeID) VALUES ('TST', 'Bonus', '100', 'CA-1')");
    struct Case {
        const char* payType;
        const char* checkAttributeID;
        const char* scope;
        const char* description;  // of the governing detail
    } cases[] = {{"Bonus", "", "E", "Bonus checks"}, {"Bonus", "CA-2", "P", "Own attribute"}, {"", "CA-2", "P", "Own attribute"}};
    // The second row has both sources, and the paycheck's own ID wins: scope "P" with CA-2,
    // although the employee's Bonus row still points to CA-1. The third row shows that an own ID
    // needs no pay type.
    for (const Case& c : cases) {
        Held<CEPaycheck> paycheck;
        ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
        ASSERT_EQ(paycheck->put_CheckAttributes(B(c.payType)), S_OK);
        ASSERT_EQ(paycheck->put_checkAttributeID(B(c.checkAttributeID)), S_OK);
        BSTR scope = nullptr;
        ASSERT_EQ(paycheck->get_CheckAttributeScope(&scope), S_OK);
        EXPECT_EQ(Take(scope), c.scope) << c.payType << " " << c.checkAttributeID;
        IKVTEntity* raw = nullptr;
        ASSERT_EQ(paycheck->get_CheckAttributeObj(&raw), S_OK) << c.scope;
        // The getter returns a counted reference, which this pointer adopts and releases at the
        // end of each round.
        EntityPtr detail(raw, false);
        ASSERT_TRUE(detail);
        BSTR text = nullptr;
        ASSERT_EQ(detail->get_Field(B("description"), &text), S_OK);
        EXPECT_EQ(Take(text), c.description);
    }
}

// ------------------------------------------------------------------------------ totals

using TotalTest = RulesWorld;

// One paycheck of paid, dropped, memo, employer, direct-deposit and tax lines; the figures are
// worked out by hand from the table.
TEST_F(TotalTest, TotalsCountThePaidLinesOfTheirKind) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    ASSERT_EQ(paycheck->put_checkDate(Day(2024, 1, 19)), S_OK);
    // Each line is there to be counted by some totals and left out by others. Of the earnings, the
    // paid totals take the first two and skip the dropped, memo and employer-paid ones, so a
    // filter that lets one kind too many through changes a figure by a recognisable amount.
    const Line lines[] = {
        {"E", "REG", "", 1000.00, 40},    // paid
        {"E", "OT", "", 100.125, 2},      // paid; a half cent in the total
        {"E", "REG", "X", 500.00, 8},     // dropped
        {"E", "REG", "M", 60.00, 3},      // memo
        {"E", "REG", "R", 70.00, 0},      // employer-paid
        {"D", "401K", "", 50.00, 0},      // deduction
        {"D", "PPD22", "", 300.00, 0},    // direct deposit
        {"D", "PPD32", "X", 99.00, 0},    // dropped direct deposit
        {"D", "MED", "R", 45.00, 0},      // employer-paid deduction
        {"T", "FIT", "C", 120.10, 0},     // tax
        {"T", "SS", "", 68.20, 0},        // tax
        {"T", "CASUI", "R", 15.00, 0},    // employer tax
    };
    for (const Line& l : lines) AddLine(paycheck.p, l);
    // 1000 + 100.125 is 1100.125, which binary holds exactly, so the expected 1100.13 fixes the
    // rounding: a half cent goes up, where rounding to even would give 1100.12. Net pay takes off
    // the 50 of deductions and 188.30 of taxes but not the 300 of direct deposit, which is a way
    // of paying out the net.
    struct Figure {
        const char* name;
        HRESULT (CEPaycheck::*get)(double*);
        double value;
    } figures[] = {
        {"TotalPay", &CEPaycheck::get_TotalPay, 1100.13},              // 1000 + 100.125
        {"TotalHours", &CEPaycheck::get_TotalHours, 42},               // 40 + 2
        {"TotalDeductions", &CEPaycheck::get_TotalDeductions, 50.00},  // 401K only
        {"TotalDirectDeposit", &CEPaycheck::get_TotalDirectDeposit, 300.00},
        {"TotalTaxes", &CEPaycheck::get_TotalTaxes, 188.30},           // 120.10 + 68.20
        {"NetPay", &CEPaycheck::get_NetPay, 861.83},                   // 1100.13 - 50 - 188.30
    };
    for (const Figure& f : figures) {
        double v = -1;
        ASSERT_EQ((paycheck.p->*f.get)(&v), S_OK) << f.name;
        EXPECT_DOUBLE_EQ(v, f.value) << f.name;
    }
    // With an empty code CurrentAmount leaves memo lines out but keeps employer-paid ones: 1000 +
    // 100.125 + 70, rounded to 1170.13. With a code it takes memo lines too: 1000 + 60 + 70.
    // CurrentHours counts the 3 memo hours even without a code, so amounts and hours do not follow
    // the same rule.
    struct Selected {
        const char* name;
        HRESULT (CEPaycheck::*get)(BSTR, BSTR, double*);
        const char* det;
        const char* code;
        double value;
    } selected[] = {
        {"CurrentAmount", &CEPaycheck::get_CurrentAmount, "E", "", 1170.13},   // 1000 + 100.125 + 70
        {"CurrentAmount", &CEPaycheck::get_CurrentAmount, "E", "REG", 1130},   // 1000 + 60 memo + 70
        {"CurrentHours", &CEPaycheck::get_CurrentHours, "E", "", 45},          // 40 + 2 + 3 memo
        {"CurrentAmount", &CEPaycheck::get_CurrentAmount, "D", "PPD32", 0},    // dropped only
        {"DroppedAmount", &CEPaycheck::get_DroppedAmount, "E", "REG", 500},
        {"DroppedAmount", &CEPaycheck::get_DroppedAmount, "D", "PPD32", 99},
        {"DroppedAmount", &CEPaycheck::get_DroppedAmount, "E", "", 0},         // no dropped line without a code
    };
    for (const Selected& s : selected) {
        double v = -1;
        ASSERT_EQ((paycheck.p->*s.get)(B(s.det), B(s.code), &v), S_OK) << s.name;
        EXPECT_DOUBLE_EQ(v, s.value) << s.name << " " << s.det << " " << s.code;
    }
    // Type sums: every earning code of the type, memo and employer lines included.
    double v = -1;
    // The type is resolved through the company's codes: REG has the type "Reg", so this sum takes
    // 1000 + 60 + 70 and leaves out the dropped 500.
    ASSERT_EQ(paycheck->get_RegularAmount(&v), S_OK);
    EXPECT_DOUBLE_EQ(v, 1130);
    ASSERT_EQ(paycheck->get_OvertimeHours(&v), S_OK);
    EXPECT_DOUBLE_EQ(v, 2);
    ASSERT_EQ(paycheck->get_DedTypeAmount(B("PRETAX"), &v), S_OK);  // deduction types ignore case
    EXPECT_DOUBLE_EQ(v, 95);                                           // 50 + 45 employer
    ASSERT_EQ(paycheck->get_EarnTypeAmount(B("reg"), &v), S_OK);     // earning types do not
    EXPECT_DOUBLE_EQ(v, 0);
    // A combined code that names no group is the current amount of that family and code.
    ASSERT_EQ(paycheck->get_CodeAmount(B("EREG"), &v), S_OK);
    EXPECT_DOUBLE_EQ(v, 1130);
    // A det without a code answers S_FALSE, which still passes a SUCCEEDED test. The output was
    // 1130 from the call before, so the 0 below shows that it is overwritten.
    EXPECT_EQ(paycheck->get_CodeAmount(B("E"), &v), S_FALSE);
    EXPECT_DOUBLE_EQ(v, 0);
}

// The figures read of the lines are kept from one sum to the next; each way the lines can change
// shows in the very next sums: a field written (typed or by name, in any case), a line added,
// dropped, removed or given a memo mark; a field the sums do not read changes none of them.
TEST_F(TotalTest, KeptFiguresFollowEveryChangeOfTheLines) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    ASSERT_EQ(paycheck->put_checkDate(Day(2024, 1, 19)), S_OK);
    DetailPtr reg = AddLine(paycheck.p, {"E", "REG", "", 1000.00, 40});
    DetailPtr tax = AddLine(paycheck.p, {"T", "FIT", "", 100.00, 0});
    // Filled by the steps below, whose lambdas capture by reference. The later steps use what the
    // earlier ones stored here, so their order cannot be changed.
    DetailPtr ded;
    DetailPtr imported;
    struct Step {
        const char* change;
        std::function<void()> make;
        double net;
        double regular;
    } steps[] = {
        {"none", [] {}, 900, 1000},
        {"amount written", [&] { EXPECT_EQ(reg->put_amount(1200), S_OK); }, 1100, 1200},
        {"line added", [&] { ded = AddLine(paycheck.p, {"D", "401K", "", 50.00, 0}); }, 1050, 1200},
        {"code written by name",
         [&] { EXPECT_EQ(EntityPtr(ded)->put_Field(B("detCode"), B("PPD22")), S_OK); }, 1100, 1200},
        {"line dropped", [&] { EXPECT_EQ(tax->put_IsDropped(1), S_OK); }, 1200, 1200},
        {"time-import line added",
         [&] { imported = AddLine(paycheck.p, {"E", "REG", "T", 30.00, 0}); }, 1230, 1230},
        {"memo mark", [&] { EXPECT_EQ(imported->put_IsMemo(1), S_OK); }, 1200, 1230},
        {"other field written", [&] { EXPECT_EQ(reg->put_Comment(B("note")), S_OK); }, 1200, 1230},
        {"amount written by name in capitals",
         [&] { EXPECT_EQ(EntityPtr(reg)->put_FieldV(B("AMOUNT"), _variant_t(1100.0)), S_OK); }, 1100, 1130},
        {"line removed", [&] { EXPECT_EQ(Details(paycheck.p)->RemoveIx(0), S_OK); }, 0, 30},
    };
    for (const Step& s : steps) {
        s.make();
        // Asked twice: the second answer comes from what the first kept.
        for (int pass = 0; pass < 2; ++pass) {
            double net = -1, regular = -1;
            ASSERT_EQ(paycheck->get_NetPay(&net), S_OK) << s.change;
            ASSERT_EQ(paycheck->get_RegularAmount(&regular), S_OK) << s.change;
            EXPECT_DOUBLE_EQ(net, s.net) << s.change << " pass " << pass;
            EXPECT_DOUBLE_EQ(regular, s.regular) << s.change << " pass " << pass;
        }
    }
}

TEST_F(TotalTest, APaycheckWithoutLinesTotalsZeroAndTaxPeriodsFallBackTo52) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    double v = -1;
    ASSERT_EQ(paycheck->get_NetPay(&v), S_OK);
    EXPECT_EQ(v, 0);
    // A null output pointer is refused with E_POINTER and must not be written through.
    EXPECT_EQ(paycheck->get_TotalPay(nullptr), E_POINTER);
    // "B" and "M" have period counts of their own. A letter such as "Q" falls back to 52, the same
    // number a weekly employee gets, so the 52 of the empty row alone cannot tell the two ways
    // apart; the frequency check at the end of the test does.
    struct Case {
        const char* frequency;  // the paycheck's; empty takes the employee's (weekly)
        double periods;
    } cases[] = {{"B", 26}, {"M", 12}, {"", 52}, {"Q", 52}};
    for (const Case& c : cases) {
        Held<CEPaycheck> p;
        ASSERT_EQ(p->put_Parent(Employee()), S_OK);
        ASSERT_EQ(p->put_taxFrequency(B(c.frequency)), S_OK);
        ASSERT_EQ(p->get_TaxPeriods(&v), S_OK);
        EXPECT_EQ(v, c.periods) << c.frequency;
    }
    Held<CEPaycheck> p;
    ASSERT_EQ(p->put_Parent(Employee()), S_OK);
    // This read has a side effect the next lines depend on: finding no frequency on the paycheck,
    // it takes the employee's and stores it. It must therefore come before get_taxFrequency, which
    // is expected to return "W".
    ASSERT_EQ(p->get_TaxPeriods(&v), S_OK);
    BSTR frequency = nullptr;
    ASSERT_EQ(p->get_taxFrequency(&frequency), S_OK);
    EXPECT_EQ(Take(frequency), "W") << "the employee's pay frequency is kept";
}

// ------------------------------------------------------------------------------ code validation

using ValidateTest = RulesWorld;

TEST_F(ValidateTest, CodesAreCheckedAgainstTheCompanysCodesOfTheirFamily) {
    // The det may be in either case, but it has to be an earning, deduction or tax letter: "M" and
    // an empty det are refused although REG exists. PPD codes are accepted in capitals and refused
    // as "ppd22".
    struct Case {
        const char* det;
        const char* code;
        BOOL valid;
    } cases[] = {{"E", "REG", TRUE},  {"e", "OT", TRUE},      {"D", "401K", TRUE}, {"D", "PPD22", TRUE},
                 {"D", "ppd22", FALSE}, {"T", "FIT", TRUE},   {"E", "NOPE", FALSE}, {"M", "REG", FALSE},
                 {"", "REG", FALSE}};
    for (const Case& c : cases) {
        Held<CEPaycheck> paycheck;
        ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
        EXPECT_EQ(paycheck->ValidateDetCode(c.det, c.code, FALSE), c.valid) << c.det << "-" << c.code;
    }
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    // The message shows how the pair is treated: the det is put in capitals and the code is quoted
    // as it was given, so "e" and "nope" read back as "E-nope".
    EXPECT_FALSE(paycheck->ValidateDetCode("e", "nope", FALSE));
    EXPECT_EQ(LastError(paycheck.p), "Invalid deduction/earning/tax  ");
    EXPECT_EQ(LastErrorExtended(paycheck.p),
              "An attempt was made to add a record with a code of 'E-nope' which is not valid!");
    // The third argument selects the way of reporting. With FALSE a bad pair gives FALSE and fills
    // the error texts, and with TRUE it throws a _com_error, so the line after the call is reached
    // only when nothing was raised.
    try {
        paycheck->ValidateDetCode("T", "NOPE", TRUE);
        ADD_FAILURE() << "an invalid pair raises";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_FAIL);
    }
}

// ------------------------------------------------------------------------------ saving

using SaveTest = RulesWorld;

TEST_F(SaveTest, AnEntryPaycheckIsSavedOnlyIntoAnOpenBatch) {
    // The status has to read exactly "Open"; the lower-case "open" of the last row is refused like
    // "Closed". A nocalc paycheck has both its IsNocalc and IsManual columns at 1, although the
    // IsManual property answers 0 for that same pay type.
    struct Case {
        const char* status;
        const char* payType;
        LONG canSave;
        LONG nocalc, manual;
    } cases[] = {{"Open", "Regular", 1, 0, 0},
                 {"Closed", "nocalc", 0, 1, 1},
                 {"open", "Manual", 0, 0, 1}};
    for (const Case& c : cases) {
        RunSql(std::string("UPDATE CCalendarDetail SET status = '") + c.status +
               "' WHERE calendarId = 'TST-2024-02' AND batch = 'A'");
        Held<CEPaycheck> paycheck;
        ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
        // Entry mode ties the paycheck to a calendar and a batch, and it is the status of that
        // batch that decides whether it can be saved.
        ASSERT_EQ(paycheck->put_Mode(PaycheckCalculateModeEntry), S_OK);
        ASSERT_EQ(paycheck->put_calendarId(B("TST-2024-02")), S_OK);
        ASSERT_EQ(paycheck->put_batch(B("A")), S_OK);
        ASSERT_EQ(paycheck->put_CheckAttributes(B(c.payType)), S_OK);
        LONG can = -1;
        ASSERT_EQ(paycheck->get_CanSaveChanges(&can), S_OK);
        EXPECT_EQ(can, c.canSave) << c.status;
        if (!c.canSave) {
            EXPECT_EQ(LastError(paycheck.p), "Unable to save paycheck in batch A because it is not Open") << c.status;
        }
        LONG v = -1;
        // Read by column name and not through the property. The refused rows expect their flags as
        // well, so these columns are filled even when the paycheck may not be saved.
        ASSERT_EQ(paycheck->get_FieldLong(B("IsNocalc"), &v), S_OK);
        EXPECT_EQ(v, c.nocalc) << c.payType;
        ASSERT_EQ(paycheck->get_FieldLong(B("IsManual"), &v), S_OK);
        EXPECT_EQ(v, c.manual) << c.payType;
    }
}

TEST_F(SaveTest, StoredHistoryAndVoidChecksKeepTheirPayType) {
    // The fixed TRANS values are the keys the paychecks are loaded by. Loading matters: the rule
    // compares the new pay type with a stored check, so a paycheck made in memory would not
    // exercise it.
    RunSql("INSERT INTO EPayHist (co, id, checkAttributes, IsVoid, IsManual, TRANS) VALUES ('TST', '100', 'Manual', 0, 1, "
           "'1D3E5F70-0000-4000-8000-000000000001');"
           "INSERT INTO EPayHist (co, id, checkAttributes, IsVoid, TRANS) VALUES ('TST', '100', 'Regular', 1, "
           "'1D3E5F70-0000-4000-8000-000000000002')");
    Held<CEPaycheck> manual;
    ASSERT_EQ(manual->Load(B("1D3E5F70-0000-4000-8000-000000000001"), 0), S_OK);
    // The refusal depends on the stored check being manual, while the message quotes the pay type
    // just written; that is why it speaks of a Bonus check.
    ASSERT_EQ(manual->put_CheckAttributes(B("Bonus")), S_OK);
    LONG can = -1;
    ASSERT_EQ(manual->get_CanSaveChanges(&can), S_OK);
    EXPECT_EQ(can, 0);
    EXPECT_EQ(LastError(manual.p), "Unable to save paycheck.  Check Attribute can not be changed on a Bonus check.");

    // The counterpart of the refusals: the same change to Bonus is allowed on an ordinary stored
    // check, which shows that it is not the new pay type that is objected to.
    RunSql("INSERT INTO EPayHist (co, id, checkAttributes, TRANS) VALUES ('TST', '100', 'Regular', "
           "'1D3E5F70-0000-4000-8000-000000000003')");
    Held<CEPaycheck> regular;
    ASSERT_EQ(regular->Load(B("1D3E5F70-0000-4000-8000-000000000003"), 0), S_OK);
    ASSERT_EQ(regular->put_CheckAttributes(B("Bonus")), S_OK);
    ASSERT_EQ(regular->get_CanSaveChanges(&can), S_OK);
    EXPECT_EQ(can, 1);

    Held<CEPaycheck> voided;
    ASSERT_EQ(voided->Load(B("1D3E5F70-0000-4000-8000-000000000002"), 0), S_OK);
    // This row also changes from Regular to Bonus, like the accepted one above, and differs from
    // it by IsVoid, so the refusal comes from the void mark.
    ASSERT_EQ(voided->put_CheckAttributes(B("Bonus")), S_OK);
    ASSERT_EQ(voided->get_CanSaveChanges(&can), S_OK);
    EXPECT_EQ(can, 0);
    EXPECT_EQ(LastError(voided.p),
              "Unable to save paycheck.  Check Attribute can not be changed on a voided or reversal check.");
}

TEST_F(SaveTest, DetailLinesAreCheckedAgainstTheCompanysCodes) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    ASSERT_EQ(paycheck->put_checkDate(Day(2024, 1, 19)), S_OK);
    // A refused line gives a message ending in a newline and, as its extended error, the names of
    // the fields at fault, each followed by a comma. A det outside the known families blames both
    // fields, a bad code just detCode. The last member is the kind after the check, which writes
    // one when the line had none: "M" for memo types, "R" for employer taxes and otherwise "Y".
    struct Case {
        Line line;
        LONG canSave;
        const char* error;
        const char* fields;
        const char* kindAfter;
    } cases[] = {
        {{"E", "REG", "", 1, 0}, 1, "", "", "Y"},
        {{"E", "BON", "", 1, 0}, 1, "", "", "M"},                       // a memo earning type
        {{"T", "CASUI", "", 1, 0}, 1, "", "", "R"},                     // an employer tax
        {{"T", "FIT", "C", 1, 0}, 1, "", "", "C"},                      // history keeps "C"
        {{"D", "PPD22", "", 1, 0}, 1, "", "", "Y"},                     // no lookup
        {{"E", "NOPE", "", 1, 0}, 0, "NOPE is an invalid earning code\n", "detCode,", "Y"},
        {{"D", "", "", 1, 0}, 0, "You cannot save a blank deduction code\n", "detCode,", "Y"},
        {{"Q", "REG", "", 1, 0}, 0, "You cannot save a blank detail entry.  Please enter a code.\n", "det,detCode,", "Y"},
    };
    // Every call adds a new line to the one paycheck, so the second pass checks fresh lines and
    // not ones whose kind the first pass has already filled in.
    auto check = [&](const Case& c) {
        DetailPtr line = AddLine(paycheck.p, c.line);
        EntityPtr entity(line);
        LONG can = -1;
        // The check is more than a question: it also writes TransType, so reading the kind before
        // this call would still give the letter the line was made with.
        ASSERT_EQ(entity->get_CanSaveChanges(&can), S_OK);
        EXPECT_EQ(can, c.canSave) << c.line.det << " " << c.line.code;
        EXPECT_EQ(LastError(entity), c.error) << c.line.code;
        EXPECT_EQ(LastErrorExtended(entity), c.fields) << c.line.code;
        BSTR kind = nullptr;
        ASSERT_EQ(line->get_TransType(&kind), S_OK);
        EXPECT_EQ(Take(kind), c.kindAfter) << c.line.code;
    };
    for (const Case& c : cases) check(c);
    // Checked again, as a paycheck's lines are before they are stored, each code asked of the
    // company's kept codes by key: the same answers, the refusals included.
    for (const Case& c : cases) check(c);
}

// The company a paycheck's collection finds once for the checks of its lines before a save answers
// for the lines of that paycheck only, and only while the checks run: a line of another paycheck
// (of another company object) finds its own, and afterwards every line walks its chain again.
TEST_F(SaveTest, TheCompanyFoundForALinesBatchAnswersOnlyForThatPaychecksLinesWhileItStands) {
    // COM promises a stable pointer for an object only when it is asked for IUnknown, so two
    // interface pointers are compared through that. Two nulls do not count as the same, which
    // keeps a failed lookup from passing as a match.
    auto same = [](IUnknown* a, IUnknown* b) {
        _com_ptr_t<IUnknown> x, y;
        if (a) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
        if (b) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
        return x && x == y;
    };
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    DetailPtr line = AddLine(paycheck.p, {"E", "REG", "", 1, 0});
    // A second object for the same company data. The two differ in identity and not in content,
    // which is what lets the test see which of them a line found.
    IKVTEntity* otherCompany = nullptr;
    vosk::test::LoadCompany(&otherCompany);
    ASSERT_TRUE(otherCompany);
    EntityPtr otherHeld(otherCompany, false);
    Held<CEPaycheck> elsewhere;
    ASSERT_EQ(elsewhere->put_Parent(Employee(otherCompany)), S_OK);
    DetailPtr otherLine = AddLine(elsewhere.p, {"E", "REG", "", 1, 0});
    // GetCompany belongs to the implementing class and not to the interface, so the test needs the
    // object behind the pointer. A null answer would mean the line is not of this server's class,
    // and the assertion below stops the test then.
    CEPaycheckDetail* own = vosk::paycheck::linereads::OwnLine(line.GetInterfacePtr());
    CEPaycheckDetail* ownElsewhere = vosk::paycheck::linereads::OwnLine(otherLine.GetInterfacePtr());
    ASSERT_TRUE(own && ownElsewhere);
    // A precondition for all that follows: if both loads gave one object, every comparison below
    // would hold whichever company was found.
    ASSERT_FALSE(same(company_, otherCompany));
    EXPECT_TRUE(same(own->GetCompany(), company_));
    EXPECT_TRUE(same(ownElsewhere->GetCompany(), otherCompany));

    // The scope below is keyed by the line's parent exactly as the line reports it, so the key is
    // read from the line instead of being assumed to be the paycheck.
    IKVTEntity* parent = nullptr;
    ASSERT_EQ(EntityPtr(line)->get_Parent(&parent), S_OK);
    EntityPtr parentHeld(parent, false);
    {
        // The other company object stands in for the one found for the paycheck's lines.
        CEPaycheckDetail::CompanyOfBatch batch(parent, otherCompany);
        // The answer is deliberately the wrong company for this line. Walking its chain would give
        // company_, so getting the other object proves that the scope was used.
        EXPECT_TRUE(same(own->GetCompany(), otherCompany));
        {
            // Scopes nest: the inner one answers while it lives, and its destructor brings back
            // the outer one, which the check after the block confirms.
            CEPaycheckDetail::CompanyOfBatch inner(parent, company_);
            EXPECT_TRUE(same(own->GetCompany(), company_));
        }
        EXPECT_TRUE(same(own->GetCompany(), otherCompany));
        // Of another parent: its own chain.
        CEPaycheckDetail::CompanyOfBatch forElsewhere(EntityPtr(paycheck.p), company_);
        // The line of the other paycheck has a different parent from the one the scope names, so
        // it ignores company_ and reaches its own company through its chain.
        EXPECT_TRUE(same(ownElsewhere->GetCompany(), otherCompany));
    }
    // With every scope destroyed the line finds its real company again. If a scope outlived its
    // block, later checks would be made against the wrong object.
    EXPECT_TRUE(same(own->GetCompany(), company_));
}

TEST_F(SaveTest, DetAndCodeAndDescriptionAreFieldsOfTheLine) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    DetailPtr line = AddLine(paycheck.p, {"E", "REG", "C", 1, 0});
    EntityPtr entity(line);
    LONG count = 0;
    // The two computed fields come after the stored columns, so their positions are counted from
    // the end and stay right when a column is added before them.
    ASSERT_EQ(entity->get_FieldCount(&count), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(entity->get_FieldName(count - 2, &name), S_OK);
    EXPECT_EQ(Take(name), "detAndCode");
    ASSERT_EQ(entity->get_FieldName(count - 1, &name), S_OK);
    EXPECT_EQ(Take(name), "description");
    BSTR text = nullptr;
    ASSERT_EQ(entity->get_Field(B("DETANDCODE"), &text), S_OK);
    EXPECT_EQ(Take(text), "EREG");
    // The description is the company's text for the code REG and is not stored on the line.
    ASSERT_EQ(line->get_description(&text), S_OK);
    EXPECT_EQ(Take(text), "Regular");
    // The stored fields are read plainly; the computed ones still by the line's rule, and a name
    // the line has neither way is an error.
    ASSERT_EQ(entity->get_Field(B("description"), &text), S_OK);
    EXPECT_EQ(Take(text), "Regular");
    ASSERT_EQ(entity->get_Field(B("detCode"), &text), S_OK);
    EXPECT_EQ(Take(text), "REG");
    EXPECT_TRUE(FAILED(entity->get_Field(B("noSuchField"), &text)));
    // The first character becomes the det and the remainder the code: "DPPD22" splits into "D" and
    // "PPD22", "T" leaves the code empty, and an empty text empties both.
    struct Case {
        const char* written;
        const char* det;
        const char* code;
    } cases[] = {{"DPPD22", "D", "PPD22"}, {"T", "T", ""}, {"", "", ""}};
    for (const Case& c : cases) {
        ASSERT_EQ(line->put_detAndCode(B(c.written)), S_OK);
        ASSERT_EQ(line->get_det(&text), S_OK);
        EXPECT_EQ(Take(text), c.det);
        ASSERT_EQ(line->get_detCode(&text), S_OK);
        EXPECT_EQ(Take(text), c.code);
        // The write also clears the kind. The line began as "C", so the first row already shows
        // that a letter belonging to the old code is not carried over to the new one.
        ASSERT_EQ(line->get_TransType(&text), S_OK);
        EXPECT_EQ(Take(text), "");
    }
    ASSERT_EQ(line->put_description(B("ignored")), S_OK);
    BSTR verbs = nullptr;
    ASSERT_EQ(paycheck->get_VerbText(&verbs), S_OK);
    std::string v = Take(verbs);
    // Only the tail is compared, so verbs that come before the paycheck's own may change without
    // breaking the test.
    EXPECT_EQ(v.substr(v.size() - std::string(",Void Paycheck").size()), ",Void Paycheck");
}

// A line class with a rule of its own for its kind: every line of it reads as a tax line,
// whatever it stores.
class TaxKindLine : public CEPaycheckDetail {
public:
    TaxKindLine() { plainFieldReads_ = false; }  // its typed reads pass its rule
    HRESULT ImplGetFieldV(const char* name, VARIANT* pvar) override {
        if (name && std::string(name) == "det" && pvar) {
            // The output is treated as uninitialised and not cleared first. The BSTR is newly
            // allocated for each read and passes to the caller.
            VariantInit(pvar);
            pvar->vt = VT_BSTR;
            pvar->bstrVal = vosk::AllocBstrFromAnsi("T");
            return S_OK;
        }
        return CEPaycheckDetail::ImplGetFieldV(name, pvar);
    }
};

// The walks over a paycheck's lines read a line's kind, code and figures where a line of this
// server stores them: every answer is its getter's, for the texts the lines hold, and a line of
// another class (its own rule for a field) is asked through its getters.
TEST_F(SaveTest, ALinesFieldsReadWhereStoredAnswerAsItsGetters) {
    namespace lines = vosk::paycheck::lines;
    namespace linereads = vosk::paycheck::linereads;
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    // Texts for which a shortcut on the first character would go wrong: "TT" begins like "T", "e"
    // differs from "E" by case, the empty text equals the empty question, and the last lies
    // outside ASCII.
    const char* const kinds[] = {"E", "T", "D", "", "e", "TT", "\xc9"};
    const char* const asked[] = {"E", "T", "D", ""};
    for (const char* kind : kinds)
        for (const char* code : {"PPD23", "", "R\xe9G"}) {
            SCOPED_TRACE(std::string(kind) + "/" + code);
            DetailPtr line = AddLine(paycheck.p, {kind, code, "", 12.5, -3});
            // The quick comparison is measured against the full one, which fetches the text, so
            // the two must agree on matches and on mismatches alike.
            for (const char* a : asked) EXPECT_EQ(lines::DetIs(line, a), lines::Det(line) == a) << a;
            BSTR raw = nullptr;
            ASSERT_EQ(line->get_detCode(&raw), S_OK);
            EXPECT_EQ(linereads::Text(line, &IKVTEPaycheckDetail::get_detCode), vosk::paycheck::Text(raw));
            // Unlike Take, the conversion above just reads the BSTR, so the test frees it here.
            SysFreeString(raw);
            EXPECT_EQ(linereads::Number(line, &IKVTEPaycheckDetail::get_amount), 12.5);
            EXPECT_EQ(linereads::Number(line, &IKVTEPaycheckDetail::get_hours), -3);
        }

    // The same site read from a line of the other class between lines of this server's class.
    Held<CEPaycheckDetail> before;
    // Stands between two ordinary lines so that a reader which remembers how the previous line was
    // read would be caught in both directions.
    Held<TaxKindLine> other;
    Held<CEPaycheckDetail> after;
    for (IKVTEPaycheckDetail* line : {static_cast<IKVTEPaycheckDetail*>(before.p), static_cast<IKVTEPaycheckDetail*>(other.p),
                                      static_cast<IKVTEPaycheckDetail*>(after.p)})
        ASSERT_EQ(line->put_det(B("E")), S_OK);
    EXPECT_TRUE(lines::DetIs(before.p, "E"));
    // This line stores "E" like its neighbours, yet its class answers "T". Reading the stored
    // field directly would give "E", so the reader has to recognise the foreign class and call the
    // getter.
    EXPECT_TRUE(lines::DetIs(other.p, "T"));
    EXPECT_FALSE(lines::DetIs(other.p, "E"));
    EXPECT_EQ(linereads::Text(other.p, &IKVTEPaycheckDetail::get_det), CString("T"));
    EXPECT_TRUE(lines::DetIs(after.p, "E"));
    EXPECT_EQ(linereads::Text(after.p, &IKVTEPaycheckDetail::get_det), CString("E"));
}

// A paycheck whose commit is told to fail or succeed, for the collection's save.
class ScriptedPaycheck : public CEPaycheck {
public:
    // Replaces the real commit, so nothing reaches the database. It notes the mode and whether
    // progress was passed, then returns the scripted result.
    HRESULT CommitPaycheck(PaycheckCalculateMode mode, IDispatch* progress) override {
        commits.push_back(mode);
        hadProgress = progress != nullptr;
        return result;
    }
    std::vector<LONG> commits;
    bool hadProgress = false;
    HRESULT result = S_OK;
};

TEST_F(SaveTest, SaveWithProgressCommitsEveryPaycheckAndNamesTheOneThatFailed) {
    Held<CEPaycheckCollection> paychecks;
    // Raw pointers that each own the reference from creation; the loop at the end of the test
    // releases them, after the last look at their records.
    std::vector<CComObject<ScriptedPaycheck>*> made;
    for (int i = 0; i < 3; ++i) {
        CComObject<ScriptedPaycheck>* p = NewObject<ScriptedPaycheck>();
        // The failing paycheck is the middle one, so the commit noted on the third proves that the
        // loop goes on after a failure.
        if (i == 1) p->result = E_ACCESSDENIED;
        ASSERT_EQ(paychecks->Add(static_cast<IKVTEPaycheck*>(p)), S_OK);
        made.push_back(p);
    }
    IKVTProgressCollector* collector = nullptr;
    ASSERT_EQ(CProgressCollector::Create(nullptr, &collector), S_OK);
    _com_ptr_t<IKVTProgressCollector> progress(collector, false);
    // The failure of the one paycheck becomes the result of the whole save, although the other two
    // were committed.
    EXPECT_EQ(paychecks->SaveWithProgress(progress), E_ACCESSDENIED);
    for (auto* p : made) {
        EXPECT_EQ(p->commits, std::vector<LONG>{PaycheckCalculateModeProcess});
        EXPECT_TRUE(p->hadProgress);
    }
    EXPECT_EQ(paychecks->FailedIndexes(), std::vector<LONG>{1});
    LONG failed = 0;
    ASSERT_EQ(paychecks->get_SaveErrorCount(&failed), S_OK);
    EXPECT_EQ(failed, 1);
    IKVTEntity* which = nullptr;
    ASSERT_EQ(paychecks->get_SaveErrorEntity(0, &which), S_OK);
    // The cast goes through IKVTEPaycheck because that is the interface the paycheck was added
    // under; the pointers can be compared directly only when both take the same path to
    // IKVTEntity.
    EXPECT_EQ(which, static_cast<IKVTEntity*>(static_cast<IKVTEPaycheck*>(made[1])));
    // The getter returned a counted reference, which is not held by a smart pointer here and has
    // to be released by hand.
    which->Release();
    LONG lines = 0;
    ASSERT_EQ(progress->get_LineCount(&lines), S_OK);
    EXPECT_EQ(lines, 1) << "Saving all paychecks for this employee...";
    for (auto* p : made) p->Release();
}

// The lines of a history paycheck saved by the "Root" user go in one transaction.
class BatchTest : public RulesWorld {
protected:
    void SetUp() override {
        // The base set-up comes first, since it loads the company that is given a parent below.
        RulesWorld::SetUp();
        // A system above the company, whose user opens the connection.
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"VoskSystem.System", &clsid), S_OK);
        IKVTEntity* raw = nullptr;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&raw)), S_OK);
        system_ = EntityPtr(raw, false);
        // Links the company under the system, so that the chain from line to paycheck, employee
        // and company ends at an object that has a user and a connection.
        ASSERT_EQ(company_->put_Parent(system_), S_OK);
        ASSERT_EQ(system_->get_User(&raw), S_OK);
        user_ = EntityPtr(raw, false);
        ASSERT_TRUE(user_);
    }
    // A new history paycheck of the employee with these lines (numbered 1, 2, 3 ...), saved.
    void MakePaycheck(CComObject<CEPaycheck>* paycheck, const std::vector<Line>& lines, const char* trans) {
        ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
        ASSERT_EQ(paycheck->put_User(user_), S_OK);
        ASSERT_EQ(paycheck->put_Trans(B(trans)), S_OK);
        ASSERT_EQ(paycheck->put_checkDate(Day(2024, 1, 19)), S_OK);
        // The paycheck is saved before any line is added, so the lines are still new and the later
        // save of the collection is the first to write them.
        ASSERT_EQ(paycheck->SaveChanges(), S_OK) << LastError(paycheck);
        for (const Line& l : lines) AddLine(paycheck, l);
    }
    // A paycheck of three new lines (regular, overtime, federal tax): its lines into `details`,
    // the third line returned (null when it cannot be had).
    EntityPtr ThreeLines(Held<CEPaycheck>& paycheck, const char* trans, CollectionPtr& details) {
        // The lines are numbered in the order they are added, so their subTrans values are 1, 2
        // and 3 and the third sits at index 2. The tests provoke refusals by renumbering that one.
        MakePaycheck(paycheck.p, {{"E", "REG", "", 100, 8}, {"E", "OT", "", 20, 1}, {"T", "FIT", "", 12, 0}}, trans);
        details = Details(paycheck.p);
        IKVTEntity* raw = nullptr;
        // A fatal assertion is not possible in a function that returns a value, so a failure comes
        // back as null and each caller asserts on it.
        if (details->get_ItemByIx(2, &raw) != S_OK) return EntityPtr();
        return EntityPtr(raw, false);
    }
    EntityPtr system_;
    EntityPtr user_;
};

TEST_F(BatchTest, AllLinesOrNoneAreStored) {
    // The database refuses a second line numbered like the first: the whole batch is refused.
    RunSql("CREATE UNIQUE INDEX EPayHistDetail_line ON EPayHistDetail (TRANS, subTrans)");
    const char* trans = "2E4F6A80-0000-4000-8000-000000000001";
    Held<CEPaycheck> paycheck;
    CollectionPtr details;
    EntityPtr third = ThreeLines(paycheck, trans, details);
    ASSERT_TRUE(third);
    // The third line now carries the number of the first. It passes the checks of the lines
    // themselves and is refused by the unique index, so the failure comes from the database in the
    // middle of the batch.
    ASSERT_EQ(third->put_FieldLong(B("subTrans"), 1), S_OK);
    std::string where = std::string("SELECT COUNT(*) FROM EPayHistDetail WHERE TRANS = '") + trans + "'";

    EXPECT_TRUE(FAILED(details->Save()));
    EXPECT_EQ(QueryText(where), "0");
    LONG isNew = 0;
    // Had the lines been marked as stored before the rollback, a later save would skip them or try
    // to update rows that do not exist.
    ASSERT_EQ(third->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1) << "the lines stay new for a later save";

    // A line its checks refuse keeps them all out as well.
    ASSERT_EQ(third->put_FieldLong(B("subTrans"), 3), S_OK);
    // The number is valid again, so the refusal now comes from the line's own check of its det and
    // not from the index.
    ASSERT_EQ(third->put_Field(B("det"), B("Q")), S_OK);
    EXPECT_TRUE(FAILED(details->Save()));
    EXPECT_EQ(QueryText(where), "0");

    // Mended, the three go in together, once.
    ASSERT_EQ(third->put_Field(B("det"), B("T")), S_OK);
    ASSERT_EQ(details->Save(), S_OK);
    EXPECT_EQ(QueryText(where), "3");
    ASSERT_EQ(third->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 0);
    // Saving again must not insert anything: the lines are no longer new and have no changes, so
    // the count stays at 3.
    ASSERT_EQ(details->Save(), S_OK);
    EXPECT_EQ(QueryText(where), "3");
    // The index belongs to the database, which lives as long as the suite, while SetUp only
    // deletes rows. Left in place, it would make the next test's index of the same name fail.
    RunSql("DROP INDEX EPayHistDetail_line ON EPayHistDetail");
}

// Inside a transaction the caller holds (a paycheck's commit), a failed batch takes back its own
// lines only: the caller's earlier work stays, and so does its transaction, for it to decide.
TEST_F(BatchTest, AFailedBatchInsideTheCallersTransactionTakesBackItsOwnLinesOnly) {
    const char* trans = "2E4F6A80-0000-4000-8000-000000000003";
    Held<CEPaycheck> paycheck;
    CollectionPtr details;
    EntityPtr third = ThreeLines(paycheck, trans, details);
    ASSERT_TRUE(third);
    BSTR rawDsn = nullptr;
    ASSERT_EQ(system_->get_DSN(&rawDsn), S_OK);
    const CString dsn(vosk::BstrToAnsi(rawDsn).c_str());
    SysFreeString(rawDsn);
    // The save has to run on this very connection object for the transaction opened below to
    // enclose it, so it is looked up by the DSN of the system above the company.
    CKVTDatabase& db = vosk::voskole::Database(dsn);
    // Counts over the connection that holds the transaction, since uncommitted rows are its own to
    // see. QueryText is used again once the transaction is committed.
    auto count = [&](const std::string& sql) {
        return db.GetConnection()->Execute(sql).resultSets.at(0).rows.at(0).at(0).AsInteger();
    };
    const std::string lines = std::string("SELECT COUNT(*) FROM EPayHistDetail WHERE TRANS = '") + trans + "'";
    const std::string callers = std::string("SELECT COUNT(*) FROM EPayHist WHERE TRANS = '") + trans +
                                "' AND memo = 'caller'";

    db.BeginTrans();
    // Stands for work the caller did earlier in its transaction. The mark in memo makes it
    // possible to tell later whether this update was undone along with the lines.
    db.ExecuteSQL((std::string("UPDATE EPayHist SET memo = 'caller' WHERE TRANS = '") + trans + "'").c_str());
    // The third line takes the second's key, which the database refuses after two lines ran.
    db.ExecuteSQL("CREATE UNIQUE INDEX EPayHistDetail_line ON EPayHistDetail (TRANS, subTrans)");
    // Taking the number of the second line lets two inserts succeed before the third is refused,
    // so there really is something to take back.
    ASSERT_EQ(third->put_FieldLong(B("subTrans"), 2), S_OK);
    EXPECT_TRUE(FAILED(details->Save()));
    // One level is still open: the failed batch ended its own part without rolling back or
    // committing what the caller began.
    EXPECT_EQ(db.GetConnection()->TransactionCount(), 1);
    EXPECT_EQ(count(lines), 0) << "no line of the failed batch is left in the caller's transaction";
    EXPECT_EQ(count(callers), 1);

    // Mended, the lines go in under the caller's transaction, as the framework's own write.
    ASSERT_EQ(third->put_FieldLong(B("subTrans"), 3), S_OK);
    // Both counters are read just before the save so that only its effect is compared. The table's
    // write count has to rise while the count of outside changes stays put, which means the batch
    // is recorded as the framework's own write.
    const std::uint64_t writes = vosk::voskole::TableWriteCount("EPayHistDetail");
    const std::uint64_t outside = vosk::voskole::OutsideChangeCount(dsn);
    ASSERT_EQ(details->Save(), S_OK);
    EXPECT_GT(vosk::voskole::TableWriteCount("EPayHistDetail"), writes);
    EXPECT_EQ(vosk::voskole::OutsideChangeCount(dsn), outside);
    db.CommitTrans();
    // After the commit both the three lines and the caller's update are there, so the earlier
    // failure did not spoil the transaction for further work.
    EXPECT_EQ(QueryText(lines), "3");
    EXPECT_EQ(QueryText(callers), "1");
    RunSql("DROP INDEX EPayHistDetail_line ON EPayHistDetail");
}

TEST_F(BatchTest, OtherPaychecksSaveLineByLine) {
    // An entry paycheck's lines are not a batch: a refused line leaves the others saved.
    const char* trans = "2E4F6A80-0000-4000-8000-000000000002";
    Held<CEPaycheck> paycheck;
    // The mode, calendar and batch are set before MakePaycheck because it saves the paycheck, and
    // the mode decides that the rows go to the entry tables. SetUp has left the batch open, so
    // that save is allowed.
    ASSERT_EQ(paycheck->put_Mode(PaycheckCalculateModeEntry), S_OK);
    ASSERT_EQ(paycheck->put_calendarId(B("TST-2024-02")), S_OK);
    ASSERT_EQ(paycheck->put_batch(B("A")), S_OK);
    MakePaycheck(paycheck.p, {{"E", "REG", "", 100, 8}, {"Q", "REG", "", 20, 1}}, trans);
    // The save as a whole reports failure because of the "Q" line, yet the REG line stays stored.
    // In a history paycheck the same two lines would have left none.
    EXPECT_TRUE(FAILED(Details(paycheck.p)->Save()));
    EXPECT_EQ(QueryText(std::string("SELECT COUNT(*) FROM EPayEntryDetail WHERE TRANS = '") + trans + "'"), "1");
}

// A copy of a paycheck carries copies of its lines.
TEST_F(SaveTest, ACloneCarriesCopiesOfTheLines) {
    Held<CEPaycheck> paycheck;
    ASSERT_EQ(paycheck->put_Parent(Employee()), S_OK);
    // The amounts are 10, 20, 30, 40 and 50, which add up to 150. Since they all differ, a missing
    // or repeated line would change the sum.
    for (int i = 0; i < 5; ++i) AddLine(paycheck.p, {"E", "REG", "", 10.0 * (i + 1), 1});
    IKVTEntity* raw = nullptr;
    ASSERT_EQ(paycheck->Clone(1, &raw), S_OK);
    // The temporary adopts the reference from Clone, and the conversion queries the copy for the
    // paycheck interface.
    _com_ptr_t<IKVTEPaycheck> copy(EntityPtr(raw, false));
    double pay = 0;
    ASSERT_EQ(copy->get_TotalPay(&pay), S_OK);
    EXPECT_DOUBLE_EQ(pay, 150);
}

}  // namespace
