#include "procpayroll/forms/w2/PrintW2.h"
#include "procpayroll/forms/w2/W2PrintRunLate.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/sql/condition.h"
#include "platform/sql/sql.h"

using namespace vosk::procpayroll;
using namespace vosk::w2print;
using vosk::yearend::MakeFolderOf;
using vosk::yearend::When;

void CPrintW2::Info(const CString& text) {
    frame_->Info(text);
}

void CPrintW2::Run(ProcessorFrame& frame) {
    frame_ = &frame;
    try {
        system_ = frame.System();
        block_ = frame.Properties();
        if (!block_.GetValueBool("PrintSingleEmployeeOnly")) {
            RunEnd end = RunPrintJob();
            if (end == RunEnd::Failed)
                frame.Fail();
            else
                frame.End();
            return;
        }
        // One document per employee of the company, each run with his identifier; the run ends
        // once, after the last employee or at the first run that fails.
        IDispatchPtr company = frame.CompanyOrFail("Company not specified or not found");
        if (!company) return;
        IDispatchPtr employees = Object(company, "Employees");
        for (LONG i = 0, n = Count(employees); i < n; ++i) {
            block_.SetAt("SingleEmployeeId", FieldText(At(employees, i), "ID"));
            RunEnd end = RunPrintJob();
            if (end == RunEnd::Failed) {
                frame.Fail();
                return;
            }
            // A run refused by the company's settings is refused for every employee alike.
            if (end == RunEnd::Refused) break;
        }
        frame.End();
    } catch (const _com_error& e) {
        frame.Error("The W2 print run failed: " + Why(e));
        frame.Fail();
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("The W2 print run failed: " + text);
        frame.Fail();
    }
}

CPrintW2::RunEnd CPrintW2::RunPrintJob() {
    ProcessorFrame& frame = *frame_;
    frame.Start("Printing Forms W2");
    s_ = W2JobSettings{};
    ReadRunSettings(block_, s_);
    if (s_.includeAllLocalsForStateCopy)
        Info("All locals for a filtered state will be included even if ee has SIT in another state.");
    if (s_.includeLocalCopiesForFilteredState)
        Info(
            "Additional state copies will be produced for employees with more than 2 locals within the "
            "state.");
    if (s_.taxFormProcessId.IsEmpty()) {
        frame.Error("No taxFormProcessId found.");
        return RunEnd::Failed;
    }
    // The year end names the forms' year, their files and the rows they print: a job without a
    // date there prints nothing (a form of the year 1899 is no form).
    {
        CString text = block_.GetValue("YearEndDate");
        text.Trim();
        DATE parsed = 0;
        if (!vosk::kvtmisc::PropertyTextToDate(text, &parsed) || parsed <= 0) {
            frame.Error("The job's YearEndDate \"" + text + "\" is not a date. Nothing was printed.");
            return RunEnd::Failed;
        }
    }
    s_.stock = block_.GetValue("Stock");
    if (s_.stock.IsEmpty()) {
        frame.Error("W2 Stock Not Specified!");
        return RunEnd::Failed;
    }
    flags_ = W2SetupFlags{};
    ReadCopySettings(block_, s_);
    runTime_ = COleDateTime::GetCurrentTime();
    printedRows_.clear();
    foreignProcesses_.clear();
    employeeErrors_ = 0;
    batch_ = W2BatchPlan{};
    document_.reset();

    if (!LoadStock()) {
        frame.Error("W2 Stock " + s_.stock + " Not Found!");
        return RunEnd::Failed;
    }
    try {
        company_ = frame.LoadCompany();
    } catch (const _com_error&) {
        company_ = nullptr;
    }
    if (!company_ || Long(company_, "IsNewObject") != 0) {
        frame.Error("Company not specified or not found");
        return RunEnd::Failed;
    }

    companySettings_ = LoadCompanySettings();
    if (companySettings_) s_.printConsolidatedCompany = companySettings_->consolidated;
    try {
        IDispatchPtr site = Object(system_, "SiteSettings");
        processingSite_ = !site || FieldLong(site, "processingSite") != 0;
    } catch (const _com_error&) {
        processingSite_ = true;  // an installation without site settings processes its payrolls
    }
    const CString co = FieldText(company_, "co");
    if (s_.printConsolidatedCompany && FieldText(company_, "parentCo") != co) {
        Info("Skipping company as it is not a parent company.");
        return RunEnd::Refused;
    }

    SetupVariables(s_.copyType);
    formAddress_ = GetW2CompanyAddress(0);
    secondFormAddress_ = GetW2CompanyAddress(1);
    if (formAddress_ && FieldLong(formAddress_, "sortOverride") != 0 && flags_.ignoreOverride == 0) {
        CString order = FieldText(formAddress_, "sortOrder");
        if (!order.IsEmpty() && !s_.sortOverrideOption) {
            s_.sort = order;
            Info("Overriding Sort Order from Company Address Record.");
        }
    }
    if (companySettings_) {
        Info("Applying settings from CompanyTaxFormSettings.");
        if (!companySettings_->employeeCopySort.IsEmpty()) {
            Info("Applying Employee Copy Sort from CompanyTaxFormSettings.");
            s_.sort = companySettings_->employeeCopySort;
        }
        if (!flags_.copies.employee && !companySettings_->employerCopySort.IsEmpty()) {
            Info("Applying Employer Copy Sort from CompanyTaxFormSettings.");
            s_.sort = companySettings_->employerCopySort;
        }
        if (!companySettings_->employeeFilter.IsEmpty()) {
            Info("Applying Employee Filter from CompanyTaxFormSettings.");
            s_.filterString = companySettings_->employeeFilter;
        }
    } else if (flags_.ignoreOverride == 1) {
        Info("Override Options are Prevented Due to System Variable");
    }

    // The sort and the filter go into the employee query: only a list of columns and one
    // condition on the employee table are taken, and nothing is printed otherwise.
    CString sort = s_.sort;
    sort.Trim();
    if (!sort.IsEmpty()) {
        std::string why = SortRefusal(sort);
        if (!why.empty()) {
            frame.Error("The sort order \"" + s_.sort + "\" was refused: " + why.c_str() +
                        ". Nothing was printed.");
            return RunEnd::Failed;
        }
    }
    if (!s_.filterString.IsEmpty()) {
        std::string why = vosk::sql::CheckCondition(static_cast<const char*>(s_.filterString));
        if (!why.empty()) {
            frame.Error("The employee filter \"" + s_.filterString + "\" was refused: " + why.c_str() +
                        ". Nothing was printed.");
            return RunEnd::Failed;
        }
    }

    try {
        taxFormFields_ = Object(system_, "W2Boxes");
        if (!taxFormFields_) _com_issue_error(E_POINTER);
    } catch (const _com_error&) {
        frame.Error("Error Loading W2 Fields");
        return RunEnd::Failed;
    }
    thirdPartySickPay_ = FieldLong(company_, "w2Include3PSP") != 0;

    if (!OpenOutput()) return RunEnd::Failed;
    if (!PrintCopySets()) return RunEnd::Failed;
    bool delivered = false;
    if (!CloseOutput(&delivered)) return RunEnd::Failed;
    // One employee's document without a page is no document: nothing is delivered or marked.
    if (!delivered) return RunEnd::Done;
    // A printer's forms are queued before they are marked: a form printed and not marked is
    // printed again by the next run, where a form marked and not printed would be missing.
    if (!QueuePrintJob()) {
        RemoveDelivered();
        return RunEnd::Failed;
    }
    if (!SaveMarks()) {
        RemoveDelivered();
        return RunEnd::Failed;
    }
    return RunEnd::Done;
}

bool CPrintW2::PrintCopySets() {
    if (!s_.printCompanyBatch) {
        SetupVariables(s_.copyType);
        return PrintCopySet();
    }
    Info("Processing Company Batch");
    batch_ = PlanCompanyBatch(s_, BatchTaxCodes());
    for (const W2BatchSet& set : batch_.sets) {
        if (set.stateOrLocal) {
            s_.state = set.state;
            s_.local = set.local;
        }
        s_.printCorrections = set.printCorrections;
        Info(set.log);
        SetupVariables(set.copyType);
        if (!PrintCopySet()) return false;
    }
    s_.printCorrections = false;
    return true;
}

void CPrintW2::SetupVariables(LONG copyType) {
    Info("Calling SetupVariables");
    const W2CopySet copies = CopySetFor(copyType, s_.local);
    const LONG autoPublish = copies.employee ? SystemSetting("AutoPublish") : 0;
    const LONG ignoreOverride = copies.employer ? SystemSetting("IgnoreOverrideER") : 0;
    if (!processingSite_) Info("Printing from NON processing site.");
    flags_ = SetupFlagsFor(copyType, s_, autoPublish, ignoreOverride, companySettings_, processingSite_);
    s_.documentsPortal = flags_.documentsPortal;
    s_.skipOnlineEmployees = flags_.skipOnline;
    // Every copy set counts from zero: its totals and its errors (its form counts are the page
    // printer's, set to zero as the set starts).
    std::fill(std::begin(companyBoxTotals_), std::end(companyBoxTotals_), 0.0);
    std::fill(std::begin(puertoRicoTotals_), std::end(puertoRicoTotals_), 0.0);
    StateTotals.clear();
    LocalTotals.clear();
    TaxFormErrors.clear();
}

LONG CPrintW2::SystemSetting(const char* name) {
    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame_->OpenDatabase();
    CString sql;
    sql.Format("SELECT value FROM STaxFormSetting WHERE formCode = 'W2' AND settingName = '%s'", name);
    std::vector<CString> values = FirstColumn(manager->GetDatabase(), sql);
    return values.empty() ? 0 : atol(values[0]);
}

std::optional<W2CompanySettings> CPrintW2::LoadCompanySettings() {
    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame_->OpenDatabase();
    CKVTRecordset rs(manager->GetDatabase());
    rs.Open(
        "SELECT consolidated, skipOnline, documentsPortal, autoPublish, printTerminated, employeeCopySort, "
        "employerCopySort, employeeFilter, addressId1, addressId2 FROM CTaxFormSettings WHERE co = '" +
        SqlEscape(FieldText(company_, "co")) + "' AND formCode = 'W2'");
    std::optional<W2CompanySettings> found;
    if (!rs.IsEOF()) {
        CString v[10];
        for (short i = 0; i < 10; ++i) rs.GetFieldValue(i, v[i]);
        W2CompanySettings c;
        c.consolidated = atol(v[0]) != 0;
        c.skipOnline = atol(v[1]);
        c.documentsPortal = atol(v[2]);
        c.autoPublish = atol(v[3]);
        c.printTerminated = atol(v[4]);
        c.employeeCopySort = v[5];
        c.employerCopySort = v[6];
        c.employeeFilter = v[7];
        c.addressId1 = v[8];
        c.addressId2 = v[9];
        found = c;
    }
    rs.Close();
    return found;
}

bool CPrintW2::LoadStock() {
    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame_->OpenDatabase();
    CKVTRecordset rs(manager->GetDatabase());
    rs.Open(
        "SELECT offsetX0, offsetY0, offsetX1, offsetY1, offsetX2, offsetY2, offsetX3, offsetY3, markX0, "
        "markY0, "
        "markX1, markY1, markX2, markY2, markX3, markY3, mailX, mailY, mailOnBack, returnX, returnY, "
        "returnOnBack, duplexVertical, layoutKind, legalPaper, edgeMarks FROM SW2Stock WHERE stockCode = '" +
        SqlEscape(s_.stock) + "'");
    bool found = !rs.IsEOF();
    if (found) {
        long v[26];
        for (short i = 0; i < 26; ++i) {
            CString text;
            rs.GetFieldValue(i, text);
            v[i] = atol(text);
        }
        W2Stock st;
        st.code = s_.stock;
        for (int p = 0; p < 4; ++p) {
            st.offsetX[p] = static_cast<int>(v[2 * p]);
            st.offsetY[p] = static_cast<int>(v[2 * p + 1]);
            st.markX[p] = static_cast<int>(v[8 + 2 * p]);
            st.markY[p] = static_cast<int>(v[8 + 2 * p + 1]);
        }
        st.mailX = static_cast<int>(v[16]);
        st.mailY = static_cast<int>(v[17]);
        st.mailOnBack = v[18] != 0;
        st.returnX = static_cast<int>(v[19]);
        st.returnY = static_cast<int>(v[20]);
        st.returnOnBack = v[21] != 0;
        st.duplexVertical = v[22] != 0;
        st.layoutKind = static_cast<int>(v[23]);
        st.legalPaper = v[24] != 0;
        st.edgeMarks = v[25] != 0;
        stock_ = st;
    }
    rs.Close();
    return found;
}

std::vector<W2BatchTaxCode> CPrintW2::BatchTaxCodes() {
    // The company's tax codes in their order (by priority), with the W-2 copy kind and group of the code.
    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame_->OpenDatabase();
    CKVTRecordset rs(manager->GetDatabase());
    rs.Open(
        "SELECT CTax.tcode, SW2GroupCode.w2TaxType, SW2GroupCode.w2GroupCode, SW2GroupCode.localGroup1, "
        "SW2GroupCode.localGroup2, CTax.startDate, CTax.endDate FROM CTax JOIN SW2GroupCode ON "
        "SW2GroupCode.tcode = CTax.tcode WHERE CTax.co = '" +
        SqlEscape(FieldText(company_, "co")) + "' ORDER BY CTax.priority, CTax.tcode, CTax.startDate");
    std::vector<W2BatchTaxCode> codes;
    while (!rs.IsEOF()) {
        CString v[7];
        for (short i = 0; i < 7; ++i) rs.GetFieldValue(i, v[i]);
        W2BatchTaxCode t;
        t.code = v[0];
        t.taxType = v[1];
        t.groupCode = t.taxType == "LOCAL" ? (v[3].IsEmpty() ? v[4] : v[3]) : v[2];
        COleDateTime start, end;
        start.ParseDateTime(v[5]);
        t.effective = start.m_dt;
        if (v[6].IsEmpty() || !end.ParseDateTime(v[6])) end = COleDateTime(2100, 12, 31, 0, 0, 0);
        t.end = end.m_dt;
        codes.push_back(t);
        rs.MoveNext();
    }
    rs.Close();
    return codes;
}

bool CPrintW2::SaveMarks() {
    ProcessorFrame& frame = *frame_;
    try {
        vosk::employee::UnitOfWork transaction(frame.Dsn(), "printw2");
        CKVTDatabase& db = transaction.Database();
        const CString when = "'" + SQLDateTimeFormat(runTime_) + "'";
        if (!s_.printTotalsOnly) {
            for (const CString& id : printedRows_)
                db.ExecuteSQL("UPDATE CTaxForm SET printedDate = " + when + " WHERE taxFormId = '" +
                              SqlEscape(id) + "'");
        }
        const COleDateTime now = COleDateTime::GetCurrentTime();
        auto mark = [&](const CString& key, bool own) {
            IDispatchPtr process = Object(system_, "GetEntity",
                                          {Var("VoskSystem.STaxFormProcess"), Var(key), _variant_t(LONG(0))});
            if (!process || Long(process, "IsNewObject") != 0) _com_issue_error(E_POINTER);
            if (s_.printCompanyBatch) {
                CPropertiesBlock props(FieldText(process, "properties"), 10, 0, 1);
                if (own && !batch_.statesPrinted.IsEmpty()) props.SetAt("StateCopy", batch_.statesPrinted);
                if (own && !batch_.localsPrinted.IsEmpty()) props.SetAt("LocalCopy", batch_.localsPrinted);
                if (s_.batchEE) props.SetAt("EECopy", "X");
                if (s_.batchER) props.SetAt("ERCopy", "X");
                if (s_.batchRed) props.SetAt("RedCopy", "X");
                SetField(process, "properties", Var(props.Pack()));
            }
            if (flags_.autoPublish == 1) {
                SetField(process, "published", _variant_t(LONG(1)));
                SetField(process, "publishTime", When(now.m_dt));
            }
            SetField(process, "printTime", When(now.m_dt));
            Call(process, "SaveChanges");
        };
        // A totals-only run prints no form and marks no process.
        if (!s_.printTotalsOnly) {
            mark(s_.taxFormProcessId, true);
            if (flags_.autoPublish == 1)
                for (const CString& key : foreignProcesses_) mark(key, false);
        }
        StepFault("PrintW2.marks");
        transaction.Commit();
        return true;
    } catch (const _com_error& e) {
        frame.Error("The printed forms could not be marked as printed: " + Why(e));
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("The printed forms could not be marked as printed: " + text);
    }
    return false;
}

// ---------------------------------------------------------------------------------- output

bool CPrintW2::OpenOutput() {
    ProcessorFrame& frame = *frame_;
    if (s_.pdf) {
        Info("Printing to PDF");
    } else {
        // The printer of the system's list the job names; the run prints to its destination.
        printerCode_ = vosk::yearend::SystemPrinterCode(system_, s_.printer);
        if (s_.printer.IsEmpty() || printerCode_.IsEmpty()) {
            frame.Error("Can't open printer");
            return false;
        }
    }

    document_ = std::make_unique<W2Document>(
        stock_,
        [this](bool error, const std::string& text) {
            if (error)
                frame_->Error(text.c_str());
            else
                frame_->Warning(text.c_str());
        },
        [this](const std::string& text) { frame_->Info(text.c_str()); });
    vosk::w2forms::W2PagePrinter& pages = document_->printer;
    // The PDF is made sheet by sheet, so the run holds no page once it is drawn.
    pages.WritePdfAsPagesEnd(true);
    if (flags_.copies.puertoRico) {
        if (!s_.printCompanyBatch) frame.Item("Printing W2 PR");
    } else if (s_.printCorrections) {
        if (!s_.printCompanyBatch) Info("Printing W2-C");
    } else {
        if (s_.printReissueUpdates) Info("Printing W2 Reissue Updates");
        if (stock_.layoutKind == 2) {
            threeUpLayout_ = true;
            narrowLayout_ = false;
            legalPaper_ = false;
            if (!flags_.copies.red && !s_.printCompanyBatch) Info("Printing W2's Using 3 Up Format");
        } else {
            threeUpLayout_ = false;
            narrowLayout_ = stock_.layoutKind == 1;
            legalPaper_ = stock_.legalPaper;
        }
    }
    pages.StartDocument(legalPaper_);
    pages.ThreeUpLayout = threeUpLayout_;
    pages.NarrowLayout = narrowLayout_;
    for (int p = 0; p < 4; ++p) {
        pages.PositionOffsets[p] = {stock_.offsetX[p], stock_.offsetY[p]};
        pages.MarkPositions[p] = {stock_.markX[p], stock_.markY[p]};
    }
    pages.MailBlock = {stock_.mailX, stock_.mailY, stock_.mailOnBack};
    pages.ReturnBlock = {stock_.returnX, stock_.returnY, stock_.returnOnBack};
    pages.YearEndDate = COleDateTime(s_.yearEndDate);
    pages.PrintTotalsBarCode = s_.printTotalsBarCode;
    pages.PrintReissueUpdates = s_.printReissueUpdates;
    pages.PrintedCount = 0;
    pages.OnlineCount = 0;
    pages.TaxFormsFolder = SystemFolder(system_, "TaxForms").c_str();
    pages.CompanyTexts.Name = FieldText(company_, "name");
    pages.CompanyTexts.Address1 = FieldText(company_, "address1");
    pages.CompanyTexts.Address2 = FieldText(company_, "address2");
    pages.CompanyTexts.City = FieldText(company_, "city");
    pages.CompanyTexts.State = FieldText(company_, "state");
    pages.CompanyTexts.Zip = FieldText(company_, "zip");
    pages.CompanyTexts.Telephone = FieldText(company_, "phone");
    pages.CompanyTexts.Ein = FieldText(company_, "federalId");
    // The page a test makes the device refuse to start.
    pages.DeviceFaults.refuseStartOfPage = vosk::yearend::FaultPointPage("PrintW2.refusePage:");

    // The box definitions in force on the year end give the keys of the boxes' amounts.
    for (CString& key : boxKeys_) key.Empty();
    box12Codes_.clear();
    box12Keys_.clear();
    const DATE yearEnd = s_.yearEndDate;
    for (LONG i = 0, n = Count(taxFormFields_); i < n; ++i) {
        IDispatchPtr box = At(taxFormFields_, i);
        const DATE start = FieldDate(box, "startDate");
        const _variant_t end = Field(box, "endDate");
        if (start > yearEnd) continue;
        if (end.vt == VT_DATE && end.date < yearEnd) continue;
        const CString code = FieldText(box, "boxCode"), key = FieldText(box, "keyName");
        const int number = atoi(code);
        if (code.Left(2) == "12" && code.GetLength() > 2) {
            box12Codes_.push_back(code.Mid(2));
            box12Keys_.push_back(key);
        } else if (number >= 1 && number <= 11 && code == Formatted("%d", number)) {
            boxKeys_[number - 1] = key;
        }
    }
    return true;
}

namespace {

// Writes the document to `path`, its folder made when missing; false with what failed in `why`.
bool WriteDocument(const std::string& path, const vosk::forms::PdfWriter& pdf, std::string* why) {
    if (!MakeFolderOf(path)) {
        *why = "the folder of " + path + " cannot be made";
        return false;
    }
    return W2WriteInPlace(path, pdf, why);
}

}  // namespace

bool CPrintW2::CloseOutput(bool* delivered) {
    ProcessorFrame& frame = *frame_;
    *delivered = false;
    deliveredFiles_.clear();
    printFile_.clear();
    vosk::w2forms::W2PagePrinter& pages = document_->printer;
    if (pages.DocumentAborted()) {
        frame.Error(
            "The W2 document was aborted: a page could not be started or ended. Nothing was delivered.");
        return false;
    }
    if (s_.printSingleEmployeeOnly && pages.PagesPrinted == 0) return true;

    // The document, finished: written to each of its places from where its writer keeps it.
    std::unique_ptr<vosk::forms::PdfWriter> pdf;
    try {
        pdf = pages.FinishPdf();
        pdf->Close();
    } catch (const vosk::forms::CanvasError& e) {
        frame.Error(CString("The W2 document could not be made: ") + e.what());
        return false;
    }
    const COleDateTime yearEnd(s_.yearEndDate);
    const CString co = FieldText(company_, "co");
    const W2DocumentName name = DocumentNameFor(s_, flags_.copies, co, yearEnd.GetYear());
    const CString stamp = W2TimeStamp(COleDateTime::GetCurrentTime());
    const std::string home = W2HomeOutputFolder();
    std::string why;

    if (!s_.pdf) {
        // A printer run prints to a file when the job names one, else through a print job.
        const CString given = s_.filename.IsEmpty() ? s_.printPath : s_.filename;
        if (!given.IsEmpty()) {
            const std::string target = W2LocalPath(given, home);
            if (!WriteDocument(target, *pdf, &why)) {
                frame.Error(CString("Unable to create the output file in the path specified: ") + why.c_str());
                return false;
            }
            deliveredFiles_.push_back(target);
            Info(CString("W2s output to file ") + target.c_str());
        } else {
            printFile_ = SystemFolder(system_, "Temp") + static_cast<const char*>(co) + "W2" +
                         static_cast<const char*>(yearEnd.Format("%y")) +
                         static_cast<const char*>(name.prefix) + "_" + static_cast<const char*>(stamp) +
                         ".pdf";
            if (!WriteDocument(printFile_, *pdf, &why)) {
                frame.Error(CString("Unable to create the output file in the path specified: ") + why.c_str());
                return false;
            }
            deliveredFiles_.push_back(printFile_);
        }
        *delivered = true;
        return true;
    }

    W2NameInputs in;
    in.pdfPath = s_.pdfPath;
    in.documentsPortalOnly = s_.documentsPortalOnly;
    in.single = s_.printSingleEmployeeOnly;
    in.singleEmployeeId = s_.singleEmployeeId;
    in.co = co;
    in.year2 = yearEnd.Format("%y");
    in.prefix = name.prefix;
    in.timeStamp = stamp;
    in.portalFolder = SystemFolder(system_, "ReportsPortal");
    in.homeOutput = home;
    std::string final = W2FinalPdfName(in);
    SetJobProperty("FinalOutputFileName", final.c_str());
    const std::string portalName = W2PortalFileName(in);
    if (!s_.taxFormId.IsEmpty()) final = W2LocalPath(s_.printPath, home);
    if (!WriteDocument(final, *pdf, &why)) {
        frame.Error(CString("Unable to create the output file in the path specified: ") + why.c_str());
        return false;
    }
    deliveredFiles_.push_back(final);
    Info(CString("W2s output to PDF file ") + final.c_str());

    if (s_.documentsPortal) {
        if (!s_.documentsPortalOnly) {
            const std::string copy = in.portalFolder + portalName;
            if (!MakeFolderOf(copy) || !W2WriteInPlace(copy, *pdf, &why)) {
                CString text;
                text.Format("Failed to copy temp file to output. WinError code: %d", errno);
                frame.Error(text);
                return false;
            }
            deliveredFiles_.push_back(copy);
        }
        W2DescriptorInputs d;
        d.jobId = vosk::yearend::JobIdOf(*frame_);
        d.title = name.title;
        d.portalFileName = portalName.c_str();
        d.co = co;
        d.yearEnd = yearEnd;
        d.documentType = !s_.printSingleEmployeeOnly ? "Tax" : s_.printCorrections ? "W2C" : "W2";
        if (s_.printSingleEmployeeOnly) d.singleEmployeeId = s_.singleEmployeeId;
        CString guid = CreateGuid();
        guid.Remove('{');
        guid.Remove('}');
        const std::string descriptor = in.portalFolder + static_cast<const char*>(guid) + ".xml";
        if (!W2WriteInPlace(descriptor, W2PortalDescriptor(d), &why)) {
            frame.Error(CString("The documents portal's descriptor could not be written: ") + why.c_str());
            return false;
        }
        deliveredFiles_.push_back(descriptor);
    }
    *delivered = true;
    return true;
}

void CPrintW2::RemoveDelivered() {
    for (const std::string& path : deliveredFiles_) {
        if (path == printFile_ && !printFile_.empty() && printQueued_) continue;  // the print job's now
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    deliveredFiles_.clear();
}

bool CPrintW2::QueuePrintJob() {
    printQueued_ = false;
    if (printFile_.empty()) return true;
    try {
        vosk::yearend::SubmitPrintJob(system_, printFile_.c_str(), printerCode_);
        printQueued_ = true;
        Info(CString("W2s queued for printer ") + printerCode_ + ": " + printFile_.c_str());
        return true;
    } catch (const _com_error& e) {
        frame_->Error(CString("The print job of ") + printFile_.c_str() + " cannot be queued: " + Why(e));
        return false;
    }
}

void CPrintW2::SetJobProperty(const char* key, const CString& value) {
    block_.SetAt(key, value);
    vosk::yearend::StoreJobProperties(*frame_, block_.Pack(), vosk::yearend::JobIdOf(*frame_));
}

VOSK_OBJECT_ROW(CLSID_PrintW2, CPrintW2);
