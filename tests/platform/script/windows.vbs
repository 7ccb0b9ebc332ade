' Where Windows' engine answers otherwise than a reading of the language reference would
' suggest, one rule per line with Windows' own answer: Call ok(condition, "what it shows").
Dim s, x, y, n, o, a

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
        Array("MonthName(Null)", 94), Array("GetRef(123)", 13))
    Call ok(ErrOf(argCase(0)) = argCase(1), argCase(0) & " raises " & argCase(1))
Next
Call ok(IsNull(InStrRev(Null, "b")) And IsNull(Mid(Null, 1)) And IsNull(Weekday(Null)), "Null in, Null out")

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
