// The tax engine: dated tax-table entries and the calculation of one check's tax from them.
//
// An entry is the rule of one tax code and filing status over a span of dates. Its figures
// (rates, wage limits, brackets, deductions, allowances) are data: they come from the plain
// tax-data files under db/taxdata, which the schema loads into the system database (STaxTable),
// and every entry names the publication it was taken from. The engine itself holds no figure of
// any tax.
//
// The calculation takes the 25 inputs the paycheck's tax stage passes, in its order (see
// Inputs), and two inputs of supplemental wages after them. Inputs 20, 21 and 24 are this
// engine's own settings; their meaning is written beside the fields below and applies to every
// formula.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vosk::tax {

// A failure of the engine: bad data in a file, or inputs a formula cannot work with.
class TaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How an entry computes the tax.
enum class Formula {
    None,        // "NONE": no tax (a state without an income tax)
    Percent,     // "PERCENT": subject wages x rate, with an optional additional rate over a yearly
                 // threshold (Medicare's); wage limits come in through the subject wages
    Federal,     // "FEDPCT": the federal percentage method for automated payroll systems
    California,  // "CAEXACT": California's exact calculation method
    State,       // "STATE": annualised brackets with deductions, allowances and credits
};

// One row of a rate schedule: from `over` on, `rate` applies to the amount above `over`, on top of
// `baseTax` (the tax of everything below `over`, accumulated when the entry is loaded, or the
// publication's printed figure where the data file gives it).
//
// A "whole amount" row (`whole`) instead taxes the entire amount at `rate` once the amount has
// reached `over`: the top rows of tables that recapture the lower brackets' benefit above an
// income threshold (New York's top income tax rates: at or above the threshold, the whole wage at
// one rate). Its `baseTax` is unused.
struct Bracket {
    double over = 0;
    double rate = 0;
    double baseTax = 0;
    bool printedBase = false;  // baseTax is the publication's printed figure, not the running sum
    bool whole = false;        // from `over` on, the whole amount at `rate`
    // The printed baseTax is taken as printed without following from the row below: tables whose
    // base taxes are not the accumulation of their own rows (New York's build the recapture of
    // the lower brackets into them; its pay-period tables divide the annual table's figures).
    bool asPrinted = false;
};

// A rate schedule: brackets in rising order of `over`, the first one over 0.
using Schedule = std::vector<Bracket>;

// The tax of `amount` by a schedule (0 for an amount at or below 0 or an empty schedule).
double ScheduleTax(const Schedule& schedule, double amount);

// A pay period's own figures where a publication prints tables for each payroll period, for a
// check of that period; the period's rate schedule is the entry's schedule named by the number of
// pay periods ("52", "26", "24", "12", ...).
// - New York's exact calculation method (STATE): the deduction allowance and the value of one
//   allowance.
// - California's exact method (CAEXACT): the low-income exemptions and standard deductions for one
//   allowance or fewer and for more, and the printed rows of the estimated deduction and the
//   exemption allowance credit for 1, 2, ... allowances (more allowances than rows: the amount for
//   one times the allowances).
struct PeriodFigures {
    double standardDeduction = 0;
    double standardDeductionHigh = 0;
    double allowanceDeduction = 0;
    double lowIncomeExemption = 0;
    double lowIncomeExemptionHigh = 0;
    std::vector<double> estimatedDeductions;
    std::vector<double> allowanceCredits;
};

// Named figures an entry's formula reads. A data file may give only these names; an unknown name
// is an error, so a misspelt figure never silently becomes 0.
struct Params {
    // Federal: the deduction of line 1g of the worksheet when the Step 2 box is not checked.
    double w4Deduction = 0;
    // Federal: the yearly amount of one allowance on a certificate from 2019 or earlier.
    double allowance = 0;
    // Supplemental wages: the flat rate, the rate over the yearly threshold and the threshold
    // (the year's supplemental wages, input 27, measure it). A state with a rate of its own for
    // bonuses and stock options gives it as supplementalBonusRate (input 26 says which part of the
    // check's wages it applies to); 0: bonuses take the flat rate as other supplemental wages do.
    double supplementalRate = 0;
    double supplementalBonusRate = 0;
    double supplementalHighRate = 0;
    double supplementalThreshold = 0;
    // Percent: an additional rate on wages over a yearly threshold (employee's Medicare).
    double additionalRate = 0;
    double additionalThreshold = 0;
    // State and California: yearly standard deduction; for California the amount for one
    // allowance or fewer (single, married with 0 or 1 allowance) and for more (married with 2 or
    // more, head of household).
    double standardDeduction = 0;
    double standardDeductionHigh = 0;
    // State: yearly deduction per allowance of input 10 and per allowance of input 11.
    double allowanceDeduction = 0;
    double allowance2Deduction = 0;
    // State and California: yearly tax credit per allowance of input 10; a personal credit every
    // employee has.
    double allowanceCredit = 0;
    double personalCredit = 0;
    // California: low-income exemption (yearly wages at or below it bear no tax), for one
    // allowance or fewer and for more; the estimated deduction per allowance of input 11.
    double lowIncomeExemption = 0;
    double lowIncomeExemptionHigh = 0;
    double estimatedDeduction = 0;
    // Percent: the most the tax may come to in a year (input 6 is the year's tax so far), and in
    // a week (a check's share is the weekly limit x 52 / pay periods); 0: no limit. Contributions
    // capped by amount rather than by a wage base (New York's disability and paid family leave).
    double yearlyTaxLimit = 0;
    double weeklyTaxLimit = 0;
    // State and California: the figures of each payroll period that has its own printed table, by
    // the number of pay periods a year (data names "standardDeduction.52", "allowanceDeduction.52",
    // "standardDeductionHigh.52", "lowIncomeExemption.52", "lowIncomeExemptionHigh.52", and the
    // rows "estimatedDeduction.52 = 19 38 ..." and "allowanceCredit.52 = 3.24 6.47 ...").
    std::map<int, PeriodFigures> periods;
};

// One tax-table entry.
struct Table {
    std::string tcode;
    std::string filingStatus;
    std::string startDate;  // "yyyy-mm-dd"
    std::string endDate;    // "yyyy-mm-dd"; empty: open
    Formula formula = Formula::None;
    std::string formulaName = "NONE";
    std::string specialCalc;  // the special calculation code of the paycheck's tax stage
    std::string wageBasis;    // "3": hours; "4": hours of flagged earnings; else amounts
    double amount1 = 0, amount2 = 0, amount3 = 0;
    double baseAmount = 0;
    double percentage = 0;  // table percentage: when above 0 it replaces `rate` (a company's own rate)
    double rate2 = 0;       // second table rate
    double baseTax = 0;     // table base tax
    double wageLimit = 0;   // yearly wage base (0: none)
    double rate = 0;        // tax rate, a fraction
    int roundingDigits = 2;
    Params params;
    // Rate schedules by name: "standard", "checkbox" (federal Step 2), "S", "M", "H" (California),
    // and a payroll period's own table by its number of pay periods ("52", ...; STATE, CAEXACT).
    std::map<std::string, Schedule> schedules;
    std::string source;  // the publication, year and table the figures come from
    std::string origin;  // where the entry was read ("fed-2026.tax:12"), for messages
};

// The 25 inputs of one calculation, in the tax stage's order.
struct Inputs {
    double taxable = 0;        // 1  taxable wages of this check
    double blocked = 0;        // 2  blocked wages
    double mtdHours = 0;       // 3  month-to-date taxable wages (or quarter-to-date taxable)
    double ytdHours = 0;       // 4  year-to-date taxable wages, without this check
    double mtdAmount = 0;      // 5  month-to-date tax
    double ytdAmount = 0;      // 6  year-to-date tax
    double subject = 0;        // 7  subject wages: taxable wages within the wage limit
    double fitTotal = 0;       // 8  federal withholding of the check so far
    double ficaTotal = 0;      // 9  FICA of the check so far
    double exemptions = 0;     // 10 federal: allowances of a 2019-or-earlier certificate;
                               //    states: allowances
    double exemptions2 = 0;    // 11 federal: 2019 or earlier (a year before 2020) when the
                               //    certificate is of the old form, else 0;
                               //    California and states: additional allowances
    double exemptions3 = 0;    // 12 federal: 1 when the Step 2 box is checked
    long lowWageCredit = 0;    // 13
    double addPercent = 0;     // 14 additional withholding, percent of subject wages
    double addAmount = 0;      // 15 additional withholding per check (federal Step 4(c))
    double addIncome = 0;      // 16 federal Step 4(a), yearly
    double addDeductions = 0;  // 17 federal Step 4(b), yearly
    double credits = 0;        // 18 federal Step 3, yearly
    long overrideCalc = 0;     // 19 1: withhold only the additional percent and amount
    // 20 company calculation setting: what a special check (input 22) withholds when the
    // employee's own choice (input 21) is blank:
    //   0: the supplemental flat rate of the entry (the high rate over its yearly threshold);
    //   1: the regular calculation, as on any other check;
    //   2: the company's flat rate of input 24 (the high rate still applies over the threshold).
    long companySetting = 0;
    // 21 the employee's choice for special checks: "S" supplemental flat rate, "R" regular
    // calculation, "N" no withholding; blank: the company's setting.
    std::string specialCheckCalc;
    long isSpecialCheck = 0;   // 22
    double periods = 0;        // 23 pay periods per year
    double companyAmount = 0;  // 24 the company's flat rate for setting 2, a fraction
    double specialValue = 0;   // 25
    // 26 the part of this check's subject wages that are bonuses or stock options (the earning
    //    codes' kind says which); the rest of a special check's wages are other supplemental wages
    double bonusWages = 0;
    // 27 the year's supplemental wages of the tax before this check (the wages of the year's
    //    earlier special checks); the yearly supplemental threshold counts these alone, not the
    //    regular wages of input 4
    double supplementalToDate = 0;
};

// The tax of one check, rounded to the entry's rounding places. Throws TaxError when the entry's
// formula cannot work with the inputs (no pay periods for an annualising formula).
double Calculate(const Table& table, const Inputs& in);

// The subject wages of a check under a yearly wage limit `cap` (0: none), given the year's
// taxable wages before the check and the check's taxable wages: what is left of the cap, 0 once
// it is used up, and the negative part of a correction that brings the year back under it.
double YearlySubjectWages(double cap, double ytd, double taxable, double subject);

// ------------------------------------------------------------------------------ data files

// Reads the entries of one tax-data file. `name` is used in error messages. Throws TaxError
// naming the file and line of the first fault.
std::vector<Table> ParseTaxData(const std::string& text, const std::string& name);

// Reads every *.tax file of a folder, in name order.
std::vector<Table> LoadTaxDataDir(const std::string& dir);

// Refuses two entries of one tax code and filing status in force on one day (the same start
// date, or dates that overlap), naming both entries' places: a check's table must be one.
void CheckOverlaps(const std::vector<Table>& tables);

// The SQL that puts entries into STaxTable (one INSERT per entry, its source as a comment).
std::string TablesToSql(const std::vector<Table>& tables);

// Formula by name ("PERCENT", ...); throws TaxError for an unknown one.
Formula FormulaByName(const std::string& name);

// Parameter text "name=value;..." and schedule text "name:over@rate,...;..." as the database
// keeps them, and their readers; the readers throw TaxError on a fault.
std::string ParamsText(const Table& table);
std::string SchedulesText(const Table& table);
void ReadParamsText(const std::string& text, Table& table);
void ReadSchedulesText(const std::string& text, Table& table);

}  // namespace vosk::tax
