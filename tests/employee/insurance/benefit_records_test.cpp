// The COBRA records (an event, the items of its election, the dependents covered under an item)
// and the benefit-package records (a package with its item statuses and their log), reached from
// employee 100 of the small company as clients reach them.
#include <gtest/gtest.h>

#include <string>

#include "employee/benefits/EBenefitPackageStatusDetail.h"
#include "employee/benefits/ECobraEvent.h"
#include "tests/employee/insurance/insurance_world.h"

namespace {

using namespace vosk::test::insurance;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;

constexpr const char* kEvent = "aaaaaaaa-0000-0000-0000-000000000001";
constexpr const char* kItem = "bbbbbbbb-0000-0000-0000-000000000001";
constexpr const char* kPackage = "cccccccc-0000-0000-0000-000000000001";

class BenefitRecords : public InsuranceWorld {
protected:
    void SetUp() override {
        InsuranceWorld::SetUp();
        RunSql("DELETE FROM ECobraEvent WHERE co = 'TST'\nDELETE FROM ECobraElectionSettingDetail WHERE co = 'TST'\n"
               "DELETE FROM ECobraInsCoveredDep WHERE co = 'TST'\nDELETE FROM EBenefitPackageStatus WHERE co = 'TST'\n"
               "DELETE FROM EBenefitPackageStatusDetail WHERE co = 'TST'\n"
               "DELETE FROM EBenefitPackageStatusLog WHERE co = 'TST'");
    }

    static std::string Text(IKVTEntity* record, const char* field) {
        BSTR text = nullptr;
        EXPECT_EQ(record->get_Field(B(field), &text), S_OK);
        return Take(text);
    }
    static std::string LastError(IKVTEntity* record) {
        BSTR text = nullptr;
        record->get_LastError(&text);
        return Take(text);
    }
    static std::string LastErrorExtended(IKVTEntity* record) {
        BSTR text = nullptr;
        record->get_LastErrorExtended(&text);
        return Take(text);
    }
    static EntityPtr Item(IKVTCollection* list, LONG i) {
        IKVTEntity* item = nullptr;
        EXPECT_EQ(list->get_ItemByIx(i, &item), S_OK);
        return EntityPtr(item, false);
    }
    static LONG Count(IKVTCollection* list) {
        LONG n = -1;
        EXPECT_EQ(list->get_Count(&n), S_OK);
        return n;
    }
    static LONG Rows(const std::string& table) {
        return std::stol(vosk::fixtures::QueryText("SELECT COUNT(*) FROM " + table + " WHERE co = 'TST'"));
    }

    // The employee's list `member` (CobraEvents, EmployeeBenefitPackageStatus) and its first record.
    EntityPtr First(HRESULT (IKVTEmployee::*member)(IKVTCollection**)) {
        employee_ = Employee();
        _com_ptr_t<IKVTEmployee> e(employee_);
        IKVTCollection* raw = nullptr;
        EXPECT_EQ((e->*member)(&raw), S_OK);
        CollectionPtr list(raw, false);
        return Item(list, 0);
    }
    // A new election item of the event, with `det` and `detCode`.
    _com_ptr_t<IKVTECobraElectionSettingDetail> NewItem(const char* det, const char* code) {
        _com_ptr_t<IKVTECobraEvent> event(First(&IKVTEmployee::get_CobraEvents));
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(event->get_ElectionDetails(&raw), S_OK);
        CollectionPtr items(raw, false);
        IKVTEntity* fresh = nullptr;
        EXPECT_EQ(items->NewItem(&fresh), S_OK);
        _com_ptr_t<IKVTECobraElectionSettingDetail> item(EntityPtr(fresh, false));
        EXPECT_EQ(item->put_det(B(det)), S_OK);
        EXPECT_EQ(item->put_detCode(B(code)), S_OK);
        held_ = event;
        return item;
    }

    EntityPtr employee_;
};

void AddEvent() {
    RunSql(std::string("INSERT INTO ECobraEvent (co, ID, eventDate, cobraEvent, GUIDFIELD) VALUES "
                       "('TST', '100', '2026-03-01', 'Termination', '") + kEvent + "')");
}

TEST_F(BenefitRecords, AnEventsItemsAndTheDependentsCoveredUnderThem) {
    AddEvent();
    RunSql(std::string("INSERT INTO ECobraElectionSettingDetail (co, ID, det, detCode, benefitType, cobraEventID, "
                       "GUIDFIELD) VALUES ('TST', '100', 'D', 'MED', 'Medical', '") + kEvent + "', '" + kItem + "')\n" +
           "INSERT INTO ECobraElectionSettingDetail (co, ID, det, detCode, benefitType, cobraEventID) VALUES "
           "('TST', '100', 'D', 'MED', 'Medical', 'another event')\n"
           "INSERT INTO EDep (co, ID, dependentID, relationship, birthDate, dependent) VALUES "
           "('TST', '100', 'D1', 'Spouse', '1982-02-01', 1)\n"
           "INSERT INTO EDep (co, ID, dependentID, relationship, birthDate, dependent) VALUES "
           "('TST', '100', 'B1', 'Friend', '1970-02-01', 0)\n"
           "INSERT INTO ECobraInsCoveredDep (cobraElectionID, co, ID, dependentID, startDate) VALUES ('" + kItem +
           "', 'TST', '100', 'D1', '2026-03-01')\n"
           "INSERT INTO ECobraInsCoveredDep (cobraElectionID, co, ID, dependentID, startDate) VALUES ('" + kItem +
           "', 'TST', '100', 'B1', '2026-03-01')");
    _com_ptr_t<IKVTECobraEvent> event(First(&IKVTEmployee::get_CobraEvents));
    IKVTCollection *first = nullptr, *again = nullptr;
    ASSERT_EQ(event->get_ElectionDetails(&first), S_OK);
    ASSERT_EQ(event->get_ElectionDetails(&again), S_OK);
    CollectionPtr items(first, false), same(again, false);
    EXPECT_EQ(first, again);
    ASSERT_EQ(Count(items), 1);  // the other event's item is not this event's
    _com_ptr_t<IKVTECobraElectionSettingDetail> item(Item(items, 0));
    BSTR joined = nullptr;
    EXPECT_EQ(item->get_detAndCode(&joined), S_OK);
    EXPECT_EQ(Take(joined), "DMED");

    IKVTCollection* raw = nullptr;
    ASSERT_EQ(item->get_CoveredDependents(&raw), S_OK);
    CollectionPtr covered(raw, false);
    ASSERT_EQ(Count(covered), 2);
    // Ordered by dependentID: B1 is a beneficiary, not a dependent, and has no dependent record.
    _com_ptr_t<IKVTECobraInsCoveredDep> beneficiary(Item(covered, 0)), spouse(Item(covered, 1));
    IKVTEDep* dep = nullptr;
    EXPECT_EQ(beneficiary->get_EDep(&dep), E_FAIL);
    EXPECT_EQ(dep, nullptr);
    ASSERT_EQ(spouse->get_EDep(&dep), S_OK);
    EntityPtr record(_com_ptr_t<IKVTEDep>(dep, false));
    EXPECT_EQ(Text(record, "relationship"), "Spouse");
    EXPECT_EQ(spouse->get_EDep(nullptr), E_POINTER);

    // Dropped, the list is read again.
    RunSql(std::string("DELETE FROM ECobraElectionSettingDetail WHERE GUIDFIELD = '") + kItem + "'");
    ASSERT_EQ(static_cast<CECobraEvent*>(event.GetInterfacePtr())->KillChildCollections(), S_OK);
    ASSERT_EQ(event->get_ElectionDetails(&raw), S_OK);
    CollectionPtr reread(raw, false);
    EXPECT_EQ(Count(reread), 0);
}

TEST_F(BenefitRecords, NewRecordsTakeTheirDefaults) {
    AddEvent();
    _com_ptr_t<IKVTECobraElectionSettingDetail> item = NewItem("E", "REG");
    BSTR status = nullptr;
    DATE end = 0;
    EXPECT_EQ(item->get_status(&status), S_OK);
    EXPECT_EQ(Take(status), "Eligible");
    EXPECT_EQ(item->get_endDate(&end), S_OK);
    EXPECT_EQ(end, Day(2100, 12, 31));
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(item->get_CoveredDependents(&raw), S_OK);
    CollectionPtr covered(raw, false);
    IKVTEntity* fresh = nullptr;
    ASSERT_EQ(covered->NewItem(&fresh), S_OK);
    _com_ptr_t<IKVTECobraInsCoveredDep> dep(EntityPtr(fresh, false));
    EXPECT_EQ(dep->get_cobraStatus(&status), S_OK);
    EXPECT_EQ(Take(status), "Eligible");
    EXPECT_EQ(dep->get_endDate(&end), S_OK);
    EXPECT_EQ(end, Day(2100, 12, 31));
    // An event has no defaults of its own.
    _com_ptr_t<IKVTEmployee> e(Employee());
    ASSERT_EQ(e->get_CobraEvents(&raw), S_OK);
    CollectionPtr events(raw, false);
    ASSERT_EQ(events->NewItem(&fresh), S_OK);
    _com_ptr_t<IKVTECobraEvent> event(EntityPtr(fresh, false));
    EXPECT_EQ(event->get_eventStatus(&status), S_OK);
    EXPECT_EQ(Take(status), "");
}

TEST_F(BenefitRecords, TheCodeAndItsKindAsOneField) {
    AddEvent();
    _com_ptr_t<IKVTECobraElectionSettingDetail> item = NewItem("", "");
    EntityPtr record(item);
    auto read = [&] {
        _variant_t v;
        EXPECT_EQ(record->get_FieldV(B("DetAndCode"), &v), S_OK);
        return v.vt == VT_BSTR ? std::string(static_cast<const char*>(_bstr_t(v))) : std::string("<not text>");
    };
    struct Case {
        const char* name;  // the field's name as written
        _variant_t value;
        HRESULT hr;
        const char* det;
        const char* code;
    } cases[] = {
        {"detAndCode", _variant_t("EREG"), S_OK, "E", "REG"},
        {"DETANDCODE", _variant_t("TFIT"), S_OK, "T", "FIT"},
        {"detandcode", _variant_t("D"), S_OK, "", ""},      // one character empties both
        {"DetAndCode", _variant_t("DMED"), S_OK, "D", "MED"},
        {"detAndCode", _variant_t(""), S_OK, "", ""},
        {"detAndCode", _variant_t("E401"), S_OK, "E", "401"},
        {"detAndCode", _variant_t(42L), E_FAIL, "E", "401"},  // not text: refused, nothing changes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record->put_FieldV(B(c.name), c.value), c.hr);
        EXPECT_EQ(Text(record, "det"), c.det);
        EXPECT_EQ(Text(record, "detCode"), c.code);
        EXPECT_EQ(read(), std::string(c.det) + c.code);
    }
    // The typed property is the same field.
    EXPECT_EQ(item->put_detAndCode(B("EOT")), S_OK);
    BSTR joined = nullptr;
    EXPECT_EQ(item->get_detAndCode(&joined), S_OK);
    EXPECT_EQ(Take(joined), "EOT");

    LONG type = -1, codeType = -2;
    EXPECT_EQ(record->get_FieldType(B("detAndCode"), &type), S_OK);
    EXPECT_EQ(record->get_FieldType(B("detCode"), &codeType), S_OK);
    EXPECT_EQ(type, codeType);

    // Saved, then one part changed: the joined field is dirty.
    ASSERT_EQ(record->SaveChanges(), S_OK);
    LONG dirty = -1;
    EXPECT_EQ(record->get_IsDirtyField(B("detAndCode"), &dirty), S_OK);
    EXPECT_EQ(dirty, 0);
    ASSERT_EQ(item->put_detCode(B("REG")), S_OK);
    EXPECT_EQ(record->get_IsDirtyField(B("DetAndCode"), &dirty), S_OK);
    EXPECT_NE(dirty, 0);
}

// The joined field is as wide as its two parts (the widths the table declares for its text
// columns).
TEST_F(BenefitRecords, TheJoinedFieldIsAsWideAsItsParts) {
    AddEvent();
    EntityPtr record(NewItem("", ""));
    double precision = -1, det = 0, code = 0;
    EXPECT_EQ(record->get_FieldPrecision(B("DETANDCODE"), &precision), S_OK);
    EXPECT_EQ(record->get_FieldPrecision(B("det"), &det), S_OK);
    EXPECT_EQ(record->get_FieldPrecision(B("detCode"), &code), S_OK);
    EXPECT_EQ(precision, det + code);
    EXPECT_GT(precision, 0);
}

TEST_F(BenefitRecords, AnItemsCodeMustBeOneOfTheCompanys) {
    struct Case {
        const char* det;
        const char* code;
        LONG canSave;
        const char* error;
    } cases[] = {
        {"E", "REG", 1, ""},
        {"E", "", 0, "You cannot save a blank earning code\n"},
        {"E", "BONUS", 0, "BONUS is an invalid earning code\n"},
        {"D", "MED", 1, ""},
        {"D", "", 0, "You cannot save a blank deduction code\n"},
        {"D", "PP", 0, "PP is an invalid deduction code\n"},
        {"D", "PPD42", 1, ""},  // codes beginning "PPD" are not checked
        {"T", "FIT", 1, ""},
        {"T", "ZZ", 0, "ZZ is an invalid tax code\n"},
        {"e", "NONE", 1, ""},  // only "E", "D" and "T" are checked
        {"X", "NONE", 1, ""},
    };
    AddEvent();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.det) + c.code);
        EntityPtr item(NewItem(c.det, c.code));
        LONG canSave = -1;
        EXPECT_EQ(item->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, c.canSave);
        EXPECT_EQ(LastError(item), c.error);
        EXPECT_EQ(LastErrorExtended(item), canSave ? "" : "detCode,");
    }
}

// ------------------------------------------------------------------------------ benefit packages

class Packages : public BenefitRecords {
protected:
    // A package with three items (401K, DEN, MED) and two log rows.
    static void AddPackage() {
        RunSql(std::string("INSERT INTO EBenefitPackageStatus (co, ID, benefitPackage, startDate, PACKAGEGUID) VALUES "
                           "('TST', '100', 'STANDARD', '2026-01-01', '") + kPackage + "')");
        for (const char* code : {"MED", "401K", "DEN"})
            RunSql(std::string("INSERT INTO EBenefitPackageStatusDetail (PACKAGEGUID, co, id, ItemDet, ItemCode, "
                               "CurrentStatus) VALUES ('") + kPackage + "', 'TST', '100', 'D', '" + code + "', 1)");
        for (const char* code : {"MED", "DEN"})
            RunSql(std::string("INSERT INTO EBenefitPackageStatusLog (PACKAGEGUID, co, id, ItemDet, ItemCode, "
                               "ItemStatus, EventDate) VALUES ('") + kPackage + "', 'TST', '100', 'D', '" + code +
                   "', 1, '2026-01-01')");
    }
    _com_ptr_t<IKVTEBenefitPackageStatus> Package() {
        return _com_ptr_t<IKVTEBenefitPackageStatus>(First(&IKVTEmployee::get_EmployeeBenefitPackageStatus));
    }
};

TEST_F(Packages, ItemsAndLogOfAPackage) {
    AddPackage();
    RunSql("INSERT INTO EBenefitPackageStatusDetail (PACKAGEGUID, co, id, ItemDet, ItemCode) VALUES "
           "('dddddddd-0000-0000-0000-000000000001', 'TST', '100', 'D', 'UW')");
    _com_ptr_t<IKVTEBenefitPackageStatus> package = Package();
    IKVTCollection *details = nullptr, *again = nullptr, *logs = nullptr;
    ASSERT_EQ(package->get_Details(&details), S_OK);
    ASSERT_EQ(package->get_Details(&again), S_OK);
    ASSERT_EQ(package->get_Logs(&logs), S_OK);
    CollectionPtr d(details, false), a(again, false), l(logs, false);
    EXPECT_EQ(details, again);
    ASSERT_EQ(Count(d), 3);  // another package's item is not this one's
    EXPECT_EQ(Count(l), 2);
    // In item order: 401K, DEN, MED.
    _com_ptr_t<IKVTEBenefitPackageStatusDetail> first(Item(d, 0));
    BSTR code = nullptr;
    LONG status = -1;
    EXPECT_EQ(first->get_ItemCode(&code), S_OK);
    EXPECT_EQ(Take(code), "401K");
    EXPECT_EQ(first->get_CurrentStatus(&status), S_OK);
    EXPECT_EQ(status, 1);
    LONG canSave = -1;
    EXPECT_EQ(EntityPtr(package)->get_CanSaveChanges(&canSave), S_OK);
    EXPECT_EQ(canSave, 1);
}

TEST_F(Packages, DeletingAPackageDeletesItsItemsFirst) {
    AddPackage();
    ASSERT_EQ(EntityPtr(Package())->Delete(), S_OK);
    EXPECT_EQ(Rows("EBenefitPackageStatus"), 0);
    EXPECT_EQ(Rows("EBenefitPackageStatusDetail"), 0);
    EXPECT_EQ(Rows("EBenefitPackageStatusLog"), 2);  // the history stays
}

// The second item cannot be deleted: the third, deleted before it, comes back, the first was not
// reached, and the package stays, all four rows as they were.
TEST_F(Packages, AnItemThatCannotBeDeletedKeepsEveryRow) {
    AddPackage();
    _com_ptr_t<IKVTEBenefitPackageStatus> package = Package();
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(package->get_Details(&raw), S_OK);
    CollectionPtr details(raw, false);
    ASSERT_EQ(Count(details), 3);
    // The second item's statement fails: its object is pointed at a table that does not exist.
    _com_ptr_t<IKVTEBenefitPackageStatusDetail> second(Item(details, 1));
    ASSERT_TRUE(second);
    static_cast<CEBenefitPackageStatusDetail*>(second.GetInterfacePtr())->TableName = "NoSuchTable";
    EXPECT_TRUE(FAILED(EntityPtr(package)->Delete()));
    EXPECT_EQ(Rows("EBenefitPackageStatus"), 1);
    EXPECT_EQ(Rows("EBenefitPackageStatusDetail"), 3);
    EXPECT_EQ(Rows("EBenefitPackageStatusLog"), 2);
    LONG isNew = -1;
    EXPECT_EQ(Item(details, 2)->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1);  // the third went first
    EXPECT_EQ(Item(details, 0)->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 0);  // the first was never reached
}

}  // namespace
