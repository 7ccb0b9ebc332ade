// The ACH file step's work against a world of plain records: batches and their entry classes,
// the override scripts on the VBScript engine, the ledger postings, and how a run that fails
// leaves nothing behind. Every complete file is read back by the system's own reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/taxmoney/AchFileStep.h"
#include "procpayroll/taxmoney/ach/AchReader.h"

namespace fs = std::filesystem;
using namespace vosk::procpayroll::taxmoney;

namespace {

DATE Day(int y, int m, int d) { return COleDateTime(y, m, d, 0, 0, 0).m_dt; }

std::tm FixedClock() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 12;
    t.tm_hour = 9;
    t.tm_min = 30;
    return t;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> LinesOf(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0, end;
    while ((end = bytes.find("\r\n", at)) != std::string::npos) {
        out.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// The standard entry class codes of the file's batch headers, in order.
std::vector<std::string> BatchClasses(const std::string& bytes) {
    std::vector<std::string> out;
    for (const std::string& l : LinesOf(bytes))
        if (l.size() == 94 && l[0] == '5') out.push_back(l.substr(50, 3));
    return out;
}

std::vector<std::string> Entries(const std::string& bytes) {
    std::vector<std::string> out;
    for (const std::string& l : LinesOf(bytes))
        if (l.size() == 94 && l[0] == '6') out.push_back(l);
    return out;
}

AchRecord Rec(const std::string& co, const std::string& desc, double credit, const std::string& id = "E1") {
    AchRecord r;
    r.transferGuid = "G-" + co + "-" + desc + "-" + id;
    r.co = co;
    r.calendarId = co + "-2026-12";
    r.transCode_ = "22";
    r.transit_ = "121000248";
    r.account_ = "5550001";
    r.id = id;
    r.name_ = "RECEIVER " + id;
    r.entryDesc_ = desc;
    r.entryType_ = "Pay";
    r.amount_ = credit;
    r.creditAmount = credit;
    r.effectiveDate = Day(2026, 12, 15);
    return r;
}

struct RecordingLog : AchLog {
    std::vector<std::string> lines;
    void Item(const std::string& t) override { lines.push_back("T " + t); }
    void Info(const std::string& t) override { lines.push_back("I " + t); }
    void Warning(const std::string& t) override { lines.push_back("W " + t); }
    void Error(const std::string& t) override { lines.push_back("E " + t); }
    std::vector<std::string> Only(char kind) const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l[0] == kind) out.push_back(l.substr(2));
        return out;
    }
};

struct CtxLookups : vosk::ach::AchLookups {
    std::optional<std::string> TransferSourceGuid(const std::string&) override { return std::nullopt; }
    std::optional<vosk::ach::CheckHistory> CheckHistoryByTrans(const std::string& g) override {
        if (g != "P1") return std::nullopt;
        return vosk::ach::CheckHistory{"ACME", "SB1", "1*RMR*CS*CASE77**125.00\\"};
    }
    std::optional<std::string> SystemBankAccountGuid(const std::string& a) override {
        return a == "SB1" ? std::optional<std::string>("A-SB1") : std::nullopt;
    }
    std::optional<std::string> CompanyBankAccountGuid(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<vosk::ach::BankAccountDetail> BankAccountDetailByGuid(const std::string&) override {
        return vosk::ach::BankAccountDetail{"091000019", "55500012"};
    }
};

struct FakeWorld : AchWorld {
    AchSetup setup;
    bool setupMissing = false;
    std::vector<AchRecord> records;
    std::map<std::string, AchCompany> companies;
    std::map<std::string, long> accounts;      // the bureau's accounts and their posting flags
    std::map<std::string, std::string> offsets;  // co + "|" + description -> offset account
    int offsetLookups = 0;
    std::set<std::string> failingKinds;
    std::vector<SbglPosting> posted;
    std::optional<std::string> maName;
    bool noRunner = false, failSave = false, accountsFail = false;
    int saves = 0;
    std::string savedBatch, savedName, savedContent;
    std::optional<AchWrittenFile> written;  // the batch's row, as WrittenFile answers it
    std::vector<std::string> marked;         // the names MarkPublished recorded
    std::map<std::string, std::string> savedTraces;  // transfer GUID -> trace number
    CtxLookups lookups;

    FakeWorld() {
        setup.immediateDestination = "091000019";
        setup.immediateDestinationName = "FIRST BANK";
        setup.immediateOrigin = "1941234567";
        setup.immediateOriginName = "PAYROLL BUREAU";
        setup.originatingDfi = "07100003";  // the originating bank, not the bureau's tax ID
        setup.fileIdModifier = "A";
        setup.fileName = "bureau.ach";
        companies["ACME"] = {"ACME", "Acme, Bakery Inc", "94-1234567", "1 Main St", "", "Fresno", "CA", "93701"};
        companies["BETA"] = {"BETA", "Beta Foods", "95-7654321", "2 Side St", "", "Reno", "NV", "89501"};
    }
    AchSetup Setup(const std::string&) override {
        if (setupMissing) throw std::runtime_error("there is no ACH set-up 'MAIN' (SAchSetup)");
        return setup;
    }
    std::vector<std::unique_ptr<AchRecord>> Records(const std::string&) override {
        std::vector<std::unique_ptr<AchRecord>> out;
        for (const AchRecord& r : records) out.push_back(std::make_unique<AchRecord>(r));
        return out;
    }
    std::optional<AchCompany> Company(const std::string& co) override {
        for (auto& [key, c] : companies)
            if (strcasecmp(key.c_str(), co.c_str()) == 0) return c;
        return std::nullopt;
    }
    std::optional<std::string> TaxAchName(const std::string&, const std::string&, const std::string&) override {
        return maName;
    }
    IatReceiver receiver;
    std::vector<std::string> receiverAsks;
    IatReceiver Receiver(const std::string& co, const std::string& id, const std::string& account,
                         const std::string& country, DATE) override {
        receiverAsks.push_back(co + "|" + id + "|" + account + "|" + country);
        return receiver;
    }
    long BankAccountPosting(const std::string& a) override {
        auto it = accounts.find(a);
        if (accountsFail) throw AchDatabaseError("no such table: SBankAccount");
        if (it == accounts.end()) throw AchNotBureauAccount("not a bureau account");
        return it->second;
    }
    std::optional<std::string> OffsetAccount(const std::string& co, const std::string& desc, DATE) override {
        ++offsetLookups;
        auto it = offsets.find(co + "|" + desc);
        if (it == offsets.end()) return std::nullopt;
        return it->second;
    }
    void Post(const SbglPosting& p) override {
        if (failingKinds.count(p.kind)) throw std::runtime_error("refused");
        posted.push_back(p);
    }
    vosk::ach::AchLookups* Lookups() override { return &lookups; }
    std::unique_ptr<AchScriptRunner> ScriptRunner() override {
        return noRunner ? nullptr : MakeVBScriptAchRunner();
    }
    // The modifier the world hands out; modifiersUsedUp makes it refuse, as on a day of 36 files.
    std::optional<std::string> modifier;
    bool modifiersUsedUp = false;
    std::vector<std::string> modifierAsks;
    std::optional<std::string> FileIdModifier(const std::string& origin, const std::tm& day,
                                              const std::string& batch) override {
        modifierAsks.push_back(origin + "|" + std::to_string(day.tm_year + 1900) + "-" +
                               std::to_string(day.tm_mon + 1) + "-" + std::to_string(day.tm_mday) + "|" + batch);
        if (modifiersUsedUp) throw std::runtime_error("All 36 file ID modifiers are taken");
        return modifier;
    }
    std::optional<AchWrittenFile> WrittenFile(const std::string&) override { return written; }
    void SaveFile(const std::string& batch, const std::string& name, const std::string& content,
                  const std::vector<std::unique_ptr<AchRecord>>& recs) override {
        if (failSave) throw std::runtime_error("database is locked");
        ++saves;
        savedBatch = batch;
        savedName = name;
        savedContent = content;
        for (const auto& r : recs)
            if (!r->trace.empty()) savedTraces[r->transferGuid] = r->trace;
    }
    void MarkPublished(const std::string&, const std::string& name) override { marked.push_back(name); }
};

class AchStep : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ach_step_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        world.setup.outputDirectory = dir.string();
    }
    void TearDown() override { fs::remove_all(dir); }

    bool Run(bool recreate = false) {
        AchFileStep step(world, log, FixedClock);
        step.recreateRequested = recreate;
        return step.Run("BATCH-1", "MAIN");
    }
    fs::path Final() const { return dir / "bureau.ach"; }
    // Nothing under the final name and no partial file left beside it.
    void ExpectNoFile() const {
        EXPECT_FALSE(fs::exists(Final()));
        for (const auto& e : fs::directory_iterator(dir)) ADD_FAILURE() << "left behind: " << e.path();
    }
    void ExpectSound() const {
        ASSERT_TRUE(fs::exists(Final()));
        const std::vector<std::string> problems = vosk::ach::CheckAchFile(ReadAll(Final()));
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    }

    fs::path dir;
    FakeWorld world;
    RecordingLog log;
};

// ------------------------------------------------------------------------- file and batches

TEST_F(AchStep, MixedBatchGivesPpdCcdCtxInRecordOrderAndSavesEveryTraceNumber) {
    world.setup.taxPaymentsAsCcd = 1;
    AchRecord ctx = Rec("ACME", "AGENCY", 125.00, "CASE77");
    ctx.entryType_ = "ChldSuppCTX";
    ctx.sourceGuid_ = "P1";
    AchRecord offset = Rec("ACME", "DIRDEP", 0, "OFFSET");
    offset.transCode_ = "27";
    offset.skipFlag_ = 1;
    offset.amount_ = 1500.00;
    offset.debitAmount = 1500.00;
    world.records = {Rec("ACME", "DIRDEP", 1000.00, "E1"), Rec("ACME", "DIRDEP", 500.00, "E2"), offset,
                     Rec("ACME", "TAXPAYMENT", 812.40, "CA"), ctx, Rec("ACME", "Transfer", 90.00, "T1")};
    ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
    ExpectSound();
    const std::string bytes = ReadAll(Final());
    EXPECT_EQ(BatchClasses(bytes), (std::vector<std::string>{"PPD", "CCD", "CTX", "PPD"}));
    EXPECT_EQ(world.saves, 1);
    EXPECT_EQ(world.savedBatch, "BATCH-1");
    EXPECT_EQ(world.savedName, Final().string());
    // The row keeps the file's very bytes, and the file is recorded as in place once it is.
    EXPECT_EQ(world.savedContent, bytes);
    EXPECT_EQ(world.marked, (std::vector<std::string>{Final().string()}));
    // Each entry's trace number is the ODFI (the origin's digits 2 to 9) and its sequence.
    EXPECT_EQ(world.savedTraces.size(), world.records.size());
    EXPECT_EQ(world.savedTraces["G-ACME-DIRDEP-E1"], "071000030000001");
    EXPECT_EQ(world.savedTraces["G-ACME-Transfer-T1"], "071000030000006");
    EXPECT_TRUE(log.Only('E').empty()) << ::testing::PrintToString(log.lines);
}

TEST_F(AchStep, ConsecutiveRecordsShareABatchWhenTheirKeysAgree) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> coAndType;  // all DIRDEP on one date
        std::size_t batches;
    };
    const Case cases[] = {
        {"company code in another letter case", {{"ACME", "Pay"}, {"acme", "Pay"}}, 1},
        {"deduction types of any ending and case", {{"ACME", "Deduction401k"}, {"ACME", "DEDUCTIONmed"}}, 1},
        {"entry types differing in case", {{"ACME", "Pay"}, {"ACME", "PAY"}}, 1},
        {"another company", {{"ACME", "Pay"}, {"BETA", "Pay"}}, 2},
        {"another entry type", {{"ACME", "Pay"}, {"ACME", "Bonus"}}, 2},
        {"back to the first company", {{"ACME", "Pay"}, {"BETA", "Pay"}, {"ACME", "Pay"}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.records.clear();
        for (const auto& [co, type] : c.coAndType) {
            AchRecord r = Rec(co, "dirdep", 10.00, "E" + std::to_string(world.records.size()));
            r.entryType_ = type;
            world.records.push_back(r);
        }
        ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
        EXPECT_EQ(BatchClasses(ReadAll(Final())).size(), c.batches);
        ExpectSound();
        fs::remove(Final());
    }
}

TEST_F(AchStep, EntryClassFollowsTheSetup) {
    struct Case {
        long nonDirDepAsCcd, taxAsCcd;
        const char* desc;
        const char* cls;
    };
    const Case cases[] = {{1, 0, "DIRDEP", "PPD"},     {1, 0, "AGENCY", "CCD"},     {0, 1, "TAXPAYMENT", "CCD"},
                          {1, 0, "TAXPAYMENT", "CCD"}, {0, 0, "TAXPAYMENT", "PPD"}, {0, 1, "AGENCY", "PPD"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desc) + " " + std::to_string(c.nonDirDepAsCcd) + std::to_string(c.taxAsCcd));
        world.setup.nonDirDepAsCcd = c.nonDirDepAsCcd;
        world.setup.taxPaymentsAsCcd = c.taxAsCcd;
        world.records = {Rec("ACME", c.desc, 20.00)};
        ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
        EXPECT_EQ(BatchClasses(ReadAll(Final())), (std::vector<std::string>{c.cls}));
        fs::remove(Final());
    }
}

// A batch effective on the day its file is made, or before, settles late (for a tax payment, after
// its due day): the file is written and the batch named. One effective later says nothing.
TEST_F(AchStep, ABatchEffectiveNoLaterThanItsFileIsNamed) {
    AchRecord tax = Rec("ACME", "TAXPAYMENT", 50.00, "FIT");
    tax.effectiveDate = Day(2026, 12, 12);  // the clock's day
    AchRecord late = Rec("BETA", "TAXPAYMENT", 40.00, "FIT");
    late.effectiveDate = Day(2026, 12, 11);
    world.records = {tax, late, Rec("ACME", "DIRDEP", 10.00, "E1")};
    ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
    ExpectSound();
    EXPECT_EQ(log.Only('W'),
              (std::vector<std::string>{
                  "The TAXPAYMENT batch of company ACME is effective on 12/12/2026, not after the day its file is "
                  "made (12/12/2026): its entries settle one banking day after the file at the earliest.",
                  "The TAXPAYMENT batch of company BETA is effective on 12/11/2026, not after the day its file is "
                  "made (12/12/2026): its entries settle one banking day after the file at the earliest."}));
}

TEST(AchOdfi, FromOriginOrOriginatingDfi) {
    EXPECT_EQ(AchOdfi("1941234567", ""), "94123456");   // ten characters: the 2nd to the 9th
    EXPECT_EQ(AchOdfi("941234567", ""), "94123456");    // nine: the first eight
    EXPECT_EQ(AchOdfi("1941234567", "0710000301"), "07100003");  // a given DFI wins, cut to eight
}

TEST_F(AchStep, DefaultNamesAndTheMassachusettsTaxName) {
    AchRecord ma = Rec("ACME", "TAXPAYMENT", 50.00, "MA");
    AchRecord ca = Rec("ACME", "TAXPAYMENT", 60.00, "CA");
    world.maName = "Acme MA Withholding";
    world.records = {ma, ca};
    ASSERT_TRUE(Run());
    std::vector<std::string> entries = Entries(ReadAll(Final()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].substr(54, 22), "ACME MA WITHHOLDING   ");
    EXPECT_EQ(entries[1].substr(54, 22), "ACME BAKERY INC       ");  // the company's, without commas
    EXPECT_EQ(entries[0].substr(39, 15), "MA             ");

    // No MA tax record in force: the name stays empty.
    world.maName.reset();
    world.records = {ma};
    fs::remove(Final());
    ASSERT_TRUE(Run());
    EXPECT_EQ(Entries(ReadAll(Final()))[0].substr(54, 22), std::string(22, ' '));
}

// --------------------------------------------------------------------------------- the scripts

TEST(AchScript, EightSubsInTableOrderWithTheirBodies) {
    CPropertiesBlock bodies;
    bodies.SetAt("Batch Header / Company Entry Description", "AchTrans.BatchCompanyEntryDescription = \"PAYROLL\"");
    bodies.SetAt("No Such Label", "this is never used");
    const std::string text = BuildAchScript("' setup\n", static_cast<const char*>(bodies.Pack()), "' base");
    EXPECT_EQ(text.rfind("' setup\n\n\nSub BatchCompanyNameSub \n\n\nEnd Sub\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n\nSub BatchCompanyEntryDescription \nAchTrans.BatchCompanyEntryDescription = "
                        "\"PAYROLL\"\n\nEnd Sub\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("never used"), std::string::npos);
    EXPECT_NE(text.find("Sub DetailDiscretionarySub \n\n\nEnd Sub\n\n' base"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(AchStep, ScriptBodiesOverrideTheBatchAndEntryTexts) {
    CPropertiesBlock bodies;
    bodies.SetAt("Detail Record / Individual Name", "AchTrans.DetailIndividualName = \"Payee \" & AchTrans.ID");
    bodies.SetAt("Batch Header / Company Entry Description", "AchTrans.BatchCompanyEntryDescription = \"NET PAY\"");
    world.setup.discretionaryScripts = static_cast<const char*>(bodies.Pack());
    world.records = {Rec("ACME", "DIRDEP", 10.00, "E7")};
    ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
    const std::string bytes = ReadAll(Final());
    EXPECT_EQ(Entries(bytes)[0].substr(54, 22), "PAYEE E7              ");
    const std::vector<std::string> lines = LinesOf(bytes);
    const std::string header = lines[1];
    ASSERT_EQ(header[0], '5');
    // Without overrides of their own, the company's name and its federal number behind "1".
    EXPECT_EQ(header.substr(4, 16), "ACME, BAKERY INC");
    EXPECT_EQ(header.substr(40, 10), "1941234567");
    EXPECT_EQ(header.substr(53, 10), "NET PAY   ");
}

// An entry's name (here the company's, the default) with accented Windows-1252 letters, small or
// capital, keeps every letter as its plain capital; an identification number stored with leading
// blanks is written without them.
TEST_F(AchStep, EntryNamesKeepTheirAccentedLettersAndIdsLoseLeadingBlanks) {
    const struct {
        const char* name;
        const char* written;
    } cases[] = {{"CAF\xC9 M\xDCLLER", "CAFE MULLER"}, {"Caf\xE9 M\xFCller", "CAFE MULLER"}, {"Pe\xF1" "a", "PENA"}};
    for (const auto& c : cases) {
        world.companies["ACME"].name = c.name;
        world.records = {Rec("ACME", "DIRDEP", 10.00, "   1001")};
        ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
        const std::string entry = Entries(ReadAll(Final())).at(0);
        EXPECT_EQ(entry.substr(54, 22), c.written + std::string(22 - std::strlen(c.written), ' ')) << c.name;
        EXPECT_EQ(entry.substr(39, 15), "1001           ") << c.name;
        fs::remove(Final());
    }
}

TEST_F(AchStep, AScriptThatDoesNotLoadFailsTheFirstBatchAndLeavesNoFile) {
    CPropertiesBlock bodies;
    bodies.SetAt("Detail Record / Individual Name", "If Then Else");
    world.setup.discretionaryScripts = static_cast<const char*>(bodies.Pack());
    world.records = {Rec("ACME", "DIRDEP", 10.00)};
    EXPECT_FALSE(Run());
    const std::vector<std::string> errors = log.Only('E');
    ASSERT_GE(errors.size(), 5u) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(log.Only('W').front(), "Unable to load discretionary scripts!");
    EXPECT_EQ(std::vector<std::string>(errors.end() - 3, errors.end()),
              (std::vector<std::string>{"Error setting ACH data into scripting engine!", "Error Doing Batch Header",
                                        "Nothing added to the GL."}));
    EXPECT_EQ(world.saves, 0);
    ExpectNoFile();
}

TEST_F(AchStep, NoScriptRunner) {
    world.noRunner = true;
    world.records = {Rec("ACME", "DIRDEP", 10.00)};
    EXPECT_FALSE(Run());
    EXPECT_EQ(log.Only('E').front(), "Unable to create an instance of the script runner");
    ExpectNoFile();
}

// ------------------------------------------------------------------- failures leave nothing

TEST_F(AchStep, ACompanyThatCannotBeLoadedFailsItsBatch) {
    world.records = {Rec("ACME", "DIRDEP", 10.00), Rec("GONE", "DIRDEP", 20.00)};
    EXPECT_FALSE(Run());
    const std::vector<std::string> errors = log.Only('E');
    EXPECT_EQ(errors, (std::vector<std::string>{"Unable to load company GONE", "Error Doing Batch Header",
                                                "Nothing added to the GL."}));
    EXPECT_EQ(log.Only('W'), (std::vector<std::string>{"Couldn't create batch and entry records!"}));
    EXPECT_TRUE(world.posted.empty());
    ExpectNoFile();
}

TEST_F(AchStep, EndingsWithoutAFile) {
    // An unknown setup: its two errors, and no file is even begun.
    world.setupMissing = true;
    EXPECT_FALSE(Run());
    EXPECT_EQ(log.Only('E'),
              (std::vector<std::string>{"Couldn't use ach setup 'MAIN': there is no ACH set-up 'MAIN' (SAchSetup)",
                                        "File will not be created.  You may recreate the ACH file by selecting the "
                                        "ACH batch, 'BATCH-1', and pressing the 'Recreate File'"}));
    ExpectNoFile();

    // An empty batch: a warning and no file (a header alone is no file a bank accepts).
    world.setupMissing = false;
    log.lines.clear();
    EXPECT_TRUE(Run());
    EXPECT_EQ(log.Only('W'), (std::vector<std::string>{"No ACH records in batch"}));
    EXPECT_EQ(world.saves, 0);
    ExpectNoFile();

    // A database that refuses the file's row: the file is taken away again.
    world.records = {Rec("ACME", "DIRDEP", 10.00)};
    world.failSave = true;
    log.lines.clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(log.Only('E'), (std::vector<std::string>{"database is locked", "Error saving Ach filename."}));
    ExpectNoFile();

    // An output folder that does not exist.
    world.failSave = false;
    world.setup.outputDirectory = (dir / "missing").string();
    log.lines.clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(log.Only('E').front(), "Unable to open output file: " + (dir / "missing").string() + "\\bureau.ach\n");
    ExpectNoFile();
}

TEST_F(AchStep, AnEntryTheFileCannotCarryFailsTheRun) {
    AchRecord bad = Rec("ACME", "DIRDEP", 10.00);
    bad.transit_ = "12345";  // not nine digits
    world.records = {Rec("ACME", "DIRDEP", 10.00), bad};
    EXPECT_FALSE(Run());
    const std::vector<std::string> errors = log.Only('E');
    ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(log.lines);
    // The refusal names the entry at fault: its receiver and account.
    EXPECT_EQ(errors[0], "Refused the entry of E1 (ACME BAKERY INC): account 5550001: receiving DFI identification "
                         "\"12345\" is not nine digits");
    EXPECT_EQ(errors[1], "Error doing batch detail.");
    ExpectNoFile();
}

// Imported transfers whose bank numbers no bank would take fail the run naming the employee and
// the account; no file is left and nothing of the batch is saved.
TEST_F(AchStep, BankNumbersABankWouldRejectFailTheRunNamingTheEntry) {
    const struct {
        const char* what;
        const char* transit;
        const char* account;
        std::vector<std::string> named;
    } cases[] = {
        {"empty routing", "", "5550001", {"account 5550001: receiving DFI identification \"\" is not nine digits (line D-LINE-42)"}},
        {"check digit", "121000359", "5550001", {"121000359", "of E42", "(line D-LINE-42)", "5550001"}},
        {"no account", "121000358", "", {"of E42", "account <none>: account number is missing"}},
        {"twenty characters", "121000358", "12345678901234567890", {"account 12345678901234567890", "of E42", "17"}},
    };
    for (const auto& c : cases) {
        AchRecord bad = Rec("ACME", "DIRDEP", 10.00, "E42");
        bad.sourceGuid_ = "D-LINE-42";
        bad.transit_ = c.transit;
        bad.account_ = c.account;
        world.records = {Rec("ACME", "DIRDEP", 20.00), bad};
        log.lines.clear();
        EXPECT_FALSE(Run()) << c.what;
        const std::vector<std::string> errors = log.Only('E');
        ASSERT_FALSE(errors.empty()) << c.what;
        for (const std::string& n : c.named)
            EXPECT_NE(errors[0].find(n), std::string::npos) << c.what << ": " << errors[0];
        EXPECT_EQ(world.saves, 0) << c.what;
        ExpectNoFile();
    }
}

// The file header carries the modifier the world gives for the immediate origin, the creation
// day and the batch; when the day's modifiers are used up the run fails and writes no file.
TEST_F(AchStep, TheFileIdModifierComesFromTheWorld) {
    world.records = {Rec("ACME", "DIRDEP", 10.00)};
    world.modifier = "C";
    ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(LinesOf(ReadAll(Final()))[0].substr(33, 1), "C");
    ExpectSound();
    ASSERT_EQ(world.modifierAsks.size(), 1u);
    EXPECT_EQ(world.modifierAsks[0].substr(0, 11), "1941234567|");
    EXPECT_EQ(world.modifierAsks[0].substr(world.modifierAsks[0].size() - 8), "|BATCH-1");

    // A destination bank whose routing number fails its check digit: no file, no modifier taken.
    std::filesystem::remove(Final());
    world.setup.immediateDestination = "121000359";
    world.modifierAsks.clear();
    log.lines.clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(log.Only('E').front(),
              "The immediate destination \"121000359\" of ACH setup 'MAIN' is not a routing number whose check digit "
              "holds.");
    EXPECT_TRUE(world.modifierAsks.empty());
    ExpectNoFile();

    world.setup.immediateDestination = "091000019";
    world.modifiersUsedUp = true;
    log.lines.clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(log.Only('E').front(), "All 36 file ID modifiers are taken");
    ExpectNoFile();
}

TEST_F(AchStep, OmittedOffsetEntries) {
    world.setup.omitOffsetEntries = 1;
    AchRecord offset = Rec("ACME", "DIRDEP", -30.00, "OFF");
    offset.skipFlag_ = 1;
    world.records = {Rec("ACME", "DIRDEP", 10.00, "E1"), offset, Rec("ACME", "DIRDEP", 20.00, "E2")};
    ASSERT_TRUE(Run());
    EXPECT_EQ(Entries(ReadAll(Final())).size(), 2u);
    EXPECT_EQ(world.savedTraces.count("G-ACME-DIRDEP-OFF"), 0u);
}

TEST_F(AchStep, IatEntriesCarryTheOriginatorAndTheReceiverAbroad) {
    world.setup.iatEnabled = 1;
    world.setup.originatingDfi = "07100003";
    world.companies["ACME"].address2 = "Suite 4";
    world.companies["ACME"].zip = "93701-1234";
    world.receiver = {"001000012", "", "Banque du Nord", "12 rue Haute", "Quebec", "qc", "g1r-4p5"};
    AchRecord abroad = Rec("ACME", "DIRDEP", 250.00, "E9");
    abroad.country_ = "CA";
    abroad.currency = "CAD";
    world.records = {Rec("ACME", "DIRDEP", 10.00, "E1"), abroad};
    ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
    ExpectSound();
    const std::string bytes = ReadAll(Final());
    EXPECT_EQ(BatchClasses(bytes), (std::vector<std::string>{"PPD", "IAT"}));
    EXPECT_EQ(world.receiverAsks, (std::vector<std::string>{"ACME|E9|5550001|CA"}));
    for (const char* text : {"1 MAIN ST SUITE 4", "FRESNO*CA", "937011234", "BANQUE DU NORD", "12 RUE HAUTE",
                             "QUEBEC*QC", "G1R4P5"})
        EXPECT_NE(bytes.find(text), std::string::npos) << text;
}

// ------------------------------------------------------------------------------ ledger postings

std::vector<std::string> Postings(const FakeWorld& w) {
    std::vector<std::string> out;
    for (const SbglPosting& p : w.posted) {
        std::ostringstream s;
        s << p.kind << " " << p.transferGuid << " " << p.account << " " << p.amount;
        out.push_back(s.str());
    }
    return out;
}

TEST_F(AchStep, TransferImpoundsByDiscretionary) {
    struct Case {
        const char* discretionary;
        long postingFlag;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {
        {"Billing", 1, {"BillingImpound", "BillingImpound", "BillingImpound"}},
        {"Billing", 0, {}},
        {"Paychecks", 1, {"TrustImpound", "TrustImpound", "TrustImpound"}},
        {"WC", 1, {"WCImpound", "WCImpound", "WCImpound"}},
        {"DirDep-Ded", 1, {"DirDepImpound", "DirDepImpound", "DirDepImpound"}},
        {"Tax", 1, {"TaxImpound", "TaxImpound", "TaxImpound"}},
        {"Other", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.discretionary) + " " + std::to_string(c.postingFlag));
        world.accounts = {{"SB-TRUST", c.postingFlag}};
        world.posted.clear();
        world.records.clear();
        for (double amount : {10.00, 20.50, 30.25}) {
            AchRecord r = Rec("ACME", "Transfer", amount, "T" + std::to_string(world.records.size()));
            r.discretionary = c.discretionary;
            r.accountId = "SB-TRUST";
            r.achMemo = "42";
            world.records.push_back(r);
        }
        log.lines.clear();
        ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
        std::vector<std::string> kinds;
        for (const SbglPosting& p : world.posted) kinds.push_back(p.kind);
        EXPECT_EQ(kinds, c.kinds);
        if (!c.kinds.empty()) {
            EXPECT_DOUBLE_EQ(world.posted[1].amount, 20.50);
            EXPECT_EQ(world.posted[1].transferGuid, "G-ACME-Transfer-T1");
        }
        if (c.kinds.size() == 3 && c.kinds[0] == "BillingImpound") {
            EXPECT_EQ(world.posted[0].memo, 42);
        }
        EXPECT_TRUE(log.Only('I').empty() && log.Only('W').empty()) << ::testing::PrintToString(log.lines);
        fs::remove(Final());
    }
}

TEST_F(AchStep, ATransferOnAClientAccountIsNotPosted) {
    AchRecord r = Rec("ACME", "Transfer", 75.00);
    r.discretionary = "Billing";
    r.accountId = "CLIENT-CHK";
    world.records = {r};
    ASSERT_TRUE(Run());
    EXPECT_TRUE(world.posted.empty());
    EXPECT_EQ(log.Only('I'),
              (std::vector<std::string>{
                  "Account 'CLIENT-CHK' is not a Service Bureau bank account, no SBGL entry will be added.",
                  "    Details:  Co: 'ACME',  Entry description: 'Transfer',  Date '12/15/2026',  Amount 75.00"}));
}

TEST_F(AchStep, FailedPostingsWarnWithTheirOwnTexts) {
    world.accounts = {{"SB-TRUST", 1}};
    world.failingKinds = {"WCImpound", "DirDepImpound"};
    AchRecord wc = Rec("ACME", "Transfer", 12.34, "W");
    wc.discretionary = "WC";
    wc.accountId = "SB-TRUST";
    AchRecord dd = Rec("ACME", "Transfer", 5.00, "D");
    dd.discretionary = "DirDep";
    dd.accountId = "SB-TRUST";
    world.records = {wc, dd};
    ASSERT_TRUE(Run());
    EXPECT_EQ(log.Only('W'), (std::vector<std::string>{"Couldn't add workers' compensation impound to general ledger!",
                                                      "Account 'SB-TRUST', Amount : 12.34",
                                                      "Couldn't add dir dep impound to general ledger!",
                                                      "Account 'SB-TRUST', Amount : 5.00"}));
    ExpectSound();  // ledger failures never stop the file
}

TEST_F(AchStep, DirectDepositsSentSumIntoOneCashEntryPerCompanyPayrollDateAndAccount) {
    world.accounts = {{"SB-DD", 1}};
    AchRecord off1 = Rec("ACME", "DirDep", -30.00, "OFF1");
    off1.skipFlag_ = 1;
    off1.accountId = "SB-DD";
    AchRecord off2 = Rec("ACME", "DirDep", -5.25, "OFF2");
    off2.skipFlag_ = 1;
    off2.accountId = "SB-DD";
    off2.discretionary = "second";
    AchRecord second = Rec("ACME", "DirDep", 5.25, "E3");
    second.discretionary = "second";
    AchRecord capitals = Rec("ACME", "DIRDEP", 99.00, "E4");  // not "DirDep": no posting
    world.offsets["ACME|DIRDEP"] = "SB-DD";
    world.records = {Rec("ACME", "DirDep", 10.00, "E1"), Rec("ACME", "DirDep", 20.00, "E2"), off1, second, off2,
                     capitals};
    ASSERT_TRUE(Run()) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(Postings(world), (std::vector<std::string>{"DirDepSent G-ACME-DirDep-E1 SB-DD 10",
                                                         "DirDepSent G-ACME-DirDep-E2 SB-DD 20",
                                                         "DirDepSent G-ACME-DirDep-E3 SB-DD 5.25",
                                                         "DirDepSentCash 00000000-0000-0000-0000-000000000000 SB-DD 35.25"}));
    EXPECT_EQ(world.posted.back().calendarId, "ACME-2026-12");
}

TEST_F(AchStep, TaxPaymentOffsetFromItsGroupOrFromTheTransferSetup) {
    world.accounts = {{"SB-TAX", 1}};
    AchRecord off = Rec("ACME", "TAXPAYMENT", -300.00, "OFF");
    off.skipFlag_ = 1;
    off.accountId = "SB-TAX";
    AchRecord t1 = Rec("ACME", "TAXPAYMENT", 100.00, "FED");
    AchRecord t2 = Rec("ACME", "TAXPAYMENT", 200.00, "CA");
    world.records = {t1, off, t2};
    ASSERT_TRUE(Run());
    EXPECT_EQ(Postings(world), (std::vector<std::string>{"TaxPayment G-ACME-TAXPAYMENT-FED SB-TAX 100",
                                                         "TaxPayment G-ACME-TAXPAYMENT-CA SB-TAX 200"}));
    EXPECT_EQ(world.offsetLookups, 0);

    // Without an offset record: one look-up for the group and its six lines once.
    fs::remove(Final());
    world.posted.clear();
    log.lines.clear();
    world.offsets["ACME|TAXPAYMENT"] = "SB-TAX";
    world.records = {t1, t2};
    ASSERT_TRUE(Run());
    EXPECT_EQ(world.offsetLookups, 1);
    EXPECT_EQ(log.Only('I').size(), 6u);
    EXPECT_EQ(log.Only('I')[3], "file or are including fix entries.  We will use the offset account 'SB-TAX'");
    EXPECT_EQ(world.posted.size(), 2u);
}

}  // namespace

// ------------------------------------------------------------- a batch whose file was saved before

// A run for a batch that has its row never writes a second file: it puts the saved bytes in place
// when they are not there, else does nothing; a file that is not the saved one is never replaced.
TEST_F(AchStep, ABatchSavedBeforeGetsThatSameFileOrNothing) {
    const std::string saved = "101 THE SAVED FILE\r\n";
    struct Case {
        const char* what;
        bool published;
        std::string content;
        std::optional<std::string> onDisk;  // what the final name holds before the run
        bool ok;
        std::optional<std::string> after;   // what it holds after
        bool marked;
    } cases[] = {
        {"put in place and recorded so", true, saved, saved, true, saved, false},
        {"put in place, then taken away by the bank's pick-up", true, saved, std::nullopt, true, std::nullopt, false},
        {"saved, killed before it was put in place", false, saved, std::nullopt, true, saved, true},
        {"in place, killed before that was recorded", false, saved, saved, true, saved, true},
        {"its name now holds another file", false, saved, std::string("OTHER"), false, std::string("OTHER"), false},
        {"saved before the bytes were kept, not there", false, "", std::nullopt, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Final());
        if (c.onDisk) {
            std::ofstream(Final(), std::ios::binary) << *c.onDisk;
        }
        world = FakeWorld();
        world.setup.outputDirectory = dir.string();
        world.accounts = {{"SB-TRUST", 1}};
        world.records = {Rec("ACME", "DIRDEP", 10.00)};
        world.written = AchWrittenFile{Final().string(), c.content, c.published};
        log.lines.clear();
        EXPECT_EQ(Run(), c.ok) << ::testing::PrintToString(log.lines);
        EXPECT_EQ(world.saves, 0);
        EXPECT_TRUE(world.posted.empty());
        if (c.after)
            EXPECT_EQ(ReadAll(Final()), *c.after);
        else
            EXPECT_FALSE(fs::exists(Final()));
        EXPECT_EQ(world.marked.size(), c.marked ? 1u : 0u);
        EXPECT_EQ(log.Only('E').empty(), c.ok) << ::testing::PrintToString(log.lines);
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path(), Final()) << "left behind: " << e.path();
    }

    // Asked for explicitly, the batch's file is written again: a new file and row, the same trace
    // numbers, no ledger entries.
    fs::remove(Final());
    world = FakeWorld();
    world.setup.outputDirectory = dir.string();
    world.setup.fileName = "again.ach";
    world.accounts = {{"SB-TRUST", 1}};
    AchRecord t = Rec("ACME", "Transfer", 20.00, "T1");
    t.discretionary = "Billing";
    t.accountId = "SB-TRUST";
    world.records = {Rec("ACME", "DIRDEP", 10.00, "E1"), t};
    world.written = AchWrittenFile{Final().string(), saved, true};
    log.lines.clear();
    ASSERT_TRUE(Run(true)) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(world.saves, 1);
    EXPECT_TRUE(world.posted.empty());
    EXPECT_EQ(world.savedTraces["G-ACME-DIRDEP-E1"], "071000030000001");
    EXPECT_EQ(ReadAll(dir / "again.ach"), world.savedContent);
}

// Only an account that is not the bureau's is the informational line; a database that fails while
// the ledger is posted fails the run, and nothing is saved or put in place.
TEST_F(AchStep, ADatabaseFailureWhileThePostingsAreMadeFailsTheRun) {
    AchRecord r = Rec("ACME", "Transfer", 75.00);
    r.discretionary = "Billing";
    r.accountId = "SB-TRUST";
    world.records = {r};
    world.accountsFail = true;
    EXPECT_FALSE(Run());
    EXPECT_TRUE(log.Only('I').empty()) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(log.Only('E'),
              (std::vector<std::string>{"The general ledger could not be posted: no such table: SBankAccount",
                                        "Nothing added to the GL."}));
    EXPECT_EQ(world.saves, 0);
    EXPECT_TRUE(world.marked.empty());
    ExpectNoFile();
}
