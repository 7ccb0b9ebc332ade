// The ACH file step as a queued job on the home's database (SQLite, or the PostgreSQL server in the
// _pg twin): a worker killed at each point where the file is published (its row committed, the
// file in place, the job not yet recorded) is taken again by the next worker, and the batch ends
// with exactly one file, its one row and one set of ledger entries, and the file passes the
// project's reader and the outside validator. A database failure while the ledger is posted fails
// the job with nothing written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "outside/jobs/queue.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/sql/sql.h"
#include "procpayroll/taxmoney/ach/AchReader.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/run.h"

namespace fs = std::filesystem;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Block(const std::string& batch) {
    CPropertiesBlock block;
    block.SetAt("AchBatch", batch.c_str());
    block.SetAt("AchSetup", "MAIN");
    return static_cast<const char*>(block.Pack());
}

// Runs the outside NACHA validator on a file: its exit status and output.
int OutsideCheck(const fs::path& file, std::string* output) {
    const fs::path out = file.parent_path().parent_path() / "outside.txt";
    const std::string command = "node '" VOSK_ACH_CHECKER "' '" VOSK_ACH_NODE_MODULES "' ach '" + file.string() +
                                "' > '" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    *output = ReadAll(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file passes the project's NACHA reader and the outside validator.
void ExpectSound(const fs::path& file) {
    const std::vector<std::string> problems = vosk::ach::CheckAchFile(ReadAll(file));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    std::string output;
    const int outside = OutsideCheck(file, &output);
    ASSERT_NE(outside, 2) << "the outside validators are not installed (scripts/test.sh installs them): " << output;
    ASSERT_NE(outside, 127) << "node is not installed (scripts/test.sh installs it)";
    EXPECT_EQ(outside, 0) << output;
}

// The file's entry details in their order: the individual's identification number (trailing
// blanks dropped) and the trace number of each.
struct Entry {
    std::string id, trace;
};
std::vector<Entry> Entries(const std::string& bytes) {
    std::vector<Entry> out;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 94 || line[0] != '6') continue;
        std::string id = line.substr(39, 15);
        id.erase(id.find_last_not_of(' ') + 1);
        out.push_back({id, line.substr(79, 15)});
    }
    return out;
}

class AchRetake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(vosk::fixtures::RegisterComponents());
        const vosk::test::RunResult reg =
            vosk::test::RunProgram(VOSK_REGSVR_PATH, {VOSK_PROCPAYROLL_PATH}, home.path() + "/regsvr.out");
        ASSERT_EQ(reg.status, 0) << reg.output;
        out = fs::path(home.path()) / "bank";
        fs::create_directories(out);
        // Three deposits and their offset from the bureau's trust account, which posts to the
        // ledger: three "direct deposit sent" entries and one cash entry.
        RunSql("INSERT INTO Company (co, name) VALUES ('ACO', 'Harbor Light')\n"
               "INSERT INTO SBankAccount (accountId, transit, account, accountType, postGL)\n"
               "VALUES ('SB-TRUST', '322271627', '000987654321', 1, 1)\n"
               "INSERT INTO SAchSetup (setupId, outputDirectory, fileName, immediateDestination,\n"
               "                       immediateDestinationName, immediateOrigin, immediateOriginName, fileIdModifier,\n"
               "                       originatingDFI)\n"
               "VALUES ('MAIN', '" + out.string() + "', '', '091000019', 'FIRST BANK', '1941234567',\n"
               "        'PAYROLL BUREAU', 'A', '091000019')");
        const char* rows[][5] = {{"1", "22", "1001", "E1", "600.00"},
                                 {"2", "32", "1002", "E2", "300.00"},
                                 {"3", "22", "1003", "E3", "125.50"}};
        for (const auto& r : rows)
            RunSql(std::string("INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account,\n"
                               "  identification, name, entrydesc, entryType, discretionary, effectiveDate, amount,\n"
                               "  creditAmount, debitAmount, skipFlag)\n"
                               "VALUES ('ACO', 'ACO-1', 'B1', ") +
                   r[0] + ", '" + r[1] + "', '121000248', '" + r[2] + "', '" + r[3] + "', 'Payee " + r[3] +
                   "', 'DirDep', 'Pay', '', '2024-01-19', " + r[4] + ", " + r[4] + ", 0, 0)");
        RunSql("INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account,\n"
               "  identification, name, entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount,\n"
               "  debitAmount, skipFlag, accountID)\n"
               "VALUES ('ACO', 'ACO-1', 'B1', 4, '27', '322271627', '000987654321', 'OFFSET', 'Harbor Light',\n"
               "  'DirDep', 'Pay', '', '2024-01-19', 1025.50, 0, 1025.50, 1, 'SB-TRUST')");
    }

    std::string Submit(const std::string& batch) {
        vosk::jobs::JobQueue queue("");
        vosk::jobs::SubmitRequest request;
        request.jobClass = "VoskProcPayroll.CreateAch";
        request.co = "ACO";
        request.properties = Block(batch);
        return queue.Submit(request);
    }

    // One worker that takes the runnable jobs and stops; with `killAt`, the step ends its
    // process at that point.
    vosk::test::RunResult Worker(const std::string& killAt = "") {
        if (!killAt.empty()) ::setenv("VOSK_KILL_POINT", killAt.c_str(), 1);
        vosk::test::RunResult r =
            vosk::test::RunProgram(VOSK_JOB_PATH, {"--worker", "--once"}, home.path() + "/worker.out");
        ::unsetenv("VOSK_KILL_POINT");
        return r;
    }

    // The step run on `batch` as a job by one worker, to its end: the file its row names.
    void RunToFile(const std::string& batch, fs::path* file) {
        const std::string job = Submit(batch);
        const vosk::test::RunResult run = Worker();
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(QueryText("SELECT state FROM SJob WHERE job = '" + job + "'"), "complete");
        *file = QueryText("SELECT achFileName FROM CAchTransfersFile WHERE achBatch = '" + batch + "'");
    }

    // Every file in the bank folder, hidden ones (a partial file) too.
    std::vector<fs::path> Files() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path());
        return files;
    }

    vosk::fixtures::TestHome home;
    fs::path out;
};

TEST_F(AchRetake, AWorkerKilledAtEachPublicationPointLeavesOneFileWithItsRow) {
    for (const char* point : {"AchFile.Saved", "AchFile.Published", "AchFile.Recorded"}) {
        SCOPED_TRACE(point);
        RunSql("DELETE FROM CAchTransfersFile\nDELETE FROM SBGLEntry\nUPDATE CAchTransfers SET traceNumber = NULL");
        for (const fs::path& f : Files()) fs::remove(f);

        const std::string job = Submit("B1");
        const vosk::test::RunResult killed = Worker(point);
        ASSERT_EQ(killed.status, 137) << "the worker was not ended at " << point << ": " << killed.output;
        ASSERT_EQ(QueryText("SELECT state FROM SJob WHERE job = '" + job + "'"), "running");

        const vosk::test::RunResult retake = Worker();
        ASSERT_EQ(retake.status, 0) << retake.output;
        EXPECT_EQ(QueryText("SELECT state FROM SJob WHERE job = '" + job + "'"), "complete");
        EXPECT_EQ(QueryText("SELECT tries FROM SJob WHERE job = '" + job + "'"), "2");

        // One file, under the name its one row gives, holding the bytes the row keeps.
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAchTransfersFile WHERE achBatch = 'B1'"), "1");
        EXPECT_EQ(QueryText("SELECT published FROM CAchTransfersFile WHERE achBatch = 'B1'"), "1");
        const std::string name = QueryText("SELECT achFileName FROM CAchTransfersFile WHERE achBatch = 'B1'");
        const std::vector<fs::path> files = Files();
        ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
        EXPECT_EQ(files[0].string(), name);
        const std::string bytes = ReadAll(files[0]);
        EXPECT_EQ(bytes, QueryText("SELECT content FROM CAchTransfersFile WHERE achBatch = 'B1'"));

        // Its entries and the trace numbers the transfers were given; the ledger once.
        ExpectSound(files[0]);
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAchTransfers WHERE traceNumber IS NULL"), "0");
        EXPECT_EQ(QueryText("SELECT MIN(traceNumber) + '-' + MAX(traceNumber) FROM CAchTransfers"),
                  "091000010000001-091000010000004");
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry WHERE entryType = 'DDSent'"), "3");
        EXPECT_EQ(QueryText("SELECT SUM(amount) FROM SBGLEntry WHERE entryType = 'DDCash'"), "1025.5");

        // A further run of the step writes nothing.
        const std::string again = Submit("B1");
        ASSERT_EQ(Worker().status, 0);
        EXPECT_EQ(QueryText("SELECT state FROM SJob WHERE job = '" + again + "'"), "complete");
        EXPECT_EQ(Files().size(), 1u);
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAchTransfersFile"), "1");
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry"), "4");
    }
}

// A database that fails while the ledger is posted (the bureau's accounts cannot be read) fails the
// job: no file, no row, no trace number, no ledger entry; it is not taken for "not a bureau
// account".
TEST_F(AchRetake, ADatabaseFailureInTheLedgerPassFailsTheJobWithNothingWritten) {
    RunSql("DROP TABLE SBankAccount");
    const std::string job = Submit("B1");
    ASSERT_EQ(Worker().status, 0);
    EXPECT_EQ(QueryText("SELECT state FROM SJob WHERE job = '" + job + "'"), "failed");
    const std::string log = QueryText("SELECT COUNT(*) FROM SJobLog WHERE job = '" + job +
                                      "' AND text LIKE 'The general ledger could not be posted: %'");
    EXPECT_EQ(log, "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJobLog WHERE job = '" + job +
                        "' AND text LIKE '%is not a Service Bureau bank account%'"),
              "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAchTransfersFile"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAchTransfers WHERE traceNumber IS NOT NULL"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry"), "0");
    EXPECT_TRUE(Files().empty()) << ::testing::PrintToString(Files());
}

// Each transfer keeps the trace number its entry carries in the file: the entries of one payroll
// share a sequence number and come in the order of their keys, which here is not the order they
// were added in; an offset the set-up leaves out of the file has none.
TEST_F(AchRetake, EachTransferKeepsTheTraceNumberOfItsEntry) {
    RunSql("DELETE FROM CAchTransfers\n"
           "INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification,\n"
           "  name, entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount, debitAmount, skipFlag,\n"
           "  accountID, guidfield)\n"
           "VALUES ('ACO', 'ACO-1', 'B7', 1, '22', '121000248', '1001', 'E1', 'Payee E1', 'DirDep', 'Pay', '',\n"
           "        '2024-01-19', 600, 600, 0, 0, NULL, '0000000C-0000-0000-0000-000000000001'),\n"
           "       ('ACO', 'ACO-1', 'B7', 1, '32', '121000248', '1002', 'E2', 'Payee E2', 'DirDep', 'Pay', '',\n"
           "        '2024-01-19', 300, 300, 0, 0, NULL, '0000000a-0000-0000-0000-000000000002'),\n"
           "       ('ACO', 'ACO-1', 'B7', 1, '22', '121000248', '1003', 'E3', 'Payee E3', 'DirDep', 'Pay', '',\n"
           "        '2024-01-19', 125.5, 125.5, 0, 0, NULL, '0000000B-0000-0000-0000-000000000003'),\n"
           "       ('ACO', 'ACO-1', 'B7', 2, '27', '322271627', '000987654321', 'OFFSET', 'Harbor Light', 'DirDep',\n"
           "        'Pay', '', '2024-01-19', 1025.5, 0, 1025.5, 1, 'SB-TRUST', '00000001-0000-0000-0000-000000000004')");
    struct Case {
        int omitOffsets;
        const char* traces;  // identification and trace number of each transfer, in the file's order
    } cases[] = {{0, "E2 091000010000001\nE3 091000010000002\nE1 091000010000003\nOFFSET 091000010000004"},
                 {1, "E2 091000010000001\nE3 091000010000002\nE1 091000010000003\nOFFSET -"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.omitOffsets);
        RunSql("DELETE FROM CAchTransfersFile\nDELETE FROM SBGLEntry\nUPDATE CAchTransfers SET traceNumber = NULL\n"
               "UPDATE SAchSetup SET omitOffsetEntries = " + std::to_string(c.omitOffsets));
        for (const fs::path& f : Files()) fs::remove(f);
        fs::path file;
        ASSERT_NO_FATAL_FAILURE(RunToFile("B7", &file));
        std::string saved;
        for (const char* id : {"E2", "E3", "E1", "OFFSET"})
            saved += std::string(saved.empty() ? "" : "\n") + id + " " +
                     QueryText(std::string("SELECT ISNULL(traceNumber, '-') FROM CAchTransfers WHERE achBatch = 'B7' "
                                           "AND identification = '") + id + "'");
        EXPECT_EQ(saved, c.traces);
        // The file's entries, in their order: the individual's number and the trace number.
        std::string inFile;
        for (const Entry& e : Entries(ReadAll(file))) inFile += (inFile.empty() ? "" : "\n") + e.id + " " + e.trace;
        const std::string entries = c.omitOffsets ? std::string(c.traces).substr(0, std::string(c.traces).rfind('\n'))
                                                  : std::string(c.traces);
        EXPECT_EQ(inFile, entries);
        ExpectSound(file);
    }
}

// The batch's values reach the file as they are stored: an addendum with letters beyond ASCII
// (written in the step's code page, held in UTF-8, read back in the code page and folded by the
// writer), amounts to the cent, an empty addendum, and an effective date with a time late in the
// day, which stays that day.
TEST_F(AchRetake, TheBatchsTextsAmountsAndDatesReachTheFileAsStored) {
    RunSql("DELETE FROM CAchTransfers\n"
           "INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification,\n"
           "  name, entrydesc, entryType, discretionary, addendum, effectiveDate, amount, creditAmount, debitAmount,\n"
           "  skipFlag, accountID, guidfield)\n"
           "VALUES ('ACO', 'ACO-1', 'B8', 1, '22', '121000248', '1001', 'E1', 'Payee E1', 'DirDep', 'Pay', '',\n"
           "        'Caf\xE9 Nu\xF1" "ez', '2024-01-19 23:59:59.997', 0.29, 0.29, 0, 0, NULL,\n"
           "        '00000001-0000-0000-0000-000000000001'),\n"
           "       ('ACO', 'ACO-1', 'B8', 1, '32', '121000248', '1002', 'E2', 'Payee E2', 'DirDep', 'Pay', '', NULL,\n"
           "        '2024-01-19 23:59:59.997', 1234567.89, 1234567.89, 0, 0, NULL, '00000001-0000-0000-0000-000000000002'),\n"
           "       ('ACO', 'ACO-1', 'B8', 2, '27', '322271627', '000987654321', 'OFFSET', 'Harbor Light', 'DirDep',\n"
           "        'Pay', '', NULL, '2024-01-19 23:59:59.997', 1234568.18, 0, 1234568.18, 1, 'SB-TRUST',\n"
           "        '00000001-0000-0000-0000-000000000003')");
    fs::path file;
    ASSERT_NO_FATAL_FAILURE(RunToFile("B8", &file));
    ExpectSound(file);
    const std::string bytes = ReadAll(file);
    // Each batch header's effective date; each entry's number and amount, and its addendum.
    std::string seen;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 94) continue;
        if (line[0] == '5') seen += "batch " + line.substr(69, 6) + "\n";
        if (line[0] == '6') seen += line.substr(39, 6) + line.substr(29, 10) + "\n";
        if (line[0] == '7') seen += "  " + line.substr(3, 12) + "|\n";
    }
    EXPECT_EQ(seen,
              "batch 240119\n"
              "E1    0000000029\n"
              "  Cafe Nunez  |\n"
              "E2    0123456789\n"
              "OFFSET0123456818\n");
}

// The file lists a batch's entries as the database orders its transfers: by sequence number (none
// first), then by key, letters without regard to case; keys of other characters too (braces,
// underscores), whose order the database's collation decides.
TEST_F(AchRetake, ABatchIsWrittenInTheDatabasesOrderOfSequenceAndKey) {
    const struct {
        const char* name;
        const char* rows;  // (seq, key, identification) of each deposit
        const char* order;
    } cases[] = {
        {"GUIDs",
         "(2, 'a0000000-0000-0000-0000-000000000001', 'E1'), (NULL, 'B0000000-0000-0000-0000-000000000002', 'E2'),\n"
         "(1, 'B0000000-0000-0000-0000-000000000003', 'E3'), (1, 'a9000000-0000-0000-0000-000000000004', 'E4'),\n"
         "(1, '0A000000-0000-0000-0000-000000000005', 'E5')",
         "E2 E5 E4 E3 E1"},
        {"other keys",
         "(1, 'k_1', 'E1'), (1, 'K-1', 'E2'), (1, '{k1}', 'E3'), (1, 'k1', 'E4'), (NULL, 'K 2', 'E5')", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& f : Files()) fs::remove(f);
        RunSql(std::string("DELETE FROM CAchTransfers\nDELETE FROM CAchTransfersFile\nDELETE FROM SBGLEntry\n"
                           "INSERT INTO CAchTransfers (seq, guidfield, identification, co, calendarId, achBatch, transCode,\n"
                           "  transit, account, name, entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount,\n"
                           "  debitAmount, skipFlag)\n"
                           "SELECT v.s, v.g, v.i, 'ACO', 'ACO-1', 'B6', '22', '121000248', v.i, 'Payee', 'DirDep', 'Pay', '',\n"
                           "  '2024-01-19', 10, 10, 0, 0 FROM (VALUES ") +
               c.rows + ") AS v (s, g, i)");
        std::string expected = c.order ? c.order : "";
        if (!c.order) {
            CKVTDatabase db(vosk::sql::kDefaultDsn);
            CKVTRecordset rs(&db);
            rs.Open("SELECT identification FROM CAchTransfers WHERE achBatch = 'B6' ORDER BY seq, guidfield");
            for (; !rs.IsEOF(); rs.MoveNext()) {
                CString id;
                rs.GetFieldValue(static_cast<short>(0), id);
                expected += (expected.empty() ? "" : " ") + std::string(id.GetString());
            }
        }
        fs::path file;
        ASSERT_NO_FATAL_FAILURE(RunToFile("B6", &file));
        std::string inFile;
        for (const Entry& e : Entries(ReadAll(file))) inFile += (inFile.empty() ? "" : " ") + e.id;
        EXPECT_EQ(inFile, expected);
        ExpectSound(file);
    }
}

// A batch of more entries than one statement saves (here 301 and their offset, saved in
// statements of 256, 32, 8, 4 and 2 rows): every entry's transfer keeps that entry's trace
// number, and no transfer has one the file does not show.
TEST_F(AchRetake, ABatchOfManyEntriesKeepsEveryEntrysTraceNumber) {
    RunSql("DELETE FROM CAchTransfers\n"
           "INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification,\n"
           "  name, entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount, debitAmount, skipFlag)\n"
           "SELECT 'ACO', 'ACO-1', 'B9', 1, '22', '121000248', CAST(1000 + n.i AS varchar(10)),\n"
           "  'E' + CAST(n.i AS varchar(10)), 'Payee', 'DirDep', 'Pay', '', '2024-01-19', 10, 10, 0, 0\n"
           "FROM (SELECT a.d + 10 * b.d + 100 * c.d AS i FROM\n"
           "  (VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) AS a (d) CROSS JOIN\n"
           "  (VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) AS b (d) CROSS JOIN\n"
           "  (VALUES (0), (1), (2), (3)) AS c (d)) AS n WHERE n.i < 301\n"
           "INSERT INTO CAchTransfers (co, calendarId, achBatch, seq, transCode, transit, account, identification,\n"
           "  name, entrydesc, entryType, discretionary, effectiveDate, amount, creditAmount, debitAmount, skipFlag,\n"
           "  accountID)\n"
           "VALUES ('ACO', 'ACO-1', 'B9', 2, '27', '322271627', '000987654321', 'OFFSET', 'Harbor Light', 'DirDep',\n"
           "        'Pay', '', '2024-01-19', 3010, 0, 3010, 1, 'SB-TRUST')");
    fs::path file;
    ASSERT_NO_FATAL_FAILURE(RunToFile("B9", &file));
    ExpectSound(file);
    // The file's entries (the individual's number and the trace number) beside the transfers.
    const std::vector<Entry> entries = Entries(ReadAll(file));
    ASSERT_EQ(entries.size(), 302u);
    std::string pairs;
    for (const Entry& e : entries) pairs += std::string(pairs.empty() ? "" : ", ") + "('" + e.id + "', '" + e.trace + "')";
    RunSql("CREATE TABLE FileEntry (id varchar(15) NOT NULL, traceNumber varchar(15) NOT NULL)\n"
           "INSERT INTO FileEntry (id, traceNumber) VALUES " + pairs);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAchTransfers a JOIN FileEntry f ON f.id = a.identification\n"
                        "  AND f.traceNumber = a.traceNumber WHERE a.achBatch = 'B9'"),
              "302");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAchTransfers WHERE traceNumber IS NOT NULL"), "302");
}

}  // namespace
