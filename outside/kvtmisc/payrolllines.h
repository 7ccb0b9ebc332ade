// The lines of a payroll's paychecks, read by a payroll step for all of them at once and lent,
// while a Scope of it lives, to the code that runs on that thread: the accrual engine takes a
// paycheck's code sums from here instead of loading the paycheck's own lines. The step and the
// engine live in two servers; this library is what both link.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace vosk::kvtmisc {

class PayrollLines {
public:
    struct Line {
        std::string det, code;
        double hours = 0, amount = 0;
        bool dropped = false;  // transaction type "X"
    };
    // Rows are added in the order the paycheck itself loads its lines, so sums add in that order.
    void Add(const std::string& paycheck, Line line) { lines_[Key(paycheck)].push_back(std::move(line)); }
    // The lines of the paycheck with that identity; null when it was not read.
    const std::vector<Line>* Of(const std::string& paycheck) const;
    std::size_t Paychecks() const { return lines_.size(); }
    // An identity as compared here: without braces or blanks, letters in upper case.
    static std::string Key(const std::string& identity);

    // Lends `lines` to the code of this thread until it ends.
    class Scope {
    public:
        explicit Scope(const PayrollLines* lines);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const PayrollLines* previous_;
    };
    // The lines lent to this thread, or null.
    static const PayrollLines* Current();

private:
    std::unordered_map<std::string, std::vector<Line>> lines_;
};

}  // namespace vosk::kvtmisc
