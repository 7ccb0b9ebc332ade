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

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // A pair as asked: its keys as given, compared as the stored form of Key() without making it.
    struct Pair {
        std::u16string_view det, code;
    };
    // Hash and equality of the stored keys and of pairs as asked, alike for a pair and its key.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view key) const;
        std::size_t operator()(const std::u16string& key) const { return (*this)(std::u16string_view(key)); }
        std::size_t operator()(const Pair& pair) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const std::u16string& a, const std::u16string& b) const { return a == b; }
        bool operator()(const Pair& a, const std::u16string& b) const;
        bool operator()(const std::u16string& a, const Pair& b) const { return (*this)(b, a); }
    };
    struct Entry {
        _com_ptr_t<IKVTCollection> collection;
        CEToDateCollection* own = nullptr;  // the collection when it is an employee's own, else null
        LONG count = -1;  // the count the index was made at; -1: to be made
        std::unordered_map<std::u16string, _com_ptr_t<IKVTEntity>, KeyHash, KeyEqual> records;
        // Zero records of an employee's own collection, as made, that later ones are copied from.
        std::shared_ptr<ToDateZeroPatterns> zeroPatterns;  // made at the first
    };
    static std::u16string Key(std::u16string_view det, std::u16string_view code);
    static HRESULT Build(Entry& entry);
    static HRESULT CountOf(const Entry& entry, LONG* count);
    static ToDateZeroPatterns* Patterns(Entry& entry);
    // The entry of `totals`, made when there is none, with its index made again when the
    // collection's count moved (count -1 when it could not be made).
    HRESULT EntryOf(IKVTCollection* totals, Entry** entry);

    std::vector<Entry> entries_;  // a paycheck reads a handful of collections
};

}  // namespace vosk::paycheck
