' Hires COUNT employees into the demo company, one after the other, each under the number the
' employee creator proposes (the company's next number), with a social security number of this
' process's own series, so that two processes hiring at once differ only in the numbers they take.
'
'     vosk-script hire_many.vbs COUNT SERIES     (SERIES: a digit, 1 to 9)
'
' Exits 1 at the first hire that fails, naming it.
Option Explicit

If WScript.Arguments.Count < 2 Then
    WScript.StdErr.WriteLine "usage: hire_many.vbs COUNT SERIES"
    WScript.Quit 2
End If
Dim count, series, sys, company, creator, emp, i, start
count = CLng(WScript.Arguments(0))
series = WScript.Arguments(1)
start = DateSerial(2024, 1, 8)

Set sys = CreateObject("VoskSystem.System")
Set company = sys.GetEntity("VoskCompany.Company", "DEMO")
For i = 1 To count
    Set creator = CreateObject("VoskEmployee.EmployeeCreator")
    Set creator.Parent = company
    creator.firstname = "Pat"
    creator.lastname = "Series" & series & " No" & i
    creator.address1 = "1 Harbor Way"
    creator.city = "Monterey"
    creator.state = "CA"
    creator.zip = "93940"
    creator.ssn = "5" & series & "1-22-" & (1000 + i)
    creator.sex = "F"
    creator.hireDate = start
    creator.startDate = start
    creator.startDateRates = start
    creator.empType = "FT"
    creator.payFrequency = "B"
    creator.Salary = 2000
    creator.rate = 0
    creator.defaultHours = 80
    creator.workState = "CA"
    creator.fitw = "FIT"
    creator.fitwStatus = "S"
    creator.sitw = "CASIT"
    creator.sitwStatus = "S"
    creator.sui = "CASIT"
    creator.taxForm = "W2"
    On Error Resume Next
    Set emp = creator.CreateEmployee()
    If Err.Number <> 0 Then
        WScript.StdErr.WriteLine "hire_many.vbs: series " & series & ", hire " & i & " failed (error 0x" & _
            Hex(Err.Number) & "): " & Replace(creator.LastError, vbLf, " ")
        WScript.Quit 1
    End If
    On Error GoTo 0
    WScript.Echo Trim(emp.ID)
Next
