// The company's quick-list helper behind the employee's cached lists: every employee of a company
// reached through the company gets its lists from one query per class (the first employee
// reads its own rows), holding its own records only; a record saved or deleted through one
// employee object is seen by the next list asked for; an employee standing alone reads its own rows.
// The helper reads the company in blocks of owners: walked in order, in reverse, with owners asked
// twice, owners without records and blocks cut inside an owner's records, every list holds its
// owner's records and no other's, also after a change from outside in the middle of a walk; an
// owner without records inside the block held costs no query. A committed update in place through
// the block's own record keeps the block; any other write has it read again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/EQLHelper.h"
#include "employee/runtime/UnitOfWork.h"
#include "employee/runtime/VoskEmployee.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "tests/employee/common/entities.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::RunSql;
using vosk::test::B;
using vosk::test::Column;
using vosk::test::CompanyEmployee;

constexpr int kEmployees = 40;
// Employees the block tests walk: each has two rates but every fifth, which has none.
constexpr int kWalked = 30;

std::string IdOf(int n) {
    return std::to_string(800 + n);
}

class QuickListTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        if (!world_.ready()) return;
        // Each employee has two rates and one deduction whose codes name it.
        std::string sql;
        for (int n = 0; n < kEmployees; ++n) {
            std::string id = IdOf(n);
            sql += "INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('TST', '" + id + "', 'F', 'L')\n";
            sql += "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '" + id + "', 'A" + id + "', 10)\n";
            sql += "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '" + id + "', 'B" + id + "', 11)\n";
            sql += "INSERT INTO EDed (co, ID, dcode) VALUES ('TST', '" + id + "', 'D" + id + "')\n";
        }
        for (int n = 0; n < kWalked; ++n) {
            std::string id = WalkedId(n);
            sql += "INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('TST', '" + id + "', 'F', 'L')\n";
            if (n % 5 == 4) continue;
            sql += "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '" + id + "', 'A" + id + "', 10)\n";
            sql += "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '" + id + "', 'B" + id + "', 11)\n";
        }
        RunSql(sql);
    }
    static std::string WalkedId(int n) {
        return std::to_string(900 + n);
    }
    // The rate codes an employee of the walk has.
    static std::vector<std::string> RatesOf(const std::string& id) {
        if ((std::stoi(id) - 900) % 5 == 4) return {};
        return {"A" + id, "B" + id};
    }
    static void TearDownTestSuite() {
        vosk::voskole::CloseThreadConnections();
        world_.Stop();
    }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        if (company_) company_->Release();
    }

    static std::vector<std::string> List(IKVTEmployee* e, HRESULT (IKVTEmployee::*get)(IKVTCollection**),
                                         const char* field) {
        IKVTCollection* c = nullptr;
        EXPECT_EQ((e->*get)(&c), S_OK);
        if (!c) return {};
        std::vector<std::string> out = Column(c, field);
        c->Release();
        return out;
    }

    // A helper of the company's own, as the company makes it, so each test starts with nothing read.
    IKVTQLHelper* NewHelper() {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"VoskEmployee.EQLHelper", &clsid), S_OK);
        IKVTQLHelper* helper = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTQLHelper, reinterpret_cast<void**>(&helper)),
                  S_OK);
        if (helper) helper->put_Parent(company_);
        return helper;
    }
    // The rate codes the helper lists for an employee.
    static std::vector<std::string> RatesFrom(IKVTQLHelper* helper, const std::string& id) {
        IDispatch* answer = nullptr;
        EXPECT_EQ(helper->get_QLColl(B("VoskEmployee.ERate"), B(id.c_str()), nullptr, &answer), S_OK) << id;
        if (!answer) return {"(none)"};
        IKVTCollection* c = nullptr;
        answer->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&c));
        answer->Release();
        std::vector<std::string> out = Column(c, "rateCode");
        c->Release();
        return out;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
};

TEST_F(QuickListTest, EveryEmployeesListsComeFromOneQueryPerClass) {
    const std::uint64_t before = vosk::voskole::CollectionFillCount();
    for (int n = 0; n < kEmployees; ++n) {
        std::string id = IdOf(n);
        CompanyEmployee e(company_, id.c_str());
        EXPECT_EQ(List(e.get(), &IKVTEmployee::get_Rates, "rateCode"),
                  (std::vector<std::string>{"A" + id, "B" + id}));
        EXPECT_EQ(List(e.get(), &IKVTEmployee::get_Deductions, "dcode"), (std::vector<std::string>{"D" + id}));
    }
    // The first employee reads its own rows of each class; the second, no write having come
    // between, has the helper read the company's, which serve every employee after it.
    EXPECT_EQ(vosk::voskole::CollectionFillCount() - before, 4u)
        << "per class: the first employee's own rows, then one query for the company";
}

TEST_F(QuickListTest, ASavedOrDeletedRecordIsSeenByTheNextList) {
    const std::string id = IdOf(3);
    {
        CompanyEmployee e(company_, id.c_str());
        IKVTCollection* rates = nullptr;
        ASSERT_EQ(e->get_Rates(&rates), S_OK);
        IKVTEntity* fresh = nullptr;
        ASSERT_EQ(rates->NewItem(&fresh), S_OK);
        ASSERT_EQ(fresh->put_Field(B("rateCode"), B("C")), S_OK);
        ASSERT_EQ(fresh->SaveChanges(), S_OK);
        fresh->Release();
        rates->Release();
    }
    {
        CompanyEmployee again(company_, id.c_str());
        EXPECT_EQ(List(again.get(), &IKVTEmployee::get_Rates, "rateCode"),
                  (std::vector<std::string>{"A" + id, "B" + id, "C"}));
        IKVTCollection* rates = nullptr;
        ASSERT_EQ(again->get_Rates(&rates), S_OK);
        IKVTEntity* first = nullptr;
        ASSERT_EQ(rates->get_ItemByIx(0, &first), S_OK);
        ASSERT_EQ(first->Delete(), S_OK);
        first->Release();
        rates->Release();
    }
    CompanyEmployee third(company_, id.c_str());
    EXPECT_EQ(List(third.get(), &IKVTEmployee::get_Rates, "rateCode"), (std::vector<std::string>{"B" + id, "C"}));
}

TEST_F(QuickListTest, AnEmployeeStandingAloneReadsItsOwnRows) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VoskEmployee.Employee", &clsid), S_OK);
    IKVTEmployee* e = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEmployee, reinterpret_cast<void**>(&e)), S_OK);
    ASSERT_EQ(e->put_Field(B("co"), B("TST")), S_OK);
    const std::string id = IdOf(7);
    ASSERT_EQ(e->Load(B(id.c_str()), 0), S_OK);
    const std::uint64_t before = vosk::voskole::CollectionFillCount();
    EXPECT_EQ(List(e, &IKVTEmployee::get_Deductions, "dcode"), (std::vector<std::string>{"D" + id}));
    EXPECT_EQ(vosk::voskole::CollectionFillCount() - before, 1u);
    e->Release();
}

// Blocks of every size from one owner's records (or less) to the whole walk: each employee gets
// exactly its own rates whether it opens a block, closes one, has its records cut by a block's
// limit, has none, or is asked again after the walk moved past it, in order and in reverse.
TEST_F(QuickListTest, EveryBlockSizeGivesEachEmployeeItsOwnRecords) {
    struct Case {
        long rows;
        const char* what;
    } cases[] = {
        {1, "a block ends inside each owner's records"},
        {2, "one owner a block"},
        {3, "a block ends inside its second owner"},
        {7, "blocks of several owners, some without records"},
        {1000, "one block for the whole walk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEQLHelper::SetBlockRows(c.rows);
        IKVTQLHelper* helper = NewHelper();
        ASSERT_TRUE(helper);
        for (int n = 0; n < kWalked; ++n) {
            const std::string id = WalkedId(n);
            EXPECT_EQ(RatesFrom(helper, id), RatesOf(id)) << id;
            // paid twice: the same employee again, and the one before it
            EXPECT_EQ(RatesFrom(helper, id), RatesOf(id)) << id;
            if (n > 0) {
                EXPECT_EQ(RatesFrom(helper, WalkedId(n - 1)), RatesOf(WalkedId(n - 1))) << id;
            }
        }
        // an id no employee has, between two that have records, and after the last
        EXPECT_TRUE(RatesFrom(helper, "9005").empty());
        EXPECT_TRUE(RatesFrom(helper, "999").empty());
        for (int n = kWalked - 1; n >= 0; --n) EXPECT_EQ(RatesFrom(helper, WalkedId(n)), RatesOf(WalkedId(n)));
        helper->Release();
    }
    CEQLHelper::SetBlockRows(0);
}

// Walked in order, the company is read once per block, not once per employee: ten owners of two
// rates each fill a block of twenty rows.
TEST_F(QuickListTest, AWalkInOrderReadsOneBlockAtATime) {
    CEQLHelper::SetBlockRows(20);
    IKVTQLHelper* helper = NewHelper();
    ASSERT_TRUE(helper);
    const std::uint64_t before = vosk::voskole::CollectionFillCount();
    // (every one of them has two rates, also after the save and delete test changed one's)
    for (int n = 0; n < kEmployees; ++n) EXPECT_EQ(RatesFrom(helper, IdOf(n)).size(), 2u) << IdOf(n);
    EXPECT_EQ(vosk::voskole::CollectionFillCount() - before, 4u) << "40 employees, 10 a block";
    helper->Release();
    CEQLHelper::SetBlockRows(0);
}

// Owners inside the block held that have no records of the class (every fifth of the walk, an id
// no employee has) are answered from the block with no query; an id whose place the helper cannot
// be sure of (a character the two back ends may order otherwise) is read for itself.
TEST_F(QuickListTest, AnOwnerWithoutRecordsInsideTheBlockCostsNoQuery) {
    CEQLHelper::SetBlockRows(1000);
    IKVTQLHelper* helper = NewHelper();
    ASSERT_TRUE(helper);
    const std::uint64_t before = vosk::voskole::CollectionFillCount();
    for (int n = 0; n < kWalked; ++n) EXPECT_EQ(RatesFrom(helper, WalkedId(n)), RatesOf(WalkedId(n))) << WalkedId(n);
    EXPECT_TRUE(RatesFrom(helper, "9005").empty());
    EXPECT_TRUE(RatesFrom(helper, "91a").empty());
    EXPECT_EQ(vosk::voskole::CollectionFillCount() - before, 1u) << "the block alone; six walked owners have no rates";
    EXPECT_TRUE(RatesFrom(helper, "90_").empty());
    EXPECT_EQ(vosk::voskole::CollectionFillCount() - before, 2u) << "an id of another character is read for itself";
    helper->Release();
    CEQLHelper::SetBlockRows(0);
}

// A change made outside the process in the middle of a walk, to an employee of the block held and
// to one of a later block, is in the next lists asked for.
TEST_F(QuickListTest, AChangeFromOutsideMidWalkIsSeen) {
    CEQLHelper::SetBlockRows(6);
    IKVTQLHelper* helper = NewHelper();
    ASSERT_TRUE(helper);
    EXPECT_EQ(RatesFrom(helper, WalkedId(0)), RatesOf(WalkedId(0)));
    RunSql("INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '901', 'X901', 12)\n"
           "DELETE FROM ERate WHERE co = 'TST' AND ID = '902' AND rateCode = 'A902'\n"
           "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '920', 'X920', 12)");
    EXPECT_EQ(RatesFrom(helper, "901"), (std::vector<std::string>{"A901", "B901", "X901"}));
    EXPECT_EQ(RatesFrom(helper, "902"), (std::vector<std::string>{"B902"}));
    for (int n = 3; n < 20; ++n) EXPECT_EQ(RatesFrom(helper, WalkedId(n)), RatesOf(WalkedId(n)));
    EXPECT_EQ(RatesFrom(helper, "920"), (std::vector<std::string>{"A920", "B920", "X920"}));
    RunSql("DELETE FROM ERate WHERE co = 'TST' AND rateCode IN ('X901', 'X920')\n"
           "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '902', 'A902', 10)");
    helper->Release();
    CEQLHelper::SetBlockRows(0);
}

// A block keeps its place across writes of its own table that it holds already: a committed
// update in place through its own record, of a column its read neither chooses nor orders by (a
// paycheck marking its deductions paid). Any other write has the next list read the rows again:
// an update rolled back, one through another object of the same row, one of a column the read
// orders its rows by.
TEST_F(QuickListTest, AnUpdateThroughTheBlocksOwnRecordKeepsItAndAnyOtherWriteReadsAgain) {
    CEQLHelper::SetBlockRows(1000);
    BSTR source = nullptr;
    ASSERT_EQ(company_->get_DSN(&source), S_OK);
    const CString dsn(vosk::BstrToAnsi(source).c_str());
    SysFreeString(source);
    // An employee's rates as "code=rate", in the order listed.
    auto listed = [](IKVTQLHelper* helper, const std::string& id) {
        IDispatch* answer = nullptr;
        EXPECT_EQ(helper->get_QLColl(B("VoskEmployee.ERate"), B(id.c_str()), nullptr, &answer), S_OK);
        IKVTCollection* c = nullptr;
        if (answer) answer->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&c));
        if (answer) answer->Release();
        std::string out;
        if (!c) return out;
        const std::vector<std::string> codes = Column(c, "rateCode"), rates = Column(c, "rate");
        for (std::size_t i = 0; i < codes.size(); ++i) out += (i ? " " : "") + codes[i] + "=" + rates[i];
        c->Release();
        return out;
    };
    // The owner's first rate as the helper holds it.
    auto firstRate = [](IKVTQLHelper* helper, const std::string& id) {
        IDispatch* answer = nullptr;
        EXPECT_EQ(helper->get_QLColl(B("VoskEmployee.ERate"), B(id.c_str()), nullptr, &answer), S_OK);
        IKVTCollection* c = nullptr;
        if (answer) answer->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&c));
        if (answer) answer->Release();
        IKVTEntity* first = nullptr;
        if (c) {
            EXPECT_EQ(c->get_ItemByIx(0, &first), S_OK);
            c->Release();
        }
        return first;
    };
    auto save = [](IKVTEntity* rate, const char* field, const char* value) {
        ASSERT_EQ(rate->put_Field(B(field), B(value)), S_OK);
        ASSERT_EQ(rate->SaveChanges(), S_OK);
    };
    const std::string id = IdOf(5), next = IdOf(6);
    const struct Case {
        const char* what;
        std::function<void(IKVTQLHelper* helper, IKVTEntity* held)> write;
        bool readsAgain;
        std::string after;  // the owner's rates listed after the write
    } cases[] = {
        {"an update through the block's record, outside a transaction",
         [&](IKVTQLHelper*, IKVTEntity* held) { save(held, "rate", "20"); }, false, "A805=20 B805=11"},
        {"the same inside a unit of work that commits",
         [&](IKVTQLHelper*, IKVTEntity* held) {
             vosk::employee::UnitOfWork unit(dsn, "test");
             save(held, "rate", "21");
             unit.Commit();
         },
         false, "A805=21 B805=11"},
        {"the same rolled back",
         [&](IKVTQLHelper*, IKVTEntity* held) {
             vosk::employee::UnitOfWork unit(dsn, "test");
             save(held, "rate", "22");
             unit.Rollback();
         },
         true, "A805=10 B805=11"},
        {"an update through another object of the same row",
         [&](IKVTQLHelper*, IKVTEntity*) {
             IKVTQLHelper* other = NewHelper();
             IKVTEntity* same = firstRate(other, id);
             ASSERT_TRUE(same);
             save(same, "rate", "23");
             same->Release();
             other->Release();
         },
         true, "A805=23 B805=11"},
        {"an update of a column the read orders by",
         [&](IKVTQLHelper*, IKVTEntity* held) { save(held, "rateCode", "Z805"); }, true, "B805=11 Z805=10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSql("DELETE FROM ERate WHERE co = 'TST' AND ID = '805'\n"
               "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '805', 'A805', 10)\n"
               "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '805', 'B805', 11)");
        IKVTQLHelper* helper = NewHelper();
        ASSERT_TRUE(helper);
        ASSERT_EQ(listed(helper, id), "A805=10 B805=11");
        IKVTEntity* held = firstRate(helper, id);
        ASSERT_TRUE(held);
        c.write(helper, held);
        const std::uint64_t before = vosk::voskole::CollectionFillCount();
        EXPECT_EQ(RatesFrom(helper, next), (std::vector<std::string>{"A806", "B806"}));
        EXPECT_EQ(vosk::voskole::CollectionFillCount() != before, c.readsAgain);
        EXPECT_EQ(listed(helper, id), c.after);
        held->Release();
        helper->Release();
    }
    RunSql("DELETE FROM ERate WHERE co = 'TST' AND ID = '805'\n"
           "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '805', 'A805', 10)\n"
           "INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '805', 'B805', 11)");
    CEQLHelper::SetBlockRows(0);
}

}  // namespace
