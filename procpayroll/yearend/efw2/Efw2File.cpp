#include "procpayroll/yearend/efw2/Efw2File.h"

#include "procpayroll/yearend/efw2/Efw2Layout.h"
#include "procpayroll/yearend/efw2/Efw2Records.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vosk::efw2 {

namespace {

constexpr long long kCountedRecordBytes = 514;  // 512 and CR LF, counted so in every file

std::string Why() { return std::strerror(errno); }

}  // namespace

long long MaxFileSize(std::string_view property) {
    std::string_view head = property.substr(0, 9);
    long long n = 0;
    std::size_t i = 0;
    while (i < head.size() && head[i] == ' ') ++i;
    for (; i < head.size() && std::isdigit(static_cast<unsigned char>(head[i])); ++i) n = n * 10 + (head[i] - '0');
    return n;
}

bool CompanySelected(std::string_view companies, std::string_view co) {
    return companies.find("|" + std::string(co) + "|") != std::string_view::npos;
}

WageFileWriter::WageFileWriter(std::string location, long long maxSize, std::string state)
    : location_(std::move(location)), state_(std::move(state)), maxSize_(maxSize) {}

WageFileWriter::~WageFileWriter() {
    if (!done_) Abandon();
}

std::string WageFileWriter::FileName(int n) const { return location_ + "W2REPORT." + std::to_string(n); }

void WageFileWriter::Write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        throw Efw2FileError("Cannot write " + FileName(number_) + ": " + Why());
}

void WageFileWriter::CloseCurrent() {
    if (!file_) return;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) throw Efw2FileError("Cannot write " + FileName(number_) + ": " + Why());
}

void WageFileWriter::OpenNextFile() {
    CloseCurrent();
    ++number_;
    std::string part = FileName(number_) + ".part";
    file_ = std::fopen(part.c_str(), "wb");
    if (!file_) {
        --number_;
        throw Efw2FileError("Cannot create " + FileName(number_ + 1) + ": " + Why());
    }
    bytes_ = 0;
}

void WageFileWriter::CheckFileSize() {
    if (bytes_ > maxSize_) OpenNextFile();
}

void WageFileWriter::WriteRecord(std::string_view record) {
    if (record.size() != static_cast<std::size_t>(kRecordLength))
        throw std::logic_error("wage file: a record of " + std::to_string(record.size()) + " characters");
    if (!file_) OpenNextFile();
    Write(record);
    Write(RecordEnd(state_));
    bytes_ += kCountedRecordBytes;
    CheckFileSize();
}

std::string WageFileWriter::CloseFile(std::string_view finalRecord) {
    if (!file_) throw std::logic_error("wage file: nothing written to close");
    Write(finalRecord);
    Write(RecordEnd(state_));
    bytes_ += kCountedRecordBytes;  // counted, but nothing follows RF: no empty file is opened
    if (std::fflush(file_) != 0) throw Efw2FileError("Cannot write " + FileName(number_) + ": " + Why());
    CloseCurrent();
    namespace fs = std::filesystem;
    for (int n = 1; n <= number_; ++n) {
        std::error_code ec;
        fs::rename(FileName(n) + ".part", FileName(n), ec);
        if (ec) throw Efw2FileError("Cannot rename " + FileName(n) + ".part: " + ec.message());
        renamed_ = n;
    }
    // A longer earlier run's files would read as part of this one.
    for (int n = number_ + 1;; ++n) {
        std::error_code ec;
        if (!fs::remove(FileName(n), ec)) break;
    }
    done_ = true;
    if (number_ > 1)
        return "Multiple output files have been created.\nThey are sequentially numbered files from:\n" + FileName(1) +
               "\nthru\n" + FileName(number_);
    return "Output file " + FileName(1) + " created.";
}

void WageFileWriter::Abandon() noexcept {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    for (int n = 1; n <= number_; ++n) {
        std::error_code ec;
        std::filesystem::remove(FileName(n) + ".part", ec);
        if (n <= renamed_) std::filesystem::remove(FileName(n), ec);
    }
    done_ = true;
}

}  // namespace vosk::efw2
