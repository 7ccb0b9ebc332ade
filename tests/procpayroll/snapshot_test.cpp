// The accrual balance snapshot against stand-in company, calendar entry, employee and accrual code
// records; the company extension is a stand-in class registered for its ProgID, which records
// what it was handed.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry/registry.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using Texts = std::vector<std::string>;

class ExtensionFactory final : public TestClassObject {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        return extension.get()->QueryInterface(riid, ppv);
    }
    Fake extension;
};

std::string Handed(const VARIANT* v) {
    if (v->vt != VT_DISPATCH || !v->pdispVal) return "null";
    return "object";
}

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        entry.Field("calendarId", _variant_t("C1")).Field("accrualsBlocked", _variant_t(LONG(0)));
        calendars.Add(entry);
        employee.Field("ID", _variant_t("100"));
        employees.Add(employee);
        vacation.Field("bcode", _variant_t("VAC"));
        codes.Add(vacation);
        company.Field("co", _variant_t("TST")).Field("IsNewObject", _variant_t(LONG(0)));
        company.Child("Calendars", calendars.get()).Child("Employees", employees.get());
        company.Child("AccrualCodes", codes.get());
        factory.extension.Method("SnapshotAccrualBalances", [this](Args& a, VARIANT*) {
            if (a.size() != 5) return DISP_E_BADPARAMCOUNT;
            snapshots.push_back("employee=" + Handed(a[3]) + " code=" + Handed(a[4]) +
                                " progress=" + Handed(a[2]));
            return snapshotResult;
        });
    }
    void TearDown() override {
        if (cookie) CoRevokeClassObject(cookie);
    }
    void RegisterExtension() {
        static constexpr CLSID kExtension = MakeGuid("9c2e7a10-3b4d-4f5e-8a61-7b8c9d0e1f23");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "VuvEvevaderiz.CompanyExtension\\CLSID", &key), 0);
        const char* text = "{9C2E7A10-3B4D-4F5E-8A61-7B8C9D0E1F23}";
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)),
                  0);
        RegCloseKey(key);
        ASSERT_EQ(CoRegisterClassObject(kExtension, &factory, CLSCTX_INPROC_SERVER, 1, &cookie), S_OK);
    }
    StepRun Run(const std::string& block, const char* co = "TST") {
        FakeSystem system("TST", company.get());
        return RunStep("VoskProcPayroll.SnapshotAccruals", system.get(), co, block);
    }

    vosk::fixtures::TestHome home;
    ExtensionFactory factory;
    DWORD cookie = 0;
    HRESULT snapshotResult = S_OK;
    std::vector<std::string> snapshots;
    Fake entry, employee, vacation, company;
    FakeCollection calendars{"calendarId"}, employees{"ID"}, codes{"bcode"};
};

TEST_F(Snapshot, CapturesWithAndWithoutFilters) {
    RegisterExtension();
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("title"), Texts{"Calendar ID = C1"});
    EXPECT_EQ(run.Texts("info"), (Texts{"No employee id filter specified", "No bcode filter specified"}));
    EXPECT_EQ(run.Texts("action"), Texts{"Capturing accrual balances in EAccrBalanceHistory"});
    EXPECT_EQ(snapshots, Texts{"employee=null code=null progress=object"});
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);

    run = Run(Block({{"CalendarId", "C1"}, {"EmployeeId", "100"}, {"Bcode", "VAC"}}));
    EXPECT_EQ(run.Texts("title"),
              (Texts{"Calendar ID = C1", "Filter by Employee ID = 100", "Filter by Bcode = VAC"}));
    EXPECT_EQ(run.Texts("info"), Texts{});
    EXPECT_EQ(snapshots.back(), "employee=object code=object progress=object");
    EXPECT_EQ(run.code, 0);
}

TEST_F(Snapshot, BlockedEntryHasNothingToCapture) {
    entry.Field("accrualsBlocked", _variant_t(LONG(1)));
    StepRun run = Run(Block({{"CalendarId", "C1"}, {"EmployeeId", "nobody"}}));  // no extension either
    EXPECT_EQ(run.Texts("info"), Texts{"Accruals fully blocked - nothing to do"});
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(snapshots.empty());
}

TEST_F(Snapshot, LookupFailuresEndWithTheirErrors) {
    RegisterExtension();
    StepRun run = Run(Block({{"CalendarId", "C1"}}), "NONE");
    EXPECT_EQ(run.Texts("error"), Texts{"Company number not specified or not found"});
    EXPECT_EQ(run.code, -1);

    run = Run(Block({{"CalendarId", "C1"}, {"EmployeeId", "999"}}));
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Unable to find employee with the requested id: 999");
    EXPECT_EQ(run.hr, E_INVALIDARG);
    EXPECT_FALSE(run.goodbye);

    run = Run(Block({{"CalendarId", "C1"}, {"Bcode", "SICK"}}));
    ASSERT_FALSE(run.Texts("error").empty());
    EXPECT_EQ(run.Texts("error")[0], "Unable to find accrual with the requested bcode: SICK");
    EXPECT_EQ(run.hr, E_INVALIDARG);

    run = Run(Block({{"CalendarId", "C7"}}));
    ASSERT_FALSE(run.Texts("error").empty());
    EXPECT_EQ(run.Texts("error")[0], "Calendar entry not specified or not found");
    EXPECT_TRUE(FAILED(run.hr));
    EXPECT_TRUE(snapshots.empty());
}

// A capture that cannot be made fails the job instead of ending as a success without a result.
TEST_F(Snapshot, NoExtensionOrAFailedCaptureFailsTheJob) {
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.Texts("error").size(), 1u);
    EXPECT_EQ(run.Texts("error")[0].rfind("CSnapshotAccruals: Failed to create Company C# COM extension object (0x", 0),
              0u)
        << run.Texts("error")[0];
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);

    RegisterExtension();
    snapshotResult = E_FAIL;
    run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.Texts("error").size(), 2u);
    EXPECT_EQ(run.Texts("error")[0], "Failed to snapshot accrual balances");
    EXPECT_EQ(run.code, -1);
}

}  // namespace
}  // namespace vosk::test
