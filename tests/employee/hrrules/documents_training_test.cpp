// Documents filed into the installation's document tree by the document record itself, and the
// training record's defaults and code copy.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/com/bstr.h"
#include "tests/employee/hrrules/world.h"

namespace hrrules_test {
namespace {

namespace fs = std::filesystem;

class StoreDocumentTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        home_ = fs::path(world_.home().path());
        root_ = home_ / "documents";
        fs::create_directories(root_);  // the installation's documents folder
        fs::create_directories(home_ / "inbox");
        std::ofstream(home_ / "inbox" / "scan.pdf") << "%PDF scan";
        std::ofstream(home_ / "inbox" / "README") << "read me";
        RunSql("DELETE FROM EPicture");
    }
    void TearDown() override {
        fs::remove_all(root_);
        World::TearDown();
    }
    // A new document record of employee 100 (whose ID the test reads with a trailing blank).
    EntityPtr NewDocument(IKVTEmployee* employee) {
        EntityPtr doc = NewRecord(CLSID_EPicture, EntityPtr(employee));
        EXPECT_EQ(doc->ApplyDefaults(), S_OK);
        EXPECT_EQ(doc->put_Field(B("pcode"), B("P1")), S_OK);
        return doc;
    }
    // Every file and folder below the home, but the inbox and what the world keeps there.
    std::set<std::string> Tree() {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(home_)) out.insert(e.path().string());
        return out;
    }
    fs::path home_, root_;
};

TEST_F(StoreDocumentTest, TheFileIsCopiedUnderANewNameIntoTheFolderOfCompanyEmployeeAndType) {
    struct Case {
        const char* source;  // below the inbox
        const char* type;
        const char* folder;
        const char* extension;
    } cases[] = {
        {"scan.pdf", "Certification", "Certification", "pdf"},
        {"scan.pdf", "", "Other", "pdf"},
        {"README", "Training", "Training", "README"},
    };
    vosk::test::CompanyEmployee employee(company_, "100");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EntityPtr doc = NewDocument(employee.get());
        _com_ptr_t<IKVTEPicture> picture(doc);
        std::string source = (home_ / "inbox" / c.source).string();
        ASSERT_EQ(picture->StoreDocument(B(source.c_str()), B(c.type)), S_OK) << LastError(doc);

        fs::path folder = root_ / "TST" / "100" / c.folder;
        std::string path = FieldText(doc, "documentPath");
        EXPECT_EQ(fs::path(path).parent_path(), folder);
        EXPECT_EQ(fs::path(path).extension().string(), std::string(".") + c.extension);
        EXPECT_NE(fs::path(path).stem().string(), fs::path(c.source).stem().string());
        std::ifstream copy(path);
        std::string content((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, c.source == std::string("README") ? "read me" : "%PDF scan");
        EXPECT_TRUE(fs::exists(source));
        EXPECT_EQ(FieldText(doc, "documentType"), c.folder);
        EXPECT_EQ(FieldText(doc, "version"), "2");
        EXPECT_EQ(FieldText(doc, "pcode"), "P1");
        EXPECT_EQ(FieldText(doc, "relatedEntity"), "");
    }
    // The record is not saved by it.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPicture"), "0");
}

TEST_F(StoreDocumentTest, StoringTwiceKeepsBothFilesAndNamesTheSecond) {
    vosk::test::CompanyEmployee employee(company_, "100");
    EntityPtr doc = NewDocument(employee.get());
    _com_ptr_t<IKVTEPicture> picture(doc);
    std::string source = (home_ / "inbox" / "scan.pdf").string();
    ASSERT_EQ(picture->StoreDocument(B(source.c_str()), B("W4")), S_OK);
    std::string first = FieldText(doc, "documentPath");
    ASSERT_EQ(picture->StoreDocument(B(source.c_str()), B("W4")), S_OK);
    std::string second = FieldText(doc, "documentPath");
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(StoreDocumentTest, AFileThatCannotBeFiledFailsAndLeavesTheRecordAsItWas) {
    vosk::test::CompanyEmployee employee(company_, "100");
    std::string source = (home_ / "inbox" / "scan.pdf").string();
    struct Case {
        std::string source;
        const char* type;
    } cases[] = {
        {(home_ / "inbox" / "missing.pdf").string(), "W4"},
        {(home_ / "inbox").string(), "W4"},  // a folder is no document
        {source, "../x"},
        {source, "..\\x"},
        {source, ".."},
        {source, "a/b"},
        {source, "../../escaped"},
    };
    std::set<std::string> before = Tree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EntityPtr doc = NewDocument(employee.get());
        _com_ptr_t<IKVTEPicture> picture(doc);
        EXPECT_TRUE(FAILED(picture->StoreDocument(B(c.source.c_str()), B(c.type))));
        EXPECT_FALSE(LastError(doc).empty());
        EXPECT_EQ(FieldText(doc, "documentPath"), "");
        EXPECT_EQ(FieldText(doc, "documentType"), "");
    }
    // Nothing new but the employee's own folders, and no file at all.
    for (const std::string& entry : Tree()) {
        if (before.count(entry)) continue;
        EXPECT_EQ(entry.rfind((root_ / "TST").string(), 0), 0u) << entry;
        EXPECT_TRUE(fs::is_directory(entry)) << entry;
    }
    EXPECT_FALSE(fs::exists(home_ / "x"));
    EXPECT_FALSE(fs::exists(root_ / "TST" / "x"));
}

// ------------------------------------------------------------------------------ trainings
class TrainingTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        RunSql("DELETE FROM ETraining\nDELETE FROM CTrainingCode\n"
               "INSERT INTO CTrainingCode (co, trainingCode, description, category) VALUES "
               "('TST', 'CPR', 'CPR course', 'Safety'), ('TST', 'FORK', 'Forklift', 'Equipment')\n"
               "INSERT INTO ETraining (co, ID, trainingCode, description, category, GUIDFIELD) VALUES "
               "('TST', '100', 'FORK', '', 'Hand', '7a000000-0000-0000-0000-000000000001'), "
               "('TST', '100', 'GONE', '', 'Hand', '7a000000-0000-0000-0000-000000000002')");
    }
    void TearDown() override {
        RunSql("DELETE FROM ETraining\nDELETE FROM CTrainingCode");
        World::TearDown();
    }
    static EntityPtr Stored(const char* guid) {
        EntityPtr training = Create(CLSID_ETraining);
        EXPECT_EQ(training->Load(B(guid), 0), S_OK);
        return training;
    }
    static EntityPtr Fresh(const char* code, const char* description) {
        EntityPtr training = NewRecord(CLSID_ETraining);
        _com_ptr_t<IKVTETraining> t(training);
        EXPECT_EQ(t->put_co(B("TST")), S_OK);
        EXPECT_EQ(t->put_ID(B("100")), S_OK);
        EXPECT_EQ(t->put_trainingCode(B(code)), S_OK);
        EXPECT_EQ(t->put_description(B(description)), S_OK);
        return training;
    }
};

TEST_F(TrainingTest, AChangedCodeOrCategoryTakesTheCompanyCodesCategoryAndAMissingDescription) {
    struct Case {
        const char* name;
        EntityPtr training;
        const char *category, *description;
    };
    EntityPtr handCategory = Stored("7a000000-0000-0000-0000-000000000001");
    ASSERT_EQ(_com_ptr_t<IKVTETraining>(handCategory)->put_category(B("By hand")), S_OK);
    const Case cases[] = {
        {"a new code without a description", Fresh("CPR", ""), "Safety", "CPR course"},
        {"a new code with a description", Fresh("CPR", "Own words"), "Safety", "Own words"},
        {"a category changed by hand", handCategory, "Equipment", "Forklift"},
        // Unchanged, the record does not look at the company, which has no such code.
        {"an unchanged training", Stored("7a000000-0000-0000-0000-000000000002"), "Hand", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanSave(c.training), 1);
        EXPECT_EQ(LastError(c.training), "");
        EXPECT_EQ(FieldText(c.training, "category"), c.category);
        EXPECT_EQ(FieldText(c.training, "description"), c.description);
        EXPECT_EQ(c.training->SaveChanges(), S_OK) << LastError(c.training);
    }
}

TEST_F(TrainingTest, ACodeTheCompanyDoesNotHaveFailsTheCheckWithoutRefusing) {
    EntityPtr training = Fresh("NOPE", "");
    LONG answer = -1;
    EXPECT_TRUE(FAILED(training->get_CanSaveChanges(&answer)));
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(LastError(training), "");
    EXPECT_TRUE(FAILED(training->SaveChanges()));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ETraining WHERE trainingCode = 'NOPE'"), "0");
}

TEST_F(TrainingTest, ANewTrainingEndsAtTheOpenEndAndTakesNothingElse) {
    EntityPtr training = NewRecord(CLSID_ETraining);
    ASSERT_EQ(training->ApplyDefaults(), S_OK);
    DATE end = 0;
    ASSERT_EQ(training->get_FieldDate(B("endDate"), &end), S_OK);
    EXPECT_EQ(end, Day(2100, 12, 31));
    LONG count = 0;
    ASSERT_EQ(training->get_FieldCount(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
        BSTR b = nullptr;
        ASSERT_EQ(training->get_FieldName(i, &b), S_OK);
        std::string name = Take(b);
        LONG dirty = 0;
        ASSERT_EQ(training->get_IsDirtyField(B(name.c_str()), &dirty), S_OK);
        EXPECT_EQ(dirty != 0, name == "endDate") << name;
    }
}

}  // namespace
}  // namespace hrrules_test
