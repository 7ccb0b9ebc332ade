// The specification engine ("VoskSystem.SpecEngine") on its own, as its callers reach it by
// name: which specification it loads, the objects a program is handed, its steps, functions and
// procedures, its failures and the report holder the program fills.
#include "tests/procpayroll/filing/efile/efile_world.h"

using namespace vosk::test;
using namespace vosk::test::efile;

namespace {

// A member call by name: its answer, and its result code in *hr.
_variant_t Member(IDispatch* object, const char* name, std::vector<_variant_t> args, HRESULT* hr,
                  WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    std::u16string n = vosk::AnsiToUtf16(name);
    LPOLESTR names[] = {n.data()};
    DISPID id = 0;
    _variant_t result;
    *hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(*hr)) return result;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    *hr = object->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr);
    return result;
}

class SpecEngine : public EFileWorld {
protected:
    void SetUp() override {
        EFileWorld::SetUp();
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"VoskSystem.SpecEngine", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&engine)), S_OK);
        HRESULT hr;
        Member(engine, "Init", {_variant_t(system.get()), _variant_t(static_cast<IDispatch*>(nullptr)), _variant_t(3L)},
               &hr);
        ASSERT_EQ(hr, S_OK);
    }
    void TearDown() override {
        if (engine) engine->Release();
        EFileWorld::TearDown();
    }
    HRESULT Load(const char* name, DATE date, const char* category = "EFILE") {
        HRESULT hr;
        Member(engine, "LoadSpec", {_variant_t(category), _variant_t(name), _variant_t(date, VT_DATE)}, &hr);
        return hr;
    }
    _variant_t Run(const char* member, std::vector<_variant_t> args, HRESULT* hr) {
        return Member(engine, member, std::move(args), hr);
    }
    std::string LastError() {
        HRESULT hr;
        _variant_t v = Member(engine, "LastError", {}, &hr, DISPATCH_PROPERTYGET);
        return AsText(&v);
    }
    IDispatch* engine = nullptr;
};

constexpr DATE kMarch31 = 45382.0;   // 2024-03-31
constexpr DATE kJanuary15 = 45306.0;  // 2024-01-15

TEST_F(SpecEngine, LoadsTheSpecificationInForceOnTheDate) {
    AddSpec("S", "Function Version() : Version = \"old\" : End Function", 3, 1, "zip", "");
    vosk::fixtures::RunSql("INSERT INTO SSpec (name, category, startDate, batchSize, script) VALUES ('S', 'EFILE', "
                           "'2024-03-01', 7, 'Function Version() : Version = \"new\" : End Function')");
    struct Case {
        DATE date;
        const char* category;
        std::string version;  // empty: none in force
        LONG batchSize;
    };
    for (const Case& c : {Case{kMarch31, "EFILE", "new", 7}, Case{kJanuary15, "EFILE", "old", 3},
                          Case{kJanuary15 - 2000, "EFILE", "", 0}, Case{kMarch31, "NEWHIRE", "", 0}}) {
        SCOPED_TRACE(std::string(c.category) + " " + std::to_string(c.date));
        HRESULT hr = Load("S", c.date, c.category);
        if (c.version.empty()) {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_EQ(LastError().rfind(std::string("There is no ") + c.category + " specification 'S' in force on ", 0),
                      0u)
                << LastError();
            continue;
        }
        ASSERT_EQ(hr, S_OK) << LastError();
        _variant_t v = Run("RunFunction", {_variant_t("Version")}, &hr);
        EXPECT_EQ(AsText(&v), c.version);
        _variant_t spec = Member(engine, "spec", {}, &hr, DISPATCH_PROPERTYGET);
        ASSERT_EQ(spec.vt, VT_DISPATCH);
        _variant_t size = Member(spec.pdispVal, "batchSize", {}, &hr, DISPATCH_PROPERTYGET);
        EXPECT_EQ(static_cast<LONG>(size), c.batchSize);
    }
}

TEST_F(SpecEngine, RunsStepsFunctionsAndProceduresAndNamesWhatFailed) {
    AddSpec("S", R"VBS(
Dim trail
Sub FileHeader(context) : trail = "header " & context : End Sub
Sub Take(x) : trail = trail & " took " & x : End Sub
Function Seen() : Seen = trail : End Function
Sub Bad(context)
  Dim y
  y = 1 / 0
End Sub)VBS");
    ASSERT_EQ(Load("S", kMarch31), S_OK) << LastError();
    HRESULT hr;
    Run("RunStep", {_variant_t("FileHeader"), _variant_t("a=1")}, &hr);
    EXPECT_EQ(hr, S_OK);
    Run("RunProcedure", {_variant_t("Take"), _variant_t(5L)}, &hr);
    EXPECT_EQ(hr, S_OK);
    _variant_t v = Run("RunFunction", {_variant_t("Seen")}, &hr);
    EXPECT_EQ(AsText(&v), "header a=1 took 5");
    // A step the program does not have has nothing to do; a function or procedure it lacks fails.
    v = Run("RunStep", {_variant_t("CompanyFooter"), _variant_t("")}, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    Run("RunFunction", {_variant_t("Nope")}, &hr);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(LastError(), "The specification has no function Nope.");
    Run("RunProcedure", {_variant_t("Nope"), _variant_t(1L)}, &hr);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
    Run("RunStep", {_variant_t("Bad"), _variant_t("")}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(LastError(), "Script error in Bad: Division by zero (Line 8, column 3:   y = 1 / 0)");

    // A program that does not compile is no specification loaded.
    vosk::fixtures::RunSql("DELETE FROM SSpec");
    AddSpec("S", "Sub FileHeader(c)\n  If\nEnd Sub");
    EXPECT_EQ(Load("S", kMarch31), E_FAIL);
    EXPECT_EQ(LastError().rfind("The program of the EFILE specification 'S' could not be started: ", 0), 0u)
        << LastError();
    Run("RunStep", {_variant_t("FileHeader"), _variant_t("")}, &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
}

TEST_F(SpecEngine, HandsTheProgramTheObjectANameStandsForNow) {
    AddSpec("S", R"VBS(
Function ByName() : ByName = Company.Name : End Function
Function AsGlobal() : AsGlobal = Name : End Function)VBS");
    ASSERT_EQ(Load("S", kMarch31), S_OK) << LastError();
    HRESULT hr;
    // With 10 the company's members are the program's own names too; with 2 only its name is.
    Run("AddObject", {_variant_t("Company"), _variant_t(tst.get()), _variant_t(10L)}, &hr);
    ASSERT_EQ(hr, S_OK);
    _variant_t v = Run("RunFunction", {_variant_t("AsGlobal")}, &hr);
    EXPECT_EQ(AsText(&v), "Test Company");
    Run("AddObject", {_variant_t("Company"), _variant_t(ts2.get()), _variant_t(2L)}, &hr);
    v = Run("RunFunction", {_variant_t("ByName")}, &hr);
    EXPECT_EQ(AsText(&v), "Second Company");
    Run("RunFunction", {_variant_t("AsGlobal")}, &hr);
    EXPECT_TRUE(FAILED(hr));
    // Reset forgets the program and its objects.
    Run("Reset", {}, &hr);
    Run("RunFunction", {_variant_t("ByName")}, &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
}

TEST_F(SpecEngine, KeepsTheReportsTheProgramGivesInTheOrderFirstNamed) {
    AddSpec("S", R"VBS(
Sub FileFooter(c)
  specHelper.SetBatchKey "B", "X"
  specHelper.AppendReportData "A", "1"
  specHelper.AppendReportData "A", "2"
  specHelper.SetReportFileName "C", "c.txt"
  specHelper.SetReportData "B", "b"
  specHelper.AddRelatedFile "A", "dir", "r.txt", "related"
End Sub)VBS");
    ASSERT_EQ(Load("S", kMarch31), S_OK) << LastError();
    HRESULT hr;
    Run("RunStep", {_variant_t("FileFooter"), _variant_t("")}, &hr);
    ASSERT_EQ(hr, S_OK) << LastError();
    _variant_t helper = Member(engine, "specHelper", {}, &hr, DISPATCH_PROPERTYGET);
    ASSERT_EQ(helper.vt, VT_DISPATCH);
    IDispatch* h = helper.pdispVal;
    auto text = [&](const char* member, _variant_t arg) {
        _variant_t v = Member(h, member, {arg}, &hr, DISPATCH_PROPERTYGET);
        return AsText(&v);
    };
    _variant_t keys = Member(h, "reportKeys", {}, &hr, DISPATCH_PROPERTYGET);
    EXPECT_EQ(AsText(&keys), "B,A,C");
    EXPECT_EQ(text("ReportData", _variant_t("A")), "12");
    EXPECT_EQ(text("ReportData", _variant_t("Z")), "");
    EXPECT_EQ(text("BatchKey", _variant_t("B")), "X");
    EXPECT_EQ(text("ReportFileName", _variant_t("C")), "c.txt");
    _variant_t n = Member(h, "relatedFileCount", {}, &hr, DISPATCH_PROPERTYGET);
    EXPECT_EQ(static_cast<LONG>(n), 1);
    EXPECT_EQ(text("RelatedFileReport", _variant_t(1L)) + "|" + text("RelatedFileDirectory", _variant_t(1L)) + "|" +
                  text("RelatedFileName", _variant_t(1L)) + "|" + text("RelatedFileContent", _variant_t(1L)),
              "A|dir|r.txt|related");
    Member(h, "RelatedFileName", {_variant_t(2L)}, &hr, DISPATCH_PROPERTYGET);
    EXPECT_EQ(hr, DISP_E_BADINDEX);
}

}  // namespace
