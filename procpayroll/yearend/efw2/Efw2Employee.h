// The employee part of the wage file, built from plain values: the identity texts of an employee
// (SSN, names, address), the year's amounts summed from the year-to-date lines, the decision to
// write the employee, the RW and RO records, and the adding of a written employee into the block
// and file totals. The wage-file step (MMRef.cpp) reads the records; everything here runs alone.
#pragma once

#include "procpayroll/yearend/efw2/Efw2Records.h"

#include <string>
#include <string_view>
#include <vector>

namespace vosk::efw2 {

// ---- Identity ----

// The SSN as nine digits: the digits of `text`. Any other number of digits gives "000000000" (the
// number the SSA takes for "not known") and `valid` false, so that the caller names the employee:
// a digit is never invented or dropped.
std::string EmployeeSsn(std::string_view text, bool& valid);
// A number the SSA never issues becomes "000000000": an area (its first three digits) of 000, 666
// or 900 to 999, a group (the next two) of 00 or a serial (the last four) of 0000, and the known
// placeholders 111111111, 333333333 and 123456789. Numbers of the 700s and 800s are issued (all
// areas but those are, since the SSA's randomization of 2011) and stand as they are.
void NormalizeSSN(std::string& ssn);

// The identity texts go through the one folding of every file layout (outside/kvtmisc/textfold.h)
// first: a letter with marks is written with its plain letters (Jürgen is JURGEN, Østergaard is
// OSTERGAARD), and control characters and line breaks are left out, so no stored text can split
// a record or shift a field.
//
// The last name and its suffix. The name is upper-cased; a leading "O ", "MC " or "MAC " is joined
// to the rest (O BRIEN is OBRIEN); letters, blanks and hyphens are kept, every other character is
// dropped; a trailing PHD, ESQ, III, LPN, RPN, JR, MD, SR, IV, II or V after a blank becomes the
// suffix (each tried once, in that order); blanks between words are kept as one blank; the name is
// cut to 20 characters, the suffix padded with blanks to 4.
struct Surname {
    std::string name, suffix;
};
Surname CleanSurname(std::string_view lastname);
// The employee's last name and suffix as the records carry them: the last name's own suffix when it
// ends in one, else the employee's suffix field (Jr., Sr., III): its letters, upper-cased, at most
// 4, padded with blanks.
Surname EmployeeSurname(std::string_view lastname, std::string_view suffix);

// A first or middle name: letters and blanks only (every other character dropped, nothing put in
// its place), trimmed, upper-cased, cut to 15.
std::string CleanGivenName(std::string_view name);

// An address line, city or state: folded, trimmed, upper-cased, cut to `width`.
std::string CleanAddressText(std::string_view text, std::size_t width);

struct EmployeeIdentity {
    std::string ssn;  // nine digits, after NormalizeSSN
    std::string firstName, middleName, lastName, suffix;
    std::string address1, address2, city, state, zip;  // zip as stored; SplitZip gives its parts
    bool statutoryEmployee = false;
};

// ---- Amounts ----

// One employee's year, in dollars, with the four flags.
struct EmployeeWageAmounts {
    double wagesTipsOther = 0, fitTaxableWages = 0, fitWithheld = 0, fitThirdPartySickPay = 0;
    double ssWages = 0, ssTax = 0, ssTips = 0, medicareWages = 0, medicareTax = 0;
    double socialSecurityAndMedicareTax = 0;
    double eicAmount = 0, allocatedTips = 0, dependentCare = 0, uncollectedTipTax = 0;
    double box12C = 0, box12D = 0, box12E = 0, box12F = 0, box12G = 0, box12H = 0, box12M = 0, box12N = 0,
           box12Q = 0, box12R = 0, box12S = 0, box12T = 0, box12V = 0, box12W = 0, box12Y = 0, box12Z = 0;
    double box12AA = 0, box12BB = 0, box12DD = 0, box12EE = 0, box12FF = 0, box12GG = 0, box12HH = 0,
           box12II = 0;
    bool statutoryEmployee = false, retirementPlan = false, thirdPartySickPay = false, memoEmployerMatch = false;
    // The employee's state income tax of the file's state (Puerto Rico's in a "PR" file).
    std::string stateCode;
    double stateWages = 0, stateTax = 0;
    // The W-2PR boxes (a "PR" file only), index 0 for box 6 ... by kPrBoxes.
    double prBox[14] = {};
    // A "NJ" file: the digits of the company's private disability plan number (state records).
    std::string njPrivatePlanNumber;
    // Whether a tax line's code ends in "PR" (the "PR" file's rule).
    bool hasPrTax = false;
    // State files: unemployment wages (the hours and taxable of the lines whose code ends in
    // "SUI") and the Indiana county taxes (lines beginning "IN-").
    double suiTotalWages = 0, suiTaxableWages = 0, indianaCountyTax = 0;
    // The state variants' own amounts: Massachusetts deductions, Kentucky development area
    // deductions, New Jersey contributions, Maryland exemptions.
    double maW2MagDeductions = 0, kyKreda = 0, kyKjda = 0, kyKira = 0, kyKida = 0;
    double njSuiHiWdWithheld = 0, njSdiWithheld = 0, mdExemptions = 0;
    // A "MD" file: the county taxes (lines beginning "MD-"), reported within the state tax.
    double mdLocalTax = 0;

    double PrBox(int box) const;
};

// The W-2PR boxes the company's code groups "W2PR_box<n>" fill, in the order they are offered.
inline constexpr int kPrBoxes[14] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23};

// One year-to-date line as the employee pass reads it. `code` is the line's code; for a tax line,
// its year-end code (the code the form rules know it by). For an earning or deduction,
// `codeFound` tells whether the company has the code, `type` is its earning type or deduction
// plan type and `w2Box` the W-2 box its amount goes to ("7", "8", "12D", "12AA", "10", ...), as the
// W-2 resolves it (procpayroll/yearend/w2calc/W2BoxRules.h); `retirementPlan` whether its type or
// box ticks the W-2's retirement plan box.
struct YtdLine {
    std::string det, code;
    double amount = 0, taxable = 0, hours = 0;
    bool codeFound = false;
    std::string type, w2Box;
    bool retirementPlan = false;
    // A tax line that is the employee's state income tax for the file (the company's tax of the
    // code is a state income tax of the file's state).
    bool stateIncomeTax = false;
    // A "PR" file: what each W-2PR box's code group gives for the line (the amount when the group
    // holds the line's code, else 0).
    double prGroups[14] = {};
    // A "MA" file: a deduction of the company code group "Z_MAW2MAG".
    bool maGroup = false;
};

// What a line does, before it is added: skipped (both amounts zero, an earning or deduction whose
// code is missing or whose amount is zero) or taken.
bool LineSkipped(const YtdLine& line);

struct AmountRules {
    std::string fileState;         // "" for the federal file
    bool companyThirdPartySickPay;  // the company reports third-party sick pay
};

// Adds one line to the employee's amounts (a skipped line adds nothing).
void AddYtdLine(EmployeeWageAmounts& a, const YtdLine& line, const AmountRules& rules);
// After the last line: social security wages below zero move into the tips, and the social
// security and Medicare tax sum is set.
void FinishAmounts(EmployeeWageAmounts& a);
// A "MD" file, once the employee is to be written: the county taxes join the state tax the state
// record reports and the totals add.
void AddMarylandCountyTax(EmployeeWageAmounts& a);

// ---- Decision ----

// PuertoRico: an employee with Puerto Rico taxes in the federal file, whose W-2PR the Puerto Rico
// file's block ("PR") reports: the caller names him and leaves him out.
enum class Decision { Write, NotCandidate, Negative, MqgeElsewhere, PuertoRico };

struct Selection {
    std::string fileState;
    bool skipMqge = false;
    bool mqgeBlock = false;
};

// Whether the employee is written in this block. `mqgeFound` is set when the employee is a
// Medicare qualified government employee (federal file, MQGE separation on). A Negative answer is
// the employee the caller warns of.
Decision SelectEmployee(const EmployeeWageAmounts& a, const Selection& s, bool& mqgeFound);

// ---- Records ----

// The values every employee record of the file shares: SSN, names and address with the ZIP split.
RecordValues IdentityValues(const EmployeeIdentity& id);

std::string BuildWageRecord(const EmployeeIdentity& id, const EmployeeWageAmounts& a, std::string_view fileState);
// Whether the employee has an RO: an optional amount above zero, or any employee of a "PR" file.
bool NeedsOptionalRecord(const EmployeeWageAmounts& a, std::string_view fileState);
// `civilStatus`: "M", "S" or "" (a "PR" file only).
std::string BuildOptionalRecord(const EmployeeWageAmounts& a, std::string_view fileState,
                                std::string_view civilStatus);
// The civil status of a "PR" file from the employee's "PR" filing status: MJ, MS and H are
// married ("M"), any other status single ("S").
std::string CivilStatus(std::string_view filingStatus);

// ---- Totals ----

// Adds a written employee into the block's totals (and its state list when the file has a state)
// and into the file's.
struct BlockStateEntry {
    std::string code;
    double wages = 0, tax = 0;
};
void AddEmployeeToTotals(const EmployeeWageAmounts& a, std::string_view fileState, EmployerWageTotals& block,
                         std::vector<BlockStateEntry>& blockStates, FileWageTotals& file);

}  // namespace vosk::efw2
