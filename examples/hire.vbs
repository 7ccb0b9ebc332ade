' Hires four people into a company through the employee creator, as a client program would:
'   - a salaried office manager,
'   - an hourly baker, whose net pay goes to her bank account by direct deposit,
'   - a contractor paid on a 1099, who gets no tax withholding,
'   all three paid every two weeks (the bakery's bi-weekly payroll),
'   - a salaried accountant paid twice a month (the semi-monthly payroll),
' gives each deductions and insurance enrolments, and the hourly two their standard hours as an
' automatic pay (a salary is paid on every regular check by itself), and then prints every one of
' them as read back from the database through a fresh system object: names, taxes, rates,
' deductions, insurance enrolments, automatic pays and direct deposits.
'
' Run after db/demo/load-demo.sh (scripts/demo.sh does both):
'     vosk-script examples/hire.vbs [company code]        (default: DEMO)
' A step that fails stops the job with a message naming the step, the error and the fields at
' fault, and the exit code 1.
Option Explicit

Dim co : co = "DEMO"
If WScript.Arguments.Count > 0 Then co = WScript.Arguments(0)

' ------------------------------------------------------------------------------ helpers

' Ends the job: the step, the error, and the entity's own account of it when it has one.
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
    WScript.StdErr.WriteLine "hire.vbs: " & stepText & " failed (error 0x" & Hex(number) & "): " & msg
    If Len(fields) > 0 Then WScript.StdErr.WriteLine "hire.vbs: fields at fault: " & fields
    WScript.Quit 1
End Sub

' Saves one record; a refusal ends the job.
Sub Save(entity, stepText)
    On Error Resume Next
    entity.SaveChanges
    If Err.Number <> 0 Then Fail stepText, Err.Number, Err.Description, entity
End Sub

' Hires the person the creator holds and answers the new employee; a refusal ends the job.
Function Hire(creator, who)
    Dim emp
    On Error Resume Next
    Set emp = creator.CreateEmployee()
    If Err.Number <> 0 Then Fail "hiring " & who, Err.Number, Err.Description, creator
    On Error GoTo 0
    WScript.Echo "   hired " & who & " as employee " & Trim(emp.ID)
    Set Hire = emp
End Function

' Starts a system object. The caller keeps it while it uses what the system hands out: a company
' refers to its system without holding it.
Function NewSystem()
    On Error Resume Next
    Set NewSystem = CreateObject("VoskSystem.System")
    If Err.Number <> 0 Then Fail "starting the system object", Err.Number, Err.Description, Nothing
End Function

' Opens the company by its code; a company that is not there ends the job.
Function OpenCompany(sys, code)
    Dim company
    On Error Resume Next
    Set company = sys.GetEntity("VoskCompany.Company", code)
    If Err.Number <> 0 Then Fail "opening company " & code, Err.Number, Err.Description, sys
    On Error GoTo 0
    If company.IsNewObject Then
        WScript.StdErr.WriteLine "hire.vbs: there is no company " & code & " (load it with db/demo/load-demo.sh)"
        WScript.Quit 1
    End If
    Set OpenCompany = company
End Function

' A creator for one hire under the company; the company's new-hire defaults fill it on first use.
Function NewCreator(company)
    Dim creator
    On Error Resume Next
    Set creator = CreateObject("VoskEmployee.EmployeeCreator")
    If Err.Number <> 0 Then Fail "starting the employee creator", Err.Number, Err.Description, Nothing
    On Error GoTo 0
    Set creator.Parent = company
    Set NewCreator = creator
End Function

' The person the creator is to hire. A middle name or birth date given as Empty is left as the
' company's defaults have it.
Sub SetPerson(creator, firstname, middleName, lastname, address1, city, state, zip, ssn, sex, birthDate)
    creator.firstname = firstname
    If Not IsEmpty(middleName) Then creator.middleName = middleName
    creator.lastname = lastname
    creator.address1 = address1
    creator.city = city
    creator.state = state
    creator.zip = zip
    creator.ssn = ssn
    creator.sex = sex
    If Not IsEmpty(birthDate) Then creator.birthDate = birthDate
End Sub

' The job: hired, started and paid from one day, the kind of employment, how often and how much.
Sub SetJob(creator, startDate, empType, payFrequency, salary, rate, defaultHours)
    creator.hireDate = startDate
    creator.startDate = startDate
    creator.startDateRates = startDate
    creator.empType = empType
    creator.payFrequency = payFrequency
    creator.Salary = salary
    creator.rate = rate
    creator.defaultHours = defaultHours
End Sub

' Federal withholding, the state's withholding code (which also brings the state's unemployment
' taxes) and the tax form. A filing status or exemption count given as Empty is left as the
' company's defaults have it.
Sub SetTaxes(creator, workState, fitwStatus, fitwExemptions, sitw, sitwStatus, sitwExemptions, taxForm)
    creator.workState = workState
    creator.fitw = "FIT"
    If Not IsEmpty(fitwStatus) Then creator.fitwStatus = fitwStatus
    If Not IsEmpty(fitwExemptions) Then creator.fitwExemptions = fitwExemptions
    creator.sitw = sitw
    If Not IsEmpty(sitwStatus) Then creator.sitwStatus = sitwStatus
    If Not IsEmpty(sitwExemptions) Then creator.sitwExemptions = sitwExemptions
    creator.sui = sitw
    creator.taxForm = taxForm
End Sub

Sub AddDeduction(emp, dcode, rate, startDate)
    Dim d
    Set d = emp.Deductions.NewItem()
    d.dcode = dcode
    d.rate = rate
    d.startDate = startDate
    Save d, "adding deduction " & dcode & " to employee " & Trim(emp.ID)
End Sub

' A deduction paid on electronically to the payee's bank account: `calcCode` "%" takes `rate`
' percent of the check's gross pay (empty: the code's own way), and a `goal` other than 0 stops
' it once that much has been taken.
Sub AddPayeeDeduction(emp, dcode, calcCode, rate, goal, startDate, transit, account)
    Dim d
    Set d = emp.Deductions.NewItem()
    d.dcode = dcode
    If Len(calcCode) > 0 Then d.calcCode = calcCode
    d.rate = rate
    If goal <> 0 Then d.goal = goal
    d.startDate = startDate
    d.bankTransit3rdParty = transit
    d.bankAccount3rdParty = account
    Save d, "adding deduction " & dcode & " to employee " & Trim(emp.ID)
End Sub

' Enrols the employee in a company insurance plan from a date on, under section 125 (the plan's
' pretax deduction code takes the employee's share of the premium before taxes).
Sub Enrol(emp, icode, startDate)
    Dim ins
    Set ins = emp.Insurance.NewItem()
    ins.icode = icode
    ins.startDate = startDate
    ins.endDate = DateSerial(2099, 12, 31)
    ins.deduct = 1
    ins.s125 = 1
    ins.priority = 1
    Save ins, "enrolling employee " & Trim(emp.ID) & " in plan " & icode
End Sub

Sub AddAutoPay(emp, ecode, hours, amount, startDate)
    Dim a
    Set a = emp.AutoPays.NewItem()
    a.det = "E"
    a.detCode = ecode
    a.hours = hours
    a.amount = amount
    a.frequency = "E"
    a.startDate = startDate
    Save a, "adding automatic pay " & ecode & " to employee " & Trim(emp.ID)
End Sub

Sub AddDirectDeposit(emp, transit, account, percent, startDate)
    Dim dd
    Set dd = emp.DirectDeposits.NewItem()
    dd.sequence = 1
    dd.transit = transit
    dd.account = account
    dd.checking = 1
    dd.amountCode = "%"
    dd.amount = percent
    dd.nameOnAccount = emp.firstname & " " & emp.lastname
    dd.startDate = startDate
    Save dd, "adding a direct deposit to employee " & Trim(emp.ID)
End Sub

Function Money(x)
    Money = FormatNumber(x, 2)
End Function

' The federal withholding certificate of a tax: a Form W-4 from 2019 or before by its allowances;
' one from 2020 on (or of no stated year) has none, and shows its Step 2 box and its Step 3 and 4
' amounts instead.
Function W4Text(t)
    Dim text
    If t.w4Year > 0 And t.w4Year < 2020 Then
        text = ", W-4 of " & t.w4Year & ", " & t.exemptions & " allowance"
        If t.exemptions <> 1 Then text = text & "s"
    Else
        text = ", W-4 "
        If t.w4Year > 0 Then text = text & "of " & t.w4Year Else text = text & "from 2020 on"
        If t.w4Step2 <> 0 Then text = text & ", Step 2 checked" Else text = text & ", Step 2 not checked"
        text = text & ", Step 3 " & Money(t.TaxCredits(Date)) & ", Step 4(a) " & _
            Money(t.AdditionalIncome(Date)) & ", 4(b) " & Money(t.AdditionalDeductions(Date)) & _
            ", 4(c) " & Money(t.additionalAmount)
        W4Text = text
        Exit Function
    End If
    If t.additionalAmount <> 0 Then text = text & ", " & Money(t.additionalAmount) & " extra"
    W4Text = text
End Function

' One employee as stored: read through a fresh system object, so nothing comes from memory.
Sub PrintEmployee(company, id)
    Dim e, t, r, d, a, dd, ins, line, n
    Set e = company.GetEntity("VoskEmployee.Employee", id)
    If e.IsNewObject Then
        WScript.StdErr.WriteLine "hire.vbs: employee " & Trim(id) & " is not in the database"
        WScript.Quit 1
    End If
    WScript.Echo ""
    WScript.Echo "Employee " & Trim(e.ID) & ": " & Trim(e.lastname & ", " & e.firstname & " " & e.middleName)
    WScript.Echo "  " & e.address1 & ", " & e.city & ", " & e.state & " " & e.zip & "   SSN " & e.ssn
    WScript.Echo "  hired " & FormatDateTime(e.hireDate, vbShortDate) & ", status " & e.empStatus & _
        ", type " & e.empType & ", paid " & e.payFrequency & ", tax form " & e.taxForm & _
        ", work state " & e.workState
    n = 0
    For Each t In e.Taxes
        line = "    " & t.tcode & vbTab & t.description
        If t.filingStatus <> "N/A" And t.filingStatus <> "" Then line = line & ", filing " & t.filingStatus
        If t.IsFederalWithholding = 1 Then
            line = line & W4Text(t)
        Else
            If t.exemptions = 1 Then line = line & ", 1 exemption"
            If t.exemptions > 1 Then line = line & ", " & t.exemptions & " exemptions"
            If t.additionalAmount <> 0 Then line = line & ", " & Money(t.additionalAmount) & " extra"
        End If
        If n = 0 Then WScript.Echo "  taxes:"
        WScript.Echo line
        n = n + 1
    Next
    If n = 0 Then WScript.Echo "  taxes: none withheld"
    WScript.Echo "  rates:"
    For Each r In e.Rates
        line = "    " & r.rateCode & vbTab
        If r.Salary <> 0 Then
            line = line & "salary " & Money(r.Salary) & " a check"
        Else
            line = line & "hourly " & Money(r.rate)
        End If
        WScript.Echo line & ", from " & FormatDateTime(r.startDate, vbShortDate)
    Next
    WScript.Echo "  pay: " & e.AutoPayMessage(Date) & " a check, " & e.TimesPaidPerYear & _
        " checks a year, " & Money(e.AnnualSalary(Date)) & " a year"
    n = 0
    For Each d In e.Deductions
        If n = 0 Then WScript.Echo "  deductions:"
        WScript.Echo "    " & d.dcode & vbTab & d.description & ", " & d.RateText
        n = n + 1
    Next
    If n = 0 Then WScript.Echo "  deductions: none"
    n = 0
    For Each ins In e.Insurance
        If n = 0 Then WScript.Echo "  insurance:"
        line = "    " & ins.icode
        If ins.s125 = 1 Then line = line & vbTab & "section 125"
        WScript.Echo line & ", from " & FormatDateTime(ins.startDate, vbShortDate)
        n = n + 1
    Next
    WScript.Echo "  automatic pays:"
    For Each a In e.AutoPays
        line = "    " & a.det & " " & a.detCode
        If a.hours <> 0 Then line = line & vbTab & a.hours & " hours"
        If a.amount <> 0 Then line = line & vbTab & Money(a.amount)
        WScript.Echo line & ", every check"
    Next
    n = 0
    For Each dd In e.DirectDeposits
        If n = 0 Then WScript.Echo "  direct deposits:"
        line = "    " & dd.sequence & ". transit " & dd.transit & ", account " & dd.account
        If dd.checking <> 0 Then line = line & " (checking)" Else line = line & " (savings)"
        If dd.amountCode = "%" Then
            line = line & ", " & dd.amount & "% of net pay"
        Else
            line = line & ", " & Money(dd.amount)
        End If
        WScript.Echo line & ", " & dd.nameOnAccount
        n = n + 1
    Next
    If n = 0 Then WScript.Echo "  direct deposits: none, paid by check"
End Sub

' ------------------------------------------------------------------------------ the job

Dim sys, company, creator, salaried, hourly, contractor, semimonthly, start
Set sys = NewSystem()
Set company = OpenCompany(sys, co)
WScript.Echo "Hiring into " & company.co & ": " & company.name
start = DateSerial(2024, 1, 8)

' A salaried office manager, married, paid 2,800 a check (72,800 a year), deferring 5% of her pay
' into the 401(k) plan, enrolled in the PPO medical plan under section 125, and with a health FSA
' taken before taxes.
Set creator = NewCreator(company)
SetPerson creator, "Margaret", "J", "Holloway", "2210 Larkin Street", "San Francisco", "CA", "94109", _
    "618-22-4471", "F", DateSerial(1984, 5, 17)
SetJob creator, start, "FT", "B", 2800, 0, 80
SetTaxes creator, "CA", "M", 2, "CASIT", "M", 2, "W2"
Set salaried = Hire(creator, "Margaret Holloway (salaried)")
Enrol salaried, "PPO", start
AddDeduction salaried, "FSA", 50, start
AddPayeeDeduction salaried, "401K", "%", 5, 0, start, "121000358", "7700140021"

' An hourly baker, single, paid for 80 standard hours a period, enrolled in the dental plan under
' section 125, with a charity pledge, a wage garnishment of 100.00 a check until 150.00 is paid, and her whole
' net pay deposited to her checking account.
Set creator = NewCreator(company)
SetPerson creator, "Linh", Empty, "Nguyen", "48 Clement Street", "San Francisco", "CA", "94118", _
    "627-45-1093", "F", DateSerial(1996, 11, 2)
SetJob creator, start, "PT", "B", 0, 22.5, 80
SetTaxes creator, "CA", "S", Empty, "CASIT", "S", 1, "W2"
Set hourly = Hire(creator, "Linh Nguyen (hourly)")
Enrol hourly, "DENT", start
AddDeduction hourly, "UW", 5, start
AddPayeeDeduction hourly, "GARN", "", 100, 150, start, "322271627", "5500990417"
AddAutoPay hourly, "REG", 80, 0, start
AddDirectDeposit hourly, "322271627", "4401238890", 100, start

' A pastry consultant paid as a contractor on a 1099: no withholding is set up.
Set creator = NewCreator(company)
SetPerson creator, "Tobias", Empty, "Brandt", "915 Grand Avenue", "Oakland", "CA", "94610", _
    "633-18-2250", "M", Empty
SetJob creator, start, "TEMP", "B", 0, 55, 20
SetTaxes creator, "CA", Empty, Empty, "CASIT", Empty, Empty, "1099NEC"
Set contractor = Hire(creator, "Tobias Brandt (1099 contractor)")
AddDeduction contractor, "LOAN", 50, start
AddAutoPay contractor, "REG", 20, 0, start

' The bakery's accountant, single, salaried and paid twice a month (the semi-monthly payroll):
' 2,500.00 a check (60,000 a year), enrolled in the dental plan under section 125.
Set creator = NewCreator(company)
SetPerson creator, "Rosa", Empty, "Alvarez", "1290 Valencia Street", "San Francisco", "CA", "94110", _
    "641-30-5582", "F", DateSerial(1979, 3, 4)
SetJob creator, DateSerial(2024, 1, 1), "FT", "S", 2500, 0, 86.67
SetTaxes creator, "CA", "S", Empty, "CASIT", "S", 1, "W2"
Set semimonthly = Hire(creator, "Rosa Alvarez (salaried, semi-monthly)")
Enrol semimonthly, "DENT", DateSerial(2024, 1, 1)

' Read every one of them back from the database.
Dim ids, id, storedSys, stored
ids = Array(salaried.ID, hourly.ID, contractor.ID, semimonthly.ID)
Set semimonthly = Nothing
Set salaried = Nothing
Set hourly = Nothing
Set contractor = Nothing
Set creator = Nothing
Set storedSys = NewSystem()
Set stored = OpenCompany(storedSys, co)
WScript.Echo ""
WScript.Echo "As stored in the database:"
For Each id In ids
    PrintEmployee stored, id
Next
