// The wage file's record layouts, declared once as data, and the one routine that turns values
// into a 512-character record.
//
// Every record variant is a table of fields: position (1-based), width, kind and the name of the
// value it takes (its source). A constant field carries its text, a blank field blanks and a zeros
// field zeros; a text field is folded to printable characters (outside/kvtmisc/textfold.h: no
// control character or line break ever reaches a record), cut to its width, left-justified and
// blank-filled; an exact field
// (an EIN, a year, a code) must fill its width to the character; a money field is dollars written
// as whole cents, right-justified and zero-filled; a count field the same for a count. A value that
// does not fit its field (an exact field of another length, a negative amount, more digits than
// the width) is refused with Efw2ValueError, so no record is ever other than 512 characters.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vosk::efw2 {

constexpr int kRecordLength = 512;

enum class FieldKind { Constant, Blank, Zeros, Text, Exact, Money, Count };

struct FieldSpec {
    std::string_view name;
    int start;  // 1-based
    int width;
    FieldKind kind;
    std::string_view source;  // the value's name; for a Constant field its text
};

struct RecordLayout {
    std::string_view record;   // "RA", "RE", ...
    std::string_view variant;  // "" for the federal layout, else the state code it serves
    std::span<const FieldSpec> fields;
};

// The values a record takes, by source name.
struct RecordValues {
    std::map<std::string, std::string, std::less<>> text;
    std::map<std::string, double, std::less<>> money;  // dollars
    std::map<std::string, std::int64_t, std::less<>> count;
};

// A value that does not fit its field: the field's name and the value as given.
class Efw2ValueError : public std::runtime_error {
public:
    Efw2ValueError(std::string field, std::string value, const std::string& why);
    const std::string& field() const { return field_; }
    const std::string& value() const { return value_; }

private:
    std::string field_, value_;
};

// The layout of `record` for the file's state code: the state's own variant when the record has
// one, else the federal layout. Throws std::logic_error for a record this writer does not build.
const RecordLayout& LayoutFor(std::string_view record, std::string_view state);

// Every layout, for the check that each one covers positions 1 to 512 once.
std::span<const RecordLayout* const> AllLayouts();

// The 512 characters of the record (no line end). Throws Efw2ValueError for a value that does not
// fit and std::logic_error for a source the values lack.
std::string BuildRecord(const RecordLayout& layout, const RecordValues& values);

// Dollars as whole cents, rounded by the system's money rule: 1234.565 is 123457.
std::int64_t Cents(double dollars);

}  // namespace vosk::efw2
