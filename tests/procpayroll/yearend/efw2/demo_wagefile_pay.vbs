' Two more employees of the demo bakery and their pay of one bi-weekly period, for the wage-file
' test of the demo's year (demo_wagefile_test.sh): through the employee creator and pay entries,
' as a client program would.
'   - a salaried pastry chef who lives and works in Pennsylvania, with a name of letters with
'     marks, saving 5% of his pay into the Roth 401(k), with the employer's cost of his health
'     coverage as a memo line;
'   - a waiter with a name of letters with marks, paid by the hour, with the cash tips he reported
'     and tips allocated to him as a memo line.
' Then the batch is closed and the run begun, as examples/payroll.vbs enter does; the line
' "employees: <ids>" names the employees the calculation takes.
'     vosk-script demo_wagefile_pay.vbs CALENDAR-ID
Option Explicit

Dim calendarId : calendarId = WScript.Arguments(0)

Sub Fail(stepText, number, description, entity)
    Dim msg
    msg = description
    On Error Resume Next
    If IsObject(entity) Then
        If Not entity Is Nothing Then
            If Len(entity.LastError) > 0 Then msg = entity.LastError & " " & entity.LastErrorExtended
        End If
    End If
    On Error GoTo 0
    WScript.StdErr.WriteLine "demo_wagefile_pay.vbs: " & stepText & " failed (error 0x" & Hex(number) & "): " & msg
    WScript.Quit 1
End Sub

Sub Save(entity, stepText)
    On Error Resume Next
    entity.SaveChanges
    If Err.Number <> 0 Then Fail stepText, Err.Number, Err.Description, entity
End Sub

Function Hire(company, firstname, lastname, address1, city, state, zip, ssn, salary, rate, state2, sitw)
    Dim creator, emp
    Set creator = CreateObject("VoskEmployee.EmployeeCreator")
    Set creator.Parent = company
    creator.firstname = firstname
    creator.lastname = lastname
    creator.address1 = address1
    creator.city = city
    creator.state = state
    creator.zip = zip
    creator.ssn = ssn
    creator.sex = "M"
    creator.hireDate = DateSerial(2024, 1, 8)
    creator.startDate = DateSerial(2024, 1, 8)
    creator.startDateRates = DateSerial(2024, 1, 8)
    creator.empType = "FT"
    creator.payFrequency = "B"
    creator.Salary = salary
    creator.rate = rate
    creator.defaultHours = 80
    creator.workState = state2
    creator.fitw = "FIT"
    creator.fitwStatus = "S"
    creator.sitw = sitw
    creator.sitwStatus = "S"
    creator.sui = sitw
    creator.taxForm = "W2"
    On Error Resume Next
    Set emp = creator.CreateEmployee()
    If Err.Number <> 0 Then Fail "hiring " & lastname, Err.Number, Err.Description, creator
    On Error GoTo 0
    Set Hire = emp
End Function

' A deduction of `percent` of the check's gross pay, paid on to the plan's bank account.
Sub AddDeduction(emp, dcode, percent)
    Dim d
    Set d = emp.Deductions.NewItem()
    d.dcode = dcode
    d.calcCode = "%"
    d.rate = percent
    d.startDate = DateSerial(2024, 1, 8)
    d.bankTransit3rdParty = "121000358"
    d.bankAccount3rdParty = "7700140022"
    Save d, "adding deduction " & dcode
End Sub

Function NewPayEntry(emp, entry, batch)
    Dim entries, p
    On Error Resume Next
    Set entries = emp.PayEntryBatch(entry.calendarId, batch.batch)
    Set p = entries.NewItem()
    p.SetupPaycheck emp, entry, batch, entries
    If Err.Number <> 0 Then Fail "setting up the pay entry of " & Trim(emp.ID), Err.Number, Err.Description, p
    Set NewPayEntry = p
End Function

Sub AddLine(p, det, code, hours, amount)
    On Error Resume Next
    p.AddTransaction det, code, hours, amount
    If Err.Number <> 0 Then Fail "adding " & det & "-" & code, Err.Number, Err.Description, p
End Sub

Sub SaveEntry(p, stepText)
    Save p, stepText
    On Error Resume Next
    p.Details.Save
    If Err.Number <> 0 Then Fail stepText & " (its lines)", Err.Number, Err.Description, p
End Sub

Dim sys, company, entry, batch, b, chef, waiter, p
Set sys = CreateObject("VoskSystem.System")
Set company = sys.GetEntity("VoskCompany.Company", "DEMO")
Set entry = company.Calendars.ItemByIdentity(calendarId)
Set batch = Nothing
For Each b In entry.Details
    If batch Is Nothing Then Set batch = b
Next

' The names in Windows-1252: u and e with diaereses, o with a stroke, O with a stroke.
Set chef = Hire(company, "J" & Chr(252) & "rgen Zo" & Chr(235), "M" & Chr(252) & "ller", "400 Walnut Street", _
    "Philadelphia", "PA", "19106", "652-11-2233", 2000, 0, "PA", "PASIT")
AddDeduction chef, "ROTH", 5
Set waiter = Hire(company, "S" & Chr(248) & "ren", Chr(216) & "stergaard", "77 Beach Street", "Monterey", "CA", _
    "93940", "652-44-5566", 0, 18, "CA", "CASIT")

Set p = NewPayEntry(chef, entry, batch)
p.autoPay = 1
AddLine p, "E", "HLTH", 0, 276.92
SaveEntry p, "the chef's pay"

Set p = NewPayEntry(waiter, entry, batch)
AddLine p, "E", "REG", 80, 0
AddLine p, "E", "TIPS", 0, 400
AddLine p, "E", "TIPA", 0, 120
SaveEntry p, "the waiter's pay"

batch.status = "Closed"
Save batch, "closing the batch"
entry.status = "Processing"
entry.ProcessNumber = CLng(Year(entry.CheckDate) & Right("0" & Month(entry.CheckDate), 2) & _
    Right("0" & Day(entry.CheckDate), 2) & "01")
Save entry, "starting the run"
WScript.Echo "employees: " & chef.ID & "," & waiter.ID
