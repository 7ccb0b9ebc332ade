' Hires one person into the demo company through the employee creator, as a client program does,
' and prints the new employee's number:
'     vosk-script hire.vbs FIRST MIDDLE LAST SSN HIRED TAXFORM ADDRESS1 ADDRESS2 CITY ZIP BIRTH
' HIRED and BIRTH are YYYY-MM-DD (BIRTH may be empty); TAXFORM is "W2" or a 1099 form; an empty
' SSN or middle name is left empty. With "rehire ID DATE" it rehires the employee ID on DATE
' (his rehire date, saved through the employee record) instead.
Option Explicit

Function Day(text)
    Day = DateSerial(CInt(Left(text, 4)), CInt(Mid(text, 6, 2)), CInt(Mid(text, 9, 2)))
End Function

Sub Fail(stepText, entity)
    Dim msg
    msg = Err.Description
    On Error Resume Next
    If Len(entity.LastError) > 0 Then msg = entity.LastError & " " & entity.LastErrorExtended
    WScript.StdErr.WriteLine "hire.vbs: " & stepText & " failed: " & msg
    WScript.Quit 1
End Sub

Dim args, sys, company, c, e
Set args = WScript.Arguments
Set sys = CreateObject("VoskSystem.System")
Set company = sys.GetEntity("VoskCompany.Company", "DEMO")

If args(0) = "rehire" Then
    ' The creator's numbers are stored right-aligned in six places.
    Set e = company.GetEntity("VoskEmployee.Employee", Right(Space(6) & args(1), 6))
    e.rehireDate = Day(args(2))
    On Error Resume Next
    e.SaveChanges
    If Err.Number <> 0 Then Fail "rehiring " & args(1), e
    On Error GoTo 0
    WScript.Echo Trim(e.ID)
    WScript.Quit 0
End If

Set c = CreateObject("VoskEmployee.EmployeeCreator")
Set c.Parent = company
c.firstname = args(0)
If Len(args(1)) > 0 Then c.middleName = args(1)
c.lastname = args(2)
If Len(args(3)) > 0 Then c.ssn = args(3)
c.address1 = args(6)
If Len(args(7)) > 0 Then c.address2 = args(7)
c.city = args(8)
c.state = "CA"
c.zip = args(9)
If Len(args(10)) > 0 Then c.birthDate = Day(args(10))
c.sex = "F"
c.hireDate = Day(args(4))
c.startDate = Day(args(4))
c.startDateRates = Day(args(4))
c.empType = "FT"
c.payFrequency = "B"
c.Salary = 1000
c.workState = "CA"
c.fitw = "FIT"
c.sitw = "CASIT"
c.sui = "CASIT"
c.taxForm = args(5)
On Error Resume Next
Set e = c.CreateEmployee()
If Err.Number <> 0 Then Fail "hiring " & args(0) & " " & args(2), c
On Error GoTo 0
WScript.Echo Trim(e.ID)
