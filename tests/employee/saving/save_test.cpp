// SaveChanges with the company's save scripts: real VBScript through the company's script runner,
// and the acceptance script through vosk-script. The stand-in company and runner are in
// runner_test.cpp.
#include <fstream>

#include "tests/employee/saving/world.h"

namespace saving_test {
namespace {

// What the company's before-save script answers decides the save: only a Boolean false cancels.
TEST(SaveHooks, OnlyABooleanFalseFromTheBeforeScriptCancels) {
    struct Case {
        const char* script;
        HRESULT expected;
    };
    for (const Case& c : std::vector<Case>{
             {"EEdu_SaveChanges = False", E_FAIL},
             {"EEdu_SaveChanges = True", S_OK},
             {"EEdu_SaveChanges = 0", S_OK},
             {"", S_OK},  // Empty
             {"EEdu_SaveChanges = \"False\"", S_OK},
             {"Err.Raise 5", S_OK},  // the runner fails the call: no answer
         }) {
        SCOPED_TRACE(c.script);
        _com_ptr_t<IKVTEntity> co = Company(Hooks(c.script));
        Edu r(co);
        EXPECT_EQ(r.entity()->SaveChanges(), c.expected);
        EXPECT_EQ(Rows(r.school), c.expected == S_OK ? 1 : 0);
        // A cancelled save carries no text; a hook that fails inside the runner records none.
        if (c.expected != S_OK) {
            EXPECT_EQ(Text(r.entity(), &IKVTEntity::get_LastError), "kept");
        }
    }
    // A company whose script has no such procedure lets the save go on.
    _com_ptr_t<IKVTEntity> co = Company("Sub Other()\nEnd Sub\n");
    Edu r(co);
    EXPECT_EQ(r.entity()->SaveChanges(), S_OK);
    EXPECT_EQ(Rows(r.school), 1);
}

// The after-save script runs only after a written row and can only turn the answer into E_FAIL.
TEST(SaveHooks, TheAfterScriptRunsOnlyAfterASaveAndFailsItWithTheRowWritten) {
    {
        _com_ptr_t<IKVTEntity> co = Company(Hooks("", "EEdu_PostSaveChanges = False"));
        Edu r(co);
        EXPECT_EQ(r.entity()->SaveChanges(), E_FAIL);
        EXPECT_EQ(Rows(r.school), 1);
        EXPECT_EQ(Text(r.entity(), &IKVTEntity::get_LastError), "");  // the save's texts, none added
    }
    const std::string marks = "ent.classes = \"post ran\"";
    {  // a failing save (no employee ID) answers its own result and skips the after-script
        _com_ptr_t<IKVTEntity> co = Company(Hooks("", marks));
        Edu r(co, false);
        HRESULT hr = r.entity()->SaveChanges();
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(Rows(r.school), 0);
        EXPECT_NE(r.Field(&IKVTEEdu::get_classes), "post ran");
    }
    {  // a cancelled save does not reach it either
        _com_ptr_t<IKVTEntity> co = Company(Hooks("EEdu_SaveChanges = False", marks));
        Edu r(co);
        EXPECT_EQ(r.entity()->SaveChanges(), E_FAIL);
        EXPECT_NE(r.Field(&IKVTEEdu::get_classes), "post ran");
    }
    {  // a save that goes through does
        _com_ptr_t<IKVTEntity> co = Company(Hooks("", marks));
        Edu r(co);
        EXPECT_EQ(r.entity()->SaveChanges(), S_OK);
        EXPECT_EQ(r.Field(&IKVTEEdu::get_classes), "post ran");
    }
}

// The script receives the nearest system, company and employee of the chain, and the entity.
TEST(SaveHooks, TheScriptReceivesTheChainsObjects) {
    const std::string record = "ent.awards = TypeName(s) & \",\" & TypeName(c) & \",\" & TypeName(e)";
    {  // under the company alone: no system, no employee
        _com_ptr_t<IKVTEntity> co = Company(Hooks(record));
        Edu r(co);
        ASSERT_EQ(r.entity()->SaveChanges(), S_OK);
        EXPECT_EQ(vosk::fixtures::QueryText("SELECT awards FROM EEdu WHERE school = '" + r.school + "'"),
                  "Nothing,IKVTCompany,Nothing");
    }
    {  // company, employee, record
        _com_ptr_t<IKVTEntity> co = Company(Hooks(record));
        CComObject<CEmployee>* employee = NewEmployee();
        _com_ptr_t<IKVTEntity> emp(static_cast<IKVTEntity*>(static_cast<IKVTEmployee*>(employee)), false);
        ASSERT_EQ(emp->put_Parent(co), S_OK);
        ASSERT_EQ(emp->Load(B(vosk::fixtures::kSmallEmployee1), 0), S_OK);
        Edu r(emp, false);
        ASSERT_EQ(r.entity()->SaveChanges(), S_OK) << Text(r.entity(), &IKVTEntity::get_LastError);
        EXPECT_EQ(vosk::fixtures::QueryText("SELECT awards FROM EEdu WHERE school = '" + r.school + "'"),
                  "Nothing,IKVTCompany,IKVTEmployee");
    }
}

// Without a company in the chain no script runs and the save answers alone.
TEST(SaveHooks, WithoutACompanyTheSaveAnswersAlone) {
    Edu r(nullptr);
    EXPECT_EQ(r.entity()->SaveChanges(), S_OK);
    EXPECT_EQ(Rows(r.school), 1);
}

// ------------------------------------------------------------------ the acceptance script

// A late-bound script sets and reads an employee's education record by its column properties,
// saves it, and a new object loaded by the record's identity sees the values.
TEST(ScriptAcceptance, AScriptSavesAnEducationRecordAndANewObjectReadsItBack) {
    vosk::fixtures::TestHome home;
    vosk::fixtures::RegisterComponents();
    vosk::fixtures::AddSmallCompany();
    RunResult reg = saving_test::Run(REGSVR_PATH, {EMPLOYEE_SERVER_PATH});
    ASSERT_EQ(reg.status, 0) << reg.output;
    std::string file = home.path() + "/edu.vbs";
    std::ofstream(file)
        << "Set co = CreateObject(\"VoskCompany.Company\")\n"
           "co.Load \"TST\"\n"
           "Set emp = co.GetEntity(\"VoskEmployee.Employee\", \"100\", 0)\n"
           "g = \"6F1D2C3B-4A59-4E7D-8C6B-5A4F3E2D1C0B\"\n"
           "Set edu = emp.GetEntity(\"VoskEmployee.EEdu\", g, 0)\n"
           "edu.school = \"Cal Poly\"\n"
           "edu.gpa = 3.25\n"
           "edu.graduated = 1\n"
           "edu.attendanceStartDate = DateSerial(2001, 9, 4)\n"
           "edu.Notes = \"Dean's list\"\n"
           "WScript.Echo edu.school & \"|\" & edu.gpa & \"|\" & edu.graduated & \"|\" & edu.Notes\n"
           "edu.SaveChanges\n"
           "Set again = emp.GetEntity(\"VoskEmployee.EEdu\", g, 0)\n"
           "WScript.Echo again.school & \"|\" & again.gpa & \"|\" & again.graduated & \"|\" & "
           "again.attendanceStartDate & \"|\" & again.Notes & \"|\" & again.co & \"|\" & "
           "Trim(again.ID)\n";
    RunResult r = saving_test::Run(SCRIPT_PATH, {file});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Cal Poly|3.25|1|Dean's list\nCal Poly|3.25|1|9/4/2001|Dean's list|TST|100\n");
}

}  // namespace
}  // namespace saving_test
