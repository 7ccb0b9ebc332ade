' Built-in functions, one rule per line: Call ok(condition, "what it shows").

' Conversions
Call ok(CInt("3.5") = 4 And CInt(4.5) = 4, "CInt rounds half to even")
Call ok(CLng(-2.5) = -2, "CLng rounds half to even")
Call ok(CDbl("1e3") = 1000, "CDbl of exponent text")
Call ok(CStr(True) = "True" And CStr(False) = "False", "CStr of Booleans")
Call ok(CStr(1.5) = "1.5" And CStr(-0.25) = "-0.25", "CStr of doubles")
Call ok(CStr(100000000000000) = "100000000000000", "CStr keeps 15 digits")
Call ok(CBool("False") = False And CBool(2) = True, "CBool")
Call ok(CDate("2024-01-31") = #1/31/2024#, "CDate of ISO text")
Call ok(CCur("1.23456") = 1.2346, "CCur keeps four decimals")
Call ok(TypeName(CSng(1)) = "Single", "CSng")

' Tests
Call ok(IsNumeric("  12 "), "IsNumeric with blanks")
Call ok(Not IsNumeric(""), "IsNumeric of empty text")
Call ok(IsNumeric(Empty), "IsNumeric of Empty")
Call ok(Not IsNumeric(Null), "IsNumeric of Null")
Call ok(IsDate(#1/1/2000#) And Not IsDate("hello"), "IsDate")
Call ok(VarType(Null) = vbNull And VarType(Empty) = vbEmpty, "VarType Null and Empty")
Call ok(VarType(Array()) = vbArray + vbVariant, "VarType of an array")
Call ok(TypeName(Nothing) = "Nothing", "TypeName(Nothing)")

' Texts
Call ok(Len("") = 0 And IsNull(Len(Null)), "Len")
Call ok(Mid("abcdef", 3) = "cdef" And Mid("abc", 5) = "", "Mid without length and past the end")
Call ok(Left("abc", 10) = "abc" And Right("abc", 10) = "abc", "Left and Right beyond the length")
Call ok(InStr("abc", "") = 1, "InStr of empty text")
Call ok(IsNull(InStr(Null, "a")), "InStr of Null")
Call ok(InStrRev("a.b.c", ".") = 4 And InStrRev("a.b.c", ".", 3) = 2, "InStrRev")
Call ok(Replace("Hello", "L", "_", 1, -1, vbTextCompare) = "He__o", "Replace ignoring case")
Call ok(UBound(Split("a", ",")) = 0, "Split without delimiter in the text")
Call ok(Join(Array("a", "b")) = "a b", "Join with the default delimiter")
Call ok(Join(Split("1|2|3", "|"), "+") = "1+2+3", "Split and Join")
Call ok(Join(Filter(Array("apple", "pear", "grape"), "ap"), ",") = "apple,grape", "Filter keeps matches")
Call ok(Join(Filter(Array("apple", "pear", "grape"), "AP", False, vbTextCompare), ",") = "pear", "Filter drops matches")
Call ok(UBound(Filter(Array("a"), "z")) = -1, "Filter without matches")
Call ok(RGB(1, 2, 3) = &H30201, "RGB")
Call ok(StrComp("abc", "abd") = -1 And StrComp("b", "a") = 1, "StrComp")
Call ok(IsNull(StrComp(Null, "a")), "StrComp with Null")
Call ok(UCase("straße") = "STRAßE", "UCase leaves ß")
Call ok(Chr(128) = ChrW(8364), "Chr uses Windows-1252")
Call ok(Asc(ChrW(8364)) = 128, "Asc uses Windows-1252")
Call ok(String(2, 65) = "AA", "String with a character code")
Call ok(Space(0) = "", "Space(0)")
Call ok(FormatNumber(0.5, 2, 0) = ".50", "FormatNumber without leading zero")
Call ok(FormatNumber(-3, 0, , -1) = "(3)", "FormatNumber with parentheses")
Call ok(FormatNumber(1234567.891, 2, , , 0) = "1234567.89", "FormatNumber without grouping")
Call ok(FormatCurrency(1234.5) = "$1,234.50", "FormatCurrency")
Call ok(FormatPercent(0.5, 0) = "50%", "FormatPercent")
Call ok(vbCrLf = Chr(13) & Chr(10) And vbTab = Chr(9), "text constants")

' Numbers
Call ok(Round(1.005, 2) = 1 Or Round(1.005, 2) = 1.01, "Round to two places")
Call ok(Round(0.5) = 0 And Round(1.5) = 2, "Round half to even")
Call ok(Round(-1.5) = -2, "Round of negative half")
Call ok(Int(-0.5) = -1 And Fix(-0.5) = 0, "Int and Fix")
Call ok(Sqr(16) = 4, "Sqr")
Call ok(Abs(-2.5) = 2.5 And IsNull(Abs(Null)), "Abs")
Call ok(Hex(CLng(-1)) = "FFFFFFFF", "Hex of a negative Long")
Call ok(Oct(-1) = "177777", "Oct of a negative Integer")
Dim r
r = Rnd
Call ok(r >= 0 And r < 1, "Rnd is in [0, 1)")
Call ok(Rnd(0) = r, "Rnd(0) repeats the last number")
Call ok(Exp(0) = 1 And Log(1) = 0, "Exp and Log")

' Dates
Call ok(DateAdd("q", 1, #11/30/2023#) = #2/29/2024#, "DateAdd quarter clamps the day")
Call ok(DateAdd("ww", 2, #1/1/2024#) = #1/15/2024#, "DateAdd weeks")
Call ok(DateAdd("n", 90, #1/1/2024#) = #1/1/2024 1:30:00 AM#, "DateAdd minutes")
Call ok(DateAdd("s", -1, #1/1/2024#) = #12/31/2023 11:59:59 PM#, "DateAdd seconds backwards")
Call ok(DateDiff("q", #12/31/2023#, #1/1/2024#) = 1, "DateDiff quarters")
Call ok(DateDiff("ww", #1/6/2024#, #1/7/2024#) = 1, "DateDiff weeks counts Sundays")
Call ok(DateDiff("w", #1/1/2024#, #1/15/2024#) = 2, "DateDiff w counts whole weeks")
Call ok(DateDiff("s", #1/1/2024#, #1/1/2024 0:01:00#) = 60, "DateDiff seconds")
Call ok(DatePart("ww", #1/1/2024#) = 1, "DatePart week of year")
Call ok(DateSerial(24, 1, 1) = #1/1/2024#, "two-digit years are 2000s up to 29")
Call ok(DateSerial(99, 1, 1) = #1/1/1999#, "two-digit years from 30 are 1900s")
Call ok(DateValue("1/31/2024 10:00 AM") = #1/31/2024#, "DateValue drops the time")
Call ok(TimeValue("1/31/2024 10:00 AM") = #10:00:00 AM#, "TimeValue drops the date")
Call ok(Weekday(#1/31/2024#, vbMonday) = 3, "Weekday from Monday")
Call ok(Year(Now) >= 2024, "Now")
Call ok(Date = Int(Now) Or Date = Int(Now) - 1, "Date is today")
Call ok(Time < 1, "Time is a time of day")
Call ok(Timer >= 0 And Timer < 86400, "Timer")
Call ok(IsNull(Year(Null)), "Year of Null")

' Arrays
Call ok(UBound(Array()) = -1, "empty Array")
Dim m(3, 4)
Call ok(UBound(m) = 3 And UBound(m, 2) = 4 And LBound(m, 2) = 0, "bounds of each dimension")

' Code at run time
Dim v
v = 2
Call ok(Eval("v + 1") = 3, "Eval sees globals")
Execute "v = v * 10"
Call ok(v = 20, "Execute")
ExecuteGlobal "Dim madeGlobal : madeGlobal = 7"
Call ok(madeGlobal = 7, "ExecuteGlobal declares globals")
Call ok(ScriptEngine = "VBScript" And ScriptEngineMajorVersion = 5, "ScriptEngine")
Call ok(MsgBox("no screen") = vbOK, "MsgBox answers OK without a handler")
