// The employee's child collections in the small company's world: which lists are kept, which load
// again while ForceReloadOfCachedItems is set and which load on every call; lists with arguments
// keyed by them; caller texts with quotes inside filters; failed loads that leave nothing behind;
// the linked single records; the current-period view following the company's report range.
#include <algorithm>

#include "employee/master/Employee.h"
#include "tests/employee/master2a/world.h"

namespace master2a {
namespace {

// Adds nothing to World. The tests remove the rows they insert in their last statement, so an
// ASSERT that ends a test early also skips that removal.
class CollectionsTest : public World {};

// ------------------------------------------------------------------------------ cache kinds
TEST_F(CollectionsTest, CachedListsStayAndReloadListsLoadAfreshWhileTheFlagIsSet) {
    RunSql(
        "INSERT INTO ERate (co, ID, rateCode, rate, startDate, endDate) "
        "VALUES ('TST', '100', 'BASE', 20, '2020-01-01', '2100-12-31')");
    // One getter without arguments, held as a member pointer so that a single loop can drive them
    // all. reload tells whether ForceReloadOfCachedItems makes the getter load again; where it is
    // false the flag has no effect on the list.
    struct Case {
        const char* name;
        HRESULT (IKVTEmployee::*get)(IKVTCollection**);
        bool reload;
    } cases[] = {
        {"Rates", &IKVTEmployee::get_Rates, true},
        {"Deductions", &IKVTEmployee::get_Deductions, true},
        {"DirectDeposits", &IKVTEmployee::get_DirectDeposits, true},
        {"FringeBenefits", &IKVTEmployee::get_FringeBenefits, true},
        {"Insurance", &IKVTEmployee::get_Insurance, true},
        {"Taxes", &IKVTEmployee::get_Taxes, false},
        {"AutoPays", &IKVTEmployee::get_AutoPays, false},
        {"S401kFunds", &IKVTEmployee::get_S401kFunds, false},
        {"Education", &IKVTEmployee::get_Education, false},
        {"Dependents", &IKVTEmployee::get_Dependents, false},
        {"Notes", &IKVTEmployee::get_Notes, false},
        {"EInfoEmpTypeHistory", &IKVTEmployee::get_EInfoEmpTypeHistory, false},
    };
    Emp e(company_, "100");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(e->put_ForceReloadOfCachedItems(0), S_OK);
        // All four results stay held until the end of the round. A released collection could give
        // its address to the next one, and comparing pointers would then prove nothing.
        CollPtr first = e.List(c.get);
        CollPtr second = e.List(c.get);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first.GetInterfacePtr(), second.GetInterfacePtr());
        ASSERT_EQ(e->put_ForceReloadOfCachedItems(1), S_OK);
        // Two calls under the flag, because one would not show that the flag lasts: a reload list
        // has to differ from first and then again from third, while a kept list is the same object
        // in all four calls.
        CollPtr third = e.List(c.get);
        CollPtr fourth = e.List(c.get);
        ASSERT_TRUE(third && fourth);
        EXPECT_EQ(third.GetInterfacePtr() != first.GetInterfacePtr(), c.reload);
        EXPECT_EQ(fourth.GetInterfacePtr() != third.GetInterfacePtr(), c.reload);
    }
    // With the flag off again, get_Rates hands out the list it loaded last, which holds the one
    // BASE row.
    ASSERT_EQ(e->put_ForceReloadOfCachedItems(0), S_OK);

    // A reload list sees rows stored since; a cached one does not.
    CollPtr rates = e.List(&IKVTEmployee::get_Rates);
    ASSERT_EQ(Count(rates), 1);
    RunSql(
        "INSERT INTO ERate (co, ID, rateCode, rate, startDate, endDate) "
        "VALUES ('TST', '100', 'OT', 30, '2020-01-01', '2100-12-31')");
    // The OT row is in the table by now, but the kept list still has its one row. Setting the flag
    // makes the next call read the table and find two.
    EXPECT_EQ(Count(e.List(&IKVTEmployee::get_Rates)), 1);
    ASSERT_EQ(e->put_ForceReloadOfCachedItems(1), S_OK);
    EXPECT_EQ(Count(e.List(&IKVTEmployee::get_Rates)), 2);
    RunSql("DELETE FROM ERate WHERE co = 'TST'");
}

TEST_F(CollectionsTest, ListsHoldOnlyTheirEmployeesRecordsOnceEach) {
    // An employee of the same number in another company.
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('TS2', '101', 'Other', 'Person')");
    // Three rates that differ in company or number. For employee 101 of TST only the rate of 30
    // matches both: 20 belongs to another number and 40 to another company. The two EInfo rows
    // numbered 101 matter as well, since a join on the number alone would return the 30 twice.
    RunSql("INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '100', 'BASE', 20)");
    RunSql("INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TST', '101', 'BASE', 30)");
    RunSql("INSERT INTO ERate (co, ID, rateCode, rate) VALUES ('TS2', '101', 'BASE', 40)");
    Emp e(company_, "101");
    CollPtr rates = e.List(&IKVTEmployee::get_Rates);
    ASSERT_TRUE(rates);
    EXPECT_EQ(Column(rates, "rate"), std::vector<std::string>{"30"});
    RunSql("DELETE FROM ERate; DELETE FROM EInfo WHERE co = 'TS2'");
}

// Each call must return E_POINTER instead of writing through the null pointer. get_Addresses is
// tried with and without a type because the two cases are served differently: one list is kept,
// the other is loaded on each call.
TEST_F(CollectionsTest, NullResultPointersAreRefused) {
    Emp e(company_, "100");
    EXPECT_EQ(e->get_Rates(nullptr), E_POINTER);
    EXPECT_EQ(e->get_Addresses(_bstr_t(""), nullptr), E_POINTER);
    EXPECT_EQ(e->get_Addresses(_bstr_t("HOME"), nullptr), E_POINTER);
    EXPECT_EQ(e->get_CustomTabData(_bstr_t("1"), nullptr), E_POINTER);
    EXPECT_EQ(e->get_VeteranStatus(nullptr), E_POINTER);
    EXPECT_EQ(e->get_LastDeathBenefitDateOfPayment(2024, nullptr), E_POINTER);
    EXPECT_EQ(e->DeductionsAndInsuranceEx(0, nullptr), E_POINTER);
}

// ------------------------------------------------------------------------------ lists with arguments
TEST_F(CollectionsTest, AddressesWithoutATypeAreKeptAndATypeLoadsOnEveryCall) {
    RunSql("INSERT INTO EAddress (co, ID, addressType, city) VALUES ('TST', '100', 'HOME', 'Fresno')");
    RunSql("INSERT INTO EAddress (co, ID, addressType, city) VALUES ('TST', '100', 'WORK', 'Visalia')");
    // The doubled quote is SQL's way of writing one quote, so the stored type is O'Brien.
    RunSql("INSERT INTO EAddress (co, ID, addressType, city) VALUES ('TST', '100', 'O''Brien', 'Tulare')");
    Emp e(company_, "100");
    CollPtr all1, all2, home1, home2, quoted;
    ASSERT_EQ(e->get_Addresses(_bstr_t(""), &all1), S_OK) << e.LastError();
    ASSERT_EQ(e->get_Addresses(_bstr_t(""), &all2), S_OK);
    EXPECT_EQ(all1.GetInterfacePtr(), all2.GetInterfacePtr());
    EXPECT_EQ(Count(all1), 3);
    ASSERT_EQ(e->get_Addresses(_bstr_t("HOME"), &home1), S_OK) << e.LastError();
    ASSERT_EQ(e->get_Addresses(_bstr_t("HOME"), &home2), S_OK);
    // home1 is still held here, so a different pointer means that a second collection was built.
    EXPECT_NE(home1.GetInterfacePtr(), home2.GetInterfacePtr());
    EXPECT_EQ(Column(home1, "city"), std::vector<std::string>{"Fresno"});
    // A quote in the caller's text is part of the value, not of the statement.
    ASSERT_EQ(e->get_Addresses(_bstr_t("O'Brien"), &quoted), S_OK) << e.LastError();
    EXPECT_EQ(Column(quoted, "city"), std::vector<std::string>{"Tulare"});
    CollPtr injected;
    // The whole text is compared as one address type, which no row has, so the call succeeds with
    // an empty list. If the quote ended the value, the OR would hold for every row and the count
    // would be 3.
    ASSERT_EQ(e->get_Addresses(_bstr_t("x' OR '1'='1"), &injected), S_OK) << e.LastError();
    EXPECT_EQ(Count(injected), 0);
    RunSql("DELETE FROM EAddress");
}

// A row without a category belongs to whatever category is asked for, which is why N3 is in all
// four expected lists. HR gives N1 and N3, an empty text sets no filter and gives all four notes,
// and NONE, which no row carries, leaves N3 alone.
TEST_F(CollectionsTest, CategoryListsGiveTheCategoryWithTheUncategorisedAndEverythingForNone) {
    RunSql("INSERT INTO EmployeeNotes (co, ID, Category, NoteCode) VALUES ('TST', '100', 'HR', 'N1')");
    RunSql("INSERT INTO EmployeeNotes (co, ID, Category, NoteCode) VALUES ('TST', '100', 'PAY', 'N2')");
    RunSql("INSERT INTO EmployeeNotes (co, ID, Category, NoteCode) VALUES ('TST', '100', NULL, 'N3')");
    RunSql("INSERT INTO EmployeeNotes (co, ID, Category, NoteCode) VALUES ('TST', '100', 'Ann''s', 'N4')");
    RunSql("INSERT INTO ETraining (co, ID, category, trainingCode) VALUES ('TST', '100', 'SAFETY', 'T1')");
    RunSql("INSERT INTO ETraining (co, ID, category, trainingCode) VALUES ('TST', '100', NULL, 'T2')");
    Emp e(company_, "100");
    struct Case {
        const char* category;
        std::vector<std::string> notes;
    } cases[] = {
        {"HR", {"N1", "N3"}},
        {"", {"N1", "N2", "N3", "N4"}},
        {"Ann's", {"N3", "N4"}},
        {"NONE", {"N3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        CollPtr notes;
        ASSERT_EQ(e->get_NotesByCategory(_bstr_t(c.category), &notes), S_OK) << e.LastError();
        std::vector<std::string> codes = Column(notes, "NoteCode");
        // The test is about which notes come back, not their order, so the codes are sorted before
        // they are compared with the sorted expectations.
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, c.notes);
    }
    CollPtr trainings;
    ASSERT_EQ(e->get_TrainingsByCategory(_bstr_t("SAFETY"), &trainings), S_OK) << e.LastError();
    // T1 has the category and T2 has none, so both count.
    EXPECT_EQ(Count(trainings), 2);
    CollPtr again;
    ASSERT_EQ(e->get_TrainingsByCategory(_bstr_t("SAFETY"), &again), S_OK);
    // Like addresses of a given type, a category list is built anew on each call, even for the
    // same argument.
    EXPECT_NE(trainings.GetInterfacePtr(), again.GetInterfacePtr());
    RunSql("DELETE FROM EmployeeNotes; DELETE FROM ETraining");
}

TEST_F(CollectionsTest, FilteredListsKeepToTheirFilters) {
    // The two flags cover the three useful combinations: Bo is a dependent, Cy a beneficiary and
    // Di both. Di therefore appears in each of the single lists, but once in the combined one,
    // which has three rows and not four.
    RunSql(
        "INSERT INTO EDep (co, ID, dependentID, lastName, firstName, dependent, beneficiary) "
        "VALUES ('TST', '100', '1', 'Quill', 'Bo', 1, 0)");
    RunSql(
        "INSERT INTO EDep (co, ID, dependentID, lastName, firstName, dependent, beneficiary) "
        "VALUES ('TST', '100', '2', 'Quill', 'Cy', 0, 1)");
    RunSql(
        "INSERT INTO EDep (co, ID, dependentID, lastName, firstName, dependent, beneficiary) "
        "VALUES ('TST', '100', '3', 'Quill', 'Di', 1, 1)");
    RunSql("INSERT INTO ETax (co, ID, tcode, startDate) VALUES ('TST', '100', 'FIT', '2020-01-01')");
    RunSql("INSERT INTO ECustomTableData (co, ID, tabId, text1) VALUES ('TST', '100', '7', 'a')");
    RunSql("INSERT INTO ECustomTableData (co, ID, tabId, text1) VALUES ('TST', '100', '8', 'b')");
    // Both pictures have document type W4 and differ in the related entity, so a filter that
    // ignored the second argument would return P1 as well.
    RunSql(
        "INSERT INTO EPicture (co, ID, pcode, documentType, relatedEntity) VALUES ('TST', '100', 'P1', 'W4', "
        "'G1')");
    RunSql(
        "INSERT INTO EPicture (co, ID, pcode, documentType, relatedEntity) VALUES ('TST', '100', 'P2', 'W4', "
        "'G2')");
    Emp e(company_, "100");
    // The names are compared unsorted, so this also fixes the order, Bo before Di.
    EXPECT_EQ(Column(e.List(&IKVTEmployee::get_Dependents), "firstName"),
              (std::vector<std::string>{"Bo", "Di"}));
    EXPECT_EQ(Column(e.List(&IKVTEmployee::get_Beneficiaries), "firstName"),
              (std::vector<std::string>{"Cy", "Di"}));
    EXPECT_EQ(Count(e.List(&IKVTEmployee::get_DependentsAndBeneficiaries)), 3);
    EXPECT_EQ(Column(e.List(&IKVTEmployee::get_TaxesCoEmp), "tcode"), std::vector<std::string>{"FIT"});
    CollPtr tab, table, docs;
    ASSERT_EQ(e->get_CustomTableTabData(_bstr_t("8"), &tab), S_OK) << e.LastError();
    EXPECT_EQ(Column(tab, "text1"), std::vector<std::string>{"b"});
    // An empty tab id means no filter: the rows of tabs 7 and 8 both come back, as many as
    // get_ECustomTableData gives.
    ASSERT_EQ(e->get_CustomTableTabData(_bstr_t(""), &table), S_OK) << e.LastError();
    EXPECT_EQ(Count(table), 2);
    EXPECT_EQ(Count(e.List(&IKVTEmployee::get_ECustomTableData)), 2);
    ASSERT_EQ(e->get_DocumentsByType(_bstr_t("W4"), _bstr_t("G2"), &docs), S_OK) << e.LastError();
    EXPECT_EQ(Column(docs, "pcode"), std::vector<std::string>{"P2"});
    RunSql("DELETE FROM EDep; DELETE FROM ETax; DELETE FROM ECustomTableData; DELETE FROM EPicture");
}

TEST_F(CollectionsTest, ListsWithArgumentsAreKeptPerArgumentNotForTheFirstCallsOnly) {
    // The two enrolments meet without overlapping at the turn of 2023 to 2024, so any day picks at
    // most one of them: 2023-01-01 falls in OLD and 2024-06-01 in NEW.
    RunSql(
        "INSERT INTO EIns (co, ID, icode, startDate, endDate) VALUES ('TST', '100', 'OLD', '2022-01-01', "
        "'2023-12-31')");
    RunSql(
        "INSERT INTO EIns (co, ID, icode, startDate, endDate) VALUES ('TST', '100', 'NEW', '2024-01-01', "
        "'2100-12-31')");
    RunSql(
        "INSERT INTO EInfoEmpTypeHistory (co, id, empType, startDate) VALUES ('TST', '100', 'PT', "
        "'2021-03-15')");
    // Stored after the older PT row, so the expected order FT, PT cannot come from the order of
    // insertion.
    RunSql(
        "INSERT INTO EInfoEmpTypeHistory (co, id, empType, startDate) VALUES ('TST', '100', 'FT', "
        "'2023-01-01')");
    Emp e(company_, "100");
    CollPtr y2023, y2024, y2023again;
    ASSERT_EQ(e->get_ActiveInsurance(Day(2023, 1, 1), &y2023), S_OK) << e.LastError();
    ASSERT_EQ(e->get_ActiveInsurance(Day(2024, 6, 1), &y2024), S_OK) << e.LastError();
    // The first date is asked again after another one. A single remembered list would have been
    // replaced by the 2024 call; getting the first object back shows that the lists are kept by
    // date.
    ASSERT_EQ(e->get_ActiveInsurance(Day(2023, 1, 1), &y2023again), S_OK);
    EXPECT_EQ(Column(y2023, "icode"), std::vector<std::string>{"OLD"});
    EXPECT_EQ(Column(y2024, "icode"), std::vector<std::string>{"NEW"});
    EXPECT_EQ(y2023.GetInterfacePtr(), y2023again.GetInterfacePtr());

    // The type history of the employee asked for, latest start first.
    CollPtr last100, last101;
    ASSERT_EQ(e->get_EInfoEmpTypeHistoryLast(_bstr_t("TST"), _bstr_t("100"), &last100), S_OK)
        << e.LastError();
    EXPECT_EQ(Column(last100, "empType"), (std::vector<std::string>{"FT", "PT"}));
    // A number that no employee has is no error: the call succeeds with an empty list of its own,
    // not the one kept for 100. Its quote also has to survive being put into the filter.
    ASSERT_EQ(e->get_EInfoEmpTypeHistoryLast(_bstr_t("TST"), _bstr_t("O'Hara"), &last101), S_OK)
        << e.LastError();
    EXPECT_NE(last100.GetInterfacePtr(), last101.GetInterfacePtr());
    EXPECT_EQ(Count(last101), 0);
    RunSql("DELETE FROM EIns; DELETE FROM EInfoEmpTypeHistory");
}

// ------------------------------------------------------------------------------ failures and records
TEST_F(CollectionsTest, AFailedLoadReportsItsClassAndIsNotKept) {
    // Hire sources are not registered by this server's object map.
    Emp e(company_, "100");
    // get_HireSources is called on the class here, not through IKVTEmployee, so the test needs the
    // CEmployee object behind the interface pointer.
    CEmployee* employee = dynamic_cast<CEmployee*>(e.get());
    ASSERT_TRUE(employee);
    // The second round is the point: had the first failure left a collection behind, the second
    // call could succeed with it. Both rounds must fail alike, with an empty result and the same
    // message.
    for (int i = 0; i < 2; ++i) {
        CollPtr sources;
        EXPECT_TRUE(FAILED(employee->get_HireSources(&sources)));
        EXPECT_FALSE(sources);
        EXPECT_EQ(e.LastError(), "Could not create object VoskEmployee.EHireSource");
    }
}

TEST_F(CollectionsTest, LinkedRecordsAreLoadedByTheEmployeeAndKept) {
    RunSql("INSERT INTO EVeteranStatus (co, ID, VeteranCode) VALUES ('TST', '100', 'V1')");
    Emp e(company_, "100");
    EntityPtr first, second, evs;
    // As with the kept lists, the second call must return the very same object. A caller that
    // changes the record and asks for it again therefore meets its own changes.
    ASSERT_EQ(e->get_VeteranStatus(&first), S_OK) << e.LastError();
    ASSERT_EQ(e->get_VeteranStatus(&second), S_OK);
    EXPECT_EQ(first.GetInterfacePtr(), second.GetInterfacePtr());
    EXPECT_EQ(FieldText(first, "VeteranCode"), "V1");
    // A record the employee does not have yet is a new one of that employee.
    ASSERT_EQ(e->get_EEVS(&evs), S_OK) << e.LastError();
    // Starts at 0, so the 1 expected below has to come from the call.
    LONG isNew = 0;
    EXPECT_EQ(evs->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1);
    RunSql("DELETE FROM EVeteranStatus");
}

TEST_F(CollectionsTest, CurrentViewFollowsTheCompanysReportRange) {
    Emp e(company_, "100");
    CollPtr first = e.List(&IKVTEmployee::get_Current);
    CollPtr second = e.List(&IKVTEmployee::get_Current);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.GetInterfacePtr(), second.GetInterfacePtr());
    // Counted under the range in force at the start, to be compared with the count under the wider
    // range below.
    LONG before = Count(first);
    // An earlier start lets more processes into the range: 2023120101 lies before 2024010101, so
    // the view gains the rows in between and loses none.
    RunSql("UPDATE Company SET reptFromProcess = 2023120101 WHERE co = 'TST'");
    // The update went straight to the table, so the company object has to read its row again
    // before the employee can see the new range.
    ASSERT_EQ(company_->Refresh(), S_OK);
    CollPtr third = e.List(&IKVTEmployee::get_Current);
    ASSERT_TRUE(third);
    // The kept view is tied to the range it was loaded for. A changed range gives a new collection
    // and does not refill the old one, which first still holds.
    EXPECT_NE(third.GetInterfacePtr(), first.GetInterfacePtr());
    EXPECT_GT(Count(third), before);
    // Leaves the stored range starting at 2024010101, not at the wider value used above.
    RunSql("UPDATE Company SET reptFromProcess = 2024010101 WHERE co = 'TST'");
}

// Takes one sample of each way of keeping things: a plain list, the current view, a list kept by
// its date and a linked record. After the release each of them must be a new object.
TEST_F(CollectionsTest, ReleasingTheChildCollectionsMakesEveryListLoadAfresh) {
    RunSql(
        "INSERT INTO EIns (co, ID, icode, startDate, endDate) VALUES ('TST', '100', 'NEW', '2024-01-01', "
        "'2100-12-31')");
    Emp e(company_, "100");
    CEmployee* employee = dynamic_cast<CEmployee*>(e.get());
    ASSERT_TRUE(employee);
    CollPtr taxes = e.List(&IKVTEmployee::get_Taxes);
    CollPtr current = e.List(&IKVTEmployee::get_Current);
    CollPtr active;
    ASSERT_EQ(e->get_ActiveInsurance(Day(2024, 6, 1), &active), S_OK) << e.LastError();
    EntityPtr veteran;
    ASSERT_EQ(e->get_VeteranStatus(&veteran), S_OK) << e.LastError();
    // The test still holds its own references to the old objects, so they outlive this call and
    // their addresses cannot be reused by the ones loaded next.
    ASSERT_EQ(employee->KillChildCollections(), S_OK);
    EXPECT_NE(e.List(&IKVTEmployee::get_Taxes).GetInterfacePtr(), taxes.GetInterfacePtr());
    EXPECT_NE(e.List(&IKVTEmployee::get_Current).GetInterfacePtr(), current.GetInterfacePtr());
    CollPtr active2;
    ASSERT_EQ(e->get_ActiveInsurance(Day(2024, 6, 1), &active2), S_OK) << e.LastError();
    EXPECT_NE(active2.GetInterfacePtr(), active.GetInterfacePtr());
    // A new pointer alone could be an empty collection; the count shows that the enrolment was
    // read again.
    EXPECT_EQ(Count(active2), 1);
    EntityPtr veteran2;
    ASSERT_EQ(e->get_VeteranStatus(&veteran2), S_OK) << e.LastError();
    EXPECT_NE(veteran2.GetInterfacePtr(), veteran.GetInterfacePtr());
    RunSql("DELETE FROM EIns");
}

TEST_F(CollectionsTest, AFailedCurrentViewIsNotHandedOutLater) {
    Emp e(company_, "100");
    // With its table gone the view cannot load. The failure has to repeat in the second round,
    // which it would not if the half-made view had been kept from the first.
    RunSql("DROP TABLE HECurrent");
    for (int i = 0; i < 2; ++i) {
        CollPtr current;
        EXPECT_TRUE(FAILED(e->get_Current(&current))) << i;
        EXPECT_FALSE(current);
    }
    // Puts the table back, and the same employee object is asked again, so this also shows that a
    // failure is not remembered. The one row inserted next, of process 2024011201, is the whole
    // expected view.
    RunSql(SchemaFile("040_help.sql"));
    RunSql(
        "INSERT INTO HECurrent (co, ID, det, detCode, process, hours, amount) "
        "VALUES ('TST', '100', 'E', 'REG', 2024011201, 40, 800)");
    CollPtr current = e.List(&IKVTEmployee::get_Current);
    ASSERT_TRUE(current);
    EXPECT_EQ(Count(current), 1);
}

// Each list reads its own table with its class's order and owner columns: one stored row of the
// employee (and one of another employee) gives a list of one.
TEST_F(CollectionsTest, EveryListReadsTheEmployeesRowsOfItsTable) {
    // One list and the table it reads. extraColumns holds two pieces split by a bar, each with its
    // own leading comma because it is appended to a list already begun: ", dcode|, 'UW'" gives the
    // columns (co, ID, dcode) and the values ('TST', '100', 'UW'). An empty text adds nothing.
    struct Case {
        const char* name;
        HRESULT (IKVTEmployee::*get)(IKVTCollection**);
        const char* table;
        const char* extraColumns;  // further columns a row needs, with their values
    } cases[] = {
        {"Deductions", &IKVTEmployee::get_Deductions, "EDed", ", dcode|, 'UW'"},
        {"S401kFunds", &IKVTEmployee::get_S401kFunds, "E401k", ""},
        {"LaborAllocations", &IKVTEmployee::get_LaborAllocations, "EDept", ""},
        {"DirectDeposits", &IKVTEmployee::get_DirectDeposits, "EDirDep", ""},
        {"FringeBenefits", &IKVTEmployee::get_FringeBenefits, "EFringe", ", ecode|, 'BON'"},
        {"Education", &IKVTEmployee::get_Education, "EEdu", ""},
        {"EmergencyContacts", &IKVTEmployee::get_EmergencyContacts, "EEmerg", ""},
        {"Events", &IKVTEmployee::get_Events, "EEvent", ""},
        {"Pictures", &IKVTEmployee::get_Pictures, "EPicture", ""},
        {"PreviousEmployers", &IKVTEmployee::get_PreviousEmployers, "EPrevEmpl", ""},
        {"Reviews", &IKVTEmployee::get_Reviews, "EReview", ""},
        {"Skills", &IKVTEmployee::get_Skills, "ESkill", ""},
        {"CheckAttributes", &IKVTEmployee::get_CheckAttributes, "ECheckAttribute", ""},
        {"AutoPays", &IKVTEmployee::get_AutoPays, "EAutoPay", ""},
        {"Insurance", &IKVTEmployee::get_Insurance, "EIns", ""},
        {"EServices", &IKVTEmployee::get_EServices, "EServices", ""},
        {"Certifications", &IKVTEmployee::get_Certifications, "ECertification", ""},
        {"CompanyAssets", &IKVTEmployee::get_CompanyAssets, "ECompanyAsset", ""},
        {"FMLA", &IKVTEmployee::get_FMLA, "EFamilyMedicalLeave", ""},
        {"LeaveOfAbsence", &IKVTEmployee::get_LeaveOfAbsence, "ELeave", ""},
        {"Licenses", &IKVTEmployee::get_Licenses, "ELicense", ""},
        {"OSHA", &IKVTEmployee::get_OSHA, "EOsha", ""},
        {"Trainings", &IKVTEmployee::get_Trainings, "ETraining", ""},
        {"Warnings", &IKVTEmployee::get_Warnings, "EWarning", ""},
        {"Documents", &IKVTEmployee::get_Documents, "EPicture", ""},
        {"CobraEvents", &IKVTEmployee::get_CobraEvents, "ECobraEvent", ""},
        {"FutureChanges", &IKVTEmployee::get_FutureChanges, "EmployeeFutureChanges", ""},
        {"EmployeePositionHistories", &IKVTEmployee::get_EmployeePositionHistories, "EmployeePositionHistory",
         ""},
        {"Notes", &IKVTEmployee::get_Notes, "EmployeeNotes", ""},
        {"PWFringeModifications", &IKVTEmployee::get_PWFringeModifications, "EPWFringeModification", ""},
        {"EmployeeACACoverage", &IKVTEmployee::get_EmployeeACACoverage, "EmployeeACACoverage", ""},
        {"ACACoverage", &IKVTEmployee::get_ACACoverage, "EmployeeACACoverage", ""},
        {"EmployeeBenefitPackageStatus", &IKVTEmployee::get_EmployeeBenefitPackageStatus,
         "EBenefitPackageStatus", ""},
        {"ACAAffordability", &IKVTEmployee::get_ACAAffordability, "EmployeeACAAffordability", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string extra = c.extraColumns;
        std::string columns = extra.empty() ? "" : extra.substr(0, extra.find('|'));
        std::string values = extra.empty() ? "" : extra.substr(extra.find('|') + 1);
        // The row of 101 is there to be left out: a list that ignored its owner would count 2.
        for (const char* id : {"100", "101"})
            RunSql(std::string("INSERT INTO ") + c.table + " (co, ID" + columns + ") VALUES ('TST', '" + id +
                   "'" + values + ")");
        // A new employee in each round, created after its rows are stored, so nothing kept from an
        // earlier round can answer.
        Emp e(company_, "100");
        CollPtr list = e.List(c.get);
        ASSERT_TRUE(list);
        EXPECT_EQ(Count(list), 1);
        // Emptying the table is needed within the loop, not just for tidiness: Pictures and
        // Documents share EPicture, and the two ACA coverage lists share EmployeeACACoverage. A
        // row left over from the first of a pair would make the second count 2.
        RunSql(std::string("DELETE FROM ") + c.table);
    }
}

}  // namespace
}  // namespace master2a
