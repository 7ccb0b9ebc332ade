-- The demo company's new-hire reporting (loaded after payroll-chain.sql and efile.sql).
--
-- The bakery's "NewHire" service names the set-up "CANH": California's new-hire registry as a
-- file (output type 1) written by the specification "NEWHIRE", one record a new hire in the
-- national W-4 new-hire record layout: 801 characters and a line end, the record identifier
-- "W4", the employee's social security number, first, middle and last name, three address
-- lines, city, state, ZIP code and ZIP+4, date of birth and date of hire as CCYYMMDD, the state
-- of hire, and the employer's federal number, name and address (Company: federalId, name,
-- address1, address2, city, state, zip). Texts are upper case and keep only what the layout
-- allows (letters, digits and blanks; hyphens in names and cities); the job system hands the
-- specification every text folded already (a letter with marks is its plain letters, a line
-- break is left out). A rehire is reported with his rehire date.
-- The file goes to the installation's "Temp" folder, named NewHire<yyyymmdd><nn>.txt. A
-- service-bureau new-hire job ("NewHire" with SB=1 and newhireSetupCode=CANH) stamps the hires
-- to report and queues the "SpecRunner" job that writes it: the demo's own hires
-- (examples/hire.vbs) are its new hires, but for the contractor, who is paid on a 1099.
-- The bakery's staff before the demo were reported when they were hired.
UPDATE EInfo SET newhireReportDate = hireDate WHERE co = 'DEMO' AND hireDate IS NOT NULL AND newhireReportDate IS NULL
INSERT INTO SNewHireSetup (code, description, state, spec, outputType, options)
  VALUES ('CANH', 'California new-hire registry (file)', 'CA', 'NEWHIRE', 1, '')
INSERT INTO SNewHireInfo (state, startDate, defaultSpec, defaultReport) VALUES ('CA', '2000-01-01', 'NEWHIRE', 'KVT_7201')
UPDATE CService SET options = 'newhireSetupCode=CANH' WHERE co = 'DEMO' AND serviceCode = 'NewHire'
INSERT INTO SSpec (specId, name, category, startDate, Label, script)
  VALUES ('5a1c0000-0000-4000-8000-000000000010', 'NEWHIRE', 'NEWHIRE', '2015-01-01', 'California new hires (W-4 record)',
'Function T(value)
  If IsNull(value) Or IsEmpty(value) Then T = "" Else T = UCase(Trim(CStr(value)))
End Function

'' The text as a field of that width, left-justified and cut, keeping what the kind of the field
'' allows: capitals and blanks, digits where the kind holds "9", hyphens where it holds "-".
Function Field(value, width, kind)
  Dim text, i, c, out
  text = T(value)
  out = ""
  For i = 1 To Len(text)
    c = Mid(text, i, 1)
    If (c >= "A" And c <= "Z") Or (c = " " And Right(out, 1) <> " ") Or _
       (c >= "0" And c <= "9" And InStr(kind, "9") > 0) Or (c = "-" And InStr(kind, "-") > 0) Then out = out & c
  Next
  Field = Left(Trim(out) & String(width, " "), width)
End Function

Function Digits(value)
  Dim text, i, c
  text = T(value)
  Digits = ""
  For i = 1 To Len(text)
    c = Mid(text, i, 1)
    If c >= "0" And c <= "9" Then Digits = Digits & c
  Next
End Function

'' A number of exactly the width in digits; a record that has none is refused, never sent short.
Function Number(value, width, what)
  Number = Digits(value)
  If Len(Number) <> width Then Err.Raise 5, "NEWHIRE", what & " has not " & width & " digits: " & T(value)
End Function

'' The ZIP code (five digits) and its +4 (four digits, or blanks).
Function Zip(value)
  Dim d
  d = Digits(value)
  Zip = Left(d & String(5, " "), 5)
  If Len(d) = 9 Then Zip = Zip & Mid(d, 6, 4) Else Zip = Zip & String(4, " ")
End Function

Function Day8(d)
  If IsNull(d) Or IsEmpty(d) Then
    Day8 = String(8, " ")
  Else
    Day8 = Year(d) & Right("0" & Month(d), 2) & Right("0" & Day(d), 2)
  End If
End Function

Sub FileHeader(context)
End Sub

Sub Detail(context)
  Dim hired, record
  hired = Employee.hireDate
  If Not IsNull(Employee.rehireDate) Then
    If Employee.rehireDate > hired Then hired = Employee.rehireDate
  End If
  record = "W4" & Number(Employee.ssn, 9, "The social security number of employee " & T(Employee.ID)) & _
    Field(Employee.firstname, 16, "-") & Field(Employee.middleName, 16, "-") & Field(Employee.lastname, 30, "-") & _
    Field(Employee.address1, 40, "9") & Field(Employee.address2, 40, "9") & String(40, " ") & _
    Field(Employee.city, 25, "-") & Field(Employee.state, 2, "") & Zip(Employee.zip) & _
    String(2, " ") & String(25, " ") & String(15, " ") & _
    Day8(Employee.birthDate) & Day8(hired) & Field(Employer.state, 2, "") & _
    Number(Employer.fein, 9, "The federal number of company " & T(Employer.co)) & String(12, " ") & _
    Field(Employer.name, 45, "9-") & Field(Employer.address1, 40, "9") & Field(Employer.address2, 40, "9") & _
    String(40, " ") & Field(Employer.city, 25, "-") & Field(Employer.state, 2, "") & Zip(Employer.zip)
  specHelper.AppendReportData "OUTPUTFILE1", record & String(801 - Len(record), " ") & vbCrLf
End Sub

Sub FileFooter(context)
End Sub
')
