// The layout tables of the state wage files: one table per state (layouts/<ST>.tsv, compiled into
// the library), read once per process and checked, then run by the engine (engine.h).
//
// A table says how long its records are, how they are handed over, which records each call of
// the writer makes and from which values, and which counts and sums it keeps (the format below).
// Loading fails, naming the table and its line, when a record's fields do not cover
// its length exactly (from 1, contiguous, no overlap), when a name is not known, or when a value
// is read where it does not exist (an employee's value outside the employee's records).
//
// The format.
//
// Tab-separated lines; # starts a comment line. Header lines:
//   length N: every record's length (a record may say length N of its own; a table of text records
//       alone has none)
//   sink line / sink noend: records handed over with a line end (WriteRecord) or without
//   fallback KEY: a second tax code key tried when the first finds no record (CA, NY, OR)
//   progress: the writer answers ISetProgress (FL, NJ, VA)
//   errorinfo qtrwage: ISupportErrorInfo for IQtrWage alone (IL)
//   prep ITEM [company] [quiet]: the preparer's item of the state (Taxes.ItemByKey), at the file
//       header or each company header; when missing the two warnings "Preparer information for
//       ITEM is not populated, file will be invalid." and "See knowledge base article [1137] for
//       more information." (none when quiet: MD)
//   buffer lf / buffer lines: held records go in one text joined by line feeds, or one a call
//   account SOURCE: the account number as the state keeps it
//   encoding utf-8: records are handed over in UTF-8 (the XML documents; the texts inside are
//       Windows-1252)
//   file company SOURCE / file whole SOURCE: the records marked file go to a file of the writer's
//       own named SOURCE: one a company (Georgia), or one for the whole file (Maryland's
//       contribution file)
//   warn WHEN [if PREDICATE] TEXT: a warning at the start of that call, TEXT written as a line's
//       is
//
// record ID WHEN [if PREDICATE] [buffer] [lead] [noend] [master] [file] [text] [each LIST] [length
// N] [reset SCOPE]: WHEN is file-header, company-header, detail, company-trailer or file-trailer;
// records of one call are written in the table's order. buffer holds the record to the company's
// end; a company-trailer record marked lead is handed over with the held records after it (else
// they go first, at the company trailer). master hands the record to the driver's master
// transmittal (WriteToMasterTransmittal) instead of the data file; file hands it to the writer's
// own file (held records go where the record they follow goes). each liabilities("CODE", "TYPE")
// writes the record once for each of the company's liabilities of the quarter of that tax code and
// transaction type, in the system's order, its fields reading item.date and item.amount (ME's
// "R"). reset SCOPE sets the sums of that scope to 0 after the record.
//
// A writer's own file is written as the driver writes its data file (CR LF after every record and
// for every line feed in one) under its name and ".part", in its folder (made when missing), and
// takes its name at the company's trailer (a whole file's at the file trailer, never when the
// writer is released), its bytes on the disk before the rename and its folder's entry after: a
// company or a run that fails leaves no file, and a file that cannot be made fails the company
// header (the file header) with "Company C: the wage file PATH cannot be created: …".
//
// A text record has no fixed length: its lines follow it, line INDENT TEXT [if PREDICATE], each
// its leading blanks and its text, left out when its condition fails, and they go over in one text
// joined by line feeds. In TEXT a value stands in braces with what is done to it after bars:
// {detail.QSUIWages|%.2f|left 15}, {employer.name|left 57|xml}. A number needs its format (%.2f,
// %.5f, %d: fmt, the one rounding rule); left N keeps a text's first N characters, and a number
// longer than N fails the call naming the table line ("… table line 44 of record Employee: the
// value 10000000000.00 does not fit in 11 characters."), never cut; pad N cuts or fills with
// blanks to N; xml writes & " ' < > as entities, after the cut.
//
// A field: FROM TO KIND [SOURCE] [OPTIONS]. Kinds: text (ULEFT), num (RIGHT: the nearest whole
// number, halves away from zero, zero-filled; x100 for cents, round2 rounds to the cent first),
// digits (zeros on the left to the width, then cut to it), lit TEXT, blank, date:FORMAT (a date
// formatted; a missing date is zeros of the field's width), rtext (a text right-justified: blanks
// on the left to the width, then its first characters). The fields of a record must cover 1 to its
// length exactly.
//
// add SCOPE.NAME SOURCE [if PREDICATE], under a record: added when that record is written. Scope
// file is never reset; any other goes to 0 at each company header (and at reset). tally SCOPE.NAME
// KEY [if PREDICATE] counts the key's text once more (TX's counties), scoped likewise;
// top("SCOPE.NAME") is the key counted most often, the empty key left out and of keys counted as
// often the one counted first ("" when none), topcount("SCOPE.NAME") its count.
//
// Field options after the value: x100, round2, point (a number field in dollars and cents with its
// decimal point, zero-filled: VT's "0001234.50"; a negative amount is zeros with the point and a
// warning, one too wide fails the file), and if PREDICATE (blanks when it does not hold: VT's
// hours and rate of a salaried employee).
//
// Sources: company.*, tax.* (tax.Rate in force on the period end), prep.* (members.inc),
// prep.item.1–3, detail.* (the wage record's properties), employer.name (the tax's NameOverride,
// else the company's Name), employer.fein (the digits of FederalId), account, ssn (the standard
// SSN rule), zip.5 and zip.ext (of the record's subject: the employee in employee records, the
// company in company records, the preparer in file records: five digits and the four-digit
// extension taken from the digits, a stored "12345-6789" and nine bare digits alike; a
// five-character extension field shows "-6789", a four-character one "6789"), period /
// period:FORMAT, today / today:FORMAT (the process clock), quarter, state, taxcode, fallback.used
// (1 when the tax record was found under the fallback key), a sum SCOPE.NAME, a number or a
// "quoted text", fips(x), digits(x), upper(x), join(a, b, …) (one blank between), concat(a, b, …)
// (nothing between), either(a, b, …) (the first that is not empty), left(x, N) (its first N
// characters), trim(x) (without leading and trailing blanks), choose(condition, a, b) (of a date
// and a number, 0 for no date, a date), anypositive(a, b, …), alnum(x) (its ASCII letters and
// digits), contains(x, "TEXT") (1 or 0), the numbers sum(a, b, …), minus(a, b), times(a, b, …),
// min(a, b, …), round2(x), round0(x) (whole dollars), now / now:FORMAT (the process clock's date
// and time), the outside values rate("KEY") (the rate on the period end of the company's tax
// record under KEY, "DCAST"; 0 when it has none or it cannot be read), hastax("KEY") (1 when the
// company has that record, else 0), tax("KEY", "Member") (a text of that record, empty when it has
// none: ME's withholding account), liabilities("TAXCODE", "TYPE") (the sum of the company's tax
// liabilities of the quarter, IKVTSystem::TaxLiabilities with the company's code quoted),
// folder("ROLE") (the folder of the system's FileLocations, ending with "/"), ownfile (the
// writer's own file), qtd("TYPE", "CODE") and taxflat("CODE") (the employee found by the wage
// record's SSN, IKVTCompany::EmployeeBySSN: its quarter-to-date amount, the flat amount of its
// tax's table to the cent; 0 when either cannot be had), rows("PROCEDURE", key) (column 1 of the
// row keyed by the key's digits of what the database procedure answers for the company and the
// quarter, called as {call PROCEDURE('first day', 'period end', 'company')} once a company; a
// procedure that fails is the company's warning "Company C: PROCEDURE could not be run: …; its
// employees are written without its values." and answers no row: NJ's base weeks), and fn:NAME.
// Predicates: a value (non-zero, non-empty), VALUE OP NUMBER (= != < <= > >=) or TEXT = "TEXT" /
// != (letter case counts). Employee values exist only in employee records, the company's only
// between its header and its trailer: a table reading them elsewhere is refused.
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
        Concat,        // args joined with nothing between
        Either,        // the first of args that is not empty
        Choose,        // args[1] when args[0] holds, else args[2]
        Arith,         // `text` sum, minus, times or round2 of args
        OtherRate,     // the rate of the company's tax record under the key `text` (0 when none)
        Liabilities,   // the company's liabilities of the quarter: tax code `text`, type args[0]
        Folder,        // the path of the system's folder of the role `text`
        OwnFile,       // the full name of the company's own file
        Qtd,           // the employee's quarter-to-date amount of type `text`, code args[0]
        TaxFlat,       // the flat amount of the employee's tax `text` on the period end
        Now,           // the date and time on the process clock: a date, or a text of format `text`
        TextCompare,   // args[0] `text` args[1]: = or != of two texts, letter case counting
        Alnum,         // the ASCII letters and digits of args[0]
        Contains,      // 1 when args[0] holds the text `text`
        OtherTax,      // the text member `index` of the company's tax record under the key `text`
        ProcRow,       // column 1 of the row keyed by args[0]'s digits of the company's procedure `text`
        Item,          // the date (index 0) or amount (index 1) of the item an `each` record is written for
        HasTax,        // 1 when the company has a tax record under the key `text` in force on the period end
        Top,           // the key of the tally `index` counted most often (not the empty key), "" when none
        TopCount,      // how often that key was counted (0 when none)
        Left,          // the first `index` characters of args[0]
        Trim,          // args[0] without its leading and trailing blanks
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

enum class FieldKind { Text, RText, Num, Digits, Lit, Blank, Date };

struct Field {
    int from = 0, to = 0;  // 1-based positions, both included
    FieldKind kind = FieldKind::Blank;
    Node source;
    std::string literal;  // Lit: the text; Date: the format
    bool times100 = false, round2 = false;
    bool point = false;              // Num: two decimals after a point, zero-filled on the left
    std::optional<Node> condition;   // blanks when it does not hold
    int Width() const { return to - from + 1; }
};

// A piece of a text record's line: a fixed text, or a value with what is done to it.
struct Piece {
    std::string literal;        // when there is no value
    std::optional<Node> value;
    int places = -1;            // a number's decimals (its format "%.2f", "%d")
    int left = 0;               // its first N characters (0: all); a number longer fails the file
    int pad = 0;                // cut or blank-filled to exactly N characters
    bool xml = false;           // & " ' < > written as XML's entities (after the cut)
};

// A line of a text record: its leading blanks and its pieces, written when its condition holds.
struct Line {
    int indent = 0;
    std::vector<Piece> pieces;
    std::optional<Node> condition;
    int line = 0;  // of the table
};

struct Add {
    int slot = 0;
    Node source;
    std::optional<Node> condition;
};

// A count kept by a key (`tally SCOPE.NAME KEY`): the key's text counted once more.
struct Count {
    int slot = 0;
    Node key;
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
    bool toFile = false;  // a record of the company's own file, not of the driver's data file
    bool text = false;    // lines of no fixed length (`lines`), not positioned fields
    std::optional<Node> each;  // written once for each item of this list (`item.*`), in its order
    int length = 0;
    std::vector<std::string> resets;  // scopes whose sums go back to 0 after the record
    std::vector<Field> fields;
    std::vector<Add> adds;  // run after the record is handed over, only when it was
    std::vector<Count> counts;  // likewise
    std::vector<Line> lines;
    int line = 0;
};

// A warning given at the start of a call when its condition holds.
struct Warn {
    Phase phase = Phase::FileHeader;
    std::optional<Node> condition;
    Line text;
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
    bool prepQuiet = false;      // a missing item is no warning (prep ITEM quiet)
    bool bufferLineFeed = true;  // held records go in one text joined by line feeds, else one a call
    std::optional<Node> account; // the account number as the state needs it (default: its digits)
    bool utf8 = false;           // records handed over in UTF-8 (the texts inside are Windows-1252)
    std::optional<Node> companyFile;  // the name of each company's own file (file company ...)
    bool ownFileWhole = false;        // one own file for the whole file instead (file whole ...)
    std::vector<Record> records;
    std::vector<Warn> warnings;
    std::vector<Sum> sums;
    std::vector<Sum> tallies;  // counts kept by a key, scoped as the sums are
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
