// The layout tables of the state wage files: one table per state (layouts/<ST>.tsv, compiled into
// the library), read once per process and checked, then run by the engine (engine.h).
//
// A table says how long its records are, how they are handed over, which records each call of
// the writer makes and from which values, and which counts and sums it keeps. README.md describes
// the format. Loading fails, naming the table and its line, when a record's fields do not cover
// its length exactly (from 1, contiguous, no overlap), when a name is not known, or when a value
// is read where it does not exist (an employee's value outside the employee's records).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vosk::statewage {

enum class Type { Text, Number, Date };
// The writer calls, in the order the quarterly driver makes them.
enum class Phase { FileHeader, CompanyHeader, Detail, CompanyTrailer, FileTrailer };
// The outside objects a value is read from.
enum class Scope { Company, Tax, Prep, Detail };

struct FunctionEntry;

// A value a field, a sum or a condition is made of.
struct Node {
    enum class Kind {
        Member,        // scope + index: a member of the company, tax record, preparer or employee
        PrepItem,      // index 1-3: StateValue1-3 of the table's preparer item
        EmployerName,  // the tax record's NameOverride, else the company's Name
        EmployerFein,  // the digits of the company's FederalId
        Account,       // the state account number the company header prepared
        Ssn,           // the standard SSN rule
        Zip5,          // the first five digits of the ZIP code of the record's subject
        ZipExt,        // its four-digit extension, as the field's width shows it
        Period,        // the period end: a date, or a text with `text` its format
        Today,         // today on the process clock: a date, or a text with `text` its format
        Quarter,       // 1 to 4
        State,         // the state abbreviation (first two characters of the tax code)
        TaxCode,       // the tax code given to the writer
        Fallback,      // 1 when the company's tax record was found under the table's fallback key
        Sum,           // index: a count or sum the table keeps
        Literal,       // `number` (Number) or `text` (Text)
        Fips,          // NumericState(args[0])
        Digits,        // the digits of args[0]
        Join,          // args joined by one blank each
        Upper,         // args[0] in capitals
        AnyPositive,   // 1 when any of args is greater than 0
        Compare,       // args[0] `text` number: = != < <= > >=
        Named,         // fn: a named function of the state
    };
    Kind kind = Kind::Literal;
    Type type = Type::Text;
    Scope scope = Scope::Company;
    int index = 0;
    std::string text;
    double number = 0;
    std::vector<Node> args;
    const FunctionEntry* function = nullptr;
};

enum class FieldKind { Text, Num, Digits, Lit, Blank, Date };

struct Field {
    int from = 0, to = 0;  // 1-based positions, both included
    FieldKind kind = FieldKind::Blank;
    Node source;
    std::string literal;  // Lit: the text; Date: the format
    bool times100 = false, round2 = false;
    int Width() const { return to - from + 1; }
};

struct Add {
    int slot = 0;
    Node source;
    std::optional<Node> condition;
};

struct Record {
    std::string id;
    Phase phase = Phase::Detail;
    std::optional<Node> condition;
    bool buffer = false;  // held until the company's end
    bool lead = false;    // a company trailer record the held records follow
    bool noEnd = false;   // handed over without a line end
    bool master = false;  // a line of the driver's master transmittal, not of the data file
    int length = 0;
    std::vector<std::string> resets;  // scopes whose sums go back to 0 after the record
    std::vector<Field> fields;
    std::vector<Add> adds;  // run after the record is handed over, only when it was
    int line = 0;
};

// A count or sum: `scope.name`. Scope "file" keeps it for the whole file; any other scope goes
// back to 0 at each company header (and at a record's `reset` of that scope).
struct Sum {
    std::string name, scope;
    bool file = false;
};

struct Layout {
    std::string state;
    int length = 0;
    bool noEnd = false;          // every record without a line end (sink noend)
    std::string fallback;        // a second tax code key tried when the first finds no record
    bool progress = false;       // the writer answers ISetProgress; warnings go to the progress object
    bool errorInfoOwn = false;   // ISupportErrorInfo answers S_OK only for IQtrWage
    std::string prepItem;        // the preparer's item of the state (prep <item>)
    bool prepPerCompany = false; // looked up at every company header, else once at the file header
    bool bufferLineFeed = true;  // held records go in one text joined by line feeds, else one a call
    std::optional<Node> account; // the account number as the state needs it (default: its digits)
    std::vector<Record> records;
    std::vector<Sum> sums;
};

class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and checks a table; LayoutError names the state, the line and what is wrong.
Layout ParseLayout(const std::string& state, std::string_view text);

// The compiled-in table of a state, read and checked once per process (LayoutError as above; a
// state without a table is one too).
const Layout& LayoutOf(const std::string& state);
// The states whose tables are compiled in, and a table's text (empty when none).
std::vector<std::string> LayoutStates();
std::string_view LayoutText(const std::string& state);

// The members of the employee's wage record by name: their index and type (false when unknown).
bool DetailMember(std::string_view name, int* index, Type* type);
const char* DetailMemberName(int index);
int DetailMemberCount();
// The outside members (members.inc): index within the scope, type; false when unknown.
bool OutsideMember(Scope scope, std::string_view name, int* index, Type* type);
const char* OutsideMemberName(Scope scope, int index);
int OutsideMemberCount(Scope scope);

}  // namespace vosk::statewage
