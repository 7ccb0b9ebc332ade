#include "procpayroll/quarterly/wagefile/WageRecordFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/mfc/exceptions.h"
#include "procpayroll/quarterly/wagefile/QWageDetail.h"

namespace vosk::procpayroll::quarterly {

namespace {

CQWageDetail* Make(CComPtr<IQWageDetail>& held) {
    CComObject<CQWageDetail>* record = nullptr;
    HRESULT hr = CComObject<CQWageDetail>::CreateInstance(&record);
    if (FAILED(hr)) _com_issue_error(hr);
    held = record;
    return record;
}

}  // namespace

WageRecordFile::~WageRecordFile() {
    if (texts_ >= 0) ::close(texts_);
    if (amounts_ >= 0) ::close(amounts_);
}

void WageRecordFile::Fail(const std::string& name, const char* what, int error) const {
    throw WageRecordsError("the wage records' working file " + name + " " + what + ": " + std::strerror(error));
}

void WageRecordFile::Open() {
    auto make = [this](std::string& name, const std::string& wanted) {
        int fd = -1;
        if (!wanted.empty()) {
            name = wanted;
            // A killed run's file of this name goes first; a link is removed, never followed.
            if (::unlink(name.c_str()) != 0 && errno != ENOENT)
                Fail(name, "left by an earlier run could not be removed", errno);
            fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } else {
            const char* folder = std::getenv("TMPDIR");
            name = std::string(folder && *folder ? folder : "/tmp") + "/vosk-wages-XXXXXX";
            fd = ::mkostemp(name.data(), O_CLOEXEC);
        }
        if (fd < 0) Fail(name, "could not be made", errno);
        ::unlink(name.c_str());
        return fd;
    };
    const std::string wanted = name_.GetString();
    texts_ = make(textsName_, wanted);
    amounts_ = make(amountsName_, wanted.empty() ? wanted : wanted + ".amounts");
    slots_.resize(kSlots);
    blocks_.resize(kBlocks);
}

void WageRecordFile::WriteAt(int fd, const std::string& name, uint64_t offset, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(name, "could not hold the records whole", n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
}

size_t WageRecordFile::ReadAt(int fd, const std::string& name, uint64_t offset, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(name, "could not be read back", errno);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void WageRecordFile::WriteBlock(Block& block) {
    if (block.block == SIZE_MAX || !block.dirty) return;
    const size_t first = block.block * kBlockRecords;
    const size_t records = std::min(kBlockRecords, places_.size() - first);
    WriteAt(amounts_, amountsName_, uint64_t(first) * CQWageDetail::kNumbersSize, block.bytes.data(),
            records * CQWageDetail::kNumbersSize);
    block.dirty = false;
}

char* WageRecordFile::AmountsOf(uint32_t amounts) {
    const size_t number = amounts / kBlockRecords;
    Block& block = blocks_[number % kBlocks];
    if (block.block != number) {
        WriteBlock(block);
        block.bytes.assign(kBlockRecords * CQWageDetail::kNumbersSize, 0);
        // A block past what was written reads as zeros: its records are being made.
        ReadAt(amounts_, amountsName_, uint64_t(number) * kBlockRecords * CQWageDetail::kNumbersSize,
               block.bytes.data(), block.bytes.size());
        block.block = number;
    }
    block.dirty = true;
    return block.bytes.data() + (amounts % kBlockRecords) * CQWageDetail::kNumbersSize;
}

void WageRecordFile::Evict(Slot& slot) {
    if (slot.record == SIZE_MAX) return;
    Place& place = places_[slot.record];
    if (slot.fresh) {
        slot.detail->SaveFixed(bytes_);
        WriteAt(texts_, textsName_, end_, bytes_.data(), bytes_.size());
        place.offset = end_;
        place.size = static_cast<uint32_t>(bytes_.size());
        end_ += bytes_.size();
    }
    slot.detail->SaveNumbers(AmountsOf(place.amounts));
    if (slot.fresh) slot.detail->Clear();
    slot.fresh = false;
    slot.record = SIZE_MAX;
}

WageRecordFile::Slot& WageRecordFile::SlotOf(size_t i) {
    Slot& slot = slots_[i % kSlots];
    if (!slot.detail) slot.detail = Make(slot.held);
    return slot;
}

void WageRecordFile::FlushAll() {
    if (flushed_) return;
    for (Slot& slot : slots_) Evict(slot);
    for (Block& block : blocks_) WriteBlock(block);
    flushed_ = true;
}

IQWageDetail* WageRecordFile::New() {
    if (texts_ < 0) Open();
    const size_t i = places_.size();
    flushed_ = false;
    Slot& slot = SlotOf(i);
    Evict(slot);
    places_.emplace_back();
    places_.back().amounts = static_cast<uint32_t>(i);
    slot.detail->Clear();
    slot.record = i;
    slot.fresh = true;
    return slot.held;
}

IQWageDetail* WageRecordFile::Live(size_t i) {
    Slot& slot = SlotOf(i);
    flushed_ = false;
    if (slot.record == i) return slot.held;
    Evict(slot);
    slot.detail->LoadNumbers(AmountsOf(places_[i].amounts));
    slot.record = i;
    return slot.held;
}

CComPtr<IQWageDetail> WageRecordFile::Copy(size_t i) {
    CComPtr<IQWageDetail> held;
    if (texts_ < 0) return held;
    FlushAll();
    const Place& place = places_[i];
    CQWageDetail* detail = Make(held);
    bytes_.resize(place.size);
    if (ReadAt(texts_, textsName_, place.offset, bytes_.data(), place.size) != place.size ||
        !detail->LoadFixed(bytes_.data(), bytes_.size()))
        Fail(textsName_, "gave back a record it was not given", EIO);
    std::string numbers(CQWageDetail::kNumbersSize, '\0');
    if (ReadAt(amounts_, amountsName_, uint64_t(place.amounts) * CQWageDetail::kNumbersSize, numbers.data(),
               numbers.size()) != numbers.size())
        Fail(amountsName_, "gave back a record it was not given", EIO);
    detail->LoadNumbers(numbers.data());
    return held;
}

void WageRecordFile::Reorder(const std::vector<size_t>& order) {
    if (texts_ < 0) return;
    FlushAll();
    std::vector<Place> places;
    places.reserve(order.size());
    for (size_t i : order) places.push_back(places_[i]);
    places_.swap(places);
}

}  // namespace vosk::procpayroll::quarterly
