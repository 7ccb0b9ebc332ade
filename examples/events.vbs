' The demo company's changes of staff during its year, as the payroll clerk enters them on the day
' they come in (examples/year.sh runs each before the payroll that first pays it):
'
'     vosk-script examples/events.vbs raise [company]
'         the summer raise: Rosa Alvarez, the semi-monthly accountant, goes from 2,500.00 to
'         2,625.00 a check from 1 July 2024, the first day of the period of the 15 July check;
'     vosk-script examples/events.vbs terminate [company]
'         the autumn leaver: Linh Nguyen, the hourly baker, resigns with 13 October 2024 as her
'         last day, the end of the period of the 18 October check, her last; examples/payroll.vbs
'         enters no pay for her in a period that begins after that day.
'
' Each prints one line saying what it changed. Entering the same change again changes nothing.
' A step that fails stops the job with a message naming the step, and the exit code 1.
Option Explicit

Dim command, co
If WScript.Arguments.Count < 1 Then Usage
command = LCase(WScript.Arguments(0))
co = "DEMO"
If WScript.Arguments.Count > 1 Then co = WScript.Arguments(1)

Sub Usage()
    WScript.StdErr.WriteLine "usage: events.vbs raise|terminate [company]"
    WScript.Quit 2
End Sub

Sub Fail(stepText, number, description, entity)
    Dim msg
    msg = description
    On Error Resume Next
    If IsObject(entity) Then
        If Not entity Is Nothing Then
            If Len(entity.LastError) > 0 Then msg = entity.LastError
        End If
    End If
    On Error GoTo 0
    msg = Trim(Replace(Replace(msg, vbCrLf, " "), vbLf, " "))
    If Len(msg) = 0 Then msg = "no further text"
    WScript.StdErr.WriteLine "events.vbs: " & stepText & " failed (error 0x" & Hex(number) & "): " & msg
    WScript.Quit 1
End Sub

Sub Save(entity, stepText)
    On Error Resume Next
    entity.SaveChanges
    If Err.Number <> 0 Then Fail stepText, Err.Number, Err.Description, entity
End Sub

' The employee with a social security number; none ends the job.
Function Employee(company, ssn, who)
    Dim e
    For Each e In company.Employees
        If e.ssn = ssn Then
            Set Employee = company.GetEntity("VoskEmployee.Employee", e.ID)
            Exit Function
        End If
    Next
    WScript.StdErr.WriteLine "events.vbs: " & who & " (SSN " & ssn & ") is not an employee of " & co & _
        "; run examples/hire.vbs first"
    WScript.Quit 1
End Function

' A new salary a check from a day: the employee's base rate carries it from then on.
Sub Raise(emp, salary, fromDay)
    Dim r, before
    For Each r In emp.Rates
        If LCase(Trim(r.rateCode)) = "base" Then
            before = r.Salary
            r.Salary = salary
            r.startDate = fromDay
            Save r, "raising employee " & Trim(emp.ID)
            WScript.Echo "Raise: employee " & Trim(emp.ID) & " " & emp.firstname & " " & emp.lastname & ", " & _
                FormatNumber(before, 2) & " to " & FormatNumber(salary, 2) & " a check from " & IsoDate(fromDay)
            Exit Sub
        End If
    Next
    WScript.StdErr.WriteLine "events.vbs: employee " & Trim(emp.ID) & " has no base rate to raise"
    WScript.Quit 1
End Sub

' The employee leaves: terminated, with his last day and the reason.
Sub Terminate(emp, lastDay, reason)
    emp.empStatus = "T"
    emp.termDate = lastDay
    emp.termReason = reason
    Save emp, "terminating employee " & Trim(emp.ID)
    WScript.Echo "Termination: employee " & Trim(emp.ID) & " " & emp.firstname & " " & emp.lastname & _
        ", last day " & IsoDate(lastDay) & " (" & reason & ")"
End Sub

Function IsoDate(d)
    IsoDate = Year(d) & "-" & Right("0" & Month(d), 2) & "-" & Right("0" & Day(d), 2)
End Function

Dim sys, company
Set sys = CreateObject("VoskSystem.System")
On Error Resume Next
Set company = sys.GetEntity("VoskCompany.Company", co)
If Err.Number <> 0 Then Fail "opening company " & co, Err.Number, Err.Description, sys
On Error GoTo 0
Select Case command
    Case "raise"
        Raise Employee(company, "641-30-5582", "Rosa Alvarez"), 2625, DateSerial(2024, 7, 1)
    Case "terminate"
        Terminate Employee(company, "627-45-1093", "Linh Nguyen"), DateSerial(2024, 10, 13), "Resigned"
    Case Else
        Usage
End Select
