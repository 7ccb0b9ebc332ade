// Payroll-group membership in the small company's world: the groups' criteria write link records,
// the employee's PayrollGroupLinks read them, a link finds the group it names, and an employee's
// delete removes its links and every record of its own in one go, or refuses while it has payroll
// history.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/VoskEmployee.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "tests/employee/common/entities.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::test::B;
using vosk::test::CompanyEmployee;
using vosk::test::FieldText;
using vosk::test::Take;

// Three groups whose criteria read different columns; the fixture's weekly group is the first.
const char* const kGroupsSql = R"SQL(
INSERT INTO CPayrollGroup (co, groupId, description, criteria) VALUES ('TST', 'TST-CA', 'California', 'state = ''CA''')
INSERT INTO CPayrollGroup (co, groupId, description, criteria) VALUES ('TST', 'TST-FT', 'Full time', 'empType = ''FT''')
INSERT INTO CPayrollGroup (co, groupId, description, criteria) VALUES ('TST', 'TST-ALL', 'Everyone, by hand', NULL)
)SQL";

class MembershipTest : public testing::Test {
protected:
    void SetUp() override {
        world_.Start();
        ASSERT_TRUE(world_.ready());
        RunSql(kGroupsSql);
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        if (company_) company_->Release();
        vosk::voskole::CloseThreadConnections();
        world_.Stop();
    }

    void AddEmployee(const char* id, const char* state, const char* frequency, const char* type) {
        RunSql(std::string("INSERT INTO EInfo (co, ID, firstname, lastname, state, payFrequency, empType) "
                           "VALUES ('TST', '") +
               id + "', 'F" + id + "', 'L" + id + "', '" + state + "', '" + frequency + "', '" + type + "')");
    }

    // Every group's ApplyCriteria for the employee, as a hire runs them.
    void ApplyAllGroups(const char* id) {
        IKVTCollection* groups = nullptr;
        _variant_t v;
        DISPID dispid = 0;
        LPOLESTR name = const_cast<LPOLESTR>(u"PayrollGroups");
        ASSERT_EQ(company_->GetIDsOfNames(IID_NULL, &name, 1, 0, &dispid), S_OK);
        DISPPARAMS none{};
        ASSERT_EQ(company_->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), S_OK);
        ASSERT_EQ(v.pdispVal->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&groups)), S_OK);
        vosk::test::ForEachItem(groups, [&](IKVTEntity* g) {
            LPOLESTR apply = const_cast<LPOLESTR>(u"ApplyCriteria");
            DISPID applyId = 0;
            ASSERT_EQ(g->GetIDsOfNames(IID_NULL, &apply, 1, 0, &applyId), S_OK);
            _variant_t arg(id);
            DISPPARAMS params{&arg, nullptr, 1, 0};
            _variant_t answer;
            EXPECT_EQ(g->Invoke(applyId, IID_NULL, 0, DISPATCH_METHOD, &params, &answer, nullptr, nullptr), S_OK)
                << FieldText(g, "groupId");
        });
        groups->Release();
    }

    // The groupIds of an employee's PayrollGroupLinks, as the links find their groups; sorted.
    std::vector<std::string> LinkedGroups(const char* id) {
        CompanyEmployee e(company_, id);
        IDispatch* disp = nullptr;
        EXPECT_EQ(e->get_PayrollGroupLinks(&disp), S_OK);
        std::vector<std::string> out;
        if (!disp) return out;
        IKVTCollection* links = nullptr;
        EXPECT_EQ(disp->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&links)), S_OK);
        disp->Release();
        vosk::test::ForEachItem(links, [&](IKVTEntity* item) {
            IKVTLEmployeePayrollGroup* link = nullptr;
            ASSERT_EQ(item->QueryInterface(IID_IKVTLEmployeePayrollGroup, reinterpret_cast<void**>(&link)), S_OK);
            IKVTEntity* group = nullptr;
            EXPECT_EQ(link->get_PayrollGroup(&group), S_OK);
            if (group) {
                int isNew = -1;
                group->get_IsNewObject(&isNew);
                EXPECT_EQ(isNew, 0) << "a link names a stored group";
                out.push_back(FieldText(group, "groupId"));
                group->Release();
            }
            link->Release();
        });
        links->Release();
        std::sort(out.begin(), out.end());
        return out;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
};

TEST_F(MembershipTest, CriteriaOnDifferentColumnsDecideEachEmployeesLinks) {
    struct Case {
        const char* id;
        const char* state;
        const char* frequency;
        const char* type;
        std::vector<std::string> groups;
    } cases[] = {
        {"700", "CA", "W", "FT", {"TST-CA", "TST-FT", "TST-WEEKLY"}},
        {"701", "NV", "W", "PT", {"TST-WEEKLY"}},
        {"702", "CA", "B", "PT", {"TST-CA"}},
        {"703", "NV", "B", "PT", {}},
    };
    for (const Case& c : cases) {
        AddEmployee(c.id, c.state, c.frequency, c.type);
        ApplyAllGroups(c.id);
    }
    for (const Case& c : cases) EXPECT_EQ(LinkedGroups(c.id), c.groups) << c.id;
    // Applying again adds nothing twice.
    ApplyAllGroups("700");
    EXPECT_EQ(LinkedGroups("700").size(), 3u);
    // A record that no longer meets a group's criteria leaves it; a group without criteria keeps
    // the members it has.
    RunSql("UPDATE EInfo SET state = 'NV' WHERE ID = '700'");
    ApplyAllGroups("700");
    EXPECT_EQ(LinkedGroups("700"), (std::vector<std::string>{"TST-FT", "TST-WEEKLY"}));
    // Membership lives in the link table alone.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CPayrollGroupMember"), "0");
}

TEST_F(MembershipTest, ALinkFindsTheGroupItNamesByIdentity) {
    AddEmployee("710", "CA", "W", "FT");
    ApplyAllGroups("710");
    // The link holds the group's identity, not its key: the group it answers is that row.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup l JOIN CPayrollGroup g ON g.guidfield = "
                        "l.identity2 WHERE g.groupId = 'TST-CA'"),
              "1");
    EXPECT_EQ(LinkedGroups("710"), (std::vector<std::string>{"TST-CA", "TST-FT", "TST-WEEKLY"}));
}

TEST_F(MembershipTest, DeletingAnEmployeeLeavesNoRowOfItAndKeepsTheOthers) {
    AddEmployee("720", "CA", "W", "FT");
    AddEmployee("721", "CA", "W", "FT");
    for (const char* id : {"720", "721"}) {
        ApplyAllGroups(id);
        RunSql(std::string("INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '") + id + "', 'Base', 20)");
        RunSql(std::string("INSERT INTO ETax (co, ID, tcode) VALUES ('TST', '") + id + "', 'FIT')");
        RunSql(std::string("INSERT INTO EDed (co, ID, dcode) VALUES ('TST', '") + id + "', 'MED')");
        RunSql(std::string("INSERT INTO EAccr (co, ID, bcode) VALUES ('TST', '") + id + "', 'PTO')");
        RunSql(std::string("INSERT INTO EAccrBalanceHistory (co, EAccrId, accruedHours) SELECT co, GUIDFIELD, 8 "
                           "FROM EAccr WHERE ID = '") +
               id + "'");
        RunSql(std::string("INSERT INTO EmployeeNotes (co, ID, NoteText) VALUES ('TST', '") + id + "', 'hello')");
        for (const char* table : {"ECostCenterSupervisors", "EmployeeACACoverageDependents", "EmployeeACAData", "EWotc"})
            RunSql(std::string("INSERT INTO ") + table + " (co, ID) VALUES ('TST', '" + id + "')");
    }
    const std::string guid = QueryText("SELECT GUIDFIELD FROM EInfo WHERE ID = '720'");
    {
        CompanyEmployee e(company_, "720");
        ASSERT_EQ(e->Delete(), S_OK);
    }
    // No table keeps a row of the deleted employee: by company and number, by identity, or
    // hanging from one of its records.
    auto& conn = *vosk::voskole::Database("Vosk").GetConnection();
    auto tables = conn.Execute("SELECT name FROM sysobjects WHERE type = 'U' ORDER BY name");
    for (const auto& t : tables.resultSets.at(0).rows) {
        const std::string table = t[0].AsText();
        auto cols = conn.Execute("SELECT * FROM [" + table + "] WHERE 1 = 0");
        bool hasCo = false, hasId = false;
        for (const auto& c : cols.resultSets.at(0).columns) {
            std::string n = c.name;
            std::transform(n.begin(), n.end(), n.begin(), ::tolower);
            hasCo |= n == "co";
            hasId |= n == "id";
        }
        if (hasCo && hasId) {
            EXPECT_EQ(QueryText("SELECT COUNT(*) FROM [" + table + "] WHERE co = 'TST' AND ID = '720'"), "0")
                << table;
        }
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup WHERE identity1 = '" + guid + "'"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrBalanceHistory b JOIN EAccr a ON a.GUIDFIELD = b.EAccrId"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrBalanceHistory"), "1");
    // The other employee keeps its records and its links.
    EXPECT_EQ(LinkedGroups("721"), (std::vector<std::string>{"TST-CA", "TST-FT", "TST-WEEKLY"}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ERate WHERE ID = '721'"), "1");
}

TEST_F(MembershipTest, AnEmployeeWithPayrollHistoryIsNotDeleted) {
    AddEmployee("730", "CA", "W", "FT");
    ApplyAllGroups("730");
    RunSql("INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '730', 'Base', 20)");
    RunSql("INSERT INTO EPayHist (co, id, checkDate, net) VALUES ('TST', '730', '2024-01-12', 500)");
    const std::string before = QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup");
    CompanyEmployee e(company_, "730");
    EXPECT_EQ(e->Delete(), E_FAIL);
    BSTR text = nullptr;
    e->get_LastError(&text);
    EXPECT_EQ(Take(text), "The employee has payroll history and cannot be deleted.");
    // Nothing of it went.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo WHERE ID = '730'"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ERate WHERE ID = '730'"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup"), before);
}

TEST_F(MembershipTest, AFailedDeleteRemovesNothing) {
    AddEmployee("740", "CA", "W", "FT");
    ApplyAllGroups("740");
    RunSql("INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '740', 'Base', 20)");
    // A table the delete must empty refuses, late in its work (a view over two tables, which takes no
    // deletes, stands in its place): what went before comes back.
    RunSql("DROP TABLE EHireSource\nGO\n"
           "CREATE VIEW EHireSource AS SELECT a.co, a.ID FROM EInfo a CROSS JOIN EInfo b WHERE 1 = 0");
    const std::string links = QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup");
    CompanyEmployee e(company_, "740");
    EXPECT_EQ(e->Delete(), E_FAIL);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo WHERE ID = '740'"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ERate WHERE ID = '740'"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup"), links);
}

}  // namespace
