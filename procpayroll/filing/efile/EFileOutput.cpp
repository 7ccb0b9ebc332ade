#include "procpayroll/filing/efile/EFileOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "procpayroll/filing/ZipRunner.h"
#include "procpayroll/run/Late.h"

namespace fs = std::filesystem;

namespace vosk::procpayroll::filing {

namespace {

// The report holder's text under `key`, in the files' 8-bit code page.
CString Report(IDispatch* helper, const CString& key) { return Text(helper, "ReportData", {Var(key)}); }

std::vector<CString> SplitCommas(const CString& text) {
    std::vector<CString> out;
    if (text.IsEmpty()) return out;
    int start = 0;
    for (int comma; (comma = text.Find(',', start)) >= 0; start = comma + 1) out.push_back(text.Mid(start, comma - start));
    out.push_back(text.Mid(start));
    return out;
}

bool Listed(const std::vector<CString>& list, const CString& item) {
    for (const auto& i : list)
        if (i == item) return true;
    return false;
}

bool EndsWith(const CString& text, const char* end) { return text.Right(static_cast<int>(strlen(end))) == end; }

// Writes the text whole and pushes it to the file, so that a full disk shows here.
bool WriteAll(std::FILE* f, const CString& text) {
    const size_t n = static_cast<size_t>(text.GetLength());
    return std::fwrite(text.GetString(), 1, n, f) == n && std::fflush(f) == 0;
}

CString WithSlash(const CString& folder) {
    return folder.IsEmpty() || folder.Right(1) == "/" ? folder : folder + "/";
}

CString Formatted(const char* format, const CString& path, int code) {
    CString s;
    s.Format(format, path.GetString(), code);
    return s;
}

}  // namespace

std::FILE* EFileOutput::Open(const CString& path) {
    const std::string p = path.GetString();
    // A name that is no regular file (a device, a pipe) is written to as it is: nothing is
    // renamed onto it.
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    const bool direct = direct_.count(p) || (fs::exists(status) && !fs::is_regular_file(status));
    const std::string target = direct ? p : p + kStaging;
    if (made_.count(p)) return std::fopen(target.c_str(), "ab");
    // A staging file a dead run left under the name is emptied.
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (f && direct) direct_.insert(p);
    if (f && made_.insert(p).second) madeOrder_.push_back(p);
    return f;
}

void EFileOutput::ClearDeadStaging() {
    auto clear = [](const CString& path) {
        std::error_code ec;
        if (!path.IsEmpty() && fs::is_regular_file(std::string(path.GetString()) + kStaging, ec))
            fs::remove(std::string(path.GetString()) + kStaging, ec);
    };
    for (const CString& path : names_.outputFiles) clear(path);
    clear(names_.transmittal);
    clear(names_.masterTransmittalData);
}

bool EFileOutput::Publish() {
    std::set<std::string> folders;
    for (const std::string& p : madeOrder_) {
        if (direct_.count(p)) continue;
        const std::string part = p + kStaging;
        int code = 0;
        const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) code = errno ? errno : EIO;
        if (fd >= 0) ::close(fd);
        if (code == 0 && std::rename(part.c_str(), p.c_str()) != 0) code = errno ? errno : EIO;
        if (code != 0) {
            log_.Error(
                Formatted("Unable to put the report file in place, '%s'. Error code %d", p.c_str(), code));
            return false;
        }
        published_.push_back(p);
        const fs::path parent = fs::path(p).parent_path();
        folders.insert(parent.empty() ? std::string(".") : parent.string());
    }
    // The folders' entries of the renamed files reach the disk too.
    for (const std::string& folder : folders) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

int EFileOutput::WriteFile(const CString& path, const CString& text) {
    std::FILE* f = Open(path);
    if (!f) return errno ? errno : EIO;
    int code = WriteAll(f, text) ? 0 : (errno ? errno : EIO);
    if (std::fclose(f) != 0 && code == 0) code = errno ? errno : EIO;
    return code;
}

void EFileOutput::MakeFolder(const CString& path) {
    std::error_code ec;
    fs::path p(path.GetString());
    std::vector<fs::path> missing;
    for (fs::path at = p; !at.empty() && !fs::exists(at, ec); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    fs::create_directories(p, ec);  // a folder that cannot be made shows when a file is written into it
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (fs::is_directory(*it, ec)) madeFolders_.push_back(it->string());
}

bool EFileOutput::Contained(const CString& name, const char* what) {
    fs::path p(name.GetString());
    bool inside = !p.is_absolute();
    for (const auto& part : p)
        if (part == "..") inside = false;
    if (!inside) log_.Error(CString("The specification names ") + what + " outside its folder: '" + name + "'");
    return inside;
}

void EFileOutput::Discard() {
    std::error_code ec;
    for (auto it = madeOrder_.rbegin(); it != madeOrder_.rend(); ++it) {
        const std::string part = direct_.count(*it) ? *it : *it + kStaging;
        if (fs::is_regular_file(part, ec)) fs::remove(part, ec);
    }
    for (auto it = published_.rbegin(); it != published_.rend(); ++it)
        if (fs::is_regular_file(*it, ec)) fs::remove(*it, ec);
    published_.clear();
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it)
        fs::remove(*it, ec);  // only when empty
    made_.clear();
    madeOrder_.clear();
    madeFolders_.clear();
    direct_.clear();
}

bool EFileOutput::Write(IDispatch* helper, IDispatch* spec) {
    log_.Info("Retreiving Output Reports");
    if (!helper) {
        log_.Error("Unable to retrieve SpecHelper object to retrieve report data from!!!");
        return false;
    }
    if (!WriteFixed(helper) || !WriteKeyed(helper, spec) || !Publish()) return false;
    Archive();
    log_.Info("Completed EFile job.");
    return true;
}

bool EFileOutput::WriteFixed(IDispatch* helper) {
    CString ext[10], content[12];
    CString key;
    for (int n = 0; n < 10; ++n) {
        key.Format("OUTPUTFILE%dEXT", n + 1);
        ext[n] = Report(helper, key);
    }
    for (int n = 0; n < 10; ++n) {
        key.Format("OUTPUTFILE%d", n + 1);
        content[n] = Report(helper, key);
    }
    content[10] = Report(helper, "TRANSMITTALFILE");
    content[11] = Report(helper, "MASTERTRANSMITTALDATAFILE");
    // The extension text carries its own dot and takes the place of the name's last four characters.
    for (int n = 0; n < 10; ++n) {
        if (ext[n].IsEmpty()) continue;
        CString& name = names_.outputFiles[n];
        name = name.GetLength() < 4 ? ext[n] : name.Left(name.GetLength() - 4) + ext[n];
    }
    const CString* paths[12];
    for (int n = 0; n < 10; ++n) paths[n] = &names_.outputFiles[n];
    paths[10] = &names_.transmittal;
    paths[11] = &names_.masterTransmittalData;

    std::FILE* files[12] = {};
    auto closeAll = [&] {
        for (auto& f : files)
            if (f) std::fclose(f), f = nullptr;
    };
    for (int n = 0; n < 12; ++n) {
        if (content[n].IsEmpty()) continue;
        files[n] = Open(*paths[n]);
        if (!files[n]) {
            log_.Error(Formatted("Unable to open report output file, File: '%s', Error code %d", *paths[n], errno));
            closeAll();
            return false;
        }
    }
    for (int n = 0; n < 12; ++n) {
        if (files[n] && !WriteAll(files[n], content[n])) {
            log_.Error(Formatted("Unable to write to report file, '%s'. Error code %d", *paths[n], errno));
            closeAll();
            return false;
        }
    }
    bool closed = true;
    for (int n = 0; n < 12; ++n) {
        if (!files[n]) continue;
        if (std::fclose(files[n]) != 0 && closed) {
            log_.Error(Formatted("Unable to close report file, '%s'. Error code %d", *paths[n], errno));
            closed = false;
        }
        files[n] = nullptr;
    }
    return closed;
}

bool EFileOutput::WriteKeyed(IDispatch* helper, IDispatch* spec) {
    log_.Info("Checking Batch Size and File Size Parameters");
    if (!spec) _com_issue_error(E_POINTER);
    const LONG batchSize = Long(spec, "batchSize");
    const LONG fileSize = Long(spec, "fileSize");
    if (batchSize <= 0 && fileSize <= 0) return true;
    batchArchive_ = Text(spec, "batchArchive");
    batchArchive_.MakeLower();
    reportArchive_ = Text(spec, "reportArchive");
    reportArchive_.MakeLower();
    const std::vector<CString> all = SplitCommas(Text(helper, "reportKeys"));
    if (all.empty()) return true;
    if (names_.rootDirectory.IsEmpty()) {
        log_.Error("The job names no root directory for the e-file's reports.");
        return false;
    }
    root_ = WithSlash(names_.rootDirectory);
    batchFolder_ = current_ = batchSize > 0 ? names_.taskCode + "Batch1/" : CString();

    std::vector<CString> keys;
    for (const auto& k : all) {
        const bool fixed = k.Left(10) == "OUTPUTFILE" || EndsWith(k, "EXT") || EndsWith(k, "TRANSMITTALFILE") ||
                           k == "MASTERTRANSMITTALDATAFILE";
        if (!fixed) keys.push_back(k);
    }
    for (const auto& k : keys)
        if (!Contained(k, "a report")) return false;
    Assign(helper, keys, batchSize);
    for (const auto& k : keys)
        if (!WriteReport(helper, k, batchSize)) return false;
    return true;
}

void EFileOutput::Assign(IDispatch* helper, const std::vector<CString>& keys, LONG batchSize) {
    auto count = [](const CFileBatchInfo& b) { return static_cast<LONG>(SplitCommas(b.reportKeys).size()); };
    for (const auto& k : keys) {
        const CString value = Text(helper, "BatchKey", {Var(k)});
        if (value.IsEmpty()) continue;
        bool placed = false, fullMet = false;
        for (auto& b : batches_) {
            CString line;
            line.Format("Checking %s = %s", b.batchKey.GetString(), value.GetString());
            log_.Info(line);
            if (b.batchKey != value) continue;
            log_.Info("Keys in Batch: " + b.reportKeys);
            const LONG n = count(b);
            line.Format("Batch Size So Far %d", static_cast<int>(n));
            log_.Info(line);
            if (n < batchSize || batchSize == 0) {
                b.reportKeys += "," + k;
                placed = true;
                break;
            }
            fullMet = true;
        }
        if (placed) continue;
        LONG sequence = 1;
        if (fullMet)
            for (const auto& b : batches_) {
                if (b.batchKey != value || b.sequence < sequence) continue;
                sequence = b.sequence;
                if (count(b) >= batchSize) ++sequence;
            }
        log_.Info("Adding batch : " + value);
        batches_.push_back(CFileBatchInfo{value, k, sequence});
    }
}

bool EFileOutput::WriteReport(IDispatch* helper, const CString& key, LONG batchSize) {
    for (const auto& b : batches_) {
        if (!Listed(SplitCommas(b.reportKeys), key)) continue;
        CString name = b.batchKey;
        if (b.sequence > 1) {
            name.Format("%s_%d", b.batchKey.GetString(), static_cast<int>(b.sequence));
            log_.Info(key + " is in batch " + name);
        }
        if (!Contained(name, "a batch folder")) return false;
        batchFolder_ = name + "/";
        break;
    }
    // A report of no batch goes into the batch folder of the report before it.
    current_ = batchFolder_;
    if (!Listed(createdBatchFolders_, current_)) {
        createdBatchFolders_.push_back(current_);
        MakeFolder(root_ + current_);
    }
    if (!batchArchive_.IsEmpty()) {
        current_ += key + "/";
        if (!Listed(createdReportFolders_, current_)) {
            createdReportFolders_.push_back(current_);
            MakeFolder(root_ + current_);
        }
    }
    const CString outDir = root_ + current_;
    log_.Info("Processing output report " + key);
    if (!current_.IsEmpty()) log_.Info("Output will go to " + current_ + " (batch folder)");

    CString ext = Report(helper, key + "EXT");
    if (ext.IsEmpty()) ext = "txt";
    const CString content = Report(helper, key);
    const CString transmittal = Report(helper, key + "TRANSMITTALFILE");

    bool related = false, ok = true;
    const LONG relatedCount = Long(helper, "relatedFileCount");
    for (LONG i = 1; i <= relatedCount; ++i) {
        if (Text(helper, "RelatedFileReport", {_variant_t(i)}) != key) continue;
        related = true;
        const CString dir = Text(helper, "RelatedFileDirectory", {_variant_t(i)});
        const CString name = Text(helper, "RelatedFileName", {_variant_t(i)});
        const CString text = Text(helper, "RelatedFileContent", {_variant_t(i)});
        CString line;
        line.Format("Related File Directory: %s", dir.GetString());
        log_.Info(line);
        line.Format("Related File Name: %s", name.GetString());
        log_.Info(line);
        line.Format("Related File Content Length: %d", text.GetLength());
        log_.Info(line);
        if (!Contained(dir, "a related folder") || !Contained(name, "a related file")) return false;
        CString path;
        if (!dir.IsEmpty()) {
            const CString folder = outDir + dir;
            log_.Info(folder);
            MakeFolder(folder);
            path.Format("%s/%s", folder.GetString(), name.GetString());
        } else {
            path = outDir + name;
        }
        log_.Info(path);
        const int code = WriteFile(path, text);
        if (code != 0) {
            log_.Error(Formatted("Unable to export output file, File: '%s', Error code %d, Continuing On.", path, code));
            ok = false;
        }
    }
    if (!ok) return false;
    if (content.IsEmpty() && transmittal.IsEmpty() && !related) return true;

    CString fileName = Text(helper, "ReportFileName", {Var(key)});
    if (fileName.IsEmpty()) {
        fileName.Format("%s.%s", CreateGuid().GetString(), ext.GetString());
    } else if (!Contained(fileName, "a report file")) {
        return false;
    }
    CString reportPath;
    reportPath.Format("%s%s%s", root_.GetString(), current_.GetString(), fileName.GetString());
    const CString transmittalPath = current_.IsEmpty() ? CString() : root_ + current_ + "TRANSMITTAL_DATA.txt";

    std::FILE* report = nullptr;
    if (!content.IsEmpty()) {
        const bool fresh = !made_.count(reportPath.GetString());
        report = Open(reportPath);
        if (!report) {
            log_.Error(Formatted("Unable to open report output file, File: '%s', Error code %d", reportPath, errno));
            return false;
        }
        if (fresh && batchSize > 0) looseFiles_.push_back(reportPath);
    }
    if (!transmittalPath.IsEmpty() && !transmittal.IsEmpty()) {
        if (batchSize > 0) looseFiles_.push_back(transmittalPath);
        const int code = WriteFile(transmittalPath, transmittal);
        if (code != 0) {
            log_.Error(
                Formatted("Unable to process transmittal data file, File: '%s', Error code %d", transmittalPath, code));
            if (report) std::fclose(report);
            return false;
        }
    }
    if (report) {
        if (!WriteAll(report, content)) {
            log_.Error(Formatted("Unable to write to report file, '%s'. Error code %d", reportPath, errno));
            std::fclose(report);
            return false;
        }
        if (std::fclose(report) != 0) {
            log_.Error(Formatted("Unable to close report file, '%s'. Error code %d", reportPath, errno));
            return false;
        }
    }
    ++written_;
    return true;
}

void EFileOutput::Archive() {
    const CString outDir = root_ + current_;
    if (reportArchive_ == "zip") {
        for (const auto& f : createdReportFolders_) ZipUp(root_ + f, root_ + f, f, CString(), 1);
        if (!looseFiles_.empty()) {
            CString items;
            for (const auto& f : looseFiles_) items += (items.IsEmpty() ? "" : ",") + f;
            // Reports in the root itself are archived under the task code's name.
            const CString folder = current_.IsEmpty() ? names_.taskCode : current_.Left(current_.GetLength() - 1);
            ZipUp(items, outDir, folder, CString(), 0);
        }
    }
    if (batchArchive_ == "zip")
        for (const auto& f : createdBatchFolders_)
            if (!f.IsEmpty()) ZipUp(root_ + f, root_ + f, f, CString(), 1);
    createdReportFolders_.clear();
    createdBatchFolders_.clear();
    looseFiles_.clear();
}

bool EFileOutput::ZipUp(const CString& items, const CString& removeDir, const CString& folder, CString archive,
                        int mode) {
    if (archive.IsEmpty()) {
        const CString name = folder.Right(1) == "/" ? folder.Left(folder.GetLength() - 1) : folder;
        archive.Format("%s%s%s", root_.GetString(), name.GetString(), mode == 0 ? ".zip" : "");
    }
    log_.Info("Zipping up " + folder);
    const std::string root = fs::path(root_.GetString()).lexically_normal().string();
    auto isRoot = [&](const CString& path) {
        return fs::path(WithSlash(path).GetString()).lexically_normal().string() == root;
    };
    for (const auto& item : SplitCommas(items)) {
        if (item.IsEmpty()) continue;
        const CString entry = mode == 1 ? item + "*" : item;
        CString line;
        line.Format("Adding %s to Archive %s", entry.GetString(), archive.GetString());
        log_.Info(line);
        CZipRunner zip;
        const int added = mode == 0 ? zip.Add(archive, "", entry, 1) : zip.AddDirectory(archive, "", entry, 1);
        if (!added) {
            log_.Info(zip.GetLastError());
            continue;
        }
        std::error_code ec;
        if (mode == 0) {
            fs::remove(item.GetString(), ec);
        } else {
            const CString path = item.Left(item.GetLength() - 1);
            log_.Info("Deleting Directory: " + path + ".");
            if (!isRoot(path)) DeleteDirectory(path);
        }
    }
    std::error_code ec;
    if (!removeDir.IsEmpty() && !isRoot(removeDir)) fs::remove(removeDir.GetString(), ec);  // only an empty folder
    return true;
}

}  // namespace vosk::procpayroll::filing
