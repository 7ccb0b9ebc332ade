// The runtime home's data source names: what the registry names a source, and how the database
// layer opens the home's "Vosk" by it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/datasource.h"
#include "platform/registry/home.h"
#include "platform/registry/registry.h"
#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;

class DataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("VOSK_HOME");
        saved_ = old ? old : "";
        std::string root = old && *old ? old : "/tmp";
        vosk::MakeDirectories(root);
        std::string pattern = root + "/dstest-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        home_ = buf.data();
        setenv("VOSK_HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_.empty())
            unsetenv("VOSK_HOME");
        else
            setenv("VOSK_HOME", saved_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    // A database file whose one table says which file it is.
    std::string MakeDatabase(const std::string& name) {
        const std::string path = home_ + "/" + name;
        vosk::sql::CreateEmptyDatabase(path);
        auto conn = vosk::sql::Connect("Driver=SQLite;Database=" + path);
        conn->Execute("CREATE TABLE which (name varchar(20)); INSERT INTO which VALUES ('" + name + "')");
        return path;
    }
    static std::string Which(const std::string& source) {
        auto r = vosk::sql::ConnectExisting(source)->Execute("SELECT name FROM which");
        return r.resultSets.at(0).rows.at(0).at(0).AsText();
    }

    std::string home_;
    std::string saved_;
};

TEST_F(DataSourceTest, NamesAreSetReadAndRemovedWithTheUsersBeforeTheMachines) {
    EXPECT_FALSE(vosk::DataSourceDatabase("Vosk"));
    const std::string server = "Driver=PostgreSQL;Server=/tmp/x;Port=5432;Database=payroll;Uid=pay";
    ASSERT_TRUE(vosk::SetDataSourceDatabase("Vosk", server));
    EXPECT_EQ(vosk::DataSourceDatabase("vosk"), server);  // names are blind to case

    // a machine-wide name is found only where the user has none
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\Shared", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char machine[] = "/srv/shared.db";
    RegSetValueExA(key, "Database", 0, REG_SZ, reinterpret_cast<const BYTE*>(machine), sizeof machine);
    RegCloseKey(key);
    EXPECT_EQ(vosk::DataSourceDatabase("Shared"), "/srv/shared.db");
    ASSERT_TRUE(vosk::SetDataSourceDatabase("Shared", "/home/me/mine.db"));
    EXPECT_EQ(vosk::DataSourceDatabase("Shared"), "/home/me/mine.db");

    ASSERT_TRUE(vosk::SetDataSourceDatabase("Vosk", ""));
    EXPECT_FALSE(vosk::DataSourceDatabase("Vosk"));
    EXPECT_TRUE(vosk::SetDataSourceDatabase("Vosk", ""));  // removing a missing name is no error
    EXPECT_FALSE(vosk::SetDataSourceDatabase("", "/x.db"));
}

// The layer opens the home's "Vosk" by the home's registry, with no resolver installed: another
// database named there is the one every program opens, and the home's vosk.db is not built.
TEST_F(DataSourceTest, TheHomesDefaultSourceOpensTheDatabaseTheRegistryNames) {
    vosk::sql::SetDsnResolver(nullptr);
    const std::string other = MakeDatabase("other.db");
    ASSERT_TRUE(vosk::SetDataSourceDatabase("Vosk", other));
    EXPECT_EQ(Which("Vosk"), "other.db");
    EXPECT_EQ(Which("DSN=Vosk"), "other.db");
    EXPECT_FALSE(fs::exists(home_ + "/vosk.db"));

    // a name of the home's own resolves the same way
    ASSERT_TRUE(vosk::SetDataSourceDatabase("Payroll", MakeDatabase("payroll.db")));
    EXPECT_EQ(Which("Payroll"), "payroll.db");

    // removed: "Vosk" is the home's vosk.db again, built from the schema on first use
    ASSERT_TRUE(vosk::SetDataSourceDatabase("Vosk", ""));
    vosk::sql::Connect("Vosk");
    EXPECT_TRUE(fs::exists(home_ + "/vosk.db"));
    // an unknown name stays an error
    EXPECT_THROW(vosk::sql::Connect("NoSuchSource"), vosk::sql::Error);
}

}  // namespace
