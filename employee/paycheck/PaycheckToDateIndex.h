// The to-date records a paycheck reads and posts, found by kind and code without walking the
// collection: the stages ask the same few to-date collections (year, quarter, month, day) for a
// record dozens of times per paycheck, and a collection's own lookup compares each candidate's
// keys through the record's interface.
//
// An index answers as the collection's ItemByKey2 does: the first record in the collection's order
// whose key and second key match (trailing blanks and letter case not counted). It is made again
// when the collection's count has changed other than by the lookups that went through it. A pair
// the index does not know is asked of the collection itself, which makes the record it lacks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/comdef.h"

class CEToDateCollection;
struct ToDateZeroPatterns;

namespace vosk::paycheck {

class ToDateIndex {
public:
    // The record of (det, code) in `totals`, with a reference, as totals->get_ItemByKey2 answers.
    // *made (when given) tells whether the record is a zero record this call added for the pair.
    HRESULT Find(IKVTCollection* totals, BSTR det, BSTR code, IKVTEntity** out, bool* made = nullptr);
    // The same record when `totals` has one; when it is an employee's own to-date collection that
    // lacks the pair, null (S_FALSE) without the zero record Find would add to it. For a figure
    // read whose pair usually has no record (a tax's third-party twin): the zero record is made
    // only by a lookup that goes on to write it. Any other collection is asked as Find asks it.
    HRESULT Peek(IKVTCollection* totals, BSTR det, BSTR code, IKVTEntity** out);
    // Lets go of every collection and record.
    void Clear() { entries_.clear(); }

private:
    // The records of one collection by their keys as the collection compares them: both keys
    // without trailing blanks, ASCII letters in lower case. The stored keys lie side by side in
    // one text and their records in a table opened by hash, so a record added costs neither a
    // text nor a node of its own (a paycheck adds dozens of zero records to its collections).
    class Records {
    public:
        // The hash of a pair of keys (trailing blanks taken off already), in any letter case.
        static std::uint64_t Hash(std::u16string_view det, std::u16string_view code);
        void Clear();
        void Reserve(std::size_t n);
        // The record of the pair, null when none; `hash` is Hash(det, code).
        IKVTEntity* Find(std::uint64_t hash, std::u16string_view det, std::u16string_view code) const;
        // Adds the record of the pair unless the pair has one (the first of equal keys stays).
        void Add(std::uint64_t hash, std::u16string_view det, std::u16string_view code, IKVTEntity* record);
        // Adds the record of a pair the caller has just found missing (Find gave null), without
        // looking for it again.
        void AddNew(std::uint64_t hash, std::u16string_view det, std::u16string_view code, IKVTEntity* record);

    private:
        struct Slot {
            std::uint64_t hash;
            std::uint32_t at, detSize, codeSize;  // the stored keys' place in keys_
            _com_ptr_t<IKVTEntity> record;
        };
        bool Same(const Slot& slot, std::u16string_view det, std::u16string_view code) const;
        void Place(std::uint32_t slot);  // puts slots_[slot] into table_
        std::u16string keys_;
        std::vector<Slot> slots_;
        std::vector<std::uint32_t> table_;  // a slot's index plus one, 0 for none; a power of two long
    };
    struct Entry {
        _com_ptr_t<IKVTCollection> collection;
        CEToDateCollection* own = nullptr;  // the collection when it is an employee's own, else null
        LONG count = -1;  // the count the index was made at; -1: to be made
        Records records;
        // Zero records of an employee's own collection, as made, that later ones are copied from.
        std::shared_ptr<ToDateZeroPatterns> zeroPatterns;  // made at the first
    };
    static HRESULT Build(Entry& entry);
    static HRESULT CountOf(const Entry& entry, LONG* count);
    static ToDateZeroPatterns* Patterns(Entry& entry);
    // The entry of `totals`, made when there is none, with its index made again when the
    // collection's count moved (count -1 when it could not be made).
    HRESULT EntryOf(IKVTCollection* totals, Entry** entry);

    std::vector<Entry> entries_;  // a paycheck reads a handful of collections
};

}  // namespace vosk::paycheck
