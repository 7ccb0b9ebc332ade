// The employee's to-date views: the period each view's date selects, the collections cached per
// period, the totals the database's procedures sum from history paychecks, the SS views over every
// record of the employee's social security number, the report-date views, the code-group totals
// and the filtered year-to-date records.
#include <memory>

#include "employee/accruals/EToDate.h"
#include "employee/paycheck/PaycheckToDateIndex.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "tests/employee/master2b/world.h"
#include "tests/platform/script/run_script.h"

VOSK_TEST_OBJECT_ROW(CLSID_EToDate, CEToDate);

namespace master2b_test {
namespace {

class ToDateTest : public World {
protected:
    // A history paycheck of `id` on `checkDate` with one detail line per code.
    struct Line {
        const char* det;
        const char* detCode;
        double hours, taxable, amount;
    };
    void Paycheck(const char* co, const char* id, const char* checkDate, const std::vector<Line>& lines) {
        static int serial = 0;
        char trans[64];
        std::snprintf(trans, sizeof trans, "B0000000-0000-0000-0000-%012d", ++serial);
        RunSql(std::string("INSERT INTO EPayHist (co, id, checkDate, TRANS) VALUES ('") + co + "', '" + id +
               "', '" + checkDate + "', '" + trans + "')");
        int sub = 0;
        for (const Line& l : lines) {
            char sql[512];
            std::snprintf(
                sql, sizeof sql,
                "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, taxable, amount) "
                "VALUES ('%s', '%s', %d, '%s', '%s', %g, %g, %g)",
                trans, co, ++sub, l.det, l.detCode, l.hours, l.taxable, l.amount);
            RunSql(sql);
        }
    }
    // The totals of a to-date collection: "det/detCode" -> "hours/taxable/amount".
    static std::map<std::string, std::string> Totals(IKVTCollection* c) {
        std::map<std::string, std::string> out;
        ForEachItem(c, [&](IKVTEntity* e) {
            char figures[96];
            std::snprintf(figures, sizeof figures, "%g/%g/%g", FieldDouble(e, "hours"),
                          FieldDouble(e, "taxable"), FieldDouble(e, "amount"));
            out[FieldText(e, "det") + "/" + FieldText(e, "detCode")] = figures;
            EXPECT_EQ(FieldText(e, "co"), "TST");
            EXPECT_EQ(FieldText(e, "ID"), "100");
        });
        return out;
    }
    // Two quarters of pay for employee 100 and one check of employee 101 in the first.
    void TwoQuarters() {
        Paycheck("TST", "100", "2024-02-09", {{"E", "REG", 40, 800, 800}, {"T", "FITW", 0, 800, 80}});
        Paycheck("TST", "100", "2024-02-16", {{"E", "REG", 40, 800, 800}, {"E", "OT", 2, 60, 60}});
        Paycheck("TST", "100", "2024-05-17", {{"E", "REG", 38, 760, 760}, {"T", "FITW", 0, 760, 76}});
        Paycheck("TST", "101", "2024-02-09", {{"E", "REG", 10, 200, 200}});
        Paycheck("TST", "100", "2023-12-29", {{"E", "REG", 99, 99, 99}});
    }
};

// What a to-date record says of its place: its parent, mode, new and dirty marks and keys.
struct RecordState {
    IKVTEntity* parent = nullptr;
    LONG mode = 0, isNew = 0, dirty = 0;
    std::string co, id, det;
};
RecordState StateOf(IKVTEntity* e) {
    RecordState s;
    e->get_Parent(&s.parent);
    if (s.parent) s.parent->Release();
    e->get_Mode(&s.mode);
    e->get_IsNewObject(&s.isNew);
    e->get_IsDirty(&s.dirty);
    s.co = FieldText(e, "co");
    s.id = FieldText(e, "ID");
    s.det = FieldText(e, "det");
    return s;
}

using View = HRESULT (CEmployee::*)(DATE, IKVTCollection**);

// The period a view's date selects, as the key its collection is loaded with.
TEST_F(ToDateTest, EachViewLoadsThePeriodOfItsDate) {
    struct Case {
        const char* name;
        View view;
        DATE date;
        LONG key;
    } cases[] = {
        {"YTD", &CEmployee::get_YTD, Day(2024, 3, 15), 2024},
        {"QTD", &CEmployee::get_QTD, Day(2024, 3, 15), 20241},
        {"MTD", &CEmployee::get_MTD, Day(2024, 3, 15), 202403},
        {"DTD", &CEmployee::get_DTD, Day(2024, 3, 15), 2024075},
        {"DTD leap 31 Dec", &CEmployee::get_DTD, Day(2024, 12, 31), 2024366},
        {"DTD 1 Jan", &CEmployee::get_DTD, Day(2023, 1, 1), 2023001},
        {"QTD 1 Oct", &CEmployee::get_QTD, Day(2023, 10, 1), 20234},
        {"SSYTD", &CEmployee::get_SSYTD, Day(2024, 3, 15), -2024},
        {"SSQTD", &CEmployee::get_SSQTD, Day(2024, 3, 15), -20241},
        {"SSMTD", &CEmployee::get_SSMTD, Day(2024, 3, 15), -202403},
        {"SSDTD", &CEmployee::get_SSDTD, Day(2024, 3, 15), -2024075},
    };
    CEmployee* employee = Employee();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held<> totals;
        ASSERT_EQ((employee->*c.view)(c.date, &totals), S_OK) << employee->LastError.GetString();
        EXPECT_EQ(ModeOf(totals), c.key);
    }
}

// The to-date class turns its key into the call of one of the database's procedures, with quoted
// texts; the SS calls add the employee's number, and the day call the company's family.
TEST_F(ToDateTest, ThePeriodKeyChoosesTheProcedureCall) {
    struct Case {
        LONG key;
        const char* call;
    } cases[] = {
        {2024, "{call KVT_EYtd ('TST', '100', 2024)}"},
        {9998, "{call KVT_EYtd ('TST', '100', 9998)}"},
        {9999, "{call KVT_EQtd ('TST', '100', 999, 9)}"},
        {20243, "{call KVT_EQtd ('TST', '100', 2024, 3)}"},
        {202412, "{call KVT_EMtd ('TST', '100', 2024, 12)}"},
        {2024366, "{call KVT_EToDate_DTD ('TST', '100', 2024, 366)}"},
        {0, ""},
        {-2024, "{call KVT_EToDate_SSYTD ('TST', '100', '123-45-6789', 2024)}"},
        {-20243, "{call KVT_EToDate_SSQTD ('TST', '100', '123-45-6789', 2024, 3)}"},
        {-202412, "{call KVT_EToDate_SSMTD ('TST', '100', '123-45-6789', 2024, 12)}"},
        {-2024366, "{call KVT_EToDate_SSDTD ('TST', '100', '123-45-6789', 2024, 366)}"},
    };
    CEmployee* employee = Employee();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CEToDate* total = vosk::test::MadeByRow<CEToDate>();
        ASSERT_NE(total, nullptr);
        IKVTEntity* entity = static_cast<IKVTEToDate*>(total);
        ASSERT_EQ(entity->put_Parent(static_cast<IKVTEmployee*>(employee)), S_OK);
        ASSERT_EQ(entity->put_Mode(c.key), S_OK);
        ASSERT_EQ(entity->put_Field(_bstr_t("co"), _bstr_t("TST")), S_OK);
        ASSERT_EQ(entity->put_Field(_bstr_t("ID"), _bstr_t("100")), S_OK);
        // The filter and order never change the call.
        EXPECT_EQ(std::string(total->BuildBulkLoadSQL("det = 'E'", "order by det").GetString()), c.call);
        // A total is never written.
        EXPECT_EQ(entity->SaveChanges(), S_OK);
        total->Release();
    }
}

// A system with the newer procedure set (NewStoredProcedures 1) calls the SS year, quarter and
// month totals with the parent company and the employee's tax form as well; the day total and the
// employee's own totals keep their calls, and any other setting keeps the older set.
TEST_F(ToDateTest, TheNewerProcedureSetTakesTheParentCompanyAndTheTaxForm) {
    RunSql("UPDATE Company SET parentCo = 'PARENT' WHERE co = 'TST' "
           "UPDATE EInfo SET taxForm = 'W-2' WHERE co = 'TST' AND ID = '100' "
           "INSERT INTO SSetting (name, numberValue) VALUES ('NewStoredProcedures', 1)");
    struct Case {
        LONG key;
        const char* newer;
        const char* older;
    } cases[] = {
        {-2024, "{call DunMarsh_EToDate_SSYTD ('TST', 'PARENT', '100', '123-45-6789', 'W-2', 2024)}",
         "{call KVT_EToDate_SSYTD ('TST', '100', '123-45-6789', 2024)}"},
        {-20243, "{call DunMarsh_EToDate_SSQTD ('TST', 'PARENT', '100', '123-45-6789', 2024, 3, 'W-2')}",
         "{call KVT_EToDate_SSQTD ('TST', '100', '123-45-6789', 2024, 3)}"},
        {-202412, "{call DunMarsh_EToDate_SSMTD ('TST', 'PARENT', '100', '123-45-6789', 2024, 12, 'W-2')}",
         "{call KVT_EToDate_SSMTD ('TST', '100', '123-45-6789', 2024, 12)}"},
        {-2024366, "{call KVT_EToDate_SSDTD ('PARENT', '100', '123-45-6789', 2024, 366)}",
         "{call KVT_EToDate_SSDTD ('PARENT', '100', '123-45-6789', 2024, 366)}"},
        {2024, "{call KVT_EYtd ('TST', '100', 2024)}", "{call KVT_EYtd ('TST', '100', 2024)}"},
    };
    CEmployee* employee = Employee();
    ASSERT_EQ(static_cast<IKVTEmployee*>(employee)->Refresh(), S_OK);
    for (LONG setting : {1, 2, 0}) {
        RunSql("UPDATE SSetting SET numberValue = " + std::to_string(setting) + " WHERE name = 'NewStoredProcedures'");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(setting) + " " + std::to_string(c.key));
            CEToDate* total = vosk::test::MadeByRow<CEToDate>();
            ASSERT_NE(total, nullptr);
            IKVTEntity* entity = static_cast<IKVTEToDate*>(total);
            ASSERT_EQ(entity->put_Parent(static_cast<IKVTEmployee*>(employee)), S_OK);
            ASSERT_EQ(entity->put_Mode(c.key), S_OK);
            ASSERT_EQ(entity->put_Field(_bstr_t("co"), _bstr_t("TST")), S_OK);
            ASSERT_EQ(entity->put_Field(_bstr_t("ID"), _bstr_t("100")), S_OK);
            EXPECT_EQ(std::string(total->BuildBulkLoadSQL("", "").GetString()), setting == 1 ? c.newer : c.older);
            total->Release();
        }
    }
    RunSql("DELETE FROM SSetting WHERE name = 'NewStoredProcedures' "
           "UPDATE Company SET parentCo = NULL WHERE co = 'TST' "
           "UPDATE EInfo SET taxForm = NULL WHERE co = 'TST' AND ID = '100'");
}

TEST_F(ToDateTest, OnePeriodIsOneCachedCollection) {
    CEmployee* employee = Employee();
    Held<> jan1, dec31, mar31, apr1, ssYear, again;
    ASSERT_EQ(employee->get_YTD(Day(2024, 1, 1), &jan1), S_OK);
    ASSERT_EQ(employee->get_YTD(Day(2024, 12, 31), &dec31), S_OK);
    EXPECT_EQ(jan1.get(), dec31.get());
    ASSERT_EQ(employee->get_QTD(Day(2024, 3, 31), &mar31), S_OK);
    ASSERT_EQ(employee->get_QTD(Day(2024, 4, 1), &apr1), S_OK);
    EXPECT_NE(mar31.get(), apr1.get());
    ASSERT_EQ(employee->get_SSYTD(Day(2024, 1, 1), &ssYear), S_OK);
    EXPECT_NE(ssYear.get(), jan1.get());

    // Totals posted later are not seen until the caches are released.
    TwoQuarters();
    LONG n = -1;
    jan1->get_Count(&n);
    EXPECT_EQ(n, 0);
    employee->KillChildCollections();
    ASSERT_EQ(employee->get_YTD(Day(2024, 6, 1), &again), S_OK);
    EXPECT_NE(again.get(), jan1.get());
    again->get_Count(&n);
    EXPECT_EQ(n, 3);
}

TEST_F(ToDateTest, TotalsSumTheHistoryOfTheirPeriodPerCode) {
    TwoQuarters();
    CEmployee* employee = Employee();
    Held<> year, q1, q2, feb, day, empty;
    ASSERT_EQ(employee->get_YTD(Day(2024, 6, 30), &year), S_OK) << employee->LastError.GetString();
    EXPECT_EQ(Totals(year), (std::map<std::string, std::string>{
                                {"E/OT", "2/60/60"}, {"E/REG", "118/2360/2360"}, {"T/FITW", "0/1560/156"}}));
    ASSERT_EQ(employee->get_QTD(Day(2024, 4, 1), &q2), S_OK);
    EXPECT_EQ(Totals(q2),
              (std::map<std::string, std::string>{{"E/REG", "38/760/760"}, {"T/FITW", "0/760/76"}}));
    ASSERT_EQ(employee->get_QTD(Day(2024, 1, 1), &q1), S_OK);
    EXPECT_EQ(Totals(q1), (std::map<std::string, std::string>{
                              {"E/OT", "2/60/60"}, {"E/REG", "80/1600/1600"}, {"T/FITW", "0/800/80"}}));
    ASSERT_EQ(employee->get_MTD(Day(2024, 2, 29), &feb), S_OK);
    EXPECT_EQ(Totals(feb), Totals(q1));
    ASSERT_EQ(employee->get_DTD(Day(2024, 2, 16), &day), S_OK);
    EXPECT_EQ(Totals(day),
              (std::map<std::string, std::string>{{"E/OT", "2/60/60"}, {"E/REG", "40/800/800"}}));
    ASSERT_EQ(employee->get_MTD(Day(2024, 3, 1), &empty), S_OK);
    EXPECT_TRUE(Totals(empty).empty());
}

// The SS views add the history of every record of the same person in the company (a rehire under
// a new number); the day view looks across the parent company's family.
TEST_F(ToDateTest, SSViewsAddEveryRecordOfTheSameNumber) {
    TwoQuarters();
    RunSql("UPDATE EInfo SET ssn = '123-45-6789' WHERE co = 'TST' AND ID = '101'");
    CEmployee* employee = Employee();
    Held<> plain, ss, ssDay;
    ASSERT_EQ(employee->get_YTD(Day(2024, 1, 1), &plain), S_OK);
    ASSERT_EQ(employee->get_SSYTD(Day(2024, 1, 1), &ss), S_OK) << employee->LastError.GetString();
    EXPECT_EQ(Totals(plain)["E/REG"], "118/2360/2360");
    EXPECT_EQ(Totals(ss)["E/REG"], "128/2560/2560");
    ASSERT_EQ(employee->get_SSDTD(Day(2024, 2, 9), &ssDay), S_OK) << employee->LastError.GetString();
    EXPECT_EQ(Totals(ssDay)["E/REG"], "50/1000/1000");
}

// A quarter, month or day of a year without history is empty without a call of its own: the
// year is read once (and kept for the year view), and each part is the collection an empty load
// leaves, in its period's mode, owned by the employee, making its zero records as a loaded one.
TEST_F(ToDateTest, ThePartsOfAYearWithoutHistoryAreEmptyWithoutTheirOwnCalls) {
    TwoQuarters();
    CEmployee* employee = Employee();
    Held<> loaded;  // an empty load: March 2024 has no history, the year has
    ASSERT_EQ(employee->get_MTD(Day(2024, 3, 1), &loaded), S_OK);

    const std::uint64_t fills = vosk::voskole::CollectionFillCount();
    Held<> month, quarter, day, year;
    ASSERT_EQ(employee->get_MTD(Day(2025, 3, 15), &month), S_OK) << employee->LastError.GetString();
    EXPECT_EQ(vosk::voskole::CollectionFillCount() - fills, 1u) << "the year alone is read";
    ASSERT_EQ(employee->get_QTD(Day(2025, 3, 15), &quarter), S_OK);
    ASSERT_EQ(employee->get_DTD(Day(2025, 3, 15), &day), S_OK);
    ASSERT_EQ(employee->get_YTD(Day(2025, 3, 15), &year), S_OK);
    EXPECT_EQ(vosk::voskole::CollectionFillCount() - fills, 1u);

    // The owner and the class of a collection show in the records it makes.
    auto parentOfNew = [](IKVTCollection* c) {
        IKVTEntity* record = nullptr;
        EXPECT_EQ(c->NewItem(&record), S_OK);
        if (!record) return static_cast<IKVTEntity*>(nullptr);
        IKVTEToDate* total = nullptr;
        EXPECT_EQ(record->QueryInterface(IID_IKVTEToDate, reinterpret_cast<void**>(&total)), S_OK);
        if (total) total->Release();
        IKVTEntity* parent = nullptr;
        record->get_Parent(&parent);
        if (parent) parent->Release();
        record->Release();
        return parent;
    };
    IKVTEntity* const owner = parentOfNew(loaded);
    ASSERT_NE(owner, nullptr);
    struct Case {
        const char* name;
        IKVTCollection* c;
        LONG key;
    } cases[] = {{"month", month, 202503}, {"quarter", quarter, 20251}, {"day", day, 2025074}, {"year", year, 2025}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LONG n = -1;
        EXPECT_EQ(c.c->get_Count(&n), S_OK);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(ModeOf(c.c), c.key);
        IKVTEntity* zero = nullptr;
        ASSERT_EQ(c.c->get_ItemByKey2(_bstr_t("E"), _bstr_t("REG"), &zero), S_OK);
        ASSERT_NE(zero, nullptr);
        EXPECT_EQ(FieldText(zero, "co"), "TST");
        EXPECT_EQ(FieldText(zero, "ID"), "100");
        EXPECT_EQ(FieldDouble(zero, "amount"), 0);
        LONG mode = 0;
        zero->get_Mode(&mode);
        EXPECT_EQ(mode, c.key);
        zero->Release();
        EXPECT_EQ(parentOfNew(c.c), owner);
    }
}

// What is known of a year holds only while the database is as it was read: history written
// after it (by another connection, or on the employee's own) is found by the parts loaded later
// and by the year view read ahead for a part.
TEST_F(ToDateTest, HistoryWrittenAfterTheYearWasReadIsFound) {
    CEmployee* employee = Employee();
    Held<> year, quarter;
    ASSERT_EQ(employee->get_YTD(Day(2025, 1, 1), &year), S_OK);
    Paycheck("TST", "100", "2025-02-07", {{"E", "REG", 40, 800, 800}});
    ASSERT_EQ(employee->get_QTD(Day(2025, 2, 10), &quarter), S_OK);
    EXPECT_EQ(Totals(quarter), (std::map<std::string, std::string>{{"E/REG", "40/800/800"}}));

    // The year read ahead for the month is read again once the employee's own connection wrote.
    employee->KillChildCollections();
    Held<> march, ahead;
    ASSERT_EQ(employee->get_MTD(Day(2025, 3, 1), &march), S_OK);
    EXPECT_TRUE(Totals(march).empty());
    vosk::voskole::Database(employee->GetDSN())
        .ExecuteSQL("UPDATE EPayHistDetail SET amount = 900 WHERE co = 'TST' AND detCode = 'REG'");
    ASSERT_EQ(employee->get_YTD(Day(2025, 3, 1), &ahead), S_OK);
    EXPECT_EQ(Totals(ahead), (std::map<std::string, std::string>{{"E/REG", "40/800/900"}}));

    // A year read without history, then written to: its parts are read again.
    employee->KillChildCollections();
    RunSql("DELETE FROM EPayHistDetail DELETE FROM EPayHist");
    Held<> empty, day;
    ASSERT_EQ(employee->get_YTD(Day(2025, 1, 1), &empty), S_OK);
    EXPECT_TRUE(Totals(empty).empty());
    vosk::voskole::Database(employee->GetDSN())
        .ExecuteSQL("INSERT INTO EPayHist (co, id, checkDate, TRANS) VALUES ('TST', '100', '2025-04-04', "
                    "'C0000000-0000-0000-0000-000000000001') "
                    "INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, taxable, amount) "
                    "VALUES ('C0000000-0000-0000-0000-000000000001', 'TST', 1, 'E', 'OT', 2, 60, 60)");
    ASSERT_EQ(employee->get_DTD(Day(2025, 4, 4), &day), S_OK);
    EXPECT_EQ(Totals(day), (std::map<std::string, std::string>{{"E/OT", "2/60/60"}}));
}

// A lookup of a code the totals lack finds a zero total that joins the collection, so what the
// caller adds to it stays; an existing code comes back as loaded. A code-group total needs a
// company with that code group.
TEST_F(ToDateTest, AMissingCodeIsAZeroTotalOfTheCollection) {
    TwoQuarters();
    CEmployee* employee = Employee();
    Held<> year;
    ASSERT_EQ(employee->get_YTD(Day(2024, 1, 1), &year), S_OK);
    LONG before = 0;
    year->get_Count(&before);

    IKVTEntity* regular = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("E"), _bstr_t("REG"), &regular), S_OK);
    EXPECT_EQ(FieldDouble(regular, "hours"), 118);
    regular->Release();

    IKVTEntity* bonus = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("E"), _bstr_t("BON"), &bonus), S_OK);
    ASSERT_NE(bonus, nullptr);
    EXPECT_EQ(FieldText(bonus, "det"), "E");
    EXPECT_EQ(FieldText(bonus, "detCode"), "BON");
    EXPECT_EQ(FieldText(bonus, "ID"), "100");
    for (const char* figure : {"hours", "amount", "taxable"})
        EXPECT_EQ(FieldDouble(bonus, figure), 0) << figure;
    ASSERT_EQ(bonus->put_FieldDouble(_bstr_t("amount"), 250), S_OK);
    LONG after = 0;
    year->get_Count(&after);
    EXPECT_EQ(after, before + 1);

    IKVTEntity* again = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("e"), _bstr_t("BON"), &again), S_OK);
    EXPECT_EQ(again, bonus);
    EXPECT_EQ(FieldDouble(again, "amount"), 250);
    again->Release();
    bonus->Release();

    IKVTEntity* group = nullptr;
    EXPECT_EQ(year->get_ItemByKey2(_bstr_t(""), _bstr_t("TIPS"), &group), E_FAIL);
    year->get_Count(&after);
    EXPECT_EQ(after, before + 1);
}

// A script reaches a total's members by name, as paycheck scripts and reports do: each of the seven
// reads its field, and the setters change the record in memory only.
TEST_F(ToDateTest, AScriptReadsAndSetsATotalsMembersByName) {
    TwoQuarters();
    CEmployee* employee = Employee();
    Held<> year;
    ASSERT_EQ(employee->get_YTD(Day(2024, 6, 30), &year), S_OK);
    IDispatch* totals = nullptr;
    ASSERT_EQ(year->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&totals)), S_OK);
    vosk::script::test::RunResult r = vosk::script::test::RunScript(
        "Set t = totals.ItemByKey2(\"E\", \"REG\")\n"
        "Echo t.co & \"/\" & t.ID & \"/\" & t.det & \"/\" & t.detCode & \" \" & t.hours & \" \" & t.Taxable & \" \" & t.amount\n"
        "t.amount = t.amount + 100.5\n"
        "t.hours = 1\n"
        "t.Taxable = 2\n"
        "t.detCode = \"REG\"\n"
        "Echo totals.ItemByKey2(\"E\", \"REG\").amount & \" \" & t.hours & \" \" & t.Taxable\n"
        "Echo totals.ItemByKey2(\"T\", \"FITW\").Taxable & \" \" & totals.ItemByKey2(\"T\", \"FITW\").amount\n",
        {{u"totals", totals}});
    totals->Release();
    EXPECT_EQ(r.hr, S_OK);
    for (const auto& e : r.errors) ADD_FAILURE() << vosk::script::test::A(e.description) << " at line " << e.line;
    EXPECT_EQ(r.output, "TST/100/E/REG 118 2360 2360\n2460.5 1 2\n1560 156");
}

// Without a kind, the code names one of the company's code groups: the answer sums the totals of
// the group's codes into a fresh record outside the collection, made anew by every lookup.
TEST_F(ToDateTest, AGroupTotalSumsTheGroupsCodesIntoAFreshRecord) {
    vosk::fixtures::AddCodeGroup("TST", "WAGES", {"E:REG", "E:OT"});
    TwoQuarters();
    // The group is the company's: the employee is reached through its company.
    IKVTEntity* company = nullptr;
    vosk::test::LoadCompany(&company);
    ASSERT_NE(company, nullptr);
    std::unique_ptr<IKVTEntity, void (*)(IKVTEntity*)> companyHeld(company, [](IKVTEntity* c) { c->Release(); });
    vosk::test::CompanyEmployee employee(company, "100");
    Held<> year;
    ASSERT_EQ(employee->get_YTD(Day(2024, 1, 1), &year), S_OK);
    LONG before = 0;
    year->get_Count(&before);

    IKVTEntity* first = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t(""), _bstr_t("WAGES"), &first), S_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FieldText(first, "co"), "TST");
    EXPECT_EQ(FieldText(first, "ID"), "100");
    EXPECT_EQ(FieldText(first, "det"), "");
    EXPECT_EQ(FieldText(first, "detCode"), "WAGES");
    // E/REG 118/2360/2360 and E/OT 2/60/60; the tax line is no member.
    EXPECT_EQ(FieldDouble(first, "hours"), 120);
    EXPECT_EQ(FieldDouble(first, "taxable"), 2420);
    EXPECT_EQ(FieldDouble(first, "amount"), 2420);

    ASSERT_EQ(first->put_FieldDouble(_bstr_t("amount"), 1), S_OK);
    IKVTEntity* second = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t(""), _bstr_t("WAGES"), &second), S_OK);
    EXPECT_NE(second, first);
    EXPECT_EQ(FieldDouble(second, "amount"), 2420);
    LONG after = 0;
    year->get_Count(&after);
    EXPECT_EQ(after, before);
    IKVTEntity* regular = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("E"), _bstr_t("REG"), &regular), S_OK);
    EXPECT_EQ(FieldDouble(regular, "amount"), 2360);
    regular->Release();
    second->Release();
    first->Release();

    // A code the company has no group for.
    IKVTEntity* none = nullptr;
    EXPECT_EQ(year->get_ItemByKey2(_bstr_t(""), _bstr_t("NOGROUP"), &none), E_FAIL);
    year->get_Count(&after);
    EXPECT_EQ(after, before);
}

// The zero record a lookup makes is the record the collection's NewItem makes, with the kind,
// the code and zero figures: the same parent, mode, owner's fields, state and listener.
TEST_F(ToDateTest, AZeroTotalIsSetUpAsTheCollectionsNewItem) {
    TwoQuarters();
    Held<> year;
    ASSERT_EQ(Employee()->get_YTD(Day(2024, 1, 1), &year), S_OK);
    IKVTEntity* made = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("D"), _bstr_t("DENT"), &made), S_OK);
    IKVTEntity* plain = nullptr;
    ASSERT_EQ(year->NewItem(&plain), S_OK);
    ASSERT_EQ(plain->put_Field(_bstr_t("det"), _bstr_t("D")), S_OK);
    ASSERT_EQ(plain->put_Field(_bstr_t("detCode"), _bstr_t("DENT2")), S_OK);
    for (const char* figure : {"hours", "amount", "taxable"})
        ASSERT_EQ(plain->put_FieldDouble(_bstr_t(figure), 0), S_OK);

    const RecordState a = StateOf(made), b = StateOf(plain);
    EXPECT_NE(a.parent, nullptr);
    EXPECT_EQ(a.parent, b.parent);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.mode, 2024);
    EXPECT_EQ(a.isNew, b.isNew);
    EXPECT_EQ(a.dirty, b.dirty);
    EXPECT_EQ(a.co, "TST");
    EXPECT_EQ(a.co, b.co);
    EXPECT_EQ(a.id, "100");
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.det, b.det);
    for (const char* figure : {"hours", "amount", "taxable"}) {
        EXPECT_EQ(FieldDouble(made, figure), FieldDouble(plain, figure)) << figure;
        EXPECT_EQ(FieldDouble(made, figure), 0) << figure;
    }
    // Both are members the collection hears from: a changed figure reaches its lookups.
    ASSERT_EQ(made->put_FieldDouble(_bstr_t("amount"), 12.5), S_OK);
    IKVTEntity* again = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("D"), _bstr_t("DENT"), &again), S_OK);
    EXPECT_EQ(again, made);
    EXPECT_EQ(FieldDouble(again, "amount"), 12.5);
    again->Release();
    made->Release();
    plain->Release();
}

// A paycheck's index of the to-date records answers as the collection's ItemByKey2 does: a known
// pair is the collection's record; a pair the collection lacks becomes one zero record of the
// collection, found again by the index and by the collection; a record the collection made after
// the index was built is found, not made twice.
TEST_F(ToDateTest, TheIndexOfAPaycheckFindsAndMakesTheCollectionsRecords) {
    TwoQuarters();
    Held<> year;
    ASSERT_EQ(Employee()->get_YTD(Day(2024, 1, 1), &year), S_OK);
    vosk::paycheck::ToDateIndex index;
    auto find = [&](IKVTCollection* c, const char* det, const char* code) {
        IKVTEntity* out = nullptr;
        EXPECT_EQ(index.Find(c, _bstr_t(det), _bstr_t(code), &out), S_OK) << det << "/" << code;
        if (out) out->Release();  // the collection holds its records
        return out;
    };
    auto count = [&] {
        LONG n = -1;
        year->get_Count(&n);
        return n;
    };
    const LONG before = count();
    IKVTEntity* regular = find(year, "e", "REG  ");
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(FieldDouble(regular, "hours"), 118);

    IKVTEntity* dental = find(year, "D", "DENT");
    ASSERT_NE(dental, nullptr);
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(FieldText(dental, "det"), "D");
    EXPECT_EQ(FieldText(dental, "detCode"), "DENT");
    for (const char* figure : {"hours", "amount", "taxable"}) EXPECT_EQ(FieldDouble(dental, figure), 0) << figure;
    EXPECT_EQ(find(year, "d", "dent"), dental);
    IKVTEntity* byCollection = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("D"), _bstr_t("DENT"), &byCollection), S_OK);
    EXPECT_EQ(byCollection, dental);
    byCollection->Release();
    EXPECT_EQ(count(), before + 1);

    // Made by the collection behind the index's back.
    IKVTEntity* medical = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("D"), _bstr_t("MED"), &medical), S_OK);
    medical->Release();
    EXPECT_EQ(find(year, "D", "MED"), medical);
    EXPECT_EQ(find(year, "E", "OT"), find(year, "E", "OT"));
    EXPECT_EQ(count(), before + 2);

    // An item added with a code prefix is keyed by the prefix and its kind, as the collection
    // keys it: found under the prefixed key, the plain kind still finding the first record.
    CEToDate* extra = vosk::test::MadeByRow<CEToDate>();
    ASSERT_NE(extra, nullptr);
    IKVTEntity* prefixed = static_cast<IKVTEToDate*>(extra);
    ASSERT_EQ(prefixed->put_Field(_bstr_t("det"), _bstr_t("E")), S_OK);
    ASSERT_EQ(prefixed->put_Field(_bstr_t("detCode"), _bstr_t("REG")), S_OK);
    ASSERT_EQ(year->AddWithCodePrefix(prefixed, _bstr_t("X")), S_OK);
    EXPECT_EQ(count(), before + 3);
    IKVTEntity* byPrefix = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("xe"), _bstr_t("REG"), &byPrefix), S_OK);
    EXPECT_EQ(byPrefix, prefixed);
    byPrefix->Release();
    EXPECT_EQ(find(year, "XE", "reg"), prefixed);
    EXPECT_EQ(find(year, "E", "REG"), regular);
    EXPECT_EQ(count(), before + 3);
    prefixed->Release();
}

// A peek of the index answers a record the collection holds, as Find does, but adds none for a
// pair the collection lacks (S_FALSE, null): a third-party twin's figures are read so without a
// zero record for every tax. Records made afterwards, by the index or by the collection, are seen.
TEST_F(ToDateTest, APeekOfTheIndexFindsRecordsAndMakesNone) {
    TwoQuarters();
    Held<> year;
    ASSERT_EQ(Employee()->get_YTD(Day(2024, 1, 1), &year), S_OK);
    vosk::paycheck::ToDateIndex index;
    auto count = [&] {
        LONG n = -1;
        year->get_Count(&n);
        return n;
    };
    auto peek = [&](const char* det, const char* code, HRESULT expected) {
        IKVTEntity* out = nullptr;
        EXPECT_EQ(index.Peek(year, _bstr_t(det), _bstr_t(code), &out), expected) << det << "/" << code;
        if (out) out->Release();  // the collection holds its records
        return out;
    };
    const LONG before = count();
    IKVTEntity* regular = peek("e", "REG  ", S_OK);
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(FieldDouble(regular, "hours"), 118);
    EXPECT_EQ(peek("T", "FICA-E3P", S_FALSE), nullptr);
    EXPECT_EQ(peek("T", "FICA-E3P", S_FALSE), nullptr);
    EXPECT_EQ(count(), before);

    IKVTEntity* made = nullptr;
    bool fresh = false;
    ASSERT_EQ(index.Find(year, _bstr_t("T"), _bstr_t("FICA-E3P"), &made, &fresh), S_OK);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(peek("t", "fica-e3p", S_OK), made);
    made->Release();
    IKVTEntity* byCollection = nullptr;
    ASSERT_EQ(year->get_ItemByKey2(_bstr_t("T"), _bstr_t("MEDI-E3P"), &byCollection), S_OK);
    EXPECT_EQ(peek("T", "MEDI-E3P", S_OK), byCollection);
    byCollection->Release();
    EXPECT_EQ(count(), before + 2);
}

// The index makes the later zero records of a collection as copies of its first (the later ones
// of a kind as copies of that kind's first): each is still the record the collection's NewItem
// makes with its own kind and code, and what a caller adds to one zero record is not carried into
// the next.
TEST_F(ToDateTest, EveryZeroRecordOfTheIndexIsSetUpAsTheFirst) {
    TwoQuarters();
    Held<> year;
    ASSERT_EQ(Employee()->get_YTD(Day(2024, 1, 1), &year), S_OK);
    IKVTEntity* plain = nullptr;
    ASSERT_EQ(year->NewItem(&plain), S_OK);
    ASSERT_EQ(plain->put_Field(_bstr_t("det"), _bstr_t("D")), S_OK);
    ASSERT_EQ(plain->put_Field(_bstr_t("detCode"), _bstr_t("PLAIN")), S_OK);
    for (const char* figure : {"hours", "amount", "taxable"})
        ASSERT_EQ(plain->put_FieldDouble(_bstr_t(figure), 0), S_OK);
    const RecordState plainState = StateOf(plain);

    static const char* const kFields[] = {"co", "ID", "det", "detCode", "hours", "amount", "taxable"};
    vosk::paycheck::ToDateIndex index;
    LONG before = 0;
    year->get_Count(&before);
    const struct {
        const char* det;
        const char* code;
    } pairs[] = {{"T", "FICA-E3P"}, {"T", "FICA-E"}, {"T", "MEDI-E3P"}, {"E", "BON"}, {"D", "401K"},
                 {"E", "SICK"},     {"D", "MED"},    {"T", "FICA-E3Q"}};
    std::vector<IKVTEntity*> made;
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.det) + "/" + p.code);
        IKVTEntity* record = nullptr;
        bool fresh = false;
        ASSERT_EQ(index.Find(year, _bstr_t(p.det), _bstr_t(p.code), &record, &fresh), S_OK);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(fresh);
        EXPECT_EQ(FieldText(record, "det"), p.det);
        EXPECT_EQ(FieldText(record, "detCode"), p.code);
        EXPECT_EQ(FieldText(record, "co"), "TST");
        EXPECT_EQ(FieldText(record, "ID"), "100");
        for (const char* figure : {"hours", "amount", "taxable"}) EXPECT_EQ(FieldDouble(record, figure), 0) << figure;
        const RecordState state = StateOf(record);
        EXPECT_EQ(state.mode, plainState.mode);
        EXPECT_EQ(state.isNew, plainState.isNew);
        EXPECT_EQ(state.dirty, plainState.dirty);
        EXPECT_EQ(state.parent, plainState.parent);
        for (const char* field : kFields) {
            LONG fieldDirty = -1, plainFieldDirty = -2;
            record->get_IsDirtyField(_bstr_t(field), &fieldDirty);
            plain->get_IsDirtyField(_bstr_t(field), &plainFieldDirty);
            EXPECT_EQ(fieldDirty, plainFieldDirty) << field;
        }
        for (IKVTEntity* earlier : made) EXPECT_NE(record, earlier);
        // A figure put on this record stays with it.
        ASSERT_EQ(record->put_FieldDouble(_bstr_t("amount"), 10.0 * (made.size() + 1)), S_OK);
        made.push_back(record);
    }
    LONG after = 0;
    year->get_Count(&after);
    EXPECT_EQ(after, before + static_cast<LONG>(std::size(pairs)));
    for (std::size_t i = 0; i < made.size(); ++i) {
        IKVTEntity* again = nullptr;
        ASSERT_EQ(year->get_ItemByKey2(_bstr_t(pairs[i].det), _bstr_t(pairs[i].code), &again), S_OK);
        EXPECT_EQ(again, made[i]) << pairs[i].code;
        EXPECT_EQ(FieldDouble(again, "amount"), 10.0 * (i + 1)) << pairs[i].code;
        again->Release();
        made[i]->Release();
    }
    // The values a zero record starts with are values to write, not stored ones: abandoning its
    // edits empties it, as it empties a record the collection's NewItem made, and leaves the
    // other zero records as they were (the collection holds them all).
    IKVTEntity* abandoned = nullptr;
    ASSERT_EQ(year->NewItem(&abandoned), S_OK);
    ASSERT_EQ(abandoned->put_Field(_bstr_t("det"), _bstr_t("T")), S_OK);
    ASSERT_EQ(abandoned->AbandonEdits(), S_OK);
    ASSERT_EQ(made.back()->AbandonEdits(), S_OK);
    for (const char* field : kFields) EXPECT_EQ(FieldText(made.back(), field), FieldText(abandoned, field)) << field;
    abandoned->Release();
    EXPECT_EQ(FieldText(made[1], "detCode"), "FICA-E");
    EXPECT_EQ(FieldText(made[3], "co"), "TST");
    plain->Release();
}

// The text of a field as the record's interface hands it out, code unit for code unit.
std::u16string FieldUnits(IKVTEntity* e, const char* name) {
    BSTR b = nullptr;
    EXPECT_EQ(e->get_Field(_bstr_t(name), &b), S_OK) << name;
    std::u16string text(vosk::BstrView(b));
    SysFreeString(b);
    return text;
}

// A zero record the index makes holds its kind and code as given, unit for unit, as a put of them on
// the collection's new item holds them, whatever the texts: the first record made in full, the
// later ones copied from it with their own keys put in (a kind other than the copy's among them);
// a character the 8-bit code page lacks and a NUL inside a code are kept whole, as a put keeps
// them. The collection's own lookup finds the record by the keys as asked, and so does the index
// made again over the grown collection (the put's record joins it).
TEST_F(ToDateTest, TheKeysOfAZeroRecordAreStoredAsAPutStoresThem) {
    TwoQuarters();
    Held<> year;
    ASSERT_EQ(Employee()->get_YTD(Day(2024, 1, 1), &year), S_OK);
    vosk::paycheck::ToDateIndex index;
    const std::u16string cases[][2] = {
        {u"T", u"FICA-E"},                       // the first: made in full
        {u"T", u"MEDI-E  "},                     // trailing blanks are kept in the record
        {u"d", u"caf\u00e9"},                    // another kind; a code in the code page
        {u"\u00c9", u"X\u20ac1"},                // a kind and a code beyond Latin-1 that the code page holds
        {u"E", u"A\u4e2dB"},                     // a character the code page lacks
        {u"E", std::u16string(u"NUL\0X", 5)},   // a NUL inside the code
    };
    for (const auto& c : cases) {
        const _bstr_t det(SysAllocStringLen(c[0].data(), static_cast<UINT>(c[0].size())), false);
        const _bstr_t code(SysAllocStringLen(c[1].data(), static_cast<UINT>(c[1].size())), false);
        SCOPED_TRACE(vosk::BstrToAnsi(static_cast<BSTR>(det)) + "/" + vosk::BstrToAnsi(static_cast<BSTR>(code)));
        IKVTEntity* made = nullptr;
        bool fresh = false;
        ASSERT_EQ(index.Find(year, det, code, &made, &fresh), S_OK);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(fresh);
        EXPECT_EQ(FieldUnits(made, "det"), c[0]);
        EXPECT_EQ(FieldUnits(made, "detCode"), c[1]);
        IKVTEntity* byCollection = nullptr;
        ASSERT_EQ(year->get_ItemByKey2(det, code, &byCollection), S_OK);
        EXPECT_EQ(byCollection, made);
        byCollection->Release();
        IKVTEntity* plain = nullptr;
        ASSERT_EQ(year->NewItem(&plain), S_OK);
        ASSERT_EQ(plain->put_Field(_bstr_t("det"), det), S_OK);
        ASSERT_EQ(plain->put_Field(_bstr_t("detCode"), code), S_OK);
        for (const char* field : {"det", "detCode", "co", "ID"})
            EXPECT_EQ(FieldUnits(made, field), FieldUnits(plain, field)) << field;
        for (const char* figure : {"hours", "amount", "taxable"}) EXPECT_EQ(FieldDouble(made, figure), 0) << figure;
        // Found again by the index, as the pair was asked.
        IKVTEntity* again = nullptr;
        ASSERT_EQ(index.Find(year, det, code, &again, &fresh), S_OK);
        EXPECT_EQ(again, made);
        EXPECT_FALSE(fresh);
        again->Release();
        made->Release();
        plain->Release();
    }
}

// An index over a collection of many records: each pair asked in another letter case or with
// trailing blanks is the one record of the pair, made once; an index built afresh over the grown
// collection finds the same records, and a pair that differs in one letter is another record.
TEST_F(ToDateTest, AnIndexOverManyRecordsFindsEachPairsOneRecord) {
    TwoQuarters();
    Held<> year;
    ASSERT_EQ(Employee()->get_YTD(Day(2024, 1, 1), &year), S_OK);
    LONG before = 0, after = 0;
    year->get_Count(&before);
    constexpr int kCodes = 150;
    auto code = [](int i, bool shouted) {
        char text[32];
        std::snprintf(text, sizeof text, shouted ? "CODE-%03d  " : "code-%03d", i);
        return std::string(text);
    };
    auto find = [](vosk::paycheck::ToDateIndex& index, IKVTCollection* c, const char* det, const std::string& code,
                   bool* fresh) {
        IKVTEntity* out = nullptr;
        EXPECT_EQ(index.Find(c, _bstr_t(det), _bstr_t(code.c_str()), &out, fresh), S_OK) << det << "/" << code;
        if (out) out->Release();  // the collection holds its records
        return out;
    };
    vosk::paycheck::ToDateIndex index;
    std::vector<IKVTEntity*> made;
    for (int i = 0; i < kCodes; ++i) {
        bool fresh = false;
        made.push_back(find(index, year, i % 2 ? "D" : "T", code(i, false), &fresh));
        EXPECT_TRUE(fresh) << i;
    }
    year->get_Count(&after);
    EXPECT_EQ(after, before + kCodes);
    vosk::paycheck::ToDateIndex afresh;
    for (int i = 0; i < kCodes; ++i) {
        bool fresh = true;
        EXPECT_EQ(find(index, year, i % 2 ? "d" : "t", code(i, true), &fresh), made[i]) << i;
        EXPECT_FALSE(fresh);
        EXPECT_EQ(find(afresh, year, i % 2 ? "D" : "T", code(i, true), &fresh), made[i]) << i;
        EXPECT_FALSE(fresh);
        EXPECT_EQ(FieldText(made[i], "detCode"), code(i, false));
    }
    // The regular hours of the history stay the record they were.
    bool fresh = true;
    IKVTEntity* regular = find(afresh, year, "E", "REG", &fresh);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(FieldDouble(regular, "hours"), 118);
    // Another kind of a known code is another record.
    IKVTEntity* other = find(afresh, year, "E", code(0, false), &fresh);
    EXPECT_TRUE(fresh);
    EXPECT_NE(other, made[0]);
    year->get_Count(&after);
    EXPECT_EQ(after, before + kCodes + 1);
}

// One index makes the zero records of every period of the employee (copied from the first one it
// made, whichever period that was): each record is still its own collection's new item, in that
// collection's mode and a member of that collection alone, with its own kind and code.
TEST_F(ToDateTest, TheZeroRecordsOfEveryPeriodAreEachPeriodsOwnNewItems) {
    TwoQuarters();
    RunSql("UPDATE EInfo SET ssn = '123-45-6789' WHERE co = 'TST' AND ID = '101'");
    CEmployee* employee = Employee();
    const struct {
        const char* name;
        View view;
        LONG mode;
        const char* det;
        const char* code;
    } cases[] = {
        {"YTD", &CEmployee::get_YTD, 2024, "T", "FICA-E"},  {"MTD", &CEmployee::get_MTD, 202402, "T", "MEDI-E"},
        {"QTD", &CEmployee::get_QTD, 20241, "D", "401K"},   {"SSYTD", &CEmployee::get_SSYTD, -2024, "E", "BON"},
        {"DTD", &CEmployee::get_DTD, 2024047, "T", "FICA-E"},
    };
    vosk::paycheck::ToDateIndex index;
    std::vector<Held<>> views(std::size(cases));
    std::vector<IKVTEntity*> made;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ((employee->*c.view)(Day(2024, 2, 16), &views[i]), S_OK) << employee->LastError.GetString();
        IKVTCollection* view = views[i].get();
        LONG before = 0, after = 0;
        IKVTEntity* plain = nullptr;
        ASSERT_EQ(view->NewItem(&plain), S_OK);
        ASSERT_EQ(plain->put_Field(_bstr_t("det"), _bstr_t(c.det)), S_OK);
        ASSERT_EQ(plain->put_Field(_bstr_t("detCode"), _bstr_t("PLAIN")), S_OK);
        for (const char* figure : {"hours", "amount", "taxable"})
            ASSERT_EQ(plain->put_FieldDouble(_bstr_t(figure), 0), S_OK);
        view->get_Count(&before);

        IKVTEntity* record = nullptr;
        bool fresh = false;
        ASSERT_EQ(index.Find(view, _bstr_t(c.det), _bstr_t(c.code), &record, &fresh), S_OK);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(fresh);
        const RecordState state = StateOf(record), plainState = StateOf(plain);
        EXPECT_EQ(state.mode, c.mode);
        EXPECT_EQ(state.mode, plainState.mode);
        EXPECT_EQ(state.parent, plainState.parent);
        EXPECT_EQ(state.isNew, plainState.isNew);
        EXPECT_EQ(state.dirty, plainState.dirty);
        EXPECT_EQ(FieldText(record, "det"), c.det);
        EXPECT_EQ(FieldText(record, "detCode"), c.code);
        EXPECT_EQ(FieldText(record, "co"), "TST");
        EXPECT_EQ(FieldText(record, "ID"), "100");
        for (const char* figure : {"hours", "amount", "taxable"}) EXPECT_EQ(FieldDouble(record, figure), 0) << figure;
        view->get_Count(&after);
        EXPECT_EQ(after, before + 1);
        IKVTEntity* again = nullptr;
        ASSERT_EQ(view->get_ItemByKey2(_bstr_t(c.det), _bstr_t(c.code), &again), S_OK);
        EXPECT_EQ(again, record);
        again->Release();
        for (IKVTEntity* earlier : made) EXPECT_NE(record, earlier);
        ASSERT_EQ(record->put_FieldDouble(_bstr_t("amount"), 10.0 * (i + 1)), S_OK);
        made.push_back(record);
        plain->Release();
    }
    // What was added to each record stays with it.
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(FieldDouble(made[i], "amount"), 10.0 * (i + 1)) << cases[i].name;
        made[i]->Release();
    }
}

// The report range of the small company ends with process 2024021601: 16 February 2024.
TEST_F(ToDateTest, ReportDateViewsAreThePlainViewsOfTheRangesLastDate) {
    struct Case {
        const char* name;
        HRESULT (CEmployee::*report)(IKVTCollection**);
        View plain;
    } cases[] = {
        {"CYTD", &CEmployee::get_CYTD, &CEmployee::get_YTD},
        {"CQTD", &CEmployee::get_CQTD, &CEmployee::get_QTD},
        {"CMTD", &CEmployee::get_CMTD, &CEmployee::get_MTD},
        {"CDTD", &CEmployee::get_CDTD, &CEmployee::get_DTD},
    };
    CEmployee* employee = Employee();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held<> report, plain;
        ASSERT_EQ((employee->*c.report)(&report), S_OK) << employee->LastError.GetString();
        ASSERT_EQ((employee->*c.plain)(Day(2024, 2, 16), &plain), S_OK);
        EXPECT_EQ(report.get(), plain.get());
    }

    // A range that does not end with a dated process is refused with a text.
    RunSql("UPDATE Company SET reptToProcess = 77 WHERE co = 'TST'");
    CEmployee* other = Employee();
    Held<> none;
    EXPECT_EQ(other->get_CYTD(&none), E_FAIL);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(std::string(other->LastError.GetString()),
              "The company's report range does not end with a dated process: 77");
    RunSql("UPDATE Company SET reptToProcess = 2024021601 WHERE co = 'TST'");
}

TEST_F(ToDateTest, ViewsRefuseAnInvalidDateAndANullResult) {
    CEmployee* employee = Employee();
    Held<> totals;
    EXPECT_EQ(employee->get_YTD(-1e9, &totals), E_INVALIDARG);
    EXPECT_EQ(totals.get(), nullptr);
    EXPECT_EQ(employee->get_QTD(Day(2024, 1, 1), nullptr), E_POINTER);
    EXPECT_EQ(employee->get_CYTD(nullptr), E_POINTER);
    EXPECT_EQ(employee->get_FilteredEYTD(_bstr_t(""), _bstr_t(""), nullptr), E_POINTER);
}

TEST_F(ToDateTest, FilteredYearToDateRecordsFollowTheCallersFilterAndOrder) {
    RunSql(
        "DELETE FROM EYtd "
        "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '100', 2023, 'E', 'REG', 1) "
        "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '100', 2024, 'E', 'REG', 2) "
        "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '100', 2024, 'D', '401K', 3) "
        "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '101', 2024, 'E', 'REG', 4)");
    CEmployee* employee = Employee();
    Held<> all, year, again;
    ASSERT_EQ(employee->get_FilteredEYTD(_bstr_t(""), _bstr_t(""), &all), S_OK)
        << employee->LastError.GetString();
    LONG n = 0;
    all->get_Count(&n);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(employee->get_FilteredEYTD(_bstr_t("year = 2024"), _bstr_t("order by aamount desc"), &year),
              S_OK);
    EXPECT_EQ(Column(year, "detCode"), (std::vector<std::string>{"401K", "REG"}));
    // Nothing is cached.
    ASSERT_EQ(employee->get_FilteredEYTD(_bstr_t(""), _bstr_t(""), &again), S_OK);
    EXPECT_NE(again.get(), all.get());
}

}  // namespace
}  // namespace master2b_test
