-- The demo company's California e-file (loaded after quarterly.sql).
--
-- "CAEF" files the quarter's unemployment wage listing electronically: its e-file job (job class
-- "EFile") runs the specification "CAEF" of the category "EFILE" over the tasks of the quarter.
-- The specification writes output file 1: a header with the transmitter and the quarter, per
-- employer account a line with the company, a line per employee (SSN digits, name, SUI wages and
-- taxable wages in cents), and a trailer with the number of employees and the total of their
-- wages; the transmittal text names the same totals. Each employer's summary is also a keyed
-- report in the batch folder "CA" (two reports to a folder), with a line of transmittal data.
INSERT INTO STaxTaskDef (taskDefId, taskCode, description, frequency, jobClass, filingMethod, taxCodes, startDate)
  VALUES ('5a1c0000-0000-4000-8000-000000000002', 'CAEF', 'California Quarterly Wage Listing (electronic)',
          'Q', 'EFile', 'Electronic', 'CASUI', '2015-01-01')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
  VALUES ('DEMO-CAEF-2024Q1', 'DEMO', 'CAEF', '2024-03-31', 'Q', 'EFile', 'EFile', 'Ready')
INSERT INTO SSpec (specId, name, category, startDate, Label, batchSize, fileSize, batchArchive, reportArchive, script)
  VALUES ('5a1c0000-0000-4000-8000-000000000003', 'CAEF', 'EFILE', '2015-01-01', 'California wage listing', 2, 0, '', '',
'Dim wage, people, total, employer, employerName, employerPeople, employerTotal

Function IsWageListing()
  IsWageListing = True
End Function

Sub SetWageDetail(record)
  Set wage = record
End Sub

Function Cents(amount, width)
  Cents = Right(String(width, "0") & CStr(Round(amount * 100)), width)
End Function

Function Digits(text)
  Dim i, c
  Digits = ""
  For i = 1 To Len(text)
    c = Mid(text, i, 1)
    If c >= "0" And c <= "9" Then Digits = Digits & c
  Next
End Function

Function Field(text, width)
  Field = Left(text & Space(width), width)
End Function

Sub Out(line)
  specHelper.AppendReportData "OUTPUTFILE1", line & vbCrLf
End Sub

Sub FileHeader(context)
  people = 0
  total = 0
  specHelper.SetReportData "OUTPUTFILE1EXT", ".DAT"
  Out "HDR" & Field(TaxPrepInfo.ein, 12) & Field(TaxPrepInfo.name, 40) & Year(HQtrData.periodEnd) & "Q" & Int((Month(HQtrData.periodEnd) + 2) / 3)
End Sub

Sub CompanyHeader(context)
  employer = wage.ein
  employerName = Company.Name
  employerPeople = 0
  employerTotal = 0
  Out "EMR" & Field(employer, 20) & Field(employerName, 40)
End Sub

Sub Detail(context)
  If wage.includeInFile = 1 Then
    Out "EMP" & Field(Digits(wage.ssn), 9) & Field(wage.lastname, 20) & Field(wage.firstname, 15) & Cents(wage.QSUIWages, 11) & Cents(wage.QSUITaxableWages, 11)
    employerPeople = employerPeople + 1
    employerTotal = employerTotal + wage.QSUIWages
  End If
End Sub

Sub CompanyFooter(context)
  If IsEmpty(employer) Then Exit Sub
  Dim report
  report = "ER" & Replace(employer, " ", "_")
  specHelper.SetBatchKey report, "CA"
  specHelper.SetReportFileName report, Replace(employer, " ", "_") & ".txt"
  specHelper.AppendReportData report, employer & " " & employerName & ": " & employerPeople & " employees" & vbCrLf
  specHelper.AppendReportData report & "TRANSMITTALFILE", employer & " " & employerPeople & " " & Cents(employerTotal, 13) & vbCrLf
  people = people + employerPeople
  total = total + employerTotal
End Sub

Sub FileFooter(context)
  Out "TRL" & Right("0000000" & people, 7) & Cents(total, 13)
  specHelper.SetReportData "TRANSMITTALFILE", "California wage listing, " & people & " employees, wages " & FormatNumber(total, 2) & vbCrLf
End Sub
')
