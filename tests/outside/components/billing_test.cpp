// The payroll run types, the service bureau's billing records (tables, products, invoices, the
// general ledger), the company's billing set-up, its miscellaneous checks and the agency's check.
#include "tests/outside/components/late.h"

#include "platform/script/hostobject.h"

namespace {

using vosk::fixtures::AddPaySetup;

class Billing : public World {
protected:
    void SetUp() override {
        World::SetUp();
        AddPaySetup();
    }
    std::string NewInvoice(const char* co = "TST") {
        return Get(system_.get(), "CreateInvoice", {Text(co), When(Day(2024, 1, 19)), Long(2024011901)});
    }
    Ptr<IDispatch> Invoice(const std::string& guid) {
        return Obj(system_.get(), "GetEntity", {Text("VoskSystem.SInvoice"), Text(guid.c_str()), Long(0)});
    }
};

TEST_F(Billing, RunTypesAreKeyedByCodeAndHaveTheirOwnBillingOptions) {
    RunSql("INSERT INTO SPayrollRunType (runType, kind, overridesBlocks, billingBlocked, payStubs) "
           "VALUES ('OFFCYCLE', 'Adjustment', 1, 1, 0)");
    auto types = Obj(system_.get(), "PayrollRunTypes");
    auto regular = Obj(types.get(), "ItemByKey", {Text("Regular")});
    ASSERT_TRUE(regular);
    EXPECT_EQ(Get(regular.get(), "kind"), "Standard");
    EXPECT_EQ(Get(regular.get(), "overridesBlocks"), "0");
    EXPECT_EQ(Get(regular.get(), "payStubs"), "1");
    auto off = Obj(types.get(), "ItemByKey", {Text("offcycle")});
    ASSERT_TRUE(off);
    EXPECT_EQ(Get(off.get(), "kind"), "Adjustment");
    EXPECT_EQ(Get(off.get(), "billingBlocked"), "1");
    EXPECT_EQ(Get(off.get(), "payStubs"), "0");

    std::string id = Get(off.get(), "IdentityFieldValue");
    std::string other = Get(regular.get(), "IdentityFieldValue");
    RunSql("INSERT INTO SPayrollRunTypeBillingOption (runTypeGuid, optionKey, overrideKind, overrideValue) VALUES ('" +
           id + "', 'PROC', 'Percent', 50)");
    RunSql("INSERT INTO SPayrollRunTypeBillingOption (runTypeGuid, optionKey, blocked) VALUES ('" + other +
           "', 'PROC', 1)");
    auto options = Obj(system_.get(), "RunTypeBillingOptions", {Text(id.c_str())});
    EXPECT_EQ(Get(options.get(), "Count"), "1");
    auto option = Obj(options.get(), "ItemByKey", {Text("PROC")});
    ASSERT_TRUE(option);
    EXPECT_EQ(Get(option.get(), "overrideKind"), "Percent");
    EXPECT_EQ(Get(option.get(), "overrideValue"), "50");
    EXPECT_EQ(Get(option.get(), "blocked"), "0");
}

// A tier is the one with the highest start not above the quantity.
TEST_F(Billing, BillingTableAnswersTheTierOfAQuantity) {
    RunSql("INSERT INTO SBillingTable (code, description) VALUES ('CHECKS', 'Per check')");
    RunSql("INSERT INTO SBillingTableDetail (tableCode, startCount, basePrice, rate, extraRate) VALUES ('CHECKS', 1, 25, 2, 0)");
    RunSql("INSERT INTO SBillingTableDetail (tableCode, startCount, basePrice, rate, extraRate) VALUES ('CHECKS', 50, 100, 0, 1.5)");
    RunSql("INSERT INTO SBillingTableDetail (tableCode, startCount, basePrice) VALUES ('OTHER', 0, 9)");
    auto table = Obj(Obj(system_.get(), "BillingTables").get(), "ItemByKey", {Text("CHECKS")});
    ASSERT_TRUE(table);
    const struct {
        double quantity;
        const char* start;
        const char* basePrice;
    } cases[] = {{1, "1", "25"}, {7, "1", "25"}, {49.5, "1", "25"}, {50, "50", "100"}, {70, "50", "100"}};
    for (const auto& c : cases) {
        auto row = Obj(table.get(), "RowFor", {Real(c.quantity)});
        ASSERT_TRUE(row) << c.quantity;
        EXPECT_EQ(Get(row.get(), "startCount"), c.start) << c.quantity;
        EXPECT_EQ(Get(row.get(), "basePrice"), c.basePrice) << c.quantity;
    }
    HRESULT hr = S_OK;
    Obj(table.get(), "RowFor", {Real(0)}, &hr);
    EXPECT_TRUE(FAILED(hr)) << "a quantity below every tier has no tier";
    EXPECT_EQ(Get(Obj(table.get(), "Details").get(), "Count"), "2");
}

TEST_F(Billing, InvoicesAreNumberedAndCalculateFromTheirLines) {
    std::string first = NewInvoice(), second = NewInvoice();
    ASSERT_EQ(first.size(), 36u);
    EXPECT_NE(first, second);
    auto invoice = Invoice(first);
    ASSERT_TRUE(invoice);
    EXPECT_EQ(Get(invoice.get(), "IsNewObject"), "0");
    EXPECT_EQ(Get(invoice.get(), "number"), "1");
    EXPECT_EQ(Get(invoice.get(), "text1"), "TST");
    EXPECT_EQ(Get(invoice.get(), "text2"), first);
    EXPECT_EQ(Get(invoice.get(), "invoiceDate"), "1/19/2024");
    EXPECT_EQ(Get(Invoice(second).get(), "number"), "2");

    // Lines of 39.00 and 130.00; a flat 5.00 and 10% of the lines; the billing code's 7.25% on
    // the amount: 169.00 + 5.00 + 16.90 = 190.90, and 7.25% of 190.90 = 13.84.
    RunSql("INSERT INTO SInvoiceDetail (invoiceguid, productName, total) VALUES ('" + first + "', 'CHECKS', 39)");
    RunSql("INSERT INTO SInvoiceDetail (invoiceguid, productName, total) VALUES ('" + first + "', 'W2', 130)");
    RunSql("INSERT INTO SInvoiceDetail (invoiceguid, productName, total) VALUES ('" + second + "', 'W2', 999)");
    RunSql("UPDATE SInvoices SET flatValue = 5, percentValue = 10, codeValue = 7.25 WHERE invoiceguid = '" + first + "'");
    invoice = Invoice(first);
    EXPECT_EQ(Get(Obj(invoice.get(), "Lines").get(), "Count"), "2");
    Get(invoice.get(), "Calculate");
    EXPECT_EQ(Get(invoice.get(), "amount"), "190.9");
    EXPECT_EQ(Get(invoice.get(), "amount2"), "13.84");
    Get(invoice.get(), "SaveChanges");
    EXPECT_EQ(QueryText("SELECT amount FROM SInvoices WHERE invoiceguid = '" + first + "'"), "190.9000");

    // No invoice for a company that does not exist, nor for a quote in a company code.
    for (const char* co : {"NONE", "T'X", ""}) {
        EXPECT_TRUE(FAILED(Outcome(system_.get(), "CreateInvoice", {Text(co), When(Day(2024, 1, 19)), Long(1)})))
            << co;
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SInvoices"), "2");
}

TEST_F(Billing, GeneralLedgerBooksInvoicesAndSavedMiscellaneousChecks) {
    auto ledger = Obj(system_.get(), "GeneralLedger");
    ASSERT_TRUE(ledger);
    Get(ledger.get(), "PostInvoice",
        {Text("INV-GUID"), Text("TST"), Text("TST-2024-02"), Long(7), Real(190.9), Real(13.84), Text("")});
    EXPECT_EQ(QueryText("SELECT entryType + '|' + co + '|' + calendarId + '|' + checkNumber FROM SBGLEntry "
                        "WHERE Trans = 'INV-GUID'"),
              "Invoice|TST|TST-2024-02|7");
    EXPECT_EQ(QueryText("SELECT amount2 FROM SBGLEntry WHERE Trans = 'INV-GUID'"), "13.84");

    // A check's entry needs the saved check: its Trans gives the company.
    EXPECT_TRUE(FAILED(Outcome(ledger.get(), "PostMiscCheck",
                               {Text(""), Text("NO-SUCH-TRANS"), Text("TST-2024-02"), When(Day(2024, 1, 19)),
                                Real(5), Text("TST-CHK"), Long(1), Text("Ada"), Text("CASDU"), Long(0), Text("")})));
    RunSql("INSERT INTO CMiscCheckHist (co, code, amount, number, Trans) VALUES ('TST', 'CASDU', -25, 3, "
           "'B0000000-0000-0000-0000-000000000009')");
    Get(ledger.get(), "PostMiscCheck",
        {Text(""), Text("B0000000-0000-0000-0000-000000000009"), Text("TST-2024-02"), When(Day(2024, 1, 19)),
         Real(-25), Text("TST-CHK"), Long(3), Text("Ada Quill"), Text("CASDU"), Long(0), Text("")});
    EXPECT_EQ(QueryText("SELECT entryType + '|' + co + '|' + accountId + '|' + checkNumber + '|' + name FROM "
                        "SBGLEntry WHERE Trans = 'B0000000-0000-0000-0000-000000000009'"),
              "MiscCheck|TST|TST-CHK|3|Ada Quill");
    EXPECT_EQ(QueryText("SELECT amount FROM SBGLEntry WHERE Trans = 'B0000000-0000-0000-0000-000000000009'"), "-25");
}

TEST_F(Billing, CompanyBillingProductsAreDueOncePerCheckDateAndKnowTheirDefinition) {
    RunSql("INSERT INTO CBillingInfo (co, line1, percentSwitch, percentOrAmount, code) "
           "VALUES ('TST', 'Small Test Company', '%', 10, 'CA')");
    RunSql("INSERT INTO CBillingDetail (co, productName, description) VALUES ('TST', 'CHECKS', 'Checks')");
    RunSql("INSERT INTO CBillingDetail (co, productName, lastBilled) VALUES ('TST', 'W2', '2024-01-19')");
    RunSql("INSERT INTO CBillingDetail (co, productName, frequency) VALUES ('TST', 'MONTHLY', 'M1')");
    RunSql("INSERT INTO SBillingProduct (name, defaultQuantity, lineFlag) VALUES ('CHECKS', 3, 2)");
    auto info = Obj(company_.get(), "BillingInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(Get(info.get(), "percentSwitch"), "%");
    EXPECT_EQ(Get(info.get(), "percentOrAmount"), "10");
    auto products = Obj(info.get(), "Products");
    ASSERT_EQ(Get(products.get(), "Count"), "3");

    DATE jan5 = Day(2024, 1, 5), jan12 = Day(2024, 1, 12), jan19 = Day(2024, 1, 19), feb2 = Day(2024, 2, 2);
    const struct {
        const char* product;
        DATE checkDate;
        const char* due;
    } cases[] = {
        {"CHECKS", jan19, "1"},   // every payroll
        {"W2", jan19, "0"},       // already billed on that check date
        {"W2", feb2, "1"},        // a later payroll
        {"MONTHLY", jan5, "1"},   // a check in the first week of the month
        {"MONTHLY", jan12, "0"},  // a check in the second week
    };
    for (const auto& c : cases) {
        auto product = Obj(products.get(), "ItemByKey", {Text(c.product)});
        ASSERT_TRUE(product) << c.product;
        EXPECT_EQ(Get(product.get(), "IsDue", {When(c.checkDate), When(c.checkDate - 11), When(c.checkDate - 5)}),
                  c.due)
            << c.product << " " << c.checkDate;
    }

    auto checks = Obj(products.get(), "ItemByKey", {Text("CHECKS")});
    auto definition = Obj(checks.get(), "Definition");
    ASSERT_TRUE(definition);
    EXPECT_EQ(Get(definition.get(), "IsNewObject"), "0");
    EXPECT_EQ(Get(definition.get(), "defaultQuantity"), "3");
    EXPECT_EQ(Get(Obj(Obj(products.get(), "ItemByKey", {Text("W2")}).get(), "Definition").get(), "IsNewObject"), "1");

    Put(checks.get(), "lastBilled", When(jan19));
    Get(checks.get(), "SaveChanges");
    EXPECT_EQ(Get(checks.get(), "IsDue", {When(jan19), When(jan19 - 11), When(jan19 - 5)}), "0");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), lastBilled, 120) FROM CBillingDetail WHERE productName = 'CHECKS'"),
              "2024-01-19");
}

// A new check gets its company, a Trans and the company's next number on its first save.
TEST_F(Billing, MiscellaneousChecksAreNumberedPerCompany) {
    RunSql("INSERT INTO CMiscCheckHist (co, code, number) VALUES ('OTHER', 'X', 41)");
    std::vector<std::string> numbers, trans;
    for (int i = 0; i < 2; ++i) {
        auto check = Create<IKVTEntity>("VoskCompany.CMiscCheckHist");
        ASSERT_TRUE(check);
        ASSERT_EQ(check->put_Parent(company_.As<IKVTEntity>().get()), S_OK);
        ASSERT_EQ(check->put_Field(Bstr("code"), Bstr("CASDU")), S_OK);
        ASSERT_EQ(check->SaveChanges(), S_OK);
        numbers.push_back(Get(check.get(), "number"));
        trans.push_back(Get(check.get(), "Trans"));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(trans[0].size(), 36u);
    EXPECT_NE(trans[0], trans[1]);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist WHERE co = 'TST' AND code = 'CASDU'"), "2");
    EXPECT_EQ(Get(Obj(company_.get(), "MiscChecks", {Text("")}).get(), "Count"), "2");
}

// The agency's check pays what the payroll's paychecks withheld for it, once.
class AgencyCheck : public Billing {
protected:
    void SetUp() override {
        Billing::SetUp();
        RunSql(R"(INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS) VALUES ('TST', '100', 'TST-2024-02', 0, 'A0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS) VALUES ('TST', '101', 'TST-2024-02', 0, 'A0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS) VALUES ('TST', '100', 'TST-2024-02', 1, 'A0000000-0000-0000-0000-000000000003')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'GARN', '', 50.25, 'CASDU', '')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'GARN', 'X', 99, 'CASDU', '')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'UW', '', 10, 'UWAY', '')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account) VALUES ('A0000000-0000-0000-0000-000000000002', 'TST', 'D', 'GARN', '', 30.10, 'CASDU', NULL)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account) VALUES ('A0000000-0000-0000-0000-000000000002', 'TST', 'D', 'CS', '', 7.77, 'CASDU', 'PPD23-4411')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account) VALUES ('A0000000-0000-0000-0000-000000000003', 'TST', 'D', 'GARN', '', 500, 'CASDU', '')
INSERT INTO CTransfer (co, kind, startDate, qualifier, accountId) VALUES ('TST', 'Agency', '2020-01-01', 'CASDU', 'TST-CHK'))");
        agencies = Obj(company_.get(), "Agencies");
    }
    // With `progress`, the check's progress lines are kept in `infos` and `warnings`.
    HRESULT Generate(const char* agency, Ptr<IDispatch>* check, bool progress = false, LONG maxLines = 40) {
        auto record = Obj(agencies.get(), "ItemByKey", {Text(agency)});
        VARIANT sink;
        sink.vt = VT_DISPATCH;
        sink.pdispVal = progress ? Progress() : nullptr;
        HRESULT hr = S_OK;
        *check = Obj(record.get(), "GenerateCheck", {Text("TST-2024-02"), Long(maxLines), sink}, &hr);  // frees sink
        return hr;
    }
    IDispatch* Progress() {
        auto* p = new vosk::script::HostObject();
        auto keep = [](std::vector<std::string>* into) {
            return [into](std::vector<VARIANT*>& a, VARIANT*, WORD) {
                VARIANT* v = a[0]->vt == (VT_BYREF | VT_VARIANT) ? a[0]->pvarVal : a[0];
                into->push_back(v->vt == VT_BSTR ? vosk::BstrToAnsi(v->bstrVal) : std::string());
                return S_OK;
            };
        };
        p->add(u"UpdateInfo", keep(&infos));
        p->add(u"AddWarning", keep(&warnings));
        return p;
    }
    Ptr<IDispatch> agencies;
    std::vector<std::string> infos, warnings;
};

TEST_F(AgencyCheck, PaysTheWithheldAmountsOnceWithAListing) {
    Ptr<IDispatch> check;
    ASSERT_EQ(Generate("CASDU", &check), S_OK);
    ASSERT_TRUE(check);
    EXPECT_EQ(Get(check.get(), "number"), "1");
    // 50.25 + 30.10: not the dropped line, the prenoting deposit's line, the void check or
    // another agency's line.
    EXPECT_EQ(QueryText("SELECT code + '|' + checkType + '|' + status + '|' + bankAccount + '|' + calendarId + '|' + "
                        "name + '|' + CONVERT(varchar(10), checkDate, 120) FROM CMiscCheckHist"),
              "CASDU|Agency|P|TST-CHK|TST-2024-02|State disbursement unit|2024-01-19");
    EXPECT_EQ(QueryText("SELECT amount FROM CMiscCheckHist"), "80.3500");
    EXPECT_EQ(QueryText("SELECT amount3 FROM CMiscCheckHist"), "80.3500");
    const std::string pad46(46, ' ');
    EXPECT_EQ(QueryText("SELECT listing FROM CMiscCheckHist"),
              "Empl # Emp Name          Amount Acct" + pad46 + "\r\n\r\n" +
                  "   100 Ada Quill          50.25 " + std::string(50, ' ') + "\r\n" +
                  "   101 Ben Marsh          30.10 " + std::string(50, ' ') + "\r\n");
    // Each paid line is marked with the check that paid it.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine k JOIN EPayHistDetail d ON d.GUIDFIELD = k.paidLine "
                        "WHERE k.checkTrans = '" + Get(check.get(), "Trans") + "' AND d.amount IN (50.25, 30.10)"),
              "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine"), "2");

    // Run again, nothing is owed: no second check.
    ASSERT_EQ(Generate("CASDU", &check), S_OK);
    EXPECT_FALSE(check);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist"), "1");
}

// A check that pays more lines than one statement marks (1,001 new lines of 1.00 beside the two):
// every line is marked once, by the one check, and its amount is all of them.
TEST_F(AgencyCheck, MarksEveryLineOfALargeCheckOnce) {
    RunSql(R"(DECLARE @i int
SET @i = 0
WHILE @i < 1001
BEGIN
    INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'GARN', '', 1, 'CASDU', '', 2024011901)
    SET @i = @i + 1
END)");
    Ptr<IDispatch> check;
    ASSERT_EQ(Generate("CASDU", &check), S_OK);
    ASSERT_TRUE(check);
    EXPECT_EQ(QueryText("SELECT amount FROM CMiscCheckHist"), "1081.3500");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine"), "1003");
    EXPECT_EQ(QueryText("SELECT COUNT(DISTINCT paidLine) FROM CAgencyCheckLine WHERE checkTrans = '" +
                        Get(check.get(), "Trans") + "'"),
              "1003");
}

// A line's agencyProcess is the payroll run it belongs to, not whether it was paid: the paycheck
// stamps every agency line with its payroll's process at calculation, and a reset line (0, a
// reissue's) is owed again. Only a void-marked line (-1) and a line paid already, by an agency
// check or by a prenote payment, are left out; the stamps stay as they are.
TEST_F(AgencyCheck, PaysStampedAndResetLinesButNotVoidMarkedOrPaidOnes) {
    RunSql(R"(UPDATE EPayHistDetail SET agencyProcess = 2024011901 WHERE amount = 50.25
UPDATE EPayHistDetail SET agencyProcess = 0 WHERE amount = 30.10
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'D', 'GARN', '', 12, 'CASDU', 'VOID', -1)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess, GUIDFIELD) VALUES ('A0000000-0000-0000-0000-000000000002', 'TST', 'D', 'GARN', '', 3.33, 'CASDU', '', 2024011901, 'B0000000-0000-0000-0000-0000000000AA')
INSERT INTO CMiscCheckHist (co, code, checkType, amount, paidLine) VALUES ('TST', 'CASDU', 'Agency', 3.33, 'B0000000-0000-0000-0000-0000000000AA'))");
    Ptr<IDispatch> check;
    ASSERT_EQ(Generate("CASDU", &check), S_OK);
    ASSERT_TRUE(check);
    // 50.25 (stamped) + 30.10 (reset): not the void-marked 12.00 nor the 3.33 paid already.
    EXPECT_EQ(QueryText("SELECT amount FROM CMiscCheckHist WHERE paidLine IS NULL"), "80.3500");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine k JOIN EPayHistDetail d ON d.GUIDFIELD = k.paidLine "
                        "WHERE d.amount IN (50.25, 30.10)"),
              "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine"), "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayHistDetail WHERE agencyProcess = 2024011901"), "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPayHistDetail WHERE agencyProcess = 0"), "1");

    ASSERT_EQ(Generate("CASDU", &check), S_OK);
    EXPECT_FALSE(check);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist WHERE paidLine IS NULL"), "1");

    // Its check deleted with its marks (as the payroll's deletion does), the lines are owed again.
    RunSql("DELETE FROM CMiscCheckHist WHERE paidLine IS NULL; DELETE FROM CAgencyCheckLine");
    ASSERT_EQ(Generate("CASDU", &check), S_OK);
    ASSERT_TRUE(check);
    EXPECT_EQ(QueryText("SELECT amount FROM CMiscCheckHist WHERE paidLine IS NULL"), "80.3500");
}

// An agency due only on some payrolls is paid, with the payroll it is due on, what the company's
// earlier payrolls withheld for it and no agency check has paid; a later payroll's lines wait for
// their own run.
TEST_F(AgencyCheck, PaysWhatEarlierPayrollsWithheldButNotLaterOnes) {
    RunSql(R"(INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS, checkDate) VALUES ('TST', '100', 'TST-2024-01', 0, 'A0000000-0000-0000-0000-000000000011', '2024-01-05')
INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS, checkDate) VALUES ('TST', '100', 'TST-2024-03', 0, 'A0000000-0000-0000-0000-000000000012', '2024-02-02')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess) VALUES ('A0000000-0000-0000-0000-000000000011', 'TST', 'D', 'GARN', '', 4, 'CASDU', '', 2024010501)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, TransType, amount, agency, account, agencyProcess) VALUES ('A0000000-0000-0000-0000-000000000012', 'TST', 'D', 'GARN', '', 6, 'CASDU', '', 2024020201))");
    Ptr<IDispatch> check;
    ASSERT_EQ(Generate("CASDU", &check), S_OK);
    ASSERT_TRUE(check);
    // 50.25 + 30.10 of the payroll of 19 January, and 4.00 of 5 January: 84.35.
    EXPECT_EQ(QueryText("SELECT amount FROM CMiscCheckHist"), "84.3500");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine k JOIN EPayHistDetail d ON d.GUIDFIELD = k.paidLine "
                        "WHERE d.amount = 6"),
              "0");
}

TEST_F(AgencyCheck, WithoutATransferNothingIsWritten) {
    Ptr<IDispatch> check;
    EXPECT_TRUE(FAILED(Generate("UWAY", &check)));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine"), "0");
}

// A check drawn on a service-bureau account is posted to the service bureau's ledger with the
// check's own Trans and number; one drawn on the company's own account, or on an account the
// company does not list, is not.
TEST_F(AgencyCheck, PostsToTheLedgerWhenDrawnOnAServiceBureauAccount) {
    const struct {
        const char* account;  // the CBankAccount row, or none
        const char* entries;
    } cases[] = {{"1", "1"}, {"0", "0"}, {nullptr, "0"}};
    for (const auto& c : cases) {
        RunSql("DELETE FROM CBankAccount WHERE accountId = 'TST-CHK'; DELETE FROM SBGLEntry; "
               "DELETE FROM CMiscCheckHist; DELETE FROM CAgencyCheckLine");
        if (c.account)
            RunSql(std::string("INSERT INTO CBankAccount (co, accountId, description, accountType) VALUES ('TST', "
                               "'TST-CHK', 'Payroll', ") +
                   c.account + ")");
        Ptr<IDispatch> check;
        ASSERT_EQ(Generate("CASDU", &check), S_OK) << (c.account ? c.account : "none");
        ASSERT_TRUE(check);
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBGLEntry"), c.entries) << (c.account ? c.account : "none");
        if (std::string(c.entries) == "1") {
            EXPECT_EQ(QueryText("SELECT entryType + '|' + co + '|' + calendarId + '|' + accountId + '|' + checkNumber + "
                                "'|' + name + '|' + reference + '|' + CONVERT(varchar(10), checkDate, 120) FROM SBGLEntry"),
                      "Check|TST|TST-2024-02|TST-CHK|1|State disbursement unit|CASDU|2024-01-19");
            EXPECT_EQ(QueryText("SELECT amount FROM SBGLEntry"), "80.35");
            EXPECT_EQ(QueryText("SELECT Trans FROM SBGLEntry"), Get(check.get(), "Trans"));
        }
    }
}

// The ledger entry is part of the check's transaction: when it cannot be written, there is no
// check and the withheld lines stay unpaid for the next run.
TEST_F(AgencyCheck, AFailedLedgerPostLeavesNoCheck) {
    RunSql("UPDATE CBankAccount SET accountType = 1 WHERE accountId = 'TST-CHK'");
    RunSql("DROP TABLE SBGLEntry");
    Ptr<IDispatch> check;
    EXPECT_TRUE(FAILED(Generate("CASDU", &check, true)));
    EXPECT_FALSE(check);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CMiscCheckHist"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine"), "0");
    EXPECT_TRUE(infos.empty());
}

// The progress object hears of each check written, and of owed lines that the check does not
// pay or list one by one.
TEST_F(AgencyCheck, ReportsWhatItDoesThroughTheProgressObject) {
    Ptr<IDispatch> check;
    ASSERT_EQ(Generate("CASDU", &check, true, 1), S_OK);
    ASSERT_TRUE(check);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0], "Agency check 1 written for CASDU (State disbursement unit): 80.35 for 2 employee(s).");
    // Two employees on a listing of one line: both are summed on it.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("2 employee(s) are summed on the last line"), std::string::npos) << warnings[0];
    EXPECT_NE(QueryText("SELECT listing FROM CMiscCheckHist").find("Others (2)"), std::string::npos);

    // A negative total for an agency that takes no negative checks: no check, a warning, and
    // the lines are not marked paid.
    infos.clear();
    warnings.clear();
    RunSql("UPDATE CAgency SET noNegativeChecks = 1 WHERE agency = 'UWAY'");
    RunSql("UPDATE EPayHistDetail SET amount = -10 WHERE agency = 'UWAY'");
    RunSql("INSERT INTO CTransfer (co, kind, startDate, qualifier, accountId) VALUES ('TST', 'Agency', '2020-01-01', "
           "'UWAY', 'TST-CHK')");
    ASSERT_EQ(Generate("UWAY", &check, true), S_OK);
    EXPECT_FALSE(check);
    EXPECT_TRUE(infos.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("total -10.00"), std::string::npos) << warnings[0];
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgencyCheckLine k JOIN EPayHistDetail d ON d.GUIDFIELD = k.paidLine "
                        "WHERE d.agency = 'UWAY'"),
              "0");
}

}  // namespace
