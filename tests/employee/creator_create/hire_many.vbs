' Hires Arguments(0) employees under the demo company, each under the number the creator
' proposes, and prints how many were hired and every failure. Arguments(1) (1 to 9) keeps the
' SSNs of one run apart from another's.
Set sys = CreateObject("VoskSystem.System")
Set company = sys.GetEntity("VoskCompany.Company", "DEMO")
Set c = CreateObject("VoskEmployee.EmployeeCreator")
Set c.Parent = company
n = CInt(WScript.Arguments(0))
tag = WScript.Arguments(1)
c.sex = "F"
c.fitw = "FIT"
c.fitwStatus = "S"
c.sitw = "CASIT"
c.sitwStatus = "S"
c.sui = "CASIT"
c.payFrequency = "W"
c.hireDate = DateSerial(2024, 3, 4)
c.startDate = DateSerial(2024, 3, 4)
c.startDateRates = DateSerial(2024, 3, 4)
c.rate = 18
hired = 0
For i = 1 To n
  c.lastname = "Batch" & tag
  c.firstname = "Hire" & i
  c.ssn = "32" & tag & "-55-" & Right("0000" & i, 4)
  proposed = c.ID
  On Error Resume Next
  Set e = c.CreateEmployee()
  If Err.Number <> 0 Then
    WScript.Echo "failed " & proposed & ": " & Err.Description
    Err.Clear
  Else
    hired = hired + 1
  End If
  On Error GoTo 0
Next
WScript.Echo "hired " & hired
