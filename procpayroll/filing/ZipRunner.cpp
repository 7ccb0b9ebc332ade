#include "procpayroll/filing/ZipRunner.h"

#include <zip.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string EntryName(const CString& inArchive, const std::string& name) {
    std::string prefix = inArchive.GetString();
    while (!prefix.empty() && (prefix.back() == '/' || prefix.back() == '\\')) prefix.pop_back();
    return prefix.empty() ? name : prefix + "/" + name;
}

// Adds the (entry name, file) pairs to the archive in one opening; empty text on success.
std::string AddFiles(const CString& archive, const std::vector<std::pair<std::string, std::string>>& files,
                     int replace) {
    const std::string path = CZipRunner::ArchivePath(archive).GetString();
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE, &error);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string text = "Unable to open the archive " + path + ": " + zip_error_strerror(&e);
        zip_error_fini(&e);
        return text;
    }
    for (const auto& [entry, file] : files) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            zip_discard(z);
            return "Unable to add " + file + " to the archive " + path + ": no such file";
        }
        zip_source_t* source = zip_source_file(z, file.c_str(), 0, -1);
        if (!source || zip_file_add(z, entry.c_str(), source, ZIP_FL_ENC_UTF_8 | (replace ? ZIP_FL_OVERWRITE : 0)) < 0) {
            std::string text = "Unable to add " + file + " to the archive " + path + ": " + zip_strerror(z);
            if (source) zip_source_free(source);
            zip_discard(z);
            return text;
        }
    }
    if (zip_close(z) < 0) {
        std::string text = "Unable to write the archive " + path + ": " + zip_strerror(z);
        zip_discard(z);
        return text;
    }
    return std::string();
}

}  // namespace

CString CZipRunner::ArchivePath(const CString& archive) {
    const std::string path = archive.GetString();
    const std::string last = fs::path(path).filename().string();
    return last.find('.') == std::string::npos ? archive + ".zip" : archive;
}

int CZipRunner::Add(const CString& archive, const CString& inArchive, const CString& file, int replace) {
    const std::string name = fs::path(file.GetString()).filename().string();
    std::string error = AddFiles(archive, {{EntryName(inArchive, name), file.GetString()}}, replace);
    m_lastError = error.c_str();
    return error.empty() ? 1 : 0;
}

int CZipRunner::AddDirectory(const CString& archive, const CString& inArchive, const CString& pattern, int replace) {
    std::string folder = pattern.GetString();
    if (!folder.empty() && folder.back() == '*') folder.pop_back();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        m_lastError = ("Unable to add " + folder + " to the archive: no such folder").c_str();
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files.emplace_back(EntryName(inArchive, fs::relative(it->path(), folder, ec).generic_string()),
                               it->path().string());
    if (ec) {
        m_lastError = ("Unable to read the folder " + folder + ": " + ec.message()).c_str();
        return 0;
    }
    std::string error = AddFiles(archive, files, replace);
    m_lastError = error.c_str();
    return error.empty() ? 1 : 0;
}

bool DeleteDirectory(const CString& path) {
    std::string p = path.GetString();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || p == "/") return false;
    std::error_code ec;
    fs::remove_all(p, ec);
    return !ec && !fs::exists(p, ec);
}
