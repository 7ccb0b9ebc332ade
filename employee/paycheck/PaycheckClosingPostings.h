// What the closing stages of a calculation changed on records that outlive the paycheck's lines:
// the employee's fringe benefit, deduction and insurance records (goal balances, arrears, dates,
// plan types) and the employee's cached to-date totals. The paycheck keeps the list while it is
// calculated and not yet stored. When it is calculated again (its lines reverted), or its
// calculation fails after those stages, the changes are given back, so that the next calculation
// sees the records as the first one did; once the check is committed they stand.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/comdef.h"

namespace vosk::paycheck {

class ClosingPostings {
public:
    // The values of some fields of a record, read before a stage changes them.
    struct Watch {
        _com_ptr_t<IKVTEntity> record;
        std::vector<std::pair<const char*, _variant_t>> before;
    };

    // Reads `fields` of `record` (names that live as long as the program); a field the record does
    // not answer is not watched.
    static Watch Before(IKVTEntity* record, std::initializer_list<const char*> fields);
    // Notes each watched field whose value the stage changed.
    void After(const Watch& watch);
    // Notes a field the stage wrote itself: `before` is what it held, `after` what it holds now.
    void Note(IKVTEntity* record, const char* field, const _variant_t& before, const _variant_t& after);
    // The same for a real written over a real (the to-date postings, about a hundred a paycheck):
    // kept as the two numbers, given back as reals, without a VARIANT copied for each.
    void Note(IKVTEntity* record, const char* field, double before, double after);

    // Room for `more` notes beyond those held, so that a stage noting many (the to-date postings)
    // does not move the held ones as the list grows.
    void Reserve(std::size_t more) { changes_.reserve(changes_.size() + more); }

    // Gives every noted change back, the last first, and forgets them all. A field that still
    // holds what the stage left gets its earlier value again. A number that moved since (another
    // check of the employee added to the same total) loses only what the stage added. Any other
    // field that moved since keeps its new value. A record that refuses the write keeps its value.
    void TakeBack();
    // The changes stand (the check is stored): nothing is given back.
    void Forget() { changes_.clear(); }
    bool Empty() const { return changes_.empty(); }

private:
    struct Change {
        _com_ptr_t<IKVTEntity> record;
        const char* field;
        _variant_t before, after;  // empty for a change noted as reals
        bool reals = false;
        double beforeReal = 0, afterReal = 0;
    };
    std::vector<Change> changes_;
};

}  // namespace vosk::paycheck
