-- The demo company's new-hire reporting (loaded after efile.sql).
--
-- The bakery's "NewHire" service names the set-up "CANH": California's new-hire registry as a
-- file (output type 1) written by the specification "NEWHIRE", one line a new hire: the company,
-- the employee's number, SSN digits, last, first and middle name, address, and the hire date as
-- MM/DD/YYYY, separated by "|". The file goes to the installation's "Temp" folder, named
-- NewHire<yyyymmdd><nn>.txt. A service-bureau new-hire job ("NewHire" with SB=1 and
-- newhireSetupCode=CANH) stamps the hires not yet reported and queues the "SpecRunner" job that
-- writes it: the demo's own hires (examples/hire.vbs) are its new hires.
-- The bakery's staff before the demo were reported when they were hired.
UPDATE EInfo SET newhireReportDate = hireDate WHERE co = 'DEMO' AND hireDate IS NOT NULL AND newhireReportDate IS NULL
INSERT INTO SNewHireSetup (code, description, state, spec, outputType, options)
  VALUES ('CANH', 'California new-hire registry (file)', 'CA', 'NEWHIRE', 1, '')
INSERT INTO SNewHireInfo (state, startDate, defaultSpec, defaultReport) VALUES ('CA', '2000-01-01', 'NEWHIRE', 'KVT_7201')
UPDATE CService SET options = 'newhireSetupCode=CANH' WHERE co = 'DEMO' AND serviceCode = 'NewHire'
INSERT INTO SSpec (specId, name, category, startDate, Label, script)
  VALUES ('5a1c0000-0000-4000-8000-000000000010', 'NEWHIRE', 'NEWHIRE', '2015-01-01', 'California new hires',
'Function T(value)
  If IsNull(value) Or IsEmpty(value) Then T = "" Else T = Trim(CStr(value))
End Function

Function Digits(text)
  Dim i, c
  Digits = ""
  For i = 1 To Len(text)
    c = Mid(text, i, 1)
    If c >= "0" And c <= "9" Then Digits = Digits & c
  Next
End Function

Function Day8(d)
  If IsNull(d) Then
    Day8 = ""
  Else
    Day8 = Right("0" & Month(d), 2) & "/" & Right("0" & Day(d), 2) & "/" & Year(d)
  End If
End Function

Sub FileHeader(context)
End Sub

Sub Detail(context)
  specHelper.AppendReportData "OUTPUTFILE1", T(Employee.co) & "|" & T(Employee.ID) & "|" & Digits(T(Employee.ssn)) & "|" & _
    T(Employee.lastname) & "|" & T(Employee.firstname) & "|" & T(Employee.middleName) & "|" & T(Employee.address1) & "|" & _
    T(Employee.city) & "|" & T(Employee.state) & "|" & T(Employee.zip) & "|" & Day8(Employee.hireDate) & vbCrLf
End Sub

Sub FileFooter(context)
End Sub
')
