// The year-to-date W-2 printer's run: the job, the stock, the company, the document and its
// delivery, the employee loop, the Puerto Rico W-2 and the W-3 hand-over.
#include "procpayroll/forms/w2ytd/TaxFormW2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "outside/kvtmisc/text.h"
#include "platform/sql/sql.h"
#include "procpayroll/forms/w2/W2Output.h"
#include "procpayroll/forms/w2/W2PrintRunLate.h"
#include "procpayroll/forms/w2/W2PrintSettings.h"
#include "procpayroll/forms/w2ytd/W2YtdTables.h"
#include "procpayroll/run/ProcessBatches.h"

using namespace vosk::procpayroll;
using namespace vosk::w2ytd;
using vosk::w2forms::CW2FormData;
using vosk::w2forms::W2Point;
using vosk::yearend::At;
using vosk::yearend::Count;
using vosk::yearend::MakeFolderOf;
using vosk::yearend::When;
using vosk::yearend::Why;

namespace {

// A collection's key as its lookups compare it: letter case and trailing blanks aside.
CString Key(const CString& code) {
    CString key = code;
    key.TrimRight(' ');
    key.MakeUpper();
    return key;
}

// A record's number, 0 when its field is empty.
LONG Number(IDispatch* record, const char* name) {
    _variant_t v = Field(record, name);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    v.ChangeType(VT_I4);
    return v.lVal;
}

// The employee whose W-2 fails in a test of one employee's failure ("TaxFormW2.failEmployee:<id>"
// in VOSK_FAULT_POINT); empty in production.
CString FailingEmployee() {
    const char* at = std::getenv("VOSK_FAULT_POINT");
    const char* prefix = "TaxFormW2.failEmployee:";
    if (!at || std::strncmp(at, prefix, std::strlen(prefix)) != 0) return {};
    return CString(at + std::strlen(prefix));
}

}  // namespace

// The company's and the system's codes as the rules ask for them, each read once for the run, so
// the box codes the run gives its codes are the ones every employee's computation reads.
class CTaxFormW2::Source : public W2YtdSource {
public:
    Source(IDispatch* system, IDispatch* company, DATE yearEnd) : system_(system), yearEnd_(yearEnd) {
        IDispatchPtr earnings = Object(company, "EarningCodes");
        for (LONG i = 0, n = Count(earnings); i < n; ++i) {
            IDispatchPtr c = At(earnings, i);
            earnings_[Key(FieldText(c, "ecode"))] =
                EarningCode{FieldText(c, "earnType"), FieldText(c, "w2Box"), FieldText(c, "description")};
        }
        IDispatchPtr deductions = Object(company, "DeductionCodes");
        for (LONG i = 0, n = Count(deductions); i < n; ++i) {
            IDispatchPtr c = At(deductions, i);
            deductions_[Key(FieldText(c, "dcode"))] =
                DeductionCode{FieldText(c, "dedType"), FieldText(c, "w2Box"), FieldText(c, "description")};
        }
        IDispatchPtr taxes = Object(company, "TaxCodes");
        for (LONG i = 0, n = Count(taxes); i < n; ++i) {
            IDispatchPtr c = At(taxes, i);
            Tax t;
            t.entry.code = FieldText(c, "tcode");
            t.entry.description = FieldText(c, "description");
            t.entry.ein = FieldText(c, "taxId");
            t.entry.groupKey = FieldText(c, "w2LocalGroup");
            t.entry.effective = FieldDate(c, "startDate");
            _variant_t end = Field(c, "endDate");
            t.end = end.vt == VT_DATE ? end.date : 0;
            t.entry.stateIndicator = Number(c, "stateTax");
            t.entry.localIndicator1 = Number(c, "localFlag");
            t.entry.localIndicator2 = Number(c, "employeeTax");
            taxes_.push_back(t);
        }
    }

    // The retirement plans' and group-term life's box 12 codes, for this run only.
    void StampBoxCodes() {
        for (auto& [code, d] : deductions_) {
            CString box = StampedDeductionBox(d.planType);
            if (!box.IsEmpty()) d.w2Box = box;
        }
        for (auto& [code, e] : earnings_) {
            CString box = StampedEarningBox(e.earnType);
            if (!box.IsEmpty()) e.w2Box = box;
        }
    }

    const EarningCode* Earning(const CString& code) override {
        auto it = earnings_.find(Key(code));
        return it == earnings_.end() ? nullptr : &it->second;
    }
    const DeductionCode* Deduction(const CString& code) override {
        auto it = deductions_.find(Key(code));
        return it == deductions_.end() ? nullptr : &it->second;
    }
    const TaxEntry* TaxEntryAt(const CString& code) override {
        const Tax* best = nullptr;
        for (const Tax& t : taxes_)
            if (Key(t.entry.code) == Key(code) && t.entry.effective <= yearEnd_ && (t.end == 0 || t.end >= yearEnd_) &&
                (!best || t.entry.effective > best->entry.effective))
                best = &t;
        return best ? &best->entry : nullptr;
    }
    const TaxEntry* LatestTaxEntry(const CString& code) override {
        const Tax* best = nullptr;
        for (const Tax& t : taxes_)
            if (t.entry.code == code && (!best || t.entry.effective > best->entry.effective)) best = &t;
        return best ? &best->entry : nullptr;
    }
    // The codes of the company's taxes in force on the year end.
    std::vector<CString> TaxCodesInForce() const {
        std::vector<CString> codes;
        for (const Tax& t : taxes_)
            if (t.entry.effective <= yearEnd_ && (t.end == 0 || t.end >= yearEnd_)) codes.push_back(t.entry.code);
        return codes;
    }
    std::optional<CString> LocalityPrefix(const CString& code) override {
        try {
            IDispatchPtr tax = SystemTax(code);
            IDispatchPtr detail = tax ? Object(tax, "Detail", {When(yearEnd_)}) : nullptr;
            if (!detail) return std::nullopt;
            return FieldText(detail, "locality");
        } catch (const _com_error&) {
            return std::nullopt;
        }
    }
    std::optional<CString> LocalType(const CString& code) override {
        try {
            IDispatchPtr tax = SystemTax(code);
            if (!tax) return std::nullopt;
            return FieldText(tax, "classification");
        } catch (const _com_error&) {
            return std::nullopt;
        }
    }

private:
    struct Tax {
        TaxEntry entry;
        DATE end = 0;
    };
    IDispatchPtr SystemTax(const CString& code) {
        if (!systemTaxes_) systemTaxes_ = Object(system_, "TaxCodes");
        IDispatchPtr tax = Object(Use(systemTaxes_), "ItemByKey", {Var(code)});
        if (tax && FieldText(tax, "tcode").CompareNoCase(code) != 0) return nullptr;
        return tax;
    }
    IDispatchPtr system_, systemTaxes_;
    DATE yearEnd_;
    std::map<CString, EarningCode> earnings_;
    std::map<CString, DeductionCode> deductions_;
    std::vector<Tax> taxes_;
};

void CTaxFormW2::AddWarning(const std::string& text) { frame_->Warning(text.c_str()); }
void CTaxFormW2::AddError(const std::string& text) { frame_->Error(text.c_str()); }
void CTaxFormW2::AddNote(const std::string& text) { frame_->Info(text.c_str()); }

void CTaxFormW2::Run(ProcessorFrame& frame) {
    frame_ = &frame;
    frame.Start("Processing Forms W2");
    system_ = frame.System();
    if (!ReadJob()) return frame.Fail();

    // The company.
    try {
        company_ = frame.LoadCompany();
    } catch (const _com_error&) {
        company_ = nullptr;
    }
    if (!company_ || Long(company_, "IsNewObject") != 0) {
        frame.Error("Company not specified or not found");
        return frame.Fail();
    }
    options_.include3PSP = Number(company_, "w2Include3PSP") != 0;
    options_.companyName = FieldText(company_, "name");
    employer_.companyCode = FieldText(company_, "co");
    employer_.ein = FieldText(company_, "federalId");
    employer_.name = options_.companyName;
    employer_.address1 = FieldText(company_, "address1");
    employer_.address2 = FieldText(company_, "address2");
    employer_.cityLine = FieldText(company_, "city") + ", " + FieldText(company_, "state") + " " +
                         FieldText(company_, "zip");

    if (!OpenDocument()) return frame.Fail();
    if (w3Only_) frame.Info("Calculating Form W3 Information");

    try {
        PrintCompanyW2s();
    } catch (const _com_error& e) {
        frame.Error("The W2 run failed: " + Why(e));
        return frame.Fail();
    }
    if (failedEmployees_ > 0) {
        CString text;
        text.Format("%d employee(s) could not be printed; nothing was delivered.", failedEmployees_);
        frame.Error(text);
        return frame.Fail();
    }
    if (pages_.DocumentAborted()) {
        frame.Error("The W2 document was aborted: a page could not be started or ended. Nothing was delivered.");
        return frame.Fail();
    }

    if (printW3_ || w3Only_) {
        CPropertiesBlock block = frame.Properties();
        block.SetAt("W3OutputFile", w3PrintPath_);
        SubmitW3Totals(block);
    }
    if (!Deliver()) return frame.Fail();
    frame.End();
}

bool CTaxFormW2::ReadJob() {
    ProcessorFrame& frame = *frame_;
    const CPropertiesBlock& block = frame.Properties();
    printer_ = block.GetValue("Printer");
    firstEmployee_ = block.GetValue("FirstEmployee");
    lastEmployee_ = block.GetValue("LastEmployee");
    pdf_ = block.GetValueBool("PDF") != 0;
    pdfPath_ = block.GetValue("PDFPath");
    sort_ = block.GetValue("Sort");
    options_.stateFilter = block.GetValue("State");
    options_.localFilter = block.GetValue("Local");
    yearEnd_ = COleDateTime(block.GetValueDate("YearEndDate"));
    printW3_ = block.GetValueBool("printW3") != 0;
    printPath_ = block.GetValue("PrintPath");
    w3PrintPath_ = block.GetValue("W3PrintPath");
    const CString stock = block.GetValue("Stock");
    if (stock.IsEmpty()) {
        frame.Error("W2 Stock Not Specified!");
        return false;
    }
    switch (block.GetValueLong("copytype")) {
        case 1: break;  // the employee's copies
        case 3:
            (options_.localFilter.IsEmpty() ? stateCopies_ : localCopies_) = true;
            break;
        case 4: w3Only_ = true; break;
        case 5: copyA_ = true; break;
        case 6: puertoRico_ = true; break;
        default: employerCopies_ = true; break;
    }
    // The sort goes into the employee query: only a list of the employee table's columns is taken.
    sort_.Trim();
    if (sort_.IsEmpty()) sort_ = "lastname, firstname, middlename, id";
    std::string why = vosk::w2print::SortRefusal(sort_);
    if (!why.empty()) {
        frame.Error("The sort order \"" + sort_ + "\" was refused: " + why.c_str() + ". Nothing was printed.");
        return false;
    }
    if (!LoadStock(stock)) {
        frame.Error("W2 Stock " + stock + " Not Found!");
        return false;
    }
    if (puertoRico_) {
        frame.Item("Printing W2 PR");
        layoutValue_ = 0;
        legalPaper_ = false;
    } else if (layoutValue_ == 2) {
        threeUp_ = true;
        layoutValue_ = 0;
        legalPaper_ = false;
        if (!copyA_) frame.Item("Printing W2's Using 3 Up Format");
    }
    options_.copyA = copyA_;
    options_.threeUp = threeUp_;
    options_.employerCopies = employerCopies_;
    options_.stateCopies = stateCopies_;
    options_.localCopies = localCopies_;
    return true;
}

bool CTaxFormW2::LoadStock(const CString& stock) {
    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame_->OpenDatabase();
    CKVTRecordset rs(manager->GetDatabase());
    rs.Open("SELECT offsetX0, offsetY0, offsetX1, offsetY1, offsetX2, offsetY2, offsetX3, offsetY3, markX1, markY1, "
            "markX2, markY2, markX3, markY3, mailX, mailY, mailOnBack, returnX, returnY, returnOnBack, layoutKind, "
            "legalPaper FROM SW2Stock WHERE stockCode = '" +
            SqlEscape(stock) + "'");
    if (rs.IsEOF()) return false;
    int v[22];
    for (short i = 0; i < 22; ++i) {
        CString text;
        rs.GetFieldValue(i, text);
        v[i] = atoi(text);
    }
    for (int p = 0; p < 4; ++p) pages_.PositionOffsets[p] = {v[2 * p], v[2 * p + 1]};
    // The three extra field positions of a form.
    for (int k = 1; k <= 3; ++k) pages_.MarkPositions[k] = {v[8 + 2 * (k - 1)], v[9 + 2 * (k - 1)]};
    // An address block with a back flag other than 0 or 1 is never printed.
    auto block = [](int x, int y, int back) {
        return back == 0 || back == 1 ? vosk::w2forms::W2AddressBlock{x, y, back == 1}
                                      : vosk::w2forms::W2AddressBlock{0, 0, false};
    };
    pages_.MailBlock = block(v[14], v[15], v[16]);
    pages_.ReturnBlock = block(v[17], v[18], v[19]);
    layoutValue_ = v[20];
    legalPaper_ = v[21] != 0;
    return true;
}

bool CTaxFormW2::OpenDocument() {
    ProcessorFrame& frame = *frame_;
    if (pdf_) {
        if (!w3Only_) frame.Info("Printing to PDF");
    } else {
        // The printer of the system's list the job names.
        const CString code = vosk::yearend::SystemPrinterCode(system_, printer_);
        if (printer_.IsEmpty() || code.IsEmpty()) {
            frame.Error("Can't open printer");
            return false;
        }
        printer_ = code;
    }
    // Each sheet goes into the PDF as it ends and leaves the plan: a long run holds one sheet.
    pages_.WritePdfAsPagesEnd(true);
    pages_.StartDocument(legalPaper_);
    pages_.NarrowLayout = layoutValue_ != 0;
    pages_.ThreeUpLayout = threeUp_;
    pages_.YearEndDate = yearEnd_;
    pages_.StateCopySet = stateCopies_;
    pages_.LocalCopySet = localCopies_;
    pages_.RedCopySet = copyA_;
    pages_.TaxFormsFolder = vosk::w2print::SystemFolder(system_, "TaxForms").c_str();
    pages_.CompanyTexts.Name = employer_.name;
    pages_.CompanyTexts.Address1 = employer_.address1;
    pages_.CompanyTexts.Address2 = employer_.address2;
    pages_.CompanyTexts.City = FieldText(company_, "city");
    pages_.CompanyTexts.State = FieldText(company_, "state");
    pages_.CompanyTexts.Zip = FieldText(company_, "zip");
    pages_.CompanyTexts.Telephone = FieldText(company_, "phone");
    pages_.CompanyTexts.Ein = employer_.ein;
    // The page a test makes the device refuse to start.
    pages_.DeviceFaults.refuseStartOfPage = vosk::yearend::FaultPointPage("TaxFormW2.refusePage:");
    return true;
}

bool CTaxFormW2::Deliver() {
    ProcessorFrame& frame = *frame_;
    if (w3Only_) {
        // The totals were computed without a page: there is no document to deliver.
        if (pdf_) frame.Info("Printing Form W3 Only.");
        return true;
    }
    // The document, finished: written to its place from where its writer keeps it.
    std::unique_ptr<vosk::forms::PdfWriter> pdf;
    try {
        pdf = pages_.FinishPdf();
        pdf->Close();
    } catch (const vosk::forms::CanvasError& e) {
        frame.Error(CString("The W2 document could not be made: ") + e.what());
        return false;
    }
    const std::string home = vosk::w2print::W2HomeOutputFolder();
    std::string why;
    CString name;
    if (pdf_) {
        const char* code = employerCopies_ ? "ER" : stateCopies_ ? "ST" : localCopies_ ? "LCL" : copyA_ ? "RED"
                                                                      : puertoRico_ ? "PR" : "EE";
        CString folder = pdfPath_;
        if (folder.Right(1) == "\\") folder = folder.Left(folder.GetLength() - 1);
        if (folder.IsEmpty())
            name.Format("C:\\%sW2%s.PDF", employer_.companyCode.GetString(), code);
        else
            name.Format("%s\\%sW2%s.PDF", folder.GetString(), employer_.companyCode.GetString(), code);
    } else if (!printPath_.IsEmpty()) {
        name = printPath_;
    }
    if (!name.IsEmpty()) {
        const std::string target = vosk::w2print::W2LocalPath(name, home);
        if (!MakeFolderOf(target) || !vosk::w2print::W2WriteInPlace(target, *pdf, &why)) {
            frame.Error("Unable to create the output file in the path specified: " + name);
            return false;
        }
        frame.Info(CString(pdf_ ? "W2s output to PDF file " : "W2s output to file ") + target.c_str());
        return true;
    }
    // A printer without a print file: the document goes to the printer through a print job.
    const std::string file = vosk::w2print::SystemFolder(system_, "Temp") +
                             static_cast<const char*>(employer_.companyCode) + "W2_" +
                             static_cast<const char*>(vosk::w2print::W2TimeStamp(COleDateTime::GetCurrentTime())) +
                             ".pdf";
    if (!MakeFolderOf(file) || !vosk::w2print::W2WriteInPlace(file, *pdf, &why)) {
        frame.Error(CString("Unable to create the output file in the path specified: ") + file.c_str());
        return false;
    }
    try {
        vosk::yearend::SubmitPrintJob(system_, file.c_str(), printer_);
    } catch (const _com_error& e) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        frame.Error(CString("The print job of ") + file.c_str() + " cannot be queued: " + Why(e));
        return false;
    }
    frame.Info(CString("W2s queued for printer ") + printer_ + ": " + file.c_str());
    return true;
}

// ---- The employee loop ----------------------------------------------------------------------

void CTaxFormW2::PrintCompanyW2s() {
    ProcessorFrame& frame = *frame_;
    source_ = std::make_unique<Source>(system_, company_, yearEnd_.m_dt);
    lookups_ = std::make_unique<vosk::yearend::W2CodeLookups>(system_, company_);
    source_->StampBoxCodes();

    CString filter;
    if (puertoRico_)
        filter = "id in (select id from etax where tcode like '%PR' and co = '" + SqlEscape(employer_.companyCode) +
                 "')";
    // The employees in the run's order, each loaded in his turn (the list told to the employee's
    // loads, so they are read in blocks): the run holds one employee at a time.
    std::vector<CString> ids;
    std::unique_ptr<EmployeesInTurn> listed;
    try {
        listed = std::make_unique<EmployeesInTurn>(company_, frame.Dsn(), filter, sort_);
        for (const SelectedEmployee& e : listed->list()) ids.push_back(e.id);
    } catch (const _com_error&) {
        ids.clear();  // no list: no employee
    }
    frame.SetMax(static_cast<LONG>(ids.size()));
    if (!w3Only_) {
        CString found;
        found.Format("Found %d employees, but not all may have a W2!", static_cast<int>(ids.size()));
        frame.Info(found);
    }
    const std::vector<bool> inRange = EmployeesInRange(ids, firstEmployee_, lastEmployee_);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const CString& id = ids[i];
        frame.SetPos(static_cast<LONG>(i));
        if (inRange[i]) {
            if (!w3Only_) frame.Info("Employee " + id);
            // One employee's failure is his own: named, and the run goes on (and fails at its end).
            try {
                if (puertoRico_)
                    PrintPuertoRicoW2(id);
                else
                    PrintEmployeeW2(id);
            } catch (const _com_error& e) {
                frame.Warning("Employee " + id + " could not be printed: " + Why(e));
                ++failedEmployees_;
            }
        } else if (!w3Only_) {
            frame.Info("Employee " + id + " skipped");
        }
    }
    // The last page is ended with the record of its last form: the totals form's addresses.
    CW2FormData last;
    if (puertoRico_)
        PrintPuertoRicoTotals();
    else
        last = PrintTotalsForms();
    if (pages_.FormsOnPage != 0) FinishW2Page(last);
}

void CTaxFormW2::PrintEmployeeW2(const CString& employeeId) {
    ProcessorFrame& frame = *frame_;
    if (!FailingEmployee().IsEmpty() && FailingEmployee() == employeeId)
        _com_issue_error(E_FAIL);
    IDispatchPtr employee =
        Object(company_, "GetEntity", {Var("VoskEmployee.Employee"), Var(employeeId), _variant_t(LONG(0))});
    Use(employee);
    if (FieldText(employee, "taxForm") != "W2") return;

    EmployeeTexts texts;
    texts.id = FieldText(employee, "ID");
    texts.ssn = FieldText(employee, "ssn");
    texts.nameLine = EmployeeNameLine(FieldText(employee, "firstname"), FieldText(employee, "middleName"),
                                      FieldText(employee, "lastname"), copyA_);
    if (!w3Only_) frame.Info(texts.nameLine);
    texts.address1 = FieldText(employee, "address1");
    texts.address2 = FieldText(employee, "address2");
    texts.cityLine = EmployeeCityLine(FieldText(employee, "city"), FieldText(employee, "state"),
                                      FieldText(employee, "zip"));

    W2Employee e;
    e.id = texts.id;
    e.statutory = Number(employee, "statutory") == 1;
    e.retirement = Number(employee, "pension") == 1;
    e.deceased = Number(employee, "deceased") == 1;
    e.deferred = Number(employee, "deferredComp") == 1;
    e.household = Number(employee, "domesticEmpl") == 1;

    // The lines are read once; the three passes run over them in memory.
    IDispatchPtr ytd = Object(employee, "YTD", {When(yearEnd_.m_dt)});
    std::vector<YtdLine> lines;
    for (LONG i = 0, n = Count(ytd); i < n; ++i) {
        IDispatchPtr item = At(ytd, i);
        YtdLine line;
        line.det = FieldText(item, "det");
        line.code = FieldText(item, "detCode");
        line.amount = FieldDouble(item, "amount");
        line.taxable = FieldDouble(item, "Taxable");
        line.ruleCode = line.det == "T" ? lookups_->YearEndCode(line.code) : line.code;
        lines.push_back(line);
    }

    std::vector<QuadStateLocal> records;
    auto warn = [&](const CString& text) { frame.Warning(text); };
    if (ComputeEmployee(options_, *source_, lines, e, totals_, records, warn) != W2Outcome::Accepted) return;

    const std::vector<W2Copy> copies = PlanCopies(options_, records, e.box14.size());
    CW2FormData last;
    for (const W2Copy& c : copies) {
        last = EmployeeForm(employer_, texts, e, records[c.record], c);
        PrintForm(last, c.copy);
    }
    // Employee copies end on a page of their own: the rest of the page takes extra copies.
    if (!employerCopies_ && !stateCopies_ && !localCopies_ && !copyA_ && pages_.FormsOnPage != 0) {
        while (pages_.FormsOnPage != 0) PrintForm(last, 'X');
    }
}

CW2FormData CTaxFormW2::PrintTotalsForms() {
    CW2FormData last;
    for (const CW2FormData& form : TotalsForms(options_, employer_, totals_)) {
        PrintForm(form, 'T');
        last = form;
    }
    return last;
}

// ---- Pages ----------------------------------------------------------------------------------

int CTaxFormW2::Capacity() const {
    if (puertoRico_ || copyA_) return 2;
    return threeUp_ ? 3 : 4;
}

void CTaxFormW2::StartFormPage() {
    if (!w3Only_) pages_.StartFormPage();
}

void CTaxFormW2::StartThreeUpPage() {
    if (w3Only_) return;
    const W2Point& at = pages_.PositionOffsets[0];
    pages_.DrawFramedImage("5BW23UP.PMF", {at, 150, 75, 1.05, 1.17}, "Unable to load/draw 3up W2 form.  ", true);
}

void CTaxFormW2::StartPuertoRicoPage() {
    if (w3Only_) return;
    const W2Point& at = pages_.PositionOffsets[0];
    pages_.DrawFramedImage("5PRW2O1.PMF", {at, 300, 75, 1.0, 1.17}, "Unable to load/draw W2 PR form.  ", true);
}

void CTaxFormW2::FinishW2Page(const CW2FormData& form) {
    if (w3Only_) {
        pages_.FormsOnPage = 0;
        return;
    }
    pages_.FinishFormPage(form);
}


void CTaxFormW2::PrintForm(const CW2FormData& form, char copy) {
    const int capacity = Capacity();
    if (!w3Only_) {
        if (pages_.FormsOnPage == 0) {
            if (threeUp_ && !copyA_)
                StartThreeUpPage();
            else
                StartFormPage();
        }
        const vosk::w2forms::W2Layout& layout = copyA_ ? kTwoUpLayout : threeUp_ ? kThreeUpLayout : kBlankLayout;
        pages_.PrintLayoutForm(layout, form, copy, FormOrigin(layout, pages_.PositionOffsets, pages_.FormsOnPage, capacity));
    }
    if (++pages_.FormsOnPage >= capacity) FinishW2Page(form);
}

// ---- Puerto Rico ----------------------------------------------------------------------------

void CTaxFormW2::PrintPuertoRicoW2(const CString& employeeId) {
    ProcessorFrame& frame = *frame_;
    IDispatchPtr employee =
        Object(company_, "GetEntity", {Var("VoskEmployee.Employee"), Var(employeeId), _variant_t(LONG(0))});
    Use(employee);
    if (FieldText(employee, "taxForm") != "W2") return;
    CString first = FieldText(employee, "firstname"), middle = FieldText(employee, "middleName");
    CString last = FieldText(employee, "lastname");
    frame.Info(EmployeeNameLine(first, middle, last, false));

    // The code groups of the group boxes (6, 8, 9, 10, 12, 14, 15, 16, 21, 22, 23); a group the
    // company lacks gives its box nothing.
    static const int kGroupBoxes[] = {6, 8, 9, 10, 12, 14, 15, 16, 21, 22, 23};
    IDispatchPtr groups[18];
    for (int box : kGroupBoxes) {
        CString name;
        name.Format("W2PR_box%d", box);
        try {
            IDispatchPtr list = Object(company_, "CodeGroups");
            IDispatchPtr group = Object(Use(list), "ItemByKey", {Var(name)});
            if (group && FieldText(group, "groupCode") == name) groups[box - 6] = group;
        } catch (const _com_error&) {
        }
    }
    std::array<double, 18> boxes{};
    IDispatchPtr ytd = Object(employee, "YTD", {When(yearEnd_.m_dt)});
    const CString id = FieldText(employee, "ID");
    for (LONG i = 0, n = Count(ytd); i < n; ++i) {
        IDispatchPtr item = At(ytd, i);
        const CString det = FieldText(item, "det"), code = FieldText(item, "detCode");
        const double amount = FieldDouble(item, "amount"), taxable = FieldDouble(item, "Taxable");
        double sign = 1.0;
        if (det == "D") {
            // A deduction the company no longer has counts as added, and is named.
            const DeductionCode* d = source_->Deduction(code);
            if (!d) {
                frame.Warning("Company " + options_.companyName + ", Employee ID " + id + " has a YTD record of a deduction " +
                              code + " that the company's deduction codes could not give; it is counted as added.");
            } else {
                CString kind = d->planType;
                kind.MakeUpper();
                if (kind.Left(3) == "ADD") sign = -1.0;
            }
        }
        for (int box : kGroupBoxes) {
            IDispatchPtr& group = groups[box - 6];
            if (!group) continue;
            try {
                if (Long(group, "IsCodeInGroup", {Var(det), Var(code)}) != 0) boxes[box - 6] += amount * sign;
            } catch (const _com_error&) {
            }
        }
        if (det == "T" && code == "FITWPR") {
            boxes[7 - 6] += taxable;
            boxes[13 - 6] += amount;
        } else if (det == "T" && code == "SSPR") {
            boxes[17 - 6] += taxable;
            boxes[18 - 6] += amount;
        } else if (det == "T" && code == "MEDPR") {
            boxes[19 - 6] += taxable;
            boxes[20 - 6] += amount;
        }
    }
    bool nothing = false;
    const CString negative = PuertoRicoNegativeBoxes(boxes, &nothing);
    if (!negative.IsEmpty()) {
        frame.Warning("Company: " + employer_.companyCode + ", Employee ID: " + id +
                      " has a negative amount in box(es): " + negative + " skipping employee!");
        return;
    }
    if (nothing) return;
    boxes[11 - 6] = boxes[8 - 6] + boxes[7 - 6] + boxes[9 - 6] + boxes[10 - 6];
    for (int k = 0; k < 18; ++k) totals_.puertoRico[k] += boxes[k];
    ++totals_.w2Count;
    if (w3Only_) return;

    std::vector<double> amounts(6, 0.0);
    amounts.insert(amounts.end(), boxes.begin(), boxes.end());
    vosk::w2forms::PuertoRicoEmployee pr;
    pr.FirstName = first;
    pr.MiddleName = middle;
    pr.LastName = last;
    pr.Ssn = FieldText(employee, "ssn");
    pr.Address1 = FieldText(employee, "address1");
    pr.Address2 = FieldText(employee, "address2");
    pr.City = FieldText(employee, "city");
    pr.State = FieldText(employee, "state");
    pr.Zip = FieldText(employee, "zip");
    pr.CompanyCode = employer_.companyCode;
    pr.EmployeeId = id;
    // The filing status mark; an employee without a Puerto Rico tax in force has none.
    try {
        IDispatchPtr taxes = Object(employee, "Taxes");
        IDispatchPtr tax = Object(Use(taxes), "ItemByKeyDate", {Var("PR"), When(yearEnd_.m_dt)});
        const CString status = FieldText(Use(tax), "filingStatus");
        pr.StatusColumn = status == "MJ" || status == "MS" || status == "H" ? 1 : 2;
    } catch (const _com_error&) {
        pr.StatusColumn = 0;
    }
    pages_.PrintedCount = totals_.w2Count;
    if (pages_.FormsOnPage == 0) StartPuertoRicoPage();
    for (int copy = 0; copy < 2; ++copy) {
        pages_.PrintPuertoRicoLayoutForm(kPuertoRicoLayout, amounts, &pr, CString(),
                                         FormOrigin(kPuertoRicoLayout, pages_.PositionOffsets, pages_.FormsOnPage, 2));
        ++pages_.FormsOnPage;
    }
    if (pages_.FormsOnPage >= 2) FinishW2Page(CW2FormData{});
}

void CTaxFormW2::PrintPuertoRicoTotals() {
    if (w3Only_) return;
    std::vector<double> amounts(6, 0.0);
    amounts.insert(amounts.end(), totals_.puertoRico.begin(), totals_.puertoRico.end());
    pages_.PrintedCount = totals_.w2Count;
    if (pages_.FormsOnPage == 0) StartPuertoRicoPage();
    for (int copy = 0; copy < 2; ++copy) {
        pages_.PrintPuertoRicoLayoutForm(kPuertoRicoLayout, amounts, nullptr, CString(),
                                         FormOrigin(kPuertoRicoLayout, pages_.PositionOffsets, pages_.FormsOnPage, 2));
        ++pages_.FormsOnPage;
    }
    if (pages_.FormsOnPage >= 2) FinishW2Page(CW2FormData{});
}

// ---- The W-3 hand-over ----------------------------------------------------------------------

void CTaxFormW2::SubmitW3Totals(CPropertiesBlock& given) {
    CPropertiesBlock block;
    block.MergeProps(given);
    SetW3Totals(totals_, block);
    // The payer's kind: a company with federal income tax withholding in force on the year end
    // files Form 941; one with only the agricultural employers' withholding, Form 943. The codes are
    // known by their year-end codes ("FITW" for "FIT").
    bool is941 = false, is943 = false;
    for (const CString& code : source_->TaxCodesInForce()) {
        const CString yearEnd = lookups_->YearEndCode(code);
        if (yearEnd == "FITW") is941 = true;
        if (yearEnd == "FITW43") is943 = true;
    }
    block.SetAtBool("941Payer", is941);
    block.SetAtBool("943Payer", is943 && !is941);
    frame_->Info("Submit Job: TaxFormW3");
    vosk::yearend::StoreJobProperties(*frame_, block.Pack(), vosk::yearend::JobIdOf(*frame_));
}

VOSK_OBJECT_ROW(CLSID_TaxFormW2, CTaxFormW2);
