// The pending-employee records and the hire sources: what the family shares (no defaults, every
// record may be saved, not registered), each class's keys, descriptions and order, amounts carried
// as dates, and the employee's hire sources.
#include <functional>
#include <set>

#include "employee/master/EHireSource.h"
#include "employee/master/EPendingEmployee.h"
#include "employee/master/EPendingEmployeeDependents.h"
#include "employee/master/EPendingEmployeeDirDep.h"
#include "employee/master/EPendingEmployeeDisability.h"
#include "employee/master/EPendingEmployeeEmerg.h"
#include "employee/master/EPendingEmployeeInsurance.h"
#include "employee/master/EPendingEmployeePreparerInfo.h"
#include "employee/master/EPendingEmployeeTax.h"
#include "employee/master/EPendingEmployeeVeteranStatus.h"
#include "outside/kvtmisc/classid.h"
#include "tests/employee/master5/pending_records.h"
#include "tests/employee/master5/world.h"

namespace master5_test {
namespace {

class PendingTest : public World {
protected:
    // A new record of class T as IKVTEntity, with one reference for the test.
    template <class T>
    IKVTEntity* Make() {
        return NewRecord<T>(dsn_);
    }
    struct Family {
        const char* name;
        std::function<IKVTEntity*()> make;
    };
    std::vector<Family> family() {
        return {
            {"EPendingEmployee", [this] { return Make<CEPendingEmployee>(); }},
            {"EPendingEmployeeInsurance", [this] { return Make<CEPendingEmployeeInsurance>(); }},
            {"EPendingEmployeeDirDep", [this] { return Make<CEPendingEmployeeDirDep>(); }},
            {"EPendingEmployeeTax", [this] { return Make<CEPendingEmployeeTax>(); }},
            {"EHireSource", [this] { return Make<CEHireSource>(); }},
            {"EPendingEmployeeDisability", [this] { return Make<CEPendingEmployeeDisability>(); }},
            {"EPendingEmployeeEmerg", [this] { return Make<CEPendingEmployeeEmerg>(); }},
            {"EPendingEmployeeVeteranStatus", [this] { return Make<CEPendingEmployeeVeteranStatus>(); }},
            {"EPendingEmployeeDependents", [this] { return Make<CEPendingEmployeeDependents>(); }},
            {"EPendingEmployeePreparerInfo", [this] { return Make<CEPendingEmployeePreparerInfo>(); }},
        };
    }
    // The family and the kiosk records, which share its save check and lack of defaults.
    std::vector<Family> storedOnly() {
        std::vector<Family> all = family();
        all.push_back(
            {"EmployeeKioskElectionSettings", [this] { return Make<CEmployeeKioskElectionSettings>(); }});
        all.push_back({"EmployeeKioskMessages", [this] { return Make<CEmployeeKioskMessages>(); }});
        return all;
    }

    // The records of class T under `parent`, in the class's order.
    template <class T>
    IKVTCollection* Children(IKVTEntity* parent) {
        IKVTEntity* proto = Make<T>();
        EXPECT_EQ(proto->put_ParentNoAddRef(parent), S_OK);
        IKVTCollection* c = nullptr;
        EXPECT_EQ(proto->FillFilteredCollectionWithSort(B(""), B("0"), B("0"), nullptr, &c), S_OK)
            << LastError(proto);
        proto->Release();
        return c;
    }
    template <class T>
    std::vector<std::string> ChildDescriptions(IKVTEntity* parent) {
        IKVTCollection* c = Children<T>(parent);
        std::vector<std::string> out = c ? Descriptions(c) : std::vector<std::string>{};
        if (c) c->Release();
        return out;
    }
    // The pending employee P1 of company C1, loaded.
    IKVTEntity* PendingEmployee() {
        Exec("INSERT INTO EPendingEmployee (co, id, lastName) VALUES ('C1', 'P1', 'Poe')");
        IKVTEntity* p = Make<CEPendingEmployee>();
        EXPECT_EQ(p->put_Field(B("co"), B("C1")), S_OK);
        EXPECT_EQ(p->Load(B("P1"), 0), S_OK);
        return p;
    }
};

TEST_F(PendingTest, EveryRecordMayBeSavedAndTakesNoDefaults) {
    for (const Family& f : storedOnly()) {
        SCOPED_TRACE(f.name);
        IKVTEntity* e = f.make();
        ASSERT_EQ(e->InitEmpty(), S_OK);
        EXPECT_EQ(e->ApplyDefaults(), S_OK);
        LONG dirty = -1;
        EXPECT_EQ(e->get_IsDirty(&dirty), S_OK);
        EXPECT_EQ(dirty, 0) << "a default was applied";
        // An earlier failure's texts do not survive the check.
        e->put_LastError(B("earlier failure"));
        e->put_LastErrorExtended(B("field,"));
        LONG canSave = -1;
        EXPECT_EQ(e->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, 1);
        EXPECT_EQ(LastError(e), "");
        EXPECT_EQ(LastErrorExtended(e), "");
        e->Release();
    }
}

TEST_F(PendingTest, CheckWithoutAnAnswerPointerKeepsTheTexts) {
    IKVTEntity* entity = Make<CEPendingEmployeeDirDep>();
    auto* deposit = dynamic_cast<CEPendingEmployeeDirDep*>(entity);
    ASSERT_NE(deposit, nullptr);
    deposit->LastError = "kept";
    deposit->LastErrorExtended = "kept,";
    EXPECT_EQ(deposit->ImplCanSaveChanges(nullptr), E_POINTER);
    EXPECT_EQ(std::string(deposit->LastError.GetString()), "kept");
    EXPECT_EQ(std::string(deposit->LastErrorExtended.GetString()), "kept,");
    entity->Release();
}

TEST_F(PendingTest, TheFamilyIsDeclaredButNotRegistered) {
    for (const Family& f : family()) {
        SCOPED_TRACE(f.name);
        CLSID clsid{};
        EXPECT_EQ(KVTCLSIDFromString((std::string("VoskEmployee.") + f.name).c_str(), &clsid),
                  REGDB_E_CLASSNOTREG);
        // The class's type information is there for late binding.
        IKVTEntity* e = f.make();
        ITypeInfo* info = nullptr;
        EXPECT_EQ(e->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
        if (info) info->Release();
        e->Release();
    }
}

TEST_F(PendingTest, SideRecordsBelongToTheirPendingEmployeeInTheirClassesOrder) {
    IKVTEntity* pending = PendingEmployee();
    Exec(
        "INSERT INTO EPendingEmployeeDependents (co, id, dependentID, firstName) VALUES "
        "('C1', 'P1', 'D3', 'Al'), ('C1', 'P1', 'D1', 'Cy'), ('C1', 'P2', 'D0', 'Bo'), ('C1', 'P1', 'D2', "
        "'Bo')");
    EXPECT_EQ(ChildDescriptions<CEPendingEmployeeDependents>(pending),
              (std::vector<std::string>{"D1", "D2", "D3"}));

    Exec(
        "INSERT INTO EPendingEmployeeInsurance (co, id, icode) VALUES ('C1', 'P1', 'VIS'), ('C1', 'P1', "
        "'DEN'), "
        "('C2', 'P1', 'MED')");
    EXPECT_EQ(ChildDescriptions<CEPendingEmployeeInsurance>(pending),
              (std::vector<std::string>{"DEN", "VIS"}));

    Exec("INSERT INTO EPendingEmployeePreparerInfo (co, id, EmployeeUsedPreparer) VALUES ('C1', 'P1', 'Y')");
    EXPECT_EQ(ChildDescriptions<CEPendingEmployeePreparerInfo>(pending), (std::vector<std::string>{"Y"}));

    // Deposits by sequence, then start date; found among their siblings by account.
    Exec(
        "INSERT INTO EPendingEmployeeDirDep (co, id, account, sequence, startDate) VALUES "
        "('C1', 'P1', 'A-late', 1, '2024-06-01'), ('C1', 'P1', 'A-2', 2, '2024-01-01'), "
        "('C1', 'P1', 'A-early', 1, '2024-01-01')");
    IKVTCollection* deposits = Children<CEPendingEmployeeDirDep>(pending);
    ASSERT_TRUE(deposits);
    EXPECT_EQ(Descriptions(deposits), (std::vector<std::string>{"A-early", "A-late", "A-2"}));
    IKVTEntity* found = nullptr;
    EXPECT_EQ(deposits->get_ItemByKey(B("A-2"), &found), S_OK);
    if (found) {
        EXPECT_EQ(FieldText(found, "sequence"), "2");
        found->Release();
    }
    deposits->Release();
    pending->Release();
}

TEST_F(PendingTest, TaxesOfEmployeeTaxCodesComeFirstWhateverTheirPriority) {
    // Employee taxes (withholding, or paid by the employee) and employer taxes, federal and state.
    Exec(
        "INSERT INTO STaxCode (tcode, taxType, state, isFederalWithholding) VALUES ('FUTA', 'ER', NULL, 0), "
        "('FIT', 'EE', NULL, 1), ('CASDI', 'EE', 'CA', 0), ('CASUI', 'ER', 'CA', 0)");
    IKVTEntity* pending = PendingEmployee();
    Exec(
        "INSERT INTO EPendingEmployeeTax (co, id, tcode, priority) VALUES ('C1', 'P1', 'FUTA', '1'), "
        "('C1', 'P1', 'FIT', '9'), ('C1', 'P1', 'CASDI', '9'), ('C1', 'P1', 'CASUI', '1')");
    // Descriptions fall back to the key, the tax code.
    EXPECT_EQ(ChildDescriptions<CEPendingEmployeeTax>(pending),
              (std::vector<std::string>{"FIT", "CASDI", "FUTA", "CASUI"}));
    pending->Release();
}

// Amounts that the interfaces carry as dates keep their number in numeric columns.
TEST_F(PendingTest, AmountsCarriedAsDatesKeepTheirNumber) {
    struct Case {
        std::function<IKVTEntity*()> make;
        const char* table;
        const char* column;
        DATE value;
    };
    const Case cases[] = {
        {[this] { return Make<CEPendingEmployee>(); }, "EPendingEmployee", "annualSalary", 52000},
        {[this] { return Make<CEPendingEmployee>(); }, "EPendingEmployee", "defaultHours", 37.5},
        {[this] { return Make<CEPendingEmployeeDirDep>(); }, "EPendingEmployeeDirDep", "amount", 125.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        Exec(std::string("DELETE FROM ") + c.table);
        IKVTEntity* e = c.make();
        ASSERT_EQ(e->InitEmpty(), S_OK);
        e->put_Field(B("co"), B("C1"));
        e->put_Field(B("ID"), B("P1"));
        EXPECT_EQ(e->put_FieldDate(B(c.column), c.value), S_OK);
        EXPECT_EQ(e->SaveChanges(), S_OK) << LastError(e);
        e->Release();
        EXPECT_EQ(std::stod(Query(std::string("SELECT ") + c.column + " FROM " + c.table)), c.value);

        IKVTEntity* again = c.make();
        // Read back through a list of the class's records of that pending employee.
        again->put_Field(B("co"), B("C1"));
        again->put_Field(B("ID"), B("P1"));
        IKVTCollection* rows = nullptr;
        ASSERT_EQ(again->FillFilteredCollectionWithSort(B(""), B("0"), B("0"), nullptr, &rows), S_OK);
        IKVTEntity* row = nullptr;
        ASSERT_EQ(rows->get_ItemByIx(0, &row), S_OK);
        DATE read = 0;
        EXPECT_EQ(row->get_FieldDate(B(c.column), &read), S_OK);
        EXPECT_EQ(read, c.value);
        double number = 0;
        EXPECT_EQ(row->get_FieldDouble(B(c.column), &number), S_OK);
        EXPECT_EQ(number, c.value);
        row->Release();
        rows->Release();
        again->Release();
    }
}

TEST_F(PendingTest, HireSourcesOfAnEmployeeInOrderOfTheirText) {
    Exec(
        "INSERT INTO EHireSource (co, id, hireSource) VALUES ('C1', 'E1', 'Referral'), "
        "('C1', 'E1', 'Job board'), ('C1', 'E2', 'Agency'), ('C2', 'E1', 'Agency'), ('C1', 'E1', 'Campus')");
    CEmployee* employee = Employee("C1", "E1");
    IKVTCollection* sources = nullptr;
    ASSERT_EQ(vosk::employee::LoadHireSources(*employee, &sources), S_OK) << employee->LastError.GetString();
    EXPECT_EQ(Descriptions(sources), (std::vector<std::string>{"Campus", "Job board", "Referral"}));
    IKVTEntity* found = nullptr;
    EXPECT_EQ(sources->get_ItemByKey(B("job board"), &found), S_OK);
    if (found) {
        EXPECT_EQ(FieldText(found, "hireSource"), "Job board");
        found->Release();
    }
    sources->Release();

    // An employee without hire sources gets an empty collection.
    CEmployee* other = Employee("C1", "E3");
    ASSERT_EQ(vosk::employee::LoadHireSources(*other, &sources), S_OK);
    LONG n = -1;
    sources->get_Count(&n);
    EXPECT_EQ(n, 0);
    sources->Release();
    other->Release();
    employee->Release();
}

TEST_F(PendingTest, EveryPropertyOfEachClassRoundTripsThroughTheDatabase) {
    struct Case {
        const char* name;
        std::function<IKVTEntity*()> make;
        std::size_t count;
        std::set<std::string> numbers;
    };
    const Case cases[] = {
        {"EPendingEmployee", [this] { return Make<CEPendingEmployee>(); }, 174, {}},
        {"EPendingEmployeeInsurance",
         [this] { return Make<CEPendingEmployeeInsurance>(); },
         41,
         {"priority"}},
        {"EPendingEmployeeDirDep", [this] { return Make<CEPendingEmployeeDirDep>(); }, 18, {"sequence"}},
        {"EPendingEmployeeTax", [this] { return Make<CEPendingEmployeeTax>(); }, 22, {}},
        {"EHireSource", [this] { return Make<CEHireSource>(); }, 3, {}},
        {"EPendingEmployeeDisability", [this] { return Make<CEPendingEmployeeDisability>(); }, 6, {}},
        {"EPendingEmployeeEmerg", [this] { return Make<CEPendingEmployeeEmerg>(); }, 17, {}},
        {"EPendingEmployeeVeteranStatus", [this] { return Make<CEPendingEmployeeVeteranStatus>(); }, 9, {}},
        {"EPendingEmployeeDependents", [this] { return Make<CEPendingEmployeeDependents>(); }, 25, {}},
        {"EPendingEmployeePreparerInfo", [this] { return Make<CEPendingEmployeePreparerInfo>(); }, 12, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoundTripEveryProperty(c.make, c.count, c.numbers);
    }
    // The amount the interface carries as a date is the number in its column.
    EXPECT_EQ(Query("SELECT annualSalary FROM EPendingEmployee"), std::to_string(45000 + 4) + ".5");
    EXPECT_EQ(Query("SELECT firstName FROM EPendingEmployee"), "v45");
}

}  // namespace
}  // namespace master5_test
