// The employee creator in small companies' worlds: its in-memory fields and the identifier's
// right alignment, the new-hire defaults taken from the company, the checks before a hire, and
// the next employee identifier (stepping, the company's stored number, the largest one in use).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "employee/master/EmployeeCreator.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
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

// The company object of code `co`, loaded.
_com_ptr_t<IKVTEntity> LoadCompany(const char* co) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"VoskCompany.Company", &clsid), S_OK);
    IKVTEntity* p = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&p)),
              S_OK);
    _com_ptr_t<IKVTEntity> company(p, false);
    if (company) {
        EXPECT_EQ(company->Load(_bstr_t(co), 0), S_OK);
    }
    return company;
}

// A new creator with one reference, its parent the given entity (when there is one).
class Creator {
public:
    explicit Creator(IKVTEntity* parent) {
        CComObject<CEmployeeCreator>* p = nullptr;
        EXPECT_EQ(CComObject<CEmployeeCreator>::CreateInstance(&p), S_OK);
        p->AddRef();
        p_ = p;
        if (parent) {
            EXPECT_EQ(p_->put_Parent(parent), S_OK);
        }
    }
    ~Creator() { p_->Release(); }
    Creator(const Creator&) = delete;
    Creator& operator=(const Creator&) = delete;

    CEmployeeCreator* operator->() { return p_; }
    CEmployeeCreator& obj() { return *p_; }
    IKVTEmployeeCreator* itf() { return p_; }
    IKVTEntity* entity() { return p_; }

    std::string Get(const char* field) {
        BSTR b = nullptr;
        EXPECT_EQ(entity()->get_Field(_bstr_t(field), &b), S_OK) << field;
        return Take(b);
    }
    void Put(const char* field, const char* value) {
        EXPECT_EQ(entity()->put_Field(_bstr_t(field), _bstr_t(value)), S_OK) << field;
    }
    DATE GetDate(const char* field) {
        DATE d = -1;
        EXPECT_EQ(entity()->get_FieldDate(_bstr_t(field), &d), S_OK) << field;
        return d;
    }
    std::string ID() {
        BSTR b = nullptr;
        EXPECT_EQ(itf()->get_ID(&b), S_OK) << Take(LastError());
        return Take(b);
    }
    BSTR LastError() {
        BSTR b = nullptr;
        entity()->get_LastError(&b);
        return b;
    }
    std::string Error() { return Take(LastError()); }
    std::string Extended() {
        BSTR b = nullptr;
        entity()->get_LastErrorExtended(&b);
        return Take(b);
    }

private:
    CEmployeeCreator* p_ = nullptr;
};

// Installs a prompt for the time of a test and puts the earlier one back.
class PromptAnswer {
public:
    explicit PromptAnswer(bool answer) {
        old_ = CEmployeeCreator::SetPrompt([this, answer](const char* text, const char* caption) {
            asked_.push_back(std::string(caption) + ": " + text);
            return answer;
        });
    }
    ~PromptAnswer() { CEmployeeCreator::SetPrompt(old_); }
    const std::vector<std::string>& asked() const { return asked_; }

private:
    CEmployeeCreator::Prompt old_;
    std::vector<std::string> asked_;
};

// One world for the suite: a runtime home with the components and this program registered, and
// small companies made on demand, each with its own code so that tests that change a company
// change only their own.
class CreatorTest : public testing::Test {
protected:
    static void SetUpTestSuite() { world_.Start(); }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::SetClockForTesting([] { return Day(2024, 6, 15) + 0.4375; });
    }
    void TearDown() override { vosk::SetClockForTesting({}); }

    // A small company of its own: the small company's set-up under another code, with its
    // employees and stored next number replaced by the given ones.
    static std::string Company(const std::string& co, const char* nextId,
                               const std::vector<std::string>& employees,
                               const std::vector<std::string>& pending = {}) {
        // The custom tabs' numbers are unique across companies: the other companies go without.
        std::string sql = vosk::fixtures::SmallCompanySql(co), kept;
        for (std::size_t at = 0; at < sql.size();) {
            std::size_t end = sql.find('\n', at);
            if (end == std::string::npos) end = sql.size();
            std::string line = sql.substr(at, end - at);
            if (line.rfind("INSERT INTO CCustomTab", 0) != 0) kept += line + "\n";
            at = end + 1;
        }
        RunSql(kept);
        RunSql("DELETE FROM EInfo WHERE co = '" + co + "'");
        RunSql(nextId ? "UPDATE Company SET nextEmployeeID = '" + std::string(nextId) + "' WHERE co = '" +
                            co + "'"
                      : "UPDATE Company SET nextEmployeeID = NULL WHERE co = '" + co + "'");
        for (const std::string& id : employees)
            RunSql("INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('" + co + "', '" + id +
                   "', 'A', 'B')");
        for (const std::string& id : pending)
            RunSql("INSERT INTO EPendingEmployee (co, id) VALUES ('" + co + "', '" + id + "')");
        return co;
    }

    // A creator under the small company filled with a hire that passes every check.
    static void FillValidHire(Creator& c) {
        c.Put("lastname", "Lee");
        c.Put("firstname", "Ann");
        c.Put("ssn", "234-56-7890");
        c.Put("sex", "F");
        c.Put("cc2", "SF");
    }

    static inline vosk::test::EmployeeServerWorld world_;
};

// ------------------------------------------------------------------------------ identifiers
TEST_F(CreatorTest, IncrementEmployeeIdStepsNumbersAndLetters) {
    struct Case {
        const char* id;
        const char* next;  // right-aligned in six
    } cases[] = {
        {"57", "    58"}, {"000123", "000124"}, {"0099", "  0100"},   {"099", "   100"},
        {"99", "   100"}, {"12A", "    13"},    {"A12", "   A13"},    {"AZ", "    BA"},
        {"A9", "    B0"}, {"zz", "   aaa"},     {"Z9", "   AA0"},     {"0", "     1"},
        {"00", "    01"}, {"    57", "    58"}, {"  57  ", "    58"}, {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(CEmployeeCreator::IncrementEmployeeID(c.id).GetString()), c.next)
            << "'" << c.id << "'";
}

TEST_F(CreatorTest, FieldsAreDeclaredInMemoryWithTheirTypes) {
    Creator c(nullptr);
    LONG count = 0;
    ASSERT_EQ(c.entity()->get_FieldCount(&count), S_OK);
    EXPECT_EQ(count, 74);
    BSTR first = nullptr, last = nullptr;
    ASSERT_EQ(c.entity()->get_FieldName(0, &first), S_OK);
    ASSERT_EQ(c.entity()->get_FieldName(73, &last), S_OK);
    EXPECT_EQ(Take(first), "co");
    EXPECT_EQ(Take(last), "IsBusiness");

    // Each property reaches its field; Salary's field is "salary".
    ASSERT_EQ(c.itf()->put_Salary(52000.5), S_OK);
    double salary = 0;
    ASSERT_EQ(c.entity()->get_FieldDouble(_bstr_t("salary"), &salary), S_OK);
    EXPECT_EQ(salary, 52000.5);
    ASSERT_EQ(c.itf()->put_IsBusiness(7), S_OK);
    LONG business = 0;
    ASSERT_EQ(c.itf()->get_IsBusiness(&business), S_OK);
    EXPECT_EQ(business, 1);
    ASSERT_EQ(c.itf()->put_hireDate(Day(2024, 2, 29)), S_OK);
    EXPECT_EQ(c.GetDate("hireDate"), Day(2024, 2, 29));

    // Loading reads nothing and leaves the values.
    EXPECT_EQ(c.entity()->Load(_bstr_t("anything"), 0), S_OK);
    EXPECT_EQ(c.GetDate("hireDate"), Day(2024, 2, 29));
}

TEST_F(CreatorTest, LateBoundCallersFindTheMembersByTheirNumbers) {
    Creator c(nullptr);
    struct Case {
        const char16_t* name;
        DISPID id;
    } cases[] = {
        {u"ID", 2},
        {u"lastname", 3},
        {u"Salary", 34},
        {u"IsBusiness", 69},
        {u"local2Exemptions3", 74},
        {u"CreateEmployee", 100},
        {u"CheckEmployeeExistsBySSN", 101},
        {u"CanImportEmployee", 102},
        {u"ImportEmployee", 103},
    };
    for (const Case& cs : cases) {
        LPOLESTR name = const_cast<LPOLESTR>(cs.name);
        DISPID id = -1;
        ASSERT_EQ(c.itf()->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, cs.id);
    }
}

TEST_F(CreatorTest, IdentifierIsStoredRightAlignedInSix) {
    auto company = LoadCompany("TST");
    Creator c(company);
    struct Case {
        _variant_t value;
        const char* stored;
    } cases[] = {
        {_variant_t("12"), "    12"},
        {_variant_t(static_cast<LONG>(12)), "    12"},
        {_variant_t("ABCDEF"), "ABCDEF"},
        {_variant_t("1234567"), "1234567"},  // refused later by the checks, kept as written
    };
    for (Case& cs : cases) {
        ASSERT_EQ(c.entity()->put_FieldV(_bstr_t("id"), cs.value), S_OK);
        EXPECT_EQ(c.ID(), cs.stored);
    }
}

// ------------------------------------------------------------------------------ next identifier
TEST_F(CreatorTest, EmptyIdIsGivenTheCompanysStoredNextNumber) {
    std::string co = Company("N1", "57", {"12", "13"});
    auto company = LoadCompany(co.c_str());
    Creator c(company);
    EXPECT_EQ(c.ID(), "    57");
    EXPECT_EQ(std::string(c->ReservedEmployeeID().GetString()), "    57");
    EXPECT_EQ(QueryText("SELECT nextEmployeeID FROM Company WHERE co = 'N1'"), "57");  // unchanged

    // An identifier set by the client stands and forgets the reserved number.
    c.Put("ID", "77");
    EXPECT_EQ(c.ID(), "    77");
    EXPECT_TRUE(c->ReservedEmployeeID().IsEmpty());
}

TEST_F(CreatorTest, StoredNextNumberInUseIsSteppedPastAndSaved) {
    std::string co = Company("N2", "57", {"57", "    58"});
    auto company = LoadCompany(co.c_str());
    Creator c(company);
    EXPECT_EQ(c.ID(), "    59");
    EXPECT_EQ(QueryText("SELECT nextEmployeeID FROM Company WHERE co = 'N2'"), "    59");
}

TEST_F(CreatorTest, WithoutStoredNumberTheLargestInUseIsSteppedNumerically) {
    struct Case {
        const char* co;
        std::vector<std::string> employees, pending;
        const char* next;
    } cases[] = {
        {"M1", {"   123", "    17"}, {"99"}, "   124"},  // 123 is larger than 99 as a number
        {"M2", {"    12"}, {"   300"}, "   301"},        // a pending employee holds the largest
        {"M3", {"   A17", "     9"}, {}, "   A18"},
        {"M4", {"  0099", "     5"}, {}, "  0100"},
    };
    // Another company's larger numbers are never looked at.
    Company("M9", "", {"999999"}, {"999998"});
    for (const Case& cs : cases) {
        Company(cs.co, nullptr, cs.employees, cs.pending);
        auto company = LoadCompany(cs.co);
        Creator c(company);
        EXPECT_EQ(c.ID(), cs.next) << cs.co;
    }
}

TEST_F(CreatorTest, CompanyWithoutAnyNumberAnswersThatNoneCanBeHad) {
    Company("E1", nullptr, {});
    auto company = LoadCompany("E1");
    Creator c(company);
    BSTR b = nullptr;
    EXPECT_EQ(c.itf()->get_ID(&b), E_FAIL);
    SysFreeString(b);
    EXPECT_EQ(c.Error(), "Cannot get next employee number.\nAre more employee numbers available?");
    EXPECT_EQ(c.Extended(), "");
    // The defaults stopped at the identifier; a client's write still lands.
    c.Put("lastname", "Lee");
    EXPECT_EQ(c.Get("lastname"), "Lee");
}

TEST_F(CreatorTest, CompanyCodeWithAQuoteReachesTheDatabaseIntact) {
    RunSql("INSERT INTO Company (co, name, state) VALUES ('Q''1', 'Quote', 'CA')");
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('Q''1', '    41', 'A', 'B')");
    auto company = LoadCompany("Q'1");
    Creator c(company);
    EXPECT_EQ(c.ID(), "    42");
}

// ------------------------------------------------------------------------------ system object
TEST_F(CreatorTest, SystemObjectIsFoundAmongTheParentsOrMadeOnce) {
    using vosk::paysetup::kCLSID_System;
    using vosk::paysetup::kIID_IKVTSystem;
    IKVTEntity* made = nullptr;
    ASSERT_EQ(CoCreateInstance(kCLSID_System, nullptr, CLSCTX_ALL, kIID_IKVTSystem,
                               reinterpret_cast<void**>(&made)),
              S_OK);
    _com_ptr_t<IKVTEntity> system(made, false);
    {
        auto company = LoadCompany("TST");
        ASSERT_EQ(company->put_Parent(system), S_OK);
        Creator c(company);
        EXPECT_EQ(c->GetSystem().GetInterfacePtr(), system.GetInterfacePtr());
    }
    {
        auto company = LoadCompany("TST");
        Creator c(company);
        _com_ptr_t<IKVTEntity> first = c->GetSystem();
        ASSERT_TRUE(first);
        EXPECT_NE(first.GetInterfacePtr(), system.GetInterfacePtr());
        EXPECT_EQ(c->GetSystem().GetInterfacePtr(), first.GetInterfacePtr());
    }
}

// ------------------------------------------------------------------------------ defaults
TEST_F(CreatorTest, FirstTouchFillsTheCompanysNewHireDefaults) {
    auto company = LoadCompany("TST");
    Creator c(company);
    EXPECT_FALSE(c->DefaultsApplied());
    c.Put("lastname", "Lee");  // the first touch is a write: it lands on top of the defaults
    EXPECT_TRUE(c->DefaultsApplied());
    EXPECT_EQ(c.Get("lastname"), "Lee");
    struct Expect {
        const char* field;
        const char* value;
    } expected[] = {
        {"ID", "   102"},      {"fitw", "FITW"},  {"fitwStatus", "S"}, {"sitw", "CA"},
        {"sitwStatus", "S"},   {"sui", "CA"},     {"workState", "CA"}, {"local1Status", "S"},
        {"local2Status", "S"}, {"cc1", "100"},    {"cc2", ""},         {"empStatus", "A"},
        {"payFrequency", "W"}, {"taxForm", "W2"}, {"wcc", "8810"},
    };
    for (const Expect& e : expected) EXPECT_EQ(c.Get(e.field), e.value) << e.field;
    EXPECT_EQ(c.GetDate("hireDate"), Day(2024, 6, 15));
    EXPECT_EQ(c.GetDate("startDate"), Day(2020, 1, 1));  // the company's rule is neither of today's
    EXPECT_NE(c.GetDate("startDateRates"), 0);
}

TEST_F(CreatorTest, StartDateRuleOfTodayInAnyCaseGivesToday) {
    struct Case {
        const char* co;
        const char* rule;
        DATE start;
    } cases[] = {
        {"S1", "hire date", Day(2024, 6, 15)},
        {"S2", "CURRENT DATE", Day(2024, 6, 15)},
        {"S3", "Check Date", Day(2020, 1, 1)},
    };
    for (const Case& cs : cases) {
        Company(cs.co, "1", {});
        RunSql("UPDATE Company SET startDateRule = '" + std::string(cs.rule) + "' WHERE co = '" + cs.co +
               "'");
        auto company = LoadCompany(cs.co);
        Creator c(company);
        EXPECT_EQ(c.GetDate("startDate"), cs.start) << cs.rule;
    }
}

TEST_F(CreatorTest, EmployeeStatusFallsBackThroughTheCompanysList) {
    struct Case {
        const char* co;
        const char* preferred;
        std::vector<std::pair<std::string, std::string>> statuses;  // code, class
        const char* chosen;
    } cases[] = {
        {"T1", "L", {{"A", "A"}, {"L", "L"}}, "L"},
        {"T2", "", {{"X", "L"}, {"A", "A"}}, "A"},
        {"T3", "Q", {{"LV", "L"}, {"ACT", "A"}}, "ACT"},
        {"T4", "Q", {{"LV", "L"}, {"TM", "T"}}, "LV"},
        {"T5", "Q", {}, "A"},
    };
    for (const Case& cs : cases) {
        std::string co = Company(cs.co, "1", {});
        RunSql("DELETE FROM CEmployeeStatus WHERE co = '" + co + "'");
        RunSql("UPDATE Company SET defaultEmployeeStatus = '" + std::string(cs.preferred) + "' WHERE co = '" +
               co + "'");
        for (const auto& [code, cls] : cs.statuses)
            RunSql("INSERT INTO CEmployeeStatus (co, code, description, statusClass) VALUES ('" + co +
                   "', '" + code + "', 'x', '" + cls + "')");
        auto company = LoadCompany(cs.co);
        Creator c(company);
        EXPECT_EQ(c.Get("empStatus"), cs.chosen) << cs.co;
    }
}

TEST_F(CreatorTest, NewWorkersCompSettingsLeaveTheCodeEmpty) {
    std::string co = Company("W1", "1", {});
    RunSql("DELETE FROM CWCSettings WHERE co = '" + co + "'");
    auto company = LoadCompany(co.c_str());
    Creator c(company);
    EXPECT_EQ(c.Get("wcc"), "");
    EXPECT_EQ(c.Get("fitw"), "FITW");
}

TEST_F(CreatorTest, ParentThatIsNoCompanyGivesNoDefaultsAndNoIdentifier) {
    Creator other(nullptr);
    Creator c(other.entity());
    c.Put("lastname", "Lee");
    EXPECT_EQ(c.Get("lastname"), "Lee");
    EXPECT_EQ(c.Get("fitw"), "");
    EXPECT_EQ(c.Get("taxForm"), "");
    BSTR b = nullptr;
    EXPECT_TRUE(FAILED(c.itf()->get_ID(&b)));
    SysFreeString(b);
}

// ------------------------------------------------------------------------------ checks
TEST_F(CreatorTest, CompleteHirePassesEveryCheck) {
    auto company = LoadCompany("TST");
    Creator c(company);
    FillValidHire(c);
    int ok = 0;
    ASSERT_EQ(c->ImplCanSaveChanges(&ok), S_OK);
    EXPECT_EQ(ok, TRUE) << c.Error();
    EXPECT_EQ(c.Error(), "");
    EXPECT_EQ(c->ImplCanSaveChanges(nullptr), E_POINTER);
}

TEST_F(CreatorTest, EachRuleRefusesItsOwnFault) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> puts;  // field, text
        bool passes;
        const char* message;   // expected inside LastError
        const char* extended;  // expected inside LastErrorExtended
    } cases[] = {
        {"inner blank", {{"ID", "A1 B2"}}, true, "", ""},
        {"hyphen", {{"ID", "AB-12"}}, false, "The employee ID can only contain numbers or letters", "ID,"},
        {"seven", {{"ID", " 1234567 "}}, false, "The employee ID cannot exceed six characters.\n", "ID,"},
        {"business",
         {{"IsBusiness", "1"}, {"lastname", ""}, {"firstname", ""}},
         false,
         "The Business Name field cannot be left blank",
         "lastname,"},
        {"person", {{"firstname", ""}}, false, "", "firstname,"},
        {"ssn form", {{"ssn", "666-12-3456"}}, false, "Employee SSN is invalid!\n", "ssn,"},
        {"gender", {{"sex", ""}}, false, "The gender field cannot be left blank", "sex,"},
        {"status W2", {{"sitwStatus", ""}}, false, "", "sitwStatus,"},
        {"status 1099", {{"sitwStatus", ""}, {"fitwStatus", ""}, {"taxForm", "1099"}}, true, "", ""},
        {"cost centre", {{"cc2", ""}}, false, "", "cc2,"},
        {"psd", {{"localPSD", "510101"}}, false, "PSD Code Employee Tax is required. ", "localPSDEmployee,"},
        {"psd both", {{"localPSD", "510101"}, {"localPSDEmployee", "510101E"}}, true, "", ""},
        {"wcc", {{"wcc", ""}}, false, "Workers Comp Code is Required", "wcc,"},
        {"AZ",
         {{"sitw", "AZ"}},
         false,
         "AZ withholding requires either State Tax Override box checked OR Addl Percent to be entered.\n",
         "sitwOverrideTaxCalc,sitwAddlPercent,"},
        {"AZ override", {{"sitw", "AZ"}, {"sitwOverrideTaxCalc", "1"}}, true, "", ""},
        {"AZ percent", {{"sitw", "AZ"}, {"sitwAddlPercent", "0.5"}}, true, "", ""},
    };
    auto company = LoadCompany("TST");
    for (const Case& cs : cases) {
        Creator c(company);
        FillValidHire(c);
        for (const auto& [field, value] : cs.puts) c.Put(field, value);
        int ok = -1;
        ASSERT_EQ(c->ImplCanSaveChanges(&ok), S_OK) << cs.name;
        EXPECT_EQ(ok, cs.passes ? TRUE : FALSE) << cs.name << ": " << c.Error();
        EXPECT_NE(c.Error().find(cs.message), std::string::npos) << cs.name << ": " << c.Error();
        EXPECT_NE(c.Extended().find(cs.extended), std::string::npos) << cs.name << ": " << c.Extended();
        if (cs.passes) {
            EXPECT_EQ(c.Error(), "") << cs.name;
        }
    }
}

TEST_F(CreatorTest, FailuresAccumulateInRuleOrder) {
    auto company = LoadCompany("TST");
    Creator c(company);
    FillValidHire(c);
    c.Put("ID", "1234567");
    c.Put("ssn", "12345");
    int ok = -1;
    ASSERT_EQ(c->ImplCanSaveChanges(&ok), S_OK);
    EXPECT_EQ(ok, FALSE);
    EXPECT_EQ(c.Error(),
              "The employee ID cannot exceed six characters.\nEmployee SSN is not correct length!\n");
    EXPECT_EQ(c.Extended(), "ID,ssn,");
}

TEST_F(CreatorTest, BlankUnemploymentIsRequiredUnlessTheClientSaysSo) {
    auto company = LoadCompany("TST");  // its tax list has an unemployment tax
    {
        // No prompt installed: no person is asked and the tax is required.
        Creator c(company);
        FillValidHire(c);
        c.Put("sui", "");
        int ok = -1;
        ASSERT_EQ(c->ImplCanSaveChanges(&ok), S_OK);
        EXPECT_EQ(ok, FALSE);
        EXPECT_EQ(c.Extended(), "sui,");
    }
    {
        PromptAnswer yes(true);
        Creator c(company);
        FillValidHire(c);
        c.Put("sui", "");
        int ok = -1;
        ASSERT_EQ(c->ImplCanSaveChanges(&ok), S_OK);
        EXPECT_EQ(ok, TRUE) << c.Error();
        ASSERT_EQ(yes.asked().size(), 1u);
        EXPECT_EQ(yes.asked()[0], "Leave Unemployment Blank?: You are leaving Unemployment blank?");
        // Leaving it blank on purpose excuses nothing else.
        c.Put("lastname", "");
        ASSERT_EQ(c->ImplCanSaveChanges(&ok), S_OK);
        EXPECT_EQ(ok, FALSE);
        EXPECT_EQ(c.Extended(), "lastname,");
    }
    {
        // A company without an unemployment tax never asks.
        std::string co = Company("U1", "1", {});
        RunSql("UPDATE CTax SET unemployment = 0 WHERE co = '" + co + "'");
        PromptAnswer no(false);
        auto other = LoadCompany(co.c_str());
        Creator c(other);
        FillValidHire(c);
        c.Put("sui", "");
        int ok = -1;
        ASSERT_EQ(c->ImplCanSaveChanges(&ok), S_OK);
        EXPECT_EQ(ok, TRUE) << c.Error();
        EXPECT_TRUE(no.asked().empty());
    }
}

// ------------------------------------------------------------------------------ saving
TEST_F(CreatorTest, SavingTheCreatorHiresOrRefusesAsTheChecksSay) {
    std::string co = Company("H1", "500", {"12"});
    auto company = LoadCompany(co.c_str());
    {
        // A hire that fails the checks creates nothing.
        Creator c(company);
        FillValidHire(c);
        c.Put("lastname", "");
        EXPECT_TRUE(FAILED(c.entity()->SaveChanges()));
        EXPECT_EQ(c.Extended(), "lastname,");
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo WHERE co = 'H1'"), "1");
        EXPECT_EQ(QueryText("SELECT nextEmployeeID FROM Company WHERE co = 'H1'"), "500");
    }
    {
        Creator c(company);
        FillValidHire(c);
        ASSERT_EQ(c.entity()->SaveChanges(), S_OK) << c.Error();
        EXPECT_EQ(QueryText("SELECT lastname FROM EInfo WHERE co = 'H1' AND LTRIM(ID) = '500'"), "Lee");
        EXPECT_EQ(QueryText("SELECT nextEmployeeID FROM Company WHERE co = 'H1'"), "   501");
        // The identifier was used up: the creator is ready for the next hire.
        EXPECT_TRUE(c->ReservedEmployeeID().IsEmpty());
        EXPECT_EQ(c.ID(), "   501");
    }
}

}  // namespace
