' Walks the demo company as a client program would: the system, the company by its code, its
' earning codes and pay frequencies, and the current calendar entry with its batches.
' Run after db/demo/load-demo.sh:  vosk-script db/demo/walk.vbs [company code]
co = "DEMO"
If WScript.Arguments.Count > 0 Then co = WScript.Arguments(0)
Set sys = CreateObject("VoskSystem.System")
WScript.Echo "Data source " & sys.DSN & ", user " & sys.User.Text
Set company = sys.GetEntity("VoskCompany.Company", co)
If company.IsNewObject Then
  WScript.Echo "There is no company " & co & "."
  WScript.Quit 1
End If
WScript.Echo company.co & ": " & company.name
WScript.Echo "Earning codes:"
For Each e In company.EarningCodes
  WScript.Echo "  " & e.ecode & vbTab & e.description & vbTab & e.calcCode
Next
WScript.Echo "Pay frequencies:"
For Each f In company.PayFrequencies
  WScript.Echo "  " & f.code & vbTab & f.description & vbTab & f.TaxPeriods & " periods"
Next
Set cal = company.CurrentCalendar
WScript.Echo "Current payroll " & cal.calendarId & " (" & cal.status & "), check date " & cal.CheckDate
For Each b In cal.Details
  WScript.Echo "  batch " & b.batch & vbTab & b.PeriodBegin & " - " & b.PeriodEnd
Next
