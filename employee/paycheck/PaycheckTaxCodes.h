// The tax codes the paycheck's tax side knows by name: the COVID leave credit codes with their
// families, the Social Security and Medicare code families with their employer twins, and the
// employer taxes a credit code is charged with. Each table lives here once; the taxable-wage run
// and the tax stage both read them.
#pragma once

#include <array>
#include <string_view>

namespace vosk::paycheck::taxcodes {

// The four COVID leave credits. Each has four codes: "C", then "A" for the ARPA credits, then
// the variant (none, "43", "PR", "43PR"), then "S" (sick) or "F" (family), then "-CR".
enum class CovidCredit { None = -1, Sick = 0, Family = 1, ArpaSick = 2, ArpaFamily = 3 };

struct CovidCreditFamily {
    CovidCredit credit;
    std::array<const char*, 4> codes;  // in search order: plain, "43", "PR", "43PR"
};

inline constexpr std::array<CovidCreditFamily, 4> kCovidCredits{{
    {CovidCredit::Sick, {"CS-CR", "C43S-CR", "CPRS-CR", "C43PRS-CR"}},
    {CovidCredit::Family, {"CF-CR", "C43F-CR", "CPRF-CR", "C43PRF-CR"}},
    {CovidCredit::ArpaSick, {"CAS-CR", "CA43S-CR", "CAPRS-CR", "CA43PRS-CR"}},
    {CovidCredit::ArpaFamily, {"CAF-CR", "CA43F-CR", "CAPRF-CR", "CA43PRF-CR"}},
}};

// The credit a code belongs to (exact comparison), None for any other code.
CovidCredit CovidCreditOf(std::string_view code);

// The leave earning types of a credit (summed for its leave pay), its memo insurance type, and
// whether the employer's Social Security on the leave pay belongs to the credit (the ARPA ones).
struct CovidCreditTypes {
    std::array<const char*, 2> leave;  // second entry null for a credit of one type
    const char* memoInsurance;
    bool employerSocialSecurity;
};
const CovidCreditTypes& TypesOf(CovidCredit credit);

// The earning types whose pay makes up the COVID leave share of Social Security wages.
inline constexpr std::array<const char*, 3> kCovidLeaveShareTypes{"COVID Sick Self", "COVID Sick Other",
                                                                  "COVID Family"};

// Whether a tax code is a COVID tax code: one of the sixteen leave credit codes, or a code of the
// COBRA premium credit (ending in "COBRA-CR").
bool IsCovidTaxCode(std::string_view code);

// The Social Security and Medicare families: the employee's code and the employer's twin. A
// system tax code kept under a name of its own (an employer share "SSER") joins a family through
// the family code its record names (STaxCode.ficaFamilyCode); the paycheck asks a tax for the code
// it stands for (FicaFamilyCode) before looking it up here.
struct FicaFamily {
    const char* employee;
    const char* employer;
};
inline constexpr std::array<FicaFamily, 4> kSocialSecurity{{
    {"SS", "SS-R"}, {"SSPR", "SSPR-R"}, {"SS43", "SS43-R"}, {"SS43PR", "SS43PR-R"}}};
inline constexpr std::array<FicaFamily, 4> kMedicare{{
    {"MED", "MED-R"}, {"MEDPR", "MEDPR-R"}, {"MED43", "MED43-R"}, {"MED43PR", "MED43PR-R"}}};

// The family index (0 plain, 1 PR, 2 43, 3 43PR) of an employee or employer Social Security
// code; -1 for any other code. `employer` tells which of the two it is.
int SocialSecurityFamily(std::string_view code, bool* employer);

// Whether an employer Social Security code has its deductions shared with COVID leave pay.
bool IsEmployerSocialSecurity(std::string_view code);

// The employer Medicare and Social Security codes a credit code is charged with, chosen by the
// credit code's prefix ("C43PR"/"CA43PR", "C43"/"CA43", "CPR"/"CAPR", else the plain family).
const FicaFamily& EmployerMedicareFor(std::string_view creditCode);
const FicaFamily& EmployerSocialSecurityFor(std::string_view creditCode);

}  // namespace vosk::paycheck::taxcodes
