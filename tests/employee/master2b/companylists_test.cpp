// The company's code lists (deduction, earning and tax codes, calendar): the records kept between
// calls, read again once their table was written through the framework or the database was
// changed outside it; every caller's list its own, so an item a caller adds stays in its list; a
// record a caller holds keeps reaching its company while the company lives and loses it when the
// company goes. And the employees' lists
// of the company's helper stay right while every employee's check writes its deductions.
#include "outside/voskole/tablewrites.h"
#include "tests/employee/master2b/world.h"

namespace master2b_test {
namespace {

using vosk::test::B;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using EntityPtr = _com_ptr_t<IKVTEntity>;

class CompanyListsTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        vosk::test::LoadCompany(&company_);
    }
    void TearDown() override {
        if (company_) company_->Release();
        company_ = nullptr;
        RunSql("DELETE FROM CDed WHERE co = 'TST' AND dcode = 'KEPT'");
        World::TearDown();
    }
    // The company's DeductionCodes, asked by name as the paycheck stages ask.
    CollectionPtr Deductions() {
        IDispatch* company = nullptr;
        EXPECT_EQ(company_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&company)), S_OK);
        if (!company) return nullptr;
        LPOLESTR name = const_cast<LPOLESTR>(u"DeductionCodes");
        DISPID id = 0;
        EXPECT_EQ(company->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(company->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
        company->Release();
        CollectionPtr list;
        if (result.vt == VT_DISPATCH && result.pdispVal)
            result.pdispVal->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&list));
        VariantClear(&result);
        return list;
    }
    static std::string Description(IKVTCollection* list, const char* dcode) {
        IKVTEntity* e = nullptr;
        if (FAILED(list->get_ItemByKey(B(dcode), &e)) || !e) return "(none)";
        EntityPtr record(e, false);
        return FieldText(record, "description");
    }
    IKVTEntity* company_ = nullptr;
};

TEST_F(CompanyListsTest, TheRecordsAreKeptUntilTheirTableChanges) {
    RunSql("INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency) "
           "VALUES ('TST', 'KEPT', 'first', 50, 'FLAT', 1, 'E')");
    CollectionPtr first = Deductions();
    EXPECT_EQ(Description(first, "KEPT"), "first");
    const std::uint64_t fills = vosk::voskole::CollectionFillCount();
    CollectionPtr again = Deductions();
    EXPECT_EQ(Description(again, "KEPT"), "first");
    EXPECT_EQ(vosk::voskole::CollectionFillCount(), fills) << "a kept list is not read again";

    // Saved through the framework.
    IKVTEntity* e = nullptr;
    ASSERT_EQ(first->get_ItemByKey(B("KEPT"), &e), S_OK);
    EntityPtr kept(e, false);
    ASSERT_EQ(kept->put_Field(B("description"), B("saved")), S_OK);
    ASSERT_EQ(kept->SaveChanges(), S_OK);
    CollectionPtr afterSave = Deductions();
    EXPECT_EQ(Description(afterSave, "KEPT"), "saved");

    // Changed outside the framework.
    RunSql("UPDATE CDed SET description = 'outside' WHERE co = 'TST' AND dcode = 'KEPT'");
    EXPECT_EQ(Description(Deductions(), "KEPT"), "outside");

    // A caller's new item, never saved, stays in that caller's list.
    CollectionPtr list = Deductions();
    LONG stored = 0;
    list->get_Count(&stored);
    IKVTEntity* added = nullptr;
    ASSERT_EQ(list->NewItem(&added), S_OK);
    added->Release();
    LONG now = 0;
    Deductions()->get_Count(&now);
    EXPECT_EQ(now, stored);

    // The record held from the first list still reaches the company.
    IKVTEntity* parent = nullptr;
    ASSERT_EQ(kept->get_Parent(&parent), S_OK);
    EXPECT_EQ(parent, company_);
    if (parent) parent->Release();
    // Once the company is gone, the record it kept reaches no company.
    first = nullptr;
    again = nullptr;
    afterSave = nullptr;
    list = nullptr;
    company_->Release();
    company_ = nullptr;
    parent = reinterpret_cast<IKVTEntity*>(1);
    ASSERT_EQ(kept->get_Parent(&parent), S_OK);
    EXPECT_EQ(parent, nullptr);
}

// A payroll: each employee's deductions are listed, then written by that employee's check.
TEST_F(CompanyListsTest, EmployeesListsStayRightWhileEachCheckWritesItsDeductions) {
    RunSql("DELETE FROM EDed WHERE co = 'TST'\n"
           "INSERT INTO EDed (co, ID, dcode, rate, startDate, endDate) VALUES "
           "('TST', '100', 'UW', 5, '2024-01-01', '2100-12-31')\n"
           "INSERT INTO EDed (co, ID, dcode, rate, startDate, endDate) VALUES "
           "('TST', '101', 'UW', 7, '2024-01-01', '2100-12-31')");
    for (int round = 1; round <= 2; ++round) {
        for (const char* id : {"100", "101"}) {
            SCOPED_TRACE(std::string(id) + " round " + std::to_string(round));
            IDispatch* d = nullptr;
            ASSERT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B(id), 0, &d), S_OK);
            _com_ptr_t<IKVTEmployee> employee;
            ASSERT_EQ(d->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&employee)), S_OK);
            d->Release();
            IKVTCollection* raw = nullptr;
            ASSERT_EQ(employee->get_Deductions(&raw), S_OK);
            CollectionPtr deductions(raw, false);
            LONG n = 0;
            deductions->get_Count(&n);
            ASSERT_EQ(n, 1);
            IKVTEntity* e = nullptr;
            ASSERT_EQ(deductions->get_ItemByIx(0, &e), S_OK);
            EntityPtr record(e, false);
            EXPECT_EQ(FieldText(record, "ID"), id);
            // The paid-to-goal total the previous round saved is there.
            EXPECT_DOUBLE_EQ(FieldDouble(record, "paidTowardsGoal"), round - 1.0);
            ASSERT_EQ(record->put_FieldDouble(B("paidTowardsGoal"), round), S_OK);
            ASSERT_EQ(record->SaveChanges(), S_OK);
        }
    }
}

}  // namespace
}  // namespace master2b_test
