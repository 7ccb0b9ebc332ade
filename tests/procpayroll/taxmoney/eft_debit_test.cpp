// The EFT debit files against a world of plain records: the files of one batch byte for byte
// against the golden files in eft_golden/, the file names and line layouts as tables of cases,
// the listing, the ledger entries, the payments that leave the batch, a folder where no file can
// be made; and the property dialog without a screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/taxmoney/EFTDebitFiles.h"
#include "procpayroll/taxmoney/EFTDebitPropDlg.h"

namespace fs = std::filesystem;
using namespace vosk::procpayroll::taxmoney;

namespace {

DATE Day(int y, int m, int d) { return COleDateTime(y, m, d, 0, 0, 0).m_dt; }

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> FilesIn(const fs::path& dir) {
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

class FakeWorld : public EftWorld {
public:
    std::vector<EftPayment> payments;
    std::map<std::string, EftMethod> methods;
    std::set<std::string> taxCodes;
    std::map<std::string, std::string> eins;
    std::map<std::string, long> accounts;  // co + "/" + account -> posting flag
    std::vector<EftLedgerEntry> posted;
    std::vector<std::string> reset;
    std::string batchAsked;

    std::vector<EftPayment> Payments(const std::string& batch) override {
        batchAsked = batch;
        return payments;
    }
    std::optional<EftMethod> Method(const std::string& name) override {
        auto f = methods.find(name);
        if (f == methods.end()) return std::nullopt;
        return f->second;
    }
    bool IsTaxCode(const std::string& key) override { return taxCodes.count(key) != 0; }
    std::string CompanyEin(const std::string& co) override {
        auto f = eins.find(co);
        if (f == eins.end()) throw std::runtime_error("no company " + co);
        return f->second;
    }
    std::optional<long> BankAccountPosting(const std::string& co, const std::string& account) override {
        auto f = accounts.find(co + "/" + account);
        if (f == accounts.end()) return std::nullopt;
        return f->second;
    }
    void PostTaxPayment(const EftLedgerEntry& e) override { posted.push_back(e); }
    void ResetPrintDate(const EftPayment& p) override { reset.push_back(p.trans); }
};

struct Lines : EftLog {
    std::vector<std::string> info, warnings, errors;
    void Info(const std::string& t) override { info.push_back(t); }
    void Warning(const std::string& t) override { warnings.push_back(t); }
    void Error(const std::string& t) override { errors.push_back(t); }
};

EftPayment Payment(const char* co, const char* tax, const char* method, const char* record, double amount,
                   const char* trans, const char* account = "OP") {
    EftPayment p;
    p.co = co;
    p.taxType = tax;
    p.method = method;
    p.fileRecord = record;
    p.amount = amount;
    p.trans = trans;
    p.bankAccount = account;
    p.dueDate = Day(2026, 10, 31);
    p.printDate = COleDateTime(2026, 12, 11, 14, 5, 0).m_dt;
    p.ledgerTextA = "CAL-1";
    p.ledgerDate = Day(2026, 12, 4);
    p.ledgerNumber = 501;
    p.ledgerTextB = "Tax payment";
    return p;
}

class EftDebit : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("eft_debit_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        job_.batch = "12/11/2026 14:05:00";
        job_.batchFilerId = "000000123";
        job_.masterInquiryPin = "0042";
        job_.fileSequenceNumber = 0;
        world_.methods["NY-CSV"] = {"CSV", "co,amount", "END,2"};
        // A header belongs to comma-separated files only; the trailer closes any file.
        world_.methods["EFT Debit CA"] = {"", "NOT WRITTEN", "CA-END"};
        world_.taxCodes = {"OH", "CASDI"};
        world_.eins = {{"ACME", "94-1234567"}, {"BETA", "95-7654321"}};
        world_.accounts = {{"ACME/OP", 1}, {"BETA/OP", 1}, {"BETA/NOPOST", 0}};
        world_.payments = {
            Payment("ACME", "CASDI", "EFT Debit CA", "CA-PAYMENT-1", 812.40, "T1"),
            Payment("ACME", "FITW", "EFT Debit GA", "GA-PAYMENT-1", 100.00, "T2"),
            Payment("BETA", "CASDI", "EFT Debit CA", "CA-PAYMENT-2", 50.50, "T3", "NOPOST"),
            Payment("ACME", "PAUC", "EFT Debit PA", "PA RAW LINE", 10.00, "T4", "MISSING"),
            Payment("ACME", "FITW", "govOne (Debit)", "GOV-1", 20.00, "T5"),
            Payment("ACME", "NYUC", "NY-CSV", "ACME,10.00", 10.00, "T6"),
            Payment("ACME", "NYUC", "NY-CSV", "ACME,20.00", 20.00, "T7"),
            Payment("ACME", "CASDI", "EFT Debit CA", "", 5.00, "T8"),
            Payment("ACME", "NYWH", "EFT DEBIT NY", "NY-1", 6.00, "T9"),
            Payment("ACME", "OHWH", "EFT Debit OH", "OH RAW", 7.00, "T10"),
        };
    }
    void TearDown() override { fs::remove_all(dir_); }

    bool Run(const fs::path& folder, EftJobValues job) {
        EftDebitRun run(world_, log_, std::move(job), folder.string(), COleDateTime(2026, 12, 12, 9, 30, 0).m_dt);
        if (!run.Write() || !run.Publish()) return false;
        run.Committed();
        return true;
    }

    fs::path dir_;
    EftJobValues job_;
    FakeWorld world_;
    Lines log_;
};

// The batch's files, each byte for byte as its golden file: the generic lines of two methods
// numbered by one counter, the raw, portal and comma-separated lines, CR LF everywhere, the CSV
// header once and the trailers at the end. Nothing else is left in the folder.
TEST_F(EftDebit, WritesTheBatchFilesAsTheGoldenFiles) {
    ASSERT_TRUE(Run(dir_, job_));
    EXPECT_TRUE(log_.errors.empty());
    const fs::path golden = fs::path(VOSK_SOURCE_DIR) / "tests/procpayroll/taxmoney/eft_golden";
    std::set<std::string> want = FilesIn(golden);
    want.erase(".gitattributes");
    EXPECT_EQ(FilesIn(dir_), want);
    for (const std::string& name : want) EXPECT_EQ(ReadAll(dir_ / name), ReadAll(golden / name)) << name;
    EXPECT_EQ(world_.batchAsked, "12/11/2026 14:05:00");
}

// Every payment written is listed under the header with the grand total; the unusable ones leave
// the batch with a warning naming them; a bank account the company lacks is a warning, one whose
// posting flag is 0 is silently not posted; the others go to the ledger with the file's name.
TEST_F(EftDebit, ListsPostsAndTakesUnusablePaymentsOutOfTheBatch) {
    ASSERT_TRUE(Run(dir_, job_));
    const auto& info = log_.info;
    EXPECT_EQ(info.front(), "10 item(s)");
    EXPECT_NE(std::find(info.begin(), info.end(),
                        "12/12/2026 ACME       94-1234567 CASDI      12/31/2026 10/31/2026 $812.40"),
              info.end());
    EXPECT_NE(std::find(info.begin(), info.end(),
                        "12/12/2026 BETA       95-7654321 CASDI      12/31/2026 10/31/2026 $50.50"),
              info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "EFT Debit CSV Filename = " + (dir_ / "CSV_NY-CSV_12112026140500.csv").string()),
              info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "     FileSequenceNumber = 001"), info.end());
    EXPECT_EQ(info[info.size() - 2], "\nGRAND TOTAL (all files) = $1029.90");
    EXPECT_EQ(info.back(), "Done.");

    EXPECT_EQ(world_.reset, (std::vector<std::string>{"T8", "T9"}));
    EXPECT_EQ(log_.warnings,
              (std::vector<std::string>{
                  "Couldn't get system bank account!",
                  "Invalid data in CMiscCheckHist, record skipped, printDate reset to NULL!\n     Co: ACME, Trans # T8, "
                  "Amount 5.00",
                  "Invalid data in CMiscCheckHist, record skipped, printDate reset to NULL!\n     Co: ACME, Trans # T9, "
                  "Amount 6.00"}));

    std::vector<std::string> posted;
    for (const EftLedgerEntry& e : world_.posted) posted.push_back(e.trans + " " + e.description);
    EXPECT_EQ(posted, (std::vector<std::string>{"T1 EFT File name EFT_DEBIT_CA_12112026140500.txt",
                                                "T2 EFT File name EFT_DEBIT_GA_12112026140500.txt",
                                                "T5 EFT File name govOne12112026140500.txt",
                                                "T6 EFT File name CSV_NY-CSV_12112026140500.csv",
                                                "T7 EFT File name CSV_NY-CSV_12112026140500.csv",
                                                "T10 EFT File name EFT_DEBIT_OH_12112026140500.txt"}));
    const EftLedgerEntry& first = world_.posted.front();
    EXPECT_EQ(first.co, "ACME");
    EXPECT_EQ(first.textA, "CAL-1");
    EXPECT_EQ(first.ledgerDate, Day(2026, 12, 4));
    EXPECT_DOUBLE_EQ(first.amount, 812.40);
    EXPECT_EQ(first.taxType, "CASDI");
    EXPECT_EQ(first.bankAccount, "OP");
    EXPECT_EQ(first.ledgerNumber, 501);
    EXPECT_EQ(first.textB, "Tax payment");
    EXPECT_EQ(first.flag, 0);
}

// A folder where no file can be made ends the run with an error naming the file: no payment
// leaves the batch, nothing is posted, no file is left. Once the folder exists, the next run
// writes every payment.
TEST_F(EftDebit, AFileThatCannotBeOpenedEndsTheRunAndKeepsTheBatch) {
    const fs::path missing = dir_ / "not-yet";
    EXPECT_FALSE(Run(missing, job_));
    ASSERT_FALSE(log_.errors.empty());
    EXPECT_EQ(log_.errors.front(), "Unable to open output file for EFT Debit CA file [" +
                                       (missing / "EFT_DEBIT_CA_12112026140500.txt").string() + "]");
    EXPECT_TRUE(world_.reset.empty());
    EXPECT_TRUE(world_.posted.empty());
    EXPECT_TRUE(FilesIn(missing).empty());

    // A failure at the second method's file takes the first one's staged file away too.
    fs::create_directories(missing);
    fs::create_directory(missing / ".EFT_DEBIT_GA_12112026140500.txt.partial");  // cannot be opened as a file
    log_ = Lines();
    EXPECT_FALSE(Run(missing, job_));
    EXPECT_EQ(FilesIn(missing), (std::set<std::string>{".EFT_DEBIT_GA_12112026140500.txt.partial"}));
    fs::remove(missing / ".EFT_DEBIT_GA_12112026140500.txt.partial");

    log_ = Lines();
    world_.posted.clear();  // the failed run's entries went with its transaction
    ASSERT_TRUE(Run(missing, job_));
    EXPECT_EQ(FilesIn(missing).size(), 6u);
    EXPECT_EQ(world_.posted.size(), 6u);
}

// A run whose files were put in place but whose database writes are not committed takes its
// files away again and gives back the earlier run's files of the same names.
TEST_F(EftDebit, AnUncommittedRunGivesBackTheEarlierFiles) {
    world_.payments = {Payment("ACME", "FITW", "EFT Debit GA", "FIRST", 1.00, "T1")};
    ASSERT_TRUE(Run(dir_, job_));
    const std::string first = ReadAll(dir_ / "EFT_DEBIT_GA_12112026140500.txt");
    world_.payments = {Payment("ACME", "FITW", "EFT Debit GA", "SECOND", 1.00, "T1"),
                       Payment("ACME", "FITW", "EFT Debit PA", "NEW FILE", 1.00, "T2")};
    {
        EftDebitRun run(world_, log_, job_, dir_.string(), COleDateTime(2026, 12, 12, 9, 30, 0).m_dt);
        ASSERT_TRUE(run.Write());
        ASSERT_TRUE(run.Publish());
        EXPECT_NE(ReadAll(dir_ / "EFT_DEBIT_GA_12112026140500.txt"), first);
        run.Unpublish();
    }
    EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"EFT_DEBIT_GA_12112026140500.txt"}));
    EXPECT_EQ(ReadAll(dir_ / "EFT_DEBIT_GA_12112026140500.txt"), first);
}

// A staged file that another run of the batch holds, and a method whose name reaches into
// another folder, are files that cannot be opened: the run ends and the other run's file stays.
TEST_F(EftDebit, AFileAnotherRunWritesOrAMethodNameWithAFolderIsRefused) {
    world_.payments = {Payment("ACME", "FITW", "EFT Debit GA", "GA-1", 1.00, "T1")};
    const fs::path held = dir_ / ".EFT_DEBIT_GA_12112026140500.txt.partial";
    const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "theirs", 6), 6);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(Run(dir_, job_));
    ::close(fd);
    ASSERT_EQ(log_.errors.size(), 2u);
    EXPECT_EQ(log_.errors[1], "     another run is writing it; the batch's payments stay in the batch, no file was made.");
    EXPECT_EQ(ReadAll(held), "theirs");
    fs::remove(held);

    // A method's name (a record's text) goes into its file's name whole: every value that would
    // make the name more or less than one entry of the folder is refused, and nothing is written.
    const struct {
        std::string method, why;
    } methods[] = {
        {"../NY", "it holds a \"/\", which separates folders"},
        {"N\\Y", "it holds a \"\\\", which separates folders"},
        {std::string("NY\0/x", 5), "it holds a NUL character"},
        {"NY\r\nUC", "it holds a control character"},
        {std::string(300, 'M'), "it is 323 characters long, longer than the 255 of a file name"},  // with CSV_, the batch and .csv
    };
    for (const auto& m : methods) {
        SCOPED_TRACE(m.why);
        world_.methods[m.method] = {"CSV", "", ""};
        world_.payments = {Payment("ACME", "NYUC", "", "x", 1.00, "T2")};
        world_.payments[0].method = m.method;
        log_ = Lines();
        EXPECT_FALSE(Run(dir_ / "in", job_));
        ASSERT_EQ(log_.errors.size(), 2u);
        EXPECT_EQ(log_.errors[0], "Unable to open output file for " + m.method + " file [" +
                                      (dir_ / "in" / ("CSV_" + m.method + "_12112026140500.csv")).string() + "]");
        EXPECT_EQ(log_.errors[1], "     the method's name cannot be part of a file name: " + m.why +
                                      "; the batch's payments stay in the batch, no file was made.");
        EXPECT_TRUE(FilesIn(dir_).empty());
        EXPECT_TRUE(world_.reset.empty());
    }
}

TEST_F(EftDebit, AnEmptyBatchMakesNoFile) {
    world_.payments.clear();
    ASSERT_TRUE(Run(dir_, job_));
    EXPECT_TRUE(FilesIn(dir_).empty());
    EXPECT_EQ(log_.info, (std::vector<std::string>{"0 item(s)", "\nGRAND TOTAL (all files) = $0.00", "Done."}));
}

TEST(EftDebitNames, FileNamesByMethod) {
    const EftMethod csv{"CSV", "", ""}, plain{"", "", ""};
    struct Case {
        const char* method;
        const EftMethod* definition;
        const char* digits;
        const char* want;
    } cases[] = {
        {"EFT Debit PA", nullptr, "0112", "out/EFT_DEBIT_PA_0112.txt"},
        {"EFT Debit PA", nullptr, "", "out/EFT_DEBIT_PA_.txt"},           // a batch without digits
        {"EFT Debit", &plain, "0112", "out/EFT_DEBIT_0112.txt"},          // no rest, no suffix
        {"EFT Debit   WV  ", nullptr, "7", "out/EFT_DEBIT_WV_7.txt"},      // the rest trimmed
        {"EFT DEBIT PA", nullptr, "0112", ""},                            // case differs: no kind
        {"EFT Debit PA", &csv, "0112", "out/CSV_EFT Debit PA_0112.csv"},  // CSV comes first
        {"govOne (Debit)", nullptr, "0112", "out/govOne0112.txt"},
        {"govOne", nullptr, "0112", ""},
        {"ACH Credit", &plain, "0112", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EftDebitRun::FileName("out/", c.method, c.definition, c.digits), c.want) << c.method;
}

TEST(EftDebitNames, LayoutsByMethod) {
    struct Case {
        const char* method;
        bool taxCode;
        const EftLineLayout* want;
    } cases[] = {
        {"EFT Debit PA", false, &kEftRawLayout},  {"EFT Debit MN", false, &kEftRawLayout},
        {"EFT Debit OH", true, &kEftRawLayout},   {"EFT Debit GA", false, &kEftGenericLayout},
        {"EFT Debit", false, &kEftGenericLayout}, {"govOne (Debit)", false, &kEftPortalLayout},
        {"govOne (Debit)", true, &kEftRawLayout},
    };
    for (const Case& c : cases) EXPECT_EQ(&EftDebitRun::LayoutOf(c.method, c.taxCode), c.want) << c.method;
    EXPECT_EQ(EftDebitRun::StateKey("EFT Debit  OH "), "OH");
    EXPECT_EQ(EftDebitRun::StateKey("EFT Debit"), "");
}

TEST(EftDebitNames, ListingHeaderPutsEachLabelAtItsColumn) {
    const std::string h = EftDebitRun::ListingHeader();
    EXPECT_EQ(h.size(), 134u);
    const std::pair<std::size_t, const char*> labels[] = {{0, "DATE"},     {16, "CO"},       {28, "EIN"},   {46, "TYPE"},
                                                          {56, "QTR END"}, {67, "DUE DATE"}, {78, "AMOUNT"}};
    for (const auto& [at, label] : labels) EXPECT_EQ(h.substr(at, std::strlen(label)), label);
    EXPECT_EQ(h.find_first_not_of(' ', 84), std::string::npos);
}

// The generic line's file sequence number: 12 is written 012; a payment's line longer than its
// fixed-width layout is cut to the layout's width, with a warning naming the payment.
TEST_F(EftDebit, FileSequenceAndLongRecords) {
    job_.fileSequenceNumber = 12;
    const std::string longRecord = std::string(139, 'X') + std::string(61, 'Y');
    world_.payments = {Payment("ACME", "FITW", "EFT Debit GA", longRecord.c_str(), 1.00, "T1"),
                       Payment("ACME", "FITW", "govOne (Debit)", std::string(320, 'G').c_str(), 2.00, "T2")};
    ASSERT_TRUE(Run(dir_, job_));
    EXPECT_EQ(ReadAll(dir_ / "EFT_DEBIT_GA_12112026140500.txt"),
              "000000123" "0042" "20261212" "012" "0001" + std::string(139, 'X') + "\r\n");
    EXPECT_EQ(ReadAll(dir_ / "govOne12112026140500.txt"), std::string(312, 'G') + "\r\n");
    EXPECT_EQ(log_.warnings,
              (std::vector<std::string>{
                  "The payment's line is longer than the 167 characters of the generic layout: cut to them.\n"
                  "     Co: ACME, Trans # T1, Amount 1.00",
                  "The payment's line is longer than the 312 characters of the portal layout: cut to them.\n"
                  "     Co: ACME, Trans # T2, Amount 2.00"}));
}

// A payment's line split by line breaks is written as one line; its accented letters are written
// as plain letters; a byte that is no letter and no ASCII character takes the payment out of the
// batch. Each is told with the payment named, and the other payments are written as ever.
TEST_F(EftDebit, LineBreaksAccentsAndBytesAFileCannotCarry) {
    world_.payments = {
        Payment("ACME", "NYUC", "NY-CSV", "ACME,\r\n10.00", 10.00, "T1"),
        Payment("ACME", "NYUC", "NY-CSV", "CAF\xC9 M\xFCLLER,20.00", 20.00, "T2"),
        Payment("ACME", "NYUC", "NY-CSV", "ACME \x80 EUR,30.00", 30.00, "T3"),
        Payment("ACME", "FITW", "EFT Debit PA", "PA\tLINE", 40.00, "T4"),
    };
    ASSERT_TRUE(Run(dir_, job_));
    EXPECT_EQ(ReadAll(dir_ / "CSV_NY-CSV_12112026140500.csv"), "co,amount\r\nACME,10.00\r\nCAFE MuLLER,20.00\r\nEND,2\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "EFT_DEBIT_PA_12112026140500.txt"));
    EXPECT_EQ(world_.reset, (std::vector<std::string>{"T3", "T4"}));
    EXPECT_EQ(log_.warnings,
              (std::vector<std::string>{
                  "Line breaks taken out of the payment's line.\n     Co: ACME, Trans # T1, Amount 10.00",
                  "Accented letters of the payment's line written as plain letters.\n     Co: ACME, Trans # T2, Amount 20.00",
                  "A character the upload file cannot carry (byte 0x80 at position 6) in CMiscCheckHist, record "
                  "skipped, printDate reset to NULL!\n     Co: ACME, Trans # T3, Amount 30.00",
                  "A character the upload file cannot carry (byte 0x09 at position 3) in CMiscCheckHist, record "
                  "skipped, printDate reset to NULL!\n     Co: ACME, Trans # T4, Amount 40.00"}));
    EXPECT_EQ(log_.info[log_.info.size() - 2], "\nGRAND TOTAL (all files) = $30.00");
}

// The generic prefix has fixed fields: a short filer identifier or PIN is filled with zeros as
// the dialog fills them; one longer than its field ends the run before any file, and the batch
// stays as it was.
TEST_F(EftDebit, GenericPrefixFieldsKeepTheirWidths) {
    world_.payments = {Payment("ACME", "FITW", "EFT Debit GA", "GA-1", 1.00, "T1")};
    job_.batchFilerId = "123";
    job_.masterInquiryPin = "42";
    ASSERT_TRUE(Run(dir_, job_));
    EXPECT_EQ(ReadAll(dir_ / "EFT_DEBIT_GA_12112026140500.txt").substr(0, 32), "000000123" "0042" "20261212" "001" "0001" "GA-1");

    const struct {
        const char* filer;
        const char* pin;
        long sequence;
        const char* error;
    } cases[] = {
        {"1234567890", "0042", 1, "EFT debit job: BatchFilerId \"1234567890\" is longer than the 9 characters of its field. "
                                  "No file was made; the batch's payments stay in the batch."},
        {"000000123", "00042", 1, "EFT debit job: MasterInquiryPin \"00042\" is longer than the 4 characters of its field. "
                                  "No file was made; the batch's payments stay in the batch."},
        {"000000123", "0042", 1000, "EFT debit job: FileSequenceNumber \"1000\" is longer than the 3 characters of its "
                                    "field. No file was made; the batch's payments stay in the batch."},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        log_ = Lines();
        job_.batchFilerId = c.filer;
        job_.masterInquiryPin = c.pin;
        job_.fileSequenceNumber = c.sequence;
        EXPECT_FALSE(Run(dir_, job_)) << c.error;
        EXPECT_EQ(log_.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(FilesIn(dir_).empty());
        EXPECT_TRUE(world_.reset.empty());
    }

    // The record sequence number has four digits: the 10,000th generic line of a run cannot be
    // numbered, and the run writes no file.
    job_.batchFilerId = "000000123";
    job_.masterInquiryPin = "0042";
    job_.fileSequenceNumber = 1;
    world_.payments.assign(10000, Payment("ACME", "FITW", "EFT Debit GA", "GA", 1.00, "T"));
    log_ = Lines();
    EXPECT_FALSE(Run(dir_, job_));
    EXPECT_EQ(log_.errors, std::vector<std::string>{"More than 9999 lines of the generic layout in one run: the record "
                                                    "sequence number has four digits. No file was made; the batch's "
                                                    "payments stay in the batch."});
    EXPECT_TRUE(FilesIn(dir_).empty());
}

// ------------------------------------------------------------------------------- the dialog

class EftDialog : public ::testing::Test {
protected:
    void TearDown() override { CEFTDebitPropDlg::SetUser(nullptr); }
    // EditProperties' work on a packed block; answers the result, the flag and the text.
    HRESULT Edit(const std::string& text, VARIANT_BOOL* result, std::string* out, std::string* refusal = nullptr) {
        BSTR props = vosk::AllocBstrFromAnsi(text);
        std::string why;
        HRESULT hr = EditEftDebitProperties(nullptr, &props, result, refusal ? refusal : &why);
        *out = vosk::BstrToAnsi(props);
        SysFreeString(props);
        return hr;
    }
};

TEST_F(EftDialog, LeavingABoxFillsItWithZeros) {
    CPropertiesBlock block;
    CEFTDebitPropDlg dialog(nullptr, &block);
    dialog.OnInitDialog();
    struct Case {
        void (CEFTDebitPropDlg::*type)(const CString&);
        const char* typed;
        CString CEFTDebitPropDlg::*box;
        const char* want;
    } cases[] = {
        {&CEFTDebitPropDlg::TypeFileSequence, "", &CEFTDebitPropDlg::m_fileSequence, "001"},
        {&CEFTDebitPropDlg::TypeFileSequence, "0", &CEFTDebitPropDlg::m_fileSequence, "001"},
        {&CEFTDebitPropDlg::TypeFileSequence, "7", &CEFTDebitPropDlg::m_fileSequence, "007"},
        {&CEFTDebitPropDlg::TypeFileSequence, "999", &CEFTDebitPropDlg::m_fileSequence, "999"},
        {&CEFTDebitPropDlg::TypeBatchFilerId, "123", &CEFTDebitPropDlg::m_batchFilerId, "000000123"},
        {&CEFTDebitPropDlg::TypePin, "42", &CEFTDebitPropDlg::m_pin, "0042"},
    };
    for (const Case& c : cases) {
        (dialog.*c.type)(c.typed);
        EXPECT_EQ(std::string(dialog.*c.box), c.want) << c.typed;
    }
    // The boxes take digits only, and no more than they hold.
    EXPECT_THROW(dialog.TypeBatchFilerId("12a"), std::invalid_argument);
    EXPECT_THROW(dialog.TypeBatchFilerId("1234567890"), std::invalid_argument);
    EXPECT_THROW(dialog.TypeFileSequence("1000"), std::invalid_argument);
    EXPECT_THROW(dialog.TypePin("12345"), std::invalid_argument);
    EXPECT_THROW(dialog.ChoosePrint("Maybe"), std::invalid_argument);
}

// Without a printer list the dialog still opens, after its message box; a job without
// "PrintReport" shows "No".
TEST_F(EftDialog, OpensWithoutPrintersAndShowsNoForAMissingPrintChoice) {
    CPropertiesBlock block("BatchFilerId=1&FileSequenceNumber=4", 10, 0, 1);
    CEFTDebitPropDlg dialog(nullptr, &block);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.m_messages, (std::vector<CString>{CEFTDebitPropDlg::kNoPrinters}));
    EXPECT_TRUE(dialog.m_printers.empty());
    EXPECT_EQ(dialog.m_printIndex, 0);
    EXPECT_EQ(std::string(dialog.PrintText()), "No");
    EXPECT_EQ(std::string(dialog.m_batchFilerId), "1");
    EXPECT_EQ(std::string(dialog.m_fileSequence), "4");
}

TEST_F(EftDialog, EditPropertiesByTheButtonPressed) {
    VARIANT_BOOL result = 1;
    std::string text;

    // A job that names its batch is not edited.
    EXPECT_EQ(Edit("Batch=12/11/2026&Edit.MasterInquiryPin=7", &result, &text), E_NOTIMPL);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text, "Batch=12/11/2026&Edit.MasterInquiryPin=7");

    // OK: the typed values, filled with zeros; the edits themselves are not kept.
    EXPECT_EQ(Edit("Other=x&Edit.BatchFilerId=123&Edit.MasterInquiryPin=42&Edit.FileSequenceNumber=0&Edit.PrintReport=Yes",
                   &result, &text),
              S_OK);
    EXPECT_EQ(result, 1);
    CPropertiesBlock ok(text.c_str(), 10, 0, 1);
    EXPECT_EQ(std::string(ok.GetValue("BatchFilerId")), "000000123");
    EXPECT_EQ(std::string(ok.GetValue("MasterInquiryPin")), "0042");
    EXPECT_EQ(std::string(ok.GetValue("FileSequenceNumber")), "001");
    EXPECT_EQ(ok.GetValueBool("PrintReport"), 1);
    EXPECT_EQ(std::string(ok.GetValue("Other")), "x");
    EXPECT_FALSE(ok.HasKey("Edit.BatchFilerId"));

    // Advanced: the edited block back, and E_NOTIMPL so that the caller goes on with its own.
    CEFTDebitPropDlg::SetUser([](CEFTDebitPropDlg& d) {
        d.TypePin("9");
        return CEFTDebitPropDlg::kAdvanced;
    });
    EXPECT_EQ(Edit("FileSequenceNumber=2", &result, &text), E_NOTIMPL);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(CPropertiesBlock(text.c_str(), 10, 0, 1).GetValue("MasterInquiryPin")), "0009");

    // Cancel: nothing handed back, even what leaving a box saved.
    CEFTDebitPropDlg::SetUser([](CEFTDebitPropDlg& d) {
        d.TypePin("9");
        return CEFTDebitPropDlg::kCancel;
    });
    EXPECT_EQ(Edit("FileSequenceNumber=2", &result, &text), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text, "FileSequenceNumber=2");

    // Any other end.
    CEFTDebitPropDlg::SetUser([](CEFTDebitPropDlg&) { return 7; });
    EXPECT_EQ(Edit("FileSequenceNumber=2", &result, &text), S_FALSE);
    EXPECT_EQ(result, 0);

    // A value the dialog refuses changes nothing and says why.
    CEFTDebitPropDlg::SetUser(nullptr);
    std::string why;
    EXPECT_EQ(Edit("FileSequenceNumber=2&Edit.FileSequenceNumber=12x", &result, &text, &why), E_INVALIDARG);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text, "FileSequenceNumber=2&Edit.FileSequenceNumber=12x");
    EXPECT_EQ(why, "The file sequence number takes digits only, not \"12x\".");
    EXPECT_EQ(Edit("Edit.Colour=red", &result, &text, &why), E_INVALIDARG);
    EXPECT_EQ(why, "The EFT debit properties have no Colour.");
}

}  // namespace
