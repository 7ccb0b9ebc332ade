// The NACHA ACH file writer: record layouts, file names, golden files byte for byte, the entries
// the writer refuses, CTX payment texts and IAT records. Every file written here is read back by
// the system's own reader and by the outside validators (achkit for the NACHA file, node-x12 in
// strict mode for each CTX entry's X12 text); a file with a deliberately wrong hash fails both.
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "procpayroll/taxmoney/ach/AchEntries.h"
#include "procpayroll/taxmoney/ach/AchFile.h"
#include "procpayroll/taxmoney/ach/AchLayout.h"
#include "procpayroll/taxmoney/ach/AchReader.h"
#include "procpayroll/taxmoney/ach/CtxEntries.h"
#include "tests/procpayroll/taxmoney/ach/fakes.h"

namespace fs = std::filesystem;
using namespace vosk::ach;
using vosk::ach::testing::Lookups;
using vosk::ach::testing::Transfer;

namespace {

std::tm At(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

// 10 December 2026, 14:05, local time.
AchClock FixedClock() {
    return [] { return At(2026, 12, 10, 14, 5); };
}

const std::tm kEffective = At(2026, 12, 11);

fs::path ScratchDir(const std::string& name) {
    const char* home = std::getenv("VOSK_HOME");
    fs::path dir = fs::path(home ? home : fs::temp_directory_path().string()) / "ach" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::vector<std::string> LinesOf(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) break;
        out.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Positions as the layouts number them: 1-based, inclusive width.
std::string Cols(const std::string& line, int position, int width) {
    return line.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(width));
}

// Runs an outside checker; its exit code (0 all files pass, 1 some fail) and its output.
int Outside(const std::string& mode, const std::vector<fs::path>& files, std::string* output) {
    const fs::path out = ScratchDir("outside-" + mode) / "out.txt";
    std::string command = "node '" VOSK_ACH_CHECKER "' '" VOSK_ACH_NODE_MODULES "' " + mode;
    for (const fs::path& f : files) command += " '" + f.string() + "'";
    command += " > '" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    *output = ReadAll(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both outside checks pass: achkit on the file, node-x12 on each CTX entry's X12 text.
void ExpectOutsideChecksPass(const fs::path& file) {
    std::string output;
    const int ach = Outside("ach", {file}, &output);
    ASSERT_NE(ach, 2) << "the outside validators are not installed (scripts/test.sh installs them): " << output;
    ASSERT_NE(ach, 127) << "node is not installed (scripts/test.sh installs it)";
    EXPECT_EQ(ach, 0) << output;
    const std::vector<std::string> texts = CtxPaymentTexts(ReadAll(file));
    std::vector<fs::path> x12;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        x12.push_back(file.parent_path() / (file.filename().string() + ".x12." + std::to_string(i)));
        WriteAll(x12.back(), texts[i]);
    }
    if (!x12.empty()) {
        EXPECT_EQ(Outside("x12", x12, &output), 0) << output;
    }
}

void ExpectSound(const fs::path& file) {
    const std::vector<std::string> problems = CheckAchFile(ReadAll(file));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    ExpectOutsideChecksPass(file);
}

// Compares with the golden file of that name (VOSK_ACH_WRITE_GOLDEN=1 writes it instead).
void ExpectGolden(const fs::path& written, const std::string& name) {
    const fs::path golden = fs::path(VOSK_ACH_GOLDEN_DIR) / name;
    const std::string bytes = ReadAll(written);
    if (std::getenv("VOSK_ACH_WRITE_GOLDEN")) WriteAll(golden, bytes);
    EXPECT_EQ(bytes, ReadAll(golden)) << name << " differs from its golden file";
    for (const std::string& line : LinesOf(bytes)) EXPECT_EQ(line.size(), 94u) << line;
}

// The driver's part around the batches: the file header and trace number, then the end.
struct Driver {
    explicit Driver(const fs::path& dir, const std::string& name = "out.ach")
        : file(std::make_unique<CAchFile>(dir.string(), name, FixedClock())) {
        EXPECT_EQ(file->isOpen, 1) << file->openError;
        EXPECT_TRUE(file->WriteFileHeader("091000019", "123456789", "A", "FIRST BANK", "DEMO BAKERY", ""));
        file->traceNumber = "123456780000000";
    }
    template <class Batch>
    std::unique_ptr<Batch> Open(const std::string& description = "PAYROLL") {
        auto batch = std::make_unique<Batch>(file.get(), &lookups);
        batch->companyName = "DEMO BAKERY";
        batch->companyId = "1123456789";
        EXPECT_TRUE(batch->WriteBatchHeader(description, "12345678", kEffective, kEffective));
        return batch;
    }
    fs::path Finish() {
        EXPECT_TRUE(file->WriteFileControl());
        EXPECT_TRUE(file->BlockWithNines());
        const fs::path path = file->fileName;
        file.reset();
        return path;
    }
    std::unique_ptr<CAchFile> file;
    Lookups lookups;
};

Transfer Entry(std::string code, std::string routing, std::string account, double amount, std::string id,
               std::string name) {
    Transfer t;
    t.code = std::move(code);
    t.routing = std::move(routing);
    t.acct = std::move(account);
    t.amt = amount;
    t.id = std::move(id);
    t.nm = std::move(name);
    return t;
}

bool Add(CAchEntries& batch, Transfer& t) {
    batch.individualId = t.id;
    batch.individualName = t.nm;
    return batch.AddEntry(t);
}

}  // namespace

// ---- the layouts and the one record writer ----

TEST(AchLayout, EveryLayoutTilesTheRecordExactly) {
    for (const RecordLayout* layout : AllLayouts()) {
        int next = 1;
        for (const FieldSpec& f : layout->fields) {
            EXPECT_EQ(f.position, next) << layout->name << " field " << f.name;
            EXPECT_GT(f.width, 0) << layout->name << " field " << f.name;
            if (f.kind == FieldKind::Constant) {
                EXPECT_EQ(static_cast<int>(f.constant.size()), f.width) << layout->name << " field " << f.name;
            }
            next = f.position + f.width;
        }
        EXPECT_EQ(next, 95) << layout->name << " does not end at position 94";
    }
}

TEST(AchLayout, ValuesAreCutToTheirFieldsAndFolded) {
    // An 85-character text with a line break and a capital E acute, a sequence of 8 digits in 7.
    const std::string text = "LINE ONE\r\nLINE TWO \xC9TAT " + std::string(70, 'X');
    const FieldValue values[] = {text, 12, std::int64_t{12345678}};
    char record[kRecordLength + 1] = {};
    BuildRecord(kAddenda05, values, record);
    const std::string line(record, kRecordLength);
    EXPECT_EQ(Cols(line, 1, 3), "705");
    EXPECT_EQ(Cols(line, 4, 24), "LINE ONELINE TWO ETAT XX");
    EXPECT_EQ(Cols(line, 84, 4), "0012");
    EXPECT_EQ(Cols(line, 88, 7), "2345678");
    for (const char c : line) EXPECT_TRUE(c >= 0x20 && c <= 0x7E);
    const FieldValue tooFew[] = {text};
    EXPECT_THROW(BuildRecord(kAddenda05, tooFew, record), std::logic_error);
}

TEST(AchLayout, FoldEntryNameKeepsWhatABankFileMayCarry) {
    // Names reach the fold upper-cased by ASCII only, so small accented letters still come as
    // they were stored (Windows-1252).
    const struct {
        std::string in, out;
    } cases[] = {
        {"CAF\xC9 M\xDCLLER", "CAFE MULLER"},          // capitals with marks become plain letters
        {"CAF\xE9 M\xFCLLER", "CAFE MULLER"},          // small ones too, as capitals
        {"PE\xD1" "A GAR\xC7IA", "PENA GARCIA"},       // N tilde and C cedilla
        {"STRA\xDF" "E \xC6SIR \x8A\xFF", "STRASSE AESIR SY"},  // sharp s, ligature, S caron, y diaeresis
        {"A\x01" "B\x7F\x80\xA9\xD7" "C\r\n", "ABC"},   // control bytes, DEL, euro, copyright, times
        {"\xC0\xC5\xC8\xCB\xCC\xCF\xD2\xD6\xD9\xDC", "AAEEIIOOUU"},
        {"O'BRIEN-SMITH & CO.", "O'BRIEN-SMITH & CO."},
    };
    for (const auto& c : cases) {
        std::string name = c.in;
        FoldEntryName(name);
        EXPECT_EQ(name, c.out) << c.in;
    }
    // The fold of other texts keeps small letters small.
    EXPECT_EQ(FoldAchText("Caf\xE9 \xE6on"), "Cafe aeon");
    // A letter that folds into two cannot push the field past its width.
    const std::string text = std::string(79, 'X') + "\xC6";
    const FieldValue values[] = {text, 1, std::int64_t{1}};
    char record[kRecordLength + 1] = {};
    BuildRecord(kAddenda05, values, record);
    EXPECT_EQ(Cols(std::string(record, kRecordLength), 80, 8), "XXXA0001");
}

// ---- the file ----

TEST(AchFile, NameIsTheFirstFreeSequenceOfTheDay) {
    const fs::path dir = ScratchDir("names");
    WriteAll(dir / "Ach1210.001", "x");
    WriteAll(dir / "Ach1210.002", "x");
    CAchFile file(dir.string() + " ", "", FixedClock());
    EXPECT_EQ(file.isOpen, 1);
    EXPECT_EQ(file.fileName, (dir / "Ach1210.003").string());

    CAchFile slash(dir.string() + "/", "", FixedClock());
    EXPECT_EQ(slash.fileName, (dir / "Ach1210.004").string());
    CAchFile named(dir.string(), "  bank.txt ", FixedClock());
    EXPECT_EQ(named.fileName, (dir / "bank.txt").string());

    CAchFile nowhere((dir / "missing").string(), "", FixedClock());
    EXPECT_EQ(nowhere.isOpen, 0);
    EXPECT_FALSE(nowhere.openError.empty());

    // Every sequence number of the day taken: no file is opened, and the reason says so.
    for (int i = 5; i <= 998; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Ach1210.%03d", i);
        WriteAll(dir / name, "x");
    }
    CAchFile full(dir.string(), "", FixedClock());
    EXPECT_EQ(full.isOpen, 0);
    EXPECT_NE(full.openError.find("no file name is free"), std::string::npos) << full.openError;
    EXPECT_FALSE(fs::exists(dir / "Ach1210.999"));
}

TEST(AchFile, FileHeaderPlacesOriginAndStampsTheClock) {
    // Nine characters stand after one blank; ten fill the field as they are.
    const struct {
        std::string given, written;
    } cases[] = {{"123456789", " 123456789"}, {"1234567890", "1234567890"}, {" 091000019", " 091000019"}};
    for (const auto& c : cases) {
        const fs::path dir = ScratchDir("header");
        {
            CAchFile file(dir.string(), "h.ach", FixedClock());
            ASSERT_TRUE(file.WriteFileHeader(c.given, c.given, "A", "FIRST BANK", "DEMO BAKERY", "REF1"));
        }
        const std::string line = LinesOf(ReadAll(dir / "h.ach")).at(0);
        EXPECT_EQ(Cols(line, 1, 3), "101");
        EXPECT_EQ(Cols(line, 4, 10), c.written);
        EXPECT_EQ(Cols(line, 14, 10), c.written);
        EXPECT_EQ(Cols(line, 24, 10), "2612101405");
        EXPECT_EQ(Cols(line, 34, 7), "A094101");
        EXPECT_EQ(Cols(line, 87, 8), "REF1    ");
    }
}

TEST(AchFile, AFailedWriteIsNeverReportedAsSuccess) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CAchFile file("/dev", "full", FixedClock());
    ASSERT_EQ(file.isOpen, 1);
    file.WriteFileHeader("091000019", "123456789", "A", "FIRST BANK", "DEMO BAKERY", "");
    // Records pass through the buffer; the batch control flushes it, and the failure shows there
    // at the latest, and again at the end.
    EXPECT_FALSE(file.WriteBatchControl());
    EXPECT_FALSE(file.WriteFileControl());
    EXPECT_FALSE(file.BlockWithNines());
    EXPECT_EQ(file.lineCount, 10);  // the records are still counted
    EXPECT_FALSE(file.Close());
}

TEST(AchFile, TextBlocksEndEachLineOnceAndAreNotRecords) {
    const fs::path dir = ScratchDir("raw");
    {
        CAchFile file(dir.string(), "r.ach", FixedClock());
        ASSERT_TRUE(file.WriteRaw("$$ADD ID=USER1\r\nBID='NWFACH'\r\n  \r\n"));
        EXPECT_TRUE(file.WriteRaw(""));
        EXPECT_EQ(file.lineCount, 0);
    }
    EXPECT_EQ(ReadAll(dir / "r.ach"), "$$ADD ID=USER1\r\nBID='NWFACH'\r\n");
}

// ---- golden files ----

TEST(AchGolden, PpdFileOfFiveEntries) {
    const fs::path dir = ScratchDir("ppd5");
    Driver d(dir);
    auto batch = d.Open<CPPDEntries>();
    Transfer entries[] = {
        Entry("22", "123456780", "12 34*56", 1500.00, "E001", "BAKER ANNA"),
        Entry("22", "091000019", "987654321", 2250.55, "E002", "SMITH JOHN"),
        Entry("022", "021000021", "5555", -12.34, "E003", "DOE JANE"),  // a credit the other way
        Entry("32", "011401533", "444", 100.00, "E004", "LEE KIM"),
        Entry("23", "091000019", "777", 0.00, "E005", "ROE RICHARD"),  // a prenote
    };
    for (Transfer& t : entries) ASSERT_TRUE(Add(*batch, t)) << batch->lastError;
    ASSERT_TRUE(d.file->WriteBatchControl());
    const fs::path path = d.Finish();
    ExpectGolden(path, "ppd5.ach");
    ExpectSound(path);

    const std::vector<std::string> lines = LinesOf(ReadAll(path));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2].substr(0, 39), "622123456780123456           0000150000");  // blanks and "*" gone
    EXPECT_EQ(Cols(lines[4], 2, 2), "27");                                        // -12.34: credit becomes debit
    EXPECT_EQ(Cols(lines[4], 30, 10), "0000001234");
    EXPECT_EQ(Cols(lines[2], 80, 15), "123456780000001");
    EXPECT_EQ(entries[0].trace, "123456780000001");
    EXPECT_EQ(entries[4].trace, "123456780000005");
    EXPECT_EQ(entries[4].saves, 1);
    EXPECT_EQ(Cols(lines[7], 5, 6), "000005");
    EXPECT_EQ(Cols(lines[7], 11, 10), "0033785835");
    EXPECT_EQ(Cols(lines[7], 21, 12), "000000001234");  // debits
    EXPECT_EQ(Cols(lines[7], 33, 12), "000000385055");  // credits 1500.00 + 2250.55 + 100.00
    EXPECT_EQ(Cols(lines[8], 1, 13), "9000001000001");  // one batch, block count 1
    EXPECT_EQ(lines[9], std::string(94, '9'));
}

TEST(AchGolden, EntryHashAndAddenda) {
    const fs::path dir = ScratchDir("hash");
    Driver d(dir);
    auto batch = std::make_unique<CCCDEntries>(d.file.get(), &d.lookups);
    batch->companyName = "DEMO BAKERY";
    batch->companyId = "1123456789";
    batch->descriptiveDateOption = "0";
    ASSERT_TRUE(batch->WriteBatchHeader("VENDOR PAY", "12345678", kEffective, kEffective));
    Transfer first = Entry("22", "123456780", "1001", 10.00, "V1", "FLOUR MILL");
    Transfer second = Entry("22", "234567898", "2002", 20.00, "V2", "SUGAR CO");
    second.add = "INVOICE 42 PAID IN FULL";
    ASSERT_TRUE(Add(*batch, first));
    ASSERT_TRUE(Add(*batch, second));
    ASSERT_TRUE(d.file->WriteBatchControl());
    const fs::path path = d.Finish();
    ExpectGolden(path, "hash.ach");
    ExpectSound(path);

    const std::vector<std::string> lines = LinesOf(ReadAll(path));
    EXPECT_EQ(Cols(lines[1], 51, 13), "CCDVENDOR PAY");
    EXPECT_EQ(Cols(lines[1], 64, 6), "      ");  // descriptive date left blank
    EXPECT_EQ(Cols(lines[1], 70, 6), "261211");
    EXPECT_EQ(Cols(lines[2], 79, 1), "0");
    EXPECT_EQ(Cols(lines[3], 79, 1), "1");
    EXPECT_EQ(Cols(lines[4], 1, 3), "705");
    EXPECT_EQ(Cols(lines[4], 84, 11), "00010000002");
    EXPECT_EQ(Cols(lines[5], 11, 10), "0035802467");  // 12345678 + 23456789
    EXPECT_EQ(Cols(lines[6], 22, 10), "0035802467");
}

TEST(AchGolden, NineteenRecordsNeedNoNineLine) {
    const fs::path dir = ScratchDir("nineteen");
    Driver d(dir);
    auto batch = d.Open<CPPDEntries>();
    for (int i = 0; i < 16; ++i) {
        Transfer t = Entry("22", "091000019", "ACCT" + std::to_string(i), 100.00 + i, "E" + std::to_string(i), "EMPLOYEE");
        ASSERT_TRUE(Add(*batch, t));
    }
    ASSERT_TRUE(d.file->WriteBatchControl());
    EXPECT_EQ(d.file->lineCount, 19);
    const fs::path path = d.Finish();
    ExpectGolden(path, "nineteen.ach");
    ExpectSound(path);
    const std::vector<std::string> lines = LinesOf(ReadAll(path));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(Cols(lines[19], 1, 13), "9000001000002");
}

namespace {

// A remittance of two segments whose case number makes the whole X12 text 401 characters: five
// full addenda and a sixth holding only the last "\".
const std::string kRemittance = "2*RMR*CS*" + std::string(26, '7') + "**250.00\\DTM*009*20261210\\";

}  // namespace

TEST(AchGolden, CtxPaymentInAddenda) {
    const fs::path dir = ScratchDir("ctx");
    Driver d(dir);
    d.lookups = Lookups::OnePayment(kRemittance);
    auto batch = d.Open<CCTXEntries>("AGENCY");
    batch->senderId = "941234567";
    Transfer t = Entry("22", "121000248", "SDU-ACCOUNT-1", 250.00, "CASE12345", "STATE DISBURSEMENT UNIT");
    t.type = "ChldSuppCTX";
    t.source = "P1";
    ASSERT_TRUE(Add(*batch, t)) << batch->lastError;
    EXPECT_EQ(batch->paymentText.size(), 401u);
    EXPECT_EQ(batch->addendaCount, 6);
    ASSERT_TRUE(d.file->WriteBatchControl());
    const fs::path path = d.Finish();
    ExpectGolden(path, "ctx.ach");
    ExpectSound(path);

    const std::vector<std::string> lines = LinesOf(ReadAll(path));
    EXPECT_EQ(Cols(lines[1], 2, 3), "220");
    EXPECT_EQ(Cols(lines[2], 55, 4), "0006");
    EXPECT_EQ(Cols(lines[2], 59, 16), "STATE DISBURSEME");
    EXPECT_EQ(Cols(lines[2], 79, 1), "1");
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(Cols(lines[2 + i], 84, 11), "000" + std::to_string(i) + "0000001");
    EXPECT_EQ(Cols(lines[8], 4, 80), "\\" + std::string(79, ' '));
    const std::string x12 = CtxPaymentTexts(ReadAll(path)).at(0);
    EXPECT_EQ(x12, batch->paymentText);
    EXPECT_EQ(x12.substr(0, 106),
              "ISA*00*          *00*          *ZZ*941234567      *ZZ*STATE DISBURSEM*261210*1405*U*00401*000000001*0*P*>\\");
    EXPECT_NE(x12.find("GS*RA*941234567      *STATE DISBURSEM*20261210*1405*000000011*X*004010\\"), std::string::npos);
    EXPECT_NE(x12.find("BPR*D*250.00*C*DXC*CTX*01*091000019*01*55500012*941234567 *000000001*01*121000248*DA*SDU-ACCOUNT-1*20261210*PCS\\"),
              std::string::npos);
    EXPECT_NE(x12.find("SE*5*9999\\GE*1*000000011\\IEA*1*000000001\\"), std::string::npos);  // 2 segments + 3
    EXPECT_EQ(t.trace, "123456780000001");
}

TEST(AchGolden, IatEntriesToCanada) {
    const fs::path dir = ScratchDir("iat");
    Driver d(dir);
    auto batch = std::make_unique<CPPDEntries>(d.file.get(), &d.lookups);
    batch->companyId = "1123456789";
    ASSERT_TRUE(batch->WriteIatBatchHeader("PAYROLL", "1123456789", kEffective, kEffective, "CA", "CAD", "12345678"));
    IatParties parties{"DEMO BAKERY AND CONFECTIONERY OF NORTHERN CALIFORNIA", "1 MAIN ST", "SACRAMENTO", "CA",
                       "95814", "FIRST BANK", "12345678", "BANK OF TORONTO", "01", "000412345", "10 KING ST W",
                       "TORONTO", "ON", "M5H1A1"};
    Transfer pay = Entry("22", "091000019", "CA-ACCT-001", 100.00, "E010", "Doe, Jane");
    pay.ctry = "CA";
    Transfer back = Entry("22", "091000019", "CA-ACCT-002", -50.00, "E011", "Roe, Richard");
    back.ctry = "CA";
    back.type = "Refund";
    back.desc = "TAXPAYMENT";
    Transfer offset = Entry("27", "123456780", "OPERATING", 50.00, "DEMO", "DEMO BAKERY");
    offset.ctry = "CA";
    offset.type = "Offset";
    offset.skip = 1;
    ASSERT_TRUE(batch->AddIatEntry(pay, parties)) << batch->lastError;
    ASSERT_TRUE(batch->AddIatEntry(back, parties)) << batch->lastError;
    // The offset record of the group: no receiver's bank or address.
    IatParties originatorOnly = parties;
    originatorOnly.receivingDfiName = originatorOnly.receivingDfiQualifier = originatorOnly.receivingDfiId = "";
    originatorOnly.receiverStreet = originatorOnly.receiverCity = originatorOnly.receiverState = "";
    originatorOnly.receiverPostalCode = "";
    ASSERT_TRUE(batch->AddIatEntry(offset, originatorOnly)) << batch->lastError;
    ASSERT_TRUE(d.file->WriteBatchControl());
    const fs::path path = d.Finish();
    ExpectGolden(path, "iat.ach");
    ExpectSound(path);

    const std::vector<std::string> l = LinesOf(ReadAll(path));
    ASSERT_EQ(l.size(), 30u);
    EXPECT_EQ(Cols(l[1], 21, 3), "FV3");
    EXPECT_EQ(Cols(l[1], 39, 15), "CA1123456789IAT");
    EXPECT_EQ(Cols(l[1], 64, 6), "USDCAD");
    EXPECT_EQ(Cols(l[2], 13, 4), "0007");
    EXPECT_EQ(Cols(l[2], 40, 35), "CA-ACCT-001" + std::string(24, ' '));
    EXPECT_EQ(Cols(l[3], 1, 24), "710SAL000000000000010000");  // 18-digit foreign amount
    EXPECT_EQ(Cols(l[3], 47, 35), "DOE JANE" + std::string(27, ' '));
    EXPECT_EQ(Cols(l[4], 4, 35), "DEMO BAKERY AND CONFECTIONERY OF NO");  // cut to its field
    EXPECT_EQ(Cols(l[5], 4, 35), "SACRAMENTO*CA\\" + std::string(21, ' '));
    EXPECT_EQ(Cols(l[7], 75, 3), "CA ");
    EXPECT_EQ(Cols(l[9], 39, 35), "CA*M5H1A1\\" + std::string(25, ' '));
    EXPECT_EQ(Cols(l[10], 2, 2), "27");  // -50.00 to Canada
    EXPECT_EQ(Cols(l[10], 30, 10), "0000005000");
    EXPECT_EQ(Cols(l[11], 1, 24), "710TAX000000000000005000");
    EXPECT_EQ(Cols(l[18], 79, 1), "1");  // the offset record announces seven addenda and has them
    EXPECT_EQ(Cols(l[19], 1, 6), "710REM");
    EXPECT_EQ(Cols(l[25], 1, 3), "716");
    EXPECT_EQ(Cols(l[26], 80, 8), "12345678");  // the header's ODFI, not the originator identification
    EXPECT_EQ(Cols(l[26], 45, 10), "1123456789");
}

// ---- entries the file cannot carry ----

TEST(AchEntries, RefusesWhatTheFileCannotCarryAndWritesNothing) {
    const struct {
        const char* what;
        std::string code, routing;
        double amount;
    } cases[] = {
        {"routing of eight digits", "22", "12345678", 1.00},
        {"routing with a letter", "22", "12345678X", 1.00},
        {"transaction code of one digit", "2", "123456780", 1.00},
        {"transaction code not digits", "CR", "123456780", 1.00},
        {"amount beyond ten digits", "22", "123456780", 100000000.00},
        {"amount not a number", "22", "123456780", std::nan("")},
        {"checking prenote with an amount", "23", "123456780", 0.01},
        {"savings prenote with an amount the other way", "33", "123456780", -5.00},
    };
    for (const auto& c : cases) {
        const fs::path dir = ScratchDir("refuse");
        Driver d(dir);
        auto batch = d.Open<CPPDEntries>();
        const std::int64_t lines = d.file->lineCount;
        Transfer t = Entry(c.code, c.routing, "4455-01", c.amount, "  E1", "ADA QUILL");
        EXPECT_FALSE(Add(*batch, t)) << c.what;
        // The refusal names the entry at fault: the employee and the account.
        EXPECT_EQ(batch->lastError.rfind("Refused the entry of E1 (ADA QUILL): account 4455-01: ", 0), 0u)
            << c.what << ": " << batch->lastError;
        EXPECT_EQ(d.file->lineCount, lines) << c.what;
        EXPECT_EQ(d.file->traceNumber, "123456780000000") << c.what;
        EXPECT_EQ(t.saves, 0) << c.what;
        EXPECT_TRUE(t.trace.empty()) << c.what;
    }
}

TEST(AchEntries, IdentificationNumbersLoseTheBlanksTheyBeginWith) {
    const fs::path dir = ScratchDir("ids");
    Driver d(dir);
    auto batch = d.Open<CPPDEntries>();
    Transfer t = Entry("22", "123456780", "1", 1.00, "   1001", "ADA QUILL");
    ASSERT_TRUE(Add(*batch, t)) << batch->lastError;
    ASSERT_TRUE(d.file->WriteBatchControl());
    const std::vector<std::string> lines = LinesOf(ReadAll(d.Finish()));
    EXPECT_EQ(Cols(lines.at(2), 40, 15), "1001           ");
}

// A routing number whose check digit fails, and an account number that is missing or too long
// for its field, are refused naming the entry: never cut, never sent where no bank verified it.
TEST(AchEntries, BankNumbersABankWouldRejectAreRefusedNamingTheEntry) {
    const struct {
        const char* what;
        std::string routing, account;
        std::vector<std::string> named;
    } cases[] = {
        {"check digit", "121000359", "4455", {"121000359", "of E042 (DOE JANE): account ", "4455", "check digit"}},
        {"twenty digits", "121000358", "12345678901234567890", {"12345678901234567890", "of E042 (DOE JANE): account ", "17 characters"}},
        {"eighteen without blanks", "121000358", "1234 5678 9012 3456 78", {"of E042 (DOE JANE): account ", "17 characters"}},
        {"no account", "121000358", " * ", {"of E042 (DOE JANE): account ", "missing"}},
    };
    for (const auto& c : cases) {
        const fs::path dir = ScratchDir("banknumbers");
        Driver d(dir);
        auto batch = d.Open<CPPDEntries>();
        const std::int64_t lines = d.file->lineCount;
        Transfer t = Entry("22", c.routing, c.account, 10.00, "E042", "DOE JANE");
        EXPECT_FALSE(Add(*batch, t)) << c.what;
        for (const std::string& n : c.named)
            EXPECT_NE(batch->lastError.find(n), std::string::npos) << c.what << ": " << batch->lastError;
        EXPECT_EQ(d.file->lineCount, lines) << c.what;
        EXPECT_TRUE(t.trace.empty()) << c.what;
    }
    // Seventeen characters once blanks and "*" are out: written whole.
    const fs::path dir = ScratchDir("banknumbers-fit");
    Driver d(dir);
    auto batch = d.Open<CPPDEntries>();
    Transfer t = Entry("22", "121000358", "1234 5678*9012 3456 7", 10.00, "E042", "DOE JANE");
    ASSERT_TRUE(Add(*batch, t)) << batch->lastError;
    ASSERT_TRUE(d.file->WriteBatchControl());
    const fs::path path = d.Finish();
    ExpectSound(path);
    EXPECT_EQ(Cols(LinesOf(ReadAll(path))[2], 13, 17), "12345678901234567");
}

// An IAT entry's account field holds 35 characters: a foreign account of 22 goes in whole.
TEST(AchEntries, AnIatAccountKeepsItsThirtyFiveCharacters) {
    const fs::path dir = ScratchDir("iat-account");
    Driver d(dir);
    auto batch = std::make_unique<CPPDEntries>(d.file.get(), &d.lookups);
    batch->companyId = "1123456789";
    ASSERT_TRUE(batch->WriteIatBatchHeader("PAYROLL", "1123456789", kEffective, kEffective, "DE", "EUR", "12345678"));
    IatParties parties{"DEMO BAKERY", "1 MAIN ST", "SACRAMENTO", "CA", "95814", "FIRST BANK", "12345678",
                       "BANK OF BERLIN", "02", "COBADEFFXXX", "1 UNTER DEN LINDEN", "BERLIN", "BE", "10117"};
    Transfer pay = Entry("22", "091000019", "DE89370400440532013000", 100.00, "E010", "Doe, Jane");
    pay.ctry = "DE";
    ASSERT_TRUE(batch->AddIatEntry(pay, parties)) << batch->lastError;
    Transfer tooLong = Entry("22", "091000019", std::string(36, '7'), 100.00, "E011", "Roe, Richard");
    tooLong.ctry = "DE";
    EXPECT_FALSE(batch->AddIatEntry(tooLong, parties));
    EXPECT_NE(batch->lastError.find("35 characters"), std::string::npos) << batch->lastError;
    ASSERT_TRUE(d.file->WriteBatchControl());
    const fs::path path = d.Finish();
    ExpectSound(path);
    EXPECT_EQ(Cols(LinesOf(ReadAll(path))[2], 40, 35), "DE89370400440532013000" + std::string(13, ' '));
}

TEST(AchEntries, TraceNumbersThatAreUsedUpRefuseTheEntry) {
    const fs::path dir = ScratchDir("trace");
    Driver d(dir);
    auto batch = d.Open<CPPDEntries>();
    d.file->traceNumber = "123456789999998";
    Transfer last = Entry("22", "123456780", "1", 1.00, "E1", "A");
    Transfer beyond = Entry("22", "123456780", "2", 1.00, "E2", "B");
    EXPECT_TRUE(Add(*batch, last));
    EXPECT_EQ(last.trace, "123456789999999");
    EXPECT_FALSE(Add(*batch, beyond));
    EXPECT_EQ(d.file->traceNumber, "123456789999999");
}

// ---- CTX ----

class CtxEntry : public ::testing::Test {
protected:
    void SetUp() override {
        d = std::make_unique<Driver>(ScratchDir("ctxcase"));
        d->lookups = Lookups::OnePayment("1*RMR*CS*123**10.00\\");
        batch = d->Open<CCTXEntries>("AGENCY");
        batch->senderId = "941234567";
        t = Entry("22", "121000248", "SDU1", 10.00, "CASE1", "SDU");
        t.type = "ChldSuppCTX";
        t.source = "P1";
    }
    std::unique_ptr<Driver> d;
    std::unique_ptr<CCTXEntries> batch;
    Transfer t;
};

TEST_F(CtxEntry, ChildSupportIsWrittenWhateverItsLetterCase) {
    for (const char* type : {"ChldSuppCTX", "CHLDSUPPCTX", "chldsuppctx"}) {
        t.type = type;
        t.trace.clear();
        EXPECT_TRUE(Add(*batch, t)) << type << ": " << batch->lastError;
        EXPECT_FALSE(t.trace.empty()) << type;
    }
}

TEST_F(CtxEntry, AnotherEntryTypeIsRefusedNotDropped) {
    t.type = "Pay";
    const std::int64_t lines = d->file->lineCount;
    EXPECT_FALSE(Add(*batch, t));
    EXPECT_NE(batch->lastError.find("Pay"), std::string::npos);
    EXPECT_EQ(d->file->lineCount, lines);
    EXPECT_EQ(t.saves, 0);
}

TEST_F(CtxEntry, TheChainOfTransfersLeadsToThePayment) {
    // T0 names T1, T1 names P1, and no transfer is P1: the check history is P1's.
    d->lookups.transferSource["T0"] = "T1";
    d->lookups.transferSource["T1"] = "P1";
    t.source = "T0";
    EXPECT_TRUE(Add(*batch, t)) << batch->lastError;

    // A company bank account when the service bureau has none of that identifier.
    d->lookups.systemAccounts.clear();
    d->lookups.companyAccounts[{"SB1", "DEMO"}] = "A-CO";
    d->lookups.details["A-CO"] = BankAccountDetail{"011401533", "9999"};
    EXPECT_TRUE(Add(*batch, t)) << batch->lastError;
    EXPECT_NE(batch->bprSegment.find("*01*011401533*01*9999*"), std::string::npos) << batch->bprSegment;
}

TEST_F(CtxEntry, ABrokenChainRefusesTheEntry) {
    const std::int64_t lines = d->file->lineCount;
    Lookups noCheck = d->lookups;
    noCheck.checks.clear();
    Lookups noAccount = d->lookups;
    noAccount.systemAccounts.clear();
    Lookups noDetail = d->lookups;
    noDetail.details.clear();
    Lookups loop = d->lookups;
    loop.transferSource["T1"] = "T2";
    loop.transferSource["T2"] = "T1";
    const struct {
        const char* what;
        Lookups lookups;
        std::string source;
    } cases[] = {
        {"no source", d->lookups, ""},          {"no check history", noCheck, "P1"},
        {"no bank account", noAccount, "P1"},   {"no account detail", noDetail, "P1"},
        {"a loop of transfers", loop, "T1"},
    };
    for (const auto& c : cases) {
        Lookups lookups = c.lookups;
        batch->system = &lookups;
        t.source = c.source;
        EXPECT_FALSE(Add(*batch, t)) << c.what;
        EXPECT_FALSE(batch->lastError.empty()) << c.what;
        EXPECT_EQ(d->file->lineCount, lines) << c.what;
    }
    batch->system = &d->lookups;
}

TEST_F(CtxEntry, ABadRemittanceTextWritesNothing) {
    for (const char* remittance : {"RMR*CS*123**10.00\\" /* no count */, "2*RMR*CS*123**10.00\\" /* count 2, one segment */,
                                   "1*RMR*CS*123**10.00" /* unterminated */, "X*RMR\\"}) {
        d->lookups.checks["P1"].remittanceSegments = remittance;
        const std::int64_t lines = d->file->lineCount;
        EXPECT_THROW(Add(*batch, t), std::invalid_argument) << remittance;
        EXPECT_EQ(d->file->lineCount, lines) << remittance;
        EXPECT_EQ(d->file->traceNumber, "123456780000000") << remittance;
    }
}

TEST_F(CtxEntry, ADebitCannotGoInACreditsOnlyBatch) {
    t.amt = -10.00;
    EXPECT_FALSE(Add(*batch, t));
    EXPECT_NE(batch->lastError.find("credits-only"), std::string::npos);
}

TEST_F(CtxEntry, AddendaCutThePaymentTextIntoEightyCharacterPieces) {
    const struct {
        std::size_t length;
        int records;
        std::size_t lastFilled;
    } cases[] = {{160, 2, 80}, {161, 3, 1}, {80, 1, 80}, {0, 0, 0}};
    d->file->traceNumber = "123456780000012";
    for (const auto& c : cases) {
        const std::int64_t before = d->file->lineCount;
        batch->paymentText.assign(c.length, 'X');
        batch->addendaCount = static_cast<int>((c.length + 79) / 80);
        ASSERT_TRUE(batch->WriteAddenda("not used"));
        EXPECT_EQ(d->file->lineCount - before, c.records) << c.length;
    }
    const fs::path path = d->Finish();
    const std::vector<std::string> lines = LinesOf(ReadAll(path));
    // 160 gives 0001 and 0002; 161 gives 0001 to 0003, the third one character and 79 blanks.
    EXPECT_EQ(Cols(lines[2], 84, 11), "00010000012");
    EXPECT_EQ(Cols(lines[3], 84, 11), "00020000012");
    EXPECT_EQ(Cols(lines[6], 84, 11), "00030000012");
    EXPECT_EQ(Cols(lines[6], 4, 80), "X" + std::string(79, ' '));
}

// ---- IAT ----

TEST(AchIat, BatchHeaderCurrencyAndTransactionTypes) {
    const struct {
        const char* currency;
        const char* fx;
        const char* written;
    } headers[] = {{"", "FF", "USD"}, {"USD", "FF", "USD"}, {"CAD", "FV", "CAD"}};
    for (const auto& h : headers) {
        const fs::path dir = ScratchDir("iathead");
        Driver d(dir);
        CCCDEntries batch(d.file.get(), &d.lookups);
        ASSERT_TRUE(batch.WriteIatBatchHeader("PAYROLL", "1123456789", kEffective, kEffective, "MX", h.currency, "12345678"));
        const struct {
            const char *type, *desc, *code;
        } kinds[] = {{"Pay", "TAXPAYMENT", "SAL"}, {"PAY", "DIRDEP", "SAL"}, {"Other", "TAXPAYMENT", "TAX"}, {"Other", "DIRDEP", "REM"}};
        for (const auto& k : kinds) {
            Transfer t = Entry("22", "091000019", "1", 10.00, "E1", "X");
            t.type = k.type;
            t.desc = k.desc;
            t.ctry = "MX";
            ASSERT_TRUE(batch.AddIatEntry(t, IatParties{}));
        }
        ASSERT_TRUE(d.file->WriteBatchControl());
        const fs::path path = d.Finish();
        EXPECT_TRUE(CheckAchFile(ReadAll(path)).empty()) << ::testing::PrintToString(CheckAchFile(ReadAll(path)));
        const std::vector<std::string> l = LinesOf(ReadAll(path));
        EXPECT_EQ(Cols(l[1], 21, 2), h.fx);
        EXPECT_EQ(Cols(l[1], 67, 3), h.written);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Cols(l[3 + 8 * i], 4, 3), kinds[i].code) << kinds[i].type << "/" << kinds[i].desc;
            EXPECT_EQ(Cols(l[3 + 8 * i], 7, 18), std::string(18, '0')) << "only Canada has a foreign amount";
        }
    }
}

// ---- random batches and deliberately wrong files ----

namespace {

std::string RoutingWithCheckDigit(std::mt19937& rng) {
    std::uniform_int_distribution<int> digit(0, 9);
    static constexpr int w[8] = {3, 7, 1, 3, 7, 1, 3, 7};
    std::string r = std::to_string(std::uniform_int_distribution<int>(0, 1)(rng));  // 0 or 1 first, as Fed routings
    for (int i = 1; i < 8; ++i) r += static_cast<char>('0' + digit(rng));
    int sum = 0;
    for (int i = 0; i < 8; ++i) sum += (r[i] - '0') * w[i];
    r += static_cast<char>('0' + (10 - sum % 10) % 10);
    return r;
}

}  // namespace

TEST(AchRandom, MixedBatchesPassEveryCheck) {
    const fs::path dir = ScratchDir("random");
    std::mt19937 rng(79);
    Driver d(dir, "random.ach");
    d.lookups = Lookups::OnePayment("1*RMR*CS*1**1.00\\");
    int entries = 0;
    for (int b = 0; b < 12; ++b) {
        const int kind = b % 3;
        std::unique_ptr<CAchEntries> batch;
        if (kind == 0) batch = d.Open<CPPDEntries>();
        if (kind == 1) batch = d.Open<CCCDEntries>("VENDORS");
        if (kind == 2) batch = d.Open<CCTXEntries>("AGENCY");
        batch->senderId = "941234567";
        const int n = b == 0 ? 1 : b == 1 ? 500 : std::uniform_int_distribution<int>(1, 500)(rng);
        for (int i = 0; i < n; ++i) {
            const double cents = std::uniform_int_distribution<int>(1, 99999999)(rng);
            const bool negative = kind != 2 && std::uniform_int_distribution<int>(0, 4)(rng) == 0;
            Transfer t = Entry(kind == 1 && i % 2 ? "32" : "22", RoutingWithCheckDigit(rng), "ACCT " + std::to_string(i),
                               (negative ? -cents : cents) / 100.0, "ID" + std::to_string(i),
                               "NAME, \xC9" + std::to_string(i));
            if (kind != 2 && i % 7 == 0) t.add = "NOTE " + std::to_string(i);
            if (kind == 2) {
                t.type = "ChldSuppCTX";
                t.source = "P1";
                // Remittances of 0 to 4 segments.
                const int segments = i % 5;
                std::string text = std::to_string(segments) + "*";
                for (int s = 0; s < segments; ++s) text += "RMR*CS*" + std::to_string(i) + "-" + std::to_string(s) + "**1.00\\";
                d.lookups.checks["P1"].remittanceSegments = text;
            }
            batch->individualId = t.id;
            batch->individualName = t.nm;
            FoldEntryName(batch->individualName);
            ASSERT_TRUE(batch->AddEntry(t)) << batch->lastError;
            ++entries;
        }
        ASSERT_TRUE(d.file->WriteBatchControl());
    }
    const fs::path path = d.Finish();
    EXPECT_GT(entries, 1000);
    ExpectSound(path);
}

TEST(AchFaults, AWrongHashOrSegmentCountFailsEveryCheck) {
    const std::string good = ReadAll(fs::path(VOSK_ACH_GOLDEN_DIR) / "ppd5.ach");
    ASSERT_TRUE(CheckAchFile(good).empty());
    const fs::path dir = ScratchDir("faults");

    // The batch control's entry hash one higher.
    std::string wrong = good;
    const std::size_t control = 7 * 96;
    ASSERT_EQ(wrong[control], '8');
    ASSERT_EQ(wrong.substr(control + 10, 10), "0033785835");
    wrong.replace(control + 10, 10, "0033785836");
    WriteAll(dir / "wrong-hash.ach", wrong);
    const std::vector<std::string> problems = CheckAchFile(wrong);
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    EXPECT_NE(problems[0].find("batch entry hash 0033785836"), std::string::npos) << problems[0];
    std::string output;
    EXPECT_EQ(Outside("ach", {dir / "wrong-hash.ach"}, &output), 1) << output;
    EXPECT_NE(output.find("BAD_ENTRY_HASH"), std::string::npos) << output;

    // An X12 text whose SE count is one short.
    std::string x12 = CtxPaymentTexts(ReadAll(fs::path(VOSK_ACH_GOLDEN_DIR) / "ctx.ach")).at(0);
    const std::size_t se = x12.find("SE*5*");
    ASSERT_NE(se, std::string::npos);
    x12[se + 3] = '4';
    WriteAll(dir / "wrong-count.x12", x12);
    EXPECT_EQ(Outside("x12", {dir / "wrong-count.x12"}, &output), 1) << output;
    EXPECT_NE(output.find("SE01"), std::string::npos) << output;
}

TEST(AchFaults, TheReaderFindsWhatTheOutsideValidatorDoesNotCheck) {
    const std::string ctx = ReadAll(fs::path(VOSK_ACH_GOLDEN_DIR) / "ctx.ach");
    const std::string iat = ReadAll(fs::path(VOSK_ACH_GOLDEN_DIR) / "iat.ach");
    const std::string ppd = ReadAll(fs::path(VOSK_ACH_GOLDEN_DIR) / "ppd5.ach");
    auto patched = [](std::string bytes, int line, int position, const std::string& text) {
        bytes.replace(static_cast<std::size_t>(line - 1) * 96 + static_cast<std::size_t>(position - 1), text.size(), text);
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"CTX addenda count", patched(ctx, 3, 55, "0005"), "announces 5 addenda"},
        {"IAT addenda count", patched(iat, 3, 13, "0006"), "announces 6 addenda"},
        {"service class against codes", patched(ppd, 2, 2, "220"), "credits-only"},
        {"header and control disagree", patched(ppd, 8, 80, "87654321"), "originating DFI differs"},
        {"trace numbers descend", patched(ppd, 4, 80, "123456780000000"), "does not ascend"},
        {"IAT addenda out of order", patched(iat, 4, 2, "11"), "IAT addenda 11 where 10 belongs"},
        {"LF without CR", patched(ppd, 1, 95, " "), "LF without CR"},
        {"an entry's routing check digit", patched(ppd, 3, 4, "121000359"), "121000359 fails its check digit"},
        {"the destination's check digit", patched(ppd, 1, 4, " 091000018"), "immediate destination"},
        {"a tax ID as the originating DFI", patched(ppd, 2, 80, "94123456"), "does not begin a routing number"},
        {"a modifier that is no letter or digit", patched(ppd, 1, 34, "a"), "file ID modifier 'a'"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> problems = CheckAchFile(c.bytes);
        bool found = false;
        for (const std::string& p : problems) found = found || p.find(c.expected) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(problems);
    }
}

// The checks of a file against the world it was written for: the banks' closing days and the
// prenotifications the payroll history asks for. The golden PPD file's batch is effective on
// Friday 11 December 2026 and carries one prenote (line 7: 23 to account 777 at 091000019).
TEST(AchReader, EffectiveEntryDatesAreBankingDays) {
    const std::string ppd = ReadAll(fs::path(VOSK_ACH_GOLDEN_DIR) / "ppd5.ach");
    auto withDate = [&](const std::string& yymmdd) {
        std::string bytes = ppd;
        bytes.replace(96 + 69, 6, yymmdd);  // line 2, positions 70-75
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> holidays;
        std::string problem;  // empty: none
    } cases[] = {
        {"a Friday", ppd, {"2026-12-25 Christmas Day"}, ""},
        {"a Friday that is a bank holiday", ppd, {"2026-11-26 Thanksgiving Day", "2026-12-11 Closing day"},
         "line 2: effective entry date 261211 is a bank holiday"},
        {"a Saturday", withDate("261212"), {}, "line 2: effective entry date 261212 is a Saturday"},
        {"a Sunday", withDate("261213"), {}, "line 2: effective entry date 261213 is a Sunday"},
        {"Monday 19 February 2024, Washington's Birthday", withDate("240219"), {"2024-02-19 Washington's Birthday"},
         "line 2: effective entry date 240219 is a bank holiday"},
        {"Friday 16 February 2024", withDate("240216"), {"2024-02-19 Washington's Birthday"}, ""},
        {"no date", withDate("241301"), {}, "line 2: effective entry date 241301 is no date"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> problems = CheckAchBankingDays(c.bytes, c.holidays);
        if (c.problem.empty())
            EXPECT_TRUE(problems.empty()) << c.what << ": " << ::testing::PrintToString(problems);
        else
            EXPECT_EQ(problems, std::vector<std::string>{c.problem}) << c.what;
    }
}

TEST(AchReader, EachPrenoteOfTheHistoryHasItsEntry) {
    const std::string ppd = ReadAll(fs::path(VOSK_ACH_GOLDEN_DIR) / "ppd5.ach");
    std::string without = ppd;
    without.replace(6 * 96 + 1, 2, "22");  // the prenote of line 7 made a credit of 0.00
    const AchPrenote prenote{"23", "091000019", " 777"};
    EXPECT_TRUE(CheckAchPrenotes(ppd, {prenote}).empty());
    EXPECT_EQ(CheckAchPrenotes(without, {prenote}),
              std::vector<std::string>{"no prenotification 23 to account 777 at 091000019"});
    EXPECT_EQ(CheckAchPrenotes(ppd, {{"33", "091000019", "777"}, {"23", "091000019", "778"}}),
              (std::vector<std::string>{"no prenotification 33 to account 777 at 091000019",
                                        "no prenotification 23 to account 778 at 091000019"}));
}
