// A year-to-date record: its posting to the month, quarter and year, the year a mode restricts
// the load to, its year and dates, and its save with empty error texts.
#include "employee/accruals/EYtd.h"
#include "tests/employee/master2b/world.h"

VOSK_TEST_OBJECT_ROW(CLSID_EYtd, CEYtd);

namespace master2b_test {
namespace {

class YtdTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        RunSql("DELETE FROM EYtd UPDATE EInfo SET ssn = '123-45-6789' WHERE co = 'TST' AND ID = '100' "
               "UPDATE Company SET parentCo = 'PARENT' WHERE co = 'TST'");
    }
    void TearDown() override {
        for (CEYtd* r : records_) r->Release();
        records_.clear();
        RunSql("UPDATE Company SET parentCo = NULL WHERE co = 'TST'");
        World::TearDown();
    }
    // A new year-to-date record of employee 100 for `year`, all figures 0.
    CEYtd* Record(LONG year = 2024) {
        CEYtd* p = vosk::test::MadeByRow<CEYtd>();
        if (!p) return nullptr;
        records_.push_back(p);
        IKVTEntity* r = Entity(p);
        EXPECT_EQ(r->put_Parent(static_cast<IKVTEmployee*>(Employee())), S_OK);
        EXPECT_EQ(r->InitEmpty(), S_OK);
        EXPECT_EQ(r->put_Field(_bstr_t("co"), _bstr_t("TST")), S_OK);
        EXPECT_EQ(r->put_Field(_bstr_t("ID"), _bstr_t("100")), S_OK);
        EXPECT_EQ(r->put_FieldLong(_bstr_t("year"), year), S_OK);
        EXPECT_EQ(r->put_Field(_bstr_t("det"), _bstr_t("E")), S_OK);
        EXPECT_EQ(r->put_Field(_bstr_t("detCode"), _bstr_t("REG")), S_OK);
        return p;
    }
    static IKVTEntity* Entity(CEYtd* p) { return static_cast<IKVTEYtd*>(p); }
    // "hours/taxable/amount" of the month, quarter or year columns with that prefix and number.
    static std::string Figures(IKVTEntity* r, const char* prefix, int n) {
        auto name = [&](const char* kind) {
            return std::string(prefix) + kind + (n ? std::to_string(n) : std::string());
        };
        char text[96];
        std::snprintf(text, sizeof text, "%g/%g/%g", FieldDouble(r, name("hours").c_str()),
                      FieldDouble(r, name("taxable").c_str()), FieldDouble(r, name("amount").c_str()));
        return text;
    }
    // Every month and quarter that holds a figure other than 0: "m5" or "q2" -> figures.
    static std::map<std::string, std::string> Posted(IKVTEntity* r) {
        std::map<std::string, std::string> out;
        for (int m = 1; m <= 12; ++m)
            if (Figures(r, "m", m) != "0/0/0") out["m" + std::to_string(m)] = Figures(r, "m", m);
        for (int q = 1; q <= 4; ++q)
            if (Figures(r, "q", q) != "0/0/0") out["q" + std::to_string(q)] = Figures(r, "q", q);
        return out;
    }
    std::vector<CEYtd*> records_;
};

TEST_F(YtdTest, AddPostsTheMonthItsQuarterAndTheYear) {
    CEYtd* y = Record();
    IKVTEntity* r = Entity(y);
    ASSERT_EQ(y->Add(8, 100, 50, 5), S_OK);
    EXPECT_EQ(Posted(r), (std::map<std::string, std::string>{{"m5", "8/100/50"}, {"q2", "8/100/50"}}));
    EXPECT_EQ(Figures(r, "a", 0), "8/100/50");
    EXPECT_EQ(FieldText(r, "ssn"), "123-45-6789");
    EXPECT_EQ(FieldText(r, "parentCompany"), "PARENT");
    ASSERT_EQ(y->Add(8, 100, 50, 5), S_OK);
    EXPECT_EQ(Posted(r), (std::map<std::string, std::string>{{"m5", "16/200/100"}, {"q2", "16/200/100"}}));
    EXPECT_EQ(Figures(r, "a", 0), "16/200/100");

    // The posted figures reach the table when the caller saves the record.
    ASSERT_EQ(r->SaveChanges(), S_OK);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EYtd WHERE co = 'TST' AND ID = '100' AND year = 2024 AND mhours5 = 16 "
                        "AND qamount2 = 100 AND ataxable = 200 AND mhours4 = 0 AND ssn = '123-45-6789' "
                        "AND parentCompany = 'PARENT'"),
              "1");
}

// A client program reaches Add and the figures through the record's own interface, late-bound:
// Add by name with its four arguments, the month and year columns as properties.
TEST_F(YtdTest, AClientPostsThroughTheRecordsInterface) {
    CEYtd* y = Record();
    IDispatch* d = nullptr;
    ASSERT_EQ(static_cast<IKVTEYtd*>(y)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    auto id = [&](const char16_t* name) {
        LPOLESTR n = const_cast<LPOLESTR>(name);
        DISPID out = DISPID_UNKNOWN;
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &n, 1, 0, &out), S_OK);
        return out;
    };
    EXPECT_EQ(id(u"co"), 1);
    EXPECT_EQ(id(u"parentCompany"), 58);
    ASSERT_EQ(id(u"Add"), 59);
    // Arguments travel last first.
    VARIANT args[4];
    for (VARIANT& a : args) VariantInit(&a);
    args[3].vt = VT_R8;
    args[3].dblVal = 8;
    args[2].vt = VT_R8;
    args[2].dblVal = 100;
    args[1].vt = VT_R8;
    args[1].dblVal = 50;
    args[0].vt = VT_I4;
    args[0].lVal = 5;
    DISPPARAMS params{args, nullptr, 4, 0};
    ASSERT_EQ(d->Invoke(59, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    args[0].lVal = 13;
    EXPECT_EQ(d->Invoke(59, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), E_FAIL);
    d->Release();

    double value = 0;
    IKVTEYtd* typed = y;
    ASSERT_EQ(typed->get_mhours5(&value), S_OK);
    EXPECT_EQ(value, 8);
    ASSERT_EQ(typed->get_qtaxable2(&value), S_OK);
    EXPECT_EQ(value, 100);
    ASSERT_EQ(typed->get_aamount(&value), S_OK);
    EXPECT_EQ(value, 100);  // the failed month-13 call posted to the year only
    LONG year = 0;
    ASSERT_EQ(typed->get_year(&year), S_OK);
    EXPECT_EQ(year, 2024);
    ASSERT_EQ(typed->put_mamount12(7.25), S_OK);
    EXPECT_EQ(FieldDouble(Entity(y), "mamount12"), 7.25);
}

TEST_F(YtdTest, EachMonthPostsToItsQuarter) {
    const struct {
        LONG month;
        const char* quarter;
    } cases[] = {{1, "q1"}, {3, "q1"}, {4, "q2"}, {9, "q3"}, {10, "q4"}, {12, "q4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        CEYtd* y = Record();
        IKVTEntity* r = Entity(y);
        ASSERT_EQ(y->Add(1.5, 20, 10.25, c.month), S_OK);
        EXPECT_EQ(Posted(r), (std::map<std::string, std::string>{{"m" + std::to_string(c.month), "1.5/20/10.25"},
                                                                 {c.quarter, "1.5/20/10.25"}}));
    }
}

// A month outside the year fails after the year's totals, the number and the parent company were
// posted; no month or quarter is touched.
TEST_F(YtdTest, AMonthOutsideTheYearFailsAfterPostingTheYear) {
    for (LONG month : {0, 13, -1}) {
        SCOPED_TRACE(month);
        CEYtd* y = Record();
        IKVTEntity* r = Entity(y);
        EXPECT_EQ(y->Add(8, 100, 50, month), E_FAIL);
        EXPECT_TRUE(Posted(r).empty());
        EXPECT_EQ(Figures(r, "a", 0), "8/100/50");
        EXPECT_EQ(FieldText(r, "ssn"), "123-45-6789");
        EXPECT_EQ(FieldText(r, "parentCompany"), "PARENT");
    }
}

// A collection whose mode is a year keeps to that year's rows, with or without the caller's
// filter; below 1000 the mode is no year and the filter stands as given.
TEST_F(YtdTest, AYearModeRestrictsTheLoadToThatYear) {
    RunSql(
        "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '100', 2023, 'E', 'R23', 1) "
        "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '100', 2024, 'E', 'R24', 2) "
        "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '100', 2024, 'D', '401K', 3) "
        "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '100', 999, 'T', 'FITW', 4) "
        "INSERT INTO EYtd (co, ID, year, det, detCode, aamount) VALUES ('TST', '101', 2024, 'E', 'OTHER', 5)");
    CEmployee* employee = Employee();
    const struct {
        LONG mode;
        const char* filter;
        std::vector<std::string> codes;
    } cases[] = {
        {0, nullptr, {"R23", "R24", "401K", "FITW"}},
        {999, "det = 'E'", {"R23", "R24"}},
        {1000, nullptr, {}},
        {2024, nullptr, {"R24", "401K"}},
        {2024, "", {"R24", "401K"}},
        {2024, "0", {"R24", "401K"}},
        {2024, "det = 'E' or det = 'T'", {"R24"}},
        {2023, "det = 'E'", {"R23"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + (c.filter ? c.filter : "(none)"));
        Held<> rows;
        ASSERT_EQ(employee->ImplLoadCollectionWithSort("VoskEmployee.EYtd", &rows, c.mode, c.filter, "order by aamount"),
                  S_OK)
            << employee->LastError.GetString();
        EXPECT_EQ(Column(rows, "detCode"), c.codes);
    }
}

TEST_F(YtdTest, ARecordIsDatedAndActiveByItsYear) {
    IKVTEntity* r = Entity(Record(2024));
    DATE start = 0, end = 0;
    ASSERT_EQ(r->get_KeyStartDate(&start), S_OK);
    ASSERT_EQ(r->get_KeyEndDate(&end), S_OK);
    EXPECT_EQ(start, Day(2024, 1, 1));
    EXPECT_EQ(end, Day(2024, 12, 31));
    const struct {
        DATE when;
        LONG active;
    } cases[] = {
        {Day(2024, 1, 1), 1},
        {Day(2024, 12, 31) + 23.0 / 24 + 59.0 / 1440, 1},
        {Day(2025, 1, 1), 0},
        {Day(2023, 12, 31) + 0.5, 0},
    };
    for (const auto& c : cases) {
        LONG active = -1;
        ASSERT_EQ(r->get_IsActive(c.when, &active), S_OK);
        EXPECT_EQ(active, c.active) << c.when;
    }
    // A year no date can hold has no key dates.
    ASSERT_EQ(r->put_FieldLong(_bstr_t("year"), 0), S_OK);
    EXPECT_EQ(r->get_KeyStartDate(&start), E_INVALIDARG);
}

TEST_F(YtdTest, EveryRecordMaySaveWithEmptyErrorTexts) {
    IKVTEntity* r = Entity(Record());
    ASSERT_EQ(r->put_LastError(_bstr_t("left over")), S_OK);
    ASSERT_EQ(r->put_LastErrorExtended(_bstr_t("left over")), S_OK);
    LONG ok = 0;
    ASSERT_EQ(r->get_CanSaveChanges(&ok), S_OK);
    EXPECT_NE(ok, 0);
    BSTR text = nullptr;
    ASSERT_EQ(r->get_LastError(&text), S_OK);
    EXPECT_EQ(vosk::BstrToAnsi(text), "");
    SysFreeString(text);
    ASSERT_EQ(r->get_LastErrorExtended(&text), S_OK);
    EXPECT_EQ(vosk::BstrToAnsi(text), "");
    SysFreeString(text);
}

}  // namespace
}  // namespace master2b_test
