// Pay rates, workers' compensation rows, 401(k) elections, check attributes, prevailing-wage
// modifications, employee-type history and accrual balance snapshots, in a world with the small
// company and its employees.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/oledatetime.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using EntityPtr = _com_ptr_t<IKVTEntity>;

using vosk::test::Take;

// DATE of a day.
using vosk::test::Day;

void Ok(HRESULT hr) {
    ASSERT_EQ(hr, S_OK);
}

// One world for the program: a runtime home with the small company, the outside components and
// this program registered as the employee server.
class World : public testing::Test {
protected:
    static void SetUpTestSuite() { world_.Start(); }
    static void TearDownTestSuite() { world_.Stop(); }

    void SetUp() override {
        RunSql(
            "DELETE FROM ERate; DELETE FROM EWorkComp; DELETE FROM E401k; DELETE FROM ECheckAttribute; "
            "DELETE FROM EPWFringeModification; DELETE FROM EPWProcessModification; "
            "DELETE FROM EInfoEmpTypeHistory; DELETE FROM EAccrBalanceHistory; "
            "UPDATE Company SET prevailingWageOption = NULL");
    }

    // A new object of the class with ProgID `progId`.
    static EntityPtr Create(const char16_t* progId) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        IKVTEntity* p = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&p)),
                  S_OK);
        return EntityPtr(p, false);
    }

    // Employee `id` of the small company, loaded.
    static EntityPtr Employee(const char* id = vosk::fixtures::kSmallEmployee1) {
        EntityPtr e = Create(u"VoskEmployee.Employee");
        EXPECT_EQ(e->put_Field(_bstr_t("co"), _bstr_t(vosk::fixtures::kSmallCo)), S_OK);
        EXPECT_EQ(e->Load(_bstr_t(id), 0), S_OK);
        return e;
    }

    // A new record of `progId` under `parent`, with the parent's keys and the class's defaults.
    static EntityPtr NewUnder(const char16_t* progId, IKVTEntity* parent) {
        EntityPtr r = Create(progId);
        EXPECT_EQ(r->put_Parent(parent), S_OK);
        EXPECT_EQ(r->InitEmpty(), S_OK);
        return r;
    }

    // The records of `progId` under `parent`, in their class's order.
    static std::vector<EntityPtr> Children(IKVTEntity* parent, const char16_t* progId) {
        IKVTCollection* c = nullptr;
        EXPECT_EQ(parent->get_XCollection(_bstr_t(progId), _bstr_t(""), &c), S_OK);
        _com_ptr_t<IKVTCollection> coll(c, false);
        std::vector<EntityPtr> out;
        LONG n = 0;
        if (!coll) return out;
        EXPECT_EQ(coll->get_Count(&n), S_OK);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* item = nullptr;
            EXPECT_EQ(coll->get_ItemByIx(i, &item), S_OK);
            out.emplace_back(item, false);
        }
        return out;
    }

    static std::string Text(IKVTEntity* e, const char* field) {
        BSTR b = nullptr;
        EXPECT_EQ(e->get_Field(_bstr_t(field), &b), S_OK);
        return Take(b);
    }
    static LONG IsNull(IKVTEntity* e, const char* field) {
        LONG n = -1;
        EXPECT_EQ(e->get_IsFieldNull(_bstr_t(field), &n), S_OK);
        return n;
    }
    static LONG CanSave(IKVTEntity* e) {
        LONG ok = -1;
        EXPECT_EQ(e->get_CanSaveChanges(&ok), S_OK);
        return ok;
    }
    static std::string LastError(IKVTEntity* e) {
        BSTR b = nullptr;
        e->get_LastError(&b);
        return Take(b);
    }
    static std::string LastErrorExtended(IKVTEntity* e) {
        BSTR b = nullptr;
        e->get_LastErrorExtended(&b);
        return Take(b);
    }

    static inline vosk::test::EmployeeServerWorld world_;
};

// ------------------------------------------------------------------------------ pay rates

using RateTest = World;

TEST_F(RateTest, RatesSavedUnderAnEmployeeReloadByCodeThenStartDate) {
    EntityPtr employee = Employee();
    struct Row {
        const char* code;
        DATE start;
        double rate;
    } rows[] = {{"B", Day(2024, 1, 1), 30}, {"A", Day(2024, 6, 1), 22}, {"A", Day(2024, 1, 1), 20}};
    for (const Row& row : rows) {
        _com_ptr_t<IKVTERate> rate(NewUnder(u"VoskEmployee.ERate", employee));
        Ok(rate->put_rateCode(_bstr_t(row.code)));
        Ok(rate->put_startDate(row.start));
        Ok(rate->put_rate(row.rate));
        Ok(EntityPtr(rate)->SaveChanges());
    }
    std::vector<EntityPtr> rates = Children(employee, u"VoskEmployee.ERate");
    ASSERT_EQ(rates.size(), 3u);
    const double expected[] = {20, 22, 30};
    for (size_t i = 0; i < 3; ++i) {
        _com_ptr_t<IKVTERate> rate(rates[i]);
        double value = 0;
        Ok(rate->get_rate(&value));
        EXPECT_EQ(value, expected[i]) << i;
        EXPECT_EQ(Text(rates[i], "co"), vosk::fixtures::kSmallCo);
        EXPECT_EQ(Text(rates[i], "ID"), vosk::fixtures::kSmallEmployee1);
    }
    // A rate is in force from its start date on.
    LONG active = -1;
    Ok(rates[0]->get_IsActive(Day(2023, 12, 31), &active));
    EXPECT_EQ(active, 0);
    Ok(rates[0]->get_IsActive(Day(2024, 2, 1), &active));
    EXPECT_EQ(active, 1);
}

TEST_F(RateTest, PropertiesNamedApartReachTheirColumnsAndTheDefaultMemberIsRate) {
    EntityPtr employee = Employee();
    EntityPtr entity = NewUnder(u"VoskEmployee.ERate", employee);
    // A new rate keeps every field as the framework makes it.
    for (const char* field : {"startDate", "endDate", "rate", "salary"})
        EXPECT_EQ(IsNull(entity, field), 1) << field;

    _com_ptr_t<IKVTERate> rate(entity);
    Ok(rate->put_rateCode(_bstr_t("REG")));
    Ok(rate->put_Salary(52000));
    Ok(rate->put_PayGrade(_bstr_t("G7")));
    Ok(rate->put_RatePer(_bstr_t("H")));
    Ok(rate->put_rate(25.5));
    Ok(entity->SaveChanges());
    EXPECT_EQ(QueryText("SELECT salary FROM ERate WHERE rateCode = 'REG'"), "52000");
    EXPECT_EQ(QueryText("SELECT paygrade FROM ERate WHERE rateCode = 'REG'"), "G7");
    EXPECT_EQ(QueryText("SELECT ratePer FROM ERate WHERE rateCode = 'REG'"), "H");

    // Late-bound, the object's value is its rate.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    Ok(entity->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr));
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 25.5);
}

TEST_F(RateTest, OnlyAnEndDateBeforeTheStartDateStopsTheSave) {
    EntityPtr employee = Employee();
    struct Case {
        DATE start, end;
        LONG canSave;
    } cases[] = {
        {Day(2024, 1, 1), Day(2023, 12, 31), 0},
        {Day(2024, 1, 1), Day(2024, 1, 1), 1},
        {Day(2024, 1, 1), Day(2100, 12, 31), 1},
        {Day(2024, 1, 1), 0, 1},  // no end date
    };
    for (const Case& c : cases) {
        _com_ptr_t<IKVTERate> rate(NewUnder(u"VoskEmployee.ERate", employee));
        Ok(rate->put_rateCode(_bstr_t("REG")));
        Ok(rate->put_startDate(c.start));
        if (c.end) Ok(rate->put_endDate(c.end));
        EntityPtr entity(rate);
        EXPECT_EQ(CanSave(entity), c.canSave) << c.end;
        if (c.canSave) {
            EXPECT_EQ(LastError(entity), "");
            EXPECT_EQ(LastErrorExtended(entity), "");
        } else {
            EXPECT_NE(LastError(entity), "");
        }
    }
}

// ------------------------------------------------------------------------------ rows every save accepts

// Classes whose check accepts every row, each with a row their fields would otherwise refuse
// (empty keys, reversed dates) and error texts left from before.
TEST_F(World, RecordsWithoutRulesAcceptEveryRowAndClearTheirTexts) {
    EntityPtr employee = Employee();
    const char16_t* classes[] = {u"VoskEmployee.EWorkComp",
                                 u"VoskEmployee.E401k",
                                 u"VoskEmployee.ECheckAttribute",
                                 u"VoskEmployee.EPWFringeModification",
                                 u"VoskEmployee.EPWProcessModification",
                                 u"VoskEmployee.EInfoEmpTypeHistory",
                                 u"VoskEmployee.EAccrBalanceHistory"};
    for (const char16_t* progId : classes) {
        EntityPtr r = NewUnder(progId, employee);
        Ok(r->put_LastError(_bstr_t("old")));
        Ok(r->put_LastErrorExtended(_bstr_t("old,")));
        LONG hasStart = -1;
        if (SUCCEEDED(r->get_FieldRights(_bstr_t("startDate"), &hasStart))) {
            Ok(r->put_FieldDate(_bstr_t("startDate"), Day(2024, 5, 1)));
            Ok(r->put_FieldDate(_bstr_t("endDate"), Day(2024, 1, 1)));
        }
        EXPECT_EQ(CanSave(r), 1) << vosk::Utf16ToAnsi(progId);
        EXPECT_EQ(LastError(r), "");
        EXPECT_EQ(LastErrorExtended(r), "");
    }
}

// ------------------------------------------------------------------------------ workers' compensation

TEST_F(World, WorkersCompensationRowsKeepTheirTableInEveryModeAndTheirColumnNames) {
    EntityPtr row = Create(u"VoskEmployee.EWorkComp");
    Ok(row->put_Mode(2));
    Ok(row->InitEmpty());
    _com_ptr_t<IKVTEWorkComp> wc(row);
    Ok(wc->put_Trans(_bstr_t("6f1d2c3b-0000-4000-8000-000000000001")));
    Ok(wc->put_calendarId(_bstr_t("TST-2024-02")));
    Ok(row->put_Field(_bstr_t("CO"), _bstr_t("TST")));
    Ok(wc->put_wcc(_bstr_t("8810")));
    Ok(wc->put_TotalHours(40));
    Ok(wc->put_amount7(12.5));
    Ok(row->SaveChanges());
    EXPECT_EQ(QueryText("SELECT totalHours FROM EWorkComp WHERE calendarId = 'TST-2024-02'"), "40");
    EXPECT_EQ(QueryText("SELECT amount7 FROM EWorkComp WHERE wcc = '8810'"), "12.5");
    EXPECT_EQ(QueryText("SELECT CO FROM EWorkComp WHERE wcc = '8810'"), "TST");
}

// ------------------------------------------------------------------------------ 401(k) elections

TEST_F(World, ElectionsReloadInFundCodeOrder) {
    EntityPtr employee = Employee();
    for (const char* fund : {"STOCK", "BOND", "MONEY"}) {
        _com_ptr_t<IKVTE401k> e(NewUnder(u"VoskEmployee.E401k", employee));
        Ok(e->put_fcode(_bstr_t(fund)));
        Ok(e->put_amount(5));
        Ok(EntityPtr(e)->SaveChanges());
    }
    std::vector<EntityPtr> elections = Children(employee, u"VoskEmployee.E401k");
    ASSERT_EQ(elections.size(), 3u);
    EXPECT_EQ(Text(elections[0], "fcode"), "BOND");
    EXPECT_EQ(Text(elections[1], "fcode"), "MONEY");
    EXPECT_EQ(Text(elections[2], "fcode"), "STOCK");
}

// ------------------------------------------------------------------------------ check attributes

TEST_F(World, DetailFollowsTheCheckAttributeIdentifier) {
    RunSql(
        "INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, attributeValue) "
        "VALUES ('TST', 'TST-CA-2', 'Envelope', 'Blue')");
    EntityPtr employee = Employee();
    _com_ptr_t<IKVTECheckAttribute> row(NewUnder(u"VoskEmployee.ECheckAttribute", employee));
    Ok(row->put_payType(_bstr_t("REG")));
    Ok(row->put_checkAttributeID(_bstr_t("TST-CA-1")));

    IKVTEntity* first = nullptr;
    Ok(row->get_Detail(&first));
    EntityPtr detail1(first, false);
    ASSERT_TRUE(detail1);
    EXPECT_EQ(Text(detail1, "description"), "Memo line");
    IKVTEntity* again = nullptr;
    Ok(row->get_Detail(&again));
    EntityPtr detail1b(again, false);
    EXPECT_EQ(detail1b.GetInterfacePtr(), detail1.GetInterfacePtr());  // kept, not loaded again

    // A changed identifier is looked up again.
    Ok(row->put_checkAttributeID(_bstr_t("TST-CA-2")));
    IKVTEntity* second = nullptr;
    Ok(row->get_Detail(&second));
    EntityPtr detail2(second, false);
    ASSERT_TRUE(detail2);
    EXPECT_EQ(Text(detail2, "description"), "Envelope");

    EXPECT_EQ(row->get_Detail(nullptr), E_POINTER);
}

// Two employees on one company detail: each row is its employee's own. Editing or deleting one
// leaves the other as it was, for rows saved here and for rows stored without an identity.
TEST_F(World, CheckAttributeRowsOfOneDetailStayEachEmployeesOwn) {
    auto rows = [] {
        return QueryText(
            "SELECT COUNT(*) FROM ECheckAttribute WHERE ID = '100' AND payType = 'REG'") + "/" +
               QueryText("SELECT COUNT(*) FROM ECheckAttribute WHERE ID = '100' AND payType = 'OT'") + " " +
               QueryText("SELECT payType + ':' + checkAttributeID FROM ECheckAttribute WHERE ID = '101'");
    };
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "rows stored without an identity" : "rows saved as records");
        RunSql("DELETE FROM ECheckAttribute");
        if (stored) {
            RunSql(
                "INSERT INTO ECheckAttribute (co, ID, payType, checkAttributeID) VALUES ('TST', '100', 'REG', "
                "'TST-CA-1')\n"
                "INSERT INTO ECheckAttribute (co, ID, payType, checkAttributeID) VALUES ('TST', '101', 'REG', "
                "'TST-CA-1')");
        } else {
            for (const char* id : {"100", "101"}) {
                _com_ptr_t<IKVTECheckAttribute> row(NewUnder(u"VoskEmployee.ECheckAttribute", Employee(id)));
                Ok(row->put_payType(_bstr_t("REG")));
                Ok(row->put_checkAttributeID(_bstr_t("TST-CA-1")));
                Ok(EntityPtr(row)->SaveChanges());
            }
        }
        ASSERT_EQ(rows(), "1/0 REG:TST-CA-1");
        std::vector<EntityPtr> mine = Children(Employee("100"), u"VoskEmployee.ECheckAttribute");
        ASSERT_EQ(mine.size(), 1u);
        Ok(mine[0]->put_Field(_bstr_t("payType"), _bstr_t("OT")));
        Ok(mine[0]->SaveChanges());
        EXPECT_EQ(rows(), "0/1 REG:TST-CA-1");
        Ok(mine[0]->Delete());
        EXPECT_EQ(rows(), "0/0 REG:TST-CA-1");
    }
    RunSql("DELETE FROM ECheckAttribute");
}

// A flag stores what its getter answers: any value but 0 is 1, through the generic and the typed
// accessor alike.
TEST_F(World, AFlagStoresWhatItsGetterAnswers) {
    EntityPtr employee = Employee();
    struct Case {
        LONG put;
        LONG stored;
    } cases[] = {{5, 1}, {-1, 1}, {1, 1}, {0, 0}};
    for (const Case& c : cases) {
        Ok(employee->put_FieldBool(_bstr_t("IsBusiness"), c.put));
        _variant_t v;
        Ok(employee->get_FieldV(_bstr_t("IsBusiness"), &v));
        v.ChangeType(VT_I4);
        EXPECT_EQ(v.lVal, c.stored) << c.put;
        _com_ptr_t<IKVTEmployee> typed(employee);
        Ok(typed->put_IsBusiness(c.put));
        _variant_t again;
        Ok(employee->get_FieldV(_bstr_t("IsBusiness"), &again));
        again.ChangeType(VT_I4);
        EXPECT_EQ(again.lVal, c.stored) << c.put;
    }
}

// A row naming a detail the company does not have answers an error, not an empty detail.
TEST_F(World, DetailOfAnUnknownIdentifierIsAnError) {
    _com_ptr_t<IKVTECheckAttribute> row(NewUnder(u"VoskEmployee.ECheckAttribute", Employee()));
    Ok(row->put_checkAttributeID(_bstr_t("TST-NO-SUCH")));
    IKVTEntity* detail = reinterpret_cast<IKVTEntity*>(1);
    EXPECT_EQ(row->get_Detail(&detail), E_FAIL);
    EXPECT_EQ(detail, nullptr);
    EXPECT_EQ(LastError(EntityPtr(row)), "The company has no check attribute detail 'TST-NO-SUCH'.");
}

// ------------------------------------------------------------------------------ prevailing wage

// The start date the employee gives a new record under a company option: its RateOptionsStartDate
// with an empty batch; `otherwise` where the employee object has no such member yet.
DATE EmployeeStartDate(IKVTEntity* employee, const char* option, DATE otherwise) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"RateOptionsStartDate")};
    if (FAILED(employee->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return otherwise;
    _variant_t args[] = {_variant_t(option), _variant_t(""), _variant_t(vosk::fixtures::kSmallEmployee1)};
    DISPPARAMS params{args, nullptr, 3, 0};
    _variant_t result;
    if (FAILED(employee->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr)))
        return otherwise;
    result.ChangeType(VT_DATE);
    return result.date;
}

TEST_F(World, NewFringeModificationTakesItsDefaultsFromCompanyAndEmployee) {
    struct Case {
        const char* option;  // the company's prevailing-wage start-date option (NULL: none)
        const char* text;    // the same as the employee reads it
        DATE start;          // what it gives while the employee object lacks the member
    } cases[] = {
        {"'HIRE DATE'", "HIRE DATE", Day(2021, 3, 15)},  // the employee's hire date
        {"NULL", "", Day(2024, 1, 1)},                   // the company's default start date for new records
        {"'CHECK DATE'", "CHECK DATE", Day(2024, 1, 1)},
    };
    for (const Case& c : cases) {
        RunSql(std::string("UPDATE Company SET prevailingWageOption = ") + c.option + " WHERE co = 'TST'");
        EntityPtr employee = Employee();
        EntityPtr entity = NewUnder(u"VoskEmployee.EPWFringeModification", employee);
        _com_ptr_t<IKVTEPWFringeModification> row(entity);
        LONG fringe = 0, cash = -1, fund = -1;
        double amount = -1;
        DATE start = 0, end = 0;
        Ok(row->get_FringeID(&fringe));
        Ok(row->get_amount(&amount));
        Ok(row->get_ForceToCash(&cash));
        Ok(row->get_ForceToFund(&fund));
        Ok(row->get_startDate(&start));
        Ok(row->get_endDate(&end));
        EXPECT_EQ(fringe, 1);
        EXPECT_EQ(amount, 0);
        EXPECT_EQ(cash, 0);
        EXPECT_EQ(fund, 0);
        EXPECT_EQ(start, EmployeeStartDate(employee, c.text, c.start)) << c.option;
        if (std::string(c.text) == "HIRE DATE") {
            EXPECT_EQ(start, Day(2021, 3, 15));
        }
        EXPECT_EQ(end, Day(2100, 12, 31));
        EXPECT_EQ(CanSave(entity), 1);
        Ok(entity->SaveChanges());
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EPWFringeModification WHERE FringeID = 1 AND ID = '100'"), "3");
}

TEST_F(World, FringeModificationWithoutParentsMakesItsOwnCompanyAndEmployee) {
    RunSql("UPDATE Company SET prevailingWageOption = 'HIRE DATE' WHERE co = 'TST'");
    EntityPtr entity = Create(u"VoskEmployee.EPWFringeModification");
    _com_ptr_t<IKVTEPWFringeModification> row(entity);
    Ok(row->put_co(_bstr_t("TST")));
    Ok(row->put_ID(_bstr_t("101")));
    Ok(entity->ApplyDefaults());
    DATE start = 0;
    Ok(row->get_startDate(&start));
    EXPECT_EQ(start, Day(2019, 6, 1));  // employee 101's hire date
}

TEST_F(World, ProcessModificationDefaultsOnlyAllJobsAndDescribesItsRateGroup) {
    EntityPtr employee = Employee();
    EntityPtr entity = NewUnder(u"VoskEmployee.EPWProcessModification", employee);
    _com_ptr_t<IKVTEPWProcessModification> row(entity);
    LONG all = -1;
    Ok(row->get_AllJobs(&all));
    EXPECT_EQ(all, 0);
    for (const char* field : {"DefaultRateGroup", "AlwaysUseDefaultRateGroup"})
        EXPECT_EQ(IsNull(entity, field), 1);
    Ok(entity->SaveChanges());
    BSTR desc = nullptr;
    Ok(entity->get_DescFieldValue(&desc));
    EXPECT_EQ(Take(desc), "");
}

// ------------------------------------------------------------------------------ employee-type history

class TypeHistoryTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        RunSql(
            "DELETE FROM SEmpType; DELETE FROM CEmpType; "
            "INSERT INTO SEmpType (empTypeCode, description, acaType) VALUES ('FULL', 'Full time', 'FT'); "
            "INSERT INTO SEmpType (empTypeCode, description, acaType) VALUES ('PART', 'Part time', 'PT'); "
            "INSERT INTO CEmpType (co, empType, baseEmpType) VALUES ('TST', 'FT', 'FULL'); "
            "INSERT INTO CEmpType (co, empType, baseEmpType) VALUES ('TST', 'PT', 'PART'); "
            "INSERT INTO CEmpType (co, empType, baseEmpType) VALUES ('O''B', 'FT', 'PART')");
    }
    static std::string SEmpType(IKVTEInfoEmpTypeHistory* row) {
        BSTR b = nullptr;
        EXPECT_EQ(row->get_SEmpType(&b), S_OK);
        return Take(b);
    }
};

TEST_F(TypeHistoryTest, NewPeriodEndsIn2100AndTakesNoOtherDefault) {
    EntityPtr employee = Employee();
    EntityPtr entity = NewUnder(u"VoskEmployee.EInfoEmpTypeHistory", employee);
    _com_ptr_t<IKVTEInfoEmpTypeHistory> row(entity);
    DATE end = 0;
    Ok(row->get_endDate(&end));
    EXPECT_EQ(end, Day(2100, 12, 31));
    for (const char* field : {"EmpType", "StartDate"}) EXPECT_EQ(IsNull(entity, field), 1);
}

TEST_F(TypeHistoryTest, AcaTypeComesFromTheStoredPeriod) {
    EntityPtr employee = Employee();
    _com_ptr_t<IKVTEInfoEmpTypeHistory> row(NewUnder(u"VoskEmployee.EInfoEmpTypeHistory", employee));
    Ok(row->put_empType(_bstr_t("FT")));
    Ok(row->put_startDate(Day(2024, 1, 3)));
    EXPECT_EQ(SEmpType(row), "");  // nothing stored yet
    Ok(EntityPtr(row)->SaveChanges());
    EXPECT_EQ(SEmpType(row), "FT");

    // An unsaved change of the type shows once it is saved.
    Ok(row->put_empType(_bstr_t("PT")));
    EXPECT_EQ(SEmpType(row), "FT");
    Ok(EntityPtr(row)->SaveChanges());
    EXPECT_EQ(SEmpType(row), "PT");

    // The row's own start date picks the stored period: another date has none.
    Ok(row->put_startDate(Day(2024, 3, 1)));
    EXPECT_EQ(SEmpType(row), "");
    EXPECT_EQ(row->get_SEmpType(nullptr), E_POINTER);
}

TEST_F(TypeHistoryTest, QuotesInCompanyAndEmployeeCodesStayInsideTheirTexts) {
    RunSql(
        "INSERT INTO EInfoEmpTypeHistory (co, EmpType, id, StartDate) VALUES ('O''B', 'FT', 'X''1', "
        "'2024-01-03')");
    EntityPtr entity = Create(u"VoskEmployee.EInfoEmpTypeHistory");
    _com_ptr_t<IKVTEInfoEmpTypeHistory> row(entity);
    Ok(row->put_co(_bstr_t("O'B")));
    Ok(row->put_ID(_bstr_t("X'1")));
    Ok(row->put_startDate(Day(2024, 1, 3)));
    EXPECT_EQ(SEmpType(row), "PT");
    Ok(row->put_ID(_bstr_t("X' OR '1'='1")));
    EXPECT_EQ(SEmpType(row), "");
}

// ------------------------------------------------------------------------------ accrual balance history

TEST_F(World, BalancesTypedAsDatesKeepTheirNumbers) {
    EntityPtr entity = Create(u"VoskEmployee.EAccrBalanceHistory");
    Ok(entity->InitEmpty());
    for (const char* field : {"accruedHours", "co", "date", "IsReverted", "process", "BankedHours"})
        EXPECT_EQ(IsNull(entity, field), 1) << field;
    _com_ptr_t<IKVTEAccrBalanceHistory> row(entity);
    Ok(row->put_EAccrId(_bstr_t("ACCR-1")));
    Ok(row->put_co(_bstr_t("TST")));
    Ok(row->put_availableHours(52.75));
    Ok(row->put_usedDollars(1234.56));
    Ok(row->put_BankedHours(8));
    Ok(row->put_lastClearDate(Day(2024, 1, 1)));
    Ok(row->put_Process(2024011201));
    Ok(row->put_IsReverted(1));
    Ok(entity->SaveChanges());
    EXPECT_EQ(QueryText("SELECT availableHours FROM EAccrBalanceHistory"), "52.75");
    EXPECT_EQ(QueryText("SELECT usedDollars FROM EAccrBalanceHistory"), "1234.56");
    EXPECT_EQ(QueryText("SELECT process FROM EAccrBalanceHistory"), "2024011201");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), LastClearDate, 120) FROM EAccrBalanceHistory"),
              "2024-01-01");

    BSTR guid = nullptr;
    Ok(entity->get_Field(_bstr_t("GUIDFIELD"), &guid));
    EntityPtr again = Create(u"VoskEmployee.EAccrBalanceHistory");
    Ok(again->Load(_bstr_t(guid, false), 0));
    _com_ptr_t<IKVTEAccrBalanceHistory> reread(again);
    DATE hours = 0, dollars = 0;
    LONG process = 0;
    Ok(reread->get_availableHours(&hours));
    Ok(reread->get_usedDollars(&dollars));
    Ok(reread->get_Process(&process));
    EXPECT_EQ(hours, 52.75);
    EXPECT_EQ(dollars, 1234.56);
    EXPECT_EQ(process, 2024011201);
}

}  // namespace
