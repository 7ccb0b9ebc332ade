// The tax task service of the system component: the task list a period's filing steps select,
// the tasks and their actions as the steps read and write them, and the task definitions with
// their forms and scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/errorinfo.h"
#include "tests/outside/components/world.h"

namespace {

// Two companies' tasks of the first quarter of 2024 (one of the fourth quarter of 2023), a state
// definition, a local one and a definition out of force; TST takes the full tax service, TS2 the
// mini one.
const char* const kTasks = R"SQL(
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, jobClass, taxCodes, auditScript, script, isLocal, startDate, endDate)
  VALUES ('11111111-0000-0000-0000-000000000001', 'CAQTR', 'California quarterly', 'Q', 'QtrTask', 'CASUI, CAETT,CASDI', '  Function Audit()
Audit = "W: check"
End Function', 'Function Total()
Total = 1
End Function', 0, '2020-01-01', '2100-12-31')
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, taxCodes, startDate, endDate)
  VALUES ('11111111-0000-0000-0000-000000000002', 'CAQTR', 'California quarterly (old)', 'Q', 'CASUI', '2010-01-01', '2019-12-31')
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, taxCodes, isLocal, startDate)
  VALUES ('11111111-0000-0000-0000-000000000003', 'SFLOC', 'San Francisco payroll tax', 'Q', 'SFPAY', 1, '2020-01-01')
INSERT INTO STaxScheduledForm (taskDefId, position, formCode, condition) VALUES ('11111111-0000-0000-0000-000000000001', 2, 'DE9C', 'unemployment = 1')
INSERT INTO STaxScheduledForm (taskDefId, position, formCode, condition) VALUES ('11111111-0000-0000-0000-000000000001', 1, 'DE9', NULL)
INSERT INTO STaxScheduledForm (taskDefId, position, formCode, condition) VALUES ('11111111-0000-0000-0000-000000000003', 1, 'SF1', NULL)
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status) VALUES ('A1', 'TST', 'CAQTR', '2024-03-31', 'Q', 'QtrTask', 'Client', 'Ready')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status) VALUES ('A2', 'TST', 'CAQTR', '2024-03-31', 'Q', 'QtrTask', 'Agency', 'Done')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status) VALUES ('A3', 'TST', 'SFLOC', '2024-03-31', 'Q', 'QtrTask', 'Client', 'Ready')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status) VALUES ('B1', 'TS2', 'CAQTR', '2024-03-31', 'Q', 'QtrTask', 'Client', 'Reset')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status) VALUES ('C1', 'TST', 'CAQTR', '2023-12-31', 'Q', 'QtrTask', 'Client', 'Done')
INSERT INTO CService (co, serviceCode, startDate, serviceLevel) VALUES ('TST', 'Tax', '2020-01-01', 'Full')
INSERT INTO CService (co, serviceCode, startDate, serviceLevel) VALUES ('TS2', 'Tax', '2020-01-01', 'Mini')
)SQL";

class TaxTasks : public World {
protected:
    void SetUp() override {
        World::SetUp();
        RunSql(kTasks);
        ASSERT_EQ(system_->get_TaxTasks(service_.out()), S_OK);
    }
    Ptr<IKVTSTaxTask> Task(const char* key) {
        Ptr<IDispatch> disp;
        EXPECT_EQ(service_->GetEntity(Bstr("VoskSystem.STaxTask"), Bstr(key), 0, disp.out()), S_OK) << key;
        return disp.As<IKVTSTaxTask>();
    }
    static std::string Text(IKVTSTaxTask* t, HRESULT (IKVTSTaxTask::*get)(BSTR*)) {
        BSTR b = nullptr;
        EXPECT_EQ((t->*get)(&b), S_OK);
        return Take(b);
    }
    Ptr<IKVTSTaxTasks> service_;
};

// The keys of the tasks a list holds, in its order.
std::vector<std::string> Keys(IKVTCollection* list) {
    std::vector<std::string> keys;
    LONG n = 0;
    list->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        Ptr<IKVTEntity> item;
        EXPECT_EQ(list->get_ItemByIx(i, item.out()), S_OK);
        auto task = item.As<IKVTSTaxTask>();
        BSTR b = nullptr;
        task->get_TaskId(&b);
        keys.push_back(Take(b));
    }
    return keys;
}

// Lists come in company, task code, copy type and key order.
TEST_F(TaxTasks, TheTaskListChoosesByPeriodCompanyServiceStatusCodeAndCopyType) {
    struct Case {
        const char* what;
        const char* co;
        int y, m, d;
        LONG full, mini, non, includeDone, includeLocal;
        const char* coSet;
        const char* taskCode;
        const char* copyType;
        const char* taxCode;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"the whole period", "", 2024, 3, 31, 0, 0, 0, 1, 1, "", "", "", "", {"B1", "A2", "A1", "A3"}},
        {"another period", "", 2023, 12, 31, 0, 0, 0, 1, 1, "", "", "", "", {"C1"}},
        {"one company", "TST", 2024, 3, 31, 0, 0, 0, 1, 1, "", "", "", "", {"A2", "A1", "A3"}},
        {"a company set", "", 2024, 3, 31, 0, 0, 0, 1, 1, "TS2, XX", "", "", "", {"B1"}},
        {"no done tasks", "", 2024, 3, 31, 0, 0, 0, 0, 1, "", "", "", "", {"B1", "A1", "A3"}},
        {"no local tasks", "", 2024, 3, 31, 0, 0, 0, 1, 0, "", "", "", "", {"B1", "A2", "A1"}},
        {"a task code", "", 2024, 3, 31, 0, 0, 0, 1, 1, "", "SFLOC", "", "", {"A3"}},
        {"a copy type", "", 2024, 3, 31, 0, 0, 0, 1, 1, "", "", "agency", "", {"A2"}},
        {"a tax code of the set", "", 2024, 3, 31, 0, 0, 0, 1, 1, "", "", "", "CAETT", {"B1", "A2", "A1"}},
        {"a tax code of no set", "", 2024, 3, 31, 0, 0, 0, 1, 1, "", "", "", "NYSUI", {}},
        {"full tax service", "", 2024, 3, 31, 1, 0, 0, 1, 1, "", "", "", "", {"A2", "A1", "A3"}},
        {"mini tax service", "", 2024, 3, 31, 0, 1, 0, 1, 1, "", "", "", "", {"B1"}},
        {"no tax service", "", 2024, 3, 31, 0, 0, 1, 1, 1, "", "", "", "", {}},
    };
    for (const Case& c : cases) {
        Ptr<IKVTCollection> list;
        ASSERT_EQ(service_->GetTaskList(Bstr(""), Bstr(c.co), Day(c.y, c.m, c.d), c.full, c.mini, c.non, c.includeDone,
                                        c.includeLocal, Bstr(c.coSet), Bstr(c.taskCode), Bstr(c.copyType),
                                        Bstr(c.taxCode), list.out()),
                  S_OK)
            << c.what;
        EXPECT_EQ(Keys(list.get()), c.keys) << c.what;
    }
    Ptr<IKVTCollection> none;
    EXPECT_TRUE(FAILED(service_->GetTaskList(Bstr(""), Bstr(""), 0, 0, 0, 0, 1, 1, Bstr(""), Bstr(""), Bstr(""),
                                             Bstr(""), none.out())))
        << "a list is read for a period end";
}

// A task as the steps read and write it, an action recorded below it and read back by its key,
// and the e-file steps' names of the same members.
TEST_F(TaxTasks, ATaskAndItsActionsAreWrittenAndReadBack) {
    auto task = Task("A1");
    ASSERT_TRUE(task);
    EXPECT_EQ(Text(task.get(), &IKVTSTaxTask::get_Co), "TST");
    EXPECT_EQ(Text(task.get(), &IKVTSTaxTask::get_TaskCode), "CAQTR");
    EXPECT_EQ(Text(task.get(), &IKVTSTaxTask::get_Frequency), "Q");
    EXPECT_EQ(Text(task.get(), &IKVTSTaxTask::get_JobClass), "QtrTask");
    EXPECT_EQ(Text(task.get(), &IKVTSTaxTask::get_CopyType), "Client");
    DATE end = 0;
    ASSERT_EQ(task->get_PeriodEnd(&end), S_OK);
    EXPECT_EQ(end, Day(2024, 3, 31));

    ASSERT_EQ(task->put_Status(Bstr("Done")), S_OK);
    ASSERT_EQ(task->put_lastAction(Bstr("Filed")), S_OK);
    ASSERT_EQ(task.As<IKVTEntity>()->SaveChanges(), S_OK);

    auto action = Create<IKVTSTaxTaskAction>("VoskSystem.STaxTaskAction");
    ASSERT_TRUE(action);
    ASSERT_EQ(action->put_Parent(task.As<IKVTEntity>().get()), S_OK);
    ASSERT_EQ(action->put_Action(Bstr("Done")), S_OK);
    ASSERT_EQ(action->put_jobProperties(Bstr("copyType=Client")), S_OK);
    ASSERT_EQ(action->put_note(Bstr("")), S_OK);
    ASSERT_EQ(action->put_FormData(Bstr("0001=page")), S_OK);
    ASSERT_EQ(action->SaveChanges(), S_OK);
    BSTR b = nullptr;
    ASSERT_EQ(action->get_ActionId(&b), S_OK);
    const std::string key = Take(b);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(QueryText("SELECT taskId FROM STaxTaskAction"), "A1");

    auto again = Task("A1");
    EXPECT_EQ(Text(again.get(), &IKVTSTaxTask::get_Status), "Done");
    EXPECT_EQ(Text(again.get(), &IKVTSTaxTask::get_LastResult), "Filed");
    Ptr<IDispatch> disp;
    ASSERT_EQ(again->GetEntity(Bstr("VoskSystem.STaxTaskAction"), Bstr(key), 0, disp.out()), S_OK);
    auto stored = disp.As<IKVTSTaxTaskAction>();
    ASSERT_EQ(stored->get_Details(&b), S_OK);
    EXPECT_EQ(Take(b), "copyType=Client");
    ASSERT_EQ(stored->get_FormData(&b), S_OK);
    EXPECT_EQ(Take(b), "0001=page");
    ASSERT_EQ(stored->get_Action(&b), S_OK);
    EXPECT_EQ(Take(b), "Done");

    // Another task's key does not find the action; a key of no action gives a new record.
    auto other = Task("A2");
    ASSERT_EQ(other->GetEntity(Bstr("VoskSystem.STaxTaskAction"), Bstr(key), 0, disp.out()), S_OK);
    LONG isNew = 0;
    ASSERT_EQ(disp.As<IKVTEntity>()->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1);

    Ptr<IDispatch> missing;
    EXPECT_TRUE(FAILED(service_->GetEntity(Bstr("VoskSystem.STaxTask"), Bstr("NOSUCH"), 0, missing.out())));
    EXPECT_FALSE(missing);
}

// The definition in force on the period end, found by the condition the filing steps write, with
// its texts and its forms in their order.
TEST_F(TaxTasks, TheDefinitionInForceHasItsCodesScriptsAndForms) {
    Ptr<IKVTCollection> defs;
    ASSERT_EQ(service_->GetTaskDefinitions(
                  Bstr("taskCode = 'CAQTR' and startDate <= '03/31/2024' and '03/31/2024' <= endDate"), defs.out()),
              S_OK);
    LONG n = 0;
    ASSERT_EQ(defs->get_Count(&n), S_OK);
    ASSERT_EQ(n, 1) << "the definition out of force is not found";
    Ptr<IKVTEntity> item;
    ASSERT_EQ(defs->get_ItemByIx(0, item.out()), S_OK);
    auto def = item.As<IKVTSTaxTaskDef>();
    ASSERT_TRUE(def);
    auto text = [](IKVTSTaxCodeSet* t) {
        BSTR b = nullptr;
        EXPECT_EQ(t->get_Codes(&b), S_OK);
        return Take(b);
    };
    Ptr<IKVTSTaxCodeSet> set, audit, script, needs;
    ASSERT_EQ(def->get_TaxCodeSet(set.out()), S_OK);
    EXPECT_EQ(text(set.get()), "CASUI, CAETT,CASDI");
    ASSERT_EQ(def->get_AuditScript(audit.out()), S_OK);
    EXPECT_EQ(text(audit.get()), "  Function Audit()\nAudit = \"W: check\"\nEnd Function");
    ASSERT_EQ(def->get_Script(script.out()), S_OK);
    EXPECT_EQ(text(script.get()).substr(0, 16), "Function Total()");
    ASSERT_EQ(def->get_NeedsScript(needs.out()), S_OK);
    EXPECT_EQ(text(needs.get()), "");
    BSTR b = nullptr;
    ASSERT_EQ(def->get_Description(&b), S_OK);
    EXPECT_EQ(Take(b), "California quarterly");

    Ptr<IKVTCollection> forms;
    ASSERT_EQ(def->get_ScheduledForms(forms.out()), S_OK);
    ASSERT_EQ(forms->get_Count(&n), S_OK);
    ASSERT_EQ(n, 2) << "only this definition's forms";
    std::vector<std::string> seen;
    for (LONG i = 0; i < n; ++i) {
        ASSERT_EQ(forms->get_ItemByIx(i, item.out()), S_OK);
        auto form = item.As<IKVTSScheduledForm>();
        ASSERT_EQ(form->get_FormCode(&b), S_OK);
        std::string code = Take(b);
        ASSERT_EQ(form->get_Condition(&b), S_OK);
        seen.push_back(code + ":" + Take(b));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"DE9:", "DE9C:unemployment = 1"}));
}

}  // namespace

namespace {

// The quarterly steps' script runner: code added piece by piece, an object whose members the
// script calls as its own, expressions, a procedure given an object, and script errors as COM
// errors with the engine's text.
TEST_F(World, TheScriptRunnerEvaluatesInOneScript) {
    auto runner = Create<IKVTSScriptRunner>("VoskSystem.SVBScript");
    ASSERT_TRUE(runner);
    ASSERT_EQ(runner->Init(nullptr, 1), S_OK);
    ASSERT_EQ(runner->AddCode(Bstr("Function Twice(x)\nTwice = x * 2\nEnd Function")), S_OK);
    ASSERT_EQ(runner->AddCode(Bstr("Function Who(s)\nWho = s.UserName & \"!\"\nEnd Function")), S_OK);
    ASSERT_EQ(runner->AddObject(Bstr("sys"), system_.get(), 14), S_OK);
    auto eval = [&](const char* text, HRESULT expected = S_OK) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(runner->Evaluate(Bstr(text), &v), expected) << text;
        std::string out;
        if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR)) && v.vt == VT_BSTR) out = vosk::BstrToAnsi(v.bstrVal);
        VariantClear(&v);
        return out;
    };
    EXPECT_EQ(eval("Twice(21)"), "42");
    BSTR user = nullptr;
    ASSERT_EQ(system_->get_UserName(&user), S_OK);
    const std::string name = Take(user);
    EXPECT_EQ(eval("UserName"), name) << "the object's members are the script's own (flags 8)";
    EXPECT_EQ(eval("sys.UserName"), name);

    VARIANT r;
    VariantInit(&r);
    ASSERT_EQ(runner->RunWithObject(Bstr("Who"), system_.get(), &r), S_OK);
    EXPECT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(vosk::BstrToAnsi(r.bstrVal), name + "!");
    VariantClear(&r);

    // A failing expression and a code that does not compile fail with the engine's text.
    VARIANT bad;
    VariantInit(&bad);
    EXPECT_TRUE(FAILED(runner->Evaluate(Bstr("1 / 0"), &bad)));
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR text = nullptr;
    info->GetDescription(&text);
    info->Release();
    EXPECT_NE(Take(text).find("Division by zero"), std::string::npos);
    EXPECT_TRUE(FAILED(runner->AddCode(Bstr("Function Broken(\nEnd"))));
    EXPECT_TRUE(FAILED(runner->RunWithObject(Bstr("NoSuch"), system_.get(), &r)));

    // Shutdown ends the script; Init starts a new one without the old code.
    ASSERT_EQ(runner->Shutdown(), S_OK);
    ASSERT_EQ(runner->Init(nullptr, 0), S_OK);
    EXPECT_TRUE(FAILED(runner->Evaluate(Bstr("Twice(1)"), &bad)));
}

}  // namespace
