// The classes' overrides, on a database: the creator's load and the records a delete removes
// with the record.
#include "tests/employee/runtime/entity_fixture.h"

namespace employee_test {
namespace {

TEST_F(OverrideTest, CreatorLoadsWithoutReadingARecord) {
    CEmployeeCreator* creator = New<CEmployeeCreator>();
    EXPECT_EQ(static_cast<IKVTEmployeeCreator*>(creator)->Load(B("E9"), 0), S_OK);
    creator->Release();

    // Any other class reads its record: a missing one is reported by the framework.
    CEEdu* edu = New<CEEdu>();
    EXPECT_EQ(static_cast<IKVTEEdu*>(edu)->Load(B("no-such-row"), 0), S_FALSE);
    BSTR text = nullptr;
    edu->get_LastError(&text);
    EXPECT_EQ(Take(text), "Record not found.");
    edu->Release();
}

// Delete on a record whose class removes dependent records first, and on one whose class does not.
TEST_F(OverrideTest, DeleteRemovesDependentRecordsWhereTheClassSaysSo) {
    db.Exec("INSERT INTO EAddress (co, ID, addressType, GUIDFIELD) VALUES ('C1', 'E1', 'HOME', 'A-1')");
    db.Exec(
        "INSERT INTO EmployeePositionHistory (co, ID, position, GUIDFIELD) VALUES ('C1', 'E1', 'Clerk', "
        "'H-1')");
    db.Exec("INSERT INTO EEdu (co, ID, school, guidfield) VALUES ('C1', 'E1', 'State U', 'S-1')");
    for (const char* owner : {"A-1", "H-1", "S-1"}) {
        for (int i = 0; i < 2; ++i)
            db.Exec(
                std::string("INSERT INTO EmployeeFutureChanges (co, ID, fieldName, relatedEntity) VALUES ") +
                "('C1', 'E1', 'f" + std::to_string(i) + "', '" + owner + "')");
    }
    struct Case {
        IKVTEntity* entity;
        const char* key;       // what Load takes: the key, or the identity where the class has no key
        const char* identity;  // the row's GUID
        const char* table;
        int changesLeft;
    };
    const Case cases[] = {
        {static_cast<IKVTEAddress*>(New<CEAddress>()), "HOME", "A-1", "EAddress", 0},
        {static_cast<IKVTEmployeePositionHistory*>(New<CEmployeePositionHistory>()), "H-1", "H-1",
         "EmployeePositionHistory", 0},
        {static_cast<IKVTEEdu*>(New<CEEdu>()), "S-1", "S-1", "EEdu", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(c.entity->Load(B(c.key), 0), S_OK);
        EXPECT_EQ(c.entity->Delete(), S_OK);
        EXPECT_EQ(Count(c.table, "1 = 1"), 0);
        EXPECT_EQ(Count("EmployeeFutureChanges", std::string("relatedEntity = '") + c.identity + "'"),
                  c.changesLeft);
        c.entity->Release();
    }
    EXPECT_EQ(Count("EmployeeFutureChanges", "1 = 1"), 2);
}

}  // namespace
}  // namespace employee_test
