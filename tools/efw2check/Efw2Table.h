// The wage file's field table, read from its data file (efw2-fields.tsv, compiled in): one row a
// field of each record, with the field's positions, kind, whether it is required, whom it applies
// to, the tax years it holds for and the publication's section. The loader refuses a table that
// does not cover each record of each year exactly once, a kind it does not know and a total that
// names no money field, so a slip in the table cannot let a fault through.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vosk::efw2check {

inline constexpr int kRecordLength = 512;

enum class Kind {
    Const,          // the record identifier: `param`
    Blank,          // blanks only
    Alnum,          // upper case, left-justified, blank-filled
    Free,           // upper case, keyboard characters in any arrangement
    Printable,      // keyboard characters, any case, any arrangement
    Email,          // an e-mail address, any case
    Phone,          // digits, left-justified, blank-filled
    UserId,         // eight characters, upper case, no blanks
    Vendor,         // four digits when the software code is 99, else blanks
    Wfid,           // six characters when the resub indicator is 1, else blanks
    Ein,            // nine digits; `param`: submitter, employer, agent, other
    Ssn,            // nine digits, zeros when not known
    Year,           // four digits
    Code,           // one of `values` ("" in it: a blank field)
    State,          // a postal abbreviation of the set STATES, or blank; `param`: the address
    Zip,            // five digits or blank; `param`: the address
    Zip4,           // four digits or blank
    Country,        // two letters or blank; `param`: the address
    DigitsOrBlank,  // digits, or blanks
    Money,          // digits only (cents)
    Total,          // money, the sum of the field of `totalOf` at `totalAt`
    StateTotal,     // money, the sum of the RS field at `totalAt`
    Count,          // digits only; `param`: RW, RO or RW-file
};

struct FieldRule {
    std::string record;   // "RA" ... "RF"
    std::string variant;  // "" for the federal record, else the state ("PA") whose record it is
    int start = 0, end = 0;
    std::string name;
    Kind kind = Kind::Blank;
    std::string param;                // see Kind
    std::set<std::string> values;     // Code: the values allowed ("" a blank field)
    std::string totalOf;              // Total: "RW" or "RO"
    int totalAt = 0;                  // Total, StateTotal: the start of the field summed
    int requiredFrom = 0;             // 0: never required; else the first tax year it is required
    std::set<std::string> applies;    // money: jurisdictions ("domestic", "P", "V", ...); empty: all
    bool federalOnly = false;         // in a state's own file the field is read as printable
    int yearFrom = 0, yearTo = 0;
    std::string section;
    int line = 0;                     // the row's line in the data file

    int width() const { return end - start + 1; }
    bool RequiredIn(int year) const { return requiredFrom && year >= requiredFrom; }
};

// A fault of the data file: its name, line and what is wrong.
class TableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FieldTable {
public:
    // Reads a table from its text; `name` is used in errors. Throws TableError.
    static FieldTable Parse(std::string_view text, const std::string& name);

    // The fields of `record` (variant "" or a state) for `year`, in position order; empty when the
    // table has no such record for that year.
    std::vector<const FieldRule*> Fields(std::string_view record, std::string_view variant, int year) const;
    // The field of `record` (federal) starting at `start` in `year`; nullptr when there is none.
    const FieldRule* At(std::string_view record, int start, int year) const;
    // Whether the table holds the year's layout, and the first and last year it holds.
    bool HoldsYear(int year) const;
    int FirstYear() const { return firstYear_; }
    int LastYear() const { return lastYear_; }
    bool HasVariant(std::string_view record, std::string_view variant) const;
    const std::vector<FieldRule>& rules() const { return rules_; }

private:
    std::vector<FieldRule> rules_;
    int firstYear_ = 0, lastYear_ = 0;
};

// The table compiled in from efw2-fields.tsv (parsed once).
const FieldTable& BuiltInTable();

// The tax-year figures compiled in from efw2-years.tsv: the minimum household covered wages in
// cents by year.
const std::map<int, long long>& HouseholdMinimums();

// Parses the years file's text; `name` for errors. Throws TableError.
std::map<int, long long> ParseYears(std::string_view text, const std::string& name);

// Dollars with an optional two-place fraction ("2700.00") as cents; -1 when not such a figure.
long long ParseCents(std::string_view dollars);

}  // namespace vosk::efw2check
