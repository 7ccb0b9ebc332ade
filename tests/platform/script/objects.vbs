' The language's own objects, one rule per line: Call ok(condition, "what it shows").
' Each expected answer is what Windows gives.
Option Explicit

Dim re, m, ms, d, k, s, f, n, x

' RegExp: properties, Test, Execute, Matches, Match and SubMatches
Set re = New RegExp
Call ok(re.Pattern = "" And re.IgnoreCase = False And re.Global = False And re.Multiline = False, "RegExp defaults")
re.Pattern = "(\d{3})-(\d{4})"
Call ok(re.Test("call 555-1234 now"), "Test finds a match")
Call ok(Not re.Test("call 5551234 now"), "Test without a match")
Set ms = re.Execute("555-1234 and 555-9876")
Call ok(ms.Count = 1, "without Global only the first match")
re.Global = True
Set ms = re.Execute("555-1234 and 555-9876")
Call ok(ms.Count = 2, "Global finds every match")
Call ok(ms(1).Value = "555-9876" And ms.Item(1) = "555-9876", "Match value, default member")
Call ok(ms(1).FirstIndex = 13 And ms(1).Length = 8, "FirstIndex is 0-based")
Call ok(ms(0).SubMatches.Count = 2 And ms(0).SubMatches(1) = "1234", "SubMatches")
s = ""
For Each m In ms
    s = s & m.FirstIndex & ":" & m & ";"
Next
Call ok(s = "0:555-1234;13:555-9876;", "For Each over Matches")
Set re = CreateObject("VBScript.RegExp")
re.Pattern = "(a)|(b)"
Set m = re.Execute("b")(0)
Call ok(IsEmpty(m.SubMatches(0)) And m.SubMatches(1) = "b", "a group that took no part is Empty")
re.Pattern = "^abc$"
Call ok(Not re.Test("ABC"), "case counts by default")
re.IgnoreCase = True
Call ok(re.Test("ABC"), "IgnoreCase")
Call ok(Not re.Test("x" & vbLf & "abc"), "^ is the start of the text")
re.Multiline = True
Call ok(re.Test("x" & vbLf & "abc"), "Multiline: ^ and $ at line ends")
re.Multiline = False
re.Pattern = "abc$"
Call ok(Not re.Test("abc" & vbLf), "$ is the very end without Multiline")
re.Pattern = "\u0041\x42"
Call ok(re.Test("AB"), "\u and \x escapes")
re.Pattern = "a.c"
Call ok(re.Test("abc") And Not re.Test("a" & vbLf & "c"), ". does not match a newline")

' Replace: texts with $ references, Global, and a procedure reference
Set re = New RegExp
re.Pattern = "(\d{3})(\d{3})(\d{4})"
Call ok(re.Replace("5551234567", "($1) $2-$3") = "(555) 123-4567", "Replace with groups")
re.Pattern = "o"
Call ok(re.Replace("foo", "0") = "f0o", "Replace without Global: the first match")
re.Global = True
Call ok(re.Replace("foo", "0") = "f00", "Replace with Global: every match")
Call ok(re.Replace("foo", "[$&]") = "f[o][o]" And re.Replace("ab", "$$") = "ab", "$& and $$")
re.Pattern = "b"
Call ok(re.Replace("abc", "[$`|$']") = "a[a|c]c", "$` and $'")
re.Pattern = "x*"
Call ok(re.Replace("abc", "-") = "-a-b-c-", "empty matches advance")
re.Pattern = "(\w+)@(\w+)"
Call ok(re.Replace("ann@corp", "$2 $1 $3") = "corp ann $3", "a missing group stays as written")
Function Upper(match, user, host, pos, src)
    Upper = UCase(user) & " at " & host & " (" & pos & ")"
End Function
Call ok(re.Replace("to ann@corp", GetRef("Upper")) = "to ANN at corp (3)", "Replace calls a GetRef procedure")

' Errors in patterns
On Error Resume Next
re.Pattern = "(abc"
x = re.Test("abc")
Call ok(Err.Number = 5020, "missing ) is 5020")
Err.Clear
re.Pattern = "[abc"
x = re.Test("abc")
Call ok(Err.Number = 5019, "missing ] is 5019")
Err.Clear
re.Pattern = "*a"
x = re.Test("abc")
Call ok(Err.Number = 5018, "a quantifier with nothing before it is 5018")
Err.Clear
re.Pattern = "[z-a]"
x = re.Test("abc")
Call ok(Err.Number = 5021, "a backward range is 5021")
Err.Clear
re.Pattern = "(a+)+$"
x = re.Test(String(40, "a") & "!")
Call ok(Err.Number = 28, "runaway backtracking stops with 28, not a hang")
Err.Clear
On Error GoTo 0

' Scripting.Dictionary
Set d = CreateObject("Scripting.Dictionary")
d.Add "E100", "Ann"
d.Add "E200", "Bob"
d("E300") = "Cy"
Call ok(d.Count = 3 And d("E200") = "Bob" And d.Item("E100") = "Ann", "Add, Item and the default member")
Call ok(d.Exists("E300") And Not d.Exists("e300"), "keys compare exactly by default")
Call ok(Join(d.Keys, ",") = "E100,E200,E300" And Join(d.Items, ",") = "Ann,Bob,Cy", "Keys and Items keep order")
d.Key("E200") = "E250"
Call ok(d("E250") = "Bob" And Not d.Exists("E200"), "Key renames")
d.Remove "E100"
Call ok(d.Count = 2 And Join(d.Keys, ",") = "E250,E300", "Remove")
s = ""
For Each k In d
    s = s & k & "=" & d(k) & ";"
Next
Call ok(s = "E250=Bob;E300=Cy;", "For Each gives the keys")
x = d("missing")
Call ok(d.Count = 3 And IsEmpty(x), "reading a missing key adds it, empty")
d.RemoveAll
Call ok(d.Count = 0 And UBound(d.Keys) = -1, "RemoveAll")
d.Add 1, "one"
Call ok(d.Exists(1.0) And Not d.Exists("1"), "numbers are keys by value, apart from texts")
Set n = New RegExp
d.Add n, "object"
Call ok(d(n) = "object", "objects are keys by identity")
Set d = CreateObject("Scripting.Dictionary")
Call ok(d.CompareMode = 0, "CompareMode defaults to binary")
d.CompareMode = vbTextCompare
d.Add "Ann", 1
Call ok(d.Exists("ANN") And d("aNN") = 1, "text compare ignores case")
Set d("obj") = New RegExp
Call ok(TypeName(d("obj")) = "IRegExp2", "Set of an item keeps the object")
On Error Resume Next
d.Add "ann", 2
Call ok(Err.Number = 457, "a duplicate key is 457")
Err.Clear
d.Remove "nobody"
Call ok(Err.Number = 32811, "removing a missing key is 32811")
Err.Clear
d.CompareMode = 0
Call ok(Err.Number = 5, "CompareMode cannot change once there are items")
Err.Clear
On Error GoTo 0

' GetRef
Function Twice(v)
    Twice = v * 2
End Function
Sub Bump(v)
    v = v + 1
End Sub
Set f = GetRef("Twice")
Call ok(f(21) = 42, "a procedure reference is called through its default member")
n = 1
Set f = GetRef("Bump")
f n
Call ok(n = 2, "arguments pass by reference")
On Error Resume Next
Set f = GetRef("NoSuchProc")
Call ok(Err.Number = 5, "GetRef of an unknown name is 5")
Err.Clear
On Error GoTo 0

' Locale
Call ok(GetLocale() = 1033, "GetLocale is en-US")
Call ok(SetLocale("en-us") = 1033 And SetLocale(1033) = 1033, "SetLocale answers the locale it replaces")
