// Exact decimals: DECIMAL(p,s)/NUMERIC and MONEY/SMALLMONEY values as whole numbers of their
// smallest unit. A column of one of these types (made through the layer) stores that whole
// number as an SQLite integer, so equality, ordering and SUM are exact; decimals whose units are
// at hand are added, subtracted, multiplied and compared in those units (ExactArithmetic,
// CompareExact), other values in an expression are the doubles nearest to them, rounded to their
// type's scale after each operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vosk::sql::detail {

// The exact types. Money is whole ten-thousandths within the range of a 64-bit (smallmoney:
// 32-bit) integer; decimal(p,s) has at most p digits, s of them after the point.
struct ExactType {
    int precision = 18;
    int scale = 0;
    enum Kind { Decimal, Money, SmallMoney } kind = Decimal;
    // The name SQL Server's overflow messages give the type.
    const char* Name() const { return kind == Money ? "money" : kind == SmallMoney ? "smallmoney" : "numeric"; }
};
// The exact type a declared type names ("decimal(9,2)", "numeric", "money"), else nullopt.
std::optional<ExactType> ExactTypeOf(const std::string& decl);

// A column made by the layer with an exact type stores whole units: its declared type carries
// this word after the type's name ("money exact", "decimal exact(9,2)"). Columns of databases
// made before hold the values themselves (doubles) and have no word.
constexpr const char* kScaledMark = " exact";
bool IsScaledDecl(const std::string& decl);
// The declared type with the storage word taken out (the type callers see).
std::string WithoutScaledMark(const std::string& decl);
// The declared type a column of `decl` (an exact type) is made with.
std::string WithScaledMark(const std::string& decl);

// A number read exactly: digits and the power of ten they stand at (units × 10^-scale).
struct Decimal {
    __int128 units = 0;
    int scale = 0;
};
// Reads a number text ("12.50", "-3", " 1e-3 "); nullopt when it is none or has more than
// 38 digits.
std::optional<Decimal> ParseDecimal(std::string_view text);
// The shortest decimal that reads back as `d` (2.675 for the double nearest 2.675).
std::optional<Decimal> DecimalOfDouble(double d);

enum class Fit { Ok, Overflow, NotANumber };
// `d` in whole units of `type` (rounded half away from zero).
Fit ToUnits(const Decimal& d, const ExactType& type, std::int64_t* units);
Fit DoubleToUnits(double d, const ExactType& type, std::int64_t* units);
// The same for a type whose units may take more than 64 bits (a decimal of more than 18 digits).
Fit ToWideUnits(const Decimal& d, const ExactType& type, __int128* units);
Fit DoubleToWideUnits(double d, const ExactType& type, __int128* units);

// A decimal of more than 18 digits may hold more units than 64 bits do: such units are stored
// and travel in SQLite as a blob of 16 bytes (the 128-bit number big-endian with its sign bit
// turned over, so that blobs compare as their numbers do); units within 64 bits stay an
// integer, so each value has one form and equal values are equal in SQLite too.
constexpr int kWideBytes = 16;
// Whether a type's units can pass 64 bits.
inline bool IsWide(const ExactType& t) { return t.kind == ExactType::Decimal && t.precision > 18; }
void WideToBytes(__int128 units, unsigned char out[kWideBytes]);
__int128 WideFromBytes(const unsigned char in[kWideBytes]);
// The blob literal of `units` (X'…'), or their integer when they fit in 64 bits.
std::string UnitsLiteral(__int128 units);
// `units` at `scale` places as a text ("-123.45"), exact.
std::string UnitsText(__int128 units, int scale);
// The double nearest to `units` at `scale` places.
double UnitsToDouble(std::int64_t units, int scale);
double WideUnitsToDouble(__int128 units, int scale);
// `d` rounded to the type's scale as the double nearest the exact result; Overflow when it
// does not fit the type.
Fit RoundToType(double d, const ExactType& type, double* out);

// a + b ('+'), a - b ('-') or a × b ('*') exactly, rounded to `scale` places half away from zero;
// false when a step takes more than 38 digits.
bool ExactArithmetic(char op, const Decimal& a, const Decimal& b, int scale, __int128* out);
// a / b exactly, cut (toward zero) to `scale` places, as SQL Server cuts a quotient of decimals;
// false when b is zero, the quotient takes more than 38 digits or a step more than 128 bits.
bool ExactQuotient(const Decimal& a, const Decimal& b, int scale, __int128* out);
// -1, 0 or 1 as a is below, equal to or above b.
int CompareExact(const Decimal& a, const Decimal& b);

}  // namespace vosk::sql::detail
