' Where Windows' engine answers otherwise than a reading of the language reference would
' suggest, one rule per line with Windows' own answer: Call ok(condition, "what it shows").
Dim s, x, y, n, o, a

' Before any Rnd, Rnd(0) repeats the number of the starting seed
Call ok(Rnd(0) = 327680 / 16777216, "Rnd(0) before any Rnd")

' A text next to a number literal compares as a number; a Boolean and a text compare as texts
s = "0"
Call ok((s > 30) = False, "text variable against a number literal: numbers")
Call ok(("42" = 42) = True, "text literal against a number literal")
Call ok(("True" = True) = True, "Boolean against a text: texts")
n = 10: s = "9"
Call ok((n < s) = True, "between two variables a number is less than a text")
Select Case "5"
    Case 5: x = "number"
    Case Else: x = "text"
End Select
Call ok(x = "number", "Select Case against a number literal")

' A function's result compares as a variable does: the number is less than any text
s = "100": n = 1000
Call ok((s > n) = True And (s > CLng(n)) = True, "a text against a function's number")
' A text literal keeps its type: the number beside it compares as its text
Dim n10: n10 = 10
Call ok(("010" = n10) = False And ("10" = n10) = True, "a text literal against a number variable: texts")
Call ok(("10" > CDbl(5)) = False And (Len("ab") > "") = True, "a text literal against a function's number: texts")
Call ok((CDbl(5) < "10") = False And ("5" = CInt(5)) = True, "either side of the operator")
' A number literal beside a text literal that is no number is a type mismatch; beside a variable
' it is not
On Error Resume Next
x = ("abc" = 5)
Call ok(Err.Number = 13, """abc"" = 5 is 13")
Err.Clear
s = "abc"
x = (s = 5)
Call ok(Err.Number = 0 And x = False, "a text variable that is no number against a number literal")
Err.Clear
On Error GoTo 0

' The text-and-number rule by the kind of each operand: only a literal written as it stands
' (perhaps in parentheses) keeps its type; a negated literal is an expression, and a Const, a
' variable, a function's result and a Select Case subject compare as variables do. Each row is a
' comparison and what it gives, or the error it raises.
Const cAbc = "abc", cTen = 10
Dim sAbc, picked: sAbc = "abc"
Function Outcome(text)
    On Error Resume Next
    Dim v: v = Eval(text)
    If Err.Number <> 0 Then Outcome = "error " & Err.Number Else Outcome = CStr(v)
End Function
Function SelectOutcome(subject, caseList)
    On Error Resume Next
    picked = "none"
    Execute "Select Case " & subject & vbCrLf & "Case " & caseList & ": picked = ""hit""" & vbCrLf & "End Select"
    If Err.Number <> 0 Then SelectOutcome = "error " & Err.Number Else SelectOutcome = picked
End Function
Dim cmpCase
For Each cmpCase In Array( _
        Array("""abc"" = 5", "error 13"), Array("(""abc"") = 5", "error 13"), Array("""42"" = 42", "True"), _
        Array("""abc"" = -5", "False"), Array("Not (""abc"" = -5)", "True"), Array("""-5"" = -5", "True"), _
        Array("-5 < ""abc""", "True"), Array("cAbc = 5", "False"), Array("""10"" = cTen", "True"), _
        Array("sAbc = 5", "False"), Array("sAbc = -5", "False"), Array("CStr(""abc"") = 5", "False"), _
        Array("""010"" = CInt(10)", "False"))
    Call ok(Outcome(cmpCase(0)) = cmpCase(1), cmpCase(0) & " gives " & cmpCase(1) & ", not " & Outcome(cmpCase(0)))
Next
For Each cmpCase In Array( _
        Array("3", """test""", "none"), Array("3", """test"", 3", "hit"), Array("""abc""", "5", "none"), _
        Array("sAbc", "5", "none"), Array("""5""", "5", "hit"), Array("10", """10""", "hit"), _
        Array("10", """010""", "none"), Array("-5", """-5""", "hit"), Array("cAbc", "5", "none"), _
        Array("3", """test"" To ""zzz""", "none"), Array("3", "Is < ""test""", "hit"))
    Call ok(SelectOutcome(cmpCase(0), cmpCase(1)) = cmpCase(2), "Select Case " & cmpCase(0) & " / Case " & _
            cmpCase(1) & " gives " & cmpCase(2) & ", not " & SelectOutcome(cmpCase(0), cmpCase(1)))
Next
x = False
Select Case 3
    Case "test": x = "text"
    Case 0, False, 2 + 1: x = True
End Select
Call ok(x = True, "Select Case 3 passes over Case ""test"" without an error")

' Empty is "" next to a text and 0 next to a number
Dim e
Call ok(e = "" And e = 0 And e < "a" And Not (e = "0") And e < 1, "Empty against texts and numbers")
Call ok(IsNull(e = Null) And IsNull(Null = "a"), "Null against anything is Null")

' Result types of the logical operators
Call ok(TypeName(Not e) = "Long" And (Not e) = -1, "Not Empty is a Long")
Call ok(TypeName(e Or 1) = "Long" And TypeName(e And CByte(1)) = "Long", "Empty in And and Or gives a Long")
Call ok(TypeName(Empty And Empty) = "Long", "Empty And Empty is Long")
Call ok(TypeName(CByte(0) Imp Null) = "Byte" And (CByte(0) Imp Null) = 255, "Byte Imp Null is Byte")
Call ok(TypeName(CByte(0) And Null) = "Byte", "Byte And Null is Byte")
Call ok(TypeName(CByte(255) Imp Null) = "Byte" And (CByte(255) Imp Null) = 255, "x Imp Null has every bit of x's type set")
Call ok((True Imp Null) = True And (False Imp Null) = True And (Null Imp True) = True And IsNull(Null Imp False), _
        "Imp with Null: True, True, True and Null")
Call ok(TypeName(CByte(255) Or Null) = "Byte" And IsNull(CByte(1) Or Null) And (True Or Null) = True, _
        "Or with Null: a side with every bit set decides it")

' Literals and conversions
Call ok(&hffff& = 65535 And TypeName(&hffFF&) = "Long", "a trailing & makes a hex literal Long")
Call ok(&hffff = -1, "without it the literal is an Integer")
Call ok(TypeName(&h10&) = "Integer" And TypeName(&h7FFF&) = "Integer" And TypeName(&h8000&) = "Long", _
        "with it a value an Integer holds stays an Integer")
Call ok(TypeName(Round(True)) = "Boolean", "Round of a Boolean stays Boolean")
Call ok(CSng(0.1) = 0.1, "a Single meets a Double at Single precision")
Call ok(-3^2 = 9, "-3^2 is 9")
Call ok(CBool("#TRUE#") And Not CBool("#False#"), "CBool reads #TRUE# and #FALSE#")
Call ok(CByte(True) = 255, "CByte(True) is 255")
Dim hi: hi = "i"
Call ok("x" &hi = "xi", """x"" &hi is a concatenation")

' A statement call whose first argument begins with a parenthesis
Sub Show(v)
    y = v
End Sub
Show(10) + 5
Call ok(y = 15, "S(10) + 5 passes (10) + 5")
Show(2) * (3)
Call ok(y = 6, "S(2) * (3) passes (2) * (3)")

' On Error Resume Next: an error in a block's header enters the block
On Error Resume Next
x = False
If 1 / 0 = 1 Then x = True
Call ok(x = True And Err.Number = 11, "If: the Then branch runs")
Err.Clear
x = 0
If False Then
    x = 1
ElseIf CInt("a") Then
    x = 2
End If
Call ok(x = 2, "ElseIf: its branch runs")
x = 0
Do While 1 / 0
    x = x + 1
    If x = 3 Then Exit Do
Loop
Call ok(x = 3, "Do While: the loop runs")
x = ""
Select Case 1 / 0
    Case 1: x = "first"
    Case Else: x = "else"
End Select
Call ok(x = "" And Err.Number = 11, "Select Case: the whole Select is passed over")
Err.Clear
x = 0
For n = 1 To 1 / 0
    x = x + 1
Next
Call ok(x = 1 And Err.Number = 92, "For: the body runs once, then 92")
Err.Clear
x = 0
For Each n In 1 / 0
    x = x + 1
Next
Call ok(x = 1 And Err.Number = 451, "For Each: the body runs once, then 451")
Err.Clear
x = 0
With 1 / 0
    x = 1
End With
Call ok(x = 1 And Err.Number = 11, "With: the body runs")
Err.Clear
x = 0
Do
    x = x + 1
Loop While 1 / 0
Call ok(x = 1 And Err.Number = 11, "Loop While: an error in the condition leaves the loop")
Err.Clear
x = 0
Do
    x = x + 1
Loop Until CInt("a")
Call ok(x = 1 And Err.Number = 13, "Loop Until: an error in the condition leaves the loop")
Err.Clear
x = 0: s = "a"
While CInt(s)
    x = x + 1: s = "0"
Wend
Call ok(x = 1 And Err.Number = 13, "While: the body runs, then the condition is read again")
Err.Clear
x = 0: s = "a"
Do Until CInt(s) = 0
    x = x + 1: s = "0"
Loop
Call ok(x = 1 And Err.Number = 13, "Do Until: the body runs, then the condition is read again")
Err.Clear
On Error GoTo 0

' Error numbers, sources and the Err object
On Error Resume Next
Set o = Nothing
o.P = 1
Call ok(Err.Number = 424, "a property put on Nothing is 424")
Err.Clear
o.M
Call ok(Err.Number = 424, "a method call on Nothing is 424")
Err.Clear
x = o.P
Call ok(Err.Number = 424, "a property read of Nothing is 424")
Err.Clear
Set o = New NoSuchClass
Call ok(Err.Number = 506, "New of a class nobody declared is 506")
Err.Clear
x = 0
With o
    x = .P
End With
Call ok(Err.Number = 424, "a member of a With on Nothing is 424")
Err.Clear
ExecuteGlobal "Option Explicit" & vbCrLf & "Set o = New NoSuchClass"
Call ok(Err.Number = 500, "under Option Explicit New of a class nobody declared is 500")
Err.Clear
ExecuteGlobal "Option Explicit" & vbCrLf & "Erase undeclaredArray"
Call ok(Err.Number = 500, "under Option Explicit Erase of an undeclared name is 500")
Err.Clear
a = Array(1, 2)
a(0)(0) = 5
Call ok(Err.Number = 13, "an element of an array element that is no array is 13")
Err.Clear
Dim fixedArr(3)
ReDim fixedArr("abc")
Call ok(Err.Number = 10, "ReDim of a fixed array is 10 before its bounds are read")
Err.Clear
Class HoldsScalar
    Public publicProp
End Class
Set o = New HoldsScalar
o.publicProp = 5
x = o.publicProp(0)
Call ok(Err.Number = 438, "arguments to an object's field that holds a number are 438")
Err.Clear
x = 0
With 5
    x = 1
End With
Call ok(x = 1 And Err.Number = 424, "With on a number is 424, and the body runs")
Err.Clear
Call CInt("")
Call ok(Err.Number = 13, "a conversion as a statement raises its own error first: CInt("""") is 13")
Err.Clear
Call CInt(70000)
Call ok(Err.Number = 6, "CInt(70000) as a statement is 6")
Err.Clear
Call CLng(Null)
Call ok(Err.Number = 94, "CLng(Null) as a statement is 94")
Err.Clear
x = CDbl("")
Call ok(Err.Number = 13, "CDbl("""") is 13")
Err.Clear
x = CByte(300)
Call ok(Err.Number = 6, "CByte(300) is 6")
Err.Clear
x = CBool(Null)
Call ok(Err.Number = 94, "CBool(Null) is 94")
Err.Clear
x = InStr(2, "ab", "a", 10)
Call ok(Err.Number = 5, "a compare mode other than 0 or 1 is 5")
Err.Clear
x = StrComp("a", "b", 3)
Call ok(Err.Number = 5, "StrComp checks its compare mode")
Err.Clear
x = Sgn(Null)
Call ok(Err.Number = 94, "Sgn(Null) is 94")
Err.Clear
x = FormatNumber(Null)
Call ok(Err.Number = 13, "FormatNumber(Null) is 13")
Err.Clear
Call CInt(1)
Call ok(Err.Number = 458, "a conversion function called as a statement is 458")
Err.Clear
a = CStr(Null)
Call ok(Err.Source = "Microsoft VBScript runtime error", "the engine's errors name their source")
Err.Clear
Err.Raise 1, "s", "d", "f.chm", 7
Call ok(Err.HelpFile = "f.chm" And Err.HelpContext = 7 And Err.Source = "s", "Err.Raise keeps help file and context")
Err.Clear
Err.Raise 1000, "first source", "first text", "first.chm", 3
Err.Raise 1001
Call ok(Err.Number = 1001 And Err.Source = "first source" And Err.Description = "first text" And _
        Err.HelpFile = "first.chm", "Err.Raise takes what it is not given from the error Err holds")
Err.Clear
Err.Raise 1002
Call ok(Err.Source = "Microsoft VBScript runtime error" And Err.HelpFile = "", "after Err.Clear the defaults")
Err.Clear
x = Eval(Null)
Call ok(Err.Number = 0 And IsNull(x), "Eval(Null) is Null")
Err.Clear
Execute 42
Call ok(Err.Number = 13, "Execute of a number is 13")
Err.Clear
Set x = GetRef(123)
Call ok(Err.Number = 13, "GetRef of a number is 13")
Err.Clear
x = RGB(-1, 0, 0)
Call ok(Err.Number = 5, "RGB of a negative part is 5")
Err.Clear
x = RGB(300, 0, 0)
Call ok(Err.Number = 0 And x = 255, "RGB of a part past 255 takes 255")
Err.Clear
x = Split("a b", " ", -2)
Call ok(Err.Number = 5, "Split of a count below -1 is 5")
Err.Clear
x = Eval("1 +")
Call ok(Err.Number = 1002 And Err.Source = "Microsoft VBScript compilation error" And _
        Err.Description = "Syntax error", "Eval of a text that stops before an operand")
Err.Clear
x = Eval("1 + )")
Call ok(Err.Number = 1023, "Eval of a text with a misplaced token: an expression is expected")
Err.Clear
x = Eval("Dim q")
Call ok(Err.Number = 1002 And Err.Description = "Syntax error", "Eval of a statement is a syntax error")
Err.Clear
Execute "x = "
Call ok(Err.Number = 1002 And Err.Description = "Syntax error", "Execute of a text that stops before an operand")
Err.Clear
ExecuteGlobal 42
Call ok(Err.Number = 13, "ExecuteGlobal of a number is 13")
Err.Clear
ExecuteGlobal Null
Call ok(Err.Number = 13, "ExecuteGlobal of Null is 13")
Err.Clear
Class StatementText
    Public Default Property Get Text
        Text = "picked = ""by default"""
    End Property
End Class
picked = ""
Execute New StatementText
Call ok(Err.Number = 0 And picked = "by default", "Execute of an object runs its default value's text")
Err.Clear
picked = ""
ExecuteGlobal New StatementText
Call ok(Err.Number = 0 And picked = "by default", "ExecuteGlobal of an object runs its default value's text")
Err.Clear
Class LetOnly
    Public Property Let Value(v)
    End Property
End Class
Set o = New LetOnly
Set o.Value = Nothing
Call ok(Err.Number = 438, "Set of a property that has only a Let is 438")
Err.Clear
Set o = New HoldsScalar
o.publicProp(0) = 5
Call ok(Err.Number = 438, "an element assigned of an object's field that holds a number is 438")
Err.Clear
x = Randomize(1)
Call ok(Err.Number = 13, "the value of Randomize, which has none, is 13")
Err.Clear
Err.Raise &H10000&
Call ok(Err.Number = 5, "Err.Raise of a number past 16 bits that is no failure code is 5")
Err.Clear
Err.Raise &H8007000E&
Call ok(Err.Number = 7 And Err.Description = "Out of memory" And Err.Source = "Microsoft VBScript runtime error", _
        "Err.Raise of a failure code raises the error it stands for, with that error's text")
Err.Clear
ExecuteGlobal "Option Explicit" & vbCrLf & "q = undeclaredHere"
Call ok(Err.Number = 500 And Err.Description = "Variable is undefined", "Err.Description leaves out the name")
Err.Clear
x = LBound(Array(1), 1, 2)
Call ok(Err.Number = 450 And Err.Description = "Wrong number of arguments or invalid property assignment", _
        "a built-in called with too many arguments is 450, its name left out of Err.Description")
Err.Clear
Select Case 2
    Case 1: x = "one"
    Case 1 / 0: x = "failed case"
    Case 2: x = "two"
End Select
Call ok(x = "failed case" And Err.Number = 11, "under Resume Next a Case whose value fails is entered")
Err.Clear
On Error GoTo 0

' Built-ins' argument checks: the error each raises for an argument out of its range (5), of the
' wrong type (13) or Null where Null has no meaning (94); 0 where the call answers
Function ErrOf(text)
    On Error Resume Next
    Dim v: v = Eval(text)
    ErrOf = Err.Number
End Function
Dim argCase
For Each argCase In Array( _
        Array("InStrRev(""abc"", ""b"", 0)", 5), Array("InStrRev(""abc"", ""b"", -2)", 5), _
        Array("InStrRev(""abc"", ""b"", ""x"")", 13), Array("InStrRev(Null, ""b"")", 0), _
        Array("Mid(""abc"", 0)", 5), Array("Mid(""abc"", 1, -1)", 5), Array("Mid(""abc"", ""x"")", 13), _
        Array("Mid(Null, 1)", 0), Array("Join(""abc"")", 13), Array("Split(""a b"", "" "", -2)", 5), _
        Array("RGB(-1, 0, 0)", 5), Array("RGB(""a"", 0, 0)", 13), Array("RGB(Null, 0, 0)", 94), _
        Array("Weekday(Null)", 0), Array("Weekday(Date, 8)", 5), Array("Weekday(""x"")", 13), _
        Array("MonthName(0)", 5), Array("MonthName(13)", 5), Array("MonthName(""a"")", 13), _
        Array("MonthName(Null)", 94), Array("GetRef(123)", 13), _
        Array("InStrRev(Null, ""abcd"", 2, 0)", 94), Array("InStrRev(""abcd"", Null, 2, 0)", 94), _
        Array("InStrRev(""abcd"", ""abcd"", Null, 0)", 94), Array("InStrRev(""abcd"", ""abcd"", 2, Null)", 94), _
        Array("InStrRev(""abcd"", ""abcd"", 2, 10)", 5), _
        Array("Mid(Null, -1, -1)", 5), Array("Mid(""test"", ""a"", Null)", 94), Array("Mid(""test"", ""a"", 1)", 13), _
        Array("Mid(""test"", Null, -1)", 94), Array("Mid(""test"", 0, Empty)", 5), Array("Mid(""test"", 1, Null)", 94), _
        Array("Right(Null, -1)", 5), Array("Right(""test"", Null)", 94), Array("Left(Null, -1)", 5), _
        Array("Left(""test"", Null)", 94), Array("Join(Array(1, Null))", 13), _
        Array("Weekday(Null, Null)", 94), Array("Weekday(Null, -1)", 5), Array("Weekday(Null, ""a"")", 13), _
        Array("Weekday(Date, Null)", 94), Array("Weekday(Null, vbSunday)", 0), _
        Array("MonthName(""a"", Null)", 94), Array("MonthName(1, Null)", 94), Array("MonthName(Null, Null)", 94))
    Call ok(ErrOf(argCase(0)) = argCase(1), argCase(0) & " raises " & argCase(1))
Next
Call ok(IsNull(InStrRev(Null, "b")) And IsNull(Mid(Null, 1)) And IsNull(Weekday(Null)), "Null in, Null out")
Call ok(IsNull(Mid(Null, 1, 2)) And IsNull(Right(Null, 1)) And IsNull(Weekday(Null, vbMonday)), _
        "a Null text with sound other arguments is Null")
Call ok(InStrRev("", "", 3, 0) = 0 And InStrRev("abcd", "", 3, 1) = 3 And InStrRev("abcd", "", 5) = 0, _
        "InStrRev of an empty text: the start, or 0 past the end")

' Names and declarations
Call ok(EarlyConst = 99, "a Const is known before its line")
Const EarlyConst = 99
If False Then Const NeverRunConst = 7
Call ok(NeverRunConst = 7, "a Const in a single-line If that never runs is declared")
Class RegExp
    Public Pattern
End Class
Set o = New RegExp
o.Pattern = "b"
Call ok(TypeName(o) = "IRegExp2" And o.Test("abc"), "a script class named RegExp leaves New RegExp the language's")
Sub Declares
    Execute "Dim q : q = 1"
    y = q
End Sub
Declares
Call ok(y = 1, "Dim inside Execute declares a local the procedure then reads")
a = Array(Array(1, 2))
a(0)(1) = 5
Call ok(a(0)(1) = 5, "an element of an array in an array is assigned")
Class DefaultText
    Public Default Function D
        D = "1"
    End Function
End Class
Set o = New DefaultText
Call ok(TypeName(o()) = "String", "o() calls the default member")
Call ok(IsNumeric(o), "IsNumeric reads the default value")

' Syntax Windows accepts
Call ok((1 = Not 0) = False And (0 = Not -1) = True, "Not right of a comparison")
Call ok((1 >< 2) = True And (2 >< 2) = False, "><  is <>")
If True Then
    x = "closed" End If
Call ok(x = "closed", "End If after a statement on its line")
Sub Twice
    y = "first"
End Sub
Sub Twice
    y = "last"
End Sub
Twice
Call ok(y = "last", "a procedure declared twice: the last wins")
If False Then
    Sub InsideIf
        y = "inside"
    End Sub
End If
InsideIf
Call ok(y = "inside", "a Sub declared inside an If block")
Dim [dim]
[dim] = 3
Call ok([dim] * 2 = 6, "[dim] is a name")
Function Doubled(v)
    Doubled = v * 2
    y = Doubled
End Function
Call (Doubled)(21)
Call ok(y = 42, "Call (F)(x)")
Call (((Doubled))) ((4))
Call ok(y = 8 And (Doubled)(5) = 10, "Call (((F))) ((x)) and (F)(x) in an expression call F")
If False Then :
Sub OnItsLine() y = "one line" End Sub
OnItsLine
Call ok(y = "one line", "If c Then : and a Sub whose body is on its header's line")
Call ok((Not "#FALSE#") = True And TypeName(Not "False") = "Boolean" And (Not "1") = -2, _
        "Not of a text that names a Boolean is that Boolean's opposite")
Call ok(TypeName(&hFFFFFFFF&) = "Integer" And TypeName(&hFFFFFFFE&) = "Integer" And TypeName(&hFFFF&) = "Long", _
        "a hex literal with & whose value an Integer holds is an Integer, negative ones too")
Set o = New RegExp
o.Pattern = "b"
Call ok(o.Replace("abc", True) = "a-1c", "RegExp.Replace makes a Boolean replacement the text -1")
Call ok(vbMsgBoxHelpButton = 16384 And vbYellow = &HFFFF& And vbMagenta = &HFF00FF And vbCyan = &HFFFF00 _
        And vbMsgBoxSetForeground = 65536 And vbMsgBoxRight = 524288 And vbMsgBoxRtlReading = 1048576 _
        And vbDefaultButton4 = 768, "the vb constants")

' ExecuteGlobal's text follows its own Option Explicit, not its caller's
ExecuteGlobal "Option Explicit" & vbCrLf & "Dim included" & vbCrLf & _
              "ExecuteGlobal ""undeclaredName = 5""" & vbCrLf & "included = undeclaredName"
Call ok(included = 5, "ExecuteGlobal of a text without Option Explicit from one with it")

' Date texts as the en-US reading takes them: dots are no date separator
On Error Resume Next
x = CDate("15.03.2026")
Call ok(Err.Number = 13, "CDate(""15.03.2026"") is 13")
Err.Clear
On Error GoTo 0
Call ok(Not IsDate("15.03.2026") And Not IsDate("3.15.2026") And IsDate("3/15/2026") And IsDate("2026-03-15"), _
        "IsDate refuses dotted dates")
Call ok(("3/15/2026" = #3/15/2026#) And Not ("15.03.2026" = #3/15/2026#), _
        "next to a date literal a text compares as the date it reads as")
