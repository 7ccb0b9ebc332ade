' Language rules, one per line: Call ok(condition, "what it shows").
Option Explicit

Dim x, y, s, i, arr

' Literals and their subtypes
Call ok(VarType(1) = vbInteger, "1 is Integer")
Call ok(VarType(32768) = vbLong, "32768 is Long")
Call ok(VarType(2147483648) = vbDouble, "2147483648 is Double")
Call ok(VarType(1.5) = vbDouble, "1.5 is Double")
Call ok(VarType(&HFFFF) = vbInteger And &HFFFF = -1, "&HFFFF is Integer -1")
Call ok(&HFFFFFFFF = -1, "&HFFFFFFFF is -1")
Call ok(&O17 = 15, "&O17 is 15")
Call ok(VarType(#1/1/2000#) = vbDate, "date literal is Date")
Call ok(VarType("") = vbString, "text literal is String")
Call ok(VarType(True) = vbBoolean, "True is Boolean")
Call ok(True = -1 And False = 0, "True is -1, False is 0")
Call ok(1e3 = 1000, "exponent literal")
Call ok(.5 = 0.5, "leading dot number")
Call ok("a""b" = "a" & Chr(34) & "b", "doubled quote")

' Operators and precedence
Call ok(2 ^ 3 ^ 2 = 64, "^ is left associative")
x = 2
Call ok(-x ^ 2 = -4, "unary minus below ^ on a variable")
Call ok(-3 ^ 2 = 9, "a negative literal is the base of ^")
Call ok(2 + 3 * 4 = 14, "* before +")
Call ok(10 - 4 - 3 = 3, "- is left associative")
Call ok(7 \ 2 * 2 = 1, "* before \")
Call ok(2 * 3 Mod 4 = 2, "* before Mod")
Call ok(1 + 2 & 3 = "33", "+ before &")
Call ok((1 < 2) = True, "comparison yields Boolean")
Call ok(Not 1 = 2, "Not below =")
Call ok((True Or False And False) = True, "And before Or")
Call ok((3 Xor 1) = 2, "Xor on numbers")
Call ok(TypeName(CByte(1) + CByte(2)) = "Byte", "Byte + Byte is Byte")
Call ok(TypeName(CByte(200) + CByte(100)) = "Integer", "Byte overflow becomes Integer")
Call ok(TypeName(CSng(1.5) + 1) = "Single", "Single + Integer is Single")
Call ok(TypeName(CSng(1.5) + 40000) = "Double", "Single + Long is Double")
Call ok(TypeName(CCur(1.5) + 1) = "Currency", "Currency + Integer is Currency")
Call ok(TypeName(#1/1/2000# + 1) = "Date", "Date + number is Date")
Call ok(TypeName(#1/2/2000# - #1/1/2000#) = "Double", "Date - Date is Double")
Call ok(#1/2/2000# - #1/1/2000# = 1, "Date difference in days")
Call ok(TypeName(-32768 - 1) = "Long", "Integer underflow becomes Long")
Call ok(-7 Mod 2 = -1, "Mod keeps the dividend's sign")
Call ok(7.5 Mod 2 = 0, "Mod rounds its operands: 8 Mod 2")
Call ok("5" * "2" = 10, "texts multiply as numbers")
Call ok("abc" & Empty = "abc", "Empty concatenates as nothing")
Call ok(IsNull(Null * 2), "Null in arithmetic")
Call ok(IsNull(-Null), "negated Null")
Call ok(Empty = 0 And Empty = "", "Empty equals 0 and """"")
Call ok("10" > "9" = False, "texts compare as texts")
Call ok(10 > 9, "numbers compare as numbers")
Call ok(1 = 1.0 And 1 = CDbl(1), "Integer equals Double")
Call ok(CCur(0.1) + CCur(0.2) = CCur(0.3), "Currency is exact")

' Variables and arrays
x = 5
Call ok(x = 5, "assignment")
arr = Array(1, "two", 3.5)
Call ok(UBound(arr) = 2 And LBound(arr) = 0, "Array bounds")
Call ok(arr(1) = "two", "Array element")
Dim grid(1, 2)
grid(1, 2) = "x"
Call ok(grid(1, 2) = "x" And UBound(grid, 2) = 2, "two dimensions")
Dim dyn()
ReDim dyn(1)
dyn(0) = "kept"
ReDim Preserve dyn(5)
Call ok(dyn(0) = "kept" And UBound(dyn) = 5, "ReDim Preserve keeps elements")
ReDim dyn(2)
Call ok(IsEmpty(dyn(0)), "ReDim without Preserve clears")
y = arr
y(0) = 100
Call ok(arr(0) = 1, "array assignment copies")

' Procedures
Function Twice(ByVal n)
    n = n * 2
    Twice = n
End Function
Sub SetTo(ByRef target, value)
    target = value
End Sub
Function NoResult()
End Function
x = 3
Call ok(Twice(x) = 6 And x = 3, "ByVal leaves the argument")
Call SetTo(x, 9)
Call ok(x = 9, "ByRef changes the argument")
SetTo x, 10
Call ok(x = 10, "Sub call without parentheses")
Call ok(IsEmpty(NoResult()), "function without assignment returns Empty")
Function Fib(n)
    If n < 2 Then
        Fib = n
    Else
        Fib = Fib(n - 1) + Fib(n - 2)
    End If
End Function
Call ok(Fib(15) = 610, "recursion")
Function Counter()
    Counter = 0
    For i = 1 To 3
        Counter = Counter + i
    Next
End Function
Call ok(Counter() = 6, "function name as its result variable")

' Control flow
s = ""
For i = 1 To 3 : s = s & i : Next
Call ok(s = "123", "For")
s = ""
For i = 3 To 1 Step -1 : s = s & i : Next
Call ok(s = "321" And i = 0, "For with negative Step")
s = ""
For i = 1 To 0 : s = "ran" : Next
Call ok(s = "" And i = 1, "For that does not run")
s = ""
For i = 0 To 1 Step 0.5 : s = s & i & ";" : Next
Call ok(s = "0;0.5;1;", "fractional Step")
i = 0
Do
    i = i + 1
    If i >= 5 Then Exit Do
Loop
Call ok(i = 5, "Exit Do")
i = 10
Do While i < 5
    i = i + 1
Loop
Call ok(i = 10, "Do While tests first")
i = 10
Do
    i = i + 1
Loop While i < 5
Call ok(i = 11, "Loop While tests last")
Select Case "b"
    Case "a" : x = 1
    Case "b", "c" : x = 2
    Case Else : x = 3
End Select
Call ok(x = 2, "Select Case list")
Select Case 7
    Case Is < 5 : x = "small"
    Case 5 To 9 : x = "mid"
End Select
Call ok(x = "mid", "Select Case range")
If x = "mid" Then x = "yes" Else x = "no"
Call ok(x = "yes", "single-line If")
If False Then x = 1 : x = 2
Call ok(x = "yes", "single-line If covers the whole line")

' Classes
Class Counter2
    Private m_count
    Public Name
    Private Sub Class_Initialize()
        m_count = 0
    End Sub
    Public Sub Bump()
        m_count = m_count + 1
    End Sub
    Public Property Get Count()
        Count = m_count
    End Property
    Public Property Let Count(v)
        m_count = v
    End Property
    Public Function Chain()
        Set Chain = Me
    End Function
End Class
Dim c
Set c = New Counter2
c.Bump
c.Bump
Call ok(c.Count = 2, "method and Property Get")
c.Count = 10
Call ok(c.Count = 10, "Property Let")
c.Name = "n"
Call ok(c.Chain.Name = "n", "Me and member chains")
Call ok(TypeName(c) = "Counter2", "TypeName of an instance")
Call ok(IsObject(c), "IsObject of an instance")
Dim d
Set d = c
d.Bump
Call ok(c.Count = 11, "object variables share the instance")
Set d = Nothing
Call ok(d Is Nothing, "Nothing")

' Errors
On Error Resume Next
x = 1 / 0
Call ok(Err.Number = 11, "Err.Number after division by zero")
Call ok(Err.Source <> "", "Err.Source is set")
Err.Clear
Call ok(Err.Number = 0, "Err.Clear")
x = UBound(5)
Call ok(Err.Number = 13, "UBound of a non-array")
Err.Clear
Err.Raise vbObjectError + 7, "src", "desc"
Call ok(Err.Number = vbObjectError + 7 And Err.Description = "desc", "Err.Raise with an object error")
On Error GoTo 0
Call ok(Err.Number = 0, "On Error GoTo 0 clears Err")
