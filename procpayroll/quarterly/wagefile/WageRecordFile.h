// The wage detail records of a run kept in working files rather than in memory, so that a run's
// memory stays the same whatever the number of employees it files.
//
// A record has two parts: what is set when it is made (its texts and dates), written once to the
// texts file when the record leaves the cache, and its amounts and flags, which the gathering goes
// on adding to, in fixed places of the amounts file (read and written a block of records at a
// time). A record is made and changed through a small cache of live records, a slot for each
// record number modulo the cache's size: the gathering reads each procedure's rows in employee ID
// order, the order the records were made in, so the blocks are taken in order too. A record taken
// back to change (Live) carries its amounts and flags only: its texts are not read. What stays in
// memory is each record's place in the two files.
//
// The files are made with the first record, at the name given and that name with ".amounts" (the
// files of those names a killed run left are removed first), or under unique names in the
// temporary folder; their names are removed as soon as they are open, so they go when the run
// ends, however it ends. A file that cannot be made, a short or failed write (a full disk) and a
// record that cannot be read back raise WageRecordsError naming the file and the cause.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/atl/atlcomcli.h"
#include "platform/mfc/cstring.h"
#include "procpayroll/idl/VoskProcPayroll.h"

class CQWageDetail;

namespace vosk::procpayroll::quarterly {

// The records could not be kept whole: the run that gathered them cannot file them.
class WageRecordsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WageRecordFile {
public:
    WageRecordFile() = default;
    ~WageRecordFile();
    WageRecordFile(const WageRecordFile&) = delete;
    WageRecordFile& operator=(const WageRecordFile&) = delete;

    // The texts file's name, before the first record (empty: unique names in the temporary folder).
    void SetName(const CString& path) { name_ = path; }

    size_t Size() const { return places_.size(); }
    // A new empty record, numbered Size() before the call. It and every record Live answers stay
    // valid until the next New or Live call.
    IQWageDetail* New();
    // Record `i` to add to: its amounts and flags (its texts and dates read null and 0; changing
    // them changes nothing kept).
    IQWageDetail* Live(size_t i);
    // A copy of record `i`, whole, for the caller alone: changing it changes nothing kept.
    CComPtr<IQWageDetail> Copy(size_t i);
    // The records renumbered: the one numbered `order[k]` becomes number k.
    void Reorder(const std::vector<size_t>& order);

private:
    struct Place {
        uint64_t offset = 0;  // of the texts and dates in the texts file
        uint32_t size = 0;    // 0 until they are written
        uint32_t amounts = 0; // the record's place in the amounts file
    };
    struct Slot {
        size_t record = SIZE_MAX;
        bool fresh = false;  // made and not yet written: its texts and dates are its own
        CQWageDetail* detail = nullptr;
        CComPtr<IQWageDetail> held;
    };
    struct Block {
        size_t block = SIZE_MAX;
        bool dirty = false;
        std::vector<char> bytes;
    };
    static constexpr size_t kSlots = 256;
    static constexpr size_t kBlocks = 8;
    static constexpr size_t kBlockRecords = 256;

    Slot& SlotOf(size_t i);
    void Open();
    void Evict(Slot& slot);
    void FlushAll();
    char* AmountsOf(uint32_t amounts);
    void WriteBlock(Block& block);
    void WriteAt(int fd, const std::string& name, uint64_t offset, const char* data, size_t size);
    size_t ReadAt(int fd, const std::string& name, uint64_t offset, char* data, size_t size);
    [[noreturn]] void Fail(const std::string& name, const char* what, int error) const;

    CString name_;
    std::string textsName_, amountsName_;  // the names the files were made under, for messages
    int texts_ = -1, amounts_ = -1;
    uint64_t end_ = 0;
    bool flushed_ = true;  // nothing in the cache that the files do not hold
    std::vector<Place> places_;
    std::vector<Slot> slots_;
    std::vector<Block> blocks_;
    std::string bytes_;  // a record's texts and dates, kept to spare an allocation a record
};

}  // namespace vosk::procpayroll::quarterly
