// The COM adaptors of the ACH file writer: a transfer record and the system object's CTX
// look-ups reached by member name, as the ACH file step hands them to the writer.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "procpayroll/taxmoney/ach/AchDispatch.h"
#include "procpayroll/taxmoney/ach/AchEntries.h"
#include "procpayroll/taxmoney/ach/CtxEntries.h"
#include "tests/procpayroll/fakes.h"

namespace fs = std::filesystem;
using namespace vosk::ach;
using vosk::test::Args;
using vosk::test::AsText;
using vosk::test::Fake;
using vosk::test::SetObject;

namespace {

std::tm Day() {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 11;
    return t;
}

AchClock Clock() {
    return [] {
        std::tm t = Day();
        t.tm_hour = 9;
        return t;
    };
}

void TransferFields(Fake& t, const char* type, const char* source) {
    t.Field("transCode", _variant_t("22")).Field("transit", _variant_t("091000019"))
        .Field("account", _variant_t("1234 5")).Field("amount", _variant_t(12.5))
        .Field("addendum", _variant_t("")).Field("ID", _variant_t("E1")).Field("name", _variant_t("ANNA"))
        .Field("entryDesc", _variant_t("AGENCY")).Field("entryType", _variant_t(type))
        .Field("country", _variant_t("")).Field("skipFlag", _variant_t(0L))
        .Field("sourceGuid", _variant_t(source)).Field("traceNumber", _variant_t(""))
        .Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
}

fs::path Dir(const char* name) {
    const char* home = std::getenv("VOSK_HOME");
    fs::path dir = fs::path(home ? home : fs::temp_directory_path().string()) / "achcom" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(AchDispatch, TransferRecordIsReadAndWrittenByName) {
    Fake record;
    TransferFields(record, "Pay", "");
    const fs::path dir = Dir("ppd");
    CAchFile file(dir.string(), "a.ach", Clock());
    file.traceNumber = "091000010000000";
    CPPDEntries batch(&file, nullptr);
    ASSERT_TRUE(batch.WriteBatchHeader("PAYROLL", "09100001", Day(), Day()));
    DispatchAchTransfer transfer(record.get());
    ASSERT_TRUE(batch.AddEntry(transfer)) << batch.lastError;
    EXPECT_EQ(record.Text("traceNumber"), "091000010000001");
    EXPECT_EQ(record.CallCount("SaveChanges"), 1);
}

TEST(AchDispatch, CtxLookupsUseTheSystemsFilters) {
    // Records by the filter GetEntity is given; any other filter answers a new (empty) record.
    Fake system, missing, check, account, detail, record;
    missing.Field("IsNewObject", _variant_t(1L));
    check.Field("IsNewObject", _variant_t(0L)).Field("co", _variant_t("DEMO"))
        .Field("accountId", _variant_t("O'NEIL")).Field("remittanceSegments", _variant_t("1*RMR*CS*9**12.50\\"));
    account.Field("IsNewObject", _variant_t(0L)).Field("guidfield", _variant_t("G-CO"));
    detail.Field("IsNewObject", _variant_t(0L)).Field("routingNumber", _variant_t("011401533"))
        .Field("accountNumber", _variant_t("777"));
    std::map<std::string, IDispatch*> byFilter = {
        {"VoskCompany.CMiscCheckHist|Trans = 'P1'", check.get()},
        {"VoskCompany.CBankAccount|accountId = 'O''NEIL' AND co = 'DEMO' ", account.get()},
        {"VoskSystem.SBankAccountDetail|accountguid = 'G-CO'", detail.get()},
    };
    std::vector<std::string> asked;
    system.Method("GetEntity", [&](Args& args, VARIANT* result) {
        // ProgID, filter, mode.
        const std::string key = AsText(args[0]) + "|" + AsText(args[1]);
        asked.push_back(key + "|" + AsText(args[2]));
        const auto it = byFilter.find(key);
        SetObject(result, it == byFilter.end() ? missing.get() : it->second);
        return S_OK;
    });
    TransferFields(record, "ChldSuppCTX", "P1");

    const fs::path dir = Dir("ctx");
    CAchFile file(dir.string(), "c.ach", Clock());
    file.traceNumber = "091000010000000";
    DispatchAchLookups lookups(system.get());
    CCTXEntries batch(&file, &lookups);
    ASSERT_TRUE(batch.WriteBatchHeader("AGENCY", "09100001", Day(), Day()));
    DispatchAchTransfer transfer(record.get());
    ASSERT_TRUE(batch.AddEntry(transfer)) << batch.lastError << ::testing::PrintToString(asked);
    EXPECT_NE(batch.bprSegment.find("*01*011401533*01*777*"), std::string::npos) << batch.bprSegment;
    const std::vector<std::string> expected = {
        "VoskCompany.CAchTransfer|guidfield = 'P1'|512",
        "VoskCompany.CMiscCheckHist|Trans = 'P1'|512",
        "VoskSystem.SBankAccount|accountId = 'O''NEIL'|512",
        "VoskCompany.CBankAccount|accountId = 'O''NEIL' AND co = 'DEMO' |512",
        "VoskSystem.SBankAccountDetail|accountguid = 'G-CO'|512",
    };
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(record.Text("traceNumber"), "091000010000001");
}
