// The company's quick-list helper behind the employee's cached lists: every employee of a company
// reached through the company gets its lists from one query per class (the first employee
// reads its own rows), holding its own records only; a record saved or deleted through one
// employee object is seen by the next list asked for; an employee standing alone reads its own rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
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
        RunSql(sql);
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

}  // namespace
