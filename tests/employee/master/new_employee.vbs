' Makes a new employee under the demo company by name, saves it, loads it again by its key and
' prints what was stored.  Run after db/demo/load-demo.sh and registering the employee server:
'   vosk-script new_employee.vbs [employee id]
id = "900"
If WScript.Arguments.Count > 0 Then id = WScript.Arguments(0)
Set sys = CreateObject("VoskSystem.System")
Set company = sys.GetEntity("VoskCompany.Company", "DEMO")
Set e = company.GetEntity("VoskEmployee.Employee", id)
e.lastname = "Okafor"
e.firstname = "Chidi"
e.middleName = "A"
e.sex = "M"
e.ssn = "321654987"
e.taxForm = "W2"
e.address1 = "12 Oven Lane"
e.city = "Fresno"
e.state = "CA"
e.zip = "93721"
e.hireDate = DateSerial(2024, 3, 4)
e.defaultHours = 40
e.emailAddress = "chidi.okafor@example.com"
e.smoker = 0
e.Owner = 1
e.cc1 = "100"
e.cc3 = "20"
e.SaveChanges
Set e = Nothing
Set e = company.GetEntity("VoskEmployee.Employee", id)
WScript.Echo "id " & e.ID & " of " & e.co & ": " & e.FullName & " (" & e.DescFieldValue & ")"
WScript.Echo "ssn " & e.ssn & ", tax form " & e.taxForm & ", hired " & e.hireDate & ", " & e.defaultHours & " hours"
WScript.Echo e.address1 & ", " & e.city & ", " & e.state & " " & e.zip
WScript.Echo "e-mail " & e.emailAddress & ", owner " & e.Owner & ", smoker " & e.smoker & ", cost centres " & e.cc
