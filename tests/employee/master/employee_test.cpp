// The employee record in the small company's world: saving and loading every kind of column, the
// stored form of the SSN, the checks before save with the outside e-mail validator, the supervisor's
// name, the description and name forms, and the removal of the payroll-group links with the
// employee. The program links the server's objects, so it is the employee server itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "employee/master/EmployeeLoads.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/VoskEmployee.h"
#include "outside/kvtmisc/database.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"
#include "platform/registry/registry.h"
#include "platform/sql/sql.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/entities.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

using vosk::test::Take;

using vosk::test::Day;

// An employee of the company through the company's GetEntity: the stored one, or a new one under
// the company when none is stored.
class Emp : public vosk::test::CompanyEmployee {
public:
    using CompanyEmployee::CompanyEmployee;

    void Put(HRESULT (IKVTEmployee::*put)(BSTR), const char* value) {
        EXPECT_EQ((p_->*put)(_bstr_t(value)), S_OK) << value;
    }
    std::string Get(HRESULT (IKVTEmployee::*get)(BSTR*)) {
        BSTR b = nullptr;
        EXPECT_EQ((p_->*get)(&b), S_OK);
        return Take(b);
    }
    std::string Field(const char* name) {
        BSTR b = nullptr;
        EXPECT_EQ(p_->get_Field(_bstr_t(name), &b), S_OK) << name;
        return Take(b);
    }
    std::string LastError() { return Get(&IKVTEmployee::get_LastError); }
    std::string LastErrorExtended() { return Get(&IKVTEmployee::get_LastErrorExtended); }
    // CanSaveChanges as {HRESULT, flag}.
    std::pair<HRESULT, LONG> CanSave() {
        LONG flag = -7;
        HRESULT hr = p_->get_CanSaveChanges(&flag);
        return {hr, flag};
    }
};

// The data source a record reads from.
std::string DsnOf(IKVTEntity* record) {
    BSTR b = nullptr;
    EXPECT_EQ(record->get_DSN(&b), S_OK);
    return Take(b);
}

// A person who passes every check: names, gender, a valid W-2 number.
void FillPerson(Emp& e) {
    e.Put(&IKVTEmployee::put_lastname, "Lee");
    e.Put(&IKVTEmployee::put_firstname, "Ann");
    e.Put(&IKVTEmployee::put_sex, "F");
    e.Put(&IKVTEmployee::put_ssn, "123456789");
    e.Put(&IKVTEmployee::put_taxForm, "W2");
}

// One world for the suite: a runtime home with the components and this program registered, and
// the small company "TST" with employees 100 (Ada Quill) and 101 (Ben Marsh).
class EmployeeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { world_.Start(); }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        if (company_) company_->Release();
        company_ = nullptr;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;

    static std::string Joined(const std::vector<std::string>& texts) {
        std::string out;
        for (const std::string& t : texts) out += t + ",";
        return out;
    }
    // The first `columns` columns of every row of a query on its own connection, as texts.
    static std::vector<std::vector<std::string>> Rows(const std::string& sql, int columns) {
        std::vector<std::vector<std::string>> out;
        CKVTDatabase db(vosk::sql::kDefaultDsn);
        CKVTRecordset rs(&db);
        rs.Open(sql.c_str());
        for (; !rs.IsEOF(); rs.MoveNext()) {
            out.emplace_back();
            for (int c = 0; c < columns; ++c) {
                CString text;
                rs.GetFieldValue(static_cast<short>(c), text);
                out.back().push_back(text.GetString());
            }
        }
        rs.Close();
        return out;
    }
    // The first column of every row of a query on its own connection.
    static std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> out;
        for (auto& row : Rows(sql, 1)) out.push_back(std::move(row[0]));
        return out;
    }
    // Turns of `count` employees named by `number`: in number order, and in another order told
    // beforehand (its steps rise by 7 or fall by 17).
    struct Order {
        const char* name;
        std::vector<int> turns;
        std::vector<std::string> told;  // LoadsToCome's list
    };
    // The orders a run of loads of `count` employees can take: rising, each number twice,
    // scattered (rising by 7 or falling by 17) and that told beforehand; whether most requests
    // are to be served from blocks in each.
    struct LoadOrder {
        const char* name;
        std::vector<int> order;
        bool blocks;
        bool told;  // the order told beforehand (LoadsToCome)
    };
    static std::vector<LoadOrder> LoadOrders(int count) {
        std::vector<int> rising, scattered, twice;
        for (int n = 0; n < count; ++n) {
            rising.push_back(n);
            scattered.push_back(n * 7 % count);
            twice.push_back(n);
            twice.push_back(n);
        }
        return {{"in number order", rising, true, false}, {"each number twice", twice, true, false},
                {"scattered", scattered, false, false}, {"scattered as told", scattered, true, true}};
    }
    static std::vector<Order> Orders(int count, std::string (*number)(int)) {
        Order rising{"in number order", {}, {}}, told{"as told", {}, {}};
        for (int n = 0; n < count; ++n) {
            rising.turns.push_back(n);
            told.turns.push_back(n * 7 % count);
            told.told.push_back(number(told.turns.back()));
        }
        return {rising, told};
    }
};

// ------------------------------------------------------------------------------ save and load
TEST_F(EmployeeTest, EveryKindOfColumnSurvivesSaveAndLoad) {
    {
        Emp e(company_, "200");
        FillPerson(e);
        e.Put(&IKVTEmployee::put_city, "Fresno");
        EXPECT_EQ(e->put_hireDate(Day(2023, 4, 17)), S_OK);
        EXPECT_EQ(e->put_defaultHours(37.5), S_OK);
        EXPECT_EQ(e->put_smoker(1), S_OK);
        EXPECT_EQ(e->put_Owner(1), S_OK);
        EXPECT_EQ(e->put_ownerPercent(12.25), S_OK);
        ASSERT_EQ(e->SaveChanges(), S_OK) << e.LastError();
    }
    Emp e(company_, "200");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_co), "TST");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_city), "Fresno");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_ssn), "123-45-6789");  // nine digits are stored with dashes
    DATE hired = 0;
    double hours = 0, percent = 0;
    LONG smoker = 0, owner = 0, officer = -1;
    EXPECT_EQ(e->get_hireDate(&hired), S_OK);
    EXPECT_EQ(e->get_defaultHours(&hours), S_OK);
    EXPECT_EQ(e->get_ownerPercent(&percent), S_OK);
    EXPECT_EQ(e->get_smoker(&smoker), S_OK);
    EXPECT_EQ(e->get_Owner(&owner), S_OK);
    EXPECT_EQ(e->get_officer(&officer), S_OK);
    EXPECT_EQ(hired, Day(2023, 4, 17));
    EXPECT_EQ(hours, 37.5);
    EXPECT_EQ(percent, 12.25);
    EXPECT_EQ(smoker, 1);
    EXPECT_EQ(owner, 1);
    EXPECT_EQ(officer, 0);
    // Owner is the column "owner".
    EXPECT_EQ(QueryText("SELECT owner FROM EInfo WHERE co = 'TST' AND ID = '200'"), "1");
    EXPECT_EQ(QueryText("SELECT ssn FROM EInfo WHERE co = 'TST' AND ID = '200'"), "123-45-6789");
}

TEST_F(EmployeeTest, OnlyNineDigitsAreGivenDashes) {
    // Numbers that pass the checks are saved as they were written.
    const std::pair<const char*, const char*> saved[] = {{"201", "123-45-6789"}, {"202", "12345678A"}};
    for (auto [id, ssn] : saved) {
        Emp e(company_, id);
        FillPerson(e);
        e.Put(&IKVTEmployee::put_ssn, ssn);
        ASSERT_EQ(e->SaveChanges(), S_OK) << ssn << ": " << e.LastError();
        EXPECT_EQ(QueryText(std::string("SELECT ssn FROM EInfo WHERE co = 'TST' AND ID = '") + id + "'"),
                  ssn);
    }
    // Eight digits are kept as they are, and the length check refuses them.
    Emp e(company_, "203");
    FillPerson(e);
    e.Put(&IKVTEmployee::put_ssn, "12345678");
    EXPECT_EQ(e->SaveChanges(), E_FAIL);
    EXPECT_EQ(e.Get(&IKVTEmployee::get_ssn), "12345678");
    EXPECT_EQ(e.LastError(), "Employee SSN is not correct length!\n");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo WHERE co = 'TST' AND ID = '203'"), "0");
}

// ------------------------------------------------------------------------------ checks before save
TEST_F(EmployeeTest, CheckSsnIsValidThroughTheInterface) {
    Emp e(company_, "100");
    LONG ok = -1;
    EXPECT_EQ(e->CheckSSNIsValid(_bstr_t("123-45-6789"), _bstr_t("w2"), &ok), S_OK);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(e->CheckSSNIsValid(_bstr_t("900-12-3456"), _bstr_t("W2"), &ok), S_OK);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(e.LastError(), "Employee SSN is invalid!\n");
    EXPECT_EQ(e.LastErrorExtended(), "ssn,");
    EXPECT_EQ(e->CheckSSNIsValid(_bstr_t("123"), _bstr_t("W2"), nullptr), E_POINTER);
}

TEST_F(EmployeeTest, EveryFailedRuleRefusesTheRecordWithItsMessage) {
    struct Case {
        const char* name;
        void (*change)(Emp&);
        HRESULT hr;
        LONG flag;
        const char* lastError;
    } cases[] = {
        {"valid person", [](Emp&) {}, S_OK, 1, ""},
        {"missing co", [](Emp& e) { e.Put(&IKVTEmployee::put_co, ""); }, E_FAIL, 0, "co is required.\n"},
        {"new without gender", [](Emp& e) { e.Put(&IKVTEmployee::put_sex, ""); }, E_FAIL, 0,
         "The gender field cannot be left blank.\n"},
        {"person without first name", [](Emp& e) { e.Put(&IKVTEmployee::put_firstname, ""); }, E_FAIL, 0,
         "You must fill in First Name and Last Name.\n"},
        {"business without first name",
         [](Emp& e) {
             e.Put(&IKVTEmployee::put_firstname, "");
             e->put_IsBusiness(1);
         },
         S_OK, 1, ""},
        {"business without name",
         [](Emp& e) {
             e.Put(&IKVTEmployee::put_lastname, "");
             e->put_IsBusiness(1);
         },
         E_FAIL, 0, "You must fill in Business Name.\n"},
        {"invalid W-2 number", [](Emp& e) { e.Put(&IKVTEmployee::put_ssn, "666-12-3456"); }, E_FAIL, 0,
         "Employee SSN is invalid!\n"},
        {"invalid new e-mail", [](Emp& e) { e.Put(&IKVTEmployee::put_emailAddress, "not an address"); }, S_OK,
         0, "Email Address is Invalid."},
        {"invalid new personal e-mail", [](Emp& e) { e.Put(&IKVTEmployee::put_personalEmail, "ann@"); }, S_OK,
         0, "Personal Email is Invalid."},
        // The e-mail message is added to the others, which stay.
        {"invalid e-mail and no first name",
         [](Emp& e) {
             e.Put(&IKVTEmployee::put_firstname, "");
             e.Put(&IKVTEmployee::put_emailAddress, "not an address");
         },
         E_FAIL, 0, "You must fill in First Name and Last Name.\nEmail Address is Invalid."},
        {"valid new e-mail", [](Emp& e) { e.Put(&IKVTEmployee::put_emailAddress, "ann.lee@example.com"); },
         S_OK, 1, ""},
        // A line break in a name or an address would split the record of every file it goes into;
        // each field that holds one is named. Letters with marks are welcome.
        {"line break in a name", [](Emp& e) { e.Put(&IKVTEmployee::put_lastname, "Al\r\nva|rez"); }, E_FAIL, 0,
         "lastname cannot hold a line break, a tab or another control character.\n"},
        {"tab and line feed in the address",
         [](Emp& e) {
             e.Put(&IKVTEmployee::put_address1, "12 Main St\tApt 4");
             e.Put(&IKVTEmployee::put_city, "Fresno\n");
         },
         E_FAIL, 0,
         "address1 cannot hold a line break, a tab or another control character.\n"
         "city cannot hold a line break, a tab or another control character.\n"},
        {"accented name", [](Emp& e) { e.Put(&IKVTEmployee::put_lastname, "M\xFCller-Ib\xE1\xF1" "ez"); },
         S_OK, 1, ""},
    };
    for (const Case& c : cases) {
        Emp e(company_, "300");
        FillPerson(e);
        c.change(e);
        auto [hr, flag] = e.CanSave();
        EXPECT_EQ(hr, c.hr) << c.name;
        EXPECT_EQ(flag, c.flag) << c.name;
        EXPECT_EQ(e.LastError(), c.lastError) << c.name;
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo WHERE co = 'TST' AND ID = '300'"), "0");
}

TEST_F(EmployeeTest, StoredRecordsAreCheckedOnlyForWhatChanged) {
    // Employee 101 has no gender and an invalid stored address: neither is checked again.
    RunSql("UPDATE EInfo SET emailAddress = 'not valid' WHERE co = 'TST' AND ID = '101'");
    Emp e(company_, "101");
    EXPECT_EQ(e.CanSave(), std::make_pair(S_OK, LONG{1}));
    e.Put(&IKVTEmployee::put_emailAddress, "still not valid");
    EXPECT_EQ(e.CanSave(), std::make_pair(S_OK, LONG{0}));
    EXPECT_EQ(e.LastError(), "Email Address is Invalid.");
}

TEST_F(EmployeeTest, AChangedAddressWithoutTheValidatorCannotBeChecked) {
    Emp e(company_, "100");
    e.Put(&IKVTEmployee::put_emailAddress, "ada@example.com");
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "VuvEvevaderiz.EmailValidator"), ERROR_SUCCESS);
    auto [hr, flag] = e.CanSave();
    vosk::fixtures::RegisterComponents();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(e.LastError(), "Failed to create EmailValidator C# COM extension object.");
    EXPECT_EQ(e.CanSave(), std::make_pair(S_OK, LONG{1}));
}

// ------------------------------------------------------------------------------ names
TEST_F(EmployeeTest, DescriptionAndNameForms) {
    Emp e(company_, "400");
    FillPerson(e);
    auto desc = [&] { return e.Get(&IKVTEmployee::get_DescFieldValue); };
    EXPECT_EQ(desc(), "Lee, Ann ");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_FullName), "Ann Lee");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_FullNameLastFirst), "Lee, Ann");
    e.Put(&IKVTEmployee::put_middleName, "B");
    EXPECT_EQ(desc(), "Lee, Ann B");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_FullName), "Ann B Lee");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_FullNameLastFirst), "Lee, Ann B");
    e.Put(&IKVTEmployee::put_businessName, "Lee Catering");
    EXPECT_EQ(desc(), "Lee Catering");
    EXPECT_EQ(e->put_IsBusiness(1), S_OK);
    EXPECT_EQ(desc(), "Lee");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_FullName), "Lee");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_BusinessOrLastName), "Lee");
}

TEST_F(EmployeeTest, SupervisorNameIsTheCompanysWhenItKnowsTheSupervisor) {
    Emp e(company_, "401");
    e.Put(&IKVTEmployee::put_supervisorName, "Stored Name");
    EXPECT_EQ(e.Field("supervisorname"), "Stored Name");  // no supervisor
    e.Put(&IKVTEmployee::put_supervisorID, "999");
    EXPECT_EQ(e.Field("SupervisorName"), "Stored Name");  // one the company does not know
    e.Put(&IKVTEmployee::put_supervisorID, "100");
    EXPECT_EQ(e.Field("supervisorname"), "Quill, Ada");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_supervisorName), "Quill, Ada");
}

TEST_F(EmployeeTest, CostCentresAndObjectMembers) {
    Emp e(company_, "402");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_cc), "");
    e.Put(&IKVTEmployee::put_cc5, "9");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_cc), "9");
    e.Put(&IKVTEmployee::put_cc1, "100");
    e.Put(&IKVTEmployee::put_cc3, "20");
    EXPECT_EQ(e.Get(&IKVTEmployee::get_cc), "100-20-9");
    LONG reload = -1;
    EXPECT_EQ(e->put_ForceReloadOfCachedItems(2), S_OK);
    EXPECT_EQ(e->get_ForceReloadOfCachedItems(&reload), S_OK);
    EXPECT_EQ(reload, 2);
    DATE untouched = 5;
    EXPECT_EQ(e->get_lastReviewDate(&untouched), E_NOTIMPL);
    EXPECT_EQ(untouched, 5);
}

// ------------------------------------------------------------------------------ delete
TEST_F(EmployeeTest, DeletingAnEmployeeRemovesItsPayrollGroupLinksFirst) {
    {
        Emp e(company_, "500");
        FillPerson(e);
        ASSERT_EQ(e->SaveChanges(), S_OK) << e.LastError();
    }
    std::string guid = QueryText("SELECT GUIDFIELD FROM EInfo WHERE co = 'TST' AND ID = '500'");
    ASSERT_FALSE(guid.empty());
    RunSql("INSERT INTO LEmployeePayrollGroup (co, identity1, identity2) VALUES ('TST', '" + guid +
           "', 'G1')");
    RunSql("INSERT INTO LEmployeePayrollGroup (co, identity1, identity2) VALUES ('TST', '" + guid +
           "', 'G2')");
    RunSql(
        "INSERT INTO LEmployeePayrollGroup (co, identity1, identity2) VALUES ('TST', 'someone else', 'G1')");
    Emp e(company_, "500");
    ASSERT_EQ(e->Delete(), S_OK) << e.LastError();
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo WHERE co = 'TST' AND ID = '500'"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup WHERE identity1 = '" + guid + "'"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup"), "1");
}

// The people of an employee's enrolments and the events of its leave cases go with it; another
// employee's stay.
TEST_F(EmployeeTest, DeletingAnEmployeeRemovesItsCoveredPeopleAndLeaveEvents) {
    {
        Emp e(company_, "500");
        FillPerson(e);
        ASSERT_EQ(e->SaveChanges(), S_OK) << e.LastError();
    }
    for (const char* id : {"500", "501"}) {
        std::string who = std::string("'TST', '") + id + "'";
        RunSql("INSERT INTO EInsCoveredDep (EINSID, co, ID, dependentID) VALUES (NEWID(), " + who + ", '1')");
        RunSql("INSERT INTO EInsBeneficiary (EINSID, co, ID, dependentID) VALUES (NEWID(), " + who + ", '1')");
        RunSql("INSERT INTO EFamilyMedicalLeaveEvents (co, ID, eventType, fmlaID) VALUES (" + who + ", 'Leave', 'F1')");
    }
    Emp e(company_, "500");
    ASSERT_EQ(e->Delete(), S_OK) << e.LastError();
    for (const char* table : {"EInsCoveredDep", "EInsBeneficiary", "EFamilyMedicalLeaveEvents"}) {
        EXPECT_EQ(QueryText(std::string("SELECT COUNT(*) FROM ") + table + " WHERE ID = '500'"), "0") << table;
        EXPECT_EQ(QueryText(std::string("SELECT COUNT(*) FROM ") + table + " WHERE ID = '501'"), "1") << table;
    }
}

// ------------------------------------------------------------------------------ the day's enrolments
// The day's enrolments are picked from the employee's one read of its whole list: the same rows,
// in the same order, as the day's filter read from the table (which a forced reload still runs),
// and the whole list asked for afterwards (as a paycheck's commit asks) holds the very records.
// Another session's change made between two employees is seen by the next employee.
TEST_F(EmployeeTest, TheDaysEnrolmentsArePickedFromTheEmployeesOneReadOfItsList) {
    struct Row {
        const char* icode;
        int priority;
        const char* start;  // NULL for none
        const char* end;
    } rows[] = {
        {"WHOLE", 3, "'2024-01-01'", "'2100-12-31'"},      // in force
        {"LATEHOUR", 1, "'2024-06-01 08:00'", "'2100-12-31'"},  // starts after the day's midnight
        {"ONEDAY", 2, "'2024-06-01'", "'2024-06-01'"},     // starts and ends on the day
        {"ENDED", 0, "'2022-01-01'", "'2024-05-31'"},      // ended the day before
        {"NOSTART", 0, "NULL", "'2100-12-31'"},
        {"NOEND", 0, "'2024-01-01'", "NULL"},
        {"LATER", 0, "'2024-07-01'", "'2100-12-31'"},
        {"OTHERDAY", 4, "'2024-06-01'", "'2100-12-31'"},   // in force, last by priority
    };
    for (const Row& r : rows)
        RunSql(std::string("INSERT INTO EIns (co, ID, icode, priority, startDate, endDate) VALUES ('TST', '100', '") +
               r.icode + "', " + std::to_string(r.priority) + ", " + r.start + ", " + r.end + ")");
    const std::vector<std::string> expected{"ONEDAY", "WHOLE", "OTHERDAY"};
    {
        Emp e(company_, "100");
        IKVTCollection* raw = nullptr;
        ASSERT_EQ(e->get_ActiveInsurance(Day(2024, 6, 1), &raw), S_OK) << e.LastError();
        _com_ptr_t<IKVTCollection> active(raw, false);
        EXPECT_EQ(vosk::test::Column(active, "icode"), expected);
        // The same day again is the same list; another day is its own.
        raw = nullptr;
        ASSERT_EQ(e->get_ActiveInsurance(Day(2024, 6, 1), &raw), S_OK);
        _com_ptr_t<IKVTCollection> again(raw, false);
        EXPECT_EQ(again.GetInterfacePtr(), active.GetInterfacePtr());
        raw = nullptr;
        ASSERT_EQ(e->get_ActiveInsurance(Day(2023, 1, 1), &raw), S_OK);
        _com_ptr_t<IKVTCollection> earlier(raw, false);
        EXPECT_EQ(vosk::test::Column(earlier, "icode"), (std::vector<std::string>{"ENDED"}));
        // The whole list holds the day's records themselves, in the list's order.
        raw = nullptr;
        ASSERT_EQ(e->get_Insurance(&raw), S_OK) << e.LastError();
        _com_ptr_t<IKVTCollection> all(raw, false);
        EXPECT_EQ(vosk::test::Column(all, "icode").size(), std::size(rows));
        IKVTEntity* first = nullptr;
        ASSERT_EQ(active->get_ItemByIx(0, &first), S_OK);
        _com_ptr_t<IKVTEntity> day(first, false);
        bool shared = false;
        vosk::test::ForEachItem(all, [&](IKVTEntity* item) { shared = shared || item == day.GetInterfacePtr(); });
        EXPECT_TRUE(shared);

        // The filter's own read, as a forced reload runs it, gives the same rows.
        ASSERT_EQ(e->put_ForceReloadOfCachedItems(1), S_OK);
        raw = nullptr;
        ASSERT_EQ(e->get_ActiveInsurance(Day(2024, 6, 1), &raw), S_OK) << e.LastError();
        _com_ptr_t<IKVTCollection> filtered(raw, false);
        EXPECT_NE(filtered.GetInterfacePtr(), active.GetInterfacePtr());
        EXPECT_EQ(vosk::test::Column(filtered, "icode"), expected);
    }
    // Another session ends one enrolment and adds one before the next employee is taken.
    RunSql("UPDATE EIns SET endDate = '2024-05-01' WHERE co = 'TST' AND ID = '100' AND icode = 'WHOLE'");
    RunSql("INSERT INTO EIns (co, ID, icode, priority, startDate, endDate) VALUES ('TST', '100', 'ADDED', 5, "
           "'2024-06-01', '2024-06-30')");
    {
        Emp e(company_, "100");
        IKVTCollection* raw = nullptr;
        ASSERT_EQ(e->get_ActiveInsurance(Day(2024, 6, 1), &raw), S_OK) << e.LastError();
        _com_ptr_t<IKVTCollection> active(raw, false);
        EXPECT_EQ(vosk::test::Column(active, "icode"), (std::vector<std::string>{"ONEDAY", "OTHERDAY", "ADDED"}));
    }
    RunSql("DELETE FROM EIns WHERE co = 'TST' AND ID = '100'");
}

// ------------------------------------------------------------------------------ loads one after another
// Employees taken one after another by number (as a payroll takes them) are each their row as the
// table has it when taken: another connection's update, deletion and insertion between two
// employees, and a save of an employee through the framework, are seen by the next load; a number
// spelled in another letter case finds its employee; an employee taken a second time is its row.
TEST_F(EmployeeTest, EmployeesTakenOneAfterAnotherAreTheirRowsAsTheTableHasThem) {
    for (const char* id : {"601", "602", "603", "604", "605", "A7"})
        RunSql(std::string("INSERT INTO EInfo (co, ID, firstname, lastname, sex, ssn, taxForm) VALUES ('TST', '") + id +
               "', 'F', 'L" + id + "', 'F', '123-45-6789', 'W2')");
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('TS2', '602', 'F', 'Other company')");
    auto isNew = [](Emp& e) {
        LONG v = -1;
        EXPECT_EQ(e->get_IsNewObject(&v), S_OK);
        return v;
    };
    {
        Emp e(company_, "601");
        EXPECT_EQ(e.Field("lastname"), "L601");
        EXPECT_EQ(isNew(e), 0);
    }
    RunSql("UPDATE EInfo SET lastname = 'Changed' WHERE co = 'TST' AND ID = '602'");
    {
        Emp e(company_, "602");
        EXPECT_EQ(e.Field("lastname"), "Changed");
        EXPECT_EQ(e.Field("co"), "TST");
    }
    RunSql("DELETE FROM EInfo WHERE co = 'TST' AND ID = '603'");
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('TST', '6031', 'F', 'Inserted')");
    {
        Emp e(company_, "603");
        EXPECT_EQ(isNew(e), 1);
    }
    {
        Emp e(company_, "6031");
        EXPECT_EQ(isNew(e), 0);
        EXPECT_EQ(e.Field("lastname"), "Inserted");
    }
    {
        Emp e(company_, "604");
        EXPECT_EQ(e.Field("lastname"), "L604");
        e.Put(&IKVTEmployee::put_lastname, "Saved");
        ASSERT_EQ(e->SaveChanges(), S_OK) << e.LastError();
    }
    {
        Emp e(company_, "605");
        EXPECT_EQ(e.Field("lastname"), "L605");
    }
    for (const char* again : {"604", "601"}) {
        Emp e(company_, again);
        EXPECT_EQ(e.Field("lastname"), again == std::string("604") ? "Saved" : "L601") << again;
    }
    {
        Emp e(company_, "a7");
        EXPECT_EQ(isNew(e), 0);
        EXPECT_EQ(e.Field("lastname"), "LA7");
    }
    RunSql("DELETE FROM EInfo WHERE ID IN ('601', '602', '603', '6031', '604', '605', 'A7')");
}

// ------------------------------------------------------------------------------ when a block read pays
// Loads by number read blocks of rows only while they take the rows in number order, or in the
// order a caller told (LoadsToCome): what the thread's block reads cost in each way of taking
// employees, each employee still its own row.
TEST_F(EmployeeTest, EmployeesAreReadInBlocksOnlyWhileLoadsTakeThemInNumberOrderOrAsTold) {
    constexpr int kCount = 40;
    auto number = [](int n) { return std::to_string(800 + n); };
    std::string sql = "INSERT INTO Company (co, name, state) VALUES ('BLK', 'Second company', 'CA')\n";
    for (const char* co : {"TST", "BLK"})
        for (int n = 0; n < kCount; ++n)
            sql += std::string("INSERT INTO EInfo (co, ID, firstname, lastname, sex, ssn, taxForm) VALUES ('") + co +
                   "', '" + number(n) + "', 'F', '" + co + number(n) + "', 'F', '123-45-6789', 'W2')\n";
    RunSql(sql);
    IKVTEntity* other = nullptr;
    vosk::test::LoadCompany(&other, "BLK");
    ASSERT_TRUE(other);
    const std::string dsn = DsnOf(company_);
    struct Load {
        IKVTEntity* company;
        const char* co;
        int n;
        bool save;       // changes and saves the employee after the load
        bool off = false;  // a number the told list does not hold
    };
    auto in = [&](IKVTEntity* company, const char* co, std::vector<int> order, bool save = false) {
        std::vector<Load> loads;
        for (int n : order) loads.push_back({company, co, n, save});
        return loads;
    };
    std::vector<int> rising, scattered, sparse, twice;
    for (int n = 0; n < kCount; ++n) {
        rising.push_back(n);
        scattered.push_back(n * 17 % kCount);  // rises by 17 or falls by 23 at each step
        twice.push_back(n);
        twice.push_back(n);
    }
    for (int n = 0; n < kCount; n += 3) sparse.push_back(n);
    std::vector<Load> alternating;
    for (int n = 0; n < kCount; ++n) {
        alternating.push_back({company_, "TST", n, false});
        alternating.push_back({other, "BLK", n, false});
    }
    // The order told: the scattered one without the last four numbers, which loads then take off
    // the list.
    std::vector<int> told, toldSparse;
    for (int n : scattered)
        if (n < kCount - 4) told.push_back(n);
    for (std::size_t i = 0; i < told.size(); i += 3) toldSparse.push_back(told[i]);
    std::vector<Load> toldAlternating, offList;
    for (std::size_t i = 0; i < told.size(); ++i) {
        toldAlternating.push_back({company_, "TST", told[i], false});
        toldAlternating.push_back({other, "BLK", told[i], false});
        offList.push_back({company_, "TST", told[i], false});
        if (i % 7 == 6) offList.push_back({company_, "TST", kCount - 4 + static_cast<int>(i / 7 % 4), false, true});
    }
    enum Expect {
        kBlocks,  // answered from blocks
        kFew,     // few blocks, each load its own row
        kNone,    // no block at all
    };
    struct Case {
        const char* name;
        std::vector<Load> loads;
        Expect expect;
        std::size_t served = 0;  // kBlocks: the loads at least answered from blocks
        std::vector<int> toCome = {};  // told for both companies; none when empty
    };
    // (a run reads its first block at its fourth load; after a load off the list a run starts
    // again)
    const std::size_t most = kCount - 4, mostTold = told.size() - 4;
    const std::vector<Case> cases = {
        {"in number order", in(company_, "TST", rising), kBlocks, most},
        {"each number twice", in(company_, "TST", twice), kBlocks, most},
        {"two companies in turn", alternating, kBlocks, 2 * most},
        {"scattered", in(company_, "TST", scattered), kFew},
        {"every third number", in(company_, "TST", sparse), kFew},
        {"load, change and save in number order", in(company_, "TST", rising, true), kNone},
        {"as told", in(company_, "TST", told), kBlocks, mostTold, told},
        {"two companies in turn, each as told", toldAlternating, kBlocks, 2 * mostTold, told},
        {"as told, with a number off the list after every seventh", offList, kBlocks, told.size() / 2, told},
        {"in number order, another order told", in(company_, "TST", rising), kFew, 0, told},
        {"every third number of the order told", in(company_, "TST", toldSparse), kFew, 0, told},
        {"load, change and save as told", in(company_, "TST", told, true), kNone, 0, told},
        {"in number order, the list withdrawn", in(company_, "TST", rising), kBlocks, most},
    };
    std::vector<std::string> saved(kCount);  // the middle name each employee was saved with last
    int round = 0;
    for (const Case& c : cases) {
        ++round;
        std::vector<std::string> toCome;
        for (int n : c.toCome) toCome.push_back(number(n));
        for (const char* co : {"TST", "BLK"}) vosk::employee::LoadsToCome(dsn, co, toCome);
        const vosk::employee::BlockReads before = vosk::employee::ThreadBlockReads();
        for (const Load& load : c.loads) {
            const std::uint64_t servedBefore = vosk::employee::ThreadBlockReads().served;
            Emp e(load.company, number(load.n).c_str());
            EXPECT_EQ(e.Field("lastname"), std::string(load.co) + number(load.n)) << c.name;
            if (load.off) {
                EXPECT_EQ(vosk::employee::ThreadBlockReads().served, servedBefore) << c.name << " " << load.n;
            }
            if (!load.save) continue;
            std::string& middle = saved[static_cast<std::size_t>(load.n)];
            middle = "R" + std::to_string(round);
            EXPECT_EQ(e->put_Field(_bstr_t("middlename"), _bstr_t(middle.c_str())), S_OK);
            ASSERT_EQ(e->SaveChanges(), S_OK) << c.name << " " << e.LastError();
        }
        const vosk::employee::BlockReads after = vosk::employee::ThreadBlockReads();
        for (const char* co : {"TST", "BLK"}) vosk::employee::LoadsToCome(dsn, co, {});
        const std::uint64_t blocks = after.blocks - before.blocks, rows = after.rows - before.rows,
                            served = after.served - before.served;
        const std::size_t loads = c.loads.size();
        switch (c.expect) {
            case kBlocks:
                // all but the first few of each company's loads (and those after a load off the
                // list) answered from blocks, a few statements in all, and never more rows read
                // than the loads take
                EXPECT_GE(served, c.served) << c.name;
                EXPECT_LE(blocks, 16u) << c.name;
                EXPECT_LE(rows - served, served) << c.name;
                break;
            case kFew:
                // a stretch of four loads in order may read a block of two, which the next load
                // passes by: one row more at most every fourth load
                EXPECT_LE(rows - served, loads / 4) << c.name;
                EXPECT_LE(served, blocks) << c.name;
                break;
            case kNone:
                EXPECT_EQ(blocks, 0u) << c.name;
                break;
        }
    }
    // what the loops saved is what the next loads in order read (the blocks read after the saves)
    for (int n = 0; n < kCount; ++n) {
        Emp e(company_, number(n).c_str());
        EXPECT_EQ(e.Field("middlename"), saved[static_cast<std::size_t>(n)]) << n;
    }
    other->Release();
    RunSql("DELETE FROM EInfo WHERE co IN ('TST', 'BLK') AND ID >= '800' AND ID < '840'\n"
           "DELETE FROM Company WHERE co = 'BLK'");
}

// Employees loaded in an order told beforehand are each their row as the table has it when
// loaded: another connection's update, deletion and insertion under a block, and a save through
// the framework, are seen by the next loads; a number told in another letter case finds its
// employee, whose row a block read by that number does not hand out.
TEST_F(EmployeeTest, EmployeesLoadedAsToldAreTheirRowsAsTheTableHasThem) {
    // 32 numbers told in an order that is not theirs, one told in lower case, one told twice
    std::vector<std::string> stored;
    for (int n = 0; n < 31; ++n) stored.push_back(std::to_string(700 + n));
    stored.push_back("7B");
    std::map<std::string, std::string> last;  // the stored last name by number as told
    std::string sql;
    for (const std::string& id : stored)
        sql += "INSERT INTO EInfo (co, ID, firstname, lastname, sex, ssn, taxForm) VALUES ('TST', '" + id +
               "', 'F', 'L" + id + "', 'F', '123-45-6789', 'W2')\n";
    RunSql(sql);
    std::vector<std::string> toCome;
    for (int k = 0; k < 31; ++k) toCome.push_back(stored[static_cast<std::size_t>(k * 11 % 31)]);
    toCome.insert(toCome.begin() + 14, "7b");  // (inside a block)
    toCome.push_back(toCome[20]);  // taken again at the end, after its save
    for (const std::string& id : toCome) last[id] = "L" + id;
    last["7b"] = "L7B";
    // what changes before the load at each place
    std::map<std::size_t, std::string> changes = {
        {6, "UPDATE EInfo SET lastname = 'Changed' WHERE co = 'TST' AND ID = '" + toCome[6] + "'"},
        {10, "DELETE FROM EInfo WHERE co = 'TST' AND ID = '" + toCome[10] + "'"},
        {16, "UPDATE EInfo SET lastname = 'Changed' WHERE co = 'TST' AND ID = '" + toCome[17] + "'"},
    };
    last[toCome[6]] = last[toCome[17]] = "Changed";
    // and one told but not stored, inserted once the block that asked for it was read
    const std::string late = toCome[26];
    RunSql("DELETE FROM EInfo WHERE co = 'TST' AND ID = '" + late + "'");
    changes[25] = "INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('TST', '" + late + "', 'F', 'Inserted')";
    last[late] = "Inserted";
    const std::size_t savedAt = 20;  // the employee loaded there is changed and saved
    vosk::employee::LoadsToComeWhile told(DsnOf(company_), "TST", toCome);
    const vosk::employee::BlockReads before = vosk::employee::ThreadBlockReads();
    for (std::size_t i = 0; i < toCome.size(); ++i) {
        if (changes.count(i)) RunSql(changes[i]);
        const std::uint64_t served = vosk::employee::ThreadBlockReads().served;
        Emp e(company_, toCome[i].c_str());
        if (toCome[i] == "7b") {
            EXPECT_EQ(vosk::employee::ThreadBlockReads().served, served) << "another spelling";
        }
        LONG isNew = -1;
        EXPECT_EQ(e->get_IsNewObject(&isNew), S_OK);
        if (i == 10) {
            EXPECT_EQ(isNew, 1) << "deleted under the block";
            continue;
        }
        EXPECT_EQ(isNew, 0) << i << " " << toCome[i];
        EXPECT_EQ(e.Field("lastname"), last[toCome[i]]) << i << " " << toCome[i];
        if (i == savedAt) {
            EXPECT_EQ(e->put_Field(_bstr_t("lastname"), _bstr_t("Saved")), S_OK);
            ASSERT_EQ(e->SaveChanges(), S_OK) << e.LastError();
            last[toCome[i]] = "Saved";
        }
    }
    const vosk::employee::BlockReads after = vosk::employee::ThreadBlockReads();
    EXPECT_GE(after.served - before.served, 8u);  // the blocks served between the changes
    RunSql("DELETE FROM EInfo WHERE co = 'TST' AND ID >= '700' AND ID < '731'\n"
           "DELETE FROM EInfo WHERE co = 'TST' AND ID = '7B'");
}

// ------------------------------------------------------------------------------ taxability
// A code's taxability for a tax on a day comes from the company's rows in force that day: the
// latest start in force counts, codes and taxes match without regard to letter case and trailing
// blanks, a code without a row keeps its default (an earning taxable, a deduction not exempt), and
// a row another connection writes or changes between two answers counts for the next answer.
TEST_F(EmployeeTest, TaxabilityFollowsTheCompanysRowsInForceAndTheirChanges) {
    using vosk::fixtures::AddTaxability;
    AddTaxability("TST", "E", "REG", "CASDI", 0, "2020-01-01");
    AddTaxability("TST", "E", "REG", "CASDI", 1, "2024-04-01");
    AddTaxability("TST", "E", "REG", "CASUI", 0, "2020-01-01", "2024-02-29");
    AddTaxability("TST", "E", "OT", "fit ", 0, "2020-01-01");
    AddTaxability("TST", "D", "401K", "CASIT", 1, "2020-01-01");
    struct Case {
        const char* det;
        const char* code;
        const char* tcode;
        DATE day;
        LONG expected;  // earnings: taxable; deductions: exempt
    };
    auto answer = [&](const Case& c) {
        const bool earning = c.det[0] == 'E';
        vosk::paysetup::EntityPtr record =
            vosk::paysetup::CompanyCodeItem(company_, earning ? "EarningCodes" : "DeductionCodes", c.code);
        EXPECT_TRUE(record) << c.code;
        if (!record) return LONG{-1};
        return vosk::paysetup::AsLong(vosk::paysetup::LateCall(
            record, earning ? "IsTaxable" : "IsExemptFromTax", {_variant_t(c.day, VT_DATE), _variant_t(c.tcode)}));
    };
    const Case cases[] = {
        {"E", "REG", "CASDI", Day(2024, 3, 1), 0},  {"E", "REG", "CASDI", Day(2024, 4, 1), 1},
        {"E", "REG", "CASUI", Day(2024, 2, 29), 0}, {"E", "REG", "CASUI", Day(2024, 3, 1), 1},
        {"E", "OT", "FIT", Day(2024, 3, 1), 0},     {"E", "REG", "FIT", Day(2024, 3, 1), 1},
        {"D", "401K", "CASIT", Day(2024, 3, 1), 1}, {"D", "401K", "FIT", Day(2024, 3, 1), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer(c), c.expected) << c.det << " " << c.code << " " << c.tcode << " " << c.day;
    // written and changed by another connection after the answers above
    AddTaxability("TST", "E", "REG", "FIT", 0, "2024-01-01");
    RunSql("UPDATE CCodeTaxability SET flag = 0 WHERE co = 'TST' AND code = 'REG' AND tcode = 'CASDI' AND flag = 1\n"
           "DELETE FROM CCodeTaxability WHERE co = 'TST' AND code = '401K' AND tcode = 'CASIT'");
    EXPECT_EQ(answer({"E", "REG", "FIT", Day(2024, 3, 1), 0}), 0);
    EXPECT_EQ(answer({"E", "REG", "CASDI", Day(2024, 4, 1), 0}), 0);
    EXPECT_EQ(answer({"D", "401K", "CASIT", Day(2024, 3, 1), 0}), 0);
    RunSql("DELETE FROM CCodeTaxability WHERE co = 'TST'");
}

// ------------------------------------------------------------------------------ child lists in blocks
// An employee's enrolments and accruals, asked of employees loaded in number order, are read for
// the next employees in one statement. Each employee still gets exactly its own rows in its list's
// order, whatever the order of the loads, and what another connection changed between one
// employee's turn and the next is what the next one sees.
class ChildListsTest : public EmployeeTest {
protected:
    static constexpr int kCount = 24;
    static std::string Number(int n) { return std::to_string(900 + n); }
    void SetUp() override {
        EmployeeTest::SetUp();
        // Every fifth employee has no enrolment (inside a block, an employee without rows has
        // none); the others two, stored against their list's order (by priority, then code).
        std::string sql;
        for (int n = 0; n < kCount; ++n) {
            const std::string id = Number(n);
            sql += "INSERT INTO EInfo (co, ID, firstname, lastname, sex, ssn, taxForm) VALUES ('TST', '" + id +
                   "', 'F', 'L" + id + "', 'F', '123-45-6789', 'W2')\n";
            if (n % 5 != 0)
                for (int k = 0; k < 2; ++k)
                    sql += "INSERT INTO EIns (co, ID, icode, priority, startDate, endDate) VALUES ('TST', '" + id +
                           "', 'I" + id + "-" + std::to_string(k) + "', " + std::to_string(2 - k) +
                           ", '2024-01-01', '2100-12-31')\n";
            if (n % 2 == 0)
                for (const char* code : {"VAC", "SICK"})
                    sql += std::string("INSERT INTO EAccr (co, ID, bcode, startDate) VALUES ('TST', '") + id + "', '" +
                           code + id + "', '2024-01-01')\n";
        }
        RunSql(sql);
    }
    // The suite's own rows go, then the company the base's SetUp loaded is let go by its TearDown.
    void TearDown() override {
        RunSql("DELETE FROM EIns WHERE co = 'TST' AND ID >= '900' AND ID < '930'\n"
               "DELETE FROM EAccr WHERE co = 'TST' AND ID >= '900' AND ID < '930'\n"
               "DELETE FROM EInfo WHERE co = 'TST' AND ID >= '900' AND ID < '930'");
        EmployeeTest::TearDown();
    }
    // The employee's lists as it sees them, and as the database holds them now.
    std::string Seen(int n) {
        Emp e(company_, Number(n).c_str());
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(e->get_ActiveInsurance(Day(2024, 6, 1), &raw), S_OK) << e.LastError();
        _com_ptr_t<IKVTCollection> insurance(raw, false);
        raw = nullptr;
        EXPECT_EQ(e->get_Accruals(&raw), S_OK) << e.LastError();
        _com_ptr_t<IKVTCollection> accruals(raw, false);
        return Joined(vosk::test::Column(insurance, "icode")) + " | " + Joined(vosk::test::Column(accruals, "bcode"));
    }
    static std::string StoredInsurance(int n) {
        return Joined(Rows("SELECT icode FROM EIns WHERE co = 'TST' AND ID = '" + Number(n) + "' ORDER BY priority, icode"));
    }
    static std::vector<Order> Orders() { return EmployeeTest::Orders(kCount, &Number); }
    static std::string Stored(int n) {
        return StoredInsurance(n) + " | " +
               Joined(Rows("SELECT bcode FROM EAccr WHERE co = 'TST' AND ID = '" + Number(n) + "' ORDER BY bcode"));
    }
};

TEST_F(ChildListsTest, EachEmployeeGetsItsOwnRowsWhateverTheOrderOfTheLoads) {
    const std::vector<std::string> stored = [] {
        std::vector<std::string> all;
        for (int n = 0; n < kCount; ++n) all.push_back(Stored(n));
        return all;
    }();
    ASSERT_EQ(stored[1], "I901-1,I901-0, | ");
    ASSERT_EQ(stored[10], " | SICK910,VAC910,");
    for (const LoadOrder& c : LoadOrders(kCount)) {
        std::vector<std::string> toCome;
        for (int n : c.order)
            if (c.told) toCome.push_back(Number(n));
        vosk::employee::LoadsToComeWhile told(DsnOf(company_), "TST", toCome);
        const vosk::employee::BlockReads before = vosk::employee::ThreadChildBlockReads();
        for (int n : c.order) EXPECT_EQ(Seen(n), stored[static_cast<std::size_t>(n)]) << c.name << " " << n;
        const vosk::employee::BlockReads after = vosk::employee::ThreadChildBlockReads();
        const std::uint64_t blocks = after.blocks - before.blocks, read = after.rows - before.rows,
                            served = after.served - before.served;
        // Two lists an employee, the first asks of each: most of them served by a few statements
        // (the employees' own blocks are read in sizes 2, 4, 8, …, and a list's block covers only
        // employees whose rows one of them holds); each list a block read and did not serve is a
        // read for nothing.
        if (c.blocks) {
            EXPECT_GE(served, static_cast<std::uint64_t>(kCount)) << c.name;
            EXPECT_LE(blocks, kCount / 2u) << c.name;
        } else {
            EXPECT_LE(served, 2u * kCount / 4) << c.name;
        }
        EXPECT_LE(read - served, served) << c.name;
    }
}

TEST_F(ChildListsTest, ChangesByAnotherConnectionBetweenTwoEmployeesAreSeenByTheNext) {
    // After every fourth employee's turn another connection changes the next employee's rows
    // (the blocks serve the turns in between): an update, an insert, a delete in turn.
    for (const Order& order : Orders()) {
        vosk::employee::LoadsToComeWhile told(DsnOf(company_), "TST", order.told);
        const vosk::employee::BlockReads before = vosk::employee::ThreadChildBlockReads();
        for (std::size_t i = 0; i < order.turns.size(); ++i) {
            const int n = order.turns[i];
            EXPECT_EQ(Seen(n), Stored(n)) << order.name << " " << n;
            if (i % 4 != 1 || i + 1 >= order.turns.size()) continue;
            const std::string id = Number(order.turns[i + 1]);
            const std::string next = "co = 'TST' AND ID = '" + id + "'";
            switch (i / 4 % 3) {
                case 0:
                    RunSql("UPDATE EIns SET icode = 'CHANGED' WHERE " + next +
                           "\nUPDATE EAccr SET bcode = 'CHANGED' WHERE " + next);
                    break;
                case 1:
                    RunSql("INSERT INTO EIns (co, ID, icode, priority, startDate, endDate) VALUES ('TST', '" +
                           id +
                           "', 'ADDED', 0, '2024-01-01', '2100-12-31')\n"
                           "INSERT INTO EAccr (co, ID, bcode, startDate) VALUES ('TST', '" +
                           id + "', 'ADDED', '2024-01-01')");
                    break;
                default:
                    RunSql("DELETE FROM EIns WHERE " + next + "\nDELETE FROM EAccr WHERE " + next);
                    break;
            }
        }
        const vosk::employee::BlockReads after = vosk::employee::ThreadChildBlockReads();
        // the blocks served between changes
        EXPECT_GT(after.served - before.served, static_cast<std::uint64_t>(kCount)) << order.name;
    }
}

TEST_F(ChildListsTest, ARowTheFrameworkSavesForTheNextEmployeeIsSeenByIt) {
    // At every fourth employee's turn a new record of its own list is saved as an enrolment of
    // the next employee: a write of this process through the framework, under the block.
    int saves = 0;  // each saved record first in its employee's list: the lowest priority yet
    for (const Order& order : Orders()) {
        vosk::employee::LoadsToComeWhile told(DsnOf(company_), "TST", order.told);
        const vosk::employee::BlockReads before = vosk::employee::ThreadChildBlockReads();
        for (std::size_t i = 0; i < order.turns.size(); ++i) {
            const int n = order.turns[i];
            Emp e(company_, Number(n).c_str());
            IKVTCollection* raw = nullptr;
            ASSERT_EQ(e->get_ActiveInsurance(Day(2024, 6, 1), &raw), S_OK) << e.LastError();
            _com_ptr_t<IKVTCollection> active(raw, false);
            EXPECT_EQ(Joined(vosk::test::Column(active, "icode")), StoredInsurance(n)) << order.name << " " << n;
            if (i % 4 != 1 || i + 1 >= order.turns.size()) continue;
            const int next = order.turns[i + 1];
            const std::string code = "FRAMEWORK" + std::to_string(++saves);
            IKVTEntity* item = nullptr;
            ASSERT_EQ(active->NewItem(&item), S_OK);
            _com_ptr_t<IKVTEntity> added(item, false);
            ASSERT_EQ(added->put_Field(_bstr_t("ID"), _bstr_t(Number(next).c_str())), S_OK);
            ASSERT_EQ(added->put_Field(_bstr_t("icode"), _bstr_t(code.c_str())), S_OK);
            // (no plan to check it against)
            ASSERT_EQ(added->put_Field(_bstr_t("ovDepPlan"), _bstr_t("WAIVED")), S_OK);
            ASSERT_EQ(added->put_FieldLong(_bstr_t("priority"), -saves), S_OK);
            ASSERT_EQ(added->put_FieldDate(_bstr_t("startDate"), Day(2024, 1, 1)), S_OK);
            ASSERT_EQ(added->put_FieldDate(_bstr_t("endDate"), Day(2100, 12, 31)), S_OK);
            ASSERT_EQ(added->SaveChanges(), S_OK);
            ASSERT_EQ(StoredInsurance(next).rfind(code + ",", 0), 0u)
                << "stored as the next employee's";
        }
        const vosk::employee::BlockReads after = vosk::employee::ThreadChildBlockReads();
        // the blocks served between saves
        EXPECT_GT(after.served - before.served, static_cast<std::uint64_t>(kCount / 2)) << order.name;
    }
}

// ------------------------------------------------------------------------------ a payroll's reads in blocks
// A payroll asks each employee, loaded one after another, for its ready pay entries of a calendar
// entry, their lines and its to-date totals of the year; each is read in blocks for the next
// employees, the next block sent ahead. Each employee still gets exactly its own rows in the order
// its own reads give them, whatever the order of the loads; what another connection changes
// between one employee's turn and the next, and what the framework writes for the next employee,
// is what the next one sees; a paycheck commit's own writes for the employee just served leave the
// blocks serving.
class PaycheckBlocksTest : public EmployeeTest {
protected:
    static constexpr int kCount = 24;
    static constexpr const char* kCalendar = "TST-BLK-01";
    static std::string Number(int n) { return std::to_string(950 + n); }
    // the key of employee n's entry k (100 + k: its check in the history), as the table stores it
    static std::string Key(int n, int k) {
        char text[48];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n * 1000 + k);
        return text;
    }
    void SetUp() override {
        EmployeeTest::SetUp();
        // Batch B1 is closed (its entries ready), B2 open. An employee in four has no entry, one in
        // three two (stored against their order), every fifth one also an entry of B2; each entry
        // but the second two lines (stored against theirs). Every second employee has a check in
        // the history of the year with a wage and a tax line, every third one also one of 2023.
        std::string sql =
            "INSERT INTO CCalendarDetail (co, calendarId, batch, status) VALUES ('TST', 'TST-BLK-01', 'B1', 'Closed')\n"
            "INSERT INTO CCalendarDetail (co, calendarId, batch, status) VALUES ('TST', 'TST-BLK-01', 'B2', 'Open')\n";
        auto entry = [&](int n, int k, const char* batch, int order) {
            const std::string id = Number(n), key = Key(n, k);
            sql += "INSERT INTO EPayEntry (co, ID, checkDate, calcOrder, calendarId, batch, calcFlag, TRANS) VALUES "
                   "('TST', '" + id + "', '2024-03-15', " + std::to_string(order) + ", 'TST-BLK-01', '" + batch +
                   "', 'U', '" + key + "')\n";
            if (k == 1) return;
            for (int line = 2; line >= 1; --line)
                sql += "INSERT INTO EPayEntryDetail (TRANS, co, subTrans, det, detCode, hours, amount) VALUES ('" + key +
                       "', 'TST', " + std::to_string(line) + ", 'E', 'REG', 8, " + std::to_string(n * 10 + line) + ".25)\n";
        };
        auto check = [&](int n, int k, const char* date) {
            const std::string id = Number(n), key = Key(n, k);
            sql += "INSERT INTO EPayHist (co, ID, checkDate, calendarId, TRANS) VALUES ('TST', '" + id + "', '" + date +
                   "', 'TST-OLD', '" + key + "')\n"
                   "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('" + key +
                   "', 'TST', 'E', 'REG', 40, " + std::to_string(1000 + n) + ")\n"
                   "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, rate, amount) VALUES ('" + key +
                   "', 'TST', 'T', 'FIT', " + std::to_string(1000 + n) + ", " + std::to_string(1000 + n) + ", " +
                   std::to_string(n) + ".5)\n";
        };
        for (int n = 0; n < kCount; ++n) {
            const std::string id = Number(n);
            sql += "INSERT INTO EInfo (co, ID, firstname, lastname, sex, ssn, taxForm) VALUES ('TST', '" + id +
                   "', 'F', 'L" + id + "', 'F', '123-45-6789', 'W2')\n";
            if (n % 4 != 0) {
                entry(n, 0, "B1", 2);
                if (n % 3 == 0) entry(n, 1, "B1", 1);
            }
            if (n % 5 == 0) entry(n, 2, "B2", 3);
            if (n % 2 == 0) check(n, 100, "2024-02-01");
            if (n % 3 == 0) check(n, 101, "2023-12-15");
        }
        RunSql(sql);
    }
    void TearDown() override {
        RunSql("DELETE FROM EPayEntryDetail WHERE co = 'TST' AND TRANS LIKE '00000000-0000-4000-8000-%'\n"
               "DELETE FROM EPayEntry WHERE co = 'TST' AND ID >= '950' AND ID < '980'\n"
               "DELETE FROM EPayHistDetail WHERE co = 'TST' AND TRANS LIKE '00000000-0000-4000-8000-%'\n"
               "DELETE FROM EPayHist WHERE co = 'TST' AND ID >= '950' AND ID < '980'\n"
               "DELETE FROM CCalendarDetail WHERE co = 'TST' AND calendarId = 'TST-BLK-01'\n"
               "DELETE FROM EInfo WHERE co = 'TST' AND ID >= '950' AND ID < '980'");
        EmployeeTest::TearDown();
    }
    static std::string Upper(std::string text) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    // The employee's ready entries of the calendar entry, each with its lines, and its totals of
    // 2024, as it sees them.
    std::string Seen(int n) {
        Emp e(company_, Number(n).c_str());
        IKVTEPaycheckCollection* ready = nullptr;
        EXPECT_EQ(e->get_ReadyForProcessPayEntry(_bstr_t(kCalendar), &ready), S_OK) << e.LastError();
        _com_ptr_t<IKVTEPaycheckCollection> held(ready, false);
        std::string seen;
        LONG count = 0;
        EXPECT_EQ(ready->get_Count(&count), S_OK);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            EXPECT_EQ(ready->get_ItemByIx(i, &item), S_OK);
            _com_ptr_t<IKVTEntity> paycheck(item, false);
            BSTR key = nullptr;
            EXPECT_EQ(paycheck->get_Field(_bstr_t("TRANS"), &key), S_OK);
            seen += KeyText(Take(key)) + "[";
            IKVTEPaycheck* face = nullptr;
            paycheck->QueryInterface(IID_IKVTEPaycheck, reinterpret_cast<void**>(&face));
            _com_ptr_t<IKVTEPaycheck> check(face, false);
            IKVTCollection* raw = nullptr;
            EXPECT_EQ(check->get_Details(&raw), S_OK);
            _com_ptr_t<IKVTCollection> lines(raw, false);
            seen += Joined(vosk::test::Column(lines, "subTrans")) + Joined(Cents(vosk::test::Column(lines, "amount"))) + "] ";
        }
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(e->get_YTD(Day(2024, 6, 1), &raw), S_OK) << e.LastError();
        _com_ptr_t<IKVTCollection> totals(raw, false);
        return seen + "| " + Joined(vosk::test::Column(totals, "detCode")) + Joined(Cents(vosk::test::Column(totals, "amount"))) +
               Joined(Cents(vosk::test::Column(totals, "taxable"))) + Joined(vosk::test::Column(totals, "ID"));
    }
    // Figures to the cent and keys in capitals without braces, however a reader writes them.
    static std::vector<std::string> Cents(std::vector<std::string> figures) {
        for (std::string& f : figures) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", std::atof(f.c_str()));
            f = text;
        }
        return figures;
    }
    static std::string KeyText(std::string key) {
        key.erase(std::remove(key.begin(), key.end(), '{'), key.end());
        key.erase(std::remove(key.begin(), key.end(), '}'), key.end());
        return Upper(key);
    }
    // The same as the database holds it.
    static std::string Stored(int n) {
        const std::string id = Number(n);
        std::string stored;
        for (const auto& entry :
             Rows("SELECT CAST(TRANS AS varchar(40)) FROM EPayEntry WHERE co = 'TST' AND ID = '" + id +
                      "' AND calendarId = 'TST-BLK-01' AND calcFlag = 'U' AND batch = 'B1' AND NOT EXISTS (SELECT 1 FROM "
                      "EPayHist h WHERE h.TRANS = EPayEntry.TRANS) ORDER BY checkDate, calcOrder",
                  1)) {
            std::vector<std::string> subs, amounts;
            for (const auto& line : Rows("SELECT subTrans, amount FROM EPayEntryDetail WHERE co = 'TST' AND TRANS = '" +
                                             entry[0] + "' ORDER BY subTrans",
                                         2)) {
                subs.push_back(line[0]);
                amounts.push_back(line[1]);
            }
            stored += KeyText(entry[0]) + "[" + Joined(subs) + Joined(Cents(amounts)) + "] ";
        }
        std::vector<std::string> codes, amounts, taxables, ids;
        for (const auto& total :
             Rows("SELECT d.detCode, SUM(d.amount), SUM(CASE WHEN d.det = 'T' THEN ISNULL(d.taxable, ISNULL(d.rate, 0)) "
                  "ELSE ISNULL(d.taxable, 0) END) FROM EPayHist h INNER JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS "
                  "AS varchar(40)) WHERE h.co = 'TST' AND h.ID = '" + id + "' AND h.checkDate >= '2024-01-01' AND "
                  "h.checkDate < '2025-01-01' GROUP BY d.det, d.detCode ORDER BY d.det, d.detCode",
                  3)) {
            codes.push_back(total[0]);
            amounts.push_back(total[1]);
            taxables.push_back(total[2]);
            ids.push_back(id);
        }
        return stored + "| " + Joined(codes) + Joined(Cents(amounts)) + Joined(Cents(taxables)) + Joined(ids);
    }
    static std::vector<Order> Orders() { return EmployeeTest::Orders(kCount, &Number); }
};

TEST_F(PaycheckBlocksTest, EachEmployeeGetsItsOwnEntriesLinesAndTotalsWhateverTheOrder) {
    std::vector<std::string> stored;
    for (int n = 0; n < kCount; ++n) stored.push_back(Stored(n));
    // (the world as meant: two ready entries stored against their order, two lines each against
    // theirs, an open batch's entry left out; a year's totals of wages and tax)
    ASSERT_EQ(stored[3], Upper(Key(3, 1)) + "[] " + Upper(Key(3, 0)) + "[1,2,31.25,32.25,] | ");
    ASSERT_EQ(stored[10], Upper(Key(10, 0)) + "[1,2,101.25,102.25,] | REG,FIT,1010.00,10.50,0.00,1010.00,960,960,");
    for (const LoadOrder& c : LoadOrders(kCount)) {
        std::vector<std::string> toCome;
        for (int n : c.order)
            if (c.told) toCome.push_back(Number(n));
        vosk::employee::LoadsToComeWhile told(DsnOf(company_), "TST", toCome);
        const vosk::employee::BlockReads before = vosk::employee::ThreadPaycheckBlockReads();
        for (int n : c.order) EXPECT_EQ(Seen(n), stored[static_cast<std::size_t>(n)]) << c.name << " " << n;
        const vosk::employee::BlockReads after = vosk::employee::ThreadPaycheckBlockReads();
        const std::uint64_t read = after.rows - before.rows, served = after.served - before.served;
        if (c.blocks) {
            EXPECT_GE(served, static_cast<std::uint64_t>(kCount)) << c.name;
        } else {
            EXPECT_LE(served, static_cast<std::uint64_t>(kCount) / 2) << c.name;
        }
        // (a block serves the employees it read for: the lines ride with the entries)
        EXPECT_LE(read, served + 2 * 32) << c.name;
    }
}

TEST_F(PaycheckBlocksTest, ChangesByAnotherConnectionBetweenTwoEmployeesAreSeenByTheNext) {
    // After every eighth employee's turn another connection changes what the next employee reads:
    // an entry's line and a check's wage, a new ready entry and a new check, an entry moved to the
    // open batch and a check of the year taken back, in turn (a block a change made stale makes the
    // next few requests read their own rows).
    int changes = 0;
    for (const Order& order : Orders()) {
        vosk::employee::LoadsToComeWhile told(DsnOf(company_), "TST", order.told);
        const vosk::employee::BlockReads before = vosk::employee::ThreadPaycheckBlockReads();
        for (std::size_t i = 0; i < order.turns.size(); ++i) {
            const int n = order.turns[i];
            EXPECT_EQ(Seen(n), Stored(n)) << order.name << " " << n;
            if (i % 8 != 3 || i + 1 >= order.turns.size()) continue;
            const int next = order.turns[i + 1];
            const std::string id = Number(next), entries = "co = 'TST' AND ID = '" + id + "'";
            const std::string key = Key(next, 10 + ++changes);
            switch (i / 8 % 3) {
                case 0:
                    RunSql("UPDATE EPayEntryDetail SET amount = amount + 1000 WHERE co = 'TST' AND TRANS IN (SELECT "
                           "CAST(TRANS AS varchar(40)) FROM EPayEntry WHERE " + entries + ")\n"
                           "UPDATE EPayHistDetail SET amount = amount + 1000 WHERE co = 'TST' AND TRANS IN (SELECT "
                           "CAST(TRANS AS varchar(40)) FROM EPayHist WHERE " + entries + ")");
                    break;
                case 1:
                    RunSql("INSERT INTO EPayEntry (co, ID, checkDate, calcOrder, calendarId, batch, calcFlag, TRANS) VALUES "
                           "('TST', '" + id + "', '2024-03-15', 0, 'TST-BLK-01', 'B1', 'U', '" + key + "')\n"
                           "INSERT INTO EPayHist (co, ID, checkDate, calendarId, TRANS) VALUES ('TST', '" + id +
                           "', '2024-03-01', 'TST-OLD', '" + key + "')\n"
                           "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount) VALUES ('" + key +
                           "', 'TST', 'E', 'BONUS', 7)");
                    break;
                default:
                    RunSql("UPDATE EPayEntry SET batch = 'B2' WHERE " + entries + "\n"
                           "DELETE FROM EPayHist WHERE " + entries + " AND checkDate >= '2024-01-01'");
                    break;
            }
            // The change is heard whole by the next employee's first request: the database is asked
            // again about other connections' commits once 50 milliseconds have passed since it was
            // last asked (and a server's notices read), so none of it comes in later, part way
            // through the blocks that follow, making a block read after the change look stale.
            // What the blocks serve then follows from the order and the changes alone.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const vosk::employee::BlockReads after = vosk::employee::ThreadPaycheckBlockReads();
        // the blocks served between changes (a block heard stale before it was served pauses the
        // next requests)
        EXPECT_GE(after.served - before.served, static_cast<std::uint64_t>(kCount) / 4) << order.name;
        TearDown();
        SetUp();
    }
}

TEST_F(PaycheckBlocksTest, TheFrameworksWritesAreSeenButAPaycheckCommitsForTheEmployeeServedAreNot) {
    // At every fourth employee's turn a line is saved through the framework for the next
    // employee's first entry (a write of this process under the block), and at every turn the
    // employee's own rows are written as a paycheck's commit writes them, its owner named: the
    // first is what the next employee sees, the second leaves the blocks serving.
    int saves = 0;
    for (const bool forTheNext : {false, true})
    for (const Order& order : Orders()) {
        SCOPED_TRACE(forTheNext ? "lines saved for the next employees" : "the commits' own writes alone");
        vosk::employee::LoadsToComeWhile told(DsnOf(company_), "TST", order.told);
        const vosk::employee::BlockReads before = vosk::employee::ThreadPaycheckBlockReads();
        for (std::size_t i = 0; i < order.turns.size(); ++i) {
            const int n = order.turns[i];
            EXPECT_EQ(Seen(n), Stored(n)) << order.name << " " << n;
            Emp e(company_, Number(n).c_str());
            IKVTEPaycheckCollection* ready = nullptr;
            ASSERT_EQ(e->get_ReadyForProcessPayEntry(_bstr_t(kCalendar), &ready), S_OK);
            _com_ptr_t<IKVTEPaycheckCollection> held(ready, false);
            LONG count = 0;
            ready->get_Count(&count);
            _com_ptr_t<IKVTCollection> someLines;
            {
                // the employee's own lines, changed and saved as its check's commit saves them
                const vosk::voskole::WritesFor own(vosk::employee::PaycheckWritesOwner("TST", Number(n)));
                for (LONG k = 0; k < count; ++k) {
                    IKVTEntity* item = nullptr;
                    ASSERT_EQ(ready->get_ItemByIx(k, &item), S_OK);
                    _com_ptr_t<IKVTEntity> paycheck(item, false);
                    IKVTEPaycheck* face = nullptr;
                    paycheck->QueryInterface(IID_IKVTEPaycheck, reinterpret_cast<void**>(&face));
                    _com_ptr_t<IKVTEPaycheck> check(face, false);
                    IKVTCollection* raw = nullptr;
                    ASSERT_EQ(check->get_Details(&raw), S_OK);
                    _com_ptr_t<IKVTCollection> lines(raw, false);
                    LONG lineCount = 0;
                    lines->get_Count(&lineCount);
                    if (lineCount == 0) continue;
                    someLines = lines;
                    IKVTEntity* first = nullptr;
                    ASSERT_EQ(lines->get_ItemByIx(0, &first), S_OK);
                    _com_ptr_t<IKVTEntity> line(first, false);
                    ASSERT_EQ(line->put_FieldDouble(_bstr_t("hours"), 9), S_OK);
                    ASSERT_EQ(line->SaveChanges(), S_OK);
                }
            }
            if (!forTheNext || i % 4 != 1 || i + 1 >= order.turns.size() || !someLines) continue;
            const int next = order.turns[i + 1];
            const auto firstEntry = Rows("SELECT CAST(TRANS AS varchar(40)) FROM EPayEntry WHERE co = 'TST' AND ID = '" +
                                             Number(next) + "' AND batch = 'B1' ORDER BY checkDate, calcOrder",
                                         1);
            if (firstEntry.empty()) continue;
            // a new line of the next employee's first entry, saved through the framework
            IKVTEntity* made = nullptr;
            ASSERT_EQ(someLines->NewItem(&made), S_OK);
            _com_ptr_t<IKVTEntity> added(made, false);
            ASSERT_EQ(added->put_Field(_bstr_t("TRANS"), _bstr_t(firstEntry[0][0].c_str())), S_OK);
            ASSERT_EQ(added->put_FieldLong(_bstr_t("subTrans"), 90 + ++saves), S_OK);
            ASSERT_EQ(added->put_Field(_bstr_t("det"), _bstr_t("E")), S_OK);
            ASSERT_EQ(added->put_Field(_bstr_t("detCode"), _bstr_t("REG")), S_OK);
            ASSERT_EQ(added->put_FieldDouble(_bstr_t("amount"), 5), S_OK);
            ASSERT_EQ(added->SaveChanges(), S_OK) << [&] {
                BSTR text = nullptr, more = nullptr;
                added->get_LastError(&text);
                added->get_LastErrorExtended(&more);
                return Take(text) + " " + Take(more);
            }();
            ASSERT_EQ(Rows("SELECT COUNT(*) FROM EPayEntryDetail WHERE co = 'TST' AND TRANS = '" + firstEntry[0][0] +
                               "' AND subTrans = " + std::to_string(90 + saves),
                           1)[0][0],
                      "1")
                << "stored as the next employee's line";
        }
        const vosk::employee::BlockReads after = vosk::employee::ThreadPaycheckBlockReads();
        // the blocks served between the saves; across the commits' own writes alone, a few
        // statements of growing blocks (sizes 2, 4, 8, 16 of each read), not one every employee
        EXPECT_GT(after.served - before.served, static_cast<std::uint64_t>(kCount)) << order.name;
        if (!forTheNext) {
            EXPECT_LE(after.blocks - before.blocks, 10u) << order.name;
        }
    }
}

}  // namespace
