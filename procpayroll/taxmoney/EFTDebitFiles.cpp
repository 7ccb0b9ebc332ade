#include "procpayroll/taxmoney/EFTDebitFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/files.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/text.h"
#include "outside/kvtmisc/textfold.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/taxmoney/ach/AchLayout.h"

namespace vosk::procpayroll::taxmoney {

const EftLineLayout kEftRawLayout{"raw", 0, false};
const EftLineLayout kEftPortalLayout{"portal", 312, false};
const EftLineLayout kEftGenericLayout{"generic", 167, true};

const EftPrefixField kEftGenericPrefix[5] = {
    {"BatchFilerId", 9},          // positions 1-9: the dialog's nine digits
    {"MasterInquiryPin", 4},      // 10-13: its four
    {"RunDate", 8},               // 14-21, yyyymmdd
    {"FileSequenceNumber", 3},    // 22-24
    {"RecordSequenceNumber", 4},  // 25-28
};

namespace {

// The methods whose lines go out as they were prepared, whatever their state key.
constexpr const char* kRawMethods[] = {"EFT Debit PA", "EFT Debit MN"};
constexpr const char* kEftDebitPrefix = "EFT Debit";
constexpr const char* kPortalMethod = "govOne (Debit)";

std::string Str(const CString& s) { return static_cast<const char*>(s); }

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string Digits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

std::string ZeroFilled(const std::string& text, int width) {
    CString s(text.c_str());
    PadL(s, width, '0');
    return Str(s);
}

std::string Filled(const std::string& text, int width) {
    CString s(text.c_str());
    PadR(s, width, ' ');
    return Str(s);
}

std::string DateText(DATE d, const char* format) { return Str(COleDateTime(d).Format(format)); }

std::string Amount(double amount, unsigned width) { return Str(fmtd(amount, width, 2)); }

std::string PartialOf(const std::string& finalPath) {
    const std::size_t slash = finalPath.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return finalPath.substr(0, start) + "." + finalPath.substr(start) + ".partial";
}

// Where a file of an earlier run waits while this run's file takes its name, until the run is
// committed: ".<name>.previous".
std::string PreviousOf(const std::string& finalPath) {
    std::string partial = PartialOf(finalPath);
    return partial.substr(0, partial.size() - 8) + ".previous";
}

// A payment's prepared line as an upload file may carry it: line breaks inside it removed (each
// would split the payment over two lines), the letters of Windows-1252 with marks written as
// their plain letters. `refused` names the first byte that is neither (a control character, a
// sign or symbol beyond ASCII): such a line cannot go into a file.
struct CleanRecord {
    std::string text, refused;
    bool brokenLines = false, folded = false;
};
CleanRecord Cleaned(const std::string& record) {
    CleanRecord out;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(record[i]);
        if (c == '\r' || c == '\n') {
            out.brokenLines = true;
        } else if (c >= 0x20 && c <= 0x7E) {
            out.text += static_cast<char>(c);
        } else if (const std::string_view plain = vosk::FoldLetter1252(c); !plain.empty()) {
            out.text += plain;
            out.folded = true;
        } else {
            char what[48];
            std::snprintf(what, sizeof what, "byte 0x%02X at position %zu", c, i + 1);
            out.refused = what;
            break;
        }
    }
    return out;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// An output file while the run writes it: the staged file beside the final name.
struct EftDebitRun::OutputFile {
    std::string method, finalName, partialName, previousName;
    std::optional<EftMethod> definition;
    std::FILE* stream = nullptr;
    bool failed = false, published = false;

    ~OutputFile() {
        if (stream) std::fclose(stream);
        if (!published && !partialName.empty()) ::unlink(partialName.c_str());
    }
};

EftDebitRun::EftDebitRun(EftWorld& world, EftLog& log, EftJobValues job, std::string folder, DATE runDate)
    : world_(world), log_(log), job_(std::move(job)), folder_(std::move(folder)), runDate_(runDate) {
    if (job_.fileSequenceNumber == 0) job_.fileSequenceNumber = 1;
    batchDigits_ = Digits(job_.batch);
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

EftDebitRun::~EftDebitRun() = default;

std::string EftDebitRun::ListingHeader() {
    struct Column {
        int at;
        const char* label;
    };
    static constexpr Column kColumns[] = {{0, "DATE"},     {16, "CO"},       {28, "EIN"},   {46, "TYPE"},
                                          {56, "QTR END"}, {67, "DUE DATE"}, {78, "AMOUNT"}};
    std::string header(100, ' ');
    for (const Column& c : kColumns) header.insert(static_cast<std::size_t>(c.at), c.label);
    return header;
}

std::string EftDebitRun::StateKey(const std::string& method) {
    return method.size() > 9 ? Trimmed(method.substr(9)) : std::string();
}

std::string EftDebitRun::FileName(const std::string& folder, const std::string& method, const EftMethod* definition,
                                  const std::string& batchDigits) {
    if (definition && definition->format == "CSV") return folder + "CSV_" + method + "_" + batchDigits + ".csv";
    if (method.compare(0, 9, kEftDebitPrefix) == 0) {
        const std::string rest = StateKey(method);
        return folder + "EFT_DEBIT" + (rest.empty() ? "" : "_" + rest) + "_" + batchDigits + ".txt";
    }
    if (method == kPortalMethod) return folder + "govOne" + batchDigits + ".txt";
    return "";
}

const EftLineLayout& EftDebitRun::LayoutOf(const std::string& method, bool stateKeyIsTaxCode) {
    for (const char* raw : kRawMethods)
        if (method.find(raw) != std::string::npos) return kEftRawLayout;
    if (stateKeyIsTaxCode) return kEftRawLayout;
    if (method.find("govOne") != std::string::npos) return kEftPortalLayout;
    return kEftGenericLayout;
}

std::string EftDebitRun::StateLine(const EftPayment& p, const EftLineLayout& layout) {
    std::string line;
    if (layout.genericPrefix) {
        for (const EftPrefixField& f : kEftGenericPrefix) {
            const std::string name = f.name;
            std::string value;
            if (name == "BatchFilerId")
                value = job_.batchFilerId;
            else if (name == "MasterInquiryPin")
                value = job_.masterInquiryPin;
            else if (name == "RunDate")
                value = DateText(runDate_, "%Y%m%d");
            else if (name == "FileSequenceNumber")
                value = std::to_string(job_.fileSequenceNumber);
            else
                value = std::to_string(recordSequence_++);
            line += ZeroFilled(value, f.width);
        }
    }
    line += p.fileRecord;
    return layout.width ? Filled(line, layout.width) : line;
}

std::string EftDebitRun::PrefixProblem() const {
    const struct {
        const char* name;
        std::string value;
    } values[] = {{"BatchFilerId", job_.batchFilerId},
                  {"MasterInquiryPin", job_.masterInquiryPin},
                  {"FileSequenceNumber", std::to_string(job_.fileSequenceNumber)}};
    for (const EftPrefixField& f : kEftGenericPrefix)
        for (const auto& v : values)
            if (v.name == std::string(f.name) && static_cast<int>(v.value.size()) > f.width)
                return std::string(f.name) + " \"" + v.value + "\" is longer than the " + std::to_string(f.width) +
                       " characters of its field";
    return {};
}

bool EftDebitRun::WriteLine(OutputFile& file, const std::string& line) {
    if (file.failed) return false;
    const std::string text = line + "\r\n";
    if (std::fwrite(text.data(), 1, text.size(), file.stream) != text.size()) file.failed = true;
    return !file.failed;
}

EftDebitRun::OutputFile* EftDebitRun::Open(const EftPayment& p, const std::optional<EftMethod>& def, bool* failed) {
    *failed = false;
    const bool csv = def && def->format == "CSV";
    const std::string name = FileName(folder_, p.method, def ? &*def : nullptr, batchDigits_);
    if (name.empty()) return nullptr;
    log_.Info((csv ? "EFT Debit CSV Filename = " : "EFT Debit Filename = ") + name);
    log_.Info("     BatchFilerId = " + job_.batchFilerId);
    log_.Info("     MasterInquiryPin = " + job_.masterInquiryPin);
    log_.Info("     FileSequenceNumber = " + ZeroFilled(std::to_string(job_.fileSequenceNumber), 3));

    auto file = std::make_unique<OutputFile>();
    file->method = p.method;
    file->finalName = name;
    file->definition = def;
    // A method's name is part of the file's: one that would make it more or less than one entry of
    // the folder (a separator, a control character, a name too long) is refused as a file that
    // cannot be opened.
    const std::string own = name.substr(folder_.size());
    const std::string fault = vosk::PlainNameFault(own);
    // The staged file is held under an exclusive lock while this run writes it, so that a second
    // run of the same batch at the same time cannot empty or mix into it.
    std::string why = "the method's name cannot be part of a file name: " + fault;
    int fd = -1;
    if (fault.empty()) {
        file->partialName = PartialOf(name);
        fd = ::open(file->partialName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            why = std::strerror(errno);
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
            why = errno == EWOULDBLOCK ? "another run is writing it" : std::strerror(errno);
            ::close(fd);
            fd = -1;
        } else if (!(file->stream = ::fdopen(fd, "wb"))) {
            why = std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    if (!file->stream) {
        file->partialName.clear();  // not this run's to take away
        log_.Error("Unable to open output file for " + p.method + " file [" + name + "]");
        log_.Error("     " + why + "; the batch's payments stay in the batch, no file was made.");
        *failed = true;
        return nullptr;
    }
    OutputFile* out = file.get();
    files_[p.method] = std::move(file);
    order_.push_back(p.method);
    log_.Info(ListingHeader());
    if (csv && !def->header.empty()) WriteLine(*out, def->header);
    return out;
}

void EftDebitRun::Unusable(const EftPayment& p) {
    world_.ResetPrintDate(p);
    log_.Warning("Invalid data in CMiscCheckHist, record skipped, printDate reset to NULL!\n     Co: " + p.co +
                 ", Trans # " + p.trans + ", Amount " + Amount(p.amount, 2));
}

void EftDebitRun::Post(const EftPayment& p, const OutputFile& file) {
    std::optional<long> posting;
    try {
        posting = world_.BankAccountPosting(p.co, p.bankAccount);
    } catch (const std::exception&) {
        posting.reset();
    }
    if (!posting) {
        log_.Warning("Couldn't get system bank account!");
        return;
    }
    if (*posting == 0) return;
    EftLedgerEntry e;
    e.trans = p.trans;
    e.co = p.co;
    e.textA = p.ledgerTextA;
    e.ledgerDate = p.ledgerDate;
    e.amount = p.amount;
    e.taxType = p.taxType;
    e.printDate = p.printDate;
    e.bankAccount = p.bankAccount;
    e.ledgerNumber = p.ledgerNumber;
    e.textB = p.ledgerTextB;
    e.flag = 0;
    e.description = "EFT File name " + BaseName(file.finalName);
    try {
        world_.PostTaxPayment(e);
    } catch (const std::exception&) {
        log_.Warning("Couldn't add EFT tax payment to general ledger!\n     Co: " + p.co + ", Trans # " + p.trans +
                     ", Amount " + Amount(p.amount, 2));
    }
}

bool EftDebitRun::Write() {
    // Job values too long for their fields of the generic prefix would shift every line: the run
    // ends before anything is written.
    if (const std::string problem = PrefixProblem(); !problem.empty()) {
        log_.Error("EFT debit job: " + problem + ". No file was made; the batch's payments stay in the batch.");
        return false;
    }
    const std::vector<EftPayment> payments = world_.Payments(job_.batch);
    log_.Info(Str(fmtd(static_cast<double>(payments.size()), 1, 0)) + " item(s)");
    for (const EftPayment& given : payments) {
        std::optional<EftMethod> def = given.method.empty() ? std::nullopt : world_.Method(given.method);
        if (given.fileRecord.empty() || given.method.empty()) {
            Unusable(given);
            continue;
        }
        const CleanRecord clean = Cleaned(given.fileRecord);
        const std::string who = "\n     Co: " + given.co + ", Trans # " + given.trans + ", Amount " + Amount(given.amount, 2);
        if (!clean.refused.empty()) {
            world_.ResetPrintDate(given);
            log_.Warning("A character the upload file cannot carry (" + clean.refused +
                         ") in CMiscCheckHist, record skipped, printDate reset to NULL!" + who);
            continue;
        }
        if (clean.brokenLines) log_.Warning("Line breaks taken out of the payment's line." + who);
        if (clean.folded) log_.Warning("Accented letters of the payment's line written as plain letters." + who);
        EftPayment p = given;
        p.fileRecord = clean.text;
        OutputFile* file = nullptr;
        auto found = files_.find(p.method);
        if (found != files_.end()) {
            file = found->second.get();
        } else {
            bool failed = false;
            file = Open(p, def, &failed);
            if (failed) {
                CloseAll();
                return false;
            }
            if (!file) {
                Unusable(p);
                continue;
            }
        }
        std::string line = p.fileRecord;
        if (!(file->definition && file->definition->format == "CSV")) {
            const std::string key = StateKey(p.method);
            const bool taxCode = !key.empty() && world_.IsTaxCode(key);
            const EftLineLayout& layout = LayoutOf(p.method, taxCode);
            if (layout.genericPrefix) {
                // The generic prefix numbers each line in four digits: a run of more lines than
                // that cannot be numbered, and writes no file.
                if (recordSequence_ > 9999) {
                    log_.Error("More than 9999 lines of the generic layout in one run: the record sequence number "
                               "has four digits. No file was made; the batch's payments stay in the batch.");
                    CloseAll();
                    return false;
                }
            }
            line = StateLine(p, layout);
            // A fixed-width layout's line is cut to its width: a state reads no further.
            if (layout.width && static_cast<int>(line.size()) > layout.width) {
                log_.Warning("The payment's line is longer than the " + std::to_string(layout.width) +
                             " characters of the " + layout.name + " layout: cut to them." + who);
                line.resize(static_cast<std::size_t>(layout.width));
            }
        }
        if (!WriteLine(*file, line)) {
            log_.Error("Unable to write to the output file for " + p.method + " file [" + file->finalName + "]: " +
                       std::strerror(errno));
            CloseAll();
            return false;
        }
        const std::string ein = world_.CompanyEin(p.co);
        const COleDateTime due(p.dueDate);
        log_.Info(DateText(runDate_, "%m/%d/%Y") + " " + Filled(p.co, 10) + " " + Filled(ein, 10) + " " +
                  Filled(p.taxType, 10) + " " + Str(LastDayInQuarter(due).Format("%m/%d/%Y")) + " " +
                  DateText(p.dueDate, "%m/%d/%Y") + " $" + Amount(p.amount, 1));
        grandTotal_ = round(grandTotal_ + p.amount, 2);
        Post(p, *file);
    }
    log_.Info("\nGRAND TOTAL (all files) = $" + Amount(grandTotal_, 1));
    log_.Info("Done.");
    // The trailers, then the files closed; a file that could not be written ends the run.
    bool ok = true;
    for (const std::string& method : order_) {
        OutputFile& f = *files_[method];
        if (f.definition && !f.definition->trailer.empty()) WriteLine(f, f.definition->trailer);
        const bool flushed = std::fflush(f.stream) == 0 && !std::ferror(f.stream) && ::fsync(::fileno(f.stream)) == 0;
        const bool closed = std::fclose(f.stream) == 0;
        f.stream = nullptr;
        if (f.failed || !flushed || !closed) {
            log_.Error("Unable to write the output file for " + method + " file [" + f.finalName + "]");
            ok = false;
        }
    }
    return ok;
}

void EftDebitRun::CloseAll() {
    for (auto& [method, file] : files_) {
        if (file->stream) std::fclose(file->stream);
        file->stream = nullptr;
    }
}

bool EftDebitRun::Publish() {
    for (const std::string& method : order_) {
        OutputFile& f = *files_[method];
        // A file of an earlier run under the same name is kept aside (a second name for it)
        // until this run is committed, so that a run that fails gives it back.
        const std::string previous = PreviousOf(f.finalName);
        ::unlink(previous.c_str());
        if (::link(f.finalName.c_str(), previous.c_str()) == 0) f.previousName = previous;
        if (::rename(f.partialName.c_str(), f.finalName.c_str()) != 0) {
            log_.Error("Unable to put the output file for " + method + " in place [" + f.finalName +
                       "]: " + std::strerror(errno));
            if (!f.previousName.empty()) ::unlink(f.previousName.c_str());
            f.previousName.clear();
            Unpublish();
            return false;
        }
        f.published = true;
    }
    SyncFolder();
    return true;
}

void EftDebitRun::SyncFolder() {
    if (order_.empty()) return;
    const int dirFd = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void EftDebitRun::Unpublish() {
    for (auto& [method, file] : files_) {
        if (!file->published) continue;  // its staged file goes with it
        if (file->previousName.empty() || ::rename(file->previousName.c_str(), file->finalName.c_str()) != 0)
            ::unlink(file->finalName.c_str());
        file->previousName.clear();
        file->published = false;
        file->partialName.clear();
    }
    SyncFolder();
}

void EftDebitRun::Committed() {
    for (auto& [method, file] : files_) {
        if (!file->previousName.empty()) ::unlink(file->previousName.c_str());
        file->previousName.clear();
    }
}

std::vector<std::string> EftDebitRun::PublishedFiles() const {
    std::vector<std::string> out;
    for (const std::string& method : order_) {
        const auto& f = files_.at(method);
        if (f->published) out.push_back(f->finalName);
    }
    return out;
}

}  // namespace vosk::procpayroll::taxmoney
