// The accrual engine through the record's Process: the per-check run on a paycheck, the clear with
// transfers, the roll-over into banks, the frequency run on the employee's anniversary, and a run
// that fails leaving nothing behind. Employee 100 (hired 15 March 2021) has a base rate of 20; the
// paycheck and the calendar entry are stand-ins that answer by member name.
#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "employee/accruals/AccrualEngine.h"
#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/database.h"
#include "outside/voskole/internal.h"
#include "outside/kvtmisc/payrolllines.h"
#include "tests/employee/accruals/accrual_world.h"
#include "tests/procpayroll/fakes.h"

namespace vosk::test::accruals {
namespace {

using vosk::test::B;
using vosk::test::Day;
using Rows = std::vector<std::string>;

// Records the lines a run writes.
class Lines : public IKVTProgress {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IKVTProgress) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IKVTProgress*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT put_Min(LONG) override { return S_OK; }
    HRESULT put_Max(LONG) override { return S_OK; }
    HRESULT put_Pos(LONG) override { return S_OK; }
    HRESULT Step() override { return S_OK; }
    HRESULT UpdateTitle(BSTR) override { return S_OK; }
    HRESULT UpdateAction(BSTR) override { return S_OK; }
    HRESULT UpdateItem(BSTR) override { return S_OK; }
    HRESULT UpdateInfo(BSTR t) override { return Keep(info, t); }
    HRESULT AddWarning(BSTR t) override { return Keep(warnings, t); }
    HRESULT AddError(BSTR t) override { return Keep(errors, t); }
    HRESULT AddPopup(BSTR) override { return S_OK; }
    HRESULT Goodbye(LONG) override { return S_OK; }
    HRESULT get_ProgressLevel(LONG* p) override {
        *p = 0;
        return S_OK;
    }
    bool Said(const std::string& line) const { return std::find(info.begin(), info.end(), line) != info.end(); }
    Rows info, warnings, errors;

private:
    static HRESULT Keep(Rows& to, BSTR t) {
        to.push_back(vosk::BstrToAnsi(t));
        return S_OK;
    }
};

class AccrualEngine : public AccrualWorld {
protected:
    void SetUp() override {
        AccrualWorld::SetUp();
        RunSql(
            "UPDATE CAccr SET usageCode = 'EVAC', hoursCode = 'EREG', accrualDateBasis = NULL, maximumHours = 0, "
            "minimumHours = 0, perHourWorked = 1, clearOn = NULL, rollIntoCode = NULL, excessCode = NULL, "
            "maxExcessTransfer = 0, usageOrder = NULL, maxBank = 0, bankMode = NULL, valueAtBaseRate = 0 "
            "WHERE co = 'TST'\n"
            "UPDATE CAccrChart SET perHours = 0, maxAccrued = 0, maxBalance = 0, carryOver = 0 WHERE co = 'TST'\n"
            "DELETE FROM ERate WHERE co = 'TST' AND ID = '100'\nDELETE FROM EAccrBankChange WHERE co = 'TST'\n"
            "INSERT INTO ERate (co, ID, rateCode, rate, ratePer, startDate, endDate) "
            "VALUES ('TST', '100', 'Base', 20, 'H', '2019-01-01', '2100-12-31')");
        ReloadCompany();
        calendar.Field("process", _variant_t(LONG(2024011201))).Field("calendarId", _variant_t("C1"));
        paycheck.Field("beginDate", _variant_t(Day(2024, 1, 1), VT_DATE))
            .Field("endDate", _variant_t(Day(2024, 1, 7), VT_DATE))
            .Field("CheckAttributes", _variant_t(""));
        paycheck.Method("CodeHours", [this](Args& a, VARIANT* r) { return Answer(hoursByCode, a, r); });
        paycheck.Method("CodeAmount", [this](Args& a, VARIANT* r) { return Answer(dollarsByCode, a, r); });
    }

    static HRESULT Answer(const std::map<std::string, double>& values, Args& a, VARIANT* r) {
        auto found = values.find(AsText(a[0]));
        r->vt = VT_R8;
        r->dblVal = found == values.end() ? 0 : found->second;
        return S_OK;
    }

    // The employee's accrual of `bcode` in the list.
    static AccrPtr Find(IKVTCollection* list, const char* bcode, bool mustExist = true) {
        LONG count = 0;
        EXPECT_EQ(list->get_Count(&count), S_OK);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            EXPECT_EQ(list->get_ItemByIx(i, &item), S_OK);
            AccrPtr accrual(EntityPtr(item, false));
            BSTR code = nullptr;
            accrual->get_bcode(&code);
            if (Text(code) == bcode) return accrual;
        }
        if (mustExist) ADD_FAILURE() << "no accrual " << bcode;
        return AccrPtr();
    }

    // The per-check run of `bcode` on the paycheck of 12 January 2024.
    HRESULT PerCheck(const char* bcode = "VAC", int pass = 0, LONG warn = 1, LONG block = 0) {
        CollectionPtr list = Accruals();
        AccrPtr accrual = Find(list, bcode);
        return accrual->Process(block, 0, pass, 3, Day(2024, 1, 12), 0, list,
                                reinterpret_cast<IKVTEntity*>(paycheck.get()),
                                reinterpret_cast<IKVTEntity*>(calendar.get()), &lines, warn);
    }

    // The history rows of `bcode` as "type hours dollars", sorted, as the accrual lists them.
    Rows History(const char* bcode) {
        Rows rows;
        CollectionPtr list = Accruals();
        AccrPtr accrual = Find(list, bcode, false);
        if (!accrual) return rows;
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(accrual->get_History(&raw), S_OK);
        CollectionPtr history(raw, false);
        LONG count = 0;
        EXPECT_EQ(history->get_Count(&count), S_OK);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            EXPECT_EQ(history->get_ItemByIx(i, &item), S_OK);
            EntityPtr row(item, false);
            BSTR type = nullptr;
            double hours = 0, amount = 0;
            row->get_Field(B("TransType"), &type);
            row->get_FieldDouble(B("hours"), &hours);
            row->get_FieldDouble(B("amount"), &amount);
            char text[96];
            std::snprintf(text, sizeof text, "%s %g %g", Text(type).c_str(), hours, amount);
            rows.push_back(text);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The accrual's bank rows as "hours dollars", in effective-date order.
    Rows BankRows() {
        Rows banks;
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(Find(Accruals(), "VAC")->get_BankBalances(&raw), S_OK);
        CollectionPtr rows(raw, false);
        LONG count = 0;
        EXPECT_EQ(rows->get_Count(&count), S_OK);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            EXPECT_EQ(rows->get_ItemByIx(i, &item), S_OK);
            EntityPtr row(item, false);
            double hours = -1, dollars = -1;
            row->get_FieldDouble(B("AvailableHours"), &hours);
            row->get_FieldDouble(B("AvailableDollars"), &dollars);
            char text[64];
            std::snprintf(text, sizeof text, "%g %g", hours, dollars);
            banks.push_back(text);
        }
        return banks;
    }
    static double Stored(const char* bcode, const char* column) {
        return std::stod(QueryText(std::string("SELECT COALESCE(") + column +
                                   ", 0) FROM EAccr WHERE co = 'TST' AND bcode = '" + bcode + "'"));
    }
    // Every balance is explained by its history: the available hours and the banked hours equal
    // the opening balance and the hours of the history rows other than the moves into a bank.
    static void ExpectReconciled(const char* bcode, double opening) {
        const double history = Number(
            std::string("SELECT COALESCE(SUM(hours), 0) FROM EAccrHist WHERE co = 'TST' AND TransType <> '2R' AND "
                        "bcode = '") +
            bcode + "'");
        const double banked = Number(
            std::string("SELECT COALESCE(SUM(AvailableHours), 0) FROM EAccrBankBalance WHERE co = 'TST' AND Bcode = '") +
            bcode + "'");
        EXPECT_NEAR(Stored(bcode, "availableHours") + banked, opening + history, 1e-9) << bcode;
    }
    static double Number(const std::string& sql) { return std::stod(QueryText(sql)); }
    // A number a query answers, as "%g" writes it.
    static std::string Figure(const std::string& sql) {
        char text[40];
        std::snprintf(text, sizeof text, "%g", Number(sql));
        return text;
    }

    Fake paycheck, calendar;
    std::map<std::string, double> hoursByCode, dollarsByCode;
    Lines lines;
};

// 45 hours and 900 dollars worked, at most 40 earning, 0.05 hours an hour; 8 vacation hours
// (160 dollars) used out of 10. The balance is revalued at the base rate of 20 at the end.
TEST_F(AccrualEngine, PerCheckRunTakesUsageAccruesAndSaves) {
    Enrol("VAC", ", rate, overrideRate, availableHours, availableDollars", ", 0.05, 1, 10, 200");
    RunSql("UPDATE CAccr SET maximumHours = 40 WHERE co = 'TST'");
    ReloadCompany();
    hoursByCode = {{"EREG", 45}, {"EVAC", 8}};
    dollarsByCode = {{"EREG", 900}, {"EVAC", 160}};
    ASSERT_EQ(PerCheck(), S_OK);
    EXPECT_EQ(History("VAC"), (Rows{"1U -8 -160", "5E 2 45"}));
    EXPECT_EQ(Stored("VAC", "availableHours"), 4);
    EXPECT_EQ(Stored("VAC", "availableDollars"), 80);
    EXPECT_EQ(Stored("VAC", "usedHours"), 8);
    EXPECT_EQ(Stored("VAC", "usedDollars"), 160);
    EXPECT_EQ(Stored("VAC", "accruedHours"), 2);
    EXPECT_EQ(Figure("SELECT newBalanceHours FROM EAccrHist WHERE co = 'TST' AND TransType = '5E'"), "4");
    EXPECT_EQ(QueryText("SELECT process FROM EAccrHist WHERE co = 'TST' AND TransType = '5E'"), "2024011201");
    EXPECT_EQ(QueryText("SELECT checkSequence FROM EAccrHist WHERE co = 'TST' AND TransType = '5E'"), "3");
    EXPECT_NE(QueryText("SELECT lastAccrueDate FROM EAccr WHERE co = 'TST'"), "");
    EXPECT_TRUE(lines.Said("LOS 33 months"));
    EXPECT_TRUE(lines.Said("Found LOS Chart Entry"));
    ExpectReconciled("VAC", 10);
}

// The chart line's maximum balance of 5 leaves room for 1 hour; its dollars are valued at the
// check's 22.50 an hour (900 dollars over the 40 hours that earn).
TEST_F(AccrualEngine, BalanceLimitOfTheExtensionLowersTheAccrual) {
    Enrol("VAC", ", rate, overrideRate, availableHours, availableDollars", ", 0.25, 1, 4, 80");
    RunSql("UPDATE CAccr SET maximumHours = 40 WHERE co = 'TST'\n"
           "UPDATE CAccrChart SET maxBalance = 5 WHERE co = 'TST'");
    ReloadCompany();
    hoursByCode = {{"EREG", 45}};
    dollarsByCode = {{"EREG", 900}};
    ASSERT_EQ(PerCheck(), S_OK);
    EXPECT_EQ(History("VAC"), (Rows{"1U 0 0", "5E 1 22.5"}));
    EXPECT_EQ(Stored("VAC", "availableHours"), 5);
}

// Hours that make no whole unit of 30 carry over: 20 carried and 45 worked make 2 units, 5 left.
// With a cap of 72 accrued hours and 70 accrued, a fixed 8 hours become 2.
TEST_F(AccrualEngine, UnitsPerHoursWorkedAndTheAccruedMaximum) {
    Enrol("VAC", ", rate, overrideRate, ratePerRemainder", ", 1, 1, 20");
    RunSql("UPDATE CAccrChart SET perHours = 30 WHERE co = 'TST'");
    ReloadCompany();
    hoursByCode = {{"EREG", 45}};
    dollarsByCode = {{"EREG", 900}};
    ASSERT_EQ(PerCheck(), S_OK);
    EXPECT_EQ(History("VAC"), (Rows{"1U 0 0", "5E 2 40"}));
    EXPECT_EQ(Stored("VAC", "ratePerRemainder"), 5);

    RunSql("DELETE FROM EAccr WHERE co = 'TST'\nDELETE FROM EAccrHist WHERE co = 'TST'\n"
           "UPDATE CAccr SET perHourWorked = 0 WHERE co = 'TST'");
    Enrol("VAC", ", rate, overrideRate, accruedHours, maxAccrued", ", 8, 1, 70, 72");
    ReloadCompany();
    ASSERT_EQ(PerCheck(), S_OK);
    EXPECT_EQ(History("VAC"), (Rows{"1U 0 0", "5E 2 40"}));
    EXPECT_EQ(Stored("VAC", "accruedHours"), 72);
    EXPECT_TRUE(lines.Said("MaxAccrued applied - accrued hours reduced by 6.000000"));
}

// An accrual whose code hands its balance on runs in pass 1, every other one in pass 0; pass 2
// runs both. A skipped accrual answers S_FALSE and writes nothing.
TEST_F(AccrualEngine, PassesAndSkips) {
    struct Case {
        const char* rollInto;  // SQL value
        int pass;
        HRESULT result;
    };
    const Case cases[] = {
        {"NULL", 0, S_OK}, {"NULL", 1, S_FALSE}, {"NULL", 2, S_OK},
        {"'SICK'", 0, S_FALSE}, {"'SICK'", 1, S_OK}, {"'SICK'", 2, S_OK},
    };
    for (const Case& c : cases) {
        RunSql("DELETE FROM EAccr WHERE co = 'TST'\nDELETE FROM EAccrHist WHERE co = 'TST'\n"
               "UPDATE CAccr SET rollIntoCode = " + std::string(c.rollInto) + " WHERE co = 'TST'");
        Enrol();
        ReloadCompany();
        lines.info.clear();
        EXPECT_EQ(PerCheck("VAC", c.pass), c.result) << c.rollInto << " " << c.pass;
        EXPECT_EQ(History("VAC").empty(), c.result == S_FALSE) << c.rollInto << " " << c.pass;
        EXPECT_EQ(lines.Said("skipping this pass!"), c.result == S_FALSE) << c.rollInto << " " << c.pass;
    }
    // Not active on the check date; without warnings only the code's line is written.
    RunSql("UPDATE EAccr SET startDate = '2024-02-01' WHERE co = 'TST'\nDELETE FROM EAccrHist WHERE co = 'TST'");
    lines.info.clear();
    EXPECT_EQ(PerCheck("VAC", 2, 0), S_FALSE);
    EXPECT_EQ(lines.info, Rows{"VAC"});
    EXPECT_TRUE(History("VAC").empty());
}

// A calendar-year clear of 50 hours (500 dollars) with a carry-over maximum of 40: 40 hours go to
// the employee's SICK accrual, 5 (the most an excess transfer moves) to XFER, the other 5 are
// dropped. The clearing accrual posts all 50 it gives up; each receiver posts what it receives.
TEST_F(AccrualEngine, ClearTransfersToTheReceivingAccruals) {
    RunSql("UPDATE CAccr SET clearOn = 'Cal', rollIntoCode = 'SICK', excessCode = 'XFER', maxExcessTransfer = 5 "
           "WHERE co = 'TST'\n"
           "INSERT INTO CAccr (co, bcode, description) VALUES ('TST', 'SICK', 'Sick')\n"
           "INSERT INTO CAccr (co, bcode, description) VALUES ('TST', 'XFER', 'Transfer')");
    Enrol("VAC", ", carryOverMaximum, availableHours, availableDollars, lastClearDate", ", 40, 50, 500, '2023-06-30'");
    Enrol("SICK", ", availableHours, availableDollars", ", 2, 20");
    Enrol("XFER");
    ReloadCompany();
    ASSERT_EQ(PerCheck("VAC", 1), S_OK);
    EXPECT_EQ(History("VAC"), (Rows{"1U 0 0", "2C -50 -500", "5E 0 0"}));
    EXPECT_EQ(History("SICK"), (Rows{"3T 40 400"}));
    EXPECT_EQ(History("XFER"), (Rows{"3T 5 50"}));
    EXPECT_EQ(Stored("VAC", "availableHours"), 0);
    EXPECT_EQ(Stored("SICK", "availableHours"), 42);
    EXPECT_EQ(Stored("SICK", "availableDollars"), 420);
    EXPECT_EQ(Stored("XFER", "availableHours"), 5);
    EXPECT_TRUE(lines.Said("Transferring Excess Hours of 5.000000 to XFER."));
    EXPECT_EQ(QueryText("SELECT lastClearDate FROM EAccr WHERE co = 'TST' AND bcode = 'VAC'").substr(0, 10),
              "2024-01-12");
    ExpectReconciled("VAC", 50);
    ExpectReconciled("SICK", 2);
    ExpectReconciled("XFER", 0);

    // Once cleared it is not cleared again this year; without an XFER accrual the excess is only
    // reported.
    RunSql("DELETE FROM EAccr WHERE co = 'TST'\nDELETE FROM EAccrHist WHERE co = 'TST'");
    Enrol("VAC", ", carryOverMaximum, availableHours, availableDollars, lastClearDate", ", 40, 50, 500, '2023-06-30'");
    Enrol("SICK");
    ASSERT_EQ(PerCheck("VAC", 1), S_OK);
    EXPECT_EQ(History("VAC"), (Rows{"1U 0 0", "2C -50 -500", "5E 0 0"}));
    EXPECT_EQ(History("XFER"), Rows{});
    EXPECT_EQ(lines.warnings,
              Rows{"Could not transfer excess hours of 5.000000 to XFER. Employee not setup with code."});
    ASSERT_EQ(PerCheck("VAC", 1), S_OK);
    EXPECT_EQ(History("VAC"), (Rows{"1U 0 0", "1U 0 0", "2C -50 -500", "5E 0 0", "5E 0 0"}));
}

// A plain clear keeps the balance up to the carry-over maximum and posts what it removes as "2C":
// 50 hours (500 dollars) with at most 40 carried keep 40 and clear 10 (100 dollars), and the 3.08
// hours this check accrues come on top; a balance under the maximum, or owed, is kept whole; a
// maximum of 0 carries nothing.
TEST_F(AccrualEngine, PlainClearKeepsTheCarryOver) {
    struct Case {
        double carryOver, available;
        Rows history;
        double availableAfter;
    };
    const Case cases[] = {
        {40, 50, {"1U 0 0", "2C -10 -100", "5E 3.08 0"}, 43.08},
        {40, 30, {"1U 0 0", "2C 0 0", "5E 3.08 0"}, 33.08},
        {0, 50, {"1U 0 0", "2C -50 -500", "5E 3.08 0"}, 3.08},
        {40, -5, {"2C 0 0", "5E 3.08 0"}, -1.92},  // nothing to take the (nil) use from before the clear
    };
    for (const Case& c : cases) {
        RunSql("DELETE FROM EAccr WHERE co = 'TST'\nDELETE FROM EAccrHist WHERE co = 'TST'\n"
               "UPDATE CAccr SET clearOn = 'Cal', perHourWorked = 0 WHERE co = 'TST'");
        Enrol("VAC", ", carryOverMaximum, availableHours, availableDollars, lastClearDate, rate, overrideRate",
              ", " + std::to_string(c.carryOver) + ", " + std::to_string(c.available) + ", " +
                  std::to_string(c.available * 10) + ", '2023-06-30', 3.08, 1");
        ReloadCompany();
        ASSERT_EQ(PerCheck(), S_OK) << c.available;
        EXPECT_EQ(History("VAC"), c.history) << c.carryOver << " " << c.available;
        EXPECT_NEAR(Stored("VAC", "availableHours"), c.availableAfter, 1e-9) << c.available;
        EXPECT_NEAR(Stored("VAC", "availableDollars"), c.availableAfter * 20, 1e-9) << c.available;  // base rate 20
        ExpectReconciled("VAC", c.available);
    }
    EXPECT_TRUE(lines.Said("Accrual is being cleared!"));
}

// A roll-over of 10 hours (100 dollars) into banks of 20 hours (200 dollars) and 15 hours (150
// dollars): with at most 40 banked the first bank gives up 5 hours; with at most 8 both banks are
// emptied and 2 of the 10 rolled hours are cut.
TEST_F(AccrualEngine, RollOverIntoBanks) {
    struct Case {
        double maxBank;
        Rows history;
        Rows banks;  // "hours dollars" in effective-date order
    };
    const Case cases[] = {
        {40, {"1U 0 0", "2C -5 -50", "2R -10 -100", "5E 0 0"}, {"15 150", "15 150", "10 100"}},
        {8, {"1U 0 0", "2C -2 -20", "2C -35 -350", "2R -8 -80", "5E 0 0"}, {"0 0", "0 0", "8 80"}},
    };
    for (const Case& c : cases) {
        RunSql("DELETE FROM EAccr WHERE co = 'TST'\nDELETE FROM EAccrHist WHERE co = 'TST'\n"
               "DELETE FROM EAccrBankBalance WHERE co = 'TST'\nDELETE FROM EAccrBankChange WHERE co = 'TST'\n"
               "UPDATE CAccr SET clearOn = 'Cal', banking = 1, maxBank = " + std::to_string(c.maxBank) +
               " WHERE co = 'TST'\n"
               "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars, "
               "RollOverHours, RollOverDollars) VALUES ('TST', '100', 'VAC', '2022-01-01', 20, 200, 20, 200)\n"
               "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars, "
               "RollOverHours, RollOverDollars) VALUES ('TST', '100', 'VAC', '2023-01-01', 15, 150, 15, 150)");
        Enrol("VAC", ", availableHours, availableDollars, lastClearDate", ", 10, 100, '2023-06-30'");
        ReloadCompany();
        ASSERT_EQ(PerCheck(), S_OK) << c.maxBank;
        EXPECT_EQ(History("VAC"), c.history) << c.maxBank;
        const Rows banks = BankRows();
        EXPECT_EQ(banks, c.banks) << c.maxBank;
        EXPECT_EQ(Stored("VAC", "availableHours"), 0);
        // The "2R" row's balance still counts the hours it moves.
        EXPECT_EQ(Figure("SELECT newBalanceHours FROM EAccrHist WHERE co = 'TST' AND TransType = '2R'"),
                  c.maxBank == 40 ? "40" : "8");
        // Every hour the banks lost is in the history, and noted against its bank for a deletion.
        ExpectReconciled("VAC", 45);
        EXPECT_EQ(Figure("SELECT SUM(hours) FROM EAccrBankChange WHERE co = 'TST' AND process = 2024011201"),
                  c.maxBank == 40 ? "5" : "35");
    }
}

// "RECALCHOURS" values the banks in hours at the employee's hourly rate: for a salaried employee
// (no base rate) his salary of 1,000 a weekly period over its standard 40 hours, 25 an hour. A
// bank of 20 hours holding 400 dollars becomes 16 hours, a "2C" of -4; the 10 rolled hours of 250
// dollars stay 10. With no salary either there is no rate: a warning, and the hours stay as they
// stand.
TEST_F(AccrualEngine, RecalculatedBankHoursOfASalariedEmployee) {
    struct Case {
        double salary;
        Rows history, banks, warnings;
    };
    const Case cases[] = {
        {1000, {"1U 0 0", "2C -4 0", "2R -10 -250", "5E 0 0"}, {"16 400", "10 250"}, {}},
        {0,
         {"1U 0 0", "2R -10 -250", "5E 0 0"},
         {"20 400", "10 250"},
         {"Quill, Ada (100) has no hourly rate: the bank hours of VAC are kept as they stand."}},
    };
    for (const Case& c : cases) {
        lines.warnings.clear();
        RunSql("DELETE FROM EAccr WHERE co = 'TST'\nDELETE FROM EAccrHist WHERE co = 'TST'\n"
               "DELETE FROM EAccrBankBalance WHERE co = 'TST'\n"
               "UPDATE CAccr SET clearOn = 'Cal', banking = 1, maxBank = 100, bankMode = 'RECALCHOURS' "
               "WHERE co = 'TST'\n"
               "UPDATE ERate SET rate = 0, salary = " + std::to_string(c.salary) + " WHERE co = 'TST' AND ID = '100'\n"
               "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) "
               "VALUES ('TST', '100', 'VAC', '2023-01-01', 20, 400)");
        Enrol("VAC", ", availableHours, availableDollars, lastClearDate", ", 10, 250, '2023-06-30'");
        ReloadCompany();
        ASSERT_EQ(PerCheck(), S_OK) << c.salary;
        EXPECT_EQ(History("VAC"), c.history) << c.salary;
        EXPECT_EQ(BankRows(), c.banks) << c.salary;
        EXPECT_EQ(lines.warnings, c.warnings) << c.salary;
        ExpectReconciled("VAC", 30);
    }
}

// Usage with banking, from the available balance or the banks first (base rate 20, banks of 3
// and 5 hours at 20 an hour): by "Bank" 6 hours come out of the banks and leave the available 10;
// by "Available" 15 hours empty the 4 available and both banks and take the balance 3 below zero,
// in one row; by "Bank" without banks 8 hours take the 5 available and the other 3 in a second row.
TEST_F(AccrualEngine, UsageFromTheBalanceAndTheBanks) {
    struct Case {
        const char* order;
        bool banks;
        double available, use;
        Rows history;
        double availableAfter, usedAfter;
        Rows banksAfter;
    };
    const Case cases[] = {
        {"Bank", true, 10, 6, {"1U -6 -120", "5E 0 0"}, 10, 6, {"0 0", "2 40"}},
        {"Available", true, 4, 15, {"1U -15 -300", "5E 0 0"}, -3, 15, {"0 0", "0 0"}},
        {"Bank", false, 5, 8, {"1U -5 -100", "4U -3 -60", "5E 0 0"}, -3, 8, {}},
    };
    for (const Case& c : cases) {
        RunSql("DELETE FROM EAccr WHERE co = 'TST'\nDELETE FROM EAccrHist WHERE co = 'TST'\n"
               "DELETE FROM EAccrBankBalance WHERE co = 'TST'\n"
               "UPDATE CAccr SET banking = 1, usageOrder = '" + std::string(c.order) + "' WHERE co = 'TST'");
        if (c.banks)
            RunSql("INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) "
                   "VALUES ('TST', '100', 'VAC', '2022-01-01', 3, 60)\n"
                   "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) "
                   "VALUES ('TST', '100', 'VAC', '2023-01-01', 5, 100)");
        Enrol("VAC", ", availableHours, availableDollars",
              ", " + std::to_string(c.available) + ", " + std::to_string(c.available * 20));
        ReloadCompany();
        hoursByCode = {{"EVAC", c.use}};
        dollarsByCode = {{"EVAC", c.use * 20}};
        ASSERT_EQ(PerCheck(), S_OK) << c.order;
        EXPECT_EQ(History("VAC"), c.history) << c.order;
        EXPECT_EQ(Stored("VAC", "availableHours"), c.availableAfter) << c.order;
        EXPECT_EQ(Stored("VAC", "usedHours"), c.usedAfter) << c.order;
        const Rows banks = BankRows();
        EXPECT_EQ(banks, c.banksAfter) << c.order;
    }
}

// Accrual on the employee's anniversary: service counted from 10 May 2019, no last accrual yet.
// The payroll of 10 May 2019 accrues 8 hours (160 dollars); the next, on 10 June, is not due and
// still writes its "5E" of nothing.
TEST_F(AccrualEngine, AnniversaryFrequencyIsDueOncePerYear) {
    RunSql("UPDATE CAccr SET frequency = 'EEAnn', usageCode = NULL WHERE co = 'TST'");
    Enrol("VAC", ", lengthOfService, rate, overrideRate", ", '2019-05-10', 8, 1");
    RunSql("UPDATE EAccr SET startDate = '2019-01-01' WHERE co = 'TST'");
    ReloadCompany();
    auto run = [&](DATE serviceDate) {
        CollectionPtr list = Accruals();
        IKVTEntity* item = nullptr;
        EXPECT_EQ(list->get_ItemByIx(0, &item), S_OK);
        AccrPtr accrual(EntityPtr(item, false));
        return accrual->Process(0, 0, 7, 0, serviceDate, serviceDate, list, nullptr,
                                reinterpret_cast<IKVTEntity*>(calendar.get()), &lines, 0);
    };
    ASSERT_EQ(run(Day(2019, 5, 10)), S_OK);
    EXPECT_EQ(History("VAC"), (Rows{"1U 0 0", "5E 8 160"}));
    EXPECT_EQ(QueryText("SELECT lastAccrueDate FROM EAccr WHERE co = 'TST'").substr(0, 10), "2019-05-10");
    ASSERT_EQ(run(Day(2019, 6, 10)), S_OK);
    EXPECT_EQ(History("VAC"), (Rows{"1U 0 0", "1U 0 0", "5E 0 0", "5E 8 160"}));
    EXPECT_EQ(QueryText("SELECT lastAccrueDate FROM EAccr WHERE co = 'TST'").substr(0, 10), "2019-05-10");
    EXPECT_EQ(Stored("VAC", "availableHours"), 8);
    EXPECT_EQ(Stored("VAC", "availableDollars"), 160);
}

// A code whose service option is the hire date (15 March 2021) gives that date in every payroll:
// the accrual falls due in the payroll that reaches the anniversary after the last accrual (15
// March 2023), 40 hours, and not again in the next.
TEST_F(AccrualEngine, AnniversaryFallsDueInThePayrollThatReachesIt) {
    RunSql("UPDATE CAccr SET frequency = 'EEAnn', usageCode = NULL WHERE co = 'TST'");
    Enrol("VAC", ", rate, overrideRate, lastAccrueDate", ", 40, 1, '2023-03-15'");
    ReloadCompany();
    auto run = [&](DATE checkDate) {
        CollectionPtr list = Accruals();
        IKVTEntity* item = nullptr;
        EXPECT_EQ(list->get_ItemByIx(0, &item), S_OK);
        AccrPtr accrual(EntityPtr(item, false));
        return accrual->Process(0, 0, 0, 0, checkDate, Day(2021, 3, 15), list, nullptr,
                                reinterpret_cast<IKVTEntity*>(calendar.get()), &lines, 1);
    };
    const struct {
        DATE checkDate;
        double available;
    } payrolls[] = {{Day(2024, 3, 8), 0}, {Day(2024, 3, 22), 40}, {Day(2024, 4, 5), 40}};
    for (const auto& p : payrolls) {
        ASSERT_EQ(run(p.checkDate), S_OK);
        EXPECT_EQ(Stored("VAC", "availableHours"), p.available) << p.checkDate;
    }
    EXPECT_EQ(History("VAC"), (Rows{"1U 0 0", "1U 0 0", "1U 0 0", "5E 0 0", "5E 0 0", "5E 40 800"}));
    EXPECT_EQ(QueryText("SELECT lastAccrueDate FROM EAccr WHERE co = 'TST'").substr(0, 10), "2024-03-22");
}

// A year of bi-weekly payrolls, 6 January 2023 to 5 January 2024, with leave taken now and then:
// VAC (leave taken from the available balance first) rolls its balance into banks of at most 20
// hours at each new year (trimming the older bank),
// SICK is cleared to a carry-over of 10 hours. After every payroll each balance, available and
// banked, is its opening balance plus its history.
TEST_F(AccrualEngine, AYearOfPayrollsKeepsEveryBalanceItsHistory) {
    RunSql("UPDATE CAccr SET clearOn = 'Cal', banking = 1, maxBank = 20, perHourWorked = 0, usageOrder = 'Available' "
           "WHERE co = 'TST'\n"
           "INSERT INTO CAccr (co, bcode, description, usageCode, clearOn, perHourWorked) "
           "VALUES ('TST', 'SICK', 'Sick', 'ESICK', 'Cal', 0)\n"
           "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) "
           "VALUES ('TST', '100', 'VAC', '2022-01-07', 15, 300)");
    Enrol("VAC", ", availableHours, availableDollars, lastClearDate, rate, overrideRate", ", 30, 600, '2022-12-30', 3.08, 1");
    Enrol("SICK", ", availableHours, availableDollars, lastClearDate, rate, overrideRate, carryOverMaximum",
          ", 25, 500, '2022-12-30', 1.5, 1, 10");
    ReloadCompany();
    int payroll = 0;
    for (DATE checkDate = Day(2023, 1, 6); checkDate <= Day(2024, 1, 5); checkDate += 14, ++payroll) {
        calendar.Field("process", _variant_t(LONG(2023000000 + payroll)));
        hoursByCode = {{"EVAC", payroll % 5 == 4 ? 8 : 0}, {"ESICK", payroll % 7 == 3 ? 4 : 0}};
        dollarsByCode = {{"EVAC", hoursByCode["EVAC"] * 20}, {"ESICK", hoursByCode["ESICK"] * 20}};
        for (const char* bcode : {"VAC", "SICK"}) {
            CollectionPtr list = Accruals();
            ASSERT_EQ(Find(list, bcode)->Process(0, 0, 0, payroll, checkDate, 0, list,
                                                 reinterpret_cast<IKVTEntity*>(paycheck.get()),
                                                 reinterpret_cast<IKVTEntity*>(calendar.get()), &lines, 1),
                      S_OK)
                << bcode << " " << payroll;
        }
        ExpectReconciled("VAC", 45);
        ExpectReconciled("SICK", 25);
    }
    // Both new years came: two roll-overs trimmed banks, two clears kept 10 sick hours.
    EXPECT_EQ(Figure("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST' AND bcode = 'VAC' AND TransType = '2R'"), "2");
    EXPECT_EQ(Figure("SELECT COUNT(*) FROM EAccrBankChange t INNER JOIN EAccrBankBalance b ON b.GUIDFIELD = t.bankGuid "
                     "WHERE t.co = 'TST'"),
              "2");  // each noted against the bank it changed, the one a roll-over made included
    EXPECT_EQ(Figure("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST' AND bcode = 'SICK' AND TransType = '2C'"), "2");
}

TEST(AccrualAnniversary, TheFirstAnniversaryAfterADate) {
    struct Case {
        DATE start, after, next;
    };
    const Case cases[] = {
        {Day(2019, 5, 10), Day(1900, 1, 1), Day(2019, 5, 10)},
        {Day(2019, 5, 10), Day(2019, 5, 10), Day(2020, 5, 10)},
        {Day(2019, 5, 10), Day(2023, 6, 1), Day(2024, 5, 10)},
        {Day(2016, 2, 29), Day(2016, 2, 29), Day(2017, 3, 1)},
        {Day(2016, 2, 29), Day(2019, 12, 31), Day(2020, 2, 29)},
    };
    for (const Case& c : cases) EXPECT_EQ(CAccrualEngine::NextAnniversary(c.start, c.after), c.next) << c.after;
    EXPECT_TRUE(CAccrualEngine::AnniversaryInRange(Day(2023, 2, 27), Day(2016, 2, 29), Day(2023, 3, 1)));
    EXPECT_FALSE(CAccrualEngine::AnniversaryInRange(Day(2023, 3, 1), Day(2016, 2, 29), Day(2023, 3, 1)));
}

TEST(AccrualClearTest, WhenAClearIsDue) {
    struct Case {
        const char* clearOn;
        DATE lastClear, accrualDate;
        bool due;
    };
    const Case cases[] = {
        {"", Day(2023, 1, 1), Day(2024, 6, 1), false},
        {"Cal", Day(2023, 12, 31), Day(2024, 1, 5), true},
        {"Cal Y/E", Day(2024, 1, 5), Day(2024, 12, 31), false},
        {"Cal", 0, Day(2024, 1, 5), false},
        {"Anniv", Day(2023, 3, 20), Day(2024, 3, 14), false},  // service from 15 March 2021
        {"Anniv", Day(2023, 3, 20), Day(2024, 3, 15), true},
        {"07/01", Day(2023, 6, 1), Day(2023, 7, 1), true},
        {"0701", Day(2023, 7, 2), Day(2024, 6, 30), false},
        {"13/45", Day(2023, 6, 1), Day(2024, 7, 1), false},
    };
    for (const Case& c : cases) {
        Fake code;
        code.Field("clearOn", _variant_t(c.clearOn)).Field("anniversaryOffsetDays", _variant_t(LONG(0)));
        EXPECT_EQ(CAccrualEngine::IsClearDue(code.get(), c.lastClear, c.accrualDate, Day(2021, 3, 15), 2025), c.due)
            << c.clearOn << " " << c.accrualDate;
    }
}

// A run that fails after it has posted rows leaves nothing behind: here the clearing accrual's
// row went away under it, so its own save at the end fails after the clear was posted and the
// receiving accrual saved.
TEST_F(AccrualEngine, AFailedRunLeavesNothingBehind) {
    RunSql("UPDATE CAccr SET clearOn = 'Cal', rollIntoCode = 'SICK' WHERE co = 'TST'\n"
           "INSERT INTO CAccr (co, bcode, description) VALUES ('TST', 'SICK', 'Sick')");
    Enrol("VAC", ", availableHours, availableDollars, lastClearDate", ", 50, 500, '2023-06-30'");
    Enrol("SICK");
    ReloadCompany();
    CollectionPtr list = Accruals();
    AccrPtr accrual = Find(list, "VAC");
    RunSql("DELETE FROM EAccr WHERE co = 'TST' AND bcode = 'VAC'");
    EXPECT_TRUE(FAILED(accrual->Process(0, 0, 1, 3, Day(2024, 1, 12), 0, list,
                                        reinterpret_cast<IKVTEntity*>(paycheck.get()),
                                        reinterpret_cast<IKVTEntity*>(calendar.get()), &lines, 1)));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST'"), "0");
    EXPECT_EQ(Stored("SICK", "availableHours"), 0);

    // The same with the history collected as the accrual step collects an employee's: the failed
    // run takes back the rows it had posted ("2C", and the receiver's "3T"), and a run after it
    // adds its own.
    vosk::kvtmisc::AccrualHistoryRows collected;
    EXPECT_TRUE(FAILED(accrual->Process(0, 0, 1, 3, Day(2024, 1, 12), 0, list,
                                        reinterpret_cast<IKVTEntity*>(paycheck.get()),
                                        reinterpret_cast<IKVTEntity*>(calendar.get()), &lines, 1)));
    EXPECT_EQ(collected.Size(), 0u);
    AccrPtr sick = Find(list, "SICK");
    EXPECT_EQ(sick->Process(0, 0, 0, 3, Day(2024, 1, 12), 0, list, reinterpret_cast<IKVTEntity*>(paycheck.get()),
                            reinterpret_cast<IKVTEntity*>(calendar.get()), &lines, 1),
              S_OK);
    EXPECT_GT(collected.Size(), 0u);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST'"), "0");  // not saved yet
}

// As the accrual step runs an employee's accruals, taking the employee's whole unit back when any run
// fails: the failed run's writes (here the receiving accrual's save of the hours carried over) stay
// in the step's unit, the run having no savepoint of its own, its rows are taken back from those
// collected, and once the step takes its unit back nothing is left.
TEST_F(AccrualEngine, AFailedRunInAUnitTakenBackWholeLeavesItsWritesToTheUnit) {
    RunSql("UPDATE CAccr SET clearOn = 'Cal', rollIntoCode = 'SICK' WHERE co = 'TST'\n"
           "INSERT INTO CAccr (co, bcode, description) VALUES ('TST', 'SICK', 'Sick')");
    Enrol("VAC", ", availableHours, availableDollars, lastClearDate, carryOverMaximum", ", 50, 500, '2023-06-30', 20");
    Enrol("SICK");
    ReloadCompany();
    CollectionPtr list = Accruals();
    AccrPtr accrual = Find(list, "VAC");
    RunSql("DELETE FROM EAccr WHERE co = 'TST' AND bcode = 'VAC'");
    {
        vosk::employee::UnitOfWork unit("Vosk", "employee");
        vosk::kvtmisc::AccrualHistoryRows collected(true);
        EXPECT_TRUE(FAILED(accrual->Process(0, 0, 1, 3, Day(2024, 1, 12), 0, list,
                                            reinterpret_cast<IKVTEntity*>(paycheck.get()),
                                            reinterpret_cast<IKVTEntity*>(calendar.get()), &lines, 1)));
        EXPECT_EQ(collected.Size(), 0u);
        CKVTRecordset inUnit(&vosk::voskole::Database("Vosk"));
        inUnit.Open("SELECT availableHours FROM EAccr WHERE co = 'TST' AND bcode = 'SICK'");
        CString received;
        ASSERT_FALSE(inUnit.IsEOF());
        inUnit.GetFieldValue(static_cast<short>(0), received);
        inUnit.Close();
        EXPECT_EQ(std::stod(received.GetString()), 20);  // the 20 hours carried over
        unit.Rollback();
    }
    EXPECT_EQ(Stored("SICK", "availableHours"), 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST'"), "0");
}

// While the accrual step lends the payroll's lines, a code found is kept for the step's run: each
// accrual still answers its own code, asked again and in turn with another's, and an accrual whose
// code the company lacks fails each time with the missing code's name (a miss is not kept).
TEST_F(AccrualEngine, CodesKeptForTheStepsRunAreEachAccrualsOwn) {
    RunSql("INSERT INTO CAccr (co, bcode, description) VALUES ('TST', 'SICK', 'Sick')");
    Enrol("VAC");
    Enrol("SICK");
    Enrol("GONE");
    ReloadCompany();
    CollectionPtr list = Accruals();
    vosk::kvtmisc::PayrollLines read;
    vosk::kvtmisc::PayrollLines::Scope lent(&read);
    auto codeOf = [&](const char* bcode) -> std::string {
        AccrPtr accrual = Find(list, bcode);
        IDispatch* raw = nullptr;
        const HRESULT hr = accrual->get_CAccr(&raw);
        _com_ptr_t<IDispatch> code(raw, false);
        if (FAILED(hr) || !code) return "failed: " + LastError(EntityPtr(accrual));
        EntityPtr entity(code);
        BSTR name = nullptr;
        EXPECT_EQ(entity->get_Field(B("bcode"), &name), S_OK);
        return Text(name);
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(codeOf("VAC"), "VAC") << round;
        EXPECT_EQ(codeOf("SICK"), "SICK") << round;
        const std::string gone = codeOf("GONE");
        EXPECT_NE(gone.find("failed: "), std::string::npos) << round << ": " << gone;
        EXPECT_NE(gone.find("no accrual code 'GONE'"), std::string::npos) << round << ": " << gone;
    }
}

// A company whose script hooks the saves of history rows has its rows saved as records, so the
// hook is heard: one that refuses them fails the run, which leaves nothing behind.
TEST_F(AccrualEngine, AScriptHookingHistorySavesIsHeard) {
    Enrol("VAC", ", rate, overrideRate, availableHours, availableDollars", ", 0.05, 1, 10, 200");
    hoursByCode["EREG"] = 40;
    dollarsByCode["EREG"] = 800;
    RunSql("UPDATE Company SET script = 'Function EAccrHist_SaveChanges(s, c, e, ent)' + CHAR(10) + "
           "'EAccrHist_SaveChanges = False' + CHAR(10) + 'End Function' WHERE co = 'TST'");
    ReloadCompany();
    EXPECT_TRUE(FAILED(PerCheck()));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST'"), "0");
    EXPECT_EQ(Stored("VAC", "availableHours"), 10);

    RunSql("UPDATE Company SET script = 'Function EAccrHist_PostSaveChanges(s, c, e, ent)' + CHAR(10) + "
           "'End Function' WHERE co = 'TST'");
    ReloadCompany();
    EXPECT_EQ(PerCheck(), S_OK);
    EXPECT_NE(QueryText("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST'"), "0");
}

// A history row is inserted as its values, without a record object: it is stored as a history
// record given the same fields stores it, column for column (dates, whole numbers, figures, the
// reference date left empty when there is none).
TEST_F(AccrualEngine, AHistoryRowIsStoredAsItsRecordWouldStoreIt) {
    Enrol("VAC", ", availableHours, availableDollars", ", 12.5, 250.75");
    ReloadCompany();
    AccrPtr accrual = Find(Accruals(), "VAC");
    for (DATE reference : {Day(2024, 1, 5), 0.0}) {
        RunSql("DELETE FROM EAccrHist WHERE co = 'TST'");
        CAccrualEngine::PostHistory(Day(2024, 1, 12), 2024011201, accrual, "5E", 1.2345, 24.69, 3, reference);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"VoskEmployee.EAccrHist", &clsid), S_OK);
        EntityPtr row = vosk::paysetup::CreateEntity(clsid);
        ASSERT_EQ(row->put_Mode(0), S_OK);
        ASSERT_EQ(row->put_Parent(accrual), S_OK);
        auto text = [&](const char* name, const char* value) { EXPECT_EQ(row->put_Field(B(name), B(value)), S_OK); };
        text("co", "TST");
        text("ID", "100");
        text("bcode", "VAC");
        text("TransType", "5E");
        EXPECT_EQ(row->put_FieldDate(B("date"), Day(2024, 1, 12)), S_OK);
        EXPECT_EQ(row->put_FieldLong(B("process"), 2024011201), S_OK);
        EXPECT_EQ(row->put_FieldDouble(B("hours"), 1.2345), S_OK);
        EXPECT_EQ(row->put_FieldDouble(B("newBalanceHours"), 12.5), S_OK);
        EXPECT_EQ(row->put_FieldDouble(B("amount"), 24.69), S_OK);
        EXPECT_EQ(row->put_FieldDouble(B("newBalanceAmount"), 250.75), S_OK);
        EXPECT_EQ(row->put_FieldLong(B("checkSequence"), 3), S_OK);
        if (reference != 0) {
            EXPECT_EQ(row->put_FieldDate(B("referenceDate"), reference), S_OK);
        }
        ASSERT_EQ(row->SaveChanges(), S_OK);
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST'"), "2");
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM (SELECT DISTINCT co, id, bcode, process, Trans, hours, date, "
                            "newBalance, TransType, newBalanceHours, amount, newBalanceAmount, checkSequence, "
                            "referenceDate FROM EAccrHist WHERE co = 'TST') AS rows"),
                  "1")
            << reference;
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST' AND date = '2024-01-12' AND "
                            "process = 2024011201 AND hours = 1.2345 AND checkSequence = 3"),
                  "2");
    }
}

// The accrual step reads the payroll's paycheck lines at once and lends them to the runs, and
// collects the history rows of an employee's runs to insert them in one batch. A run fed so posts
// exactly what the run that asks the paycheck for its code figures and saves its own rows posts:
// the same history rows, balances and dates, for each kind of accrual below. The fed run's paycheck
// answers every code with 999, so a figure not taken from the lines read would show; its collected
// rows are in the database only once saved.
struct FedCase {
    const char* name;
    const char* setUp;    // statements run first
    const char* columns;  // of the enrolled record
    const char* values;
    std::vector<std::pair<std::string, std::pair<double, double>>> figures;  // code -> hours, dollars
};

void PrintTo(const FedCase& c, std::ostream* os) { *os << c.name; }

class AccrualEngineFed : public AccrualEngine, public testing::WithParamInterface<FedCase> {
protected:
    // Runs the case's accrual on the paycheck of 12 January 2024; what it left, as text. Fed, the
    // lines are lent and the history collected, then saved.
    std::string RunCase(bool fed) {
        const FedCase& c = GetParam();
        RunSql("DELETE FROM EAccr WHERE co = 'TST'\nDELETE FROM EAccrHist WHERE co = 'TST'");
        Enrol("VAC", c.columns, c.values);
        ReloadCompany();
        hoursByCode.clear();
        dollarsByCode.clear();
        vosk::kvtmisc::PayrollLines read;
        const std::string trans = "7d3c2a10-5b6e-4f70-8a91-0c1d2e3f4a5b";
        for (const auto& [code, figures] : c.figures) {
            if (fed)
                read.Add(trans, {code.substr(0, 1), code.substr(1), figures.first, figures.second, false});
            else
                hoursByCode[code] = figures.first, dollarsByCode[code] = figures.second;
        }
        // A line of another paycheck and a dropped line of this one count for nothing.
        read.Add("00000000-0000-0000-0000-000000000002", {"E", "REG", 500, 5000, false});
        read.Add(trans, {"E", "REG", 300, 3000, true});
        if (fed) {
            paycheck.Field("TRANS", _variant_t(("{" + trans + "}").c_str()));
            for (const char* code : {"EREG", "EVAC", "EOT"}) hoursByCode[code] = dollarsByCode[code] = 999;
        }
        vosk::kvtmisc::PayrollLines::Scope lent(fed ? &read : nullptr);
        if (fed) {
            vosk::kvtmisc::AccrualHistoryRows collected;
            EXPECT_EQ(PerCheck(), S_OK) << c.name;
            EXPECT_GT(collected.Size(), 0u) << c.name;
            EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST'"), "0") << c.name;
            try {
                CAccrualEngine::SaveHistory(collected, "Vosk");
            } catch (CDBException* e) {
                ADD_FAILURE() << e->m_strError.GetString();
                e->Delete();
            }
            EXPECT_EQ(collected.Size(), 0u) << c.name;
        } else {
            EXPECT_EQ(PerCheck(), S_OK) << c.name;
        }
        std::string state;
        for (const std::string& row : History("VAC")) state += row + "; ";
        for (const char* column : {"availableHours", "availableDollars", "usedHours", "usedDollars", "accruedHours",
                                   "probationHours", "ratePerRemainder"}) {
            char text[64];
            std::snprintf(text, sizeof text, "%s=%.6f ", column, Stored("VAC", column));
            state += text;
        }
        state += "lastClear=" + QueryText("SELECT lastClearDate FROM EAccr WHERE co = 'TST'") +
                 " lastAccrue=" + QueryText("SELECT lastAccrueDate FROM EAccr WHERE co = 'TST'") + " balances=" +
                 QueryText("SELECT SUM(newBalanceHours) FROM EAccrHist WHERE co = 'TST'") + "/" +
                 QueryText("SELECT SUM(newBalanceAmount) FROM EAccrHist WHERE co = 'TST'");
        return state;
    }
};

TEST_P(AccrualEngineFed, PostsWhatTheRunAskingThePaycheckPosts) {
    const FedCase& c = GetParam();
    RunSql(c.setUp);
    const std::string asked = RunCase(false);
    const std::string fed = RunCase(true);
    EXPECT_EQ(fed, asked) << c.name;
    EXPECT_NE(asked.find("5E"), std::string::npos) << c.name << ": " << asked;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AccrualEngineFed,
    testing::Values(
        FedCase{"fixed rate an hour, usage, at most 40 hours earning", "UPDATE CAccr SET maximumHours = 40 WHERE co = 'TST'",
                ", rate, overrideRate, availableHours, availableDollars", ", 0.05, 1, 10, 200",
                {{"EREG", {45, 900}}, {"EVAC", {8, 160}}}},
        FedCase{"the chart's balance cap", "UPDATE CAccrChart SET maxBalance = 5 WHERE co = 'TST'",
                ", rate, overrideRate, availableHours, availableDollars", ", 0.25, 1, 4, 80",
                {{"EREG", {45, 900.37}}}},
        FedCase{"units of 30 hours with the remainder carried", "UPDATE CAccrChart SET perHours = 30 WHERE co = 'TST'",
                ", rate, overrideRate, ratePerRemainder", ", 1, 1, 20", {{"EREG", {45.5, 910.1}}}},
        FedCase{"a clear on the new year with a carry-over maximum", "UPDATE CAccr SET clearOn = 'Cal' WHERE co = 'TST'",
                ", carryOverMaximum, availableHours, availableDollars, lastClearDate", ", 40, 50, 500, '2023-06-30'",
                {{"EREG", {37.5, 750.25}}, {"EVAC", {4, 80}}}},
        FedCase{"usage beyond the balance, figures in cents", "",
                ", rate, overrideRate, availableHours, availableDollars", ", 0.0385, 1, 3, 61.5",
                {{"EREG", {38.25, 765.37}}, {"EVAC", {7.5, 150.13}}, {"EOT", {2, 60}}}},
        FedCase{"a terminated employee accrues nothing",
                "UPDATE EInfo SET empStatus = 'T' WHERE co = 'TST' AND ID = '100'",
                ", rate, overrideRate, availableHours, availableDollars", ", 0.05, 1, 10, 200",
                {{"EREG", {40, 800}}, {"EVAC", {2, 40}}}}));

}  // namespace
}  // namespace vosk::test::accruals
