// Column properties: the forwarders the IDL compiler writes by one rule, seen through a class whose
// typed field operations record their calls, and the rule's cases on a small type library.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/com/codepage.h"
#include "platform/registry/home.h"
#include "tests/employee/saving/world.h"

namespace saving_test {
namespace {

namespace fs = std::filesystem;

// EEdu whose typed field operations record what they receive and answer fixed values.
class CRecordingEdu : public CEEdu {
public:
    static inline std::vector<std::string> calls;
    static inline std::vector<std::string> unkept;  // names handed over that are not the framework's copy
    static void Note(const char* op, const char* name, const std::string& value = "") {
        calls.push_back(std::string(op) + " " + name + (value.empty() ? "" : " " + value));
        if (CKVTEntityBase::KeptFieldName(name) != name) unkept.push_back(name);
    }
    HRESULT ImplGetField(const char* n, BSTR* p) override {
        Note("ImplGetField", n);
        *p = vosk::AllocBstrFromAnsi("text");
        return S_OK;
    }
    HRESULT ImplPutField(const char* n, BSTR v) override {
        Note("ImplPutField", n, vosk::BstrToAnsi(v));
        return S_OK;
    }
    HRESULT ImplGetFieldDate(const char* n, double* p) override {
        Note("ImplGetFieldDate", n);
        *p = 2.0;
        return S_OK;
    }
    HRESULT ImplPutFieldDate(const char* n, double v, int reserved) override {
        Note("ImplPutFieldDate", n, std::to_string(static_cast<int>(v)) + "," + std::to_string(reserved));
        return S_OK;
    }
    HRESULT ImplGetFieldDouble(const char* n, double* p) override {
        Note("ImplGetFieldDouble", n);
        *p = 2.5;
        return S_OK;
    }
    HRESULT ImplPutFieldDouble(const char* n, double v) override {
        Note("ImplPutFieldDouble", n, std::to_string(v));
        return S_OK;
    }
    HRESULT ImplGetFieldBool(const char* n, int* p) override {
        Note("ImplGetFieldBool", n);
        *p = 1;
        return S_OK;
    }
    HRESULT ImplPutFieldBool(const char* n, int v) override {
        Note("ImplPutFieldBool", n, std::to_string(v));
        return S_OK;
    }
};

// Each EEdu column type reaches its own pair of typed operations under the column's name (the
// framework's kept copy of it, the cheapest to look up), through the late-bound path scripts take;
// "Notes" is the column "notes"; a flag is not normalised and a date is written with 0 as the third
// argument.
TEST(ColumnProperties, EEduColumnsReachTheTypedFieldOperationOfTheirType) {
    struct Case {
        const char16_t* property;
        _variant_t value;
        std::vector<std::string> expected;  // put, then get
    };
    std::vector<Case> cases = {
        {u"school", _variant_t("Cal Poly"), {"ImplPutField school Cal Poly", "ImplGetField school"}},
        {u"Notes", _variant_t("dean"), {"ImplPutField notes dean", "ImplGetField notes"}},
        {u"gpa", _variant_t(3.5), {"ImplPutFieldDouble gpa 3.500000", "ImplGetFieldDouble gpa"}},
        {u"graduated",
         _variant_t(static_cast<LONG>(5)),
         {"ImplPutFieldBool graduated 5", "ImplGetFieldBool graduated"}},
        {u"attendanceStartDate",
         _variant_t(40000.0, VT_DATE),
         {"ImplPutFieldDate attendanceStartDate 40000,0", "ImplGetFieldDate attendanceStartDate"}},
    };
    CComObject<CRecordingEdu>* edu = nullptr;
    ASSERT_EQ(CComObject<CRecordingEdu>::CreateInstance(&edu), S_OK);
    edu->AddRef();
    IDispatch* d = static_cast<IKVTEEdu*>(edu);
    for (const Case& c : cases) {
        SCOPED_TRACE(vosk::Utf16ToAnsi(c.property));
        CRecordingEdu::calls.clear();
        EXPECT_EQ(PutByName(d, c.property, c.value), S_OK);
        _variant_t back;
        EXPECT_EQ(GetByName(d, c.property, &back), S_OK);
        EXPECT_EQ(CRecordingEdu::calls, c.expected);
    }
    EXPECT_EQ(CRecordingEdu::unkept, std::vector<std::string>{});
    edu->Release();
}

// What vosk-midl --columns writes for a small library, and what it refuses.
class ColumnRule : public testing::Test {
protected:
    // Compiles `body` (interfaces after an import of the employee library); the generated text, or
    // "exit N: <stderr>" when the compiler refuses.
    std::string Compile(const std::string& body) {
        fs::path dir = fs::path(vosk::RuntimeHome()) / "midl-columns";
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        std::ofstream(dir / "fix.idl") << "import \"VoskEmployee.idl\";\n" << body;
        std::string cmd = std::string(MIDL_PATH) + " " + (dir / "fix.idl").string() + " --out " +
                          (dir / "out").string() + " -I " + EMPLOYEE_IDL_DIR + " --columns IKVTEntity 2>" +
                          (dir / "err.txt").string();
        int rc = std::system(cmd.c_str());
        std::stringstream ss;
        if (rc != 0) {
            ss << "exit " << WEXITSTATUS(rc) << ": " << std::ifstream(dir / "err.txt").rdbuf();
            return ss.str();
        }
        ss << std::ifstream(dir / "out" / "fix_columns.h").rdbuf();
        return ss.str();
    }

    // The generated forwarders of one interface's text, each as the call it makes with its column
    // (its row of the interface's table) written in place: `GetColumnLong("count", pVal)`, in the
    // order of the text.
    static std::vector<std::string> Forwarders(const std::string& text) {
        static const std::regex table(R"(VoskColumnName columns\[\] = \{([^;]*)\};)");
        static const std::regex name(R"(\{("[^"]*")\})");
        static const std::regex accessor(
            R"(HRESULT [gp][eu]t_\w+\([^)]*\) override \{ return this->(\w+)\(columns\[(\d+)\], (\w+)\); \})");
        std::smatch t;
        if (!std::regex_search(text, t, table)) return {"no table"};
        const std::string rows = t[1].str();
        std::vector<std::string> columns;
        for (std::sregex_iterator it(rows.begin(), rows.end(), name), end; it != end; ++it)
            columns.push_back((*it)[1].str());
        std::vector<std::string> out;
        for (std::sregex_iterator it(text.begin(), text.end(), accessor), end; it != end; ++it) {
            const std::smatch& m = *it;
            const size_t row = std::stoul(m[2].str());
            out.push_back(m[1].str() + "(" + (row < columns.size() ? columns[row] : "?") + ", " + m[3].str() + ")");
        }
        return out;
    }
};

constexpr const char* kGuid = "79d9059d-0013-4f94-9bd2-546871637399";

TEST_F(ColumnRule, PairsOfColumnTypesAreColumnsAndMarksSayOtherwise) {
    std::string g = kGuid;
    std::string text = Compile(
        "[object, uuid(11111111-2222-3333-4444-555555555501), dual]\n"
        "interface IFix : IKVTEntity {\n"
        "  [propget, id(1), custom(" +
        g +
        ", \":long\")] HRESULT count([out, retval] long* pVal);\n"
        "  [propput, id(1)] HRESULT count([in] long newVal);\n"
        "  [propget, id(2), custom(" +
        g +
        ", \"-\")] HRESULT Reload([out, retval] long* pVal);\n"
        "  [propput, id(2)] HRESULT Reload([in] long newVal);\n"
        "  [propget, id(3)] HRESULT total([out, retval] double* pVal);\n"
        "  [propget, id(4), custom(" +
        g +
        ", \"Amount\")] HRESULT amount([out, retval] double* pVal);\n"
        "  [propget, id(5)] HRESULT Extra([out, retval] VARIANT* pVal);\n"
        "  [propput, id(5)] HRESULT Extra([in] VARIANT newVal);\n"
        "  [propget, id(6)] HRESULT Child([out, retval] IKVTEntity** pVal);\n"
        "  [propput, id(6)] HRESULT Child([in] IKVTEntity* newVal);\n"
        "  [propget, id(7)] HRESULT Item([in] long i, [out, retval] BSTR* pVal);\n"
        "  [propput, id(7)] HRESULT Item([in] long i, [in] BSTR newVal);\n"
        "  [id(8)] HRESULT Go();\n"
        "};\n"
        "[object, uuid(11111111-2222-3333-4444-555555555502), dual]\n"
        "interface IFix2 : IFix {\n"
        "  [propget, id(20)] HRESULT more([out, retval] BSTR* pVal);\n"
        "  [propput, id(20)] HRESULT more([in] BSTR newVal);\n"
        "};\n"
        "[object, uuid(11111111-2222-3333-4444-555555555503), dual]\n"
        "interface IPlain : IDispatch {\n"
        "  [propget, id(1)] HRESULT name([out, retval] BSTR* pVal);\n"
        "  [propput, id(1)] HRESULT name([in] BSTR newVal);\n"
        "};\n");
    struct Line {
        const char* text;
        bool present;
    };
    for (const Line& l : std::vector<Line>{
             {"get_Reload", false},  // marked as no column
             {"get_total", false},   // a lone get is no column
             {"put_amount", false},
             {"get_Child", false},  // interfaces are never columns
             {"get_Item", false},   // nor properties with an index
             {"struct VoskColumnProperties<IFix2>", true},
             {"VoskColumnProperties<IPlain>", false},  // not an entity interface
         }) {
        EXPECT_EQ(text.find(l.text) != std::string::npos, l.present) << l.text << "\n" << text;
    }
    // Each interface's forwarders, the derived interface's with its base's columns first.
    size_t derived = text.find("struct VoskColumnProperties<IFix2>");
    ASSERT_NE(derived, std::string::npos);
    const std::vector<std::string> own = {
        "GetColumnLong(\"count\", pVal)",  // a long marked as a number
        "PutColumnLong(\"count\", newVal)",
        "GetColumnDouble(\"Amount\", pVal)",  // a lone get, marked
        "GetColumnV(\"Extra\", pVal)",
        "PutColumnV(\"Extra\", newVal)",
    };
    std::vector<std::string> inherited = own;
    inherited.push_back("GetColumn(\"more\", pVal)");
    inherited.push_back("PutColumn(\"more\", newVal)");
    EXPECT_EQ(Forwarders(text.substr(0, derived)), own) << text;
    EXPECT_EQ(Forwarders(text.substr(derived)), inherited) << text;
}

TEST_F(ColumnRule, MarksThatDoNotFitAreRefused) {
    std::string g = kGuid;
    struct Case {
        std::string members;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"[propget, id(1), custom(" + g + ", \":date\")] HRESULT n([out, retval] long* pVal);",
              "does not suit"},
             {"[propget, id(1), custom(" + g + ", \":money\")] HRESULT n([out, retval] double* pVal);",
              "unknown column access"},
             {"[propget, id(1), custom(" + g +
                  ", \"a\")] HRESULT n([out, retval] BSTR* pVal);\n"
                  "[propput, id(1), custom(" +
                  g + ", \"b\")] HRESULT n([in] BSTR newVal);",
              "different column attributes"},
             {"[propget, id(1), custom(" + g + ", \"x\")] HRESULT n([out, retval] short* pVal);",
              "column type"},
         }) {
        std::string text = Compile(
            "[object, uuid(11111111-2222-3333-4444-555555555501), dual]\n"
            "interface IFix : IKVTEntity {\n" +
            c.members + "\n};\n");
        EXPECT_EQ(text.rfind("exit 1: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace saving_test
