' The demo company's payroll, as a payroll clerk's client program runs it around the calculation
' job. scripts/demo.sh runs it after examples/hire.vbs, in three steps per payroll:
'
'     vosk-script examples/payroll.vbs enter    CALENDAR-ID [company]
'         enters the period's pay (time cards, a bonus on a special check), closes the batch and
'         starts the run: the entry is "Processing" with its process number, and the employees
'         with pay entries are printed on the last line as "employees: 1007,1008,1009";
'     vosk-job VoskProcPayroll.PaycheckCalc co=... CalendarId=... emps=...
'         calculates every paycheck and commits it to history, one transaction per paycheck;
'     (or vosk-script examples/payroll.vbs close CALENDAR-ID [company]
'         enters the same pay and leaves the entry "Closed", ready for the submission
'         (vosk-job VoskProcPayroll.SubmitPayroll), which queues its run: scripts/demo.sh;
'      or vosk-script examples/payroll.vbs queue CALENDAR-ID [company]
'         enters the same pay and leaves the entry "Queued", as a submission does, for the run
'         driver: examples/payroll-run.sh;)
'     vosk-script examples/payroll.vbs register CALENDAR-ID [company]
'         prints the payroll register as committed: per employee and check the gross, each tax
'         with its taxable wages, each deduction, the net and the direct deposits, then the
'         totals by code, then each employee's leave accruals (the hours accrued and used in the
'         payroll, the balance after it);
'
' and, after the last payroll,
'
'     vosk-script examples/payroll.vbs ytd AS-OF-DATE [company]
'         prints each employee's year-to-date totals by code as of a date (yyyy-mm-dd).
'
' The employees are the four examples/hire.vbs hires, found by their social security numbers.
' A step that fails stops the job with a message naming the step, and the exit code 1.
Option Explicit

Dim command, calendarId, co
If WScript.Arguments.Count < 2 Then Usage
command = LCase(WScript.Arguments(0))
calendarId = WScript.Arguments(1)
co = "DEMO"
If WScript.Arguments.Count > 2 Then co = WScript.Arguments(2)

Sub Usage()
    WScript.StdErr.WriteLine "usage: payroll.vbs enter|close|queue|register CALENDAR-ID [company]"
    WScript.StdErr.WriteLine "       payroll.vbs ytd YYYY-MM-DD [company]"
    WScript.Quit 2
End Sub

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
    WScript.StdErr.WriteLine "payroll.vbs: " & stepText & " failed (error 0x" & Hex(number) & "): " & msg
    If Len(fields) > 0 Then WScript.StdErr.WriteLine "payroll.vbs: fields at fault: " & fields
    WScript.Quit 1
End Sub

Sub Save(entity, stepText)
    On Error Resume Next
    entity.SaveChanges
    If Err.Number <> 0 Then Fail stepText, Err.Number, Err.Description, entity
End Sub

Function OpenCompany(sys, code)
    Dim company
    On Error Resume Next
    Set company = sys.GetEntity("VoskCompany.Company", code)
    If Err.Number <> 0 Then Fail "opening company " & code, Err.Number, Err.Description, sys
    On Error GoTo 0
    If company.IsNewObject Then
        WScript.StdErr.WriteLine "payroll.vbs: there is no company " & code & " (load it with db/demo/load-demo.sh)"
        WScript.Quit 1
    End If
    Set OpenCompany = company
End Function

Function CalendarEntry(company, id)
    Dim entry
    On Error Resume Next
    Set entry = company.Calendars.ItemByIdentity(id)
    If Err.Number <> 0 Then Set entry = Nothing
    On Error GoTo 0
    If entry Is Nothing Then
        WScript.StdErr.WriteLine "payroll.vbs: company " & company.co & " has no calendar entry " & id
        WScript.Quit 1
    End If
    Set CalendarEntry = entry
End Function

' The employee with a social security number, or Nothing.
Function EmployeeBySsn(company, ssn)
    Dim e
    Set EmployeeBySsn = Nothing
    For Each e In company.Employees
        If e.ssn = ssn Then
            Set EmployeeBySsn = company.GetEntity("VoskEmployee.Employee", e.ID)
            Exit Function
        End If
    Next
End Function

Function HiredEmployee(company, ssn, who)
    Dim e
    Set e = EmployeeBySsn(company, ssn)
    If e Is Nothing Then
        WScript.StdErr.WriteLine "payroll.vbs: " & who & " (SSN " & ssn & ") is not an employee of " & _
            company.co & "; run examples/hire.vbs first"
        WScript.Quit 1
    End If
    Set HiredEmployee = e
End Function

' Right-aligned money in a column of `width`.
Function Money(x, width)
    Dim text
    text = FormatNumber(x, 2)
    If Len(text) < width Then text = Space(width - Len(text)) & text
    Money = text
End Function

Function Pad(text, width)
    If Len(text) < width Then Pad = text & Space(width - Len(text)) Else Pad = Left(text, width)
End Function

Function IsoDate(d)
    IsoDate = Year(d) & "-" & Right("0" & Month(d), 2) & "-" & Right("0" & Day(d), 2)
End Function

' The employees of the demo by their social security numbers, in the order the registers list them.
Function Staff()
    Staff = Array("618-22-4471", "627-45-1093", "633-18-2250", "641-30-5582")
End Function

' ------------------------------------------------------------------------------ entering pay

' Stores a pay entry and then its lines, which take the stored entry's identity.
Sub SaveEntry(p, stepText)
    Save p, stepText
    On Error Resume Next
    p.Details.Save
    If Err.Number <> 0 Then Fail stepText & " (its lines)", Err.Number, Err.Description, p
End Sub

' A new pay entry of the employee in the batch, set up from the employee and the calendar entry,
' with the employee's automatic pays already on it. `payType` empty for the company's default.
Function NewPayEntry(emp, entry, batch, payType)
    Dim entries, p
    On Error Resume Next
    Set entries = emp.PayEntryBatch(entry.calendarId, batch.batch)
    Set p = entries.NewItem()
    If Err.Number <> 0 Then Fail "starting a pay entry for employee " & Trim(emp.ID), Err.Number, Err.Description, emp
    p.SetupPaycheck emp, entry, batch, entries
    If Err.Number <> 0 Then Fail "setting up the pay entry of employee " & Trim(emp.ID), Err.Number, Err.Description, p
    If Len(payType) > 0 Then p.CheckAttributes = payType
    Set NewPayEntry = p
End Function

' Sets the hours of the entry's line of an earning (the automatic pay's standard hours are
' replaced by the time card), or adds the line when there is none.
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

Sub AddLine(p, det, code, hours, amount)
    On Error Resume Next
    p.AddTransaction det, code, hours, amount
    If Err.Number <> 0 Then Fail "adding " & det & "-" & code & " to the pay entry of employee " & Trim(p.ID), _
        Err.Number, Err.Description, p
End Sub

' Whether the system has a withholding table of the tax for the filing status on the date.
Function HasTaxTable(sys, tcode, status, asOf)
    Dim code, table
    On Error Resume Next
    Set code = sys.TaxCodes.ItemByKey(tcode)
    If Err.Number = 0 Then Set table = code.TaxTable(asOf, status)
    HasTaxTable = (Err.Number = 0)
    Err.Clear
End Function

' An employee tax the system has no table for on the check date cannot be calculated, and the
' paycheck would fail as a whole. Such a tax is ended before the payroll's check date (the day
' before its period, or the day it began when that is later), and the job says so: the payroll
' goes on without it.
Sub LeaveOffTaxesWithoutTables(sys, emp, entry)
    Dim t, status
    For Each t In emp.Taxes
        status = t.filingStatus
        If Len(status) = 0 Then status = "N/A"
        If t.IsActive(entry.CheckDate) Then
            If Not HasTaxTable(sys, t.tcode, status, entry.CheckDate) Then
                If t.startDate < entry.periodBegin Then t.endDate = entry.periodBegin - 1 Else t.endDate = t.startDate
                Save t, "ending tax " & t.tcode & " of employee " & Trim(emp.ID)
                WScript.Echo "  employee " & Trim(emp.ID) & ": " & t.tcode & " left off, the system has no " & _
                    Year(entry.CheckDate) & " table for it"
            End If
        End If
    Next
End Sub

' The entry's first batch; an entry without one ends the job.
Function FirstBatch(entry)
    Dim p
    Set FirstBatch = Nothing
    For Each p In entry.Details
        If FirstBatch Is Nothing Then Set FirstBatch = p
    Next
    If FirstBatch Is Nothing Then
        WScript.StdErr.WriteLine "payroll.vbs: calendar entry " & entry.calendarId & " has no batch"
        WScript.Quit 1
    End If
End Function

' Closes the batch for calculation and begins the run: the entry is processing under the process
' number of its check date. Then says what was entered and which employees the job takes (by
' their numbers as stored, right-aligned).
Sub StartRun(entry, batch, list)
    batch.status = "Closed"
    Save batch, "closing batch " & batch.batch
    If closeOnly Then
        ' Ready to hand over: the submission (vosk-job VoskProcPayroll.SubmitPayroll) queues it.
        entry.status = "Closed"
        entry.ProcessNumber = 0
    ElseIf queueOnly Then
        ' Submitted: the run driver (vosk-job VoskProcPayroll.PayrollProcess) numbers and runs it.
        entry.status = "Queued"
        entry.ProcessNumber = 0
    Else
        entry.status = "Processing"
        entry.ProcessNumber = CLng(Year(entry.CheckDate) & Right("0" & Month(entry.CheckDate), 2) & _
            Right("0" & Day(entry.CheckDate), 2) & "01")
    End If
    Save entry, "starting the run of " & entry.calendarId
    WScript.Echo "Pay entered for " & entry.calendarId & ", period " & IsoDate(entry.periodBegin) & " to " & _
        IsoDate(entry.periodEnd) & ", check date " & IsoDate(entry.CheckDate)
    WScript.Echo "employees: " & list
End Sub

' Whether the employee still works in the entry's period: one who left before it begins (his
' last day stored with his termination) is paid no more.
Function WorksIn(emp, entry)
    WorksIn = True
    If emp.empStatus = "T" Then
        If emp.termDate > 0 And emp.termDate < entry.periodBegin Then WorksIn = False
    End If
End Function

' The pay of one period. A semi-monthly entry pays the salaried accountant. Of the bi-weekly
' entries, the first payroll of the year has overtime, a vacation day and the manager's bonus on
' a special check; the second is a plain period. A payroll of the run type "Bonus" (the
' year-end bonus payroll) pays the manager's year-end bonus alone, on a special check.
Sub EnterPay(sys, company, entry)
    Dim batch, manager, baker, consultant, accountant, p, first, list
    Set batch = FirstBatch(entry)
    If entry.runType = "Bonus" Then
        Set manager = HiredEmployee(company, "618-22-4471", "Margaret Holloway")
        LeaveOffTaxesWithoutTables sys, manager, entry
        Set p = NewPayEntry(manager, entry, batch, "Bonus")
        p.dedBlocks = "MED,FSA,UW,LOAN,GARN,"
        AddLine p, "E", "BON", 0, 2000
        SaveEntry p, "saving the year-end bonus check of employee " & Trim(manager.ID)
        StartRun entry, batch, manager.ID
        Exit Sub
    End If
    If entry.payFrequency = "S" Then
        ' The accountant's regular check pays her salary by itself.
        Set accountant = HiredEmployee(company, "641-30-5582", "Rosa Alvarez")
        LeaveOffTaxesWithoutTables sys, accountant, entry
        Set p = NewPayEntry(accountant, entry, batch, "")
        p.autoPay = 1
        SaveEntry p, "saving the pay entry of employee " & Trim(accountant.ID)
        StartRun entry, batch, accountant.ID
        Exit Sub
    End If
    first = (entry.calendarId = "DEMO-B-2024-02")

    Set manager = HiredEmployee(company, "618-22-4471", "Margaret Holloway")
    Set baker = HiredEmployee(company, "627-45-1093", "Linh Nguyen")
    Set consultant = HiredEmployee(company, "633-18-2250", "Tobias Brandt")
    LeaveOffTaxesWithoutTables sys, manager, entry
    LeaveOffTaxesWithoutTables sys, baker, entry
    LeaveOffTaxesWithoutTables sys, consultant, entry

    ' The salaried manager: her regular check pays her salary by itself.
    Set p = NewPayEntry(manager, entry, batch, "")
    p.autoPay = 1
    SaveEntry p, "saving the pay entry of employee " & Trim(manager.ID)

    ' The baker's time card: 72 regular hours, 6 of overtime, and in the first period a vacation
    ' day in place of 8 regular hours. Once she has left, none.
    If WorksIn(baker, entry) Then
        Set p = NewPayEntry(baker, entry, batch, "")
        If first Then
            SetHours p, "REG", 72
            AddLine p, "E", "OT", 6, 0
            AddLine p, "E", "VAC", 8, 0
        Else
            SetHours p, "REG", 80
        End If
        SaveEntry p, "saving the pay entry of employee " & Trim(baker.ID)
    End If

    ' The consultant's invoice hours.
    Set p = NewPayEntry(consultant, entry, batch, "")
    If first Then SetHours p, "REG", 40 Else SetHours p, "REG", 24
    SaveEntry p, "saving the pay entry of employee " & Trim(consultant.ID)

    ' The manager's bonus on a check of its own, taxed as supplemental wages. Her 401(k) deferral
    ' is taken from it; her premiums and FSA were taken on the regular check.
    If first Then
        Set p = NewPayEntry(manager, entry, batch, "Bonus")
        p.dedBlocks = "MED,FSA,UW,LOAN,GARN,"
        AddLine p, "E", "BON", 0, 1500
        SaveEntry p, "saving the bonus check of employee " & Trim(manager.ID)
    End If

    list = manager.ID & ","
    If WorksIn(baker, entry) Then list = list & baker.ID & ","
    list = list & consultant.ID
    StartRun entry, batch, list
End Sub

' ------------------------------------------------------------------------------ the register

Dim totals, totalOrder
Set totals = CreateObject("Scripting.Dictionary")
totalOrder = Array()

Sub AddTotal(key, amount, taxable)
    Dim pair
    If Not totals.Exists(key) Then
        totals.Add key, Array(0, 0)
        ReDim Preserve totalOrder(UBound(totalOrder) + 1)
        totalOrder(UBound(totalOrder)) = key
    End If
    pair = totals(key)
    totals(key) = Array(pair(0) + amount, pair(1) + taxable)
End Sub

' The totals of the codes of one kind ("E ", "T ", "D "), in the order they first came.
Sub PrintTotals(prefix, title)
    Dim key, pair
    WScript.Echo "  " & title & ":"
    For Each key In totalOrder
        If Left(key, 2) = prefix Then
            pair = totals(key)
            If prefix = "T " Then
                WScript.Echo "    " & Pad(key, 10) & Money(pair(0), 12) & "   on wages " & Money(pair(1), 12)
            Else
                WScript.Echo "    " & Pad(key, 10) & Money(pair(0), 12)
            End If
        End If
    Next
End Sub

Sub PrintTotal(key)
    Dim pair
    pair = totals(key)
    WScript.Echo "  " & Pad(key, 12) & Money(pair(0), 12)
End Sub

' One history paycheck as the register shows it.
Sub PrintCheck(emp, p)
    Dim line, kind, gross, deposits, text
    text = "  check " & Trim(p.checkNumber)
    If Len(Trim(p.checkNumber)) = 0 Then text = "  check (no number)"
    If Len(p.CheckAttributes) > 0 Then text = text & ", " & p.CheckAttributes
    WScript.Echo text & ", paid " & IsoDate(p.checkDate)
    For Each line In p.Details
        If line.IsDropped = 0 And line.det = "E" Then
            text = "    E " & Pad(line.detCode, 6) & Pad(line.description, 22)
            If line.hours <> 0 Then text = text & Money(line.hours, 7) & " h" Else text = text & Space(9)
            WScript.Echo text & Money(line.amount, 12)
            AddTotal "E " & line.detCode, line.amount, 0
        End If
    Next
    WScript.Echo "    gross" & Space(37) & Money(p.gross, 12)
    For Each line In p.Details
        If line.IsDropped = 0 And line.det = "T" Then
            If line.IsEmployer <> 0 Then kind = "employer " Else kind = ""
            WScript.Echo "    T " & Pad(line.detCode, 6) & Pad(kind & "on wages", 16) & Money(line.rate, 12) & _
                Space(2) & Money(line.amount, 10)
            AddTotal "T " & line.detCode, line.amount, line.rate
        End If
    Next
    deposits = ""
    For Each line In p.Details
        If line.IsDropped = 0 And line.det = "D" Then
            If line.IsDirDep <> 0 Then
                kind = "deposit"
                If line.detCode = "PPD23" Or line.detCode = "PPD33" Then kind = "prenote"
                deposits = deposits & "    " & kind & " " & Pad(line.detCode, 6) & "to " & line.dirDepTransit & " " & _
                    Pad(line.account, 14) & Money(line.amount, 12) & vbLf
                AddTotal "D " & line.detCode, line.amount, 0
            Else
                WScript.Echo "    D " & Pad(line.detCode, 6) & Pad(line.description, 30) & Money(line.amount, 10)
                AddTotal "D " & line.detCode, line.amount, 0
            End If
        End If
    Next
    WScript.Echo "    net" & Space(39) & Money(p.net, 12)
    If Len(deposits) > 0 Then WScript.StdOut.Write deposits
    If p.netCheck <> 0 Then WScript.Echo "    paid by check" & Space(29) & Money(p.netCheck, 12)
    AddTotal "gross", p.gross, 0
    AddTotal "net", p.net, 0
End Sub

' The employee's leave accruals after the payroll, as lines for the register's end: the hours the
' payroll's accrual step posted (accrued, and used by the checks' leave) and the balance left, with
' the hours still held back by a probation.
Function AccrualLines(emp, entry)
    Dim a, row, accrued, used, text
    AccrualLines = ""
    For Each a In emp.Accruals
        accrued = 0
        used = 0
        For Each row In a.History
            If row.Process = entry.ProcessNumber Then
                Select Case row.TransType
                    Case "5E", "6E"
                        accrued = accrued + row.hours
                    Case "1U", "4U"
                        used = used - row.hours
                End Select
            End If
        Next
        text = "    accrual " & Pad(a.bcode, 6) & "accrued" & Money(accrued, 8) & " h, used" & Money(used, 8) & _
            " h, balance" & Money(a.availableHours, 8) & " h"
        If a.probationHours <> 0 Then text = text & " (" & Trim(Money(a.probationHours, 8)) & " h in probation)"
        AccrualLines = AccrualLines & text & vbLf
    Next
End Function

Sub PrintRegister(company, entry)
    Dim ssn, emp, history, p, checks, text, leave
    leave = ""
    WScript.Echo "Payroll register of " & company.co & ", " & entry.calendarId & ": period " & _
        IsoDate(entry.periodBegin) & " to " & IsoDate(entry.periodEnd) & ", check date " & IsoDate(entry.CheckDate) & _
        ", status " & entry.status
    checks = 0
    For Each ssn In Staff
        Set emp = EmployeeBySsn(company, ssn)
        If Not emp Is Nothing Then
            Set history = emp.PayrollHistory(entry.calendarId)
            If history.Count > 0 Then
                WScript.Echo ""
                WScript.Echo "Employee " & Trim(emp.ID) & ": " & emp.lastname & ", " & emp.firstname & _
                    " (tax form " & emp.taxForm & ")"
                For Each p In history
                    PrintCheck emp, p
                    checks = checks + 1
                Next
                text = AccrualLines(emp, entry)
                If Len(text) > 0 Then leave = leave & "  Employee " & Trim(emp.ID) & ": " & emp.lastname & ", " & _
                    emp.firstname & vbLf & text
            End If
        End If
    Next
    WScript.Echo ""
    WScript.Echo "Totals of " & entry.calendarId & " (" & checks & " checks):"
    PrintTotals "E ", "earnings"
    PrintTotal "gross"
    PrintTotals "T ", "taxes"
    PrintTotals "D ", "deductions and deposits"
    PrintTotal "net"
    If Len(leave) > 0 Then
        WScript.Echo ""
        WScript.Echo "Leave accruals after " & entry.calendarId & ":"
        WScript.StdOut.Write leave
    End If
End Sub

' ------------------------------------------------------------------------------ year to date

Sub PrintYearToDate(company, asOf)
    Dim ssn, emp, row, text, det
    WScript.Echo "Year-to-date totals of " & company.co & " as of " & IsoDate(asOf) & ":"
    For Each ssn In Staff
        Set emp = EmployeeBySsn(company, ssn)
        If Not emp Is Nothing Then
            WScript.Echo ""
            WScript.Echo "Employee " & Trim(emp.ID) & ": " & emp.lastname & ", " & emp.firstname
            For Each row In emp.YTD(asOf)
                ' A to-date record is read by its fields.
                det = row.FieldV("det")
                text = "    " & det & " " & Pad(row.FieldV("detCode"), 6)
                If det = "E" And row.FieldDouble("hours") <> 0 Then
                    text = text & Money(row.FieldDouble("hours"), 8) & " h"
                Else
                    text = text & Space(10)
                End If
                WScript.Echo text & Money(row.FieldDouble("amount"), 12)
            Next
        End If
    Next
End Sub

' ------------------------------------------------------------------------------ the job

Dim sys, company, queueOnly, closeOnly
queueOnly = False
closeOnly = False
Set sys = CreateObject("VoskSystem.System")
Set company = OpenCompany(sys, co)
Select Case command
    Case "enter"
        EnterPay sys, company, CalendarEntry(company, calendarId)
    Case "queue"
        queueOnly = True
        EnterPay sys, company, CalendarEntry(company, calendarId)
    Case "close"
        closeOnly = True
        EnterPay sys, company, CalendarEntry(company, calendarId)
    Case "register"
        PrintRegister company, CalendarEntry(company, calendarId)
    Case "ytd"
        PrintYearToDate company, CDate(calendarId)
    Case Else
        Usage
End Select
