// The 1099 print step: the job's settings, the stock, the company's settings and form set-up, the
// document, the company run with its box keys and employees, the delivery and the marks.
#include "procpayroll/forms/f1099/Print1099.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/sql/condition.h"
#include "platform/sql/sql.h"
#include "procpayroll/forms/w2/W2Output.h"
#include "procpayroll/forms/w2/W2PrintRunLate.h"
#include "procpayroll/forms/w2/W2PrintSettings.h"
#include "procpayroll/run/PayrollJobQueue.h"
#include "procpayroll/run/ProcessBatches.h"
#include "procpayroll/yearend/YearEndCompany.h"

using namespace vosk::procpayroll;
using namespace vosk::f1099;
using vosk::yearend::At;
using vosk::yearend::ColumnText;
using vosk::yearend::Count;
using vosk::yearend::MakeFolderOf;
using vosk::yearend::When;
using vosk::yearend::Why;

void CPrint1099::Info(const CString& text) { frame_->Info(text); }

void CPrint1099::Run(ProcessorFrame& frame) {
    frame_ = &frame;
    try {
        RunEnd end = RunPrintJob();
        if (end == RunEnd::Failed)
            frame.Fail();
        else
            frame.End();
    } catch (const _com_error& e) {
        RemoveDelivered();
        frame.Error("The 1099 print run failed: " + Why(e));
        frame.Fail();
    } catch (CException* e) {
        RemoveDelivered();
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("The 1099 print run failed: " + text);
        frame.Fail();
    } catch (const std::exception& e) {
        RemoveDelivered();
        frame.Error(CString("The 1099 print run failed: ") + e.what());
        frame.Fail();
    }
}

CPrint1099::RunEnd CPrint1099::RunPrintJob() {
    ProcessorFrame& frame = *frame_;
    frame.Start("Printing Forms 1099");
    system_ = frame.System();
    block_ = frame.Properties();
    formCode_ = block_.GetValue("formCode");
    filter_ = block_.GetValue("filterString");
    pdfPath_ = block_.GetValue("PDFPath");
    pdf_ = block_.GetValueBool("PDF") != 0;
    sort_ = block_.GetValue("Sort");
    stateFilter = block_.GetValue("State");
    localFilter = block_.GetValue("Local");
    yearEnd_ = COleDateTime(block_.GetValueDate("YearEndDate"));
    taxFormProcessId_ = block_.GetValue("taxFormProcessId");
    taxFormId_ = block_.GetValue("taxFormId");
    printPath_ = block_.GetValue("PrintPath");
    printCompanyBatch_ = block_.GetValueBool("printCompanyBatch") != 0;
    skipOnlineEmployees_ = block_.GetValueBool("SkipOnlineEmployees") != 0;
    runTime_ = COleDateTime::GetCurrentTime();

    if (formCode_ != "1099M" && formCode_ != "1099R" && formCode_ != "1099NEC") {
        frame.Error("Unable to print form code: " + formCode_);
        return RunEnd::Failed;
    }
    Info("Printing form: " + formCode_);
    printer_ = block_.GetValue("Printer");
    Info("Printer: " + printer_);
    const LONG copyType = block_.GetValueLong("copytype");
    copies_ = {};
    stockCode_ = block_.GetValue("Stock");
    if (stockCode_.IsEmpty()) {
        frame.Error(formCode_ + " Stock Not Specified!");
        return RunEnd::Failed;
    }
    if (!LoadStock()) {
        frame.Error("Form Stock " + stockCode_ + " Not Found!");
        return RunEnd::Failed;
    }
    if (printCompanyBatch_) {
        Info("Processing Company Batch");
        ApplyCopyTypeAndStock(0);
        batchEE_ = block_.GetValueBool("printCompanyBatchEE") != 0;
        batchER_ = block_.GetValueBool("printCompanyBatchER") != 0;
        batchRed_ = block_.GetValueBool("printCompanyBatchRed") != 0;
        batchState_ = block_.GetValueBool("printCompanyBatchState") != 0;
        batchLocal_ = block_.GetValueBool("printCompanyBatchLocal") != 0;
        batchTotals_ = block_.GetValueBool("printCompanyBatchTotals") != 0;
    } else {
        ApplyCopyTypeAndStock(copyType);
        if (copies_.stateLocal && stateFilter.IsEmpty() && localFilter.IsEmpty()) {
            frame.Error("No State or Local code provided and state/local copy was selected.");
            return RunEnd::Failed;
        }
    }
    printCorrections_ = block_.GetValueBool("PrintCorrections") != 0;

    try {
        company_ = frame.LoadCompany();
        if (company_) frame.Title("Processing " + formCode_ + " forms for " + FieldText(company_, "name"));
    } catch (const _com_error&) {
        company_ = nullptr;
    }
    if (!company_ || Long(company_, "IsNewObject") != 0) {
        frame.Error("Company number not specified or not found");
        return RunEnd::Failed;
    }
    jobCompany_ = company_;
    const CString co = FieldText(company_, "co");
    include3PSP_ = FieldLong(company_, "w2Include3PSP") != 0;
    LoadSettings();
    sortAddress_ = GetCompanyAddressOverride(0);
    payerAddress_ = GetCompanyAddressOverride(0);

    if (sortAddress_ && FieldLong(sortAddress_, "sortOverride") != 0 && !FieldText(sortAddress_, "sortOrder").IsEmpty()) {
        sort_ = FieldText(sortAddress_, "sortOrder");
        Info("Overriding Sort Order from Company Address Record.");
    }
    if (settings_) {
        const Settings& s = *settings_;
        if (!s.employeeSort.IsEmpty()) {
            Info("Overriding Sort Order from Company Settings EmployeeSort Field.");
            sort_ = s.employeeSort;
        }
        if (!s.employerSort.IsEmpty() && !copies_.employee) {
            Info("Overriding Sort Order from Company Settings EmployerSort Field.");
            sort_ = s.employerSort;
        }
        if (!s.employeeFilter.IsEmpty()) {
            Info("Overriding Filter from Company Settings EmployeeFilter Field.");
            filter_ = s.employeeFilter;
        }
        if (pdf_) copyToPortal_ = s.portalCopy;
        skipOnlineEmployees_ = s.skipOnlineEmployees;
        markProcessComplete_ = s.completeCopyType == (copies_.employee ? 1 : 0);
        printTerminatedOnline_ = s.onlineCheck == 0;
        consolidatedParentsOnly_ = s.consolidatedParentsOnly;
    }
    if (consolidatedParentsOnly_ && FieldText(company_, "parentCo") != co) {
        Info("Skipping consolidated company as it is not a parent.");
        return RunEnd::Refused;
    }
    Info("Loading 1099 form setup information...");
    if (!LoadFormSetupOptions()) return RunEnd::Failed;

    // The sort and the filter go into the employee query: only a list of columns and one
    // condition on the employee table are taken.
    CString sortCheck = sort_;
    sortCheck.Trim();
    if (!sortCheck.IsEmpty()) {
        std::string why = vosk::w2print::SortRefusal(sortCheck);
        if (!why.empty()) {
            frame.Error("The sort order \"" + sort_ + "\" was refused: " + why.c_str() + ". Nothing was printed.");
            return RunEnd::Failed;
        }
    }
    if (!filter_.IsEmpty()) {
        std::string why = vosk::sql::CheckCondition(static_cast<const char*>(filter_));
        if (!why.empty()) {
            frame.Error("The employee filter \"" + filter_ + "\" was refused: " + why.c_str() + ". Nothing was printed.");
            return RunEnd::Failed;
        }
    }
    if (taxFormId_.IsEmpty()) {
        if (!filter_.IsEmpty()) filter_ += "AND ";
        filter_ += " IsNull( taxform, 'W2') = '" + SqlEscape(formCode_) + "'";
    }
    jobId_ = vosk::yearend::JobIdOf(frame);

    // The document's names.
    const int year = yearEnd_.GetYear();
    const F1099DocumentName name =
        DocumentNameFor(copies_, printCompanyBatch_, printCorrections_, formCode_, co, year, stateFilter, localFilter);
    fileTag_ = name.tag;
    copiesText_ = name.copiesText;
    title_ = name.title;

    if (!pdf_) {
        // The printer of the system's list the job names; the run prints to it through a print job.
        printerCode_ = vosk::yearend::SystemPrinterCode(system_, printer_);
        if (printer_.IsEmpty() || printerCode_.IsEmpty()) {
            frame.Error("Can't open printer");
            return RunEnd::Failed;
        }
    }

    pages_ = std::make_unique<F1099Pages>([this](bool error, const std::string& text) {
        if (error)
            frame_->Error(text.c_str());
        else
            frame_->Warning(text.c_str());
    });
    F1099Pages& pages = *pages_;
    // Each sheet goes into the PDF as it ends and leaves the plan: a long run holds one sheet.
    pages.WritePdfAsPagesEnd(true);
    pages.StartDocument(stock_.legalPaper);
    pages.formCode = formCode_;
    pages.yearEndDate = yearEnd_;
    pages.contactName = contactName_;
    pages.contactPhone = contactPhone_;
    pages.stateFilter = stateFilter;
    pages.localFilter = localFilter;
    pages.printCorrections = printCorrections_;
    pages.origins = stock_.origins;
    pages.recipientBlock = stock_.recipientBlock;
    pages.payerBlock = stock_.returnBlock;
    pages.recipientBlockMode = stock_.recipientOnBack ? 1 : 0;
    pages.payerBlockMode = stock_.returnOnBack ? 1 : 0;
    // The pages a test makes the device refuse to start or end.
    pages.DeviceFaults().refuseStartOfPage = vosk::yearend::FaultPointPage("Print1099.refuseStart:");
    pages.DeviceFaults().refuseEndOfPage = vosk::yearend::FaultPointPage("Print1099.refuseEnd:");
    pages.copies = copies_;
    pages.compactLayout = compactLayout_;
    pages.preprintedStock = preprintedStock_;
    pages.formsPerPage = formsPerPage_;
    pages.formsOnPage = 0;
    Info("Preparing to Process.  Setting up parameters.");

    auto pass = [&](LONG type) {
        pages.formsOnPage = 0;
        copies_ = {};
        ApplyCopyTypeAndStock(type);
        PrintCompanies();
    };
    if (!printCompanyBatch_) {
        PrintCompanies();
    } else {
        if (batchEE_) pass(1);
        if (batchER_) pass(2);
        if (batchRed_) pass(3);
        if (batchState_ || batchLocal_) {
            ApplyCopyTypeAndStock(4);
            CString doneStates, doneLocals;
            IDispatchPtr taxes = Object(company_, "TaxCodes");
            for (LONG i = 0, n = Count(taxes); i < n && !pages.DocumentAborted(); ++i) {
                IDispatchPtr tax = At(taxes, i);
                const CString code = FieldText(Use(tax), "tcode");
                const vosk::yearend::TaxCodeFacts facts = vosk::yearend::YearEndTaxCodeFacts(system_, tax);
                const DATE start = FieldDate(tax, "startDate");
                const _variant_t end = Field(tax, "endDate");
                if (start > yearEnd_.m_dt) continue;
                if (end.vt == VT_DATE && end.date < yearEnd_.m_dt) continue;
                if (facts.taxType != "LOCAL" && facts.taxType != "SITW") continue;
                if (facts.taxType == "SITW" && facts.state != code) continue;
                const CString state = code.Left(2);
                if (facts.taxType == "SITW" && batchState_ && doneStates.Find(state + ",") < 0) {
                    localFilter.Empty();
                    stateFilter = state;
                    doneStates += state + ",";
                    Info("Processing State Copies [" + state + "]");
                    pages.stateFilter = stateFilter;
                    pages.localFilter = localFilter;
                    pass(4);
                } else if (facts.taxType == "LOCAL" && batchLocal_ && doneLocals.Find(code + ",") < 0) {
                    stateFilter.Empty();
                    localFilter = code;
                    doneLocals += code + ",";
                    Info("Processing Local Copies [" + code + "]");
                    pages.stateFilter = stateFilter;
                    pages.localFilter = localFilter;
                    pass(4);
                }
            }
        }
    }

    if (pages.DocumentAborted()) {
        frame.Error("The 1099 document was aborted: a page could not be started or ended. Nothing was delivered.");
        return RunEnd::Failed;
    }
    if (!DeliverOutput()) {
        RemoveDelivered();
        return RunEnd::Failed;
    }
    KillPoint("Print1099.Delivered");
    // A printer's forms are queued before they are marked: a form printed and not marked is
    // printed again by the next run, where a form marked and not printed would be missing.
    if (!QueuePrintJob() || !SaveMarks()) {
        RemoveDelivered();
        return RunEnd::Failed;
    }
    KillPoint("Print1099.Marked");
    return RunEnd::Done;
}

bool CPrint1099::LoadStock() {
    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame_->OpenDatabase();
    vosk::sql::BatchResult result = manager->GetDatabase()->Run(
        "SELECT offsetX0, offsetY0, offsetX1, offsetY1, offsetX2, offsetY2, offsetX3, offsetY3, mailX, mailY, "
        "returnX, returnY, mailOnBack, returnOnBack, duplexVertical, layoutKind, legalPaper FROM SW2Stock WHERE "
        "stockCode = ?",
        {stockCode_.str()});
    for (const vosk::sql::ResultSet& set : result.resultSets)
        for (const auto& row : set.rows) {
            if (row.size() < 17) continue;
            long v[17];
            for (std::size_t i = 0; i < 17; ++i) v[i] = atol(ColumnText(row[i]));
            // Positions are kept in thousandths of an inch; the pages count 600 units an inch.
            auto scaled = [](long value) { return static_cast<int>(value * 6 / 10); };
            for (std::size_t s = 0; s < 4; ++s) stock_.origins[s] = {scaled(v[2 * s]), scaled(v[2 * s + 1])};
            stock_.recipientBlock = {scaled(v[8]), scaled(v[9])};
            stock_.returnBlock = {scaled(v[10]), scaled(v[11])};
            stock_.recipientOnBack = v[12] != 0;
            stock_.returnOnBack = v[13] != 0;
            stock_.longEdgeBinding = v[14] != 0;
            stock_.layoutType = static_cast<int>(v[15]);
            stock_.legalPaper = v[16] != 0;
            return true;
        }
    return false;
}

bool CPrint1099::LoadSettings() {
    settings_.reset();
    try {
        std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame_->OpenDatabase();
        vosk::sql::BatchResult result = manager->GetDatabase()->Run(
            "SELECT employeeCopySort, employerCopySort, employeeFilter, consolidated, documentsPortal, skipOnline, "
            "completeCopyType, onlineCheck, mostRecentlyPaidOnly, consolidationCompany, addressId1, addressId2 "
            "FROM CTaxFormSettings WHERE co = ? AND formCode = ?",
            {FieldText(company_, "co").str(), formCode_.str()});
        for (const vosk::sql::ResultSet& set : result.resultSets)
            for (const auto& row : set.rows) {
                if (row.size() < 12) continue;
                CString v[12];
                for (std::size_t i = 0; i < 12; ++i) v[i] = ColumnText(row[i]);
                auto s = std::make_unique<Settings>();
                s->employeeSort = v[0];
                s->employerSort = v[1];
                s->employeeFilter = v[2];
                s->consolidatedParentsOnly = atol(v[3]) != 0;
                s->portalCopy = atol(v[4]) != 0;
                s->skipOnlineEmployees = atol(v[5]) != 0;
                s->completeCopyType = atol(v[6]);
                s->onlineCheck = v[7].IsEmpty() ? 1 : atol(v[7]);
                s->mostRecentlyPaidOnly = atol(v[8]) != 0;
                s->consolidationCompany = v[9];
                s->addressKey1 = v[10];
                s->addressKey2 = v[11];
                settings_ = std::move(s);
                return true;
            }
    } catch (CException* e) {
        e->Delete();  // no settings: the job's values stay in force
    }
    return false;
}

bool CPrint1099::LoadFormSetupOptions() {
    IDispatchPtr setup;
    try {
        IDispatchPtr setups = Object(company_, "FormSetups", {Var("")});
        setup = Object(Use(setups), "ItemByKeyDate", {Var(formCode_), When(yearEnd_.m_dt)});
        if (!setup) _com_issue_error(E_POINTER);
    } catch (const _com_error& e) {
        CString text;
        text.Format(
            "Error loading 1099 form setup information.\n  Make sure that you have an entry for form code %s that "
            "is effective on %s.\n  Error: %s",
            static_cast<const char*>(formCode_), static_cast<const char*>(yearEnd_.Format("%m/%d/%Y")),
            static_cast<const char*>(Why(e)));
        frame_->Error(text);
        return false;
    }
    try {
        CPropertiesBlock options(FieldText(setup, "properties"), 10, 0, 1);
        showFitw_ = options.GetValueBool("showFITW") != 0;
        showSitw_ = options.GetValueBool("showSITW") != 0;
        filterMinimums_ = options.GetValueBool("filterMinimums") != 0;
        amountNotDetermined_ = options.GetValueBool("amountNotDetermined") != 0;
        totalDistribution_ = options.GetValueBool("totalDistribution") != 0;
        iraSepSimple_ = options.GetValueBool("iraSepSimple") != 0;
        contactName_ = options.GetValue("contactName");
        contactName_.TrimLeft();
        contactPhone_ = options.GetValue("contactPhone");
    } catch (const _com_error& e) {
        CString text;
        text.Format("Error reading the options configured on the form 1099 setup record for form code %s.\n Error: %s",
                    static_cast<const char*>(formCode_), static_cast<const char*>(Why(e)));
        frame_->Error(text);
        return false;
    }
    if (contactPhone_.IsEmpty()) {
        CString text;
        text.Format("Missing contact phone number on setup for form code %s.\n ", static_cast<const char*>(formCode_));
        frame_->Error(text);
        return false;
    }
    return true;
}

void CPrint1099::ApplyCopyTypeAndStock(LONG copyType) {
    switch (copyType) {
        case 1: copies_.employee = true; break;
        case 2: copies_.employer = true; break;
        case 3: copies_.irs = true; break;
        case 4: copies_.stateLocal = true; break;
        default: break;
    }
    preprintedStock_ = false;
    formsPerPage_ = 2;
    const int type = stock_.layoutType;
    if (type == 0 || copies_.irs) {
        if (formCode_ == "1099NEC" && yearEnd_.GetYear() >= 2021 && copies_.irs) {
            compactLayout_ = false;
            formsPerPage_ = 3;
            preprintedStock_ = true;
        }
    } else if (type == 1) {
        formsPerPage_ = 3;
        preprintedStock_ = true;
        if (formCode_ == "1099R") {
            formsPerPage_ = 4;
            compactLayout_ = true;
        }
    } else if (type == 2) {
        formsPerPage_ = 3;
        compactLayout_ = true;
        preprintedStock_ = true;
    } else if (type == 3) {
        formsPerPage_ = 2;
        compactLayout_ = true;
        preprintedStock_ = true;
    }
    if (pages_) {
        pages_->copies = copies_;
        pages_->compactLayout = compactLayout_;
        pages_->preprintedStock = preprintedStock_;
        pages_->formsPerPage = formsPerPage_;
    }
}

IDispatchPtr CPrint1099::GetCompanyAddressOverride(int selector) {
    IDispatchPtr found;
    if (settings_) {
        const CString key = selector == 0 ? settings_->addressKey1 : selector == 1 ? settings_->addressKey2 : CString();
        if (!key.IsEmpty()) {
            found = Object(Use(company_), "GetEntity", {Var("VoskCompany.CAddress"), Var(key), _variant_t(LONG(0))});
            if (found && Long(found, "IsNewObject") != 0) found = nullptr;
        }
    }
    if (found) return found;
    return vosk::yearend::YearEndFindOverrideAddress(company_, {formCode_, "1099", "YearEnd"}, yearEnd_.m_dt,
                                                     [&](int kind) {
                                                         if (kind == 0)
                                                             Info("Found override " + formCode_ +
                                                                  " Address.  Will use for Company information.");
                                                         else if (kind == 1)
                                                             Info("Found override 1099 Address.  Will use for Company "
                                                                  "information.");
                                                         else
                                                             Info("Found override Year End Address.  Will use for "
                                                                  "Company information.");
                                                     });
}

// ---------------------------------------------------------------------------- company run

void CPrint1099::PrintCompanies() {
    IDispatchPtr kept = jobCompany_;
    const CString co = FieldText(kept, "co");
    // The companies of the run: the consolidated group the job's company heads, or itself.
    std::vector<CString> codes;
    {
        std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame_->OpenDatabase();
        vosk::sql::BatchResult result = manager->GetDatabase()->Run(
            consolidatedParentsOnly_ ? "SELECT co FROM Company WHERE parentCo = ? ORDER BY co"
                                     : "SELECT co FROM Company WHERE co = ?",
            {co.str()});
        for (const vosk::sql::ResultSet& set : result.resultSets)
            for (const auto& row : set.rows)
                if (!row.empty()) codes.push_back(ColumnText(row[0]));
    }
    const bool r = formCode_ != "1099M" && formCode_ != "1099NEC";
    for (const CString& code : codes) {
        if (pages_->DocumentAborted()) return;
        company_ = Object(system_, "GetEntity", {Var("VoskCompany.Company"), Var(code), _variant_t(LONG(0))});
        if (!company_) _com_issue_error(E_POINTER);
        PrintCompanyPass(r);
    }
    company_ = kept;
    if (pages_->DocumentAborted()) return;
    // The company totals forms carry the job's company as payer.
    if (!r) {
        if (printCompanyBatch_ ? !batchTotals_ : !taxFormId_.IsEmpty()) return;
        C1099MInfo& t = miscNecTotals;
        FillTotalsParty(t, co);
        pages_->PrintMiscTotals(t, stateTotals, formsPrinted_, skipOnlineEmployees_, onlineCount_);
    } else {
        C1099RInfo& t = rTotals;
        FillTotalsParty(t, co);
        pages_->Print1099RTotals(t, stateTotalsR, localTotals, formsPrinted_, skipOnlineEmployees_, onlineCount_);
    }
}

void CPrint1099::LoadBoxKeys(bool r) {
    const CString date = yearEnd_.Format("%m/%d/%Y");
    CString filter;
    filter.Format("taxForm = '%s' and endDate >= '%s' and startDate <= '%s' and IsNull( dataType, '') <> '' ",
                  static_cast<const char*>(SqlEscape(formCode_)), static_cast<const char*>(date),
                  static_cast<const char*>(date));
    IDispatchPtr definitions;
    LONG n = 0;
    try {
        definitions = Object(system_, "Form1099Fields", {Var(filter)});
        n = definitions ? Count(definitions) : 0;
    } catch (const _com_error&) {
        n = 0;  // no definitions: the keys stay as they were
    }
    const int year = yearEnd_.GetStatus() == COleDateTime::valid ? yearEnd_.GetYear() : 0;
    static const char* const kR[] = {"1", "2a", "3", "4", "5", "6", "8", "9a", "9b", "10"};
    std::vector<CString> labels;
    if (r) {
        for (const char* l : kR) labels.push_back(l);
    } else {
        for (const char* l : kMiscNecBoxLabels) {
            if (CString(l) == "11" && year < 2021) continue;
            if (CString(l) == "12" && year < 2020) continue;
            labels.push_back(l);
        }
    }
    for (const CString& label : labels) {
        try {
            for (LONG i = 0; i < n; ++i) {
                IDispatchPtr field = At(definitions, i);
                if (FieldText(Use(field), "fieldCode") != label) continue;
                const CString key = FieldText(field, "blockKey");
                if (!key.IsEmpty()) boxKeys_[label] = key;
                break;
            }
        } catch (const _com_error&) {
            // A definition that cannot be read leaves the label's key as it was.
        }
    }
}

void CPrint1099::FillTotalsParty(C1099Party& t, const CString& co) {
    t.companyCode = co;
    t.payerTin = FieldText(company_, "federalId");
    t.payerName = FieldText(company_, "name");
    t.payerAddress1 = FieldText(company_, "address1");
    t.payerAddress2 = FieldText(company_, "address2");
    t.payerCityLine = FieldText(company_, "city") + "," + FieldText(company_, "state") + "  " + FieldText(company_, "zip");
    t.firstName = "COMPANY TOTALS";
}

void CPrint1099::PrintCompanyPass(bool r) {
    LoadBoxKeys(r);
    sort_.Trim();
    if (sort_.IsEmpty()) sort_ = "lastname, firstname, middlename, id";
    std::vector<SelectedEmployee> employees;
    try {
        employees = SelectEmployees(company_, filter_, sort_);
    } catch (const _com_error&) {
        employees.clear();  // a failed selection lists no one
    }
    const LONG n = static_cast<LONG>(employees.size());
    if (!progressRangeSet_) {
        frame_->SetMax(printCompanyBatch_ ? 10 * n : n);
        progressRangeSet_ = true;
    }
    if (!printCompanyBatch_)
        Info("Found " + fmtd(n, 1, 0) + " employees, but not all may have a " + (r ? CString("1099R") : formCode_) + "!");
    for (LONG i = 0; i < n && !pages_->DocumentAborted(); ++i) {
        frame_->SetPos(i);
        const CString id = employees[static_cast<std::size_t>(i)].id;
        if (!printCompanyBatch_) Info("Employee " + id);
        if (r)
            PrintEmployee1099R(id);
        else
            PrintEmployeeMiscNec(id);
    }
    if (pages_->formsOnPage != 0) pages_->FinishFormPage();
}

// ------------------------------------------------------------------------ delivery and marks

namespace {

// The job property that keeps the moment the run's file names carry.
constexpr const char* kFileTimeStamp = "FileTimeStamp";

// Writes the document to `path`, its folder made when missing; false with what failed in `why`.
bool WriteDocument(const std::string& path, const vosk::forms::PdfWriter& pdf, std::string* why,
                   const std::function<void()>& beforeRename) {
    if (!MakeFolderOf(path)) {
        *why = "the folder of " + path + " cannot be made";
        return false;
    }
    return vosk::w2print::W2WriteInPlace(path, pdf, why, beforeRename);
}

}  // namespace

bool CPrint1099::DeliverOutput() {
    ProcessorFrame& frame = *frame_;
    deliveredFiles_.clear();
    printFile_.clear();
    // The document, finished: written to each of its places from where its writer keeps it.
    std::unique_ptr<vosk::forms::PdfWriter> pdf;
    try {
        pdf = pages_->FinishPdf();
        pdf->Close();
    } catch (const vosk::forms::CanvasError& e) {
        frame.Error(CString("The 1099 document could not be made: ") + e.what());
        return false;
    }
    const CString co = FieldText(jobCompany_, "co");
    const int year = yearEnd_.GetYear();
    // The names carry the job's first try's moment, kept with the job before any file is written:
    // a try taken again after a failure or a kill replaces the files of the one before.
    CString stamp = block_.GetValue(kFileTimeStamp);
    if (stamp.IsEmpty()) SetJobProperty(kFileTimeStamp, stamp = vosk::w2print::W2TimeStamp(COleDateTime::GetCurrentTime()));
    const std::string home = vosk::w2print::W2HomeOutputFolder();
    std::string why;
    const auto beforeRename = [] { KillPoint("Print1099.BeforeRename"); };
    if (!pdf_) {
        // A printer run prints to the job's file when it names one, else through a print job.
        if (!printPath_.IsEmpty()) {
            const std::string target = vosk::w2print::W2LocalPath(printPath_, home);
            if (!WriteDocument(target, *pdf, &why, beforeRename)) {
                frame.Error(CString("Unable to create the output file in the path specified: ") + why.c_str());
                return false;
            }
            deliveredFiles_.push_back(target);
            Info(CString("The 1099 forms were printed to the file ") + target.c_str());
        } else {
            printFile_ = vosk::w2print::SystemFolder(system_, "Temp") +
                         static_cast<const char*>(DocumentFileName(formCode_, year, co, stamp));
            if (!WriteDocument(printFile_, *pdf, &why, beforeRename)) {
                frame.Error(CString("Unable to create the output file in the path specified: ") + why.c_str());
                return false;
            }
            deliveredFiles_.push_back(printFile_);
        }
        return true;
    }

    CString pdfPath = pdfPath_;
    if (pdfPath.GetLength() > 0 && pdfPath[pdfPath.GetLength() - 1] == '\\') pdfPath = pdfPath.Left(pdfPath.GetLength() - 1);
    std::string final;
    if (!fileTag_.IsEmpty()) {
        CString upper = pdfPath;
        upper.MakeUpper();
        if (upper.GetLength() >= 4 && upper.Right(4) == ".PDF") {
            final = vosk::w2print::W2LocalPath(pdfPath, home);
        } else {
            const CString file = DocumentFileName(formCode_, year, fileTag_, stamp);
            std::string folder = pdfPath.IsEmpty() ? home : vosk::w2print::W2LocalPath(pdfPath, home);
            if (!folder.empty() && folder.back() != '/') folder += '/';
            final = folder + static_cast<const char*>(file);
        }
        portalName_ = PortalFileName(co, formCode_, year, fileTag_, stamp);
        if (!taxFormId_.IsEmpty()) final = vosk::w2print::W2LocalPath(printPath_, home);
        SetJobProperty("FinalOutputFileName", final.c_str());
        Info("The PDF file containing " + copiesText_ + " copies is " + final.c_str());
    } else {
        final = vosk::w2print::W2LocalPath(printPath_.IsEmpty() ? pdfPath : printPath_, home);
        portalName_ = PortalFileName(co, formCode_, year, fileTag_, stamp);
    }
    if (final.empty()) why = "the job names no file";
    if (final.empty() || !WriteDocument(final, *pdf, &why, beforeRename)) {
        frame.Error(CString("Unable to create the output file in the path specified: ") + why.c_str());
        return false;
    }
    deliveredFiles_.push_back(final);

    if (copyToPortal_) {
        const std::string folder = vosk::w2print::SystemFolder(system_, "ReportsPortal");
        const std::string copy = folder + static_cast<const char*>(portalName_);
        if (!MakeFolderOf(copy) || !vosk::w2print::W2WriteInPlace(copy, *pdf, &why)) {
            CString text;
            text.Format("Failed to copy temp file to output. WinError code: %d", errno);
            frame.Error(text);
        } else {
            deliveredFiles_.push_back(copy);
            vosk::w2print::W2DescriptorInputs d;
            d.jobId = jobId_;
            d.title = title_;
            d.portalFileName = portalName_;
            d.co = co;
            d.yearEnd = yearEnd_;
            d.documentType = "Tax";
            d.formCode = formCode_;
            d.crlf = false;
            CString guid = CreateGuid();
            guid.Remove('{');
            guid.Remove('}');
            const std::string descriptor = folder + static_cast<const char*>(guid) + ".xml";
            if (vosk::w2print::W2WriteInPlace(descriptor, vosk::w2print::W2PortalDescriptor(d), &why))
                deliveredFiles_.push_back(descriptor);
        }
    }
    return true;
}

bool CPrint1099::QueuePrintJob() {
    if (printFile_.empty()) return true;
    try {
        vosk::yearend::SubmitPrintJob(system_, printFile_.c_str(), printerCode_);
        Info(CString("The 1099 forms were queued for printer ") + printerCode_ + ": " + printFile_.c_str());
        // The file is the print job's now: a later failure leaves it to the job.
        std::erase(deliveredFiles_, printFile_);
        printFile_.clear();
        return true;
    } catch (const _com_error& e) {
        frame_->Error(CString("The print job of ") + printFile_.c_str() + " cannot be queued: " + Why(e));
        return false;
    }
}

bool CPrint1099::SaveMarks() {
    ProcessorFrame& frame = *frame_;
    try {
        vosk::employee::UnitOfWork transaction(frame.Dsn(), "print1099");
        CKVTDatabase& db = transaction.Database();
        const std::string when = SQLDateTimeFormat(runTime_).str();
        for (const CString& id : printedRecords_)
            db.Run("UPDATE CTaxForm SET printedDate = ? WHERE taxFormId = ?", {when, id.str()});
        if (!taxFormProcessId_.IsEmpty()) {
            const std::string now = SQLDateTimeFormat(COleDateTime::GetCurrentTime()).str();
            if (markProcessComplete_)
                db.Run("UPDATE STaxFormProcess SET completed = 1, completedDate = ?, printTime = ? WHERE "
                       "taxFormProcessId = ?",
                       {now, now, taxFormProcessId_.str()});
            else
                db.Run("UPDATE STaxFormProcess SET printTime = ? WHERE taxFormProcessId = ?",
                       {now, taxFormProcessId_.str()});
        }
        StepFault("Print1099.marks");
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

void CPrint1099::RemoveDelivered() {
    for (const std::string& path : deliveredFiles_) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    deliveredFiles_.clear();
}

void CPrint1099::SetJobProperty(const char* key, const CString& value) {
    block_.SetAt(key, value);
    vosk::yearend::StoreJobProperties(*frame_, block_.Pack(), jobId_);
}

VOSK_OBJECT_ROW(CLSID_Print1099, CPrint1099);
