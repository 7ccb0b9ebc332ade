// The language, case by case: each script's printed lines must match exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/com/oaidl.h"
#include "platform/com/safearray.h"
#include "tests/platform/com/named_type.h"
#include "tests/platform/script/run_script.h"

namespace vosk::script::test {
namespace {

struct Case {
    const char* name;
    const char* code;
    const char* expected;
};

const Case kCases[] = {
    // Variant arithmetic across types, "&" against "+".
    {"add_integers", "Echo 1 + 2, TypeName(1 + 2)", "3 Integer"},
    {"integer_overflows_to_long", "Echo 32767 + 1, TypeName(32767 + 1)", "32768 Long"},
    {"long_overflows_to_double", "Echo TypeName(2147483647 + 1)", "Double"},
    {"text_plus_number", "Echo \"1\" + 2, TypeName(\"1\" + 2)", "3 Double"},
    {"text_plus_text", "Echo \"1\" + \"2\"", "12"},
    {"concat_number", "Echo \"1\" & 2, 1 & 2", "12 12"},
    {"concat_null", "Echo Null & \"x\", IsNull(Null & Null)", "x True"},
    {"null_propagates", "Echo IsNull(Null + 1), IsNull(1 - Null)", "True True"},
    {"empty_is_zero", "Dim e: Echo e + 1, TypeName(e + e), e & \"|\"", "1 Integer |"},
    {"booleans_add", "Echo True + True, TypeName(True + True)", "-2 Integer"},
    {"division", "Echo 10 / 4, TypeName(10 / 2)", "2.5 Double"},
    // A minus sign is part of a number literal, also before ^; on a variable it applies after ^.
    {"power_left_assoc", "Dim x: x = 2: Echo 2 ^ 3 ^ 2, -2 ^ 2, -x ^ 2, 2 ^ -1, - 2 ^ 2", "64 4 -4 0.5 4"},
    {"precedence", "Echo 1 + 2 * 3, (1 + 2) * 3, 2 * 3 Mod 4, 7 \\ 2 * 2", "7 9 2 1"},
    {"comparisons", "Echo 1 < 2, 2 <= 2, 3 > 4, 4 >= 5, 1 = 1, 1 <> 1, 1 =< 2, 3 => 4",
     "True True False False True False True False"},
    {"float_text", "Echo 0.1 + 0.2, 1 / 3", "0.3 0.333333333333333"},
    // Integer division and Mod with negatives and rounding of their operands.
    {"intdiv_negative", "Echo 7 \\ 2, -7 \\ 2, 7 \\ -2", "3 -3 -3"},
    {"mod_negative", "Echo 7 Mod 3, -7 Mod 3, 7 Mod -3", "1 -1 1"},
    {"intdiv_rounds_operands", "Echo 5.5 \\ 2, 6.5 Mod 4, 2.5 \\ 1", "3 2 2"},
    // Comparison across types.
    {"compare_numbers", "Echo 1 = 1.0, 2 > 1.5, 1 <> 1", "True True False"},
    {"compare_texts", "Echo \"abc\" < \"abd\", \"a\" = \"A\", \"B\" < \"a\"", "True False True"},
    {"compare_number_text", "Dim n, s: n = 10: s = \"9\": Echo n < s, n = s", "True False"},
    {"compare_empty", "Dim e: Echo e = 0, e = \"\", e < 1", "True True True"},
    {"compare_null", "Echo IsNull(Null = 1), IsNull(Null <> Null)", "True True"},
    {"compare_bool_number", "Echo True = -1, False = 0", "True True"},
    // Logical operators: Boolean on Booleans, bitwise on numbers.
    {"logical_bool", "Echo True And False, True Or False, True Xor True, Not True", "False True False False"},
    {"logical_bitwise", "Echo 5 And 3, 5 Or 3, 5 Xor 3, Not 0, 5 Eqv 3, 5 Imp 3", "1 7 6 -1 -7 -5"},
    {"logical_null", "Echo Null And False, Null Or True, IsNull(Null And True)", "False True True"},
    {"is_operator",
     "Dim a, b: Set a = New C: Set b = a: Echo a Is b, a Is New C, a Is Nothing\nClass C\nEnd Class",
     "True False False"},
    // Conversions and rounding.
    {"round_bankers", "Echo Round(2.5), Round(3.5), Round(-2.5), Round(2.567, 2)", "2 4 -2 2.57"},
    {"cint_rounds", "Echo CInt(\"3.5\"), CInt(2.5), CInt(-3.5), CLng(\"42\")", "4 2 -4 42"},
    {"conversions", "Echo CStr(12.5), CDbl(\"2.25\") * 2, CBool(\"true\"), CBool(0), CByte(255)",
     "12.5 4.5 True False 255"},
    {"int_fix", "Echo Int(-2.5), Fix(-2.5), Int(2.5), Abs(-3), Sgn(-3), Sgn(0)", "-3 -2 2 3 -1 0"},
    {"hex_oct", "Echo Hex(255), Hex(-1), Hex(65536), Oct(8), &HFF, &H10 + 1", "FF FFFF 10000 10 255 17"},
    {"cdate", "Echo CDate(\"1/31/2024\") + 1", "2/1/2024"},
    // Dates.
    {"date_literal", "Echo #1/31/2024#, #1/31/2024 1:02:03 PM#", "1/31/2024 1/31/2024 1:02:03 PM"},
    {"dateadd_month_end", "Echo DateAdd(\"m\", 1, #1/31/2024#), DateAdd(\"yyyy\", 1, #2/29/2024#)",
     "2/29/2024 2/28/2025"},
    {"dateadd_days_hours", "Echo DateAdd(\"d\", -1, #3/1/2024#), DateAdd(\"h\", 25, #1/1/2024#)",
     "2/29/2024 1/2/2024 1:00:00 AM"},
    {"datediff",
     "Echo DateDiff(\"d\", #1/1/2024#, #3/1/2024#), DateDiff(\"m\", #1/31/2024#, #2/1/2024#), "
     "DateDiff(\"yyyy\", #12/31/2023#, #1/1/2024#), DateDiff(\"d\", #3/1/2024#, #1/1/2024#)",
     "60 1 1 -60"},
    {"datediff_time",
     "Echo DateDiff(\"h\", #1/1/2024 11:59:00 PM#, #1/2/2024#), DateDiff(\"n\", #1/1/2024#, #1/1/2024 "
     "1:30:00 AM#)",
     "1 90"},
    {"date_parts",
     "Dim d: d = #1/31/2024 1:02:03 PM#: Echo Year(d), Month(d), Day(d), Hour(d), Minute(d), Second(d), "
     "Weekday(d)",
     "2024 1 31 13 2 3 4"},
    {"dateserial_carries", "Echo DateSerial(2024, 13, 1), DateSerial(2024, 3, 0), TimeSerial(13, 30, 0)",
     "1/1/2025 2/29/2024 1:30:00 PM"},
    {"datepart",
     "Echo DatePart(\"q\", #8/15/2024#), DatePart(\"y\", #2/1/2024#), DatePart(\"w\", #1/31/2024#)",
     "3 32 4"},
    {"names_of_dates", "Echo MonthName(2), MonthName(2, True), WeekdayName(1), WeekdayName(4, True)",
     "February Feb Sunday Wed"},
    {"format_datetime",
     "Dim d: d = #1/31/2024 1:02:03 PM#: Echo FormatDateTime(d, 1), \"|\" & FormatDateTime(d, 2), "
     "FormatDateTime(d, 4)",
     "Wednesday, January 31, 2024 |1/31/2024 13:02"},
    // Texts.
    {"split_join",
     "Echo Join(Split(\"a,b,c\", \",\"), \"-\"), UBound(Split(\"\")), UBound(Split(\"a b  c\"))",
     "a-b-c -1 3"},
    {"split_count", "Dim p: p = Split(\"a,b,c\", \",\", 2): Echo UBound(p), p(1)", "1 b,c"},
    {"text_functions",
     "Echo Mid(\"hello\", 2, 3), Left(\"hello\", 2), Right(\"hello\", 2), Len(\"hello\"), UCase(\"aB\"), "
     "LCase(\"aB\")",
     "ell he lo 5 AB ab"},
    {"instr",
     "Echo InStr(\"hello\", \"l\"), InStr(3, \"hello\", \"l\"), InStr(\"hello\", \"z\"), InStrRev(\"hello\", "
     "\"l\"), InStr(1, \"ABC\", \"b\", 1)",
     "3 3 0 4 2"},
    {"replace",
     "Echo Replace(\"aaa\", \"a\", \"b\"), Replace(\"aaa\", \"a\", \"b\", 2), Replace(\"abab\", \"a\", "
     "\"x\", 1, 1), Replace(\"ABab\", \"a\", \"-\", 1, -1, 1)",
     "bbb bb xbab -B-b"},
    {"trim_space_string",
     "Echo \"[\" & Trim(\"  a  \") & \"]\", \"[\" & LTrim(\" a \") & \"]\", \"[\" & Space(2) & String(3, "
     "\"x\") & \"]\"",
     "[a] [a ] [  xxx]"},
    {"chars",
     "Echo Asc(\"A\"), Chr(66), AscW(ChrW(8364)), StrReverse(\"abc\"), StrComp(\"a\", \"B\"), StrComp(\"a\", "
     "\"A\", 1)",
     "65 B 8364 cba 1 0"},
    {"format_numbers",
     "Echo FormatNumber(1234.5), FormatNumber(-0.5, 1), FormatCurrency(-5), FormatPercent(0.125), "
     "FormatNumber(1234.567, 0)",
     "1,234.50 -0.5 ($5.00) 12.50% 1,235"},
    // Types.
    {"typename_vartype",
     "Dim a(2): Echo TypeName(1), TypeName(1.5), TypeName(\"\"), TypeName(Empty), TypeName(Null), "
     "TypeName(a), VarType(a), VarType(\"x\")",
     "Integer Double String Empty Null Variant() 8204 8"},
    {"is_functions",
     "Echo IsNumeric(\"12.5\"), IsNumeric(\"x\"), IsDate(\"1/31/2024\"), IsEmpty(Empty), IsObject(Nothing), "
     "IsArray(Array())",
     "True False True True True True"},
    // Procedures.
    {"byref_default",
     "Sub Inc(x)\n x = x + 1\nEnd Sub\nDim a: a = 1: Inc a: Echo a: Inc (a): Echo a: Call Inc(a): Echo a",
     "2\n2\n3"},
    {"call_statement_parentheses",
     "Sub Show(a, b)\n Echo a & \"/\" & b\nEnd Sub\nSub One(a)\n Echo a\nEnd Sub\nDim x(1)\nShow (1) + 1, "
     "3\nShow (2), 4\nOne (5) * 2\nx (1) = 7\nEcho x(1)",
     "2/3\n2/4\n10\n7"},
    {"byval_param", "Sub Inc(ByVal x)\n x = x + 1\nEnd Sub\nDim a: a = 1: Inc a: Echo a", "1"},
    {"byval_fixed_array_is_a_resizable_copy",
     "Sub Grow(ByVal x)\n ReDim Preserve x(5): x(5) = 1: Echo UBound(x)\nEnd Sub\nDim a(2): a(0) = 7: Grow "
     "a: Echo UBound(a), a(0)",
     "5\n2 7"},
    {"byref_array_element", "Sub Inc(x)\n x = x + 1\nEnd Sub\nDim a(1): a(1) = 5: Inc a(1): Echo a(1)", "6"},
    {"recursion",
     "Function Fact(n)\n If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\nEnd Function\nEcho Fact(10)",
     "3628800"},
    {"exit_function",
     "Function F(n)\n F = 1\n If n > 0 Then Exit Function\n F = 2\nEnd Function\nEcho F(1), F(0)", "1 2"},
    {"implicit_locals", "Function F()\n y = 3: F = y\nEnd Function\nEcho F(), IsEmpty(y)", "3 True"},
    // Control flow.
    {"if_forms",
     "Dim x: x = 2\nIf x = 1 Then\n Echo \"one\"\nElseIf x = 2 Then\n Echo \"two\"\nElse\n Echo "
     "\"other\"\nEnd If\nIf x > 1 Then Echo \"big\" Else Echo \"small\"",
     "two\nbig"},
    {"select_case",
     "Dim i\nFor Each i In Array(1, 5, 12, \"x\", 100)\nSelect Case i\nCase 1, 2: Echo \"small\"\nCase 3 To "
     "10: Echo \"mid\"\nCase \"x\": Echo \"text\"\nCase Is > 50: Echo \"huge\"\nCase Else: Echo "
     "\"else\"\nEnd Select\nNext",
     "small\nmid\nelse\ntext\nhuge"},
    {"select_case_is",
     "Dim i\nFor Each i In Array(1, 2, 3, 4)\nSelect Case i\nCase Is < 2: Echo \"lt\"\nCase Is = 2: Echo "
     "\"eq\"\nCase Is <> 4: Echo \"ne\"\nCase Is >= 4: Echo \"ge\"\nEnd Select\nNext",
     "lt\neq\nne\nge"},
    {"for_step", "Dim i, s: For i = 10 To 1 Step -3: s = s & i & \",\": Next: Echo s, i", "10,7,4,1, -2"},
    {"for_exit", "Dim i: For i = 1 To 10: If i = 4 Then Exit For\nNext: Echo i", "4"},
    {"do_loops",
     "Dim i: i = 0: Do While i < 3: i = i + 1: Loop: Echo i: Do: i = i - 1: Loop Until i = 0: Echo i: Do "
     "Until i = 2: i = i + 1: Loop: Echo i",
     "3\n0\n2"},
    {"do_exit_while_wend",
     "Dim i: Do: i = i + 1: If i = 5 Then Exit Do\nLoop: Echo i: While i > 0: i = i - 2: Wend: Echo i",
     "5\n-1"},
    {"for_each_array", "Dim x, s: For Each x In Array(1, 2, 3): s = s + x: Next: Echo s", "6"},
    {"line_continuation_comments", "Dim s ' a comment\ns = \"a\" & _\n  \"b\" : Rem another\nEcho s", "ab"},
    {"with_block",
     "Class P\nPublic Name\nEnd Class\nDim obj: Set obj = New P\nWith obj\n.Name = \"n\"\nEcho .Name & "
     "\"!\"\nEnd With",
     "n!"},
    // Arrays.
    {"redim_preserve",
     "Dim a(): ReDim a(2): a(2) = 7: ReDim Preserve a(4): a(4) = 9: Echo UBound(a), a(2), a(4), LBound(a)",
     "4 7 9 0"},
    {"multi_dim", "Dim m(2, 3): m(1, 2) = 5: Echo UBound(m, 1), UBound(m, 2), m(1, 2)", "2 3 5"},
    {"array_copy_is_value", "Dim a, b: a = Array(1, 2): b = a: b(0) = 9: Echo a(0), b(0)", "1 9"},
    {"erase", "Dim a(2): a(0) = 1: Erase a: Echo IsEmpty(a(0)), UBound(a)", "True 2"},
    // Classes.
    {"class_properties",
     "Class Acct\nPrivate m_bal\nPrivate Sub Class_Initialize\n m_bal = 10\nEnd Sub\nPublic Property Get "
     "Balance\n Balance = m_bal\nEnd Property\n"
     "Public Property Let Balance(v)\n If v < 0 Then v = 0\n m_bal = v\nEnd Property\nPublic Function "
     "Add(n)\n m_bal = m_bal + n: Add = m_bal\nEnd Function\nEnd Class\n"
     "Dim a: Set a = New Acct: Echo a.Balance: a.Balance = -5: Echo a.Balance: Echo a.Add(3), TypeName(a)",
     "10\n0\n3 Acct"},
    {"class_default_and_terminate",
     "Class T\nPublic Default Property Get Value\n Value = 42\nEnd Property\nSub Class_Terminate\n Echo "
     "\"bye\"\nEnd Sub\nEnd Class\n"
     "Dim o: Set o = New T: Echo o + 1: Set o = Nothing: Echo \"after\"",
     "43\nbye\nafter"},
    {"terminators_run_at_close",
     "Class T\nPublic Name\nSub Class_Terminate\n Echo \"bye \" & Name\nEnd Sub\nEnd Class\nDim a: Set a = "
     "New T: a.Name = \"a\"\nEcho \"end\"",
     "end\nbye a"},
    {"user_function_overrides_builtin",
     "Function MsgBox(p)\n MsgBox = \"shown \" & p\nEnd Function\nEcho MsgBox(\"x\")", "shown x"},
    {"class_me_and_set_property",
     "Class Node\nPublic Value\nPrivate m_next\nPublic Property Set NextNode(n)\n Set m_next = n\nEnd "
     "Property\nPublic Property Get NextNode\n Set NextNode = m_next\nEnd Property\n"
     "Function Self\n Set Self = Me\nEnd Function\nEnd Class\nDim a, b: Set a = New Node: Set b = New Node: "
     "b.Value = 2: Set a.NextNode = b: Echo a.NextNode.Value, a.Self Is a",
     "2 True"},
    // Errors handled in script.
    {"resume_next_division",
     "On Error Resume Next\nDim x: x = 1 / 0\nEcho Err.Number, Err.Description\nErr.Clear\nEcho Err.Number",
     "11 Division by zero\n0"},
    {"err_raise",
     "On Error Resume Next\nErr.Raise 1000, \"me\", \"custom\"\nEcho Err.Number, Err.Source, "
     "Err.Description\nOn Error GoTo 0\nEcho Err.Number",
     "1000 me custom\n0"},
    {"error_in_callee_resumes_in_caller",
     "Sub Bad\n Dim x: x = 1 / 0\n Echo \"not reached\"\nEnd Sub\nOn Error Resume Next\nBad\nEcho \"next\", "
     "Err.Number",
     "next 11"},
    {"huge_text_is_refused",
     "On Error Resume Next\nDim s: s = Space(2147483647)\nEcho Err.Number, IsEmpty(s): Err.Clear\n"
     "s = String(300000000, \"x\")\nEcho Err.Number, IsEmpty(s)",
     "14 True\n14 True"},
    {"overflow_and_type_mismatch",
     "On Error Resume Next\nDim x: x = CInt(40000): Echo Err.Number: Err.Clear: x = \"a\" * 2: Echo "
     "Err.Number: Err.Clear: x = 0 / 0: Echo Err.Number",
     "6\n13\n6"},
    // Code at run time.
    {"eval_execute",
     "Dim x: Execute \"x = 5\": Echo Eval(\"x * 2\"): ExecuteGlobal \"Function G: G = 7: End Function\": "
     "Echo G()",
     "10\n7"},
    {"execute_sees_locals", "Sub S\n Dim v: v = 1\n Execute \"v = v + 1\"\n Echo v\nEnd Sub\nS", "2"},
    {"const", "Const Rate = 0.5, Name = \"n\": Echo Rate * 4, Name", "2 n"},
    {"option_explicit_ok", "Option Explicit\nDim a: a = 1: Echo a", "1"},
    // Declarations Option Explicit accepts, as Windows does.
    {"option_explicit_dim_in_execute",
     "Option Explicit\nSub T\n Execute \"Dim q : q = 1\"\n Echo q\nEnd Sub\nT", "1"},
    {"option_explicit_redim_declares", "Option Explicit\nReDim r(3): r(1) = 2: Echo UBound(r), r(1)", "3 2"},
};

class Lang : public ::testing::TestWithParam<Case> {};

TEST_P(Lang, PrintsExpected) {
    const Case& c = GetParam();
    RunResult r = RunScript(c.code);
    ASSERT_TRUE(r.errors.empty()) << c.name << ": " << A(r.errors[0].description) << " at line "
                                  << r.errors[0].line;
    EXPECT_EQ(r.output, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Lang, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

struct ErrorCase {
    const char* name;
    const char* code;
    std::int32_t number;
    ULONG line;  // 0-based
    bool compile;
};

const ErrorCase kErrors[] = {
    {"division_by_zero", "Dim x\nx = 1 / 0", 11, 1, false},
    {"undefined_with_option_explicit", "Option Explicit\nDim a\nb = 1", 500, 2, false},
    {"subscript_out_of_range", "Dim a(2)\na(3) = 1", 9, 1, false},
    {"fixed_array_redim", "Dim a(2)\nReDim a(3)", 10, 1, false},
    {"object_required", "Dim x\nx.Foo", 424, 1, false},
    {"member_of_nothing", "Dim x\nSet x = Nothing\nx.Foo", 424, 2, false},
    {"member_missing", "Class C\nEnd Class\nDim o: Set o = New C\no.Nope", 438, 3, false},
    {"wrong_arg_count", "Sub S(a)\nEnd Sub\nS 1, 2", 450, 2, false},
    {"invalid_procedure_call", "Echo Mid(\"a\", 0)", 5, 0, false},
    {"invalid_use_of_null", "Echo CStr(Null)", 94, 0, false},
    {"type_mismatch", "Dim x\nx = \"abc\" - 1", 13, 1, false},
    {"uncaught_raise", "Err.Raise 1234", 1234, 0, false},
    {"expected_end", "If 1 Then\nEcho 1", 1014, 1, true},
    {"unterminated_string", "Echo \"abc", 1033, 0, true},
    {"parens_on_sub_call", "Sub S(a, b)\nEnd Sub\nS(1, 2)", 1044, 2, true},
    {"invalid_exit", "Exit For", 1039, 0, true},
    {"name_redefined", "Dim A\nSub A\nEnd Sub", 1041, 1, true},
    {"variable_named_like_class", "Class Item\nEnd Class\nDim x\nDim item", 1041, 3, true},
    {"array_locked_by_byref_element", "Dim a(): ReDim a(2)\nSub Grow(x)\n ReDim a(10)\nEnd Sub\nGrow a(1)",
     10, 2, false},
    {"array_locked_against_assignment",
     "Dim a: a = Array(1, 2)\nSub Swap(x)\n a = Array(3)\nEnd Sub\nSwap a(0)", 10, 2, false},
    {"stack_overflow", "Sub R\nR\nEnd Sub\nR", 28, 1, false},
    // Arrays past the element limit are refused before any storage is counted or written.
    {"array_elements_wrap", "Dim a(65535, 65535, 65535, 65535)\na(0, 0, 0, 1) = 1", 7, 0, false},
    {"redim_largest_bound", "Dim a()\nReDim a(2147483647)", 7, 1, false},
    {"redim_too_many_elements", "Dim a()\nReDim a(20000, 20000)", 7, 1, false},
    {"dim_negative_bound", "Dim a()\nReDim a(-2)", 9, 1, false},
};

class LangErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LangErrors, ReportsNumberAndLine) {
    const ErrorCase& c = GetParam();
    RunResult r = RunScript(c.code);
    ASSERT_EQ(r.errors.size(), 1u) << c.name;
    EXPECT_TRUE(FAILED(r.hr)) << c.name;
    HRESULT expected = ErrorHResult(c.number);
    if (c.number > 0xFFFF) expected = c.number;
    EXPECT_EQ(r.errors[0].scode, expected) << c.name << ": " << A(r.errors[0].description);
    EXPECT_EQ(r.errors[0].line, c.line) << c.name;
    EXPECT_EQ(r.errors[0].source,
              c.compile ? u"Microsoft VBScript compilation error" : u"Microsoft VBScript runtime error")
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LangErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(LangErrors, DescriptionNamesTheMissingMember) {
    RunResult r = RunScript("Option Explicit\nEcho undefinedThing");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(A(r.errors[0].description), "Variable is undefined: 'undefinedThing'");
    EXPECT_EQ(A(r.errors[0].lineText), "Echo undefinedThing");
}

// Deeply nested text is refused by the compiler instead of overflowing its stack.
TEST(LangErrors, DeepNestingIsRefused) {
    RunResult r = RunScript("Echo " + std::string(5000, '(') + "1" + std::string(5000, ')'));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].scode, ErrorHResult(1001));
    r = RunScript("Echo " + std::string(100, '(') + "1" + std::string(100, ')') + " + " +
                  std::string(3000, '-') + "1");
    ASSERT_EQ(r.errors.size(), 1u);
    std::string deepIfs;
    for (int i = 0; i < 1000; ++i) deepIfs += "If True Then\n";
    r = RunScript(deepIfs);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].scode, ErrorHResult(1001));
    // Long chains of operators, member accesses and calls build deep trees without any nesting.
    std::string plusOnes = "x = 1", members = "Set x = Nothing: y = x", calls = "y = Array(1)";
    for (int i = 0; i < 100000; ++i) plusOnes += " + 1";
    for (int i = 0; i < 5000; ++i) members += ".p", calls += "(0)";
    for (const std::string& text : {plusOnes, members, calls}) {
        r = RunScript(text);
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].scode, ErrorHResult(1001));
        EXPECT_EQ(A(r.errors[0].description), "Out of memory: expression too long or too deeply nested");
    }
}

// Up to the documented depth a chain compiles and runs.
TEST(LangErrors, ChainsWithinTheLimitRun) {
    std::string text = "Echo 0";
    for (int i = 0; i < kMaxExpressionDepth - 10; ++i) text += " + 1";
    RunResult r = RunScript(text);
    ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
    EXPECT_EQ(r.output, std::to_string(kMaxExpressionDepth - 10));
}

TEST(LangErrors, CompileErrorGivesColumnAndRunsNothing) {
    RunResult r = RunScript("Echo 1\nx = (1 + \nEcho 2");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].line, 1u);
    EXPECT_EQ(r.output, "");
}

// Under On Error Resume Next an error in a loop's condition goes on with the statement after the
// condition: after the loop for a condition at its foot, into the body for one at its head. None
// of these may loop for ever; ctest also runs this suite alone under a short time-out.
TEST(LangLoops, AnErrorInALoopConditionNeverLoopsForEver) {
    const Case cases[] = {
        {"loop_while", "Dim x: Do: x = x + 1: Loop While 1 / 0\nEcho x, Err.Number", "1 11"},
        {"loop_until", "Dim x: Do: x = x + 1: Loop Until CInt(\"a\")\nEcho x, Err.Number", "1 13"},
        {"in_a_procedure",
         "Sub P\n  On Error Resume Next\n  Dim i, o: Set o = Nothing\n  Do: i = i + 1: Loop While o.x\n  "
         "Echo i, Err.Number\nEnd Sub\nP",
         "1 424"},
        {"nested",
         "Dim i, j, n\nFor i = 1 To 2\n  Do: j = j + 1: n = n + 1: Loop Until 1 / 0\nNext\nEcho i, n, "
         "Err.Number",
         "3 2 11"},
        {"while_at_the_head",
         "Dim x, s: s = \"a\"\nWhile CInt(s)\n  x = x + 1: s = \"0\"\nWend\nEcho x, Err.Number", "1 13"},
    };
    for (const Case& c : cases) {
        RunResult r = RunScript(std::string("On Error Resume Next\n") + c.code);
        EXPECT_TRUE(r.errors.empty()) << c.name;
        EXPECT_EQ(r.output, c.expected) << c.name;
    }
}

// A host collection walked by For Each through its _NewEnum enumerator.
TEST(LangHost, ForEachOverComCollection) {
    auto* coll = new FakeObject();
    coll->addNewEnum([] {
        return static_cast<IUnknown*>(
            new FakeEnum({Value::Long(1), Value::String(u"two"), Value::Double(3.5)}));
    });
    RunResult r =
        RunScript("Dim x, s: For Each x In Coll: s = s & TypeName(x) & \":\" & x & \" \": Next: Echo s",
                  {{u"Coll", coll}});
    coll->Release();
    ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
    EXPECT_EQ(r.output, "Long:1 String:two Double:3.5 ");
}

// Variables passed to host methods go by reference, so a host out-parameter changes them.
TEST(LangHost, HostMethodWritesByRefArgument) {
    auto* obj = new FakeObject();
    obj->add(u"Fill", [](std::vector<VARIANT*>& args, VARIANT*, WORD) {
        if (args.size() != 1 || args[0]->vt != (VT_BYREF | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
        VariantClear(args[0]->pvarVal);
        args[0]->pvarVal->vt = VT_I4;
        args[0]->pvarVal->lVal = 99;
        return S_OK;
    });
    RunResult r = RunScript("Dim v: Obj.Fill v: Echo v, TypeName(v)", {{u"Obj", obj}});
    obj->Release();
    ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
    EXPECT_EQ(r.output, "99 Long");
}

// Arrays cross the boundary as SAFEARRAYs, both ways.
TEST(LangHost, ArraysCrossAsSafeArrays) {
    auto* obj = new FakeObject();
    obj->add(u"Names", [](std::vector<VARIANT*>&, VARIANT* r, WORD) {
        SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 1, 2);
        LONG i = 1;
        BSTR a = SysAllocString(u"ann"), b = SysAllocString(u"bob");
        SafeArrayPutElement(sa, &i, a);
        i = 2;
        SafeArrayPutElement(sa, &i, b);
        SysFreeString(a);
        SysFreeString(b);
        r->vt = VT_ARRAY | VT_BSTR;
        r->parray = sa;
        return S_OK;
    });
    obj->add(u"Count", [](std::vector<VARIANT*>& a, VARIANT* r, WORD) {
        VARIANT* v = a.at(0);
        if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
        if (v->vt != (VT_ARRAY | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
        LONG lb = 0, ub = 0;
        SafeArrayGetLBound(v->parray, 1, &lb);
        SafeArrayGetUBound(v->parray, 1, &ub);
        r->vt = VT_I4;
        r->lVal = ub - lb + 1;
        return S_OK;
    });
    RunResult r = RunScript(
        "Dim n, x, s: n = Obj.Names: For Each x In n: s = s & x & \" \": Next\n"
        "Echo LBound(n), UBound(n), s & Obj.Count(Array(1, 2, 3)), Obj.Count(Split(\"a b\"))",
        {{u"Obj", obj}});
    obj->Release();
    ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
    EXPECT_EQ(r.output, "1 2 ann bob 3 2");
}

// A failing host call is a runtime error; its EXCEPINFO or HRESULT becomes Err.
TEST(LangHost, FailingHostCallBecomesErr) {
    auto* obj = new FakeObject();
    obj->add(u"Fail", [](std::vector<VARIANT*>&, VARIANT*, WORD) { return E_FAIL; });
    obj->add(u"Bad", [](std::vector<VARIANT*>&, VARIANT*, WORD) { return E_INVALIDARG; });
    RunResult r = RunScript(
        "On Error Resume Next\nObj.Fail\nEcho Hex(Err.Number), Err.Description\nErr.Clear\nObj.Bad\nEcho "
        "Err.Number\nObj.Missing\nEcho Err.Number",
        {{u"Obj", obj}});
    obj->Release();
    ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
    EXPECT_EQ(r.output, "80004005 Unspecified error\n5\n438");
}

// A failure code a host call answers is the language's own error number where it has one.
TEST(LangHost, FailureCodesBecomeTheLanguagesErrors) {
    struct Mapped {
        HRESULT hr;
        const char* number;
    };
    const Mapped kCodes[] = {
        {static_cast<HRESULT>(0x80004001), "445"},          // not implemented
        {static_cast<HRESULT>(0x80020004), "448"},          // named argument not found
        {static_cast<HRESULT>(0x80070005), "70"},           // access denied
        {static_cast<HRESULT>(0x80040154), "429"},          // class not registered
        {static_cast<HRESULT>(0x80030002), "432"},          // file not found
        {static_cast<HRESULT>(0x800A00AA), "170"},          // the language's own facility
        {static_cast<HRESULT>(0x80080008), "-2146959352"},  // no error of the language: as it is
    };
    for (const Mapped& m : kCodes) {
        auto* obj = new FakeObject();
        HRESULT hr = m.hr;
        obj->add(u"Fail", [hr](std::vector<VARIANT*>&, VARIANT*, WORD) { return hr; });
        RunResult r = RunScript("On Error Resume Next\nObj.Fail\nEcho Err.Number", {{u"Obj", obj}});
        obj->Release();
        ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
        EXPECT_EQ(r.output, m.number) << std::hex << m.hr;
    }
}

// Host members may be named like the language's keywords: after a dot a word is a member's name.
TEST(LangHost, MemberNamedLikeAKeyword) {
    auto* obj = new FakeObject();
    for (const char16_t* n : {u"rem", u"select", u"end"})
        obj->add(n, [n](std::vector<VARIANT*>&, VARIANT* r, WORD) {
            r->vt = VT_BSTR;
            r->bstrVal = SysAllocString(n);
            return S_OK;
        });
    RunResult r = RunScript("Echo Obj.Rem, Obj.Select, Obj.End ' and a comment", {{u"Obj", obj}});
    obj->Release();
    ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
    EXPECT_EQ(r.output, "rem select end");
}

// A For Each over a host collection that runs to its end leaves its variable Empty.
TEST(LangHost, ForEachOverACollectionEndsEmpty) {
    auto* coll = new FakeObject();
    coll->addNewEnum([] { return static_cast<IUnknown*>(new FakeEnum({Value::Long(1), Value::Long(2)})); });
    RunResult r = RunScript(
        "Dim x, n: For Each x In Coll: n = n + x: Next: Echo n, TypeName(x)\n"
        "For Each x In Coll: If x = 2 Then Exit For\nNext: Echo x",
        {{u"Coll", coll}});
    coll->Release();
    ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
    EXPECT_EQ(r.output, "3 Empty\n2");
}

// A fixed array passed by reference to a host method keeps its elements' changes and stays
// fixed: ReDim refuses it afterwards as before.
TEST(LangHost, FixedArrayStaysFixedThroughAHostCall) {
    auto* obj = new FakeObject();
    obj->add(u"Touch", [](std::vector<VARIANT*>& args, VARIANT*, WORD) {
        VARIANT* v = args.at(0);
        if (v->vt != (VT_BYREF | VT_VARIANT) || v->pvarVal->vt != (VT_ARRAY | VT_VARIANT))
            return DISP_E_TYPEMISMATCH;
        LONG i = 0;
        VARIANT e;
        e.vt = VT_I4;
        e.lVal = 42;
        return SafeArrayPutElement(v->pvarVal->parray, &i, &e);
    });
    RunResult r =
        RunScript("Dim a(3): Obj.Touch a\nOn Error Resume Next\nReDim a(5)\nEcho a(0), Err.Number, UBound(a)",
                  {{u"Obj", obj}});
    obj->Release();
    ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
    EXPECT_EQ(r.output, "42 10 3");
}

using vosk::test::NamedType;

// An object of a named type (or of none) whose members answer their own dispatch numbers and
// which counts the name lookups it is asked.
class Typed final : public DispatchObject<Typed> {
public:
    Typed(ITypeInfo* type, std::map<std::u16string, DISPID> ids) : type_(type), ids_(std::move(ids)) {}
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        *pp = type_;
        if (!type_) return E_NOTIMPL;
        type_->AddRef();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        ++lookups;
        auto it = ids_.find(Lower(std::u16string_view(names[0], vosk::OleStrLen(names[0]))));
        if (it == ids_.end()) return DISP_E_UNKNOWNNAME;
        ids[0] = it->second;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) override {
        if (r) {
            r->vt = VT_I4;
            r->lVal = id;
        }
        return S_OK;
    }
    int lookups = 0;

private:
    ITypeInfo* type_;
    std::map<std::u16string, DISPID> ids_;
};

// A member-access site asks for the member's dispatch number once per type of object it meets;
// an object without type information is asked every time.
TEST(LangHost, CallSitesAskForDispatchNumbersOncePerType) {
    NamedType first, second;
    auto* a = new Typed(&first, {{u"amount", 1}});
    auto* a2 = new Typed(&first, {{u"amount", 1}});
    auto* b = new Typed(&second, {{u"amount", 7}});
    auto* u = new Typed(nullptr, {{u"amount", 9}});
    RunResult r = RunScript(
        "Dim i, s, o, t\nFor i = 1 To 100: s = s + A.Amount: Next\nEcho s\n"
        "For Each o In Array(A, A2, B, A, U, U): t = t & o.Amount & \" \": Next: Echo t",
        {{u"A", a}, {u"A2", a2}, {u"B", b}, {u"U", u}});
    ASSERT_TRUE(r.errors.empty()) << A(r.errors[0].description);
    EXPECT_EQ(r.output, "100\n1 1 7 1 9 9 ");
    EXPECT_EQ(a->lookups, 3);  // the loop's site once; the For Each site at its first and fourth object
    EXPECT_EQ(a2->lookups, 0);
    EXPECT_EQ(b->lookups, 1);
    EXPECT_EQ(u->lookups, 2);
    for (Typed* t : {a, a2, b, u}) t->Release();
    EXPECT_EQ(first.refs, 1);  // the compiled script let go of the types it held
    EXPECT_EQ(second.refs, 1);
}

// Conformance scripts: files of "Call ok(expr, text)" lines.
class Conformance : public ::testing::TestWithParam<const char*> {};

TEST_P(Conformance, AllChecksPass) {
    std::ifstream in(std::string(VOSK_SCRIPT_TEST_DIR) + "/" + GetParam());
    ASSERT_TRUE(in) << GetParam();
    std::stringstream ss;
    ss << in.rdbuf();
    int checks = 0;
    std::vector<std::string> failures;
    auto* t = new FakeObject();
    t->add(u"ok", [&](std::vector<VARIANT*>& args, VARIANT*, WORD) {
        ++checks;
        Value cond = FromVariant(args[0]);
        if (cond.vt != VT_BOOL || !cond.b) failures.push_back(VariantText(args[1]));
        return S_OK;
    });
    FakeSite site;
    site.items[u"t"] = t;
    IActiveScript* engine = nullptr;
    CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine));
    IActiveScriptParse* parse = nullptr;
    engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    engine->SetScriptSite(&site);
    parse->InitNew();
    engine->AddNamedItem(u"T", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    std::u16string text = U(ss.str());
    parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    engine->Close();
    parse->Release();
    engine->Release();
    t->Release();
    for (const auto& e : site.errors) ADD_FAILURE() << "line " << e.line + 1 << ": " << A(e.description);
    for (const auto& f : failures) ADD_FAILURE() << f;
    EXPECT_GT(checks, 20);
}

INSTANTIATE_TEST_SUITE_P(Files, Conformance, ::testing::Values("lang.vbs", "builtins.vbs", "objects.vbs", "windows.vbs"));

}  // namespace
}  // namespace vosk::script::test
