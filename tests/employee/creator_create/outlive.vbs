' Chained calls that let a parent go while its child is still used: each line either works or
' fails with a text that names the released parent, and what is saved stays saved.
Set sys = CreateObject("VoskSystem.System")
Set co = sys.GetEntity("VoskCompany.Company", "DEMO")

Set s = co.GetEntity("VoskEmployee.Employee", "1001").EmployeeKioskElectionSettings
s.SaveChanges
WScript.Echo "settings saved"

months = sys.GetEntity("VoskCompany.Company", "DEMO").GetEntity("VoskEmployee.Employee", "1001").GetLOS("M")
WScript.Echo "length of service read: " & IsNumeric(months)

Set r = co.GetEntity("VoskEmployee.Employee", "1001").Rates.ItemByIx(0)
r.rate = 31
r.SaveChanges
WScript.Echo "rate saved"

On Error Resume Next
Set d = co.GetEntity("VoskEmployee.Employee", "1001").Deductions.NewItem()
If Err.Number <> 0 Then
  WScript.Echo "new deduction: " & Err.Description
Else
  WScript.Echo "new deduction made"
End If

' A refused save tells its reason in Err.Description, as the record's LastError does.
Err.Clear
Set e = co.GetEntity("VoskEmployee.Employee", "1001")
e.lastname = ""
e.SaveChanges
WScript.Echo "refused: " & Replace(Err.Description, vbLf, "|")
WScript.Echo "last error: " & e.LastError
