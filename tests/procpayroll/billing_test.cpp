// The billing step: line pricing as a table of cases, the payroll's quantity-query tokens, and
// whole runs against the real system and company components and the home's database.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "outside/kvtmisc/sqlformat.h"
#include "procpayroll/run/BillingPrices.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::procpayroll::BillingLine;
using vosk::procpayroll::BillingLineInput;
using vosk::procpayroll::OverrideOf;
using vosk::procpayroll::PriceBillingLine;
using Texts = std::vector<std::string>;

BillingLineInput Product(double quantity, double rate, double price) {
    BillingLineInput in;
    in.quantity = quantity;
    in.rate = rate;
    in.price = price;
    return in;
}
BillingLineInput WithTier(BillingLineInput in, LONG start, double basePrice, double rate, double extraRate,
                          double factor = 0) {
    in.tierFound = true;
    in.startCount = start;
    in.tierBasePrice = basePrice;
    in.tierRate = rate;
    in.tierExtraRate = extraRate;
    in.factor = factor;
    return in;
}
BillingLineInput With(BillingLineInput in, const char* discountType, double discount, double minimum = 0,
                      double maximum = 0) {
    in.discountType = discountType;
    in.discount = discount;
    in.minimum = minimum;
    in.maximum = maximum;
    return in;
}
BillingLineInput WithOption(BillingLineInput in, const char* kind, double value, LONG blocked = 0) {
    in.option = OverrideOf(blocked, kind, value);
    in.blocked = in.option.blocked;
    return in;
}

TEST(BillingPrices, LinesFollowTheProductTheTierTheDiscountAndTheOption) {
    // Tiers of the table "CHECKS": from 1 item 25.00 plus 2.00 each; from 50 items 100.00 plus
    // 1.50 for each item above 50.
    auto low = [](BillingLineInput in) { return WithTier(in, 1, 25, 2, 0); };
    auto high = [](BillingLineInput in) { return WithTier(in, 50, 100, 0, 1.5); };
    const struct {
        const char* what;
        BillingLineInput in;
        double count, rate, price, total;
    } cases[] = {
        {"own figures, no table", Product(3, 10, 5), 3, 10, 5, 35.00},
        {"7 paychecks: the first tier", low(Product(7, 0, 0)), 7, 2, 25, 39.00},
        {"70 paychecks: 20 above the second tier's start", high(Product(70, 0, 0)), 20, 1.5, 100, 130.00},
        {"own price and rate win over the tier's", low(Product(7, 3, 5)), 7, 3, 5, 26.00},
        {"a factor of 2 doubles the tier's base and rate", WithTier(Product(7, 0, 0), 1, 25, 2, 0, 2), 7, 4, 50,
         78.00},
        {"a factor of 2 leaves the own price", WithTier(Product(7, 0, 5), 1, 25, 2, 0, 2), 7, 4, 5, 33.00},
        {"extra rate above the start", WithTier(Product(25, 0, 5), 10, 0, 0, 2), 15, 2, 5, 35.00},
        {"10% discount", With(Product(3, 10, 5), "%", 10), 3, 10, 5, 31.50},
        {"a fixed discount above the amount is cut to it", With(Product(3, 10, 5), "", 50), 3, 10, 5, 0},
        {"minimum raises the net", With(Product(3, 10, 5), "%", 10, 40), 3, 10, 5, 40.00},
        {"maximum then lowers it", With(Product(3, 10, 5), "%", 10, 40, 30), 3, 10, 5, 30.00},
        {"Percent 15", WithOption(Product(3, 10, 5), "Percent", 15), 3, 10, 5, 5.25},
        {"Percent 0.15 is the same share", WithOption(Product(3, 10, 5), "Percent", 0.15), 3, 10, 5, 5.25},
        {"Percent 0 changes nothing", WithOption(Product(3, 10, 5), "Percent", 0), 3, 10, 5, 35.00},
        {"Percent 33.333 of 35.00 is rounded to the cent", WithOption(Product(3, 10, 5), "Percent", 33.333), 3, 10,
         5, 11.67},
        {"PerItem drops the price before the tier", low(WithOption(Product(7, 0, 5), "PerItem", 0)), 7, 2, 25, 39.00},
        {"Flat 0 keeps the own price alone", WithOption(Product(3, 10, 5), "Flat", 0), 0, 0, 5, 5.00},
        {"Flat 12.50", WithOption(Product(3, 10, 5), "Flat", 12.5), 0, 0, 12.5, 12.50},
        {"Base: the own price alone", WithOption(Product(3, 10, 5), "Base", 0), 0, 0, 5, 5.00},
        {"blocked by the option: zero, but the minimum applies", With(WithOption(Product(3, 10, 5), "", 0, 1), "", 0, 40),
         0, 0, 0, 40.00},
    };
    for (const auto& c : cases) {
        BillingLine line = PriceBillingLine(c.in);
        EXPECT_DOUBLE_EQ(line.count, c.count) << c.what;
        EXPECT_DOUBLE_EQ(line.rate, c.rate) << c.what;
        EXPECT_DOUBLE_EQ(line.price, c.price) << c.what;
        EXPECT_DOUBLE_EQ(line.total, c.total) << c.what;
    }
    BillingLineInput blocked = With(Product(3, 10, 5), "", 0, 40);
    blocked.blocked = blocked.productBlocked = true;
    EXPECT_DOUBLE_EQ(PriceBillingLine(blocked).total, 0) << "a blocked product is never charged";
}

TEST(BillingPrices, OptionsOverrideOnlyWhenTheyChangeSomething) {
    EXPECT_TRUE(OverrideOf(1, "Flat", 5).blocked);
    EXPECT_FALSE(OverrideOf(1, "Flat", 5).overridden);
    EXPECT_FALSE(OverrideOf(0, "Percent", 0).overridden);
    EXPECT_DOUBLE_EQ(OverrideOf(0, "Percent", 1).multiplier, 1);
    EXPECT_DOUBLE_EQ(OverrideOf(0, "Percent", -50).multiplier, -0.5);
    EXPECT_FALSE(OverrideOf(0, "percent", 15).overridden) << "kinds are compared exactly";
    EXPECT_TRUE(OverrideOf(0, "PerItem", 0).overridden);
}

TEST(BillingPrices, QuantityQueryTokensTakeThePayrollsValuesQuoted) {
    CMap<CString, const char*, CString, const char*> tokens(10);
    vosk::procpayroll::QuantityTokens(45310.0 /* 2024-01-19 */, 2024011901, "TST-2024-02", "O'N", tokens);
    CString sql = "SELECT COUNT(*) AS itemcount FROM EPayHist WHERE co = [paramCo] AND CALENDARID = [paramCalendarId] "
                  "AND process BETWEEN [paramProcessStart] AND [paramProcessEnd] AND checkDate = [paramCheckDateStart] "
                  "AND YEAR(checkDate) = [paramYear]";
    ReplaceParams(sql, tokens);
    EXPECT_STREQ(sql,
                 "SELECT COUNT(*) AS itemcount FROM EPayHist WHERE co = 'O''N' AND CALENDARID = 'TST-2024-02' "
                 "AND process BETWEEN 2024011901 AND 2024011901 AND checkDate = '01/19/2024' "
                 "AND YEAR(checkDate) = 2024");
}

// ------------------------------------------------------------------ whole runs

class BillingRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany();
        vosk::fixtures::AddPaySetup();
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"VoskSystem.System", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&system)),
                  S_OK);
        RunSql(R"(INSERT INTO SBillingTable (code, description) VALUES ('CHECKS', 'Per check')
INSERT INTO SBillingTableDetail (tableCode, startCount, basePrice, rate, extraRate) VALUES ('CHECKS', 1, 25, 2, 0)
INSERT INTO SBillingTableDetail (tableCode, startCount, basePrice, rate, extraRate) VALUES ('CHECKS', 50, 100, 0, 1.5)
INSERT INTO SBillingProduct (name, lineFlag, quantitySql) VALUES ('CHECKS', 2, 'SELECT COUNT(*) AS ItemCount FROM EPayHist WHERE co = [paramCo] AND CALENDARID = [paramCalendarId]')
INSERT INTO SBillingProduct (name, excludeOnStandard) VALUES ('ADJONLY', 1)
INSERT INTO SBillingProduct (name, defaultQuantity) VALUES ('SETUP', 1)
INSERT INTO SBillingCode (code, value) VALUES ('CA', 7.25)
INSERT INTO CBillingInfo (co, line1, line7, percentSwitch, percentOrAmount, code) VALUES ('TST', 'Small Test Company', 'Net 15', '$', 2.5, 'CA')
INSERT INTO CBillingDetail (co, productName, description, billingTable, discountType, discount) VALUES ('TST', 'CHECKS', 'Checks', 'CHECKS', '%', 10)
INSERT INTO CBillingDetail (co, productName, description, price) VALUES ('TST', 'ADJONLY', 'Adjustment fee', 50)
INSERT INTO CBillingDetail (co, productName, description, price) VALUES ('TST', 'SETUP', 'Processing', 12.5)
INSERT INTO CBillingDetail (co, productName, description, price, blocked) VALUES ('TST', 'COURIER', 'Courier', 9, 1))");
        for (int i = 0; i < 7; ++i)
            RunSql("INSERT INTO EPayHist (co, id, CALENDARID, net) VALUES ('TST', '100', 'TST-2024-02', 10)");
    }
    void TearDown() override {
        if (system) system->Release();
    }
    StepRun Run() {
        return RunStep("VoskProcPayroll.GenBilling", system, "TST", Block({{"CalendarId", "TST-2024-02"}}));
    }
    static std::string Line(const char* product, const char* columns) {
        return QueryText(std::string("SELECT ") + columns + " FROM SInvoiceDetail WHERE productName = '" + product + "'");
    }
    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

TEST_F(BillingRun, InvoicesTheDueProductsCalculatesAndPostsTheInvoice) {
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_TRUE(run.Texts("warning").empty()) << run.Texts("warning")[0];
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("title"), Texts{"Gen Billing"});
    Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(),
                        "Billing Product ADJONLY is being skipped because it is marked to exclude on Standard runs."),
              info.end());
    EXPECT_EQ(run.Texts("item"), Texts{"Billing item is blocked."});

    ASSERT_EQ(QueryText("SELECT COUNT(*) FROM SInvoices"), "1");
    // 7 paychecks on the first tier: 25.00 + 7 x 2.00 = 39.00, less 10% = 35.10.
    EXPECT_EQ(Line("CHECKS", "CAST(quantity AS varchar) + '|' + CAST([count] AS varchar) + '|' + CAST(rate AS varchar) "
                             "+ '|' + CAST(price AS varchar) + '|' + CAST(lineFlag AS varchar) + '|' + description"),
              "7|7|2|25|2|Checks");
    EXPECT_EQ(Line("CHECKS", "total"), "35.1000");
    EXPECT_EQ(Line("SETUP", "total"), "12.5000");
    EXPECT_EQ(Line("COURIER", "description + '|' + CAST(total AS varchar)"), "Courier(Blocked)|0.00");
    EXPECT_EQ(Line("ADJONLY", "COUNT(*)"), "0");
    // 35.10 + 12.50 + 0 + a flat 2.50 = 50.10; the billing code's 7.25% of it: 3.63.
    EXPECT_EQ(QueryText("SELECT CAST(amount AS varchar) + '|' + CAST(amount2 AS varchar) + '|' + calendarId + '|' + "
                        "line1 + '|' + line7 FROM SInvoices"),
              "50.10|3.63|TST-2024-02|Small Test Company|Net 15");
    EXPECT_EQ(QueryText("SELECT flatValue FROM SInvoices"), "2.5");
    EXPECT_EQ(QueryText("SELECT entryType + '|' + co + '|' + CAST(amount AS varchar) FROM SBGLEntry"),
              "Invoice|TST|50.1");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), lastBilled, 120) FROM CBillingDetail WHERE productName = 'CHECKS'"),
              "2024-01-19");
    EXPECT_EQ(QueryText("SELECT ISNULL(CONVERT(varchar(10), lastBilled, 120), '-') FROM CBillingDetail WHERE "
                        "productName = 'COURIER'"),
              "-");

    // The same payroll again: it is billed, and gets no second invoice.
    run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("info"), Texts{"The payroll is billed already: invoice 1."});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SInvoices"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry"), "1");
}

// The ledger refuses the invoice: the step fails with the invoice saved. The run after the cause
// is mended posts that invoice, with the same lines and amount, and makes no second one.
TEST_F(BillingRun, ARunAfterAFailedPostingFinishesTheFirstRunsInvoice) {
    RunSql("INSERT INTO SBGLEntry (entryType, Trans, co) VALUES ('Check', 'X', 'TST')\n"
           "CREATE UNIQUE INDEX UX_SBGLEntry_test ON SBGLEntry (co)");
    StepRun run = Run();
    EXPECT_EQ(run.Texts("error"), Texts{"Cannot add invoice to general ledger!"});
    EXPECT_EQ(run.code, -1);
    ASSERT_EQ(QueryText("SELECT COUNT(*) FROM SInvoices"), "1");
    const std::string lines = QueryText("SELECT COUNT(*) FROM SInvoiceDetail");

    RunSql("DELETE FROM SBGLEntry");
    run = Run();
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("info"), Texts{"Finishing invoice 1 of an earlier run of this payroll."});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SInvoices"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SInvoiceDetail"), lines);
    EXPECT_EQ(QueryText("SELECT entryType + '|' + co + '|' + CAST(amount AS varchar) FROM SBGLEntry"),
              "Invoice|TST|50.1");
}

TEST_F(BillingRun, BlockedPayrollsAndAdjustmentRuns) {
    // The entry's own flag blocks; a run type that overrides the blocks can lift it.
    RunSql("UPDATE CCalendar SET billingBlocked = 1 WHERE calendarId = 'TST-2024-02'");
    StepRun run = Run();
    EXPECT_EQ(run.Texts("info"), Texts{"Billing is blocked for this payroll."});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SInvoices"), "0");

    RunSql("UPDATE SPayrollRunType SET overridesBlocks = 1, billingBlocked = 0 WHERE runType = 'Adjustment'");
    RunSql("UPDATE CCalendar SET runType = 'Adjustment' WHERE calendarId = 'TST-2024-02'");
    run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SInvoices"), "1");
    // An adjustment run bills the product kept for adjustment runs.
    EXPECT_EQ(Line("ADJONLY", "total"), "50.0000");
}

// A payroll that paid nobody is not billed (a warning says why) unless the company's billing
// bills a payroll with no pay; then it is invoiced for what is due regardless of checks.
TEST_F(BillingRun, APayrollWithNoPaychecksIsBilledOnlyWhenTheCompanySaysSo) {
    RunSql("DELETE FROM EPayHist");
    StepRun run = Run();
    EXPECT_EQ(run.Texts("warning"),
              Texts{"Payroll TST-2024-02 has no paychecks: it is not billed (the company's billing does not bill a "
                    "payroll with no pay)"});
    EXPECT_TRUE(run.Texts("error").empty());
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SInvoices"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CBillingDetail WHERE lastBilled IS NOT NULL"), "0");

    RunSql("UPDATE CBillingInfo SET billZeroPayroll = 1 WHERE co = 'TST'");
    run = Run();
    EXPECT_EQ(run.Texts("warning"),
              Texts{"Payroll TST-2024-02 has no paychecks: it is billed, as the company's billing bills a payroll "
                    "with no pay"});
    EXPECT_EQ(run.code, 0);
    // No checks: the CHECKS table's first tier starts at one check, so nothing; the processing
    // fee 12.50 and a flat 2.50: 15.00.
    EXPECT_EQ(QueryText("SELECT CAST(amount AS varchar) FROM SInvoices"), "15.00");
}

TEST_F(BillingRun, UnknownCompanyFailsTheJob) {
    StepRun run = RunStep("VoskProcPayroll.GenBilling", system, "NONE", Block({{"CalendarId", "TST-2024-02"}}));
    EXPECT_EQ(run.Texts("error"), Texts{"Error Loading Company (does company NONE exist?)"});
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SInvoices"), "0");
}

}  // namespace
}  // namespace vosk::test
