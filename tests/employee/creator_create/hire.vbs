' Hires a W-2 employee under the demo company through the employee creator and prints what the
' hire stored: the employee, its taxes (sorted), its rate, the payroll groups it belongs to and
' the company's next employee number.
Set sys = CreateObject("VoskSystem.System")
Set company = sys.GetEntity("VoskCompany.Company", "DEMO")
Set c = CreateObject("VoskEmployee.EmployeeCreator")
Set c.Parent = company
WScript.Echo "proposed: " & c.ID
c.lastname = "Okafor"
c.firstname = "Chidi"
c.ssn = "321-54-9876"
c.sex = "M"
c.fitw = "FIT"
c.fitwStatus = "M"
c.fitwExemptions = 2
c.sitw = "CASIT"
c.sitwStatus = "S"
c.sui = "CASIT"
c.payFrequency = "W"
c.hireDate = DateSerial(2024, 3, 4)
c.startDate = DateSerial(2024, 3, 4)
c.startDateRates = DateSerial(2024, 3, 4)
c.rate = 21.5
Set e = c.CreateEmployee()
WScript.Echo "hired: " & e.ID & " " & e.lastname & ", " & e.firstname

Set again = company.GetEntity("VoskEmployee.Employee", e.ID)
codes = ""
For Each t In again.Taxes
  codes = codes & " " & t.tcode
Next
list = Split(Trim(codes), " ")
For i = 0 To UBound(list) - 1
  For j = i + 1 To UBound(list)
    If list(j) < list(i) Then x = list(i): list(i) = list(j): list(j) = x
  Next
Next
WScript.Echo "taxes: " & Join(list, " ")
For Each r In again.Rates
  WScript.Echo "rate: " & r.rateCode & " " & r.rate
Next
groups = ""
For Each g In company.PayrollGroups
  If g.ApplyCriteria(e.ID) = 1 Then groups = groups & " " & g.groupId
Next
WScript.Echo "groups:" & groups
WScript.Echo "next: " & company.NextEmployeeID
WScript.Echo "proposed again: " & c.ID
