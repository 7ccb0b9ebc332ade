// The rules of the W-2 printed from year-to-date records, on plain values: one employee's boxes
// from his to-date lines (federal, state and local taxes, earnings and deductions, box 12 and box
// 14), the checks that accept, reject or pass over his W-2 and the company totals they feed, the
// state and local records of his forms with their copies, the company totals forms and the W-3
// totals. No COM here: the step (TaxFormW2.h) reads the outside records once into these values
// and draws what the rules decide.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "procpayroll/forms/w2/W2FormData.h"

namespace vosk::w2ytd {

// One to-date line: its kind ("T", "E", "D"), its code, and for a tax the code the W-2 rules know
// it by (the system code's year-end code: "FITW" for "FIT"; the code itself when it has none).
struct YtdLine {
    CString det, code, ruleCode;
    double amount = 0, taxable = 0;
};

// The company's codes as the rules read them. The W-2 box of an earning or deduction may be the
// one the run gave it (StampBoxCodes).
struct EarningCode {
    CString earnType, w2Box, description;
};
struct DeductionCode {
    CString planType, w2Box, description;
};
struct TaxEntry {
    CString code, description, ein, groupKey;
    DATE effective = 0;
    LONG stateIndicator = 0, localIndicator1 = 0, localIndicator2 = 0;
};

// What the rules ask of the company and the system; an answer of null or nothing is a lookup that
// found none (or failed: the rules treat both alike).
class W2YtdSource {
public:
    virtual ~W2YtdSource() = default;
    virtual const EarningCode* Earning(const CString& code) = 0;
    virtual const DeductionCode* Deduction(const CString& code) = 0;
    // The company's entry of the tax in force on the year end.
    virtual const TaxEntry* TaxEntryAt(const CString& code) = 0;
    // The company's entry of the tax with the latest effective date, whatever the dates.
    virtual const TaxEntry* LatestTaxEntry(const CString& code) = 0;
    // The locality prefix of the system code's detail in force on the year end.
    virtual std::optional<CString> LocalityPrefix(const CString& code) = 0;
    // The system code's local type ("OPT", "EMST" ...).
    virtual std::optional<CString> LocalType(const CString& code) = 0;
};

// The run's settings the rules read.
struct W2RunOptions {
    bool include3PSP = false;
    CString stateFilter, localFilter;
    bool copyA = false, threeUp = false;
    bool employerCopies = false, stateCopies = false, localCopies = false;
    CString companyName;
};

struct StateLine {
    CString id;  // two letters, two blanks, the employer's number of the state
    double wages = 0, tax = 0, extra = 0;
    CString extraName;
};
struct LocalLine {
    CString name;
    double wages = 0, tax = 0;
    CString groupKey;
};
struct Box14Line {
    CString description;
    double amount = 0;
};

// One employee's W-2 as the to-date lines make it.
struct W2Employee {
    CString id;
    std::array<double, 11> box{};  // boxes 1 to 11
    std::array<CString, 4> box12Code;
    std::array<double, 4> box12Amount{};
    double thirdPartySickPay = 0;
    bool statutory = false, retirement = false, thirdPartyMark = false, deceased = false, deferred = false,
         household = false;
    std::vector<StateLine> states;
    std::vector<LocalLine> locals;
    std::vector<CString> statesCounted;
    std::vector<Box14Line> box14;
};

struct StateTotal {
    CString id;
    LONG count = 0;
    double wages = 0, tax = 0, extra = 0;
    CString extraName;
};
struct LocalTotal {
    CString name;
    LONG count = 0;
    double wages = 0, tax = 0;
};
struct CodeAmount {
    CString code;
    double amount = 0;
};

// The company's totals over the W-2s of the run.
struct W2RunTotals {
    std::array<double, 11> box{};
    double box12Extra = 0, nyStateWages = 0, yonkersResident = 0, yonkersNonResident = 0, box14Total = 0;
    LONG w2Count = 0;
    std::vector<CodeAmount> box12, box14;
    std::vector<StateTotal> states;
    std::vector<LocalTotal> locals;
    std::array<double, 18> puertoRico{};  // boxes 6 to 23
};

using Warn = std::function<void(const CString&)>;

// The W-2 box code a company code gets for the run: "12D" for a "401k" or "Simple 401k" plan,
// "12E" "403b", "12F" "408k", "12G" "457b", "12S" "Simple", "12H" "501c", "12C" a "GTL" earning;
// empty for any other type.
CString StampedDeductionBox(const CString& planType);
CString StampedEarningBox(const CString& earnType);

// Adds `amount` to every box 14 line of that exact description, or appends one.
void AddBox14Amount(std::vector<Box14Line>& lines, const CString& description, double amount);

// The employee's name line: first name (trailing blanks off), a blank and the middle initial,
// three blanks, the last name; for Copy A the first name and initial filled to 25 characters and the
// last name from column 26.
CString EmployeeNameLine(const CString& first, const CString& middle, const CString& last, bool copyA);
// City (trailing blanks off), ", " when there is one, state, a blank, ZIP.
CString EmployeeCityLine(const CString& city, const CString& state, const CString& zip);

// The three passes over the lines: taxes (pass 0), earnings (1), deductions (2). A deduction of an
// "ADD" plan has its amount cut to whole cents (the line's amount is changed for every later rule).
void ApplyLine(const W2RunOptions& run, W2YtdSource& source, int pass, YtdLine& line, W2Employee& e,
               W2RunTotals& totals, const Warn& warn);

enum class W2Outcome { Accepted, Rejected, Skipped };
// Settles boxes 3 and 7, rejects negative boxes (a warning naming them), passes over an employee
// with nothing to report or outside the filters, and adds an accepted employee to the totals.
W2Outcome CheckAndTotal(const W2RunOptions& run, W2Employee& e, W2RunTotals& totals, const Warn& warn);

// The state and local part of one form and how many copies of it are printed.
struct QuadStateLocal {
    LONG copies = 0;
    std::array<CString, 2> state;
    std::array<double, 2> stateWages{}, stateTax{};
    std::array<CString, 2> local;
    std::array<double, 2> localWages{}, localTax{};
};
// The employee's forms: state codes, localities regrouped by their group key (an odd group filled
// with a filler), the records per code with the New York and Yonkers wages, packed on three-up
// stock and Copy A, and their copy counts.
std::vector<QuadStateLocal> BuildStateLocalRecords(const W2RunOptions& run, W2Employee& e, W2RunTotals& totals);

// One form to draw: the record, the copy letter ('B', 'C', '2', 'D', '1'; 'A' for Copy A), the box
// 14 page of the copy and the form's number, ((copy + 1) + 10 x record) x 10 + box 14 page, which
// orders an employee's forms by record, copy and box 14 page. Under a state filter without a local
// one only the first record is printed.
struct W2Copy {
    std::size_t record = 0;
    char copy = 'B';
    int box14Page = 0;
    LONG number = 0;
};
std::vector<W2Copy> PlanCopies(const W2RunOptions& run, std::vector<QuadStateLocal>& records, std::size_t box14Lines);

// One employee's W-2 from his lines: the three passes, the checks and, for an accepted employee,
// his records. His lines work on a copy of the run's totals, which replaces them only when he is
// accepted: a rejected or passed-over employee leaves no state or local line in them.
W2Outcome ComputeEmployee(const W2RunOptions& run, W2YtdSource& source, std::vector<YtdLine>& lines, W2Employee& e,
                          W2RunTotals& totals, std::vector<QuadStateLocal>& records, const Warn& warn);

// Which employees of the list are printed: from the one equal to `first` (or the start when it
// is empty) up to and including the one equal to `last` (or the end); identifiers compare whole
// and with their letter case.
std::vector<bool> EmployeesInRange(const std::vector<CString>& ids, const CString& first, const CString& last);

// The employer's texts of a form.
struct EmployerTexts {
    CString companyCode, ein, name, address1, address2, cityLine;
};
struct EmployeeTexts {
    CString id, ssn, nameLine, address1, address2, cityLine;
};
// One employee's form of `copy`. All six box 13 marks are set from the employee (the pages print
// three of them); box 14 takes the six lines of the copy's box 14 page.
vosk::w2forms::CW2FormData EmployeeForm(const EmployerTexts& employer, const EmployeeTexts& employee,
                                        const W2Employee& e, const QuadStateLocal& record, const W2Copy& copy);

// The company totals forms. Later forms keep the name line and boxes 1 to 11 of the first. The
// Yonkers localities' wages in the totals are replaced by the Yonkers totals.
std::vector<vosk::w2forms::CW2FormData> TotalsForms(const W2RunOptions& run, const EmployerTexts& employer,
                                                    W2RunTotals& totals);

// The W-3 keys of the run's totals ("W2Count", "Box1" ... "Box19", "StateCodeAndEIN"); the payer
// kind is the step's.
void SetW3Totals(const W2RunTotals& totals, CPropertiesBlock& block);

// The Puerto Rico screening of boxes 6 to 23 (box 11 not yet formed): the warning's box list when
// a box is negative (" 6, 13"), else empty; `nothing` when no box is above zero.
CString PuertoRicoNegativeBoxes(const std::array<double, 18>& boxes, bool* nothing);

}  // namespace vosk::w2ytd
