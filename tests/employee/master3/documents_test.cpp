// The members that change data beside the employee row: the new-hire reset, custom tab values and
// documents filed in the document tree.
#include <filesystem>
#include <fstream>

#include "tests/employee/master3/world.h"

namespace master3_test {
namespace {

namespace fs = std::filesystem;
using vosk::fixtures::RunSql;

class NewHireResetTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        RunSql(
            "UPDATE EInfo SET newHireCalendarId = 'TST-2024-01', newhireReportDate = '2024-01-20' WHERE ID "
            "IN ('100', '101')");
    }
    std::string Marks(const char* id) {
        auto rows = Rows(std::string("SELECT newHireCalendarId, CONVERT(varchar(10), newhireReportDate, 120) "
                                     "FROM EInfo WHERE ID = '") +
                         id + "'");
        return rows.empty() ? "" : rows[0];
    }
};

TEST_F(NewHireResetTest, EachResetChangesOnlyTheEmployeesStoredRow) {
    struct Case {
        HRESULT (IKVTEmployee::*reset)(LONG*);
        const char* marks;
    };
    const Case cases[] = {
        {&IKVTEmployee::ResetNewHireInformation, "22222222-2222-2222-2222-222222222222|<null>"},
        {&IKVTEmployee::ResetNewHireCalendarID, "<null>|2024-01-20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marks);
        RunSql("UPDATE EInfo SET newHireCalendarId = 'TST-2024-01', newhireReportDate = '2024-01-20'");
        Ref<IKVTEmployee> employee = Employee();
        LONG status = -1;
        ASSERT_EQ((employee.get()->*c.reset)(&status), S_OK) << LastError(employee.get());
        EXPECT_EQ(status, 1);
        EXPECT_EQ(Marks("100"), c.marks);
        EXPECT_EQ(Marks("101"), "TST-2024-01|2024-01-20");
        // The object keeps what it was loaded with.
        BSTR calendar = nullptr;
        ASSERT_EQ(employee->get_newHireCalendarId(&calendar), S_OK);
        EXPECT_EQ(Take(calendar), "TST-2024-01");
    }
}

TEST_F(NewHireResetTest, ADatabaseFailureAnswersWithStatusZeroAndItsReason) {
    Ref<IKVTEmployee> employee = Employee();
    RunSql("DROP TABLE EInfo");
    LONG status = -1;
    EXPECT_EQ(employee->ResetNewHireCalendarID(&status), E_FAIL);
    EXPECT_EQ(status, 0);
    EXPECT_NE(LastError(employee.get()).find("Unable to resest newHireCalendarId."), std::string::npos);
    EXPECT_EQ(employee->ResetNewHireCalendarID(nullptr), E_POINTER);
}

class CustomTabTest : public World {
protected:
    std::vector<std::string> Stored() {
        return Rows("SELECT co, ID, tabId, fieldId, fieldValue FROM ECustomTabData ORDER BY fieldId");
    }
};

TEST_F(CustomTabTest, AValueIsCreatedOnceThenUpdated) {
    Ref<IKVTEmployee> employee = Employee();
    ASSERT_EQ(employee->SetCustomTabFieldValue(B("Uniform"), B("Shirt size"), B("L")), S_OK);
    EXPECT_EQ(Stored(), std::vector<std::string>{"TST|100|1|11|L"});
    ASSERT_EQ(employee->SetCustomTabFieldValue(B("Uniform"), B("Shirt size"), B("XL")), S_OK);
    ASSERT_EQ(employee->SetCustomTabFieldValue(B("Uniform"), B("Locker"), B("42")), S_OK);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"TST|100|1|11|XL", "TST|100|1|12|42"}));
    // Another employee's value is a row of its own.
    Ref<IKVTEmployee> other = Employee(vosk::fixtures::kSmallEmployee2);
    ASSERT_EQ(other->SetCustomTabFieldValue(B("Uniform"), B("Shirt size"), B("S")), S_OK);
    EXPECT_EQ(Rows("SELECT fieldValue FROM ECustomTabData WHERE ID = '100' AND fieldId = '11'"),
              std::vector<std::string>{"XL"});
}

TEST_F(CustomTabTest, ATabOrFieldTheCompanyDoesNotHaveWritesNothing) {
    Ref<IKVTEmployee> employee = Employee();
    EXPECT_EQ(employee->SetCustomTabFieldValue(B("Safety"), B("Shirt size"), B("L")), E_FAIL);
    EXPECT_EQ(employee->SetCustomTabFieldValue(B("Uniform"), B("Hat"), B("L")), E_FAIL);
    EXPECT_TRUE(Stored().empty());
}

class DocumentTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        source_ = fs::path(world_.home().path()) / "inbox" / "scan.pdf";
        fs::create_directories(source_.parent_path());
        std::ofstream(source_) << "%PDF scan";
        root_ = fs::path(world_.home().path()) / "documents";
    }
    // A new document record of the employee, as a client hands it over.
    Ref<IKVTEntity> NewDocument(IKVTEmployee* employee) {
        IKVTEntity* doc = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_EPicture, nullptr, CLSCTX_ALL, IID_IKVTEntity,
                                   reinterpret_cast<void**>(&doc)),
                  S_OK);
        EXPECT_EQ(doc->put_Parent(employee), S_OK);
        EXPECT_EQ(doc->InitEmpty(), S_OK);
        EXPECT_EQ(doc->put_Field(B("pcode"), B("W4")), S_OK);
        return Ref<IKVTEntity>(doc);
    }
    std::vector<std::string> Stored() {
        return Rows("SELECT co, ID, version, documentType, relatedEntity, documentPath FROM EPicture");
    }
    fs::path source_, root_;
};

TEST_F(DocumentTest, TheFileIsCopiedIntoTheTreeAndRecorded) {
    struct Case {
        const char* type;
        const char* folder;
    };
    for (const Case& c : {Case{"Certification", "Certification"}, Case{"", "Other"}}) {
        SCOPED_TRACE(c.folder);
        RunSql("DELETE FROM EPicture");
        Ref<IKVTEmployee> employee = Employee();
        Ref<IKVTEntity> doc = NewDocument(employee.get());
        ASSERT_EQ(employee->StoreDocument(doc.get(), B(source_.c_str()), B(c.type), B("REL-1")), S_OK)
            << LastError(employee.get()) << LastError(doc.get());
        fs::path copy = root_ / "TST" / "100" / c.folder / "scan.pdf";
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_TRUE(fs::exists(source_));
        EXPECT_EQ(Stored(),
                  std::vector<std::string>{std::string("TST|100|2|") + c.folder + "|REL-1|" + copy.string()});
    }
}

TEST_F(DocumentTest, AFileThatCannotBeCopiedLeavesNoRecord) {
    Ref<IKVTEmployee> employee = Employee();
    Ref<IKVTEntity> doc = NewDocument(employee.get());
    fs::path missing = source_.parent_path() / "missing.pdf";
    EXPECT_EQ(employee->StoreDocument(doc.get(), B(missing.c_str()), B("W4"), B("")), E_FAIL);
    EXPECT_NE(LastError(employee.get()).find("missing.pdf"), std::string::npos);
    EXPECT_TRUE(Stored().empty());
    LONG isNew = 0;
    doc->get_IsNewObject(&isNew);
    EXPECT_EQ(isNew, 1);
}

TEST_F(DocumentTest, ADocumentTypeCannotLeadOutOfTheEmployeesFolder) {
    Ref<IKVTEmployee> employee = Employee();
    for (const char* type : {"../../escaped", "..", "a/b", "a\\b"}) {
        SCOPED_TRACE(type);
        Ref<IKVTEntity> doc = NewDocument(employee.get());
        EXPECT_TRUE(FAILED(employee->StoreDocument(doc.get(), B(source_.c_str()), B(type), B(""))));
    }
    EXPECT_TRUE(Stored().empty());
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
    EXPECT_FALSE(fs::exists(root_ / "TST" / "escaped"));
}

TEST_F(DocumentTest, AnObjectThatIsNoDocumentRecordFails) {
    Ref<IKVTEmployee> employee = Employee();
    EXPECT_EQ(employee->StoreDocument(employee.get(), B(source_.c_str()), B("W4"), B("")), E_FAIL);
    EXPECT_EQ(employee->StoreDocument(nullptr, B(source_.c_str()), B("W4"), B("")), E_POINTER);
    EXPECT_TRUE(Stored().empty());
}

}  // namespace
}  // namespace master3_test
