// The ACA coverage checks, the people of an employee (numbering, the save rule, one number per
// person, the description) and the insurance rows that name them.
#include <map>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "tests/employee/hrrules/world.h"

namespace hrrules_test {
namespace {

// ------------------------------------------------------------------------------ ACA coverage
class AcaCoverageTest : public World {
protected:
    // A new coverage record of employee 100 for `year`: each month given as cost, offer code and
    // relief code; the others empty.
    struct MonthValues {
        double cost;
        const char* offer;
        const char* relief;
    };
    EntityPtr Coverage(LONG year, const std::map<int, MonthValues>& months) {
        EntityPtr record = NewRecord(CLSID_EmployeeACACoverage);
        _com_ptr_t<IKVTEmployeeACACoverage> c(record);
        EXPECT_EQ(record->ApplyDefaults(), S_OK);
        EXPECT_EQ(c->put_co(B("TST")), S_OK);
        EXPECT_EQ(c->put_ID(B("100")), S_OK);
        EXPECT_EQ(c->put_year(year), S_OK);
        for (const auto& [month, v] : months) {
            std::string n = std::to_string(month);
            EXPECT_EQ(record->put_FieldDouble(B(("Month" + n + "Cost").c_str()), v.cost), S_OK);
            EXPECT_EQ(record->put_Field(B(("Month" + n + "CoverageCode").c_str()), B(v.offer)), S_OK);
            EXPECT_EQ(record->put_Field(B(("Month" + n + "SafeHarborCode").c_str()), B(v.relief)), S_OK);
        }
        return record;
    }
};

constexpr const char* kNegative = "Employee Cost cannot be negative.\n";
constexpr const char* k1I = "Offer Code of 1I is Reserver for 2015 use only. \n";
constexpr const char* k2I = "Relief Code of 2I is Reserver for 2015 use only. \n";
constexpr const char* kJanuary = "January Employee Cost must be 0.00 when Offer Code is 1A, 1F, 1G, 1H or 1I. \n";
constexpr const char* kFebruary = "February Employee Cost must be empty when Offer Code is 1A, 1F, 1G, 1H or 1I. \n";
constexpr const char* kDecember = "December Employee Cost must be empty when Offer Code is 1A, 1F, 1G, 1H or 1I. \n";

TEST_F(AcaCoverageTest, EachFailedRuleAddsItsMessageOnceInRuleOrder) {
    struct Case {
        const char* name;
        LONG year;
        std::map<int, MonthValues> months;
        std::string messages;  // empty: the record may be saved
    };
    const Case cases[] = {
        {"nothing offered", 2016, {}, ""},
        {"1I and 2I in 2015", 2015, {{3, {0, "1I", ""}}, {6, {0, "1E", "2I"}}, {9, {0, "1I", "2I"}}}, ""},
        {"1I and 2I after 2015, in several months", 2016,
         {{3, {0, "1I", ""}}, {6, {0, "1E", "2I"}}, {9, {0, "1I", "2I"}}}, std::string(k1I) + k2I},
        {"no cost with a full offer", 2016, {{1, {0, "1A", ""}}, {2, {0, "1H", ""}}}, ""},
        {"a cost with 1H", 2016, {{2, {25.50, "1H", ""}}}, kFebruary},
        {"a cost with another offer", 2016, {{2, {25.50, "1E", ""}}}, ""},
        {"a negative cost with 1A", 2016, {{1, {-10, "1A", ""}}}, std::string(kNegative) + kJanuary},
        {"two negative months", 2016, {{3, {-5, "1E", ""}}, {5, {-3, "1B", ""}}}, kNegative},
        {"every kind at once", 2016,
         {{1, {3, "1A", ""}}, {4, {-1, "1E", "2I"}}, {12, {5, "1I", ""}}},
         std::string(kNegative) + k1I + k2I + kJanuary + kDecember},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityPtr record = Coverage(c.year, c.months);
        ASSERT_EQ(record->put_LastError(B("earlier")), S_OK);
        EXPECT_EQ(CanSave(record), c.messages.empty() ? 1 : 0);
        EXPECT_EQ(LastError(record), c.messages);
        EXPECT_EQ(LastErrorExtended(record), "");
        if (c.messages.empty()) {
            EXPECT_EQ(record->SaveChanges(), S_OK) << LastError(record);
        } else {
            EXPECT_TRUE(FAILED(record->SaveChanges()));
        }
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EmployeeACACoverage"), "4");
    RunSql("DELETE FROM EmployeeACACoverage");
}

TEST_F(AcaCoverageTest, ANewRecordStartsWithItsFlagsOffAndKeepsItsCoveredPeopleList) {
    EntityPtr record = Coverage(2016, {});
    EXPECT_EQ(FieldText(record, "IsCorrection"), "0");
    EXPECT_EQ(FieldText(record, "SelfInsured"), "0");
    EXPECT_EQ(FieldText(record, "AllowRecalc"), "0");
    LONG isNull = 0;
    ASSERT_EQ(record->get_IsFieldNull(B("SelfInsured1"), &isNull), S_OK);
    EXPECT_EQ(isNull, 1);

    _com_ptr_t<IKVTEmployeeACACoverage> c(record);
    EXPECT_EQ(c->get_Dependents(nullptr), E_POINTER);
    CollPtr first, second;
    ASSERT_EQ(c->get_Dependents(&first), S_OK);
    ASSERT_EQ(c->get_Dependents(&second), S_OK);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.GetInterfacePtr(), second.GetInterfacePtr());
    _com_ptr_t<IKVTEmployeeACACoverage> other(Coverage(2016, {}));
    CollPtr third;
    ASSERT_EQ(other->get_Dependents(&third), S_OK);
    EXPECT_NE(third.GetInterfacePtr(), first.GetInterfacePtr());
}

// ------------------------------------------------------------------------------ people
class PeopleTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        RunSql("DELETE FROM EDep");
    }
    void TearDown() override {
        RunSql("DELETE FROM EDep");
        World::TearDown();
    }
    // A new person of employee 100 with its defaults applied.
    EntityPtr NewPerson(IKVTEmployee* employee) {
        EntityPtr person = NewRecord(CLSID_EDep, EntityPtr(employee));
        EXPECT_EQ(person->ApplyDefaults(), S_OK) << LastError(person);
        return person;
    }
    static void Store(const char* number, int dependent = 1) {
        RunSql(std::string("INSERT INTO EDep (co, ID, dependentID, lastName, dependent, beneficiary) VALUES "
                           "('TST', '100', '") +
               number + "', 'Stored', " + std::to_string(dependent) + ", 0)");
    }
};

TEST_F(PeopleTest, ANewPersonIsNumberedAfterTheHighestNumberInUse) {
    struct Case {
        std::vector<const char*> stored;
        const char* next;
    };
    const Case cases[] = {
        {{}, "1"},
        {{"1", "2", "7"}, "8"},
        {{"AB", "CD"}, "1"},
        {{"12ab", " 3", "-40"}, "13"},
        {{"-5"}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        RunSql("DELETE FROM EDep");
        for (const char* n : c.stored) Store(n);
        vosk::test::CompanyEmployee employee(company_, "100");
        EntityPtr person = NewPerson(employee.get());
        EXPECT_EQ(FieldText(person, "dependentID"), c.next);
    }
}

TEST_F(PeopleTest, TwoPeopleMadeBeforeEitherIsSavedEndWithNumbersOfTheirOwn) {
    Store("1");
    vosk::test::CompanyEmployee employee(company_, "100");
    EntityPtr first = NewPerson(employee.get());
    EntityPtr second = NewPerson(employee.get());
    ASSERT_EQ(FieldText(first, "dependentID"), "2");
    ASSERT_EQ(FieldText(second, "dependentID"), "2");
    for (EntityPtr p : {first, second}) {
        ASSERT_EQ(p->put_Field(B("dependent"), B("1")), S_OK);
        ASSERT_EQ(p->SaveChanges(), S_OK) << LastError(p);
    }
    EXPECT_EQ(FieldText(second, "dependentID"), "3");
    EXPECT_EQ(QueryText("SELECT COUNT(DISTINCT dependentID) FROM EDep WHERE co = 'TST' AND ID = '100'"), "3");

    // A stored person moved onto another's number is refused and keeps its row.
    ASSERT_EQ(second->put_Field(B("dependentID"), B("1")), S_OK);
    EXPECT_EQ(CanSave(second), 0);
    EXPECT_EQ(LastError(second), "Dependent number 1 is already used by another person of this employee.");
    EXPECT_TRUE(FAILED(second->SaveChanges()));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EDep WHERE co = 'TST' AND ID = '100' AND dependentID = '1'"), "1");

    // Another employee's numbers are its own.
    vosk::test::CompanyEmployee other(company_, "101");
    EntityPtr theirs = NewPerson(other.get());
    EXPECT_EQ(FieldText(theirs, "dependentID"), "1");
    ASSERT_EQ(theirs->put_Field(B("beneficiary"), B("1")), S_OK);
    EXPECT_EQ(theirs->SaveChanges(), S_OK) << LastError(theirs);
    EXPECT_EQ(FieldText(theirs, "dependentID"), "1");
}

TEST_F(PeopleTest, APersonMustBeDependentOrBeneficiaryUnlessTheUserIsRoot) {
    const std::string kNotMarked = "Dependent must be marked as a dependent or a beneficiary.";
    struct Case {
        const char* user;
        LONG dependent, beneficiary;
        bool datesReversed;
        LONG canSave;
        std::string message;
    };
    const Case cases[] = {
        {"bob", 0, 0, false, 0, kNotMarked},
        {"bob", 1, 0, false, 1, ""},
        {"bob", 0, 1, false, 1, ""},
        {"bob", 1, 0, true, 0, "The end date cannot be before the start date.\n"},
        {"root", 0, 0, false, 1, ""},
        {"admin", 0, 0, true, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.dependent) + std::to_string(c.beneficiary));
        EntityPtr person = NewRecord(CLSID_EDep);
        _com_ptr_t<IKVTEDep> p(person);
        ASSERT_EQ(p->put_co(B("TST")), S_OK);
        ASSERT_EQ(p->put_ID(B("100")), S_OK);
        ASSERT_EQ(p->put_dependent(c.dependent), S_OK);
        ASSERT_EQ(p->put_beneficiary(c.beneficiary), S_OK);
        ASSERT_EQ(p->put_startDate(Day(2024, 5, 1)), S_OK);
        ASSERT_EQ(p->put_endDate(c.datesReversed ? Day(2024, 4, 1) : Day(2024, 6, 1)), S_OK);
        ASSERT_EQ(person->put_User(User(c.user)), S_OK);
        EXPECT_EQ(CanSave(person), c.canSave);
        EXPECT_EQ(LastError(person), c.message);
        if (c.dependent == 0 && c.beneficiary == 0) {
            EXPECT_EQ(LastErrorExtended(person), "");
        }
    }
    EntityPtr person = NewRecord(CLSID_EDep);
    EXPECT_EQ(person->get_CanSaveChanges(nullptr), E_POINTER);
}

TEST_F(PeopleTest, APersonIsDescribedByItsThreeNames) {
    struct Case {
        const char *last, *first, *middle, *text;
    } cases[] = {
        {"Doe", "Jane", "", "Doe, Jane "},
        {"Doe", "Jane", "Q", "Doe, Jane Q"},
        {"", "", "", ",  "},
    };
    for (const Case& c : cases) {
        EntityPtr person = NewRecord(CLSID_EDep);
        _com_ptr_t<IKVTEDep> p(person);
        ASSERT_EQ(p->put_lastname(B(c.last)), S_OK);
        ASSERT_EQ(p->put_firstname(B(c.first)), S_OK);
        ASSERT_EQ(p->put_middleName(B(c.middle)), S_OK);
        BSTR b = nullptr;
        ASSERT_EQ(person->get_DescFieldValue(&b), S_OK);
        EXPECT_EQ(Take(b), c.text);
    }
}

// ------------------------------------------------------------------------------ insurance rows
class InsurancePeopleTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        RunSql("DELETE FROM EDep\nDELETE FROM EIns\nDELETE FROM EInsCoveredDep\nDELETE FROM EInsBeneficiary\n"
               "INSERT INTO EIns (co, ID, icode, startDate, endDate) VALUES "
               "('TST', '100', 'MED', '2024-01-01', '2024-12-31')\n"
               "INSERT INTO EDep (co, ID, dependentID, lastName, dependent, beneficiary) VALUES "
               "('TST', '100', '1', 'Spouse', 1, 1), ('TST', '100', '2', 'Friend', 0, 1)");
    }
    void TearDown() override {
        RunSql("DELETE FROM EDep\nDELETE FROM EIns\nDELETE FROM EInsCoveredDep\nDELETE FROM EInsBeneficiary");
        World::TearDown();
    }
};

TEST_F(InsurancePeopleTest, RowsStartWithTheEnrolmentsDatesAndFindTheirPersonInTheirOwnList) {
    vosk::test::CompanyEmployee employee(company_, "100");
    CollPtr insurance;
    ASSERT_EQ(employee->get_Insurance(&insurance), S_OK);
    IKVTEntity* raw = nullptr;
    ASSERT_EQ(insurance->get_ItemByIx(0, &raw), S_OK);
    EntityPtr enrolment(raw, false);

    struct Case {
        const CLSID* clsid;
        const char* dependentID;
        HRESULT found;
    } cases[] = {
        {&CLSID_EInsCoveredDep, "1", S_OK},
        {&CLSID_EInsCoveredDep, "2", E_FAIL},  // a beneficiary only is no dependent
        {&CLSID_EInsCoveredDep, "9", E_FAIL},
        {&CLSID_EInsBeneficiary, "2", S_OK},
        {&CLSID_EInsBeneficiary, "1", S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clsid == &CLSID_EInsCoveredDep ? "covered " : "beneficiary ") + c.dependentID);
        EntityPtr row = NewRecord(*c.clsid, enrolment);
        ASSERT_EQ(row->ApplyDefaults(), S_OK);
        DATE start = 0, end = 0;
        ASSERT_EQ(row->get_FieldDate(B("startDate"), &start), S_OK);
        ASSERT_EQ(row->get_FieldDate(B("endDate"), &end), S_OK);
        EXPECT_EQ(start, Day(2024, 1, 1));
        EXPECT_EQ(end, Day(2024, 12, 31));
        ASSERT_EQ(row->put_Field(B("dependentID"), B(c.dependentID)), S_OK);
        IKVTEDep* dep = nullptr;
        HRESULT hr = c.clsid == &CLSID_EInsCoveredDep
                         ? _com_ptr_t<IKVTEInsCoveredDep>(row)->get_EDep(&dep)
                         : _com_ptr_t<IKVTEInsBeneficiary>(row)->get_EDep(&dep);
        EXPECT_EQ(hr, c.found);
        EXPECT_EQ(LastError(row), "");
        if (dep) {
            BSTR id = nullptr;
            EXPECT_EQ(dep->get_dependentID(&id), S_OK);
            EXPECT_EQ(Take(id), c.dependentID);
            dep->Release();
        }
    }
    // A row of no enrolment takes no dates.
    EntityPtr loose = Create(CLSID_EInsBeneficiary);
    EXPECT_EQ(loose->ApplyDefaults(), E_POINTER);
}

TEST_F(InsurancePeopleTest, BeneficiariesSaveWhateverTheirSharesAddUpTo) {
    vosk::test::CompanyEmployee employee(company_, "100");
    CollPtr insurance;
    ASSERT_EQ(employee->get_Insurance(&insurance), S_OK);
    IKVTEntity* raw = nullptr;
    ASSERT_EQ(insurance->get_ItemByIx(0, &raw), S_OK);
    _com_ptr_t<IKVTEIns> enrolment(EntityPtr(raw, false));
    CollPtr beneficiaries;
    ASSERT_EQ(enrolment->get_CoveredBeneficiaries(&beneficiaries), S_OK);
    for (auto [id, share] : {std::pair{"2", 150.0}, std::pair{"1", 30.0}}) {
        IKVTEntity* item = nullptr;
        ASSERT_EQ(beneficiaries->NewItem(&item), S_OK);
        _com_ptr_t<IKVTEInsBeneficiary> b(EntityPtr(item, false));
        ASSERT_EQ(b->put_dependentID(B(id)), S_OK);
        ASSERT_EQ(b->put_percentage(share), S_OK);
        ASSERT_EQ(EntityPtr(b)->SaveChanges(), S_OK) << LastError(EntityPtr(b));
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInsBeneficiary WHERE co = 'TST' AND ID = '100'"), "2");
    EXPECT_EQ(QueryText("SELECT SUM(percentage) FROM EInsBeneficiary"), "180");
}

}  // namespace
}  // namespace hrrules_test
