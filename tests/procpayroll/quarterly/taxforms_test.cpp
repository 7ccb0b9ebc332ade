// The tax-form engine on stand-in tasks, definitions, forms and company, with the real script
// runner: the audit formula's outcomes, the pages of a main form and its continuation, stored
// form values, form applicability, the SQL of a form's condition, the copy count and the payment
// of a payment task.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "outside/voskole/internal.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/procpayroll/quarterly/taxforms_world.h"

using namespace vosk::test;
using namespace vosk::test::taxforms;
using vosk::test::quarterly::ReadFile;

namespace {

// The fields of one packed page, "key=value" in the page's order.
Texts PageFields(const CPropertiesBlock& pages, const char* key) {
    CPropertiesBlock page(pages.GetValue(key), 10, 0, 1);
    Texts out;
    for (int i = 0; i < page.GetCount(); ++i)
        out.push_back(std::string(page.GetKeyAt(i).GetString()) + "=" + page.GetValueAt(i).GetString());
    return out;
}

TEST_F(TaxForms, TheAuditFormulaWarnsStopsOrPassesTheTask) {
    struct Case {
        const char* what;
        const char* copyType;
        const char* answer;  // what the audit function answers, a VBScript expression
        bool processed;
        const char* kind;
        const char* message;
    };
    const Case cases[] = {
        {"a warning", "Audit", "\"W:  Wages look low\"", false, "Warning", "Wages look low"},
        {"an error that lets the task go on", "Audit", "\"A: Missing account\"", false, "Error", "Missing account"},
        {"a stop", "Audit", "\"E: No wages\"", false, "Error", "No wages"},
        {"a plain answer", "Audit", "\"All good\"", false, "Done", "All good"},
        {"a script error in an audit task", "Audit", "1 / 0", false, "Error", "Error Evaluating Audit Formula"},
    };
    Scheduled("DE9", "");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string code = "T" + std::to_string(++n);
        definitions.Clear();
        Definition(code, "CASUI", "  Function Audit" + code + "()\nAudit" + code + " = " + c.answer + "\nEnd Function");
        Fake& task = Task(code, c.copyType, code);
        Engine engine(system.get());
        ASSERT_TRUE(engine.Load(code));
        EXPECT_EQ(engine->AuditFormula(), ("Audit" + code + "()").c_str());
        CPropertiesBlock pages(nullptr, 10, 0, 1);
        EXPECT_EQ(engine->Process(pages), c.processed);
        ASSERT_FALSE(savedActions.empty());
        EXPECT_EQ(savedActions.back()->Text("Action"), c.kind);
        EXPECT_EQ(savedActions.back()->Text("Message"), c.message);
        EXPECT_EQ(task.Text("Status"), c.kind);
        EXPECT_EQ(task.Text("LastResult"), c.message);
        if (std::string(c.answer).rfind("\"E:", 0) == 0) {
            EXPECT_EQ(engine.Log("item").back(), "No wages");
        }
    }
}

// A task of forms without a form to print (an e-file task sent down the form path) has filed
// nothing: its action is an error and it is not done; a task whose forms are not needed is done.
TEST_F(TaxForms, ATaskWithoutAFormToPrintIsNotDone) {
    Definition("CAEF", "CASUI");
    Fake& efile = Task("E1", "EFile", "CAEF");
    Engine engine(system.get());
    ASSERT_TRUE(engine.Load("E1"));
    CPropertiesBlock pages(nullptr, 10, 0, 1);
    EXPECT_FALSE(engine->Process(pages));
    ASSERT_FALSE(savedActions.empty());
    EXPECT_EQ(savedActions.back()->Text("Action"), "Error");
    EXPECT_EQ(efile.Text("Status"), "Error");
    EXPECT_EQ(efile.Text("LastResult"), "Nothing was filed: the task has no form to print");
    EXPECT_EQ(engine.Log("error"), Texts{"The task CAEF of company TST has no form to print: nothing was filed."});

    vosk::fixtures::AddSmallCompany();
    Scheduled("DE9", "tcode = 'NYSUI'");
    FormDef("DE9", 2, 0, {{1, "Figure(1)"}});
    definitions.Clear();
    Definition("CAQTR", "CASUI");
    Fake& forms = Task("F1", "Client");
    Engine none(system.get());
    ASSERT_TRUE(none.Load("F1"));
    EXPECT_FALSE(none->Process(pages));
    EXPECT_EQ(forms.Text("Status"), "Done");
}

// A task that is not an audit goes on when its audit script fails, and says why; a task without
// an audit formula evaluates nothing.
TEST_F(TaxForms, AFailingAuditOfAFormsTaskWarnsAndTheFormsAreFilled) {
    Scheduled("DE9", "");
    FormDef("DE9", 2, 0, {{1, "Figure(1)"}});
    Definition("CAQTR", "CASUI", "Function Audit()\nAudit = 1 / 0\nEnd Function");
    Task("T1", "Client");
    Engine engine(system.get());
    ASSERT_TRUE(engine.Load("T1"));
    CPropertiesBlock pages(nullptr, 10, 0, 1);
    EXPECT_TRUE(engine->Process(pages));
    ASSERT_EQ(engine.Log("warning").size(), 1u);
    EXPECT_NE(engine.Log("warning")[0].find("The audit formula Audit() of task CAQTR failed"), std::string::npos)
        << engine.Log("warning")[0];
    EXPECT_EQ(PageFields(pages, "0001"), (Texts{"1=10", "TaxFormCode=DE9"}));

    definitions.Clear();
    Definition("NOAUDIT", "CASUI", "' no function here\n", "");
    Task("T2", "Client", "NOAUDIT");
    Engine plain(system.get());
    ASSERT_TRUE(plain.Load("T2"));
    EXPECT_EQ(plain->AuditFormula(), "");
    EXPECT_TRUE(plain->EvaluateAudit());
    EXPECT_EQ(plain.Log("item"), Texts({"Processing a new Company.", "Getting form definition NOAUDIT",
                                        "Setting Company Information", "Resetting HQtrData"}));
}

// A task of the same company, period and code as the one before reuses everything; another code
// reads its definition and script again but keeps the quarterly data; the same key changes nothing.
TEST_F(TaxForms, LoadingATaskReloadsOnlyWhatChanged) {
    Scheduled("DE9", "");
    Definition("CAQTR", "CASUI", "Function Audit()\nAudit = \"W: x\"\nEnd Function");
    Task("T1", "Client");
    Task("T2", "Agency");
    Task("T3", "Client", "CAOTHER");
    Engine engine(system.get());
    ASSERT_TRUE(engine.Load("T1"));
    const Fake* data = qtrData;
    const std::size_t items = engine.Log("item").size();
    ASSERT_TRUE(engine.Load("T2"));
    EXPECT_EQ(engine.Log("item").size(), items) << "only the action line";
    EXPECT_EQ(engine->TaskType(), "Agency");
    EXPECT_EQ(definitionQueries.size(), 1u);
    ASSERT_TRUE(engine.Load("T3"));
    EXPECT_EQ(definitionQueries.size(), 2u);
    EXPECT_EQ(qtrData, data) << "the quarterly data object is not made again";
    EXPECT_EQ(engine.Log("item").back(), "Getting form definition CAOTHER");
    EXPECT_EQ(std::count_if(qtrData->Calls().begin(), qtrData->Calls().end(),
                            [](const std::string& c) { return c.rfind("TaskDefinition=", 0) == 0; }),
              2)
        << "the new definition is handed to the quarterly data";
    EXPECT_EQ(definitionQueries[1], "taskCode = 'CAOTHER' and startDate <= '03/31/2024' and '03/31/2024' <= endDate");
    ASSERT_TRUE(engine->EvaluateAudit());
    EXPECT_EQ(engine->ActionKind(), "Warning");
    ASSERT_TRUE(engine.Load("T3"));
    EXPECT_EQ(engine->ActionKind(), "Warning") << "the loaded task's key keeps its state";
}

// A main form and its continuation over three pages; a continuation that comes first with no
// capacity is logged and the next form goes on; quoted texts, "*" and failing expressions.
TEST_F(TaxForms, FormsFillTheirPagesAtTheirPositions) {
    records = 15;  // a first page of 5 and continuations of 7: three pages
    Scheduled("BAD", "");
    Scheduled("MAIN", "");
    Scheduled("CONT", "");
    FormDef("BAD", 1, 0, {{1, "Figure(9)"}});
    FormDef("MAIN", 0, 5, {{1, "Figure(1)"}, {2, "\"N/A\""}, {3, "*"}, {4, "Nothing(1)"}, {5, "fsname"}});
    FormDef("CONT", 1, 7, {{1, "!Position * 100"}});
    Definition("CAQTR", "CASUI,CAETT");
    Task("T1", "Client");
    Engine engine(system.get());
    ASSERT_TRUE(engine.Load("T1"));
    CPropertiesBlock pages(nullptr, 10, 0, 1);
    ASSERT_TRUE(engine->Process(pages));

    EXPECT_EQ(pages.GetCount(), 3);
    EXPECT_EQ(PageFields(pages, "0001"), (Texts{"1=10", "2=N/A", "5=", "TaxFormCode=MAIN"}))
        << "a failing expression leaves its field out";
    EXPECT_EQ(PageFields(pages, "0002"), (Texts{"1=200", "TaxFormCode=CONT"}));
    EXPECT_EQ(PageFields(pages, "0003"), (Texts{"1=300", "TaxFormCode=CONT"}));
    Texts items = engine.Log("item");
    EXPECT_NE(std::find(items.begin(), items.end(), "CTaxFormProcess::Process() --> ProcessForm did not return OK."),
              items.end());
    Texts info = engine.Log("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Nothing(1) = NULL"), info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "Figure(1) = 10"), info.end());
    EXPECT_EQ(qtrData->Value("NextPageCapacity").lVal, 7) << "the main form gives its continuation's capacity";
    EXPECT_EQ(qtrData->Value("FirstPageCapacity").lVal, 5);
    EXPECT_EQ(savedActions.back()->Text("FormData"), std::string(pages.Pack().GetString()));

    // A second run of the task reads the stored values: Figure(1) is not evaluated again.
    const int calls = figureCalls;
    Engine again(system.get());
    ASSERT_TRUE(again.Load("T1"));
    CPropertiesBlock second(nullptr, 10, 0, 1);
    ASSERT_TRUE(again->Process(second));
    EXPECT_EQ(figureCalls, calls) << "the stored value of Figure(1) stands";
    EXPECT_EQ(PageFields(second, "0001"), PageFields(pages, "0001"));
    EXPECT_EQ(stored.at("Figure(1)")->Text("Value"), "10");
    EXPECT_EQ(stored.at("Figure(1)")->Text("TaskCode"), "CAQTR");
    EXPECT_EQ(stored.count("fsname"), 0u) << "a field the print step fills is never stored";
    EXPECT_EQ(stored.count("Position * 100"), 0u) << "a field marked not stored";
}

// The period start by frequency, the script and SQL shapes of a condition, and the task-wide walk.
TEST_F(TaxForms, AFormAppliesByItsCondition) {
    vosk::fixtures::AddSmallCompany();
    vosk::fixtures::RunSql(
        "INSERT INTO CTax (co, tcode, startDate, endDate, description) VALUES ('TST', 'CAETT', '2020-01-01', "
        "'2100-12-31', 'California training tax')");
    Scheduled("ALWAYS", "");
    Definition("CAQTR", "CAETT,CASUI", "",
               "Function Twelve()\nTwelve = \"12ab\"\nEnd Function\nFunction Word()\nWord = \"ab\"\nEnd Function\n"
               "Function Zero()\nZero = 0\nEnd Function");
    struct Case {
        const char* what;
        const char* frequency;
        int y, m, d;
        const char* condition;
        bool applies;
    };
    const Case cases[] = {
        {"an empty condition", "Q", 2024, 3, 31, "", true},
        {"a script answering 12ab", "Q", 2024, 3, 31, "function Twelve\n", true},
        {"a script answering a word", "Q", 2024, 3, 31, "Function Word\n", false},
        {"a script answering 0", "Q", 2024, 3, 31, "FUNCTION Zero\n", false},
        {"a script condition without a line feed", "Q", 2024, 3, 31, "Function Twelve", false},
        {"a fragment over CTax", "Q", 2024, 3, 31, "tcode = [paramTCode]", true},
        {"a fragment matching no row", "Q", 2024, 3, 31, "tcode = 'NYSUI'", false},
        {"an annual start", "A", 2024, 3, 31, "SELECT co FROM Company WHERE [paramStartDate] = '01/01/2024'", true},
        {"a monthly start", "M", 2024, 6, 30, "SELECT co FROM Company WHERE [paramStartDate] = '06/01/2024'", true},
        {"a quarterly start", "Q", 2024, 11, 30, "SELECT co FROM Company WHERE [paramStartDate] = '10/01/2024'", true},
        {"another start", "Q", 2024, 11, 30, "SELECT co FROM Company WHERE [paramStartDate] = '11/01/2024'", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = "T" + std::to_string(++n);
        Task(key, "Client", "CAQTR", c.frequency, Date(c.y, c.m, c.d));
        Fake& form = made.New();
        form.Field("FormCode", _variant_t("F")).Field("Condition", _variant_t(c.condition));
        Engine engine(system.get());
        ASSERT_TRUE(engine.Load(key));
        EXPECT_EQ(engine->FormApplies(form.get()), c.applies);
        EXPECT_EQ(engine.Log("error"), Texts{});
    }
}

// A form condition whose script fails still lets the form be filled, and says so.
TEST_F(TaxForms, AFailingFormConditionWarnsAndTheFormApplies) {
    Scheduled("DE9", "Function Broken\nBroken = 1 / 0\nEnd Function");
    Definition("CAQTR", "CASUI");
    Task("T1", "Client");
    Engine engine(system.get());
    ASSERT_TRUE(engine.Load("T1"));
    Fake& form = made.New();
    form.Field("FormCode", _variant_t("DE9")).Field("Condition", _variant_t("Function Broken\n"));
    EXPECT_TRUE(engine->FormApplies(form.get()));
    ASSERT_EQ(engine.Log("warning").size(), 1u);
    EXPECT_EQ(engine.Log("warning")[0].rfind("The condition of form DE9 failed: ", 0), 0u) << engine.Log("warning")[0];
}

// A company heading its consolidation group lists every member in "[paramCoList]"; a member
// that does not head it, only itself.
TEST_F(TaxForms, TheCompanyListOfAGroupHeadHoldsEveryMember) {
    vosk::fixtures::AddSmallCompany();
    vosk::fixtures::RunSql(
        "INSERT INTO CTax (co, tcode, startDate, endDate, description) VALUES ('TS2', 'TS2ONLY', '2020-01-01', "
        "'2100-12-31', 'Member unemployment')");
    FakeCollection& members = made.NewCollection();
    Fake& head = made.New();
    head.Field("Co", _variant_t("TST"));
    Fake& member = made.New();
    member.Field("Co", _variant_t("TS2"));
    members.Add(head).Add(member);
    company.Child("ConsolidatedCompanies", members.get());
    Scheduled("ALWAYS", "");
    Definition("CAQTR", "CASUI");
    Fake& form = made.New();
    form.Field("FormCode", _variant_t("F")).Field("Condition", _variant_t("tcode = 'TS2ONLY'"));
    struct Case {
        LONG consolidated;
        const char* with;
        bool applies;
    };
    int n = 0;
    for (const Case& c : {Case{1, "TST", true}, Case{1, "HQ", false}, Case{0, "TST", false}}) {
        company.Field("Consolidated", _variant_t(c.consolidated)).Field("ConsolidatedWith", _variant_t(c.with));
        const std::string key = "T" + std::to_string(++n);
        Task(key, "Client");
        Engine engine(system.get());
        ASSERT_TRUE(engine.Load(key));
        EXPECT_EQ(engine->FormApplies(form.get()), c.applies) << c.consolidated << " " << c.with;
    }
}

TEST(TaxFormSql, TheTokensOfAConditionAreReplacedWithTheirExactCase) {
    COleDateTime start, end, february;
    start.SetDate(2024, 1, 1);
    end.SetDate(2024, 3, 31);
    february.SetDate(2024, 2, 29);
    struct Case {
        const char* what;
        const char* sql;
        COleDateTime end;
        const char* expected;
    };
    const Case cases[] = {
        {"a fragment, wrapped", "x = [paramQuarter]", end,
         "SELECT GUIDFIELD FROM CTax WHERE (co in ('A','B') AND startDate <= '03/31/2024' AND endDate >= "
         "'03/31/2024') AND (x = 1)"},
        {"the months of March", "select [paramMo1],[paramMo2],[paramMo3],[ParamMonth],[ParamYear],[PeriodEnd]", end,
         "select 1,2,3,3,2024,03/31/2024"},
        {"the months of February, not wrapped into the year before", "SELECT [paramMo1],[paramMo2]", february,
         "SELECT 0,1"},
        {"codes quoted and not", "SELECT [ParamCo],[paramCo],[Co],[paramComp],[paramTCode]", end,
         "SELECT O'Neil,'O''Neil',O'Neil,'O''Neil','CASUI'"},
        {"the dates", "SELECT [paramStartDate],[paramBeginDate],[paramEndDate]", end,
         "SELECT '01/01/2024','01/01/2024','03/31/2024'"},
        {"a short text, wrapped", "a=1", end,
         "SELECT GUIDFIELD FROM CTax WHERE (co in ('A','B') AND startDate <= '03/31/2024' AND endDate >= "
         "'03/31/2024') AND (a=1)"},
        {"a token of another case is no token", "SELECT [PARAMCO]", end, "SELECT [PARAMCO]"},
    };
    for (const Case& c : cases) {
        CString sql = c.sql;
        const char* co = std::string(c.what) == "codes quoted and not" ? "O'Neil" : "A";
        EXPECT_TRUE(CTaxFormProcess::BuildFormSql(co, "'A','B'", "CASUI", start, c.end, sql));
        EXPECT_EQ(std::string(sql.GetString()), c.expected) << c.what;
    }
}

TEST_F(TaxForms, TheCopyCountFollowsTheProcedureAndTheCompanysMultipliers) {
    vosk::fixtures::RunSql(
        "INSERT INTO CTaskCopies (co, taskCode, startDate, clientCount, sbCount) VALUES ('TST', 'SBCODE', "
        "'2020-01-01', 1, 3)");
    Fake settings;
    settings.Field("AuditCopies", _variant_t(LONG(0))).Field("TestCopies", _variant_t(LONG(1)));
    settings.Field("ClientCopies", _variant_t(LONG(2))).Field("SBCopies", _variant_t(LONG(1)));
    settings.Field("CPACopies", _variant_t(LONG(1)));
    struct Case {
        const char* what;
        const char* co;
        const char* taskCode;
        const char* copyType;
        bool withSettings;
        int count;
    };
    const Case cases[] = {
        {"Client, no row, ClientCopies 2", "TST", "CAQTR", "Client", true, 2},
        {"SB, the procedure's 3, no settings", "TST", "SBCODE", "SB", false, 3},
        {"Agency", "TST", "SBCODE", "Agency", true, 1},
        {"Audit with AuditCopies 0", "TST", "CAQTR", "Audit", true, 0},
        {"no such company", "NOPE", "CAQTR", "Client", true, 1},
    };
    Engine engine(system.get());
    COleDateTime end;
    end.SetDate(2024, 3, 31);
    for (const Case& c : cases) {
        copySettings = c.withSettings ? &settings : nullptr;
        EXPECT_EQ(engine->GetCopiesCount(c.co, c.taskCode, c.copyType, end, system.get()), c.count) << c.what;
    }
}

// The payment of a payment task: what the deposit expression's amount gives, the liabilities it
// is split into, a deposit that exists already, and a deposit whose check is missing.
class Payment : public TaxForms {
protected:
    void SetUp() override {
        TaxForms::SetUp();
        TaxRecord(1, "CASUI");
        TaxRecord(2, "CAETT");
        TaxRecord(3, "CASDI");
        company.Method("MiscChecks", [this](Args& a, VARIANT* r) {
            checkQueries.push_back(AsText(a[0]));
            FakeCollection& found = made.NewCollection();
            const std::string filter = AsText(a[0]);
            for (Fake* check : checks)
                if (filter.rfind("Trans = ", 0) == 0 ? filter == "Trans = '" + check->Text("Trans") + "'"
                                                      : check->Text("Trans") == "OLD")
                    found.Add(*check);
            SetObject(r, found.get());
            return S_OK;
        });
        deposits.Field("LastError", _variant_t(""));
        deposits.Method("GenerateDeposit", [this](Args& a, VARIANT* r) {
            IDispatch* list = a[1]->pdispVal;
            _variant_t count;
            DISPID id = 0;
            LPOLESTR name = const_cast<LPOLESTR>(u"Count");
            DISPPARAMS none{};
            list->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
            list->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &count, nullptr, nullptr);
            for (LONG i = 0; i < count.lVal; ++i) {
                _variant_t index(i), item;
                LPOLESTR byIx = const_cast<LPOLESTR>(u"ItemByIx");
                DISPPARAMS one{&index, nullptr, 1, 0};
                list->GetIDsOfNames(IID_NULL, &byIx, 1, 0, &id);
                list->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &one, &item, nullptr, nullptr);
                liabilities.push_back(Member(item.pdispVal, u"TaxCode") + " " + Member(item.pdispVal, u"Amount") +
                                      " " + Member(item.pdispVal, u"Kind") + " " + Member(item.pdispVal, u"Process"));
            }
            // The deposit's rows go on the engine's unit of work.
            vosk::voskole::Database("Vosk").ExecuteSQL(
                "INSERT INTO CTaxDeposit (co, Trans, tcode, amount) VALUES ('TST', 'NEW', 'CASUI', 1)");
            _variant_t trans("NEW");
            return VariantCopy(r, &trans);
        });
        company.Child("TaxDeposits", deposits.get());
        setup.Field("Account", _variant_t("SB-TRUST")).Field("Timing", _variant_t("Due"));
        transferSetups.Child("Find", setup.get());
        Fake& trust = made.New();
        trust.Field("accountId", _variant_t("SB-TRUST"));
        bureauAccounts.Add(trust);
        Scheduled("DE88", "");
    }
    static std::string Member(IDispatch* o, const char16_t* member) {
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(member);
        DISPPARAMS none{};
        _variant_t v;
        o->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
        o->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
        return AsText(&v);
    }
    Fake& Check(const std::string& trans, const std::string& type) {
        Fake& c = made.New();
        c.Field("Trans", _variant_t(trans.c_str())).Field("CheckId", _variant_t((trans + "-ID").c_str()));
        c.Field("CheckType", _variant_t(type.c_str())).Field("PrintDate", _variant_t(0.0, VT_DATE));
        c.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
        checks.push_back(&c);
        return c;
    }
    struct Paid {
        bool ok = false;
        std::string message, kind, file;
        int live = 0;
        Texts warnings, errors;
    };
    Paid Pay(const std::string& expression) {
        static int n = 0;
        const std::string key = "P" + std::to_string(++n);
        definitions.Clear();
        Definition(key, "CASUI,CAETT,CASDI", "", "", expression);
        Task(key, "Payment", key);
        Engine engine(system.get());
        EXPECT_TRUE(engine.Load(key));
        const std::string file = dir + "/" + key + ".trans";
        EXPECT_TRUE(engine->OpenTransactionFile(file.c_str()));
        Paid paid;
        paid.ok = engine->ProcessPayment();
        paid.message = engine->Message().GetString();
        paid.kind = engine->ActionKind().GetString();
        paid.live = engine->LiveCheckCount();
        paid.warnings = engine.Log("warning");
        paid.errors = engine.Log("error");
        engine.engine.reset();
        paid.file = ReadFile(file);
        return paid;
    }
    Fake deposits, setup;
    std::vector<Fake*> checks;
    Texts liabilities, checkQueries;
};

TEST_F(Payment, TheAmountOfTheDepositExpressionIsSplitAndDeposited) {
    struct Case {
        const char* expression;
        bool ok;
        const char* message;
    };
    for (const Case& c : {Case{"0", true, "Zero Balance, no payment nec."},
                          Case{"-12.5", true, "Credit Balance, no payment nec."},
                          Case{"1 / 0", false, "Cannot evaluate deposit expression"}}) {
        Paid paid = Pay(c.expression);
        EXPECT_EQ(paid.ok, c.ok) << c.expression;
        EXPECT_EQ(paid.message, c.message) << c.expression;
        EXPECT_EQ(paid.live, 0);
    }
    EXPECT_EQ(liabilities, Texts{}) << "no liability without an amount";

    taxAmounts = {{2, 30.004}, {3, 0.001}};
    Check("NEW", "T");
    Paid paid = Pay("100");
    ASSERT_TRUE(paid.ok) << testing::PrintToString(paid.errors);
    EXPECT_EQ(liabilities, (Texts{"CASUI 70 D 2024033199", "CAETT 30 D 2024033199"}));
    EXPECT_EQ(paid.message, "Payment Made");
    EXPECT_EQ(paid.live, 1);
    EXPECT_EQ(paid.file, "NEW-ID\n");
    EXPECT_NE(checks[0]->Value("PrintDate").date, 0.0) << "the check is stamped with the engine's time";
    EXPECT_EQ(checkQueries.front(), "code = 'CASUI' and checkType = 'Tax' and process = 2024033199");
    EXPECT_EQ(paid.warnings, Texts{"No impound has been created for CASUI.\n"
                                   "This is due to the fact that the tax is set to transfer on the Due Date\n"
                                   "and Corvanta currently does not support Due Date based transfers for taxes\n"
                                   "paid as part of quarterlies.  You will need to manually impound the money."});
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM CTaxDeposit WHERE Trans = 'NEW'"), "1");
}

TEST_F(Payment, ADepositThatExistsIsReprintedOrReported) {
    Check("OLD", "T");
    Paid reprint = Pay("100");
    EXPECT_TRUE(reprint.ok);
    EXPECT_EQ(reprint.message, "Payment Reprinted");
    EXPECT_EQ(reprint.kind, "Done");
    EXPECT_EQ(reprint.live, 1);
    EXPECT_EQ(reprint.file, "OLD-ID\n");
    EXPECT_EQ(liabilities, Texts{}) << "nothing is deposited twice";

    checks.back()->Field("CheckType", _variant_t("Y"));
    Paid eft = Pay("100");
    EXPECT_EQ(eft.message, "Payment Made (EFT)");
    EXPECT_EQ(eft.live, 0);
    EXPECT_EQ(eft.warnings, (Texts{"Deposit already exists...", "If you're wondering why you can't find it,",
                                   "it's because it's EFT Debit, not a physical check!"}));
}

TEST_F(Payment, ADepositWithoutItsCheckLeavesNothingWritten) {
    // Method "None": the deposit is made and no check is looked up.
    TaxRecord(1, "CASUI", "None");
    Paid none = Pay("50");
    EXPECT_TRUE(none.ok) << testing::PrintToString(none.errors);
    EXPECT_EQ(none.live, 0);
    EXPECT_EQ(checkQueries.size(), 1u) << "only the existing deposit's lookup";
    vosk::fixtures::RunSql("DELETE FROM CTaxDeposit");

    // A check is expected under the deposit's transaction and there is none: the deposit fails
    // and its rows are taken back.
    TaxRecord(1, "CASUI", "Check");
    Paid missing = Pay("50");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "Error generating deposit");
    ASSERT_FALSE(missing.errors.empty());
    EXPECT_EQ(missing.errors[0], "Error generating deposit.");
    EXPECT_EQ(missing.live, 0);
    EXPECT_EQ(missing.file, "");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM CTaxDeposit"), "0");
}

}  // namespace

namespace {

// The quarterly task step through the registered server, on the same stand-ins.
struct StepOutcome {
    StepRun run;
    Texts jobs;  // "class|co|properties|predecessors" of each queued job, in order
};
StepOutcome RunQtrTask(IDispatch* system, std::initializer_list<std::pair<const char*, const char*>> props) {
    StepOutcome out;
    out.run = RunStep("VoskProcPayroll.QtrTask", system, "TST", Block(props));
    CKVTDatabaseConnectionManager connection("Vosk", "Root");
    CKVTRecordset rs(connection.GetDatabase());
    rs.Open("SELECT jobClass, ISNULL(co, ''), CONVERT(varchar(4000), properties) FROM SJob ORDER BY submitTime, job");
    for (; !rs.IsEOF(); rs.MoveNext()) {
        CString jobClass, co, properties;
        rs.GetFieldValue(short(0), jobClass);
        rs.GetFieldValue(short(1), co);
        rs.GetFieldValue(short(2), properties);
        out.jobs.push_back(std::string(jobClass.GetString()) + "|" + co.GetString() + "|" + properties.GetString());
    }
    rs.Close();
    return out;
}

TEST_F(TaxForms, TheTaskStepRunsTheTasksUpToTheFirstEmptyKey) {
    Scheduled("DE9", "");
    Definition("CAQTR", "CASUI", "Function Audit()\nAudit = \"W: look\"\nEnd Function");
    Task("A1", "Audit");
    Task("A2", "Audit");
    Task("A3", "Audit");
    StepOutcome gap = RunQtrTask(system.get(), {{"copyType", "Audit"}, {"taskId0", "A1"}, {"taskId2", "A3"}});
    EXPECT_EQ(gap.run.hr, S_OK);
    EXPECT_EQ(gap.run.code, 0);
    ASSERT_EQ(savedActions.size(), 1u) << "the keys stop at the first empty one";
    EXPECT_EQ(tasks["A1"]->Text("Status"), "Warning");

    savedActions.clear();
    StepOutcome audits =
        RunQtrTask(system.get(), {{"copyType", "Audit"}, {"taskId0", "A1"}, {"taskId1", "A2"}, {"taskId2", "A3"}});
    EXPECT_TRUE(audits.run.goodbye);
    EXPECT_EQ(audits.run.code, 0);
    EXPECT_EQ(savedActions.size(), 3u);
    EXPECT_EQ(audits.jobs, Texts{}) << "an audit queues nothing";
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".txt") << entry.path();

    StepOutcome none = RunQtrTask(system.get(), {{"copyType", "Audit"}});
    EXPECT_EQ(none.run.Texts("error"),
              (Texts{"No tasks to process!",
                     "This may be caused by resubmitting QtrTask jobs created by Corvanta 3.6.2 or earlier"}));
    EXPECT_EQ(none.run.code, -1);

    // A task the service does not have is named with its error; the others are done.
    savedActions.clear();
    StepOutcome missing = RunQtrTask(system.get(), {{"copyType", "Audit"}, {"taskId0", "GONE"}, {"taskId1", "A2"}});
    EXPECT_EQ(savedActions.size(), 1u);
    ASSERT_EQ(missing.run.Texts("error").size(), 1u);
    EXPECT_EQ(missing.run.Texts("error")[0].rfind("Task GONE: ", 0), 0u) << missing.run.Texts("error")[0];
    EXPECT_EQ(missing.run.code, -1);
}

TEST_F(TaxForms, AFormsTaskListsItsPdfForThePrintJob) {
    Scheduled("DE9", "");
    FormDef("DE9", 2, 0, {{1, "Figure(1)"}});
    Definition("CAQTR", "CASUI");
    Task("C1", "Client");
    StepOutcome forms = RunQtrTask(system.get(), {{"copyType", "Client"}, {"printer", "LP1"}, {"taskId0", "C1"}});
    EXPECT_EQ(forms.run.code, 0);
    ASSERT_EQ(forms.jobs.size(), 1u);
    CPropertiesBlock print(forms.jobs[0].substr(forms.jobs[0].rfind('|') + 1).c_str(), 10, 0, 1);
    EXPECT_EQ(forms.jobs[0].substr(0, forms.jobs[0].find('|')), "PrintDocuments.Net");
    EXPECT_EQ(std::string(print.GetValue("Command").GetString()), "Print");
    EXPECT_EQ(std::string(print.GetValue("Output").GetString()), "LP1");
    EXPECT_EQ(std::string(print.GetValue("Delete").GetString()), "1");
    const std::string list = print.GetValue("InputList").GetString();
    EXPECT_EQ(list.substr(list.size() - 4), ".txt");
    const std::string pdfs = ReadFile(list);
    EXPECT_EQ(pdfs.rfind(dir + "/TST_Client_20240331_CAQTR_", 0), 0u) << pdfs;
    EXPECT_EQ(pdfs.substr(pdfs.size() - 5), ".PDF\n");
}

// A list of the PDF names that cannot be made stops the run before any job is queued for it.
TEST_F(TaxForms, AListFileThatCannotBeMadeQueuesNoPrintJob) {
    Scheduled("DE9", "");
    FormDef("DE9", 2, 0, {{1, "Figure(1)"}});
    Definition("CAQTR", "CASUI");
    Task("C1", "Client");
    // The output and print files are made, and the printing's four (fonts, its print file, the
    // document behind its fonts and their copy); the list file is not.
    badTempFrom = 7;
    StepOutcome forms = RunQtrTask(system.get(), {{"copyType", "Client"}, {"taskId0", "C1"}});
    Texts errors = forms.run.Texts("error");
    ASSERT_EQ(errors.size(), 3u) << testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "Failed to Open PDF File List File.");
    EXPECT_EQ(errors[1], "Failed to Create: " + dir + "/missing/t7.txt.");
    EXPECT_EQ(errors[2], "Process will not be able to continue. Ensure that the path is valid.");
    EXPECT_EQ(forms.run.code, -1);
    EXPECT_EQ(forms.jobs, Texts{});
}

TEST_F(Payment, APaidTaskQueuesItsCheckPrintJob) {
    vosk::SetClockForTesting([] { return 45352.5; });  // 2024-03-01 12:00
    // A payment task whose definition has no deposit expression: no transaction file, no job.
    Definition("NODEP", "CASUI");
    Task("N1", "Payment", "NODEP");
    StepOutcome plain = RunQtrTask(system.get(), {{"copyType", "Payment"}, {"taskId0", "N1"}});
    EXPECT_EQ(plain.run.code, 0);
    EXPECT_EQ(plain.jobs, Texts{});
    EXPECT_EQ(tempFiles, 2) << "the run's output and transaction files, none for the task";

    definitions.Clear();
    Definition("PAY", "CASUI,CAETT", "", "", "100");
    Task("P1", "Payment", "PAY");
    Check("NEW", "T");
    StepOutcome paid = RunQtrTask(system.get(), {{"copyType", "Payment"},
                                                 {"printer", "CHK"},
                                                 {"PDF", "1"},
                                                 {"PDF_Path", "/out/"},
                                                 {"taskId0", "P1"}});
    vosk::SetClockForTesting(nullptr);
    EXPECT_EQ(paid.run.code, 0) << testing::PrintToString(paid.run.Texts("error"));
    ASSERT_EQ(paid.jobs.size(), 1u);
    const std::string& job = paid.jobs[0];
    EXPECT_EQ(job.substr(0, job.find('|', job.find('|') + 1)), "PrintTaxChecks|TST");
    CPropertiesBlock props(job.substr(job.rfind('|') + 1).c_str(), 10, 0, 1);
    const std::string transFile = props.GetValue("PrintByTransFile").GetString();
    EXPECT_EQ(transFile.rfind(dir + "/", 0), 0u);
    CPropertiesBlock expected;
    expected.SetAt("PrintChecksDirectOutputFile", "");
    expected.SetAt("PrintJobDesc", "Qtr Tax Check");
    expected.SetAt("PrintDate", "03/01/2024 12:00:00");
    expected.SetAt("CheckType", "TaxCheck");
    expected.SetAt("PrintByTransFile", transFile.c_str());
    expected.SetAtBool("PDF", 1);
    expected.SetAt("Filename", "/out/TST_Payment_20240331_PAY.PDF");
    expected.SetAt("Printer", "CHK");
    expected.SetAt("MiscPrinter", "CHK");
    EXPECT_EQ(std::string(props.Pack().GetString()), std::string(expected.Pack().GetString()));
    EXPECT_EQ(ReadFile(transFile), "NEW-ID\n");
}

}  // namespace
