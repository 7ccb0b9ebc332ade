// The employee's tax set-up: start dates of new taxes, what writing a tax code fills in, the save
// checks with their exact texts, the kind of tax, and the withholding table the paycheck uses.
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/employee/paysetup2/paysetup2_test.h"

namespace paysetup2_test {
namespace {

using vosk::fixtures::RunSql;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TaxTest : public PaySetupTest {
protected:
    Ref<CETax> NewTax() {
        Ref<IKVTEntity> employee = Employee();
        return NewUnder<CETax>(employee.get());
    }
    // A tax record under the employee, to be loaded (not made empty); null when it cannot be made.
    Ref<CETax> TaxToLoad() {
        Ref<IKVTEntity> employee = Employee();
        CComObject<CETax>* p = nullptr;
        if (CComObject<CETax>::CreateInstance(&p) != S_OK) return Ref<CETax>();
        Ref<CETax> tax(p);
        p->AddRef();
        EXPECT_EQ(tax->put_Parent(employee.get()), S_OK);
        return tax;
    }
    static HRESULT PutCode(CETax* tax, const char* tcode) {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = vosk::AllocBstrFromAnsi(tcode);
        HRESULT hr = tax->put_FieldV(B("tcode"), v);
        VariantClear(&v);
        return hr;
    }
    static std::string Verdict(CETax* tax, LONG* canSave) {
        EXPECT_EQ(tax->get_CanSaveChanges(canSave), S_OK);
        BSTR a = nullptr, b = nullptr;
        tax->get_LastError(&a);
        tax->get_LastErrorExtended(&b);
        return Take(a) + "|" + Take(b);
    }
};

// The company's start-date option for new records, with hire dates and default start dates before
// and after 1901; the end date is always 2100-12-31.
TEST_F(TaxTest, NewTaxIsDatedByTheCompanyOption) {
    const DATE today = Day(2024, 5, 6);
    vosk::SetClockForTesting([&] { return today + 0.57; });
    struct Case {
        const char* option;
        const char* hireDate;        // SQL literal
        const char* companyDefault;  // SQL literal
        DATE expected;
    } cases[] = {
        {"HIRE DATE", "'2021-03-15'", "'2024-01-01'", Day(2021, 3, 15)},
        {"hire date", "'2021-03-15'", "'2024-01-01'", Day(2021, 3, 15)},
        {"Hire Date", "'1901-01-01'", "'2024-01-01'", Day(1901, 1, 1)},
        {"HIRE DATE", "'1900-06-01'", "'2024-01-01'", Day(2024, 1, 1)},
        {"HIRE DATE", "NULL", "'2024-01-01'", Day(2024, 1, 1)},
        {"HIRE DATE", "NULL", "NULL", today},
        {"HIRE DATE", "'1890-01-01'", "'1899-12-31'", today},
        {"CURRENT DATE", "'2021-03-15'", "'2024-01-01'", today},
        {"current date", "'2021-03-15'", "NULL", today},
        {"CHECK DATE", "'2021-03-15'", "'2023-07-01'", Day(2023, 7, 1)},
        {"", "'2021-03-15'", "NULL", today},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " / " + c.hireDate + " / " + c.companyDefault);
        RunSql(std::string("UPDATE Company SET newRecordStartDateOption = '") + c.option +
               "', newRecordDefaultStartDate = " + c.companyDefault +
               " WHERE co = 'TST'\nUPDATE EInfo SET hireDate = " + c.hireDate +
               " WHERE co = 'TST' AND id = '100'");
        Ref<CETax> tax = NewTax();
        DATE start = 0, end = 0;
        ASSERT_EQ(tax->get_startDate(&start), S_OK);
        ASSERT_EQ(tax->get_endDate(&end), S_OK);
        EXPECT_EQ(start, c.expected);
        EXPECT_EQ(end, Day(2100, 12, 31));
    }
    vosk::SetClockForTesting({});
}

// Writing the code fills an empty filing status: the first status of the employee's other taxes
// that the new code takes, else the code's default, else "N/A" for a code without statuses; and a
// zero priority gets the code's default priority.
// Rows stored ending on 2101-01-01, a day past the open end, are moved to 2100-12-31 by the schema
// step that mends them; other end dates stay, and running the step again changes nothing.
TEST_F(TaxTest, TheSchemaStepMendsRowsEndingADayPastTheOpenEnd) {
    RunSql(
        "DELETE FROM EDed WHERE ID = 'OLD'\nDELETE FROM EFringe WHERE ID = 'OLD'\nDELETE FROM ETax WHERE ID = "
        "'OLD'\n"
        "INSERT INTO EDed (co, ID, dcode, startDate, endDate) VALUES ('TST', 'OLD', 'UW', '2020-01-01', "
        "'2101-01-01')\n"
        "INSERT INTO EDed (co, ID, dcode, startDate, endDate) VALUES ('TST', 'OLD', 'MED', '2020-01-01', "
        "'2024-06-30')\n"
        "INSERT INTO EFringe (co, ID, ecode, startDate, endDate) VALUES ('TST', 'OLD', 'OT', '2020-01-01', "
        "'2101-01-01')\n"
        "INSERT INTO ETax (co, ID, tcode, startDate, endDate) VALUES ('TST', 'OLD', 'FIT', '2020-01-01', "
        "'2101-01-01')\n"
        "INSERT INTO ETax (co, ID, tcode, startDate, endDate) VALUES ('TST', 'OLD', 'SS', '2020-01-01', "
        "'2100-12-31')\n");
    auto ends = [] {
        return vosk::fixtures::QueryText(
            "SELECT (SELECT CONVERT(varchar(10), MIN(endDate), 120) + ' ' + CONVERT(varchar(10), MAX(endDate), "
            "120) FROM EDed WHERE ID = 'OLD') + ' ' + (SELECT CONVERT(varchar(10), MAX(endDate), 120) FROM "
            "EFringe WHERE ID = 'OLD') + ' ' + (SELECT CONVERT(varchar(10), MIN(endDate), 120) + ' ' + "
            "CONVERT(varchar(10), MAX(endDate), 120) FROM ETax WHERE ID = 'OLD')");
    };
    ASSERT_EQ(ends(), "2024-06-30 2101-01-01 2101-01-01 2100-12-31 2101-01-01");
    const std::string step = ReadFile(std::string(SCHEMA_DIR) + "/190_open_end_dates.sql");
    RunSql(step);
    EXPECT_EQ(ends(), "2024-06-30 2100-12-31 2100-12-31 2100-12-31 2100-12-31");
    RunSql(step);
    EXPECT_EQ(ends(), "2024-06-30 2100-12-31 2100-12-31 2100-12-31 2100-12-31");
    RunSql("DELETE FROM EDed WHERE ID = 'OLD'\nDELETE FROM EFringe WHERE ID = 'OLD'\nDELETE FROM ETax WHERE ID = 'OLD'");
}

TEST_F(TaxTest, WritingTheCodeFillsFilingStatusAndPriority) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> others;  // the employee's taxes and statuses
        const char* tcode;
        LONG priority;
        const char* expectedStatus;
        LONG expectedPriority;
    } cases[] = {
        {{{"FIT", "N/A"}, {"MED", "H"}}, "CASIT", 0, "H", 50},
        {{{"FIT", "M"}, {"MED", "H"}}, "CASIT", 0, "M", 50},
        {{{"FIT", "X"}, {"MED", "N/A"}}, "CASIT", 7, "S", 7},
        {{}, "CASIT", 0, "S", 50},
        {{{"FIT", "M"}}, "SS", 0, "N/A", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tcode) + " after " + std::to_string(c.others.size()) + " taxes");
        RunSql("DELETE FROM ETax");
        for (const auto& [tcode, status] : c.others)
            RunSql(std::string("INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) VALUES "
                               "('TST', '100', '") +
                   tcode + "', '" + status + "', '2024-01-01', '2100-12-31')");
        Ref<CETax> tax = NewTax();
        ASSERT_EQ(tax->put_priority(c.priority), S_OK);
        ASSERT_EQ(PutCode(tax.get(), c.tcode), S_OK);
        EXPECT_EQ(Text(tax.get(), &CETax::get_filingStatus), c.expectedStatus);
        LONG priority = -1;
        ASSERT_EQ(tax->get_priority(&priority), S_OK);
        EXPECT_EQ(priority, c.expectedPriority);
    }
}

// A set filing status stays when the code changes; the kind of tax follows the new code (the
// code looked up for the old one is not kept).
TEST_F(TaxTest, KindOfTaxFollowsAChangedCode) {
    Ref<CETax> tax = NewTax();
    ASSERT_EQ(tax->put_filingStatus(B("M")), S_OK);
    ASSERT_EQ(PutCode(tax.get(), "FIT"), S_OK);
    LONG federal = -1, state = -1;
    ASSERT_EQ(tax->get_IsFederalWithholding(&federal), S_OK);
    EXPECT_EQ(federal, 1);
    ASSERT_EQ(tax->put_tcode(B("CASIT")), S_OK);
    ASSERT_EQ(tax->get_IsFederalWithholding(&federal), S_OK);
    ASSERT_EQ(tax->get_IsStateWithholding(&state), S_OK);
    EXPECT_EQ(federal, 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Text(tax.get(), &CETax::get_filingStatus), "M");
    EXPECT_EQ(Text(tax.get(), &CETax::get_description), "California income tax");
}

// A record loaded again with another code answers the new code's kind, though no field was
// written through the record.
TEST_F(TaxTest, KindOfTaxFollowsACodeLoadedAgain) {
    RunSql(
        "DELETE FROM ETax\n"
        "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) "
        "VALUES ('TST', '100', 'FIT', 'S', '2024-01-01', '2100-12-31')\n"
        "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) "
        "VALUES ('TST', '100', 'CASIT', 'S', '2024-01-01', '2100-12-31')");
    Ref<CETax> tax = TaxToLoad();
    ASSERT_TRUE(tax.get());
    struct Case {
        const char* tcode;
        LONG federal, state;
    } cases[] = {{"FIT", 1, 0}, {"CASIT", 0, 1}, {"FIT", 1, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(tax->Load(B(c.tcode), 0), S_OK) << c.tcode;
        LONG federal = -1, state = -1;
        ASSERT_EQ(tax->get_IsFederalWithholding(&federal), S_OK);
        ASSERT_EQ(tax->get_IsStateWithholding(&state), S_OK);
        EXPECT_EQ(federal, c.federal) << c.tcode;
        EXPECT_EQ(state, c.state) << c.tcode;
    }
    RunSql("DELETE FROM ETax");
}

// Every tax of a code answers the code's kind and its detail's flags as the system tables stand:
// records made before and after the tables change each read what the tables held when asked.
TEST_F(TaxTest, KindAndDetailFlagsFollowTheSystemTables) {
    const DATE day = Day(2024, 6, 1);
    auto read = [&](LONG* fica, double* credits) {
        Ref<CETax> tax = NewTax();
        ASSERT_EQ(tax->put_tcode(B("SS")), S_OK);
        ASSERT_EQ(tax->put__taxCredits(500), S_OK);
        ASSERT_EQ(tax->get_IsFICA(fica), S_OK);
        ASSERT_EQ(tax->get_TaxCredits(day, credits), S_OK);
    };
    struct Step {
        const char* sql;  // run before the reads; null for none
        LONG fica;
        double credits;
    } steps[] = {
        {nullptr, 1, 0},
        {nullptr, 1, 0},
        {"UPDATE STaxCode SET isFICA = 0 WHERE tcode = 'SS'", 0, 0},
        {"UPDATE STaxCodeDetail SET allowsTaxCredits = 1 WHERE tcode = 'SS'", 0, 500},
        {nullptr, 0, 500},
        {"UPDATE STaxCode SET isFICA = 1 WHERE tcode = 'SS'", 1, 500},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sql ? step.sql : "(no change)");
        if (step.sql) RunSql(step.sql);
        LONG fica = -1;
        double credits = -1;
        read(&fica, &credits);
        EXPECT_EQ(fica, step.fica);
        EXPECT_EQ(credits, step.credits);
    }
}

// Inside a scope that vouches for the system's code tables (the paycheck's tax stages open one),
// a record still answers its own code's kind when its code is written again, and the records of a
// scope opened after the tables changed read them as they stand.
TEST_F(TaxTest, KindOfTaxInsideAStandingScopeFollowsTheCodeAndTheNextScopeTheTables) {
    using Kind = std::vector<LONG>;
    auto kind = [&](CETax* tax) {
        LONG federal = -1, state = -1, fica = -1;
        EXPECT_EQ(tax->get_IsFederalWithholding(&federal), S_OK);
        EXPECT_EQ(tax->get_IsStateWithholding(&state), S_OK);
        EXPECT_EQ(tax->get_IsFICA(&fica), S_OK);
        return Kind{federal, state, fica};
    };
    {
        CETax::CodeTablesStand stand;
        Ref<CETax> tax = NewTax();
        ASSERT_EQ(tax->put_tcode(B("FIT")), S_OK);
        EXPECT_EQ(kind(tax.get()), (Kind{1, 0, 0}));
        EXPECT_EQ(kind(tax.get()), (Kind{1, 0, 0}));
        ASSERT_EQ(tax->put_tcode(B("CASIT")), S_OK);
        EXPECT_EQ(kind(tax.get()), (Kind{0, 1, 0}));
        ASSERT_EQ(tax->put_tcode(B("SS")), S_OK);
        EXPECT_EQ(kind(tax.get()), (Kind{0, 0, 1}));
    }
    // A record keeps the code it found; a new record of the code reads the tables as they stand.
    RunSql("UPDATE STaxCode SET isFICA = 0 WHERE tcode = 'SS'");
    {
        CETax::CodeTablesStand stand;
        Ref<CETax> tax = NewTax();
        ASSERT_EQ(tax->put_tcode(B("SS")), S_OK);
        EXPECT_EQ(kind(tax.get()), (Kind{0, 0, 0}));
    }
    RunSql("UPDATE STaxCode SET isFICA = 1 WHERE tcode = 'SS'");
    Ref<CETax> tax = NewTax();
    ASSERT_EQ(tax->put_tcode(B("SS")), S_OK);
    EXPECT_EQ(kind(tax.get()), (Kind{0, 0, 1}));
}

TEST_F(TaxTest, UnknownCodeReportsTheLookup) {
    Ref<CETax> tax = NewTax();
    ASSERT_EQ(tax->put_tcode(B("NOPE")), S_OK);
    LONG flag = -1;
    EXPECT_TRUE(FAILED(tax->get_IsFICA(&flag)));
    EXPECT_EQ(flag, 0);
    BSTR a = nullptr, b = nullptr;
    tax->get_LastError(&a);
    tax->get_LastErrorExtended(&b);
    EXPECT_EQ(Take(a), "Couldn't Find Tax Code 'NOPE'");
    EXPECT_EQ(Take(b), "Cannot get tax code 'NOPE' from the system tax code table.");
    IKVTEntity* ctax = reinterpret_cast<IKVTEntity*>(1);
    EXPECT_EQ(tax->get_CTax(&ctax), E_POINTER);
    EXPECT_EQ(ctax, nullptr);
}

// The save checks: related taxes a code requires, related taxes the company must have, and a new
// Arizona withholding tax.
TEST_F(TaxTest, SaveChecks) {
    RunSql(
        "INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) "
        "VALUES ('AZ', 'Arizona income tax', 'EE', 'AZ', 1)");
    struct Case {
        const char* tcode;
        const char* relatedEE;
        const char* relatedER;
        LONG overrideTaxCalc;
        double percentage;
        LONG expectedVerdict;
        const char* expectedTexts;
        const char* expectedRelatedER;
    } cases[] = {
        {"CASIT", "", "", 0, 0, 0,
         "This tax requires the use of related taxes, please select an employee tax. |", "CASIT"},
        {"CASIT", "FIT", "", 0, 0, 1, "|", "CASIT"},
        {"CASIT", "FIT", "CASUI", 0, 0, 1, "|", "CASUI"},
        {"FIT", "XX", "", 0, 0, 0, "Related EE Tax does not exist on company\n|TST:100:XXrelatedEETax,", ""},
        {"FIT", "", "YY", 0, 0, 0, "Related ER Tax does not exist on company\n|TST:100:YYrelatedERTax,",
         "YY"},
        {"AZ", "", "", 0, 0, 0,
         "AZ withholding requires either Override Tax Calc box checked OR Percentage to be entered.\n"
         "|overrideTaxCalc,additionalPercentage,",
         ""},
        {"AZ", "", "", 0, 0.5, 1, "|", ""},
        {"AZ", "", "", 1, 0, 1, "|", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tcode) + " EE=" + c.relatedEE + " ER=" + c.relatedER);
        Ref<CETax> tax = NewTax();
        ASSERT_EQ(tax->put_filingStatus(B("S")), S_OK);
        ASSERT_EQ(tax->put_tcode(B(c.tcode)), S_OK);
        ASSERT_EQ(tax->put_relatedEETax(B(c.relatedEE)), S_OK);
        ASSERT_EQ(tax->put_relatedERTax(B(c.relatedER)), S_OK);
        ASSERT_EQ(tax->put_overrideTaxCalc(c.overrideTaxCalc), S_OK);
        ASSERT_EQ(tax->put_additionalPercentage(c.percentage), S_OK);
        LONG canSave = -1;
        EXPECT_EQ(Verdict(tax.get(), &canSave), c.expectedTexts);
        EXPECT_EQ(canSave, c.expectedVerdict);
        EXPECT_EQ(Text(tax.get(), &CETax::get_relatedERTax), c.expectedRelatedER);
    }
}

TEST_F(TaxTest, ArizonaRuleIsForNewTaxesOnly) {
    RunSql(
        "INSERT INTO STaxCode (tcode, description, taxType, state, isStateWithholding) "
        "VALUES ('AZ', 'Arizona income tax', 'EE', 'AZ', 1)\n"
        "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) "
        "VALUES ('TST', '100', 'AZ', 'N/A', '2024-01-01', '2100-12-31')");
    Ref<CETax> tax = TaxToLoad();
    ASSERT_TRUE(tax.get());
    ASSERT_EQ(tax->Load(B("AZ"), 0), S_OK);
    LONG canSave = -1;
    EXPECT_EQ(Verdict(tax.get(), &canSave), "|");
    EXPECT_EQ(canSave, 1);
}

// "O" tables answer a copy of the higher-rated of the record's own table and the related employee
// tax's table of the same filing status and date, marked "O"; other tables answer themselves.
TEST_F(TaxTest, WithholdingTableWithMethodO) {
    // the schema's California 2024 entries, marked "O" with rates of the test's
    RunSql(
        "UPDATE STaxTable SET methodCode = 'O', rate = 0.02 WHERE tcode = 'CASIT' AND filingStatus = 'S' AND "
        "startDate = '2024-01-01'\n"
        "UPDATE STaxTable SET methodCode = 'O', rate = 0.30 WHERE tcode = 'CASIT' AND filingStatus = 'M' AND "
        "startDate = '2024-01-01'");
    struct Case {
        const char* tcode;
        const char* status;
        const char* relatedEE;
        const char* expectedMethod;
        double expectedRate;
    } cases[] = {
        {"FIT", "S", "", "PCT", 0.12},     // not "O": the table itself
        {"CASIT", "S", "", "O", 0.02},     // "O" without a related tax: its own
        {"CASIT", "S", "FIT", "O", 0.12},  // the related table is higher
        {"CASIT", "M", "FIT", "O", 0.30},  // its own is higher
        {"CASIT", "X", "FIT", "", -1},     // no own table: the call fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tcode) + "/" + c.status + "/" + c.relatedEE);
        Ref<CETax> tax = NewTax();
        ASSERT_EQ(tax->put_filingStatus(B(c.status)), S_OK);
        ASSERT_EQ(tax->put_tcode(B(c.tcode)), S_OK);
        ASSERT_EQ(tax->put_relatedEETax(B(c.relatedEE)), S_OK);
        IKVTEntity* table = nullptr;
        HRESULT hr = tax->get_TaxTable(Day(2024, 6, 1), &table);
        if (c.expectedRate < 0) {
            EXPECT_TRUE(FAILED(hr));
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        Ref<IKVTEntity> held(table);
        BSTR method = nullptr;
        double rate = 0;
        ASSERT_EQ(table->get_Field(B("methodCode"), &method), S_OK);
        ASSERT_EQ(table->get_FieldDouble(B("rate"), &rate), S_OK);
        EXPECT_EQ(Take(method), c.expectedMethod);
        EXPECT_DOUBLE_EQ(rate, c.expectedRate);
    }
    // The copies are new tables: the system's rows keep their method.
    EXPECT_EQ(vosk::fixtures::QueryText(
                  "SELECT methodCode FROM STaxTable WHERE tcode = 'FIT' AND filingStatus = 'S' "
                  "AND startDate = '2024-01-01'"),
              "PCT");
}

TEST_F(TaxTest, ComputedMembers) {
    Ref<CETax> tax = NewTax();
    struct StatusCase {
        const char* status;
        double exemptions;
        const char* expected;
    } statuses[] = {{"N/A", 3, ""}, {"S", 0, "S0"}, {"M", 2.7, "M2"}, {"H", -1.5, "H-1"}};
    for (const StatusCase& c : statuses) {
        ASSERT_EQ(tax->put_filingStatus(B(c.status)), S_OK);
        ASSERT_EQ(tax->put_exemptions(c.exemptions), S_OK);
        EXPECT_EQ(Text(tax.get(), &CETax::get_FilingStatusText), c.expected);
    }
    struct KindCase {
        const char* tcode;
        LONG other;
    } kinds[] = {{"FIT", 0}, {"CASIT", 0}, {"SS", 0}, {"CASDI", 1}};
    for (const KindCase& c : kinds) {
        ASSERT_EQ(tax->put_tcode(B(c.tcode)), S_OK);
        LONG other = -1;
        ASSERT_EQ(tax->get_IsOther(&other), S_OK);
        EXPECT_EQ(other, c.other) << c.tcode;
    }
    // The dated amounts answer the record's values only while the code's detail allows them.
    ASSERT_EQ(tax->put_tcode(B("FIT")), S_OK);
    ASSERT_EQ(tax->put__addlIncome(1200), S_OK);
    ASSERT_EQ(tax->put__taxCredits(500), S_OK);
    double income = -1, credits = -1;
    ASSERT_EQ(tax->get_AdditionalIncome(Day(2024, 6, 1), &income), S_OK);
    ASSERT_EQ(tax->get_TaxCredits(Day(2024, 6, 1), &credits), S_OK);
    EXPECT_EQ(income, 1200);
    EXPECT_EQ(credits, 500);
    ASSERT_EQ(tax->get_AdditionalIncome(Day(2015, 6, 1), &income), S_OK);
    EXPECT_EQ(income, 0);
}

// Inputs 11 and 12 of the withholding calculation: a federal withholding tax with its W-4
// certificate given answers the certificate (the year of an old certificate; the Step 2 box of a
// new one); any other tax, or a federal one without certificate, answers its stored exemptions.
TEST_F(TaxTest, W4CertificateGivesTheWithholdingInputs) {
    struct Case {
        const char* tcode;
        LONG year, step2;
        double exemptions2, exemptions3;
        double input11, input12;
    } cases[] = {
        {"FIT", 2019, 0, 5, 7, 2019, 0},  // old certificate: its year, and no Step 2
        {"FIT", 2018, 1, 0, 0, 2018, 0},  // old certificates have no Step 2 box
        {"FIT", 2020, 1, 5, 7, 0, 1},     // new certificate with the box checked
        {"FIT", 2025, 0, 0, 1, 0, 0},     // new certificate, box not checked
        {"FIT", 0, 1, 0, 0, 0, 1},        // the box without a year: a new certificate
        {"FIT", 0, 0, 3, 1, 3, 1},        // no certificate given: the stored exemptions
        {"CASIT", 2019, 1, 2, 0, 2, 0},   // a state tax keeps its own exemptions
    };
    for (const Case& c : cases) {
        Ref<CETax> tax = NewTax();
        ASSERT_EQ(tax->put_tcode(B(c.tcode)), S_OK);
        ASSERT_EQ(tax->put_w4Year(c.year), S_OK);
        ASSERT_EQ(tax->put_w4Step2(c.step2), S_OK);
        ASSERT_EQ(tax->put_exemptions2(c.exemptions2), S_OK);
        ASSERT_EQ(tax->put_exemptions3(c.exemptions3), S_OK);
        double in11 = -1, in12 = -1;
        ASSERT_EQ(tax->get_CalcExemptions2(&in11), S_OK);
        ASSERT_EQ(tax->get_CalcExemptions3(&in12), S_OK);
        EXPECT_EQ(in11, c.input11) << c.tcode << " " << c.year << " " << c.step2;
        EXPECT_EQ(in12, c.input12) << c.tcode << " " << c.year << " " << c.step2;
        LONG year = -1;
        ASSERT_EQ(tax->get_w4Year(&year), S_OK);
        EXPECT_EQ(year, c.year);
    }
    EXPECT_EQ(NewTax()->get_CalcExemptions2(nullptr), E_POINTER);
}

}  // namespace
}  // namespace paysetup2_test
