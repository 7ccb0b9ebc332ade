// Notes stamped with the user who saved them, and family and medical leave cases: their events
// and their hour totals over the calendar year or the rolling year of the company's check date.
#include <string>
#include <vector>

#include "employee/hr/EFamilyMedicalLeave.h"
#include "platform/com/bstr.h"
#include "tests/employee/hrrules/world.h"

namespace hrrules_test {
namespace {

// ------------------------------------------------------------------------------ notes
class NotesTest : public World {
protected:
    void TearDown() override {
        RunSql("DELETE FROM EmployeeNotes");
        World::TearDown();
    }
    // Employee 100's stored note, loaded afresh, for the user "bob".
    EntityPtr StoredNote(const char* enteredBy) {
        RunSql("DELETE FROM EmployeeNotes\nINSERT INTO EmployeeNotes (co, ID, NoteCode, Category, CreatedBy, EnteredBy, "
               "NoteText, GUIDFIELD) VALUES ('TST', '100', 'N1', 'HR', 'alice', " +
               (enteredBy ? "'" + std::string(enteredBy) + "'" : std::string("NULL")) +
               ", 'old', '5a5a5a5a-0000-0000-0000-000000000001')");
        EntityPtr note = Create(CLSID_EmployeeNotes);
        EXPECT_EQ(note->Load(B("5a5a5a5a-0000-0000-0000-000000000001"), 0), S_OK);
        EXPECT_EQ(note->put_User(User("bob")), S_OK);
        return note;
    }
};

TEST_F(NotesTest, SavingAnExistingNoteStampsTheUserUnlessTheCallerNamedOne) {
    struct Case {
        const char* name;
        const char* stored;       // EnteredBy as stored; null for none
        const char* written;      // EnteredBy the caller writes in this edit; null for none
        const char* enteredBy;    // after the save
    } cases[] = {
        {"another user's note", "alice", nullptr, "bob"},
        {"a note without a name", nullptr, nullptr, "bob"},
        {"a name the caller wrote", "alice", "carol", "carol"},
        {"a name the caller blanked", "alice", "", "bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityPtr note = StoredNote(c.stored);
        _com_ptr_t<IKVTEmployeeNotes> n(note);
        ASSERT_EQ(n->put_NoteText(B("new")), S_OK);
        if (c.written) {
            ASSERT_EQ(n->put_EnteredBy(B(c.written)), S_OK);
        }
        ASSERT_EQ(note->put_LastError(B("earlier")), S_OK);
        EXPECT_EQ(CanSave(note), 1);
        EXPECT_EQ(LastError(note), "");
        EXPECT_EQ(LastErrorExtended(note), "");
        ASSERT_EQ(note->SaveChanges(), S_OK) << LastError(note);
        EXPECT_EQ(QueryText("SELECT EnteredBy FROM EmployeeNotes"), c.enteredBy);
        EXPECT_EQ(QueryText("SELECT CreatedBy FROM EmployeeNotes"), "alice");
    }
}

TEST_F(NotesTest, ANewNoteKeepsWhatItsCallerWrote) {
    for (const char* enteredBy : {"", "clerk"}) {
        SCOPED_TRACE(enteredBy);
        RunSql("DELETE FROM EmployeeNotes");
        EntityPtr note = NewRecord(CLSID_EmployeeNotes);
        ASSERT_EQ(note->ApplyDefaults(), S_OK);
        ASSERT_EQ(note->put_User(User("bob")), S_OK);
        _com_ptr_t<IKVTEmployeeNotes> n(note);
        ASSERT_EQ(n->put_co(B("TST")), S_OK);
        ASSERT_EQ(n->put_ID(B("100")), S_OK);
        ASSERT_EQ(n->put_NoteCode(B("N2")), S_OK);
        ASSERT_EQ(n->put_EnteredBy(B(enteredBy)), S_OK);
        EXPECT_EQ(CanSave(note), 1);
        EXPECT_EQ(LastError(note), "");
        ASSERT_EQ(note->SaveChanges(), S_OK) << LastError(note);
        BSTR b = nullptr;
        ASSERT_EQ(n->get_EnteredBy(&b), S_OK);
        EXPECT_EQ(Take(b), enteredBy);
    }
    EntityPtr note = NewRecord(CLSID_EmployeeNotes);
    EXPECT_EQ(note->get_CanSaveChanges(nullptr), E_POINTER);
}

// ------------------------------------------------------------------------------ leave
constexpr const char* kCase = "fa000000-0000-0000-0000-000000000001";

class LeaveTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        // Earning codes: FML of type FMLA, the code FMLA of another type, SICK whose hours-worked
        // flag is 2; REG (the company's) counts as worked.
        RunSql(
            "DELETE FROM CEarn WHERE co = 'TST' AND ecode IN ('FML', 'FMLA', 'SICK')\n"
            "INSERT INTO CEarn (co, ecode, description, calcCode, frequency, earnType, hoursWorked) VALUES "
            "('TST', 'FML', 'Leave', 'HRS', 'E', 'FMLA', 0), ('TST', 'FMLA', 'Family leave', 'HRS', 'E', 'Reg', 0), "
            "('TST', 'SICK', 'Sick', 'HRS', 'E', 'Sick', 2)\n"
            "DELETE FROM EFamilyMedicalLeave\nDELETE FROM EFamilyMedicalLeaveEvents\n"
            "INSERT INTO EFamilyMedicalLeave (co, ID, fmlaCode, hoursTaken, GUIDFIELD) VALUES "
            "('TST', '100', 'BIRTH', 0, '" + std::string(kCase) + "')\n"
            "UPDATE Company SET checkDate = '2024-01-19' WHERE co = 'TST'");
        // The calendar year: a check of 2023 and one of 2024.
        History("2023-12-29", {{"FML", 8}, {"REG", 40}});
        History("2024-01-12", {{"FML", 16}, {"FMLA", 4}, {"REG", 32}, {"SICK", 10}});
        // The runs of the rolling year (2023-01-19 to 2024-01-19), beside the world's own REG rows
        // of runs 2023121501 (32 hours) and 2024011201 (40 hours): one run too early on each side.
        RunSql(
            "INSERT INTO HECurrent (co, ID, det, detCode, process, hours, amount) VALUES "
            "('TST', '100', 'E', 'FML', 2022120101, 50, 0), ('TST', '100', 'E', 'FML', 2023011801, 7, 0), "
            "('TST', '100', 'E', 'FML', 2023011901, 1, 0), ('TST', '100', 'E', 'FML', 2023122901, 24, 0), "
            "('TST', '100', 'E', 'FMLA', 2024011901, 6, 0), ('TST', '100', 'E', 'SICK', 2024011201, 5, 0), "
            "('TST', '100', 'E', 'FML', 2024012001, 70, 0)");
        ReloadCompany();
    }
    void TearDown() override {
        RunSql("DELETE FROM EFamilyMedicalLeave\nDELETE FROM EFamilyMedicalLeaveEvents\n"
               "DELETE FROM EPayHistDetail WHERE TRANS LIKE 'fb000000%'\nDELETE FROM EPayHist WHERE co = 'TST'\n"
               "DELETE FROM HECurrent WHERE detCode IN ('FML', 'FMLA', 'SICK')\n"
               "DELETE FROM CEarn WHERE co = 'TST' AND ecode IN ('FML', 'FMLA', 'SICK')\n"
               "UPDATE Company SET checkDate = NULL, fmlaPeriodMethod = NULL WHERE co = 'TST'");
        World::TearDown();
    }
    void ReloadCompany() {
        if (company_) company_->Release();
        company_ = nullptr;
        vosk::test::LoadCompany(&company_);
    }
    static void History(const char* date, std::vector<std::pair<const char*, double>> lines) {
        static int n = 0;
        char trans[64];
        std::snprintf(trans, sizeof trans, "fb000000-0000-0000-0000-%012d", ++n);
        std::string sql = std::string("INSERT INTO EPayHist (co, id, checkDate, TRANS) VALUES ('TST', '100', '") + date +
                          "', '" + trans + "')";
        for (const auto& [code, hours] : lines)
            sql += std::string("\nINSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('") +
                   trans + "', 'TST', 'E', '" + code + "', " + std::to_string(hours) + ", 0)";
        RunSql(sql);
    }
    // The stored case of employee 100, from the employee's list under the test's company.
    _com_ptr_t<IKVTEFamilyMedicalLeave> StoredCase(vosk::test::CompanyEmployee& employee) {
        CollPtr cases;
        EXPECT_EQ(employee->get_FMLA(&cases), S_OK);
        IKVTEntity* raw = nullptr;
        EXPECT_EQ(cases->get_ItemByIx(0, &raw), S_OK);
        return _com_ptr_t<IKVTEFamilyMedicalLeave>(EntityPtr(raw, false));
    }
    LONG Range(const char* name) {
        BSTR b = nullptr;
        EXPECT_EQ(company_->get_Field(B(name), &b), S_OK);
        return std::stol(Take(b));
    }
};

TEST_F(LeaveTest, TotalsCountTheCalendarYearOrTheRollingYearAndLeaveTheCompanysRangeAsItWas) {
    struct Case {
        const char* method;  // null: none set
        double taken, worked;
    } cases[] = {
        // 2024 only: FML 16 + FMLA 4; REG 32 (SICK's flag is 2, the leave codes' 0)
        {"Standard", 20, 32},
        // runs 2023011901 to 2024011999: FML 1 + 24, FMLA 6; REG 32 + 40
        {nullptr, 31, 72},
        {"Rolling", 31, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method ? c.method : "none");
        RunSql(std::string("UPDATE Company SET fmlaPeriodMethod = ") +
               (c.method ? "'" + std::string(c.method) + "'" : std::string("NULL")) + " WHERE co = 'TST'");
        ReloadCompany();
        vosk::test::CompanyEmployee employee(company_, "100");
        _com_ptr_t<IKVTEFamilyMedicalLeave> leave = StoredCase(employee);
        ASSERT_TRUE(leave);
        double taken = -1, worked = -1;
        ASSERT_EQ(leave->get_TotalHoursTaken(&taken), S_OK) << LastError(EntityPtr(leave));
        ASSERT_EQ(leave->get_TotalHoursWorked(&worked), S_OK);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(worked, c.worked);

        // The company keeps its own range, and so the employee's current totals stay on it.
        EXPECT_EQ(Range("reptFromProcess"), 2024010101);
        EXPECT_EQ(Range("reptToProcess"), 2024021601);
        CollPtr current;
        ASSERT_EQ(employee->get_Current(&current), S_OK);
        for (const std::string& process : vosk::test::Column(current, "process"))
            EXPECT_GE(std::stol(process), 2024010101) << process;
    }
}

TEST_F(LeaveTest, StoredHoursTakenStandInForTheTotalAndANewCaseCountsNothing) {
    vosk::test::CompanyEmployee employee(company_, "100");
    _com_ptr_t<IKVTEFamilyMedicalLeave> leave = StoredCase(employee);
    ASSERT_EQ(leave->put_hoursTaken(16), S_OK);
    double taken = -1;
    ASSERT_EQ(leave->get_TotalHoursTaken(&taken), S_OK);
    EXPECT_EQ(taken, 16);
    ASSERT_EQ(leave->put_hoursTaken(-2), S_OK);
    ASSERT_EQ(leave->get_TotalHoursTaken(&taken), S_OK);
    EXPECT_EQ(taken, 31);

    EntityPtr fresh = NewRecord(CLSID_EFamilyMedicalLeave, EntityPtr(employee.get()));
    ASSERT_EQ(fresh->ApplyDefaults(), S_OK);
    EXPECT_EQ(FieldText(fresh, "totalHours"), "480");
    _com_ptr_t<IKVTEFamilyMedicalLeave> f(fresh);
    ASSERT_EQ(f->put_hoursTaken(16), S_OK);
    double worked = -1;
    ASSERT_EQ(f->get_TotalHoursTaken(&taken), S_OK);
    ASSERT_EQ(f->get_TotalHoursWorked(&worked), S_OK);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(worked, 0);
    EXPECT_EQ(f->get_TotalHoursTaken(nullptr), E_POINTER);
}

TEST_F(LeaveTest, ACasesEventsAreItsOwnInDateOrderKeptUntilTheListsAreDropped) {
    vosk::test::CompanyEmployee employee(company_, "100");
    _com_ptr_t<IKVTEFamilyMedicalLeave> leave = StoredCase(employee);
    _variant_t identity;
    ASSERT_EQ(EntityPtr(leave)->get_IdentityFieldValue(&identity), S_OK);
    std::string id = vosk::BstrToAnsi(_bstr_t(identity));
    RunSql("INSERT INTO EFamilyMedicalLeaveEvents (fmlaID, effectiveDate, notes) VALUES ('" + id +
           "', '2024-02-01', 'later'), ('" + id + "', '2024-01-15', 'sooner'), "
           "('fa000000-0000-0000-0000-000000000009', '2024-01-01', 'another case')");
    EXPECT_EQ(leave->get_DaysTakenDetail(nullptr), E_POINTER);
    CollPtr first, second;
    ASSERT_EQ(leave->get_DaysTakenDetail(&first), S_OK);
    ASSERT_EQ(leave->get_DaysTakenDetail(&second), S_OK);
    EXPECT_EQ(first.GetInterfacePtr(), second.GetInterfacePtr());
    EXPECT_EQ(vosk::test::Column(first, "notes"), (std::vector<std::string>{"sooner", "later"}));

    RunSql("INSERT INTO EFamilyMedicalLeaveEvents (fmlaID, effectiveDate, notes) VALUES ('" + id +
           "', '2024-03-01', 'latest')");
    auto* record = dynamic_cast<CEFamilyMedicalLeave*>(EntityPtr(leave).GetInterfacePtr());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->KillChildCollections(), S_OK);
    CollPtr third;
    ASSERT_EQ(leave->get_DaysTakenDetail(&third), S_OK);
    EXPECT_EQ(vosk::test::Column(third, "notes"), (std::vector<std::string>{"sooner", "later", "latest"}));
}

}  // namespace
}  // namespace hrrules_test
