// Future-dated changes of employee fields in the small company's world: position-history rows and
// addresses that record their fields as pending rows of the employee, record them again when
// saved and delete them with themselves; the pending row's prior value and its save check; the
// start dates of new addresses and position rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/entities.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::FieldText;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollPtr = _com_ptr_t<IKVTCollection>;
using PositionPtr = _com_ptr_t<IKVTEmployeePositionHistory>;
using AddressPtr = _com_ptr_t<IKVTEAddress>;
using RowPtr = _com_ptr_t<IKVTEmployeeFutureChanges>;

// The tests run on 2025-06-10 at 14:30.
const DATE kToday = Day(2025, 6, 10);
const DATE kNow = kToday + 14.5 / 24;
const DATE kTomorrow = Day(2025, 6, 11);
const DATE kYesterday = Day(2025, 6, 9);
const DATE kHired = Day(2021, 3, 15);  // employee 100's hire date

class FutureChangesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { world_.Start(); }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        Reset();
        vosk::SetClockForTesting([] { return kNow; });
        vosk::test::LoadCompany(&company_);
    }
    static void Reset() {
        RunSql(
            "DELETE FROM EmployeeFutureChanges\nDELETE FROM EmployeePositionHistory\nDELETE FROM EAddress\n"
            "UPDATE EInfo SET title = 'Baker', workPhone = '555-0100', cc1 = '100', cc2 = NULL, cc3 = NULL, "
            "jobCode = 'BAKER', city = 'Fresno', user1 = NULL, user2 = 'U2', user3 = NULL, seasonal = 0, "
            "defaultHours = NULL WHERE co = 'TST' AND ID = '100'\n"
            "UPDATE Company SET newRecordStartDateOption = 'Today', newRecordDefaultStartDate = '2024-01-01', "
            "miscCheckText1 = NULL, userFieldText2 = NULL WHERE co = 'TST'\n"
            "UPDATE CEmployeeField SET dataType = 'varchar' WHERE fieldName IN ('user1', 'user2')");
    }
    void TearDown() override {
        vosk::SetClockForTesting({});
        if (company_) company_->Release();
        company_ = nullptr;
    }

    // A new position row under the employee's list, with the employee's position as its defaults.
    static PositionPtr NewPosition(IKVTEmployee* employee) {
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(employee->get_EmployeePositionHistories(&raw), S_OK);
        CollPtr list(raw, false);
        IKVTEntity* item = nullptr;
        EXPECT_EQ(list->NewItem(&item), S_OK);
        EntityPtr row(item, false);
        PositionPtr position;
        EXPECT_EQ(row->QueryInterface(IID_IKVTEmployeePositionHistory, reinterpret_cast<void**>(&position)), S_OK);
        return position;
    }

    static AddressPtr NewAddress(IKVTEmployee* employee) {
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(employee->get_Addresses(B(""), &raw), S_OK);
        CollPtr list(raw, false);
        IKVTEntity* item = nullptr;
        EXPECT_EQ(list->NewItem(&item), S_OK);
        EntityPtr row(item, false);
        AddressPtr address;
        EXPECT_EQ(row->QueryInterface(IID_IKVTEAddress, reinterpret_cast<void**>(&address)), S_OK);
        return address;
    }

    // A new position row taking effect tomorrow, otherwise as the defaults made it.
    static PositionPtr FuturePosition(IKVTEmployee* employee) {
        PositionPtr row = NewPosition(employee);
        EXPECT_EQ(row->put_effectiveDate(kTomorrow), S_OK);
        return row;
    }

    static std::string Guid(IKVTEntity* e) {
        BSTR b = nullptr;
        EXPECT_EQ(e->get_guidColumn(&b), S_OK);
        return Take(b);
    }

    static int PendingCount(const std::string& where) {
        return std::stoi(QueryText("SELECT COUNT(*) FROM EmployeeFutureChanges WHERE " + where));
    }

    static std::string LastError(IKVTEntity* e) {
        BSTR b = nullptr;
        e->get_LastError(&b);
        return Take(b);
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
};

// ------------------------------------------------------------------------------ position rows
TEST_F(FutureChangesTest, APositionDatedTomorrowWithANewTitleGivesOnePendingRowAndLeavesTheEmployee) {
    vosk::test::CompanyEmployee e(company_, "100");
    // An unsaved edit of the employee object survives the recording.
    ASSERT_EQ(EntityPtr(e.get())->put_Field(B("workPhone"), B("555-9999")), S_OK);

    PositionPtr row = FuturePosition(e.get());
    ASSERT_EQ(row->put_title(B("Head Baker")), S_OK);
    ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
    const std::string guid = Guid(row);

    EXPECT_EQ(QueryText("SELECT MIN(fieldName + '=' + ISNULL(fieldValue, '?') + '/' + ISNULL(priorValue, '?')) FROM EmployeeFutureChanges WHERE fieldName <> 'title'"), "");
    ASSERT_EQ(PendingCount("1 = 1"), 1);
    const std::string where = " FROM EmployeeFutureChanges WHERE relatedEntity = '" + guid + "'";
    EXPECT_EQ(QueryText("SELECT fieldName" + where), "title");
    EXPECT_EQ(QueryText("SELECT fieldValue" + where), "Head Baker");
    EXPECT_EQ(QueryText("SELECT priorValue" + where), "Baker");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, effectiveDate, 101)" + where), "06/11/2025");
    EXPECT_EQ(QueryText("SELECT COUNT(*)" + where + " AND requestDate = '2025-06-10 14:30'"), "1");
    EXPECT_EQ(QueryText("SELECT co + '/' + ID" + where), "TST/100");
    EXPECT_EQ(QueryText("SELECT ISNULL(requestComplete, 0)" + where), "0");

    // The employee is as it was: its stored title, and its object with the unsaved edit.
    EXPECT_EQ(QueryText("SELECT title FROM EInfo WHERE co = 'TST' AND ID = '100'"), "Baker");
    EXPECT_EQ(FieldText(EntityPtr(e.get()), "title"), "Baker");
    EXPECT_EQ(FieldText(EntityPtr(e.get()), "workPhone"), "555-9999");
    LONG dirty = 0;
    ASSERT_EQ(EntityPtr(e.get())->get_IsDirty(&dirty), S_OK);
    EXPECT_NE(dirty, 0);

    // The row hands its pending rows out afresh on every call.
    CollPtr first, second;
    ASSERT_EQ(row->get_FutureChanges(&first), S_OK);
    ASSERT_EQ(row->get_FutureChanges(&second), S_OK);
    EXPECT_NE(first.GetInterfacePtr(), second.GetInterfacePtr());
    EXPECT_EQ(vosk::test::Column(first, "fieldName"), std::vector<std::string>{"title"});
    EXPECT_EQ(row->get_FutureChanges(nullptr), E_POINTER);
}

TEST_F(FutureChangesTest, APositionNotDatedInTheFutureIsHistoryOnly) {
    vosk::test::CompanyEmployee e(company_, "100");
    for (DATE date : {kToday, kYesterday, 0.0}) {
        SCOPED_TRACE(date);
        PositionPtr row = FuturePosition(e.get());
        ASSERT_EQ(row->put_effectiveDate(date), S_OK);
        ASSERT_EQ(row->put_title(B("Head Baker")), S_OK);
        ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
    }
    EXPECT_EQ(PendingCount("1 = 1"), 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EmployeePositionHistory WHERE title = 'Head Baker'"), "3");
}

TEST_F(FutureChangesTest, SavingARecordedRowAgainFollowsItsDateAndDropsWhatTheEmployeeCaughtUpWith) {
    vosk::test::CompanyEmployee e(company_, "100");
    PositionPtr row = FuturePosition(e.get());
    ASSERT_EQ(row->put_title(B("Head Baker")), S_OK);
    ASSERT_EQ(row->put_jobCode(B("LEAD")), S_OK);
    ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
    const std::string related = "relatedEntity = '" + Guid(row) + "'";
    ASSERT_EQ(PendingCount(related), 2);

    // Dated back to yesterday, the rows still exist and so are recorded again with that date.
    ASSERT_EQ(row->put_effectiveDate(kYesterday), S_OK);
    ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
    EXPECT_EQ(PendingCount(related + " AND effectiveDate = '2025-06-09'"), 2);

    // Once the employee holds the new title (in any letter case), its row goes; the job code's stays.
    RunSql("UPDATE EInfo SET title = 'HEAD BAKER' WHERE co = 'TST' AND ID = '100'");
    ASSERT_EQ(EntityPtr(e.get())->Refresh(), S_OK);
    ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
    EXPECT_EQ(PendingCount(related + " AND fieldName = 'title'"), 0);
    EXPECT_EQ(PendingCount(related + " AND fieldName = 'jobCode'"), 1);
}

TEST_F(FutureChangesTest, OnlyThePositionFieldsTheEmployeeAndCompanyUseAreRecorded) {
    struct Case {
        const char* field;
        const char* value;
        const char* setUp;  // SQL run before the row is made
        int rows;           // pending rows of the field
    } cases[] = {
        {"cc1", "200", "", 1},
        {"cc3", "SF", "", 0},  // the employee uses no third level
        {"cc2", "LA", "UPDATE EInfo SET cc2 = 'SF' WHERE co = 'TST' AND ID = '100'", 1},
        {"user2", "X", "", 0},  // the company captions no second user field
        {"user2", "X", "UPDATE Company SET userFieldText2 = 'Badge' WHERE co = 'TST'", 1},
        {"miscCheck1", "1", "", 0},
        {"miscCheck1", "1", "UPDATE Company SET miscCheckText1 = 'Union' WHERE co = 'TST'", 1},
        {"salary", "52000", "", 0},
        {"rate", "25", "", 0},
        {"rateCode", "R2", "", 0},
        {"ratePer", "Year", "", 0},
        {"startDate", "01/01/2026", "", 0},
        {"endDate", "01/01/2026", "", 0},
        {"title", "baker", "", 0},  // the same title but for letter case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.setUp);
        Reset();
        if (*c.setUp) RunSql(c.setUp);
        IKVTEntity* company = nullptr;
        vosk::test::LoadCompany(&company);
        EntityPtr companyHeld(company, false);
        vosk::test::CompanyEmployee e(company, "100");
        PositionPtr row = FuturePosition(e.get());
        ASSERT_EQ(EntityPtr(row)->put_Field(B(c.field), B(c.value)), S_OK);
        ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
        EXPECT_EQ(PendingCount("1 = 1"), c.rows);
        EXPECT_EQ(PendingCount(std::string("fieldName = '") + c.field + "'"), c.rows);
    }
}

TEST_F(FutureChangesTest, AnAppliedRowIsLeftAndANewOneMadeBesideIt) {
    vosk::test::CompanyEmployee e(company_, "100");
    PositionPtr row = FuturePosition(e.get());
    ASSERT_EQ(row->put_jobCode(B("LEAD")), S_OK);
    ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
    const std::string related = "relatedEntity = '" + Guid(row) + "'";
    RunSql("UPDATE EmployeeFutureChanges SET requestComplete = 1, fieldValue = 'OLD' WHERE " + related);

    ASSERT_EQ(row->RecordFutureChanges(), S_OK) << LastError(row);
    EXPECT_EQ(PendingCount(related + " AND fieldName = 'jobCode'"), 2);
    EXPECT_EQ(PendingCount(related + " AND requestComplete = 1 AND fieldValue = 'OLD'"), 1);
    EXPECT_EQ(PendingCount(related + " AND ISNULL(requestComplete, 0) = 0 AND fieldValue = 'LEAD'"), 1);
}

// The row and what it records are saved whole or not at all: a pending row that cannot be saved
// takes the history row and the other pending rows back, and the row stays new to be mended.
TEST_F(FutureChangesTest, APendingRowThatCannotBeSavedLeavesNothingSavedAndTheRowNew) {
    vosk::test::CompanyEmployee e(company_, "100");
    PositionPtr row = FuturePosition(e.get());
    ASSERT_EQ(row->put_title(B("Head Baker")), S_OK);
    ASSERT_EQ(row->put_empStatus(B("")), S_OK);  // the company's list lets no status be blank
    EXPECT_EQ(row->SaveChanges(), E_FAIL);
    EXPECT_EQ(LastError(row), "Unable to record the future change of empStatus.");
    BSTR extended = nullptr;
    row->get_LastErrorExtended(&extended);
    EXPECT_EQ(Take(extended), "FieldValue cannot be blank. ");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EmployeePositionHistory"), "0");
    EXPECT_EQ(PendingCount("1 = 1"), 0);
    LONG isNew = 0;
    ASSERT_EQ(EntityPtr(row)->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1);

    // Mended, the same row saves whole.
    ASSERT_EQ(row->put_empStatus(B(FieldText(EntityPtr(e.get()), "empStatus").c_str())), S_OK);
    ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EmployeePositionHistory"), "1");
    EXPECT_EQ(PendingCount("1 = 1"), 1);
    EXPECT_EQ(PendingCount("fieldName = 'title'"), 1);
}

TEST_F(FutureChangesTest, ANewPositionStartsAsACopyOfTheEmployeesPosition) {
    RunSql("UPDATE EInfo SET cc2 = '200', seasonal = 1, user3 = 'X', defaultHours = 32 WHERE co = 'TST' AND ID = '100'");
    vosk::test::CompanyEmployee e(company_, "100");
    ASSERT_EQ(EntityPtr(e.get())->Refresh(), S_OK);
    PositionPtr row = NewPosition(e.get());
    EntityPtr entity(row);
    EXPECT_EQ(FieldText(entity, "cc1"), "100");
    EXPECT_EQ(FieldText(entity, "cc2"), "200");
    EXPECT_EQ(FieldText(entity, "user3"), "X");
    EXPECT_EQ(FieldText(entity, "title"), "Baker");
    EXPECT_EQ(FieldText(entity, "payFrequency"), "W");
    LONG seasonal = 0;
    ASSERT_EQ(row->get_seasonal(&seasonal), S_OK);
    EXPECT_EQ(seasonal, 1);
    double hours = 0;
    ASSERT_EQ(row->get_defaultHours(&hours), S_OK);
    EXPECT_EQ(hours, 32);
    // The employment dates come from the employee too, so a recording does not take them for
    // changes; the pay fields and the row's own date are left to the caller.
    DATE hired = 0;
    ASSERT_EQ(row->get_hireDate(&hired), S_OK);
    EXPECT_EQ(hired, kHired);
    for (const char* untouched : {"effectiveDate", "salary", "rate", "rateCode"}) {
        LONG dirty = 1;
        ASSERT_EQ(entity->get_IsDirtyField(B(untouched), &dirty), S_OK);
        EXPECT_EQ(dirty, 0) << untouched;
    }
    // Salary and RatePer are the columns "salary" and "ratePer".
    ASSERT_EQ(row->put_Salary(52000), S_OK);
    ASSERT_EQ(row->put_RatePer(B("Year")), S_OK);
    EXPECT_EQ(FieldText(entity, "salary"), "52000");
    EXPECT_EQ(FieldText(entity, "ratePer"), "Year");
}

// ------------------------------------------------------------------------------ start dates
TEST_F(FutureChangesTest, NewAddressesAndPositionsStartOnTheDateTheCompanysOptionNames) {
    struct Case {
        const char* option;
        const char* hireDate;     // the employee's, SQL text or NULL
        const char* companyDate;  // the company's default date for new records
        DATE start;
    } cases[] = {
        {"HIRE DATE", "'2019-03-04'", "'2024-01-01'", Day(2019, 3, 4)},
        {"hire Date", "'2019-03-04'", "'2024-01-01'", Day(2019, 3, 4)},
        {"HIRE DATE", "NULL", "'2024-01-01'", Day(2024, 1, 1)},
        {"HIRE DATE", "'1900-06-01'", "'2024-01-01'", Day(2024, 1, 1)},
        {"HIRE DATE", "NULL", "NULL", kToday},
        {"CURRENT DATE", "'2019-03-04'", "'2024-01-01'", kToday},
        {"Today", "'2019-03-04'", "'2024-01-01'", Day(2024, 1, 1)},
        {"", "'2019-03-04'", "'2024-01-01'", Day(2024, 1, 1)},
        {"CHECK DATE", "'2019-03-04'", "'1899-12-30'", kToday},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.hireDate + " " + c.companyDate);
        RunSql(std::string("UPDATE Company SET newRecordStartDateOption = '") + c.option +
               "', newRecordDefaultStartDate = " + c.companyDate + " WHERE co = 'TST'\n" +
               "UPDATE EInfo SET hireDate = " + c.hireDate + " WHERE co = 'TST' AND ID = '100'");
        IKVTEntity* company = nullptr;
        vosk::test::LoadCompany(&company);
        EntityPtr companyHeld(company, false);
        vosk::test::CompanyEmployee e(company, "100");

        PositionPtr position = NewPosition(e.get());
        DATE start = 0, end = 0;
        ASSERT_EQ(position->get_startDate(&start), S_OK);
        ASSERT_EQ(position->get_endDate(&end), S_OK);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, Day(2100, 12, 31));

        AddressPtr address = NewAddress(e.get());
        ASSERT_TRUE(address);
        ASSERT_EQ(address->get_startDate(&start), S_OK);
        ASSERT_EQ(address->get_endDate(&end), S_OK);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, Day(2100, 12, 31));
    }
    RunSql("UPDATE EInfo SET hireDate = '2021-03-15' WHERE co = 'TST' AND ID = '100'");
}

// ------------------------------------------------------------------------------ addresses
TEST_F(FutureChangesTest, AnAddressWithALineBreakIsRefusedNamingTheField) {
    vosk::test::CompanyEmployee e(company_, "100");
    AddressPtr address = NewAddress(e.get());
    ASSERT_TRUE(address);
    ASSERT_EQ(address->put_addressType(B("HOME")), S_OK);
    ASSERT_EQ(address->put_address2(B("Apt 4\r\nBldg|C")), S_OK);
    EXPECT_NE(address->SaveChanges(), S_OK);
    EXPECT_EQ(LastError(address), "address2 cannot hold a line break, a tab or another control character.\n");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAddress WHERE co = 'TST' AND ID = '100'"), "0");
    ASSERT_EQ(address->put_address2(B("Apt 4, Bldg C")), S_OK);
    EXPECT_EQ(address->SaveChanges(), S_OK) << LastError(address);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAddress WHERE co = 'TST' AND ID = '100'"), "1");
}

TEST_F(FutureChangesTest, AnAddressRecordsItsEmployeeFieldsOnItsStartDate) {
    vosk::test::CompanyEmployee e(company_, "100");
    AddressPtr address = NewAddress(e.get());
    ASSERT_TRUE(address);
    ASSERT_EQ(address->put_addressType(B("HOME")), S_OK);
    ASSERT_EQ(address->put_startDate(Day(2025, 7, 1)), S_OK);
    // Fields the employee has and the address shares with it ...
    ASSERT_EQ(address->put_city(B("Visalia")), S_OK);
    // ... and fields of the address alone.
    ASSERT_EQ(address->put_phoneNumber(B("555-0199")), S_OK);
    ASSERT_EQ(address->put_printOnCheck(1), S_OK);
    ASSERT_EQ(address->SaveChanges(), S_OK) << LastError(address);
    // A first save records nothing: recording starts with an explicit call.
    EXPECT_EQ(PendingCount("1 = 1"), 0);

    ASSERT_EQ(address->RecordFutureChanges(), S_OK) << LastError(address);
    const std::string related = "relatedEntity = '" + Guid(address) + "'";
    // Each empty field of the address the employee holds empty too; only the city differs.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EmployeeFutureChanges WHERE " + related), "1");
    EXPECT_EQ(QueryText("SELECT fieldName + '|' + fieldValue + '|' + priorValue FROM EmployeeFutureChanges WHERE " +
                        related),
              "city|Visalia|Fresno");
    EXPECT_EQ(PendingCount(related + " AND effectiveDate = '2025-07-01'"), 1);

    // Saved again with a new start date, its row moves with it.
    ASSERT_EQ(address->put_startDate(Day(2025, 8, 1)), S_OK);
    ASSERT_EQ(address->SaveChanges(), S_OK) << LastError(address);
    EXPECT_EQ(PendingCount(related + " AND effectiveDate = '2025-08-01'"), 1);
}

// ------------------------------------------------------------------------------ deletion
TEST_F(FutureChangesTest, DeletingASourceDeletesAllItsRowsAlsoThoseTheEmployeesListHasNotSeen) {
    vosk::test::CompanyEmployee e(company_, "100");
    PositionPtr kept = FuturePosition(e.get());
    ASSERT_EQ(kept->put_wcc(B("8810")), S_OK);
    ASSERT_EQ(kept->SaveChanges(), S_OK) << LastError(kept);
    // The employee's list of pending rows is filled now: it holds the first row's only.
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(e->get_FutureChanges(&raw), S_OK);
    CollPtr cached(raw, false);
    ASSERT_EQ(vosk::test::Column(cached, "fieldName"), std::vector<std::string>{"wcc"});

    PositionPtr row = FuturePosition(e.get());
    ASSERT_EQ(row->put_title(B("Head Baker")), S_OK);
    ASSERT_EQ(row->put_jobCode(B("LEAD")), S_OK);
    ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
    const std::string related = "relatedEntity = '" + Guid(row) + "'";
    ASSERT_EQ(PendingCount(related), 2);

    ASSERT_EQ(row->Delete(), S_OK) << LastError(row);
    EXPECT_EQ(PendingCount(related), 0);
    EXPECT_EQ(PendingCount("relatedEntity = '" + Guid(kept) + "'"), 1);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EmployeePositionHistory"), "1");

    // The first row goes too, and leaves the employee's list with it.
    ASSERT_EQ(kept->Delete(), S_OK) << LastError(kept);
    EXPECT_EQ(PendingCount("1 = 1"), 0);
    LONG listed = -1;
    ASSERT_EQ(cached->get_Count(&listed), S_OK);
    EXPECT_EQ(listed, 0);

    // An address goes with its rows too.
    RunSql("INSERT INTO EAddress (co, ID, addressType, city, GUIDFIELD) VALUES "
           "('TST', '100', 'HOME', 'Visalia', 'A0000000-0000-0000-0000-000000000001')\n"
           "INSERT INTO EmployeeFutureChanges (co, ID, fieldName, fieldValue, relatedEntity) VALUES "
           "('TST', '100', 'city', 'Visalia', 'A0000000-0000-0000-0000-000000000001')");
    IKVTCollection* listRaw = nullptr;
    ASSERT_EQ(e->get_Addresses(B("HOME"), &listRaw), S_OK);
    CollPtr homes(listRaw, false);
    IKVTEntity* item = nullptr;
    ASSERT_EQ(homes->get_ItemByIx(0, &item), S_OK);
    EntityPtr address(item, false);
    ASSERT_EQ(address->Delete(), S_OK) << LastError(address);
    EXPECT_EQ(PendingCount("fieldName = 'city'"), 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAddress"), "0");
}

// ------------------------------------------------------------------------------ the pending row
TEST_F(FutureChangesTest, WritingTheNewValueTakesTheEmployeesValueAndForm) {
    RunSql("UPDATE EInfo SET user1 = 'TRUE', user2 = 'TRUE' WHERE co = 'TST' AND ID = '100'\n"
           "UPDATE CEmployeeField SET dataType = 'bit' WHERE fieldName = 'user1'");
    vosk::test::CompanyEmployee e(company_, "100");
    ASSERT_EQ(EntityPtr(e.get())->Refresh(), S_OK);
    ASSERT_EQ(EntityPtr(e.get())->put_Field(B("title"), B("Unsaved")), S_OK);
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(e->get_FutureChanges(&raw), S_OK);
    CollPtr rows(raw, false);

    struct Case {
        const char* field;
        const char* value;
        const char* fieldValue;
        const char* priorValue;
    } cases[] = {
        {"user1", "FALSE", "0", "1"},  // a flag field: TRUE and FALSE are 1 and 0
        {"user2", "FALSE", "FALSE", "TRUE"},
        {"title", "Head Baker", "Head Baker", "Unsaved"},
        {"defaultHours", "32.50", "32.5", ""},
        {"seasonal", "1", "1", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        IKVTEntity* item = nullptr;
        ASSERT_EQ(rows->NewItem(&item), S_OK);
        EntityPtr held(item, false);
        RowPtr row;
        ASSERT_EQ(held->QueryInterface(IID_IKVTEmployeeFutureChanges, reinterpret_cast<void**>(&row)), S_OK);
        ASSERT_EQ(row->put_FieldName(B(c.field)), S_OK);
        ASSERT_EQ(row->put_fieldValue(B(c.value)), S_OK) << LastError(held);
        BSTR b = nullptr;
        ASSERT_EQ(row->get_fieldValue(&b), S_OK);
        EXPECT_EQ(Take(b), c.fieldValue);
        ASSERT_EQ(row->get_priorValue(&b), S_OK);
        EXPECT_EQ(Take(b), c.priorValue);
    }
    // A field the company's list does not hold is refused, and nothing is stored.
    IKVTEntity* item = nullptr;
    ASSERT_EQ(rows->NewItem(&item), S_OK);
    EntityPtr held(item, false);
    ASSERT_EQ(held->put_Field(B("fieldName"), B("ssn")), S_OK);
    EXPECT_NE(held->put_Field(B("fieldValue"), B("111-22-3333")), S_OK);
    EXPECT_EQ(FieldText(held, "fieldValue"), "");
    EXPECT_EQ(FieldText(held, "priorValue"), "");

    // The employee object was only read: its unsaved title and its stored fields are as they were.
    EXPECT_EQ(FieldText(EntityPtr(e.get()), "title"), "Unsaved");
    EXPECT_EQ(FieldText(EntityPtr(e.get()), "user1"), "TRUE");
    EXPECT_EQ(QueryText("SELECT title FROM EInfo WHERE co = 'TST' AND ID = '100'"), "Baker");
}

TEST_F(FutureChangesTest, ThePendingRowsSaveCheck) {
    struct Case {
        const char* id;
        const char* field;
        const char* fieldValue;  // SQL text
        const char* priorValue;  // SQL text
        LONG canSave;
        const char* message;
        const char* priorAfter;  // the prior value after the check
    } cases[] = {
        {"100", "hireDate", "'not a date'", "'x'", 0, "Invalid value specified for hireDate.", "x"},
        {"100", "hireDate", "'07/01/2025'", "'x'", 1, "", "x"},
        {"100", "termDate", "''", "NULL", 0, "FieldValue cannot be blank if PriorValue is blank. ", ""},
        {"101", "termDate", "NULL", "NULL", 1, "", "11/30/2023"},  // the employee's date
        {"100", "empStatus", "''", "'A'", 0, "FieldValue cannot be blank. ", "A"},
        {"100", "title", "''", "NULL", 1, "", "Baker"},  // the employee's title
        {"100", "title", "'Lead'", "NULL", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.field + " " + c.fieldValue);
        RunSql(std::string("DELETE FROM EmployeeFutureChanges\n") +
               "INSERT INTO EmployeeFutureChanges (co, ID, fieldName, fieldValue, priorValue, GUIDFIELD) VALUES "
               "('TST', '" + c.id + "', '" + c.field + "', " + c.fieldValue + ", " + c.priorValue +
               ", 'F0000000-0000-0000-0000-000000000001')");
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"VoskEmployee.EmployeeFutureChanges", &clsid), S_OK);
        IKVTEntity* p = nullptr;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&p)), S_OK);
        EntityPtr row(p, false);
        ASSERT_EQ(row->Load(B("F0000000-0000-0000-0000-000000000001"), 0), S_OK);
        LONG canSave = -1;
        EXPECT_EQ(row->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, c.canSave);
        EXPECT_EQ(LastError(row), c.message);
        EXPECT_EQ(FieldText(row, "priorValue"), c.priorAfter);
    }
    RunSql("DELETE FROM EmployeeFutureChanges");
}

}  // namespace
