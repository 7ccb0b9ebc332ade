// The tax engine against published and hand-worked figures, its data files and their schema file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "outside/taxengine/schema.h"
#include "outside/taxengine/taxengine.h"

namespace vosk::tax {
namespace {

const std::vector<Table>& Data() {
    static const std::vector<Table> tables = LoadTaxDataDir(VOSK_SOURCE_DIR "/db/taxdata");
    return tables;
}

const Table& Entry(const std::string& tcode, const std::string& status, const std::string& start) {
    for (const Table& t : Data())
        if (t.tcode == tcode && t.filingStatus == status && t.startDate == start) return t;
    throw std::runtime_error("no entry " + tcode + " " + status + " " + start);
}

Inputs Wages(double wages, double periods) {
    Inputs in;
    in.taxable = in.subject = wages;
    in.periods = periods;
    return in;
}

// A data file's text that must fail to load, with the message naming the fault and its place.
void ExpectLoadFault(const std::string& text, const char* message) {
    try {
        ParseTaxData(text, "t.tax");
        ADD_FAILURE() << "accepted: " << text;
    } catch (const TaxError& e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("t.tax:", 0), 0u) << e.what();
    }
}

// A state withholding case: the entry, one check's wages and periods, the certificate's
// allowances (inputs 10 and 11) and the expected tax, with the hand-worked arithmetic as its note.
struct StateCase {
    const char* note;
    const char* code;
    const char* status;
    const char* start;
    double wages, periods, allowances, allowances2, expected;
};

void ExpectStateCases(std::initializer_list<StateCase> cases) {
    for (const auto& c : cases) {
        Inputs in = Wages(c.wages, c.periods);
        in.exemptions = c.allowances;
        in.exemptions2 = c.allowances2;
        EXPECT_DOUBLE_EQ(Calculate(Entry(c.code, c.status, c.start), in), c.expected) << c.note;
    }
}

// Federal withholding, 2020-or-later certificates. Expected amounts are worked by hand through the
// publication's Worksheet 1A from its annual tables (the arithmetic is in each row's note).
struct FederalCase {
    const char* note;
    const char* status;
    const char* start;
    double wages, periods;
    bool checkbox;
    double step3, step4a, step4b, step4c;
    double expected;
};

TEST(FederalPercentageMethod, NewCertificatesMatchTheWorksheet) {
    const FederalCase cases[] = {
        {"39,000-8,600=30,400: 1,160+12,800x12%=2,696 /26", "S", "2024-01-01", 1500, 26, false, 0, 0, 0, 0,
         103.69},
        {"52,000 box: 1,160+25,800x12%=4,256 /52", "M", "2024-01-01", 1000, 52, true, 0, 0, 0, 0, 81.85},
        {"33,000: 3,008/26=115.69 less 2,000/26, plus 10", "S", "2024-01-01", 1500, 26, false, 2000, 5200,
         2600, 10, 48.77},
        {"daily 52,000-8,600: 4,256/260", "S", "2024-01-01", 200, 260, false, 0, 0, 0, 0, 16.37},
        {"annual 91,400: 5,426+38,250x22%", "S", "2024-01-01", 100000, 1, false, 0, 0, 0, 0, 13841.00},
        {"52,000-8,600=43,400: 1,192.50+25,075x12%=4,201.50 /26", "S", "2025-01-01", 2000, 26, false, 0, 0, 0,
         0, 161.60},
        {"96,000 box: 5,578.50+32,525x22%=12,734 /12", "M", "2025-01-01", 8000, 12, true, 0, 0, 0, 0,
         1061.17},
        {"2026: 52,000-8,600=43,400: 1,240+23,500x12%=4,060 /26", "S", "2026-01-01", 2000, 26, false, 0, 0, 0,
         0, 156.15},
        {"2026: 96,000-12,900=83,100: 2,480+39,000x12%=7,160 /12", "M", "2026-01-01", 8000, 12, false, 0, 0,
         0, 0, 596.67},
        {"2026: 52,000-8,600=43,400: 1,770+10,150x12%=2,988 /52", "H", "2026-01-01", 1000, 52, false, 0, 0, 0,
         0, 57.46},
        {"2026 box: 78,000: 620+2,280+6,083+17,100x24%=13,087 /26", "S", "2026-01-01", 3000, 26, true, 0, 0,
         0, 0, 503.35},
        {"2025 box: 60,000: 850+2,871+16,325x22%=7,312.50 /24", "H", "2025-01-01", 2500, 24, true, 0, 0, 0, 0,
         304.69},
        {"credits above the tax leave only 4(c)", "S", "2024-01-01", 300, 52, false, 5000, 0, 0, 25, 25.00},
        {"wages below the deduction", "S", "2024-01-01", 100, 52, false, 0, 0, 0, 0, 0.00},
    };
    for (const auto& c : cases) {
        Inputs in = Wages(c.wages, c.periods);
        in.exemptions3 = c.checkbox ? 1 : 0;
        in.credits = c.step3;
        in.addIncome = c.step4a;
        in.addDeductions = c.step4b;
        in.addAmount = c.step4c;
        EXPECT_DOUBLE_EQ(Calculate(Entry("FIT", c.status, c.start), in), c.expected) << c.note;
    }
}

// The manual tables of the same publication round their bracket edges to dollars and their base
// taxes to cents; the automated method stays within a few cents of them.
TEST(FederalPercentageMethod, StaysWithinTheManualTablesRounding) {
    struct ManualCase {
        const char* note;
        const char* status;
        double wages, periods;
        bool checkbox;
        double manual;
    };
    const ManualCase cases[] = {
        {"2024 weekly single, 504-1,188 row: 22.30+12% over 504", "S", 800, 52, false, 57.82},
        {"2024 weekly head of household, 739-1,635 row: 31.80+12% over 739", "H", 1000, 52, false, 63.12},
        {"2024 weekly married jointly, 1,008-2,375 row: 44.60+12% over 1,008", "M", 2000, 52, false, 163.64},
        {"2024 semimonthly married jointly box, 1,092-2,573 row: 48.40+12% over 1,092", "M", 2000, 24, true,
         157.36},
    };
    for (const auto& c : cases) {
        Inputs in = Wages(c.wages, c.periods);
        in.exemptions3 = c.checkbox ? 1 : 0;
        EXPECT_NEAR(Calculate(Entry("FIT", c.status, "2024-01-01"), in), c.manual, 0.10) << c.note;
    }
}

TEST(FederalPercentageMethod, OldCertificatesUseAllowances) {
    Inputs in = Wages(5000, 12);
    in.exemptions = 2;
    in.exemptions2 = 2019;  // a certificate from 2019 or earlier
    // 60,000 - 2 x 4,300 = 51,400: 2,320 + 11,900 x 12% = 3,748 / 12
    EXPECT_DOUBLE_EQ(Calculate(Entry("FIT", "M", "2024-01-01"), in), 312.33);
    in = Wages(2000, 24);
    in.exemptions2 = 2019;
    in.credits = 3000;  // an old certificate has no Step 3: ignored
    // 48,000: 1,160 + 30,400 x 12% = 4,808 / 24
    EXPECT_DOUBLE_EQ(Calculate(Entry("FIT", "S", "2024-01-01"), in), 200.33);
}

TEST(FederalPercentageMethod, SpecialChecksAndOverrides) {
    const Table& fit = Entry("FIT", "S", "2024-01-01");
    Inputs in = Wages(5000, 26);
    in.isSpecialCheck = 1;
    EXPECT_DOUBLE_EQ(Calculate(fit, in), 1100.00);  // 22% supplemental rate
    in.supplementalToDate = 998000;                 // 2,000 x 22% + 3,000 x 37% over the million
    EXPECT_DOUBLE_EQ(Calculate(fit, in), 1550.00);
    in.supplementalToDate = 0;
    in.companySetting = 2;
    in.companyAmount = 0.25;
    EXPECT_DOUBLE_EQ(Calculate(fit, in), 1250.00);
    in.specialCheckCalc = "N";
    EXPECT_DOUBLE_EQ(Calculate(fit, in), 0.00);
    in.specialCheckCalc = " r";  // the employee asks for the regular calculation
    in.companySetting = 0;
    double regular = Calculate(fit, Wages(5000, 26));
    EXPECT_DOUBLE_EQ(Calculate(fit, in), regular);
    in.companySetting = 1;
    in.specialCheckCalc = "";
    EXPECT_DOUBLE_EQ(Calculate(fit, in), regular);

    Inputs over = Wages(1000, 52);
    over.overrideCalc = 1;
    over.addPercent = 10;
    over.addAmount = 5;
    EXPECT_DOUBLE_EQ(Calculate(fit, over), 105.00);  // only the override's percent and amount
    over.overrideCalc = 0;
    // on top of the regular amount: 52,000 - 8,600 = 43,400: 4,256 / 52 = 81.846..., plus 100 + 5
    EXPECT_DOUBLE_EQ(Calculate(fit, over), 186.85);
}

// Publication 15 (section 7): supplemental wages over $1 million in the calendar year are withheld
// at 37%, and only supplemental wages count towards the million; regular wages do not.
TEST(FederalPercentageMethod, OnlySupplementalWagesCountTowardsTheMillion) {
    struct Case {
        const char* note;
        double regularBefore, supplementalBefore, bonus, expected;
    } cases[] = {
        {"a $40,000 bonus after $980,000 of regular pay: 22% of 40,000", 980000, 0, 40000, 8800.00},
        {"after $990,000 of earlier bonuses: 22% of 10,000 + 37% of 30,000", 0, 990000, 40000, 13300.00},
        {"both: only the $990,000 of bonuses count", 980000, 990000, 40000, 13300.00},
        {"already over the million: all of it at 37%", 0, 1200000, 40000, 14800.00},
    };
    for (const char* status : {"S", "M"})
        for (const char* start : {"2024-01-01", "2025-01-01", "2026-01-01"})
            for (const Case& c : cases) {
                Inputs in = Wages(c.bonus, 26);
                in.isSpecialCheck = 1;
                in.ytdHours = c.regularBefore + c.supplementalBefore;
                in.supplementalToDate = c.supplementalBefore;
                EXPECT_DOUBLE_EQ(Calculate(Entry("FIT", status, start), in), c.expected)
                    << c.note << " (" << status << " " << start << ")";
            }
}

TEST(FederalPercentageMethod, NeedsPayPeriods) {
    EXPECT_THROW(Calculate(Entry("FIT", "S", "2024-01-01"), Wages(1000, 0)), TaxError);
}

// Social security, Medicare and FUTA across the limits, with the year-to-date wages before the
// check as input 4.
TEST(PercentOfWages, StopsAndStartsAtTheLimits) {
    struct Case {
        const char* code;
        const char* start;
        double ytd, wages, expected;
    };
    const Case cases[] = {
        {"SS", "2024-01-01", 165000, 5000, 223.20},   // 3,600 left of 168,600 at 6.2%
        {"SS", "2024-01-01", 168600, 5000, 0.00},     // the base reached: nothing more
        {"SS", "2024-01-01", 170000, -2000, -37.20},  // a correction back under the base: -600
        {"SS", "2025-01-01", 175000, 2000, 68.20},    // 1,100 left of 176,100
        {"SS", "2026-01-01", 184000, 1000, 31.00},    // 500 left of 184,500
        {"SSER", "2024-01-01", 0, 1000, 62.00},
        {"MED", "2024-01-01", 198000, 5000, 99.50},    // 72.50 + 3,000 over 200,000 at 0.9%
        {"MED", "2024-01-01", 150000, 5000, 72.50},    // under the threshold
        {"MED", "2024-01-01", 200000, 1000, 23.50},    // exactly at it: all of the check is over
        {"MEDER", "2024-01-01", 250000, 1000, 14.50},  // the employer pays no additional rate
        {"FUTA", "2024-01-01", 6500, 1000, 3.00},      // 500 left of 7,000 at 0.6%
        {"FUTA", "2025-01-01", 7000, 1000, 0.00},
    };
    for (const auto& c : cases) {
        Inputs in = Wages(c.wages, 26);
        in.ytdHours = c.ytd;
        EXPECT_DOUBLE_EQ(Calculate(Entry(c.code, "N/A", c.start), in), c.expected) << c.code << " " << c.ytd;
    }
}

// California SDI has no wage limit: a check far into the year pays the year's rate on all of it.
TEST(PercentOfWages, CaliforniaDisabilityOnAllWages) {
    struct Case {
        const char* start;
        double ytd, wages, expected;
    } cases[] = {
        {"2024-01-01", 0, 2000, 22.00},
        {"2025-01-01", 500000, 2000, 24.00},  // past every former wage base
        {"2026-01-01", 0, 1234.56, 16.05},    // 16.04928
    };
    for (const auto& c : cases) {
        Inputs in = Wages(c.wages, 26);
        in.ytdHours = c.ytd;
        EXPECT_DOUBLE_EQ(Calculate(Entry("CASDI", "N/A", c.start), in), c.expected) << c.start;
    }
}

// New York's disability and paid family leave contributions are limited by the contribution, not
// by a wage base: disability at 0.5% but no more than $0.60 a week (a check's share: 0.60 x 52 /
// pay periods), paid family leave at the year's rate until the year's maximum (input 6: the
// year's contribution so far).
TEST(PercentOfWages, NewYorkContributionLimits) {
    struct Case {
        const char* note;
        const char* code;
        const char* start;
        double wages, periods, ytdTax, expected;
    };
    const Case cases[] = {
        {"weekly 100 x 0.5% = 0.50, under the weekly limit", "NYSDI", "2023-01-01", 100, 52, 0, 0.50},
        {"weekly 1,000 x 0.5% = 5.00, limited to 0.60", "NYSDI", "2023-01-01", 1000, 52, 0, 0.60},
        {"biweekly: two weeks' limit, 1.20", "NYSDI", "2023-01-01", 2000, 26, 0, 1.20},
        {"semimonthly: 0.60 x 52 / 24 = 1.30", "NYSDI", "2023-01-01", 2000, 24, 0, 1.30},
        {"monthly 200 x 0.5% = 1.00, under 0.60 x 52 / 12 = 2.60", "NYSDI", "2023-01-01", 200, 12, 0, 1.00},
        {"2023: 1,000 x 0.455% = 4.55", "NYPFL", "2023-01-01", 1000, 52, 0, 4.55},
        {"2024: 2,000 x 0.373% = 7.46", "NYPFL", "2024-01-01", 2000, 26, 0, 7.46},
        {"2025: 2,000 x 0.388% = 7.76", "NYPFL", "2025-01-01", 2000, 26, 0, 7.76},
        {"2025: 350.00 taken, 4.53 left of 354.53", "NYPFL", "2025-01-01", 2000, 26, 350.00, 4.53},
        {"2025: the maximum reached, nothing more", "NYPFL", "2025-01-01", 2000, 26, 354.53, 0.00},
        {"2026: 3,000 x 0.432% = 12.96", "NYPFL", "2026-01-01", 3000, 26, 0, 12.96},
        {"2026: 405.00 taken, 6.91 left of 411.91", "NYPFL", "2026-01-01", 3000, 26, 405.00, 6.91},
    };
    for (const auto& c : cases) {
        Inputs in = Wages(c.wages, c.periods);
        in.ytdAmount = c.ytdTax;
        EXPECT_DOUBLE_EQ(Calculate(Entry(c.code, "N/A", c.start), in), c.expected) << c.note;
    }
}

TEST(PercentOfWages, TwoChecksStraddlingTheWageBase) {
    const Table& ss = Entry("SS", "N/A", "2024-01-01");
    Inputs first = Wages(4000, 26);
    first.ytdHours = 166000;
    Inputs second = Wages(4000, 26);
    second.ytdHours = 170000;
    // 2,600 x 6.2% = 161.20 on the first; the second finds the base used up
    EXPECT_DOUBLE_EQ(Calculate(ss, first) + Calculate(ss, second), 161.20);
    EXPECT_DOUBLE_EQ(0.062 * 168600, 10453.20);  // the year's maximum the two checks complete
}

TEST(PercentOfWages, CompanyRateAndPeriodCaps) {
    Table sui;
    sui.tcode = "XXSUI";
    sui.formula = Formula::Percent;
    sui.rate = 0.034;
    sui.wageLimit = 7000;
    Inputs in = Wages(1000, 26);
    in.ytdHours = 6500;
    EXPECT_DOUBLE_EQ(Calculate(sui, in), 17.00);
    sui.percentage = 0.027;  // the company's own rate (special codes B and 00 set it on a copy)
    EXPECT_DOUBLE_EQ(Calculate(sui, in), 13.50);
    sui.specialCalc = "E";  // a quarterly cap: the stage's subject wages stand
    in.subject = 800;
    EXPECT_DOUBLE_EQ(Calculate(sui, in), 21.60);
}

TEST(StateMethods, PennsylvaniaFlatAndNoIncomeTax) {
    EXPECT_DOUBLE_EQ(Calculate(Entry("PASIT", "N/A", "2024-01-01"), Wages(1234.56, 26)), 37.90);  // 3.07%
    for (const char* code : {"TXSIT", "FLSIT", "WASIT", "NVSIT"})
        EXPECT_DOUBLE_EQ(Calculate(Entry(code, "N/A", "2024-01-01"), Wages(5000, 26)), 0.00) << code;
}

// Illinois: the flat rate on the wages less the IL-W-4 allowances (line 1 at the year's exemption
// amount, line 2 at $1,000), worked by hand.
TEST(StateMethods, IllinoisAllowancesComeOffTheWages) {
    ExpectStateCases({
        {"52,000-5,700-1,000=45,300 x 4.95% /26", "ILSIT", "N/A", "2025-01-01", 2000, 26, 2, 1, 86.24},
        {"52,000-2,775=49,225 x 4.95% /52", "ILSIT", "N/A", "2024-01-01", 1000, 52, 1, 0, 46.86},
        {"no allowances: 4.95% of 3,000", "ILSIT", "N/A", "2025-01-01", 3000, 12, 0, 0, 148.50},
        {"allowances above the wages", "ILSIT", "N/A", "2025-01-01", 100, 52, 2, 0, 0.00},
        {"IL-700-T (R-12/25) example B, with its result: weekly 800, 2 basic and 2 additional allowances: "
         "800 - 7,850 / 52 = 649.04 x 4.95%",
         "ILSIT", "N/A", "2026-01-01", 800, 52, 2, 2, 32.13},
    });
}

// Georgia 2024: the flat rate on the wages less the status's standard deduction and the G-4
// dependents, with the first half-year's formula (5.49%, $3,000 a dependent) and the one of the
// revised guide (5.39%, $4,000), worked by hand.
TEST(StateMethods, GeorgiaFlatRateAfterDeductions) {
    ExpectStateCases({
        {"52,000-12,000-3,000=37,000 x 5.49% /26", "GASIT", "S", "2024-01-01", 2000, 26, 1, 0, 78.13},
        {"52,000-12,000-4,000=36,000 x 5.39% /26", "GASIT", "S", "2024-07-01", 2000, 26, 1, 0, 74.63},
        {"married filing jointly: 60,000-24,000-8,000=28,000 x 5.39% /12", "GASIT", "M", "2024-07-01", 5000,
         12, 2, 0, 125.77},
        {"head of household: 41,600-12,000-6,000=23,600 x 5.49% /52", "GASIT", "H", "2024-01-01", 800, 52, 2,
         0, 24.92},
        {"wages under the deduction", "GASIT", "M", "2024-07-01", 900, 24, 0, 0, 0.00},
    });
}

// Georgia 2025: HB 111 lowered the rate to 5.19% for the year, but employers withhold at 5.39%
// through June 30 and at 5.19% on wages paid from July 1; the deductions are 2024's revised ones.
// Worked by hand: the same wages under the entry of each half-year show the change of formula.
TEST(StateMethods, GeorgiaTwentyTwentyFiveChangesRateOnJulyFirst) {
    ExpectStateCases({
        {"52,000-12,000-4,000=36,000 x 5.39%=1,940.40, /26", "GASIT", "S", "2025-01-01", 2000, 26, 1, 0,
         74.63},
        {"head of household at 5.39%: 41,600-12,000-8,000=21,600 x 5.39%=1,164.24, /52", "GASIT", "H",
         "2025-01-01", 800, 52, 2, 0, 22.39},
        {"from July 1: 36,000 x 5.19%=1,868.40, /26", "GASIT", "S", "2025-07-01", 2000, 26, 1, 0, 71.86},
        {"married filing jointly: 60,000-24,000-8,000=28,000 x 5.19%=1,453.20, /12", "GASIT", "M",
         "2025-07-01", 5000, 12, 2, 0, 121.10},
        {"married filing jointly: 96,000-24,000-12,000=60,000 x 5.19%=3,114.00, /24", "GASIT", "M",
         "2025-07-01", 4000, 24, 3, 0, 129.75},
    });
}

// Pittsburgh's earned-income tax: a flat local share of every check, resident and non-resident.
TEST(StateMethods, PennsylvaniaLocalEarnedIncomeTax) {
    EXPECT_DOUBLE_EQ(Calculate(Entry("PITEIT-R", "N/A", "2024-01-01"), Wages(1234.56, 26)), 37.04);  // 3%
    EXPECT_DOUBLE_EQ(Calculate(Entry("PITEIT-N", "N/A", "2024-01-01"), Wages(1234.56, 26)), 12.35);  // 1%
}

// Philadelphia's City Wage Tax: a flat local share, resident and non-resident, with the rates of
// the City's fiscal year (from July 1).
TEST(StateMethods, PhiladelphiaWageTaxByFiscalYear) {
    struct Case {
        const char* code;
        const char* start;
        double wages, expected;
    };
    const Case cases[] = {
        {"PHLWT-R", "2024-07-01", 2000, 75.00},     // 3.75%
        {"PHLWT-N", "2024-07-01", 2000, 68.80},     // 3.44%
        {"PHLWT-R", "2025-07-01", 1234.56, 46.17},  // 3.74% = 46.172544
        {"PHLWT-N", "2025-07-01", 1234.56, 42.35},  // 3.43% = 42.345408
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Calculate(Entry(c.code, "N/A", c.start), Wages(c.wages, 26)), c.expected)
            << c.code << " " << c.start;
}

// The generic state family and California's exact method on hand-built entries (their figures
// are the test's, not a state's).
TEST(StateMethods, GenericBracketsDeductionsAndCredits) {
    Table t = ParseTaxData(
        "[ZZSIT S 2024-01-01 -]\nformula = STATE\nsource = test entry\nstandardDeduction = 2000\n"
        "allowanceDeduction = 1000\nallowance2Deduction = 500\nallowanceCredit = 20\npersonalCredit = 10\n"
        "schedule.standard = 0@0.02 10000@0.05\n",
        "test")[0];
    Inputs in = Wages(1000, 12);
    in.exemptions = 2;
    in.exemptions2 = 1;
    // 12,000 - 2,000 - 2,000 - 500 = 7,500 at 2% = 150, less 10 and 2 x 20 = 100 / 12
    EXPECT_DOUBLE_EQ(Calculate(t, in), 8.33);
    in = Wages(2000, 12);
    // 24,000 - 2,000 = 22,000: 200 + 12,000 x 5% = 800, less 10 = 790 / 12
    EXPECT_DOUBLE_EQ(Calculate(t, in), 65.83);
}

// Whole-amount rows ("over@=rate"): from the threshold on, the entire amount at one rate, as the
// top rows of New York's withholding tables recapture the lower brackets' benefit. The figures
// are the test's own.
TEST(StateMethods, WholeAmountRowsTaxTheEntireAmount) {
    Table t = ParseTaxData(
        "[ZZSIT S 2024-01-01 -]\nformula = STATE\nsource = test entry\nstandardDeduction = 5000\n"
        "allowanceDeduction = 1000\nschedule.standard = 0@0.04 10000@0.06 100000@=0.10 200000@=0.12\n",
        "test")[0];
    const Schedule& s = t.schedules.at("standard");
    struct Case {
        const char* note;
        double amount, expected;
    };
    const Case rows[] = {
        {"below the first whole row: 400 + 40,000 x 6%", 50000, 2800},
        {"just below the threshold: 400 + 89,999 x 6%", 99999, 5799.94},
        {"at the threshold the whole amount at 10%", 100000, 10000},
        {"150,000 x 10%", 150000, 15000},
        {"the next threshold: 200,000 x 12%", 200000, 24000},
        {"far above it: 1,000,000 x 12%", 1000000, 120000},
    };
    for (const auto& r : rows) EXPECT_NEAR(ScheduleTax(s, r.amount), r.expected, 1e-9) << r.note;

    // the check's withholding: the rows work on the annual wages less the deductions
    Inputs in = Wages(5000, 24);  // 120,000 - 5,000 - 2 x 1,000 = 113,000 x 10% = 11,300 / 24
    in.exemptions = 2;
    EXPECT_DOUBLE_EQ(Calculate(t, in), 470.83);
    in = Wages(2000, 52);  // 104,000 - 5,000 = 99,000: 400 + 89,000 x 6% = 5,740 / 52
    EXPECT_DOUBLE_EQ(Calculate(t, in), 110.38);

    // a regular row above a whole-amount row starts from the whole-amount tax at its lower bound
    Table u = ParseTaxData(
        "[ZZ S 2024-01-01 -]\nsource = x\nschedule.standard = 0@0.04 1000@=0.05 2000@0.10\n", "test")[0];
    const Schedule& v = u.schedules.at("standard");
    EXPECT_NEAR(ScheduleTax(v, 1500), 75, 1e-9);   // 1,500 x 5%
    EXPECT_NEAR(ScheduleTax(v, 2000), 100, 1e-9);  // 2,000 x 5%
    EXPECT_NEAR(ScheduleTax(v, 2500), 150, 1e-9);  // 100 + 500 x 10%

    // the database's text keeps the kind of row
    Table back;
    ReadSchedulesText(SchedulesText(t), back);
    ASSERT_EQ(back.schedules.at("standard").size(), 4u);
    EXPECT_TRUE(back.schedules.at("standard")[2].whole);
    EXPECT_FALSE(back.schedules.at("standard")[1].whole);
    EXPECT_NEAR(ScheduleTax(back.schedules.at("standard"), 150000), 15000, 1e-9);
}

TEST(StateMethods, CaliforniaExactMethodSteps) {
    Table t = ParseTaxData(
        "[ZZCA M 2024-01-01 -]\nformula = CAEXACT\nsource = test entry\nlowIncomeExemption = 15000\n"
        "lowIncomeExemptionHigh = 30000\nestimatedDeduction = 1000\nstandardDeduction = 5000\n"
        "standardDeductionHigh = 10000\nallowanceCredit = 150\n"
        "schedule.M = 0@0.01 20000@0.02\nschedule.S = 0@0.01\n",
        "test")[0];
    Inputs in = Wages(1000, 26);  // 26,000 a year
    in.exemptions = 2;            // married with two allowances: the high exemption
    EXPECT_DOUBLE_EQ(Calculate(t, in), 0.00);
    in = Wages(2000, 26);  // 52,000
    in.exemptions = 2;
    in.exemptions2 = 3;
    // 52,000 - 3,000 - 10,000 = 39,000: 200 + 19,000 x 2% = 580, less 2 x 150 = 280 / 26
    EXPECT_DOUBLE_EQ(Calculate(t, in), 10.77);
    in.exemptions = 1;  // one allowance: the low deduction; 52,000 - 3,000 - 5,000 = 44,000
    // 200 + 24,000 x 2% = 680, less 150 = 530 / 26
    EXPECT_DOUBLE_EQ(Calculate(t, in), 20.38);
}

// California's exact method on the 2024 tables (annual payroll period), worked by hand from the
// published tables 1-5: the low-income exemption, the estimated deduction per additional
// allowance, the standard deduction (the higher one for married with two or more regular
// allowances), the status's rate table with its printed base taxes, the credit per regular
// allowance, and the year's tax brought back to the period.
TEST(CaliforniaExactMethod, TwentyTwentyFourTables) {
    const char* ca = "CASIT";
    const char* y2024 = "2024-01-01";
    ExpectStateCases({
        {"52,000-5,363=46,637: 1,056.61+7,678x6.6%=1,563.36, less 158.40, /26", ca, "S", y2024, 2000, 26, 1,
         0, 54.04},
        {"60,000-1,000-10,726=48,274: 229.06+27,450x2.2%=832.96, less 316.80, /12", ca, "M", y2024, 5000, 12,
         2, 1, 43.01},
        {"married with one allowance takes the single deduction: 41,600-5,363=36,237: "
         "229.06+15,413x2.2%=568.15, less 158.40, /52",
         ca, "M", y2024, 800, 52, 1, 0, 7.88},
        {"78,000-2,000-10,726=65,274: 857.03+15,906x4.4%=1,556.89, less 475.20, /26", ca, "M", y2024, 3000,
         26, 3, 2, 41.60},
        {"1,200,000-5,363=1,194,637: 115,488.06+194,637x14.63%, less 158.40, /24", ca, "S", y2024, 50000, 24,
         1, 0, 5991.88},
        {"annual 17,769: at the low-income exemption nothing is withheld", ca, "S", y2024, 1480.75, 12, 0, 0,
         0.00},
        {"annual 17,772, just over it: 114.53+1,997x2.2%=158.46 with no allowance, /12", ca, "S", y2024, 1481,
         12, 0, 0, 13.21},
        {"married, no allowance: 17,000 is under the exemption (the table alone would give 128.01 a year)",
         ca, "M", y2024, 1416.67, 12, 0, 0, 0.00},
        {"credits above the tax: 32,500-5,363=27,137: 428.51+2,453x4.4%=536.44, less 4x158.40", ca, "S",
         y2024, 1250, 26, 4, 0, 0.00},
        {"head of household: 78,000-10,726=67,274: 1,484.94+3,630x6.6%=1,724.52, less 158.40, /26", ca, "H",
         y2024, 3000, 26, 1, 0, 60.24},
        {"head of household: 120,000-1,000-10,726=108,274: 3,738.87+15,237x10.23%=5,297.62, less 316.80, "
         "/12",
         ca, "H", y2024, 10000, 12, 2, 1, 415.07},
        {"head of household at its low-income exemption, 35,538: nothing, though it is over the single one",
         ca, "H", y2024, 35538, 1, 0, 0, 0.00},
        {"head of household just over it: 35,540-10,726=24,814: 229.23+3,975x2.2%=316.68", ca, "H", y2024,
         35540, 1, 0, 0, 316.68},
        {"head of household in the 13.53% row: 980,000-10,726=969,274: 100,771.80+19,625x13.53%"
         "=103,427.06, less 158.40",
         ca, "H", y2024, 980000, 1, 1, 0, 103268.66},
        {"head of household over the million: 1,200,000-10,726=1,189,274: 107,584.29+189,274x14.63%"
         "=135,275.08, /24",
         ca, "H", y2024, 50000, 24, 0, 0, 5636.46},
    });
}

// California's exact method for 2026 against the worked examples of the schedules (method B,
// examples A-F), with the results they print. Examples A-D work on the tables of the check's own
// payroll period; E and F annualise on the annual tables (the annual payroll here), and bring the
// year's tax back to the period: $99.20 / 24 = $4.13, $86.00 / 12 = $7.17.
TEST(CaliforniaExactMethod, TwentyTwentySixExamples) {
    const char* ca = "CASIT";
    const char* y2026 = "2026-01-01";
    ExpectStateCases({
        {"example A: weekly 210, single, 1 allowance: under the low-income exemption of 363", ca, "S", y2026,
         210, 52, 1, 0, 0.00},
        {"example B: biweekly 1,600, married, 3 allowances, 1 of them for estimated deductions: 1,600 - 38 - "
         "439 = 1,123: 9.37 + 271 x 2.2% = 15.33, less 12.95",
         ca, "M", y2026, 1600, 26, 2, 1, 2.38},
        {"example C: monthly 5,100, married, 5 allowances: 5,100 - 951 = 4,149: 20.33 + 2,301 x 2.2% = "
         "70.95, "
         "less 70.13",
         ca, "M", y2026, 5100, 12, 5, 0, 0.82},
        {"example D: weekly 950, head of household, 3 allowances: 950 - 219 = 731: 4.69 + 305 x 2.2% = "
         "11.40, "
         "less 9.71",
         ca, "H", y2026, 950, 52, 3, 0, 1.69},
        {"example E: 2,400 semimonthly annualised, married, 4 allowances: 57,600 - 11,412 = 46,188: 243.74 + "
         "24,030 x 2.2% = 772.40, less 673.20",
         ca, "M", y2026, 57600, 1, 4, 0, 99.20},
        {"example F: annual 57,000, married, 4 allowances: 57,000 - 11,412 = 45,588: 243.74 + 23,430 x 2.2% "
         "= "
         "759.20, less 673.20",
         ca, "M", y2026, 57000, 1, 4, 0, 86.00},
        {"more than 10 allowances take the amount for one times the count (the tables' footnote: 15 weekly, "
         "48.60): 3,000 - 110 = 2,890: 67.77 + 1,491 x 10.23% = 220.30, less 48.60",
         ca, "S", y2026, 3000, 52, 15, 0, 171.70},
        {"quarterly single, 2 allowances: 15,000 - 1,427 = 13,573: 281.05 + 3,210 x 6.6% = 492.91, less "
         "84.15",
         ca, "S", y2026, 15000, 4, 2, 0, 408.76},
        {"daily (its tables not loaded) annualises: 400 x 260 = 104,000 - 5,706 = 98,294: 3,522.17 + 25,570 "
         "x "
         "10.23% = 6,137.98, less 168.30, / 260",
         ca, "S", y2026, 400, 260, 1, 0, 22.96},
    });
}

// A special check takes California's flat rates (DE 44): 10.23% on bonuses and stock options,
// 6.6% on other supplemental wages such as commissions; the employee or the company may ask for
// the regular method instead.
TEST(CaliforniaExactMethod, SpecialChecks) {
    struct Case {
        const char* note;
        double wages, bonus, expected;
    } cases[] = {
        {"a bonus: 1,425 x 10.23% = 145.7775", 1425, 1425, 145.78},
        {"a commission: 1,425 x 6.6% = 94.05", 1425, 0, 94.05},
        {"both: 1,000 x 10.23% + 425 x 6.6% = 102.30 + 28.05", 1425, 1000, 130.35},
        {"bonus wages above the check's subject wages count up to them", 1000, 1425, 102.30},
    };
    for (const char* start : {"2024-01-01", "2026-01-01"})
        for (const Case& c : cases) {
            Inputs in = Wages(c.wages, 26);
            in.exemptions = 2;
            in.isSpecialCheck = 1;
            in.bonusWages = c.bonus;
            EXPECT_DOUBLE_EQ(Calculate(Entry("CASIT", "M", start), in), c.expected) << c.note << " " << start;
        }
    const Table& ca = Entry("CASIT", "M", "2024-01-01");
    Inputs in = Wages(1425, 26);
    in.exemptions = 2;
    in.isSpecialCheck = 1;
    in.bonusWages = 1425;
    in.companySetting = 2;  // the company's own flat rate takes every kind alike
    in.companyAmount = 0.05;
    EXPECT_DOUBLE_EQ(Calculate(ca, in), 71.25);
    in.companySetting = 0;
    in.specialCheckCalc = "N";
    EXPECT_DOUBLE_EQ(Calculate(ca, in), 0.00);
    in.specialCheckCalc = "R";
    // 37,050 - 10,726 = 26,324: 229.06 + 5,500 x 2.2% = 350.06, less 316.80 = 33.26, / 26
    EXPECT_DOUBLE_EQ(Calculate(ca, in), 1.28);
}

// The tables' printed base taxes are each row's sum rounded to cents; the entry keeps the printed
// figure (the running sum would drift from it by fractions of a cent per row).
TEST(CaliforniaExactMethod, KeepsThePrintedBaseTaxes) {
    const Schedule& s = Entry("CASIT", "S", "2024-01-01").schedules.at("S");
    // California Withholding Schedules for 2024, table 5, annual payroll period, single
    const double printed[] = {0,       114.53,   428.51,   1056.61,  2054.66,
                              3310.33, 32034.84, 39945.90, 74664.13, 115488.06};
    ASSERT_EQ(s.size(), std::size(printed));
    for (size_t i = 0; i < s.size(); ++i) EXPECT_DOUBLE_EQ(s[i].baseTax, printed[i]) << i;
    // the running sum at the 10.23% row is 3,310.34; the table prints 3,310.33
    EXPECT_DOUBLE_EQ(ScheduleTax(s, 68350), 3310.33);
}

// New York's exact calculation method against the worked examples of Publication NYS-50-T-NYS
// (1/26), Method II, with the results it prints. The publication rounds the product of step 4 to
// the cent, half up, before adding column 5. Two examples print a cent its own tables do not
// give: single example 2 prints $165.00 x 0.0753 = $12.43 (12.4245 rounds to 12.42) and $258.51;
// married example 2 prints $58.80 x 0.0707 = $4.15 (4.157 rounds to 4.16) and $248.11. The rule
// its other examples follow gives $258.50 and $248.12, which is what these rows state.
TEST(NewYorkExactMethod, PublicationExamples) {
    const char* ny = "NYSIT";
    const char* y2026 = "2026-01-01";
    ExpectStateCases({
        {"single example 1: weekly 400 - 200.05 (Table A, 3) = 199.95: 36.95 x .0440 = 1.63 + 6.38", ny, "S",
         y2026, 400, 52, 3, 0, 8.01},
        {"single example 2: semimonthly 5,000 - 350.00 (Table A, 1) = 4,650: 165.00 x .0753 = 12.42 + 246.08 "
         "(printed 258.51)",
         ny, "S", y2026, 5000, 24, 1, 0, 258.50},
        {"single example 3: monthly 50,000 - 866.60 (Table A, 3) = 49,133.40: 27,016.40 x .0735 = 1,985.71 + "
         "1,590.92",
         ny, "S", y2026, 50000, 12, 3, 0, 3576.63},
        {"married example 1: weekly 400 - 229.90 (Table A, 4) = 170.10: 7.10 x .0440 = .31 + 6.38", ny, "M",
         y2026, 400, 52, 4, 0, 6.69},
        {"married example 2: semimonthly 5,000 - 456.20 (Table A, 3) = 4,543.80: 58.80 x .0707 = 4.16 + "
         "243.96 (printed 248.11)",
         ny, "M", y2026, 5000, 24, 3, 0, 248.12},
        {"married example 3: monthly 50,000 - 912.40 (Table A, 3) = 49,087.60: 17,987.60 x .0735 = 1,322.09 "
         "+ "
         "2,300.00",
         ny, "M", y2026, 50000, 12, 3, 0, 3622.09},
        {"head of household takes the single table: single example 1's figures", ny, "H", y2026, 400, 52, 3,
         0, 8.01},
    });
}

// Method III, the top income tax rates: from the last line of the period's table on, the whole
// annualised net wage at one rate, brought back to the period. The publication prints no example;
// the figures are worked by hand from its tables.
TEST(NewYorkExactMethod, TopIncomeTaxRates) {
    const char* ny = "NYSIT";
    const char* y2026 = "2026-01-01";
    ExpectStateCases({
        {"weekly single net 25,000: 1,300,000 a year x 10.45% / 52", ny, "S", y2026, 25142.30, 52, 0, 0,
         2612.50},
        {"the weekly table hands over at 20,722 though 52 x 20,722.05 = 1,077,546.60 is under 1,077,550: "
         "20,722.05 x 10.45% = 2,165.454",
         ny, "S", y2026, 20864.35, 52, 0, 0, 2165.45},
        {"a cent under the hand-over, the table's last line: 367.13 + 15,617.99 x .0735 = 1,147.922", ny, "S",
         y2026, 20864.29, 52, 0, 0, 1515.05},
        {"married weekly between the single and married thresholds, the 7.65% line: 1,526.33 + 9,278 x "
         ".0765 = 709.767",
         ny, "M", y2026, 30152.90, 52, 0, 0, 2236.10},
        {"monthly married net 499,087.60: 5,989,051.20 a year is over 5,000,000, 11.10%: 499,087.60 x .111",
         ny, "M", y2026, 500000, 12, 3, 0, 55398.72},
        {"annual payroll, single: 30,000,000 - 7,400 = 29,992,600 x 11.70%", ny, "S", y2026, 30000000, 1, 0,
         0, 3509134.20},
    });
}

// Payrolls without a printed table of their own here (quarterly; daily, whose table was read in
// one copy only) use the annual table on annualised wages; a special check takes the 11.70%
// supplemental rate under the company's default setting.
TEST(NewYorkExactMethod, OtherPayrollsAndSpecialChecks) {
    const char* ny = "NYSIT";
    const char* y2026 = "2026-01-01";
    ExpectStateCases({
        {"quarterly single, 1 exemption: 60,000 - 8,400 = 51,600: 586 + 37,700 x .054 = 2,621.80 / 4", ny,
         "S", y2026, 15000, 4, 1, 0, 655.45},
        {"daily single, 2 exemptions (the publication's daily table gives 44.10): 195,000 - 9,400 = 185,600: "
         "9,673 + 27,950 x .064 = 11,461.80 / 260",
         ny, "S", y2026, 750, 260, 2, 0, 44.08},
    });
    Inputs in = Wages(1000, 26);
    in.isSpecialCheck = 1;
    EXPECT_DOUBLE_EQ(Calculate(Entry(ny, "S", y2026), in), 117.00);  // 1,000 x 11.70%
    in.specialCheckCalc = "R";  // the regular method: 1,000 - 284.60 = 715.40: 22.54 + 180.40 x .054
    EXPECT_DOUBLE_EQ(Calculate(Entry(ny, "S", y2026), in), 32.28);
}

// A payroll period's printed table must be the annual one brought to the period, as the
// publication builds it; a misread figure fails the load.
TEST(TaxData, PeriodTablesFollowTheAnnualTable) {
    const std::string head =
        "[ZZ S 2026-01-01 -]\nformula = STATE\nsource = x\nstandardDeduction = 7400\nallowanceDeduction = "
        "1000\n"
        "schedule.standard = 0@0.039 8500@0.044~332 1077550@=0.1045\n";
    const std::string good = "standardDeduction.52 = 142.30\nallowanceDeduction.52 = 19.25\n";
    Table t = ParseTaxData(head + good + "schedule.52 = 0@0.039 163@0.044~6.38 20722@=0.1045\n", "t.tax")[0];
    EXPECT_DOUBLE_EQ(t.params.periods.at(52).standardDeduction, 142.30);
    // the database's texts keep the period's figures and the printed base taxes
    Table back;
    ReadParamsText(ParamsText(t), back);
    ReadSchedulesText(SchedulesText(t), back);
    EXPECT_DOUBLE_EQ(back.params.periods.at(52).allowanceDeduction, 19.25);
    EXPECT_DOUBLE_EQ(back.schedules.at("52")[1].baseTax, 6.38);
    EXPECT_TRUE(back.schedules.at("52")[1].asPrinted);
    EXPECT_DOUBLE_EQ(back.schedules.at("standard")[1].baseTax, 332);

    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"schedule.52 = 0@0.039 163@0.044~6.39 20722@=0.1045\n", "is not the annual row over 8500"},
        {"schedule.52 = 0@0.039 164@0.044~6.38 20722@=0.1045\n", "is not the annual row over 8500"},
        {"schedule.52 = 0@0.039 163@0.045~6.38 20722@=0.1045\n", "is not the annual row over 8500"},
        {"schedule.52 = 0@0.039 163@0.044~6.38 20723@=0.1045\n",
         "last row is not the annual whole-amount row"},
        {"schedule.52 = 0@0.039 163@0.044~6.38\n", "does not end where the annual table does"},
    };
    for (const auto& c : cases) ExpectLoadFault(head + good + c.text, c.message);
    EXPECT_THROW(ParseTaxData(head + "schedule.52 = 0@0.039 163@0.044~6.38 20722@=0.1045\n", "t.tax"),
                 TaxError);
    EXPECT_THROW(ParseTaxData(head + "standardDeduction.52 = 142.50\nallowanceDeduction.52 = 19.25\n"
                                     "schedule.52 = 0@0.039 163@0.044~6.38 20722@=0.1045\n",
                              "t.tax"),
                 TaxError);
    EXPECT_THROW(ParseTaxData(head + good, "t.tax"), TaxError);  // figures without their table
}

TEST(TaxData, BaseTaxesAccumulateAsThePublicationPrintsThem) {
    const Schedule& s = Entry("FIT", "S", "2025-01-01").schedules.at("standard");
    // Publication 15-T (2025), annual table, single: column C of each row
    const double printed[] = {0, 0, 1192.50, 5578.50, 17651.00, 40199.00, 57231.00, 188769.75};
    ASSERT_EQ(s.size(), std::size(printed));
    for (size_t i = 0; i < s.size(); ++i) EXPECT_DOUBLE_EQ(s[i].baseTax, printed[i]) << i;
}

TEST(TaxData, FaultsNameTheirPlace) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[A S 2024-01-01 -]\nformula = PERCENT\nrate = 0.1\n", "names no source"},
        {"[A S 2024-01-01 -]\nsource = x\nrat = 0.1\n", "unknown figure 'rat'"},
        {"[A S 2024-01-01 -]\nsource = x\nrate = ten\n", "'ten' is not a number"},
        {"[A S 2024-13-01x -]\n", "no yyyy-mm-dd date"},
        {"[A S 2024-02-01 2024-01-01]\nsource = x\n", "ends before it starts"},
        {"[A S 2024-01-01 -]\nsource = x\nschedule.standard = 0@0 500@0.1 400@0.2\n", "must rise"},
        {"[A S 2024-01-01 -]\nsource = x\nformula = FEDPCT\nschedule.standard = 0@0\n", "checkbox"},
        {"rate = 1\n", "before the first [header]"},
        {"[A S 2024-01-01 -]\nformula = MAGIC\n", "Unknown tax formula 'MAGIC'"},
        // a misread printed base tax: 10,412 x 1.1% = 114.532, not 114.54
        {"[A S 2024-01-01 -]\nsource = x\nschedule.S = 0@0.011 10412@0.022+114.54\n", "does not follow"},
        {"[A S 2024-01-01 -]\nsource = x\nschedule.S = 0@0.011 10412@0.022+\n", "a number is missing"},
        {"[A S 2024-01-01 -]\nsource = x\nschedule.S = 0@0.04 1000@=0.05+40\n", "has no base tax"},
        {"[A S 2024-01-01 -]\nsource = x\nschedule.S = 0@=0.05\n", "threshold above 0"},
        {"[A S 2024-01-01 -]\nsource = x\nschedule.S = 0@0.04 1000@=x\n", "'x' is not a number"},
        {"[A S 2024-01-01 2024-12-31]\nsource = x\ncarriedForward = 2025-12-31\n", "notice that keeps it"},
        {"[A S 2024-01-01 2024-12-31]\nsource = x\ncarriedForward = 2024-06-30 notice\n", "past its own end"},
        {"[A S 2024-01-01 -]\nsource = x\ncarriedForward = 2025-12-31 notice\n", "past its own end"},
        // days the calendar does not have
        {"[A S 2026-02-30 -]\nsource = x\n", "'2026-02-30' is no yyyy-mm-dd date"},
        {"[A S 2025-02-29 -]\nsource = x\n", "'2025-02-29' is no yyyy-mm-dd date"},
        {"[A S 2026-01-01 2026-13-01]\nsource = x\n", "'2026-13-01' is no yyyy-mm-dd date"},
        {"[A S 2026-04-31 -]\nsource = x\n", "'2026-04-31' is no yyyy-mm-dd date"},
        // a figure given twice: the second would silently win
        {"[A S 2024-01-01 -]\nsource = x\nrate = 0.1\nwageLimit = 7000\nrate = 0.2\n",
         "t.tax:5 (rate): the figure is given twice in one entry (first on line 3)"},
        // negative figures and rates above 100%
        {"[A S 2024-01-01 -]\nsource = x\nrate = -0.01\n", "'-0.01' is below 0"},
        {"[A S 2024-01-01 -]\nsource = x\nwageLimit = -7000\n", "'-7000' is below 0"},
        {"[A S 2024-01-01 -]\nsource = x\nstandardDeduction = -5\n", "'-5' is below 0"},
        {"[A S 2024-01-01 -]\nsource = x\nschedule.standard = -100@0 500@0.1\n", "'-100' is below 0"},
        {"[A S 2024-01-01 -]\nsource = x\nrate = 1.5\n", "t.tax:1: rate = 1.5 is a rate above 100%"},
        {"[A S 2024-01-01 -]\nsource = x\nsupplementalRate = 22\n", "supplementalRate = 22 is a rate above 100%"},
        {"[A S 2024-01-01 -]\nsource = x\nschedule.standard = 0@0 500@12\n", "schedule.standard (the bracket over 500) = 12 is a rate above 100%"},
        // two entries of one tax and status in force on one day
        {"[A S 2024-01-01 2024-12-31]\nsource = x\n[A S 2024-01-01 2024-06-30]\nsource = y\n",
         "t.tax:3: a second entry of A S starting on 2024-01-01 (the first is at t.tax:1)"},
        {"[A S 2024-01-01 2024-12-31]\nsource = x\n[A S 2024-07-01 -]\nsource = y\n",
         "t.tax:3: the entry of A S from 2024-07-01 overlaps the one from 2024-01-01 to 2024-12-31 at t.tax:1"},
        {"[A S 2024-01-01 -]\nsource = x\n[A S 2025-01-01 -]\nsource = y\n", "overlaps the one from 2024-01-01 to no end"},
    };
    for (const auto& c : cases) ExpectLoadFault(c.text, c.message);

    // What stays accepted: a leap day, one tax's entries that follow each other, another filing
    // status or tax on the same days, a rate of exactly 100%.
    EXPECT_NO_THROW(ParseTaxData("[A S 2024-02-29 2024-06-30]\nsource = x\nrate = 1\n[A S 2024-07-01 -]\n"
                                 "source = x\n[A M 2024-02-29 -]\nsource = x\n[B S 2024-01-01 -]\nsource = x\n",
                                 "t.tax"));
}

// Entries of one tax read from two files of a folder may not overlap either; the message names
// both files.
TEST(TaxData, OverlapsAcrossFilesNameBothFiles) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("taxdata-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "a-2024.tax") << "[A S 2024-01-01 2024-12-31]\nsource = x\nrate = 0.1\n";
    std::ofstream(dir / "b-2024.tax") << "# later\n[A S 2024-10-01 2025-12-31]\nsource = y\nrate = 0.2\n";
    try {
        LoadTaxDataDir(dir.string());
        ADD_FAILURE() << "overlapping entries accepted";
    } catch (const TaxError& e) {
        EXPECT_STREQ(e.what(),
                     "b-2024.tax:2: the entry of A S from 2024-10-01 overlaps the one from 2024-01-01 to "
                     "2024-12-31 at a-2024.tax:1.");
    }
    fs::remove_all(dir);
}

// A table the publication keeps in force for later years is data: the entry ends where the notice
// says and its source names the notice; the next entry starts afresh.
TEST(TaxData, ATableCarriedForwardNamesItsNotice) {
    auto tables = ParseTaxData(
        "[A S 2023-01-01 2023-12-31]\nsource = Pub 1 (2023)\ncarriedForward = 2025-12-31 Notice N-24-1\n"
        "rate = 0.1\n[A S 2026-01-01 2026-12-31]\nsource = Pub 1 (2026)\nrate = 0.2\n",
        "t.tax");
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].endDate, "2025-12-31");
    EXPECT_EQ(tables[0].source, "Pub 1 (2023); carried forward to 2025-12-31 by Notice N-24-1");
    EXPECT_EQ(tables[1].endDate, "2026-12-31");
    EXPECT_EQ(tables[1].source, "Pub 1 (2026)");
}

TEST(TaxData, DatabaseTextsReadBack) {
    const Table& fit = Entry("FIT", "M", "2024-01-01");
    Table back;
    ReadParamsText(ParamsText(fit), back);
    ReadSchedulesText(SchedulesText(fit), back);
    EXPECT_EQ(back.params.w4Deduction, 12900);
    EXPECT_EQ(back.params.supplementalThreshold, 1000000);
    ASSERT_EQ(back.schedules.size(), 2u);
    EXPECT_DOUBLE_EQ(back.schedules["standard"].back().baseTax, fit.schedules.at("standard").back().baseTax);
    EXPECT_THROW(ReadParamsText("bogus=1", back), TaxError);

    // printed base taxes survive the database's text
    const Table& ca = Entry("CASIT", "M", "2024-01-01");
    Table caBack;
    ReadSchedulesText(SchedulesText(ca), caBack);
    EXPECT_DOUBLE_EQ(caBack.schedules.at("M").back().baseTax, 153690.24);
    EXPECT_TRUE(caBack.schedules.at("M").back().printedBase);

    // a payroll period's figures and rows survive it, and the entry read back calculates alike
    const Table& ca26 = Entry("CASIT", "H", "2026-01-01");
    Table period = ca26;
    period.params = Params();
    period.schedules.clear();
    ReadParamsText(ParamsText(ca26), period);
    ReadSchedulesText(SchedulesText(ca26), period);
    const PeriodFigures& weekly = period.params.periods.at(52);
    EXPECT_DOUBLE_EQ(weekly.lowIncomeExemptionHigh, 727);
    ASSERT_EQ(weekly.allowanceCredits.size(), 10u);
    EXPECT_DOUBLE_EQ(weekly.allowanceCredits[2], 9.71);
    EXPECT_DOUBLE_EQ(weekly.estimatedDeductions[9], 192);
    Inputs in = Wages(950, 52);
    in.exemptions = 3;
    EXPECT_DOUBLE_EQ(Calculate(period, in), Calculate(ca26, in));
    EXPECT_THROW(ReadParamsText("allowanceCredit.52=3.24 x", back), TaxError);

    // a California period table needs the figures of its period
    EXPECT_THROW(ParseTaxData("[A S 2026-01-01 -]\nformula = CAEXACT\nsource = x\nschedule.S = 0@0.01\n"
                              "schedule.52 = 0@0.01\n",
                              "t.tax"),
                 TaxError);
}

TEST(TaxData, SchemaFileIsCurrent) {
    std::ifstream in(VOSK_SOURCE_DIR "/db/schema/022_tax_tables.sql");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), TaxDataSchema(VOSK_SOURCE_DIR "/db/taxdata"))
        << "run build/bin/vosk-taxdata db/taxdata > db/schema/022_tax_tables.sql";
}

}  // namespace
}  // namespace vosk::tax
