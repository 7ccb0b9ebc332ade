// The wage file's output files: rotation by the size limit, line ends, the closing message, the
// files appearing only when the run ends well, and failures that leave no file.
#include "procpayroll/yearend/efw2/Efw2File.h"
#include "procpayroll/yearend/efw2/Efw2Records.h"

#include "tests/procpayroll/yearend/efw2/checker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vosk::efw2;
namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WageFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("efw2-" + std::to_string(getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        prefix_ = dir_.string() + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // `n` records with a number each, so the order across files shows.
    static std::string Record(const char* id, int i) {
        std::string r(512, ' ');
        r.replace(0, 2, id);
        r.replace(2, std::to_string(i).size(), std::to_string(i));
        return r;
    }
    fs::path dir_;
    std::string prefix_;
};

TEST(Efw2FileRules, SizeLimitAndCompanySelection) {
    EXPECT_EQ(MaxFileSize("1028"), 1028);
    EXPECT_EQ(MaxFileSize(""), 0);
    EXPECT_EQ(MaxFileSize("big"), 0);
    EXPECT_EQ(MaxFileSize("0000010281234"), 1028);  // thirteen digits: the first nine count
    struct Case {
        const char* co;
        bool selected;
    };
    for (auto [co, selected] : std::vector<Case>{{"001", true}, {"0011", false}, {"01", false}, {"002", true}})
        EXPECT_EQ(CompanySelected("|001|002|", co), selected) << co;
    EXPECT_FALSE(CompanySelected("", "001"));
}

// Seven records (six and RF) under each limit: how many a file, and no file left empty.
TEST_F(WageFileTest, TheSizeLimitSpreadsRecordsOverNumberedFiles) {
    struct Case {
        const char* maxSize;
        std::vector<int> perFile;
    };
    const std::vector<Case> cases = {
        {"1028", {3, 3, 1}},
        {"1000", {2, 2, 2, 1}},
        {"", {1, 1, 1, 1, 1, 1, 1}},
        {"0000010281234", {3, 3, 1}},
        {"100000", {7}},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::string message;
        {
            WageFileWriter w(prefix_, MaxFileSize(c.maxSize), "");
            for (int i = 1; i <= 6; ++i) w.WriteRecord(Record("RW", i));
            message = w.CloseFile(Record("RF", 7));
        }
        std::vector<std::string> want;
        for (std::size_t n = 1; n <= c.perFile.size(); ++n) want.push_back("W2REPORT." + std::to_string(n));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Files(), want) << c.maxSize;
        std::string all;
        for (std::size_t n = 1; n <= c.perFile.size(); ++n) {
            std::string bytes = Slurp(prefix_ + "W2REPORT." + std::to_string(n));
            EXPECT_EQ(bytes.size(), 514u * c.perFile[n - 1]) << c.maxSize << " file " << n;
            all += bytes;
        }
        ASSERT_EQ(all.size(), 7u * 514);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(all.substr(i * 514 + 2, 1), std::to_string(i + 1)) << c.maxSize;
        if (c.perFile.size() == 1)
            EXPECT_EQ(message, "Output file " + prefix_ + "W2REPORT.1 created.");
        else
            EXPECT_EQ(message, "Multiple output files have been created.\nThey are sequentially numbered files from:\n" +
                                   prefix_ + "W2REPORT.1\nthru\n" + prefix_ + "W2REPORT." +
                                   std::to_string(c.perFile.size()));
    }
}

// An "AL" file has no line ends but still counts 514 a record: three records a file under 1028.
TEST_F(WageFileTest, AnAlabamaFileHasNoLineEndsYetCounts514ARecord) {
    WageFileWriter w(prefix_, 1028, "AL");
    for (int i = 1; i <= 3; ++i) w.WriteRecord(Record("RW", i));
    w.CloseFile(Record("RF", 4));
    EXPECT_EQ(Slurp(prefix_ + "W2REPORT.1"), Record("RW", 1) + Record("RW", 2) + Record("RW", 3));
    EXPECT_EQ(Slurp(prefix_ + "W2REPORT.2"), Record("RF", 4));
}

// While the run writes, nothing carries a final name; an earlier, longer run's files go.
TEST_F(WageFileTest, FilesTakeTheirNamesOnlyWhenTheRunEndsWell) {
    std::ofstream(prefix_ + "W2REPORT.3") << "an earlier run";
    WageFileWriter w(prefix_, 514, "");
    w.WriteRecord(Record("RW", 1));
    w.WriteRecord(Record("RW", 2));
    EXPECT_EQ(Files(), (std::vector<std::string>{"W2REPORT.1.part", "W2REPORT.2.part", "W2REPORT.3"}));
    w.CloseFile(Record("RF", 3));
    EXPECT_EQ(Files(), (std::vector<std::string>{"W2REPORT.1", "W2REPORT.2"}));
}

TEST_F(WageFileTest, AFailedRunLeavesNoFile) {
    {
        WageFileWriter w(prefix_, 514, "");
        w.WriteRecord(Record("RW", 1));
        w.WriteRecord(Record("RW", 2));
        w.Abandon();
    }
    EXPECT_TRUE(Files().empty());
    {
        WageFileWriter w(prefix_, 514, "");
        w.WriteRecord(Record("RW", 1));
    }  // dropped without closing, as when an error leaves the run
    EXPECT_TRUE(Files().empty());
    {
        WageFileWriter w(prefix_, 100000, "");
        w.WriteRecord(Record("RW", 1));
        w.CloseFile(Record("RF", 2));
        w.Abandon();  // a failure after the files were closed takes them back too
    }
    EXPECT_TRUE(Files().empty());
}

// A location that cannot take files (a folder that is not there): the error names the file.
TEST_F(WageFileTest, AnUnwritableFolderIsAnErrorNamingTheFile) {
    std::string missing = prefix_ + "no-such-folder/";
    WageFileWriter w(missing, 0, "");
    try {
        w.WriteRecord(Record("RW", 1));
        ADD_FAILURE() << "wrote into a folder that is not there";
    } catch (const Efw2FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create " + missing + "W2REPORT.1: No such file or directory");
    }
    EXPECT_FALSE(w.isOpen());
    EXPECT_TRUE(Files().empty());
}

TEST_F(WageFileTest, AFullDiskIsAnErrorNotASuccess) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Every write to /dev/full fails with "No space left on device"; the file name is a link to it.
    fs::create_symlink("/dev/full", prefix_ + "W2REPORT.1.part");
    WageFileWriter w(prefix_, 100000, "");
    EXPECT_THROW(
        {
            w.WriteRecord(Record("RW", 1));
            w.CloseFile(Record("RF", 2));
        },
        Efw2FileError);
}

// The files of a run rotated over two files, read back as one, pass the wage-file checker.
TEST_F(WageFileTest, RotatedFilesReadBackAsOneSoundFile) {
    const TransmitterInfo p = vosk::test::efw2::BureauSubmitter();
    EmployerInfo e;
    e.ein = "987654321";
    e.name = "ACME";
    e.taxYear = 2024;
    std::string rw(512, ' ');
    rw.replace(0, 11, "RW123456789");
    rw.replace(11, 4, "JOHN");
    rw.replace(41, 5, "SMITH");
    for (int at = 188; at <= 474; at += 11)
        if (at != 265 && at != 342 && at != 397) rw.replace(at - 1, 11, std::string(11, '0'));
    rw.replace(187, 11, "00001234567");
    rw.replace(485, 4, "0 00");
    EmployerWageTotals t;
    t.rwCount = 1;
    t.wages = 12345.67;
    FileWageTotals f;
    f.rwTotalled = 1;
    {
        WageFileWriter w(prefix_, 1028, "");
        w.WriteRecord(BuildSubmitterRecord(p, ""));
        w.WriteRecord(BuildEmployerRecord(e, ""));
        w.WriteRecord(rw);
        w.WriteRecord(BuildTotalRecord(t, ""));
        w.CloseFile(BuildFinalRecord(f, ""));
    }
    std::string all = Slurp(prefix_ + "W2REPORT.1") + Slurp(prefix_ + "W2REPORT.2");
    EXPECT_EQ(vosk::test::efw2::CheckerText(all), "");
}

}  // namespace
