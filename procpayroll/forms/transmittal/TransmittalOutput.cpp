#include "procpayroll/forms/transmittal/TransmittalOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "outside/kvtmisc/dates.h"
#include "platform/com/bstr.h"
#include "platform/registry/home.h"
#include "platform/sql/sql.h"
#include "outside/kvtmisc/errors.h"
#include "platform/sql/condition.h"
#include "procpayroll/forms/transmittal/FilerAddress.h"
#include "procpayroll/yearend/YearEndCompany.h"
#include "procpayroll/yearend/YearEndRun.h"
#include "procpayroll/yearend/w2calc/W2CodeLookups.h"

using namespace vosk::procpayroll;
using vosk::yearend::When;

namespace vosk::transmittal {

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string Std(const CString& text) { return static_cast<const char*>(text); }

void StopRun(ProcessorFrame& frame, const CString& text) {
    frame.Error(text);
    frame.Fail();
    throw RunStopped{};
}

void RunGuarded(ProcessorFrame& frame, const char* form, const std::function<void()>& print) {
    const std::string failed = std::string(form) + " was not printed: ";
    try {
        print();
    } catch (const RunStopped&) {
    } catch (const _com_error& e) {
        frame.Error((failed + ComText(e)).c_str());
        frame.Fail();
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error((failed + Std(text)).c_str());
        frame.Fail();
    } catch (const std::exception& e) {
        frame.Error((failed + e.what()).c_str());
        frame.Fail();
    }
}

void RefuseUnsafeFilter(ProcessorFrame& frame, const std::string& filter) {
    if (filter.empty()) return;
    const std::string why = vosk::sql::CheckCondition(filter);
    if (why.empty()) return;
    CString text;
    text.Format("The employee filter \"%s\" was refused: %s. Nothing was printed.", filter.c_str(), why.c_str());
    StopRun(frame, text);
}

bool InForce(IDispatch* record, DATE date) {
    COleDateTime start(FieldDate(record, "startDate")), end(FieldDate(record, "endDate"));
    COleDateTime on(date);
    if (IsGood(start) && start.m_dt != 0 && start > on) return false;
    return !(IsGood(end) && end.m_dt != 0 && end < on);
}

Filer ReadFiler(IDispatch* company, std::initializer_list<CString> kinds, DATE date) {
    IDispatchPtr address = vosk::yearend::YearEndFindOverrideAddress(company, kinds, date, nullptr);
    bool useAddress = false;
    try {
        useAddress = address && FieldLong(address, "enabled") != 0;
    } catch (const _com_error&) {
        useAddress = false;
    }
    IDispatch* from = useAddress ? address.GetInterfacePtr() : company;
    vosk::forms::FilerAddressLines lines =
        vosk::forms::FilerLines(Std(FieldText(from, "address1")), Std(FieldText(from, "address2")),
                                Std(FieldText(from, "city")), Std(FieldText(from, "state")), Std(FieldText(from, "zip")));
    Filer filer{Std(FieldText(company, "name")), lines.line1, lines.line2, lines.line3};
    if (useAddress) {
        std::string name = Std(FieldText(address, "name"));
        if (!name.empty()) filer.name = name;
    }
    return filer;
}

std::string ComText(const _com_error& e) {
    std::string text = e.Description().length() ? static_cast<const char*>(e.Description()) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.empty() ? std::string(static_cast<const char*>(CString(e.ErrorMessage()))) : text;
}

std::string LocalPath(const std::string& path) {
    std::string local = path;
    if (local.size() >= 3 && (local[0] == 'C' || local[0] == 'c') && local[1] == ':' && local[2] == '\\')
        local = vosk::FilesHome() + "/output/" + local.substr(3);
    for (char& c : local)
        if (c == '\\') c = '/';
    return local;
}

std::string LocationFolder(IDispatch* system, const char* role) {
    IDispatchPtr locations = Object(system, "FileLocations");
    IDispatchPtr location = Object(Use(locations), "ItemByKey", {Var(role)});
    std::string folder = Std(Text(Use(location), "Folder"));
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string NewTemporaryFile(IDispatch* system) {
    IDispatchPtr locations = Object(system, "FileLocations");
    IDispatchPtr location = Object(Use(locations), "ItemByKey", {Var("Temp")});
    return Std(Text(Use(location), "Path"));
}

std::string JobTemporaryFile(ProcessorFrame& frame, const std::string& stem, const std::string& extension) {
    const std::string id = Std(vosk::yearend::JobIdOf(frame));
    if (id.empty()) {
        const std::string temporary = NewTemporaryFile(frame.System());
        ::unlink(temporary.c_str());
        return temporary.substr(0, temporary.rfind('.')) + extension;
    }
    return LocationFolder(frame.System(), "Temp") + stem + "-" + id + extension;
}

std::string FolderRefusal(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    std::error_code made, is;
    std::filesystem::create_directories(folder, made);
    if (!std::filesystem::is_directory(folder, is))
        return "The folder " + folder + " cannot be made" + (made ? ": " + made.message() : std::string());
    // A file made and taken away again: the folder's permissions, its file system's and its space.
    const std::string probe = folder + "/.vosk-probe-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "No file can be written in the folder " + folder + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

std::string ResolvePrinter(IDispatch* system, const std::string& code) {
    if (code.empty()) return {};
    IDispatchPtr printer;
    try {
        IDispatchPtr printers = Object(system, "Printers");
        printer = Object(Use(printers), "ItemByKey", {Var(code.c_str())});
    } catch (const _com_error&) {
        return {};  // the system has no printer of that code
    }
    if (!printer) return {};
    std::string queue = Std(FieldText(printer, "physicalPrinter"));
    return queue.empty() ? code : queue;
}

std::optional<StockOrigins> LoadStock(ProcessorFrame& frame, const std::string& name) {
    auto connection = frame.OpenDatabase();
    vosk::sql::BatchResult r = connection->GetDatabase()->Run(
        "SELECT offsetX0, offsetY0, offsetX1, offsetY1, offsetX2, offsetY2, offsetX3, offsetY3 FROM SW2Stock "
        "WHERE stockCode = ?",
        {name});
    if (r.resultSets.empty() || r.resultSets[0].rows.empty()) return std::nullopt;
    const auto& row = r.resultSets[0].rows[0];
    StockOrigins origins;
    for (int i = 0; i < 4; ++i) {
        origins.x[i] = static_cast<int>(row[2 * i].AsDouble());
        origins.y[i] = static_cast<int>(row[2 * i + 1].AsDouble());
    }
    return origins;
}

std::string StoreroomLevel(IDispatch* company, DATE date) {
    IDispatchPtr services = Object(company, "Services");
    IDispatchPtr service = Object(Use(services), "ItemByKeyDate", {Var("Storeroom"), When(date)});
    std::string level = Std(FieldText(Use(service), "serviceLevel"));
    if (level.empty()) level = Std(FieldText(service, "serviceType"));
    return Upper(level);
}

IDispatchPtr CompanyTaxOfCode(IDispatch* system, IDispatch* company, const CString& code, DATE date) {
    vosk::yearend::W2CodeLookups lookups(system, company);
    IDispatchPtr taxes = Object(company, "TaxCodes");
    const LONG count = Long(Use(taxes), "Count");
    IDispatchPtr byYearEndCode;
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr tax = Object(taxes, "ItemByIx", {_variant_t(i)});
        if (!tax || !InForce(tax, date)) continue;
        CString tcode = FieldText(tax, "tcode");
        if (tcode == code) return tax;
        if (!byYearEndCode && lookups.YearEndCode(tcode) == code) byYearEndCode = tax;
    }
    return byYearEndCode;
}

void ReadPreparer(IDispatch* system, const std::string& code, PreparerContact& into) {
    IDispatchPtr preparers = Object(system, "TaxPreparers");
    IDispatchPtr preparer = Object(Use(preparers), "ItemByKey", {Var(code.c_str())});
    if (!preparer) _com_issue_error(E_INVALIDARG);
    into.name = Std(FieldText(preparer, "contactName"));
    into.email = Std(FieldText(preparer, "email"));
    into.phone = Std(FieldText(preparer, "phone"));
    into.fax = Std(FieldText(preparer, "fax"));
}

std::shared_ptr<const vosk::forms::Picture> FormPicture(const std::string& folder, const std::string& pictureName,
                                                        std::string* path) {
    *path = folder + pictureName.substr(0, pictureName.rfind('.')) + ".png";
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    try {
        return vosk::forms::LoadPicture(*path);
    } catch (const vosk::forms::CanvasError&) {
        return nullptr;
    }
}

void WriteOutput(const vosk::forms::PagePlan& plan, bool pdf, const std::string& path,
                 const std::function<void()>& beforeRename) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) vosk::MakeDirectories(path.substr(0, slash));
    vosk::forms::WriteFileInPlace(path, pdf ? vosk::forms::RenderPdf(plan) : vosk::forms::RenderPcl(plan),
                                  beforeRename);
}

std::string SubmitJob(ProcessorFrame& frame, const char* jobClass, const std::string& co, const std::string& properties,
                      const std::string& after) {
    BSTR cls = vosk::AllocBstrFromAnsi(jobClass);
    BSTR company = vosk::AllocBstrFromAnsi(co);
    BSTR props = vosk::AllocBstrFromAnsi(properties);
    BSTR deps = vosk::AllocBstrFromAnsi(after);
    BSTR state = vosk::AllocBstrFromAnsi("active");
    BSTR id = nullptr;
    HRESULT hr = frame.Job()->SubmitJob(cls, company, props, 0, deps, state, &id);
    SysFreeString(cls);
    SysFreeString(company);
    SysFreeString(props);
    SysFreeString(deps);
    SysFreeString(state);
    std::string result = id ? vosk::BstrToAnsi(id) : std::string();
    SysFreeString(id);
    if (FAILED(hr)) _com_issue_error(hr);
    return result;
}

std::string StoreroomProperties(const StoreroomEntry& entry) {
    CPropertiesBlock file(nullptr, 10, 0, 1);
    file.SetAt("old", entry.old.c_str());
    file.SetAt("new", entry.name.c_str());
    file.SetAt("DisplayName", entry.displayName.c_str());
    CPropertiesBlock files(nullptr, 10, 0, 1);
    files.SetAt("1", file.Pack());
    CPropertiesBlock job(nullptr, 10, 0, 1);
    job.SetAt("Command", "AddToStoreroom");
    job.SetAt("Company", entry.company.c_str());
    job.SetAt("ReportDate", entry.reportDate.c_str());
    job.SetAt("Category", entry.category.c_str());
    job.SetAt("SourceRequired", "");
    job.SetAtLong("Process", entry.process);
    job.SetAtLong("FileCount", 1);
    job.SetAt("FilesPropBlk", files.Pack());
    return Std(job.Pack());
}

std::string MoveProperties(const std::string& input, const std::string& output, const std::string& description) {
    CPropertiesBlock job(nullptr, 10, 0, 1);
    job.SetAt("Command", "Move");
    job.SetAt("Input", input.c_str());
    job.SetAt("Output", output.c_str());
    job.SetAt("Desc", description.c_str());
    job.SetAt("SourceRequired", "");
    return Std(job.Pack());
}

LONG ProcessNumber(const COleDateTime& yearEnd) {
    if (yearEnd.GetStatus() != COleDateTime::valid) return 0;
    return static_cast<LONG>(std::strtol(Std(yearEnd.Format("%Y%m%d99")).c_str(), nullptr, 10));
}

}  // namespace vosk::transmittal
