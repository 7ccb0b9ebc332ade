' The bureau's clerk for its clients paid from a roster (the Pennsylvania and Texas companies of
' examples/bureau.sh): hires their staff through the employee creator, enters the year's changes
' of staff and each payroll's pay.
'
'     vosk-script bureau-pay.vbs hire COMPANY AS-OF
'         hires every person of the company's roster hired on or before AS-OF (yyyy-mm-dd) who is
'         not an employee yet, with taxes, rate, deductions, enrolments, automatic pay and direct
'         deposit, and prints a line for each;
'     vosk-script bureau-pay.vbs close CALENDAR-ID
'         enters the changes of staff due before the payroll (the roster's hires whose hire date
'         its period reaches, and the changes of the events list that name it), printing a line
'         for each, then enters the period's pay of everyone it pays and leaves the entry "Closed"
'         for the submission (vosk-job VoskProcPayroll.SubmitPayroll).
'
' The roster and the events are not in this file: examples/bureau.sh appends them as calls of
' Columns, Person, EventColumns and Change (from db/demo/bureau/roster.awk's lines and
' db/demo/bureau/events.tsv) and runs the whole. Every change is entered once: run again, a hire,
' a raise, a leaver, a rehire, a move or a void already entered is found as it was left and its
' line printed the same, so a day taken again after a failure prints what it printed the first
' time. A step that fails stops the job with a message naming the step, and the exit code 1.
Option Explicit

' ------------------------------------------------------------------------------ the roster

Dim columnIndex, people, peopleOrder, eventColumnIndex, changes
Set columnIndex = CreateObject("Scripting.Dictionary")
Set people = CreateObject("Scripting.Dictionary")
Set eventColumnIndex = CreateObject("Scripting.Dictionary")
peopleOrder = Array()
changes = Array()

' The roster's column names, in the order of its lines.
Sub Columns(names)
    Dim i
    For i = 0 To UBound(names)
        columnIndex(names(i)) = i
    Next
End Sub

' One person of the roster.
Sub Person(values)
    Dim key
    key = values(columnIndex("co")) & "|" & values(columnIndex("row"))
    people.Add key, values
    ReDim Preserve peopleOrder(UBound(peopleOrder) + 1)
    peopleOrder(UBound(peopleOrder)) = key
End Sub

Function F(person, column)
    F = person(columnIndex(column))
End Function

Sub EventColumns(names)
    Dim i
    For i = 0 To UBound(names)
        eventColumnIndex(names(i)) = i
    Next
End Sub

Sub Change(values)
    ReDim Preserve changes(UBound(changes) + 1)
    changes(UBound(changes)) = values
End Sub

Function EV(change, column)
    EV = ""
    If eventColumnIndex(column) <= UBound(change) Then EV = change(eventColumnIndex(column))
End Function

' ------------------------------------------------------------------------------ helpers

Sub Fail(stepText, number, description, entity)
    Dim msg, fields
    msg = description
    fields = ""
    On Error Resume Next
    If IsObject(entity) Then
        If Not entity Is Nothing Then
            If Len(entity.LastError) > 0 Then msg = entity.LastError
            fields = entity.LastErrorExtended
        End If
    End If
    On Error GoTo 0
    msg = Trim(Replace(Replace(msg, vbCrLf, " "), vbLf, " "))
    If Len(msg) = 0 Then msg = "no further text"
    WScript.StdErr.WriteLine "bureau-pay.vbs: " & stepText & " failed (error 0x" & Hex(number) & "): " & msg
    If Len(fields) > 0 Then WScript.StdErr.WriteLine "bureau-pay.vbs: fields at fault: " & fields
    WScript.Quit 1
End Sub

Sub Save(entity, stepText)
    On Error Resume Next
    entity.SaveChanges
    If Err.Number <> 0 Then Fail stepText, Err.Number, Err.Description, entity
End Sub

Function IsoDate(d)
    IsoDate = Year(d) & "-" & Right("0" & Month(d), 2) & "-" & Right("0" & Day(d), 2)
End Function

' A roster date (yyyy-mm-dd) as a date.
Function D(text)
    D = DateSerial(CInt(Left(text, 4)), CInt(Mid(text, 6, 2)), CInt(Mid(text, 9, 2)))
End Function

' A roster number, read the same whatever the locale.
Function N(text)
    N = CDbl(text)
End Function

Function Money(x)
    Money = FormatNumber(x, 2)
End Function

Function OpenCompany(sys, code)
    Dim company
    On Error Resume Next
    Set company = sys.GetEntity("VoskCompany.Company", code)
    If Err.Number <> 0 Then Fail "opening company " & code, Err.Number, Err.Description, sys
    On Error GoTo 0
    If company.IsNewObject Then
        WScript.StdErr.WriteLine "bureau-pay.vbs: there is no company " & code
        WScript.Quit 1
    End If
    Set OpenCompany = company
End Function

' The company's employees by social security number: their numbers as stored (right-aligned).
Dim bySsn
Set bySsn = CreateObject("Scripting.Dictionary")
Sub ReadEmployees(company)
    Dim e
    bySsn.RemoveAll
    For Each e In company.Employees
        bySsn(e.ssn) = e.ID
    Next
End Sub

' The employee a roster person is, or Nothing when not hired yet.
Function EmployeeOf(company, person)
    Set EmployeeOf = Nothing
    If bySsn.Exists(F(person, "ssn")) Then
        Set EmployeeOf = company.GetEntity("VoskEmployee.Employee", bySsn(F(person, "ssn")))
    End If
End Function

Function Who(emp)
    Dim name
    name = emp.lastname
    If Len(emp.suffix) > 0 Then name = name & " " & emp.suffix
    Who = "employee " & Trim(emp.ID) & " " & name & ", " & emp.firstname
End Function

' ------------------------------------------------------------------------------ hiring

Function HasDeduction(emp, dcode)
    Dim x
    HasDeduction = False
    For Each x In emp.Deductions
        If x.dcode = dcode Then HasDeduction = True
    Next
End Function

Function HasEnrolment(emp, icode)
    Dim x
    HasEnrolment = False
    For Each x In emp.Insurance
        If x.icode = icode Then HasEnrolment = True
    Next
End Function

Sub AddDeduction(emp, dcode, percent, startDate)
    Dim x
    If HasDeduction(emp, dcode) Then Exit Sub
    Set x = emp.Deductions.NewItem()
    x.dcode = dcode
    x.calcCode = "%"
    x.rate = percent
    x.startDate = startDate
    Save x, "adding deduction " & dcode & " to employee " & Trim(emp.ID)
End Sub

' An enrolment under section 125: the plan's pretax code takes the employee's share.
Sub Enrol(emp, icode, startDate)
    Dim x
    If HasEnrolment(emp, icode) Then Exit Sub
    Set x = emp.Insurance.NewItem()
    x.icode = icode
    x.startDate = startDate
    x.endDate = DateSerial(2099, 12, 31)
    x.deduct = 1
    x.s125 = 1
    x.priority = 1
    Save x, "enrolling employee " & Trim(emp.ID) & " in plan " & icode
End Sub

Sub AddStandardHours(emp, hours, startDate)
    Dim x
    For Each x In emp.AutoPays
        If x.det = "E" And x.detCode = "REG" Then Exit Sub
    Next
    Set x = emp.AutoPays.NewItem()
    x.det = "E"
    x.detCode = "REG"
    x.hours = hours
    x.amount = 0
    x.frequency = "E"
    x.startDate = startDate
    Save x, "adding the standard hours of employee " & Trim(emp.ID)
End Sub

Sub AddDirectDeposit(emp, transit, account, startDate)
    Dim x
    For Each x In emp.DirectDeposits
        Exit Sub
    Next
    Set x = emp.DirectDeposits.NewItem()
    x.sequence = 1
    x.transit = transit
    x.account = account
    x.checking = 1
    x.amountCode = "%"
    x.amount = 100
    x.nameOnAccount = emp.firstname & " " & emp.lastname
    x.startDate = startDate
    Save x, "adding a direct deposit to employee " & Trim(emp.ID)
End Sub

' The hire's line: who, how paid, from when.
Function HireLine(emp, person)
    Dim pay
    If N(F(person, "salary")) <> 0 Then
        pay = "salaried " & Money(N(F(person, "salary"))) & " a check"
    ElseIf F(person, "taxForm") <> "W2" Then
        pay = "contractor at " & Money(N(F(person, "rate"))) & " an hour, " & F(person, "taxForm")
    Else
        pay = "hourly " & Money(N(F(person, "rate")))
    End If
    HireLine = "Hired: " & Who(emp) & " (" & emp.co & " row " & F(person, "row") & "), " & pay & _
        ", from " & IsoDate(emp.hireDate)
End Function

' Hires one person of the roster through the creator, then gives the employee what the roster says;
' an employee hired before (by an earlier run) is completed where that run stopped.
Sub HirePerson(company, person)
    Dim emp, creator, start, sitw, t
    start = D(F(person, "hireDate"))
    Set emp = EmployeeOf(company, person)
    If emp Is Nothing Then
        Set creator = CreateObject("VoskEmployee.EmployeeCreator")
        Set creator.Parent = company
        creator.firstname = F(person, "firstname")
        creator.middleName = F(person, "middleName")
        creator.lastname = F(person, "lastname")
        creator.address1 = F(person, "address1")
        creator.address2 = F(person, "address2")
        creator.city = F(person, "city")
        creator.state = F(person, "state")
        creator.zip = F(person, "zip")
        creator.ssn = F(person, "ssn")
        creator.sex = F(person, "sex")
        creator.birthDate = D(F(person, "birthDate"))
        creator.hireDate = D(F(person, "hireDate"))
        creator.startDate = start
        creator.startDateRates = start
        creator.empType = F(person, "empType")
        creator.payFrequency = F(person, "payFrequency")
        creator.Salary = N(F(person, "salary"))
        creator.rate = N(F(person, "rate"))
        creator.defaultHours = N(F(person, "hours"))
        creator.workState = F(person, "state")
        creator.taxForm = F(person, "taxForm")
        sitw = F(person, "sitw")
        If sitw = "-" Then sitw = ""
        creator.fitw = "FIT"
        creator.fitwStatus = F(person, "fitwStatus")
        creator.fitwTaxCredits = N(F(person, "fitwCredits"))
        creator.sitw = sitw
        creator.sitwStatus = F(person, "sitwStatus")
        creator.sui = sitw
        If F(person, "local1") <> "-" Then creator.local1 = F(person, "local1")
        On Error Resume Next
        Set emp = creator.CreateEmployee()
        If Err.Number <> 0 Then Fail "hiring " & F(person, "firstname") & " " & F(person, "lastname"), _
            Err.Number, Err.Description, creator
        On Error GoTo 0
        bySsn(F(person, "ssn")) = emp.ID
        Set emp = company.GetEntity("VoskEmployee.Employee", emp.ID)
    End If
    ' What the creator does not take: the name's suffix, and the county the Texas file counts.
    If emp.suffix <> F(person, "suffix") Or (F(person, "state") = "TX" And emp.county <> "HARRIS") Then
        emp.suffix = F(person, "suffix")
        If F(person, "state") = "TX" Then emp.county = "HARRIS"
        Save emp, "completing employee " & Trim(emp.ID)
    End If
    ' The local tax is the default of the lines' local field, as the state withholding is of the
    ' state field: lines that name no locality are taxed by it.
    For Each t In emp.Taxes
        If t.IsLocalWithholding = 1 And t.defaultTax = 0 Then
            t.defaultTax = 1
            Save t, "making " & t.tcode & " the local tax of employee " & Trim(emp.ID)
        End If
    Next
    If N(F(person, "k401")) > 0 Then AddDeduction emp, "401K", N(F(person, "k401")), start
    If N(F(person, "roth")) > 0 Then AddDeduction emp, "ROTH", N(F(person, "roth")), start
    If F(person, "medical") <> "-" Then Enrol emp, "MEDICAL", start
    If F(person, "dental") <> "-" Then Enrol emp, "DENTAL", start
    If N(F(person, "salary")) = 0 Then AddStandardHours emp, N(F(person, "hours")), start
    If F(person, "transit") <> "-" Then AddDirectDeposit emp, F(person, "transit"), F(person, "account"), start
    WScript.Echo "  " & HireLine(emp, person)
End Sub

' Hires the company's people hired on or before a day (and after another, when given).
Sub HireDue(company, after, asOf)
    Dim key, person, hired
    For Each key In peopleOrder
        person = people(key)
        If F(person, "co") = company.co Then
            hired = D(F(person, "hireDate"))
            If hired <= asOf And (IsEmpty(after) Or hired > after) Then HirePerson company, person
        End If
    Next
End Sub

' ------------------------------------------------------------------------------ the changes

Function BaseRate(emp)
    Dim r
    Set BaseRate = Nothing
    For Each r In emp.Rates
        If LCase(Trim(r.rateCode)) = "base" Then Set BaseRate = r
    Next
    If BaseRate Is Nothing Then
        WScript.StdErr.WriteLine "bureau-pay.vbs: " & Who(emp) & " has no base rate"
        WScript.Quit 1
    End If
End Function

' A new salary a check or hourly rate from a day on.
Sub Raise(emp, amount, fromDay)
    Dim r, before
    Set r = BaseRate(emp)
    If r.Salary <> 0 Then
        If r.startDate <> fromDay Then
            before = r.Salary
            r.Salary = amount
            r.startDate = fromDay
            Save r, "raising employee " & Trim(emp.ID)
        End If
        WScript.Echo "  Raise: " & Who(emp) & ", salary " & Money(amount) & " a check from " & IsoDate(fromDay)
    Else
        If r.startDate <> fromDay Then
            r.rate = amount
            r.startDate = fromDay
            Save r, "raising employee " & Trim(emp.ID)
        End If
        WScript.Echo "  Raise: " & Who(emp) & ", " & Money(amount) & " an hour from " & IsoDate(fromDay)
    End If
End Sub

Sub Terminate(emp, lastDay, reason)
    If emp.empStatus <> "T" Then
        emp.empStatus = "T"
        emp.termDate = lastDay
        emp.termReason = reason
        Save emp, "terminating employee " & Trim(emp.ID)
    End If
    WScript.Echo "  Termination: " & Who(emp) & ", last day " & IsoDate(lastDay) & " (" & reason & ")"
End Sub

Sub Rehire(emp, startDay)
    If emp.empStatus = "T" Then
        emp.empStatus = "A"
        emp.rehireDate = startDay
        Save emp, "rehiring employee " & Trim(emp.ID)
    End If
    WScript.Echo "  Rehire: " & Who(emp) & ", back from " & IsoDate(startDay) & " (left " & IsoDate(emp.termDate) & ")"
End Sub

' The employee works in another state from a day on: the old state's withholding and
' unemployment taxes end the day before, the new state's begin (its withholding the default state
' tax), and the home moves there.
Sub Move(emp, newState, fromDay, street, city, zip)
    Dim t, hasNew, sitw, oldState
    sitw = newState & "SIT"
    oldState = emp.workState
    hasNew = False
    For Each t In emp.Taxes
        If t.tcode = sitw Then hasNew = True
    Next
    If Not hasNew Then
        For Each t In emp.Taxes
            If t.tcode = oldState & "SIT" Or t.tcode = oldState & "SUI" Then
                If t.endDate >= fromDay Or t.endDate = 0 Then
                    t.endDate = fromDay - 1
                    If t.IsStateWithholding = 1 Then t.defaultTax = 0
                    Save t, "ending tax " & t.tcode & " of employee " & Trim(emp.ID)
                End If
            End If
        Next
        On Error Resume Next
        emp.AddStateTaxes fromDay, sitw, newState, "N/A", 1, 0
        If Err.Number <> 0 Then Fail "adding the " & newState & " taxes of employee " & Trim(emp.ID), _
            Err.Number, Err.Description, emp
        On Error GoTo 0
        For Each t In emp.Taxes
            If t.tcode = sitw And t.defaultTax = 0 Then
                t.defaultTax = 1
                Save t, "making " & sitw & " the state tax of employee " & Trim(emp.ID)
            End If
        Next
    End If
    If emp.workState <> newState Then
        emp.workState = newState
        emp.address1 = street
        emp.address2 = ""
        emp.city = city
        emp.state = newState
        emp.zip = zip
        emp.county = ""
        Save emp, "moving employee " & Trim(emp.ID)
    End If
    WScript.Echo "  Move: " & Who(emp) & " works in " & newState & " from " & IsoDate(fromDay) & _
        ", home " & street & ", " & city & " " & zip
End Sub

' The employee's check of a payroll is voided: the void copy goes into the voids and manuals
' batch of the company's next payroll, which reverses it.
Sub VoidCheck(company, emp, calendarId)
    Dim p, found, text
    Set found = Nothing
    For Each p In emp.PayrollHistory(calendarId)
        If p.IsVoid = 0 And found Is Nothing Then Set found = p
    Next
    If found Is Nothing Then
        WScript.StdErr.WriteLine "bureau-pay.vbs: " & Who(emp) & " has no check of " & calendarId & " to void"
        WScript.Quit 1
    End If
    text = "  Void: " & Who(emp) & ", check " & Trim(found.checkNumber) & " of " & IsoDate(found.checkDate) & _
        " (" & calendarId & "), net " & Money(found.net)
    On Error Resume Next
    found.VoidPaycheck 0
    If Err.Number <> 0 Then
        ' Voided already, by an earlier run of the same day.
        If InStr(found.LastError, "already been voided") = 0 Then Fail "voiding " & text, Err.Number, Err.Description, found
    End If
    On Error GoTo 0
    WScript.Echo text
End Sub

' The changes of staff the events list names for a payroll.
Sub EnterChanges(company, entry)
    Dim c, person, emp, kind
    For Each c In changes
        If EV(c, "co") = company.co And EV(c, "payroll") = entry.calendarId Then
            person = people(EV(c, "co") & "|" & EV(c, "row"))
            Set emp = EmployeeOf(company, person)
            If emp Is Nothing Then
                WScript.StdErr.WriteLine "bureau-pay.vbs: " & EV(c, "co") & " row " & EV(c, "row") & " is not hired yet"
                WScript.Quit 1
            End If
            kind = EV(c, "change")
            Select Case kind
                Case "raise": Raise emp, N(EV(c, "value1")), D(EV(c, "value2"))
                Case "terminate": Terminate emp, D(EV(c, "value1")), EV(c, "value2")
                Case "rehire": Rehire emp, D(EV(c, "value1"))
                Case "move": Move emp, EV(c, "value1"), D(EV(c, "value2")), EV(c, "value3"), EV(c, "value4"), EV(c, "value5")
                Case "void": VoidCheck company, emp, EV(c, "value1")
                Case Else
                    WScript.StdErr.WriteLine "bureau-pay.vbs: unknown change """ & kind & """"
                    WScript.Quit 1
            End Select
        End If
    Next
End Sub

' ------------------------------------------------------------------------------ the pay

' Whether the employee is paid in the period: hired by its end, and not gone before it began
' (or back by its end).
Function WorksIn(emp, entry)
    WorksIn = emp.hireDate <= entry.periodEnd
    If emp.empStatus = "T" Then
        If emp.termDate > 0 And emp.termDate < entry.periodBegin Then WorksIn = False
    ElseIf emp.rehireDate > 0 And emp.termDate > 0 Then
        If emp.rehireDate > entry.periodEnd Then WorksIn = False
    End If
End Function

' The overtime hours of a period, the same every run: up to 6 for a weekly driver, up to 4 for a
' bi-weekly hourly worker, none in some periods.
Function OvertimeHours(person, entry)
    Dim n, r
    n = CInt(Right(entry.calendarId, 2))
    r = CInt(F(person, "row"))
    If F(person, "payFrequency") = "W" Then
        OvertimeHours = ((r * 13 + n * 7) Mod 11) - 4
    Else
        OvertimeHours = ((r * 7 + n * 5) Mod 9) - 4
    End If
    If OvertimeHours < 0 Then OvertimeHours = 0
End Function

Function FirstBatch(entry)
    Dim b
    Set FirstBatch = Nothing
    For Each b In entry.Details
        If FirstBatch Is Nothing And Left(b.batch, 2) <> "VM" Then Set FirstBatch = b
    Next
    If FirstBatch Is Nothing Then
        WScript.StdErr.WriteLine "bureau-pay.vbs: calendar entry " & entry.calendarId & " has no batch"
        WScript.Quit 1
    End If
End Function

Function NewPayEntry(emp, entry, batch, payType)
    Dim entries, p
    On Error Resume Next
    Set entries = emp.PayEntryBatch(entry.calendarId, batch.batch)
    Set p = entries.NewItem()
    If Err.Number <> 0 Then Fail "starting a pay entry for employee " & Trim(emp.ID), Err.Number, Err.Description, emp
    p.SetupPaycheck emp, entry, batch, entries
    If Err.Number <> 0 Then Fail "setting up the pay entry of employee " & Trim(emp.ID), Err.Number, Err.Description, p
    On Error GoTo 0
    If Len(payType) > 0 Then p.CheckAttributes = payType
    Set NewPayEntry = p
End Function

Sub AddLine(p, det, code, hours, amount)
    On Error Resume Next
    p.AddTransaction det, code, hours, amount
    If Err.Number <> 0 Then Fail "adding " & det & "-" & code & " to the pay entry of employee " & Trim(p.ID), _
        Err.Number, Err.Description, p
End Sub

Sub SetHours(p, ecode, hours)
    Dim line
    For Each line In p.Details
        If line.det = "E" And line.detCode = ecode Then
            line.hours = hours
            Exit Sub
        End If
    Next
    AddLine p, "E", ecode, hours, 0
End Sub

' Takes the automatic pays off an entry (a bonus check pays its bonus alone).
Sub DropAutomaticPays(p)
    Dim line, found
    Do
        Set found = Nothing
        For Each line In p.Details
            If line.det = "E" And found Is Nothing Then Set found = line
        Next
        If found Is Nothing Then Exit Do
        On Error Resume Next
        p.Details.RemoveObject found
        If Err.Number <> 0 Then Fail "taking the automatic pays off the entry of employee " & Trim(p.ID), _
            Err.Number, Err.Description, p
        On Error GoTo 0
    Loop
End Sub

Sub SaveEntry(p, stepText)
    Save p, stepText
    On Error Resume Next
    p.Details.Save
    If Err.Number <> 0 Then Fail stepText & " (its lines)", Err.Number, Err.Description, p
End Sub

' The period's pay of everyone the payroll pays: a salary by itself, an hourly worker's standard
' hours and the period's overtime, the contractor's invoiced hours; on the year-end bonus payroll
' a bonus alone (2,000.00 salaried, 750.00 hourly).
Sub EnterPay(company, entry)
    Dim batch, key, person, emp, p, ot, checks, bonus, b
    Set batch = FirstBatch(entry)
    checks = 0
    For Each key In peopleOrder
        person = people(key)
        If F(person, "co") = company.co And F(person, "payFrequency") = entry.payFrequency Then
            Set emp = EmployeeOf(company, person)
            If Not emp Is Nothing Then
                If WorksIn(emp, entry) Then
                    If entry.runType = "Bonus" Then
                        If F(person, "taxForm") = "W2" Then
                            Set p = NewPayEntry(emp, entry, batch, "Bonus")
                            DropAutomaticPays p
                            If N(F(person, "salary")) <> 0 Then bonus = 2000 Else bonus = 750
                            AddLine p, "E", "BON", 0, bonus
                            SaveEntry p, "saving the bonus check of employee " & Trim(emp.ID)
                            checks = checks + 1
                        End If
                    Else
                        Set p = NewPayEntry(emp, entry, batch, "")
                        If N(F(person, "salary")) <> 0 Then
                            p.autoPay = 1
                        ElseIf F(person, "taxForm") <> "W2" Then
                            SetHours p, "REG", N(F(person, "hours")) + (CInt(Right(entry.calendarId, 2)) Mod 3) * 4
                        Else
                            SetHours p, "REG", N(F(person, "hours"))
                            ot = OvertimeHours(person, entry)
                            If ot > 0 Then AddLine p, "E", "OT", ot, 0
                        End If
                        SaveEntry p, "saving the pay entry of employee " & Trim(emp.ID)
                        checks = checks + 1
                    End If
                End If
            End If
        End If
    Next
    ' Every batch of the entry is closed, the voids and manuals batch of a void entered before the
    ' pay too: the submission moves a batch left open on to the next payroll, with its checks.
    For Each b In entry.Details
        If b.status <> "Closed" Then
            b.status = "Closed"
            Save b, "closing batch " & b.batch
        End If
    Next
    entry.status = "Closed"
    entry.ProcessNumber = 0
    Save entry, "closing " & entry.calendarId
    WScript.Echo "Pay entered for " & entry.calendarId & ", period " & IsoDate(entry.periodBegin) & " to " & _
        IsoDate(entry.periodEnd) & ", check date " & IsoDate(entry.CheckDate) & ": " & checks & " checks"
End Sub

' The company of a calendar entry: its identifier begins with the company's code.
Function CompanyOf(id)
    If InStr(id, "-") < 2 Then
        WScript.StdErr.WriteLine "bureau-pay.vbs: " & id & " is not a calendar entry of a company"
        WScript.Quit 1
    End If
    CompanyOf = Left(id, InStr(id, "-") - 1)
End Function

Function CalendarEntry(company, id)
    Dim entry
    On Error Resume Next
    Set entry = company.Calendars.ItemByIdentity(id)
    If Err.Number <> 0 Then Set entry = Nothing
    On Error GoTo 0
    If entry Is Nothing Then
        WScript.StdErr.WriteLine "bureau-pay.vbs: company " & company.co & " has no calendar entry " & id
        WScript.Quit 1
    End If
    Set CalendarEntry = entry
End Function

' ------------------------------------------------------------------------------ the job

Sub Main()
    Dim command, sys, company, entry, previous
    If WScript.Arguments.Count < 2 Then Usage
    command = LCase(WScript.Arguments(0))
    LoadRoster
    Set sys = CreateObject("VoskSystem.System")
    Select Case command
        Case "hire"
            If WScript.Arguments.Count < 3 Then Usage
            Set company = OpenCompany(sys, WScript.Arguments(1))
            ReadEmployees company
            HireDue company, Empty, D(WScript.Arguments(2))
        Case "close"
            Set company = OpenCompany(sys, CompanyOf(WScript.Arguments(1)))
            Set entry = CalendarEntry(company, WScript.Arguments(1))
            ReadEmployees company
            ' The roster's hires of the year whose hire date the period reaches, each before the
            ' payroll that first pays it.
            HireDue company, entry.periodBegin - 1, entry.periodEnd
            EnterChanges company, entry
            EnterPay company, entry
        Case Else
            Usage
    End Select
End Sub

Sub Usage()
    WScript.StdErr.WriteLine "usage: bureau-pay.vbs hire COMPANY YYYY-MM-DD"
    WScript.StdErr.WriteLine "       bureau-pay.vbs close CALENDAR-ID"
    WScript.Quit 2
End Sub

Main
