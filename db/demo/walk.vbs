' Walks the demo company as a client program would: the system, the company by its code, its
' earning codes with their taxability, its deduction codes, benefit plans, accrual chart, pay
' frequencies and its 2024 calendar with the batches of each entry.
' Run after db/demo/load-demo.sh:  vosk-script db/demo/walk.vbs [company code]
co = "DEMO"
If WScript.Arguments.Count > 0 Then co = WScript.Arguments(0)
asOf = DateSerial(2024, 6, 14)
Set sys = CreateObject("VoskSystem.System")
WScript.Echo "Data source " & sys.DSN & ", user " & sys.User.Text
Set company = sys.GetEntity("VoskCompany.Company", co)
If company.IsNewObject Then
  WScript.Echo "There is no company " & co & "."
  WScript.Quit 1
End If
WScript.Echo company.co & ": " & company.name

Function YesNo(flag)
  If flag <> 0 Then YesNo = "yes" Else YesNo = "no"
End Function

WScript.Echo "Earning codes (taxable for FIT / CASDI on " & asOf & "):"
For Each e In company.EarningCodes
  WScript.Echo "  " & e.ecode & vbTab & e.description & vbTab & e.earnType & vbTab & _
    "FIT " & YesNo(e.IsTaxable(asOf, "FIT")) & ", CASDI " & YesNo(e.IsTaxable(asOf, "CASDI"))
Next
WScript.Echo "Deduction codes:"
For Each d In company.DeductionCodes
  WScript.Echo "  " & d.dcode & vbTab & d.description & vbTab & d.DedType & vbTab & _
    "pretax " & YesNo(d.IsPretax) & ", out of FIT wages " & YesNo(d.IsExemptFromTax(asOf, "FIT")) & _
    ", out of CASDI wages " & YesNo(d.IsExemptFromTax(asOf, "CASDI"))
Next
WScript.Echo "Insurance plans (monthly premium, employee only, at age 45):"
For Each p In company.InsPlans
  WScript.Echo "  " & p.icode & vbTab & p.description & vbTab & p.planType & vbTab & _
    FormatNumber(p.Premium(45, "Employee", asOf), 2)
Next
Set plan = company.Plan401k
WScript.Echo "401(k) match (" & plan.matchMethod & "):"
If plan.PercentOfPay1 > 0 Then WScript.Echo "  " & plan.MatchPercent1 & "% of deferrals up to " & plan.PercentOfPay1 & "% of pay"
If plan.PercentOfPay2 > 0 Then WScript.Echo "  " & plan.MatchPercent2 & "% of deferrals from " & plan.PercentOfPay1 & "% to " & plan.PercentOfPay2 & "% of pay"
WScript.Echo "  on 2,000.00 of pay with 6% deferred (120.00): " & FormatNumber(plan.MatchAmount(120, 2000), 2)
WScript.Echo "Accruals:"
For Each a In company.AccrualCodes
  Set row = a.ChartForService(DateSerial(2021, 6, 7), asOf)
  WScript.Echo "  " & a.bcode & vbTab & a.description & vbTab & "usage " & a.usageCode & " over the limits to " & _
    a.unpaidEarnCode & "; after 3 years: " & row.accrualRate & " hours a period, at most " & row.maxUsage & _
    " used a year"
Next
WScript.Echo "Pay frequencies:"
For Each f In company.PayFrequencies
  WScript.Echo "  " & f.code & vbTab & f.description & vbTab & f.TaxPeriods & " periods"
Next
WScript.Echo "Calendar 2024:"
For Each cal In company.Calendars
  If Year(cal.CheckDate) = 2024 Then
    line = "  " & cal.calendarId & vbTab & cal.payFrequency & vbTab & cal.CheckDate & vbTab & cal.status
    For Each b In cal.Batches
      line = line & vbTab & "batch " & b.batch & " " & b.status
    Next
    WScript.Echo line
  End If
Next
Set cur = company.CurrentCalendar
WScript.Echo "Current payroll " & cur.calendarId & " (" & cur.status & "), check date " & cur.CheckDate
WScript.Echo "Pay types (default " & company.DefaultCheckAttributes & "):"
For Each t In company.CheckAttributes
  Set d = t.Detail
  line = "  " & t.payType & vbTab & t.description
  If d.dedBlocks <> "" Then line = line & vbTab & "no deductions " & d.dedBlocks
  If d.blockInsurance <> 0 Then line = line & vbTab & "no insurance"
  If d.dirDepBlocked <> 0 Then line = line & vbTab & "no direct deposit"
  WScript.Echo line
Next
