// CMMRef::PrintTransmittalReport: the Form 6559 transmitter report of the wage file the run has
// just closed, written beside the wage files as a PCL print file and a PDF of the same pages, and
// the print file queued as a "FileHandler" job for the job's printer (MMRefPrinter).
//
// The blank forms are the site's overlays "F6559.PCL" (first page) and "F6559A.PCL" (continuation)
// in the system's "TaxForms" folder (the runtime home's TaxForms/ when the system names none); a
// missing overlay's macro carries the form drawn instead, and the PDF always shows the drawn form. The files are
// <location>W2REPORT.6559.pcl and .pdf, each written beside its place and renamed, so a failed
// run leaves no half file; the print job is queued only once both are in place. Any failure
// throws an exception naming what failed (a file as vosk::forms::CanvasError, the system's
// folders or the job submission as std::runtime_error) for Run to report.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "procpayroll/forms/transmittal/Form6559.h"
#include "procpayroll/yearend/YearEndRun.h"
#include "procpayroll/yearend/efw2/MMRef.h"
#include "platform/registry/home.h"

using namespace vosk::procpayroll;

namespace {

std::string Std(const CString& text) { return static_cast<const char*>(text); }

// What a COM error says: its description, else the text of its code.
std::string Why(const _com_error& e) { return Std(vosk::yearend::Why(e)); }

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The folder of the site's form overlays and images.
std::string TaxFormsFolder(IDispatch* system) {
    IDispatchPtr folders;
    try {
        folders = Object(system, "Folders");
    } catch (const _com_error& e) {
        throw std::runtime_error("The system's folders cannot be read: " + Why(e));
    }
    std::string path;
    try {
        IDispatchPtr folder = folders ? Object(folders, "ItemByKey", {Var("TaxForms")}) : nullptr;
        if (folder) path = Std(FieldText(folder, "path"));
    } catch (const _com_error&) {
        // The system names no such folder.
    }
    if (path.empty()) path = vosk::FilesHome() + "/TaxForms/";
    if (path.back() != '/') path += '/';
    return path;
}

// An overlay's bytes; empty when the site has none. A file that is there but cannot be read is
// an error: printing the report without its form would hide it.
std::string Overlay(const std::string& path, bool* found) {
    std::error_code ec;
    *found = std::filesystem::exists(path, ec);
    if (!*found) return {};
    if (!std::filesystem::is_regular_file(path, ec))
        throw vosk::forms::CanvasError("Cannot read the form overlay " + path + ": it is not a file");
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) throw vosk::forms::CanvasError("Cannot read the form overlay " + path);
    return bytes.str();
}

}  // namespace

std::string CMMRef::PrintTransmittalReport(const std::string& location) {
    using namespace vosk::forms;
    IDispatch* system = frame_->System();
    const std::string printer = Std(frame_->Properties().GetValue("MMRefPrinter"));

    Form6559 form;
    form.taxYear = taxYear_;
    form.submittalType = submittalType_;
    form.contactName = Upper(transmitter_.contactName);
    form.transmitterEin = transmitter_.ein;
    form.transmitterName = Upper(transmitter_.name).substr(0, 57);
    form.transmitterAddress = Upper(transmitter_.address).substr(0, 22);
    form.transmitterCityStateZip = transmitter_.city + ", " + transmitter_.state + " " + transmitter_.zip;
    form.transmitterPhone = transmitter_.phone;
    for (const auto& row : transmittal_) {
        Form6559Employer e;
        e.name = row.name;
        e.ein = row.ein;
        e.mqge = row.mqge;
        e.w2Count = row.rwCount;
        std::copy(std::begin(row.totals), std::end(row.totals), e.amounts);
        e.stateCode = row.states[0].code;
        e.stateWages = row.states[0].wages;
        e.stateTax = row.states[0].tax;
        form.employers.push_back(e);
    }

    const std::string forms = TaxFormsFolder(system);
    bool haveFirst = false, haveNext = false;
    std::string first = Overlay(forms + "F6559.PCL", &haveFirst), next = Overlay(forms + "F6559A.PCL", &haveNext);
    if (!haveFirst || !haveNext)
        frame_->Info(("The Form 6559 overlays are not in " + forms +
                      " (F6559.PCL, F6559A.PCL): the report prints on the form drawn on blank paper")
                         .c_str());
    // The print file carries the site's overlays where it has them; the PDF cannot show an
    // overlay's printer bytes, so it carries the drawn form under the values.
    PagePlan plan = BuildForm6559Plan(form, std::move(first), std::move(next));
    PagePlan drawn = BuildForm6559Plan(form, "", "");

    const std::string pdf = location + "W2REPORT.6559.pdf", pcl = location + "W2REPORT.6559.pcl";
    WriteFileInPlace(pdf, RenderPdf(drawn));
    WriteFileInPlace(pcl, RenderPcl(plan));

    try {
        vosk::yearend::SubmitPrintJob(system, pcl.c_str(), printer.c_str());
    } catch (const _com_error& e) {
        throw std::runtime_error("The print job of " + pcl + " cannot be queued: " + Why(e));
    }
    return "Form 6559 report " + pdf + " written; " + pcl + " queued for printer " +
           (printer.empty() ? std::string("(none)") : printer);
}
