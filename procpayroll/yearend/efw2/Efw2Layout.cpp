#include "procpayroll/yearend/efw2/Efw2Layout.h"

#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/textfold.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace vosk::efw2 {

namespace {

using K = FieldKind;

// 38-498, the same in both layouts: the company's and the submitter's names and addresses, and
// the contact. The street goes in the delivery address; the location address is for a suite or
// an attention line, which the preparer record does not keep.
#define VOSK_RA_NAME_TO_FAX                                                     \
    {"Company Name", 38, 57, K::Text, "name"},                                  \
        {"Location Address", 95, 22, K::Blank, ""},                             \
        {"Delivery Address", 117, 22, K::Text, "address"},                      \
        {"City", 139, 22, K::Text, "city"},                                     \
        {"State Abbreviation", 161, 2, K::Text, "state"},                       \
        {"ZIP Code", 163, 5, K::Text, "zip"},                                   \
        {"ZIP Code Extension", 168, 4, K::Text, "zipExtension"},                \
        {"Blank and Foreign Address", 172, 45, K::Blank, ""},                   \
        {"Submitter Name", 217, 57, K::Text, "name"},                           \
        {"Submitter Location Address", 274, 22, K::Blank, ""},                  \
        {"Submitter Delivery Address", 296, 22, K::Text, "address"},            \
        {"Submitter City", 318, 22, K::Text, "city"},                           \
        {"Submitter State Abbreviation", 340, 2, K::Text, "state"},             \
        {"Submitter ZIP Code", 342, 5, K::Text, "zip"},                         \
        {"Submitter ZIP Code Extension", 347, 4, K::Text, "zipExtension"},      \
        {"Blank and Submitter Foreign Address", 351, 45, K::Blank, ""},         \
        {"Contact Name", 396, 27, K::Text, "contactName"},                      \
        {"Contact Phone Number", 423, 15, K::Text, "contactPhone"},             \
        {"Contact Phone Extension", 438, 5, K::Text, "contactPhoneExtension"},  \
        {"Blank", 443, 3, K::Blank, ""},                                        \
        {"Contact E-Mail", 446, 40, K::Text, "contactEmail"},                   \
        {"Blank", 486, 3, K::Blank, ""},                                        \
        {"Contact Fax", 489, 10, K::Text, "contactFax"}

// RA, the submitter.
constexpr FieldSpec kRaFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RA"},
    {"Submitter EIN", 3, 9, K::Exact, "submitterEin"},
    {"User Identification", 12, 8, K::Text, "userId"},
    {"Software Vendor Code", 20, 4, K::Text, "vendorCode"},
    {"Blank", 24, 5, K::Blank, ""},
    {"Resub Indicator", 29, 1, K::Exact, "resubIndicator"},
    {"Resub WFID", 30, 6, K::Text, "resubWfid"},
    {"Software Code", 36, 2, K::Constant, "99"},
    VOSK_RA_NAME_TO_FAX,
    {"Blank", 499, 1, K::Blank, ""},
    {"Preparer Code", 500, 1, K::Constant, "S"},
    {"Blank", 501, 12, K::Blank, ""},
};

// RA of a Massachusetts file: no user id, resubmission or software code, nothing after the fax.
constexpr FieldSpec kRaMaFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RA"},
    {"Submitter EIN", 3, 9, K::Exact, "submitterEin"},
    {"Blank", 12, 17, K::Blank, ""},
    {"Resub Indicator", 29, 1, K::Exact, "resubIndicator"},
    {"Blank", 30, 8, K::Blank, ""},
    VOSK_RA_NAME_TO_FAX,
    {"Blank", 499, 14, K::Blank, ""},
};
#undef VOSK_RA_NAME_TO_FAX

// RE, the employer: the fields up to the third-party sick pay indicator, then the state area.
#define VOSK_RE_HEAD                                                     \
    {"Record Identifier", 1, 2, K::Constant, "RE"},                      \
        {"Tax Year", 3, 4, K::Exact, "taxYear"},                         \
        {"Agent Indicator Code", 7, 1, K::Blank, ""},                    \
        {"Employer EIN", 8, 9, K::Exact, "employerEin"},                 \
        {"Agent for EIN", 17, 9, K::Blank, ""},                          \
        {"Terminating Business Indicator", 26, 1, K::Constant, "0"},     \
        {"Establishment Number and Other EIN", 27, 13, K::Blank, ""},    \
        {"Employer Name", 40, 57, K::Text, "name"},                      \
        {"Location Address", 97, 22, K::Text, "address2"},               \
        {"Delivery Address", 119, 22, K::Text, "address1"},              \
        {"City", 141, 22, K::Text, "city"},                              \
        {"State Abbreviation", 163, 2, K::Text, "state"},                \
        {"ZIP Code", 165, 5, K::Text, "zip"},                            \
        {"ZIP Code Extension", 170, 4, K::Text, "zipExtension"},         \
        {"Kind of Employer", 174, 1, K::Exact, "employerKind"},          \
        {"Blank and Foreign Address", 175, 44, K::Blank, ""},            \
        {"Employment Code", 219, 1, K::Exact, "employmentCode"}

constexpr FieldSpec kReFields[] = {
    VOSK_RE_HEAD,
    {"Tax Jurisdiction Code", 220, 1, K::Blank, ""},
    {"Third-Party Sick Pay Indicator", 221, 1, K::Exact, "sickPayIndicator"},
    {"Blank", 222, 291, K::Blank, ""},
};
constexpr FieldSpec kRePrFields[] = {
    VOSK_RE_HEAD,
    {"Tax Jurisdiction Code", 220, 1, K::Constant, "P"},
    {"Third-Party Sick Pay Indicator", 221, 1, K::Exact, "sickPayIndicator"},
    {"Blank", 222, 291, K::Blank, ""},
};
constexpr FieldSpec kReMaFields[] = {
    VOSK_RE_HEAD,
    {"Tax Jurisdiction Code", 220, 1, K::Blank, ""},
    {"Third-Party Sick Pay Indicator", 221, 1, K::Blank, ""},
    {"Blank", 222, 291, K::Blank, ""},
};
constexpr FieldSpec kRePaFields[] = {
    VOSK_RE_HEAD,
    {"Tax Jurisdiction Code", 220, 1, K::Blank, ""},
    {"Third-Party Sick Pay Indicator", 221, 1, K::Exact, "sickPayIndicator"},
    {"Blank", 222, 283, K::Blank, ""},
    {"Pennsylvania Account Number", 505, 8, K::Text, "stateAccount"},
};
constexpr FieldSpec kReAlFields[] = {
    VOSK_RE_HEAD,
    {"Tax Jurisdiction Code", 220, 1, K::Blank, ""},
    {"Third-Party Sick Pay Indicator", 221, 1, K::Exact, "sickPayIndicator"},
    {"Blank", 222, 179, K::Blank, ""},
    {"Alabama Account Number", 401, 10, K::Text, "stateAccount"},
    {"Blank", 411, 102, K::Blank, ""},
};
#undef VOSK_RE_HEAD

// RW, an employee's wages: the identity, then the money part of the file's kind.
#define VOSK_RW_HEAD                                                     \
    {"Record Identifier", 1, 2, K::Constant, "RW"},                      \
        {"Social Security Number", 3, 9, K::Exact, "ssn"},               \
        {"Employee First Name", 12, 15, K::Text, "firstName"},           \
        {"Employee Middle Name", 27, 15, K::Text, "middleName"},         \
        {"Employee Last Name", 42, 20, K::Text, "lastName"},             \
        {"Suffix", 62, 4, K::Text, "suffix"},                            \
        {"Location Address", 66, 22, K::Text, "address2"},               \
        {"Delivery Address", 88, 22, K::Text, "address1"},               \
        {"City", 110, 22, K::Text, "city"},                              \
        {"State Abbreviation", 132, 2, K::Text, "state"},                \
        {"ZIP Code", 134, 5, K::Text, "zip"},                            \
        {"ZIP Code Extension", 139, 4, K::Text, "zipExtension"},         \
        {"Blank and Foreign Address", 143, 45, K::Blank, ""}

#define VOSK_RW_INDICATORS                                                       \
    {"Statutory Employee Indicator", 486, 1, K::Exact, "statutoryEmployee"},     \
        {"Blank", 487, 1, K::Blank, ""},                                         \
        {"Retirement Plan Indicator", 488, 1, K::Exact, "retirementPlan"},       \
        {"Third-Party Sick Pay Indicator", 489, 1, K::Exact, "thirdPartySickPay"}, \
        {"Blank", 490, 23, K::Blank, ""}

// 287-396, the same in the federal and Massachusetts layouts: the deferred compensation of box 12
// D to H, the nonqualified plans, the health savings account (W) and the combat pay (Q).
#define VOSK_RW_DEFERRED_TO_COMBAT_PAY                                                        \
    {"Deferred Compensation 401(k)", 287, 11, K::Money, "box12D"},                            \
        {"Deferred Compensation 403(b)", 298, 11, K::Money, "box12E"},                        \
        {"Deferred Compensation 408(k)(6)", 309, 11, K::Money, "box12F"},                     \
        {"Deferred Compensation 457(b)", 320, 11, K::Money, "box12G"},                        \
        {"Deferred Compensation 501(c)(18)(D)", 331, 11, K::Money, "box12H"},                 \
        {"Blank", 342, 11, K::Blank, ""},                                                     \
        {"Nonqualified Plan Section 457", 353, 11, K::Zeros, ""},                             \
        {"Employer Contributions to a Health Savings Account", 364, 11, K::Money, "box12W"},  \
        {"Nonqualified Plan Not Section 457", 375, 11, K::Zeros, ""},                         \
        {"Nontaxable Combat Pay", 386, 11, K::Money, "box12Q"}

// The federal money part. 265-275 (advance earned income credit, no longer reported) and 342-352
// are blank.
constexpr FieldSpec kRwFields[] = {
    VOSK_RW_HEAD,
    {"Wages, Tips and Other Compensation", 188, 11, K::Money, "wagesTipsOther"},
    {"Federal Income Tax Withheld", 199, 11, K::Money, "fitWithheld"},
    {"Social Security Wages", 210, 11, K::Money, "ssWages"},
    {"Social Security Tax Withheld", 221, 11, K::Money, "ssTax"},
    {"Medicare Wages and Tips", 232, 11, K::Money, "medicareWages"},
    {"Medicare Tax Withheld", 243, 11, K::Money, "medicareTax"},
    {"Social Security Tips", 254, 11, K::Money, "ssTips"},
    {"Blank", 265, 11, K::Blank, ""},
    {"Dependent Care Benefits", 276, 11, K::Money, "dependentCare"},
    VOSK_RW_DEFERRED_TO_COMBAT_PAY,
    {"Blank", 397, 11, K::Blank, ""},
    {"Group Term Life Insurance Over $50,000", 408, 11, K::Money, "box12C"},
    {"Nonstatutory Stock Options", 419, 11, K::Money, "box12V"},
    {"Section 409A Deferrals", 430, 11, K::Money, "box12Y"},
    {"Designated Roth Contributions to a Section 401(k) Plan", 441, 11, K::Money, "box12AA"},
    {"Designated Roth Contributions Under a Section 403(b) Plan", 452, 11, K::Money, "box12BB"},
    {"Cost of Employer-Sponsored Health Coverage", 463, 11, K::Money, "box12DD"},
    {"Permitted Benefits Under a QSEHRA", 474, 11, K::Money, "box12FF"},
    {"Blank", 485, 1, K::Blank, ""},
    VOSK_RW_INDICATORS,
};
// Massachusetts: no federal income tax, box 9, dependent care, box 12 C, V, Y or indicators.
constexpr FieldSpec kRwMaFields[] = {
    VOSK_RW_HEAD,
    {"Wages, Tips and Other Compensation", 188, 11, K::Money, "wagesTipsOther"},
    {"Blank", 199, 11, K::Blank, ""},
    {"Social Security Wages", 210, 11, K::Money, "ssWages"},
    {"Social Security Tax Withheld", 221, 11, K::Money, "ssTax"},
    {"Medicare Wages and Tips", 232, 11, K::Money, "medicareWages"},
    {"Medicare Tax Withheld", 243, 11, K::Money, "medicareTax"},
    {"Social Security Tips", 254, 11, K::Money, "ssTips"},
    {"Blank", 265, 22, K::Blank, ""},
    VOSK_RW_DEFERRED_TO_COMBAT_PAY,
    {"Blank", 397, 116, K::Blank, ""},
};
// Puerto Rico: no wages or federal income tax; the social security tips are the W-2PR box 21
// amount, taken out of the social security wages.
constexpr FieldSpec kRwPrFields[] = {
    VOSK_RW_HEAD,
    {"Wages and Federal Income Tax", 188, 22, K::Zeros, ""},
    {"Social Security Wages", 210, 11, K::Money, "ssWagesLessPrTips"},
    {"Social Security Tax Withheld", 221, 11, K::Money, "ssTax"},
    {"Medicare Wages and Tips", 232, 11, K::Money, "medicareWages"},
    {"Medicare Tax Withheld", 243, 11, K::Money, "medicareTax"},
    {"Social Security Tips", 254, 11, K::Money, "prBox21"},
    {"Amount Fields", 265, 132, K::Zeros, ""},
    {"Blank", 397, 11, K::Blank, ""},
    {"Box 12 C, V and Y", 408, 33, K::Zeros, ""},
    {"Blank", 441, 45, K::Blank, ""},
    VOSK_RW_INDICATORS,
};
#undef VOSK_RW_HEAD
#undef VOSK_RW_DEFERRED_TO_COMBAT_PAY
#undef VOSK_RW_INDICATORS

// RO, an employee's optional amounts. The Puerto Rico and territory amounts are zeros outside a
// "PR" file.
constexpr FieldSpec kRoFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RO"},
    {"Blank", 3, 9, K::Blank, ""},
    {"Allocated Tips", 12, 11, K::Money, "allocatedTips"},
    {"Uncollected Employee Tax on Tips", 23, 11, K::Money, "uncollectedTipTax"},
    {"Medical Savings Account", 34, 11, K::Money, "box12R"},
    {"Simple Retirement Account", 45, 11, K::Money, "box12S"},
    {"Qualified Adoption Expenses", 56, 11, K::Money, "box12T"},
    {"Uncollected Social Security or RRTA Tax on GTL", 67, 11, K::Money, "box12M"},
    {"Uncollected Medicare Tax on GTL", 78, 11, K::Money, "box12N"},
    {"Income Under Section 409A", 89, 11, K::Money, "box12Z"},
    {"Blank", 100, 11, K::Blank, ""},
    {"Designated Roth Contributions Under a Governmental Section 457(b) Plan", 111, 11, K::Money, "box12EE"},
    {"Income from Qualified Equity Grants Under Section 83(i)", 122, 11, K::Money, "box12GG"},
    {"Aggregate Deferrals Under Section 83(i) Elections", 133, 11, K::Money, "box12HH"},
    {"Medicaid Waiver Payments Excluded from Gross Income", 144, 11, K::Money, "box12II"},
    {"Blank", 155, 120, K::Blank, ""},
    {"Puerto Rico Amounts", 275, 77, K::Zeros, ""},
    {"Blank", 352, 11, K::Blank, ""},
    {"Territory Amounts", 363, 22, K::Zeros, ""},
    {"Blank", 385, 128, K::Blank, ""},
};
// Puerto Rico: the W-2PR amounts and the civil status in place of the federal optional amounts.
constexpr FieldSpec kRoPrFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RO"},
    {"Blank", 3, 9, K::Blank, ""},
    {"Allocated Tips", 12, 11, K::Zeros, ""},
    {"Uncollected Employee Tax on Tips", 23, 11, K::Money, "prUncollectedTipTax"},
    {"Box 12 R, S, T, M, N and Z", 34, 66, K::Zeros, ""},
    {"Blank", 100, 165, K::Blank, ""},
    {"Civil Status", 265, 1, K::Text, "civilStatus"},
    {"Blank", 266, 9, K::Blank, ""},
    {"Wages Subject to Puerto Rico Tax", 275, 11, K::Money, "stateWages"},
    {"Commissions Subject to Puerto Rico Tax", 286, 11, K::Money, "prBox8"},
    {"Allowances Subject to Puerto Rico Tax", 297, 11, K::Money, "prBox9"},
    {"Tips Subject to Puerto Rico Tax", 308, 11, K::Money, "prBox10"},
    {"Total Subject to Puerto Rico Tax", 319, 11, K::Money, "prTotalWages"},
    {"Puerto Rico Tax Withheld", 330, 11, K::Money, "stateTax"},
    {"Retirement Fund Annual Contributions", 341, 11, K::Money, "prBox14"},
    {"Blank", 352, 11, K::Blank, ""},
    {"Territory Amounts", 363, 22, K::Zeros, ""},
    {"Blank", 385, 128, K::Blank, ""},
};

// RT, the totals of an employer block.
constexpr FieldSpec kRtFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RT"},
    {"Number of RW Records", 3, 7, K::Count, "rwCount"},
    {"Wages, Tips and Other Compensation", 10, 15, K::Money, "wages"},
    {"Federal Income Tax Withheld", 25, 15, K::Money, "federalIncomeTax"},
    {"Social Security Wages", 40, 15, K::Money, "ssWages"},
    {"Social Security Tax Withheld", 55, 15, K::Money, "ssTax"},
    {"Medicare Wages and Tips", 70, 15, K::Money, "medicareWages"},
    {"Medicare Tax Withheld", 85, 15, K::Money, "medicareTax"},
    {"Social Security Tips", 100, 15, K::Money, "ssTips"},
    {"Blank", 115, 15, K::Blank, ""},
    {"Dependent Care Benefits", 130, 15, K::Money, "dependentCare"},
    {"Deferred Compensation 401(k)", 145, 15, K::Money, "code12D"},
    {"Deferred Compensation 403(b)", 160, 15, K::Money, "code12E"},
    {"Deferred Compensation 408(k)(6)", 175, 15, K::Money, "code12F"},
    {"Deferred Compensation 457(b)", 190, 15, K::Money, "code12G"},
    {"Deferred Compensation 501(c)(18)(D)", 205, 15, K::Money, "code12H"},
    {"Blank", 220, 15, K::Blank, ""},
    {"Nonqualified Plan Section 457", 235, 15, K::Zeros, ""},
    {"Employer Contributions to a Health Savings Account", 250, 15, K::Money, "code12W"},
    {"Nonqualified Plan Not Section 457", 265, 15, K::Zeros, ""},
    {"Nontaxable Combat Pay", 280, 15, K::Money, "code12Q"},
    {"Cost of Employer-Sponsored Health Coverage", 295, 15, K::Money, "code12DD"},
    {"Group Term Life Insurance Over $50,000", 310, 15, K::Money, "code12C"},
    {"Income Tax Withheld by Payer of Third-Party Sick Pay", 325, 15, K::Money, "thirdPartyIncomeTax"},
    {"Nonstatutory Stock Options", 340, 15, K::Money, "code12V"},
    {"Section 409A Deferrals", 355, 15, K::Money, "code12Y"},
    {"Designated Roth Contributions to a Section 401(k) Plan", 370, 15, K::Money, "code12AA"},
    {"Designated Roth Contributions Under a Section 403(b) Plan", 385, 15, K::Money, "code12BB"},
    {"Permitted Benefits Under a QSEHRA", 400, 15, K::Money, "code12FF"},
    {"Blank", 415, 98, K::Blank, ""},
};
constexpr FieldSpec kRtPrFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RT"},
    {"Number of RW Records", 3, 7, K::Count, "rwCount"},
    {"Wages, Tips and Other Compensation", 10, 15, K::Money, "wages"},
    {"Federal Income Tax Withheld", 25, 15, K::Money, "federalIncomeTax"},
    {"Social Security Wages", 40, 15, K::Money, "ssWagesLessPrTips"},
    {"Social Security Tax Withheld", 55, 15, K::Money, "ssTax"},
    {"Medicare Wages and Tips", 70, 15, K::Money, "medicareWages"},
    {"Medicare Tax Withheld", 85, 15, K::Money, "medicareTax"},
    {"Social Security Tips", 100, 15, K::Money, "prBox21"},
    {"Blank", 115, 15, K::Blank, ""},
    {"Zero Fields", 130, 90, K::Zeros, ""},
    {"Blank", 220, 15, K::Blank, ""},
    {"Zero Fields", 235, 60, K::Zeros, ""},
    {"Blank", 295, 15, K::Blank, ""},
    {"Zero Field", 310, 15, K::Zeros, ""},
    {"Income Tax Withheld by Payer of Third-Party Sick Pay", 325, 15, K::Money, "thirdPartyIncomeTax"},
    {"Zero Fields", 340, 30, K::Zeros, ""},
    {"Blank", 370, 52, K::Blank, ""},
    {"Puerto Rico Box 6", 422, 15, K::Money, "prBox6"},
    {"Puerto Rico Box 15", 437, 15, K::Money, "prBox15"},
    {"Puerto Rico Box 12", 452, 15, K::Money, "prBox12"},
    {"Puerto Rico Box 16", 467, 15, K::Money, "prBox16"},
    {"Puerto Rico Box 22", 482, 15, K::Money, "prBox22"},
    {"Puerto Rico Box 23", 497, 15, K::Money, "prBox23"},
    {"Blank", 512, 1, K::Blank, ""},
};
constexpr FieldSpec kRtPaFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RT"},
    {"Number of RW Records", 3, 7, K::Count, "rwCount"},
    {"Blank", 10, 466, K::Blank, ""},
    {"Number of RW Records", 476, 7, K::Count, "rwCount"},
    {"State Taxable Wages", 483, 15, K::Money, "stateWages"},
    {"State Income Tax Withheld", 498, 15, K::Money, "stateIncomeTax"},
};
constexpr FieldSpec kRtCtFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RT"},
    {"Number of RW Records", 3, 7, K::Count, "rwCount"},
    {"State Taxable Wages", 10, 15, K::Money, "stateWages"},
    {"State Income Tax Withheld", 25, 15, K::Money, "stateIncomeTax"},
    {"Blank", 40, 473, K::Blank, ""},
};
constexpr FieldSpec kRtMaFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RT"},
    {"Number of RW Records", 3, 7, K::Count, "rwCount"},
    {"State Taxable Wages", 10, 15, K::Money, "stateWages"},
    {"State Income Tax Withheld", 25, 15, K::Money, "stateIncomeTax"},
    {"Blank", 40, 45, K::Blank, ""},
    {"Social Security and Medicare Tax Withheld", 85, 15, K::Money, "ssMedicareTax"},
    {"Massachusetts Amount", 100, 15, K::Money, "maTotal"},
    {"Wages, Tips and Other Compensation", 115, 15, K::Money, "wages"},
    {"Blank", 130, 383, K::Blank, ""},
};

// RU, the totals of a block's optional records.
#define VOSK_RU_HEAD                                                                  \
    {"Record Identifier", 1, 2, K::Constant, "RU"},                                   \
        {"Number of RO Records", 3, 7, K::Count, "roCount"},                          \
        {"Allocated Tips", 10, 15, K::Money, "allocatedTips"},                        \
        {"Uncollected Employee Tax on Tips", 25, 15, K::Money, "uncollectedTipTax"},  \
        {"Medical Savings Account", 40, 15, K::Money, "code12R"},                     \
        {"Simple Retirement Account", 55, 15, K::Money, "code12S"},                   \
        {"Qualified Adoption Expenses", 70, 15, K::Money, "code12T"},                 \
        {"Uncollected Social Security or RRTA Tax on GTL", 85, 15, K::Money, "code12M"}, \
        {"Uncollected Medicare Tax on GTL", 100, 15, K::Money, "code12N"}

constexpr FieldSpec kRuFields[] = {
    VOSK_RU_HEAD,
    {"Income Under Section 409A", 115, 15, K::Money, "code12Z"},
    {"Blank", 130, 15, K::Blank, ""},
    {"Designated Roth Contributions Under a Governmental Section 457(b) Plan", 145, 15, K::Money, "code12EE"},
    {"Income from Qualified Equity Grants Under Section 83(i)", 160, 15, K::Money, "code12GG"},
    {"Aggregate Deferrals Under Section 83(i) Elections", 175, 15, K::Money, "code12HH"},
    {"Medicaid Waiver Payments Excluded from Gross Income", 190, 15, K::Money, "code12II"},
    {"Blank", 205, 150, K::Blank, ""},
    {"Puerto Rico and Territory Totals", 355, 135, K::Zeros, ""},
    {"Blank", 490, 23, K::Blank, ""},
};
constexpr FieldSpec kRuPrFields[] = {
    VOSK_RU_HEAD,
    {"Income Under Section 409A", 115, 15, K::Zeros, ""},
    {"Blank", 130, 15, K::Blank, ""},
    {"Roth 457(b) and Section 83(i)", 145, 45, K::Zeros, ""},
    {"Blank", 190, 165, K::Blank, ""},
    {"Wages Subject to Puerto Rico Tax", 355, 15, K::Money, "stateWages"},
    {"Commissions Subject to Puerto Rico Tax", 370, 15, K::Money, "prBox8"},
    {"Allowances Subject to Puerto Rico Tax", 385, 15, K::Money, "prBox9"},
    {"Tips Subject to Puerto Rico Tax", 400, 15, K::Money, "prBox10"},
    {"Total Subject to Puerto Rico Tax", 415, 15, K::Money, "prTotalWages"},
    {"Puerto Rico Tax Withheld", 430, 15, K::Money, "stateIncomeTax"},
    {"Retirement Fund Annual Contributions", 445, 15, K::Money, "prBox14"},
    {"Territory Totals", 460, 30, K::Zeros, ""},
    {"Blank", 490, 23, K::Blank, ""},
};
#undef VOSK_RU_HEAD

// RF, the file's end.
constexpr FieldSpec kRfFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RF"},
    {"Blank", 3, 5, K::Blank, ""},
    {"Number of RW Records", 8, 9, K::Count, "rwTotalled"},
    {"Blank", 17, 496, K::Blank, ""},
};
// Massachusetts counts the wage records begun rather than those added into the totals.
constexpr FieldSpec kRfMaFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RF"},
    {"Blank", 3, 5, K::Blank, ""},
    {"Number of RW Records", 8, 9, K::Count, "rwBegun"},
    {"Blank", 17, 496, K::Blank, ""},
};
constexpr FieldSpec kRfCtFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RF"},
    {"Number of RW Records", 3, 9, K::Count, "rwTotalled"},
    {"Total State Taxable Wages", 12, 16, K::Money, "stateWages"},
    {"Total State Income Tax Withheld", 28, 16, K::Money, "stateIncomeTax"},
    {"Blank", 44, 469, K::Blank, ""},
};
constexpr FieldSpec kRfPaFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RF"},
    {"Blank", 3, 473, K::Blank, ""},
    {"Number of RW Records", 476, 7, K::Count, "rwTotalled"},
    {"Total State Taxable Wages", 483, 15, K::Money, "stateWages"},
    {"Total State Income Tax Withheld", 498, 15, K::Money, "stateIncomeTax"},
};


// RS, an employee's state record: the identity as RW writes it, then the tail of the file's state.
#define VOSK_RS_IDENTITY_TO_149                                           \
    {"Social Security Number", 10, 9, K::Exact, "ssn"},                  \
        {"Employee First Name", 19, 15, K::Text, "firstName"},           \
        {"Employee Middle Name", 34, 15, K::Text, "middleName"},         \
        {"Employee Last Name", 49, 20, K::Text, "lastName"},             \
        {"Suffix", 69, 4, K::Text, "suffix"},                            \
        {"Location Address", 73, 22, K::Text, "address2"},               \
        {"Delivery Address", 95, 22, K::Text, "address1"},               \
        {"City", 117, 22, K::Text, "city"},                              \
        {"State Abbreviation", 139, 2, K::Text, "state"},                \
        {"ZIP Code", 141, 5, K::Text, "zip"},                            \
        {"ZIP Code Extension", 146, 4, K::Text, "zipExtension"}

#define VOSK_RS_IDENTITY VOSK_RS_IDENTITY_TO_149, {"Blank and Foreign Address", 150, 45, K::Blank, ""}

#define VOSK_RS_HEAD_TO_149                                              \
    {"Record Identifier", 1, 2, K::Constant, "RS"},                      \
        {"State Code", 3, 2, K::Exact, "stateNumeric"},                  \
        {"Taxing Entity Code", 5, 5, K::Blank, ""},                      \
        VOSK_RS_IDENTITY_TO_149
#define VOSK_RS_HEAD VOSK_RS_HEAD_TO_149, {"Blank and Foreign Address", 150, 45, K::Blank, ""}

// The unemployment, employment and account fields of the standard layout (197-273).
#define VOSK_RS_UNEMPLOYMENT                                                              \
    {"Reporting Period", 197, 6, K::Exact, "reportingPeriod"},                            \
        {"State Quarterly Unemployment Insurance Total Wages", 203, 11, K::Money, "suiTotalWages"}, \
        {"State Quarterly Unemployment Insurance Taxable Wages", 214, 11, K::Money, "suiTaxableWages"}, \
        {"Number of Weeks Worked", 225, 2, K::Exact, "weeksWorked"},                      \
        {"Date First Employed", 227, 8, K::Exact, "firstEmployed"},                       \
        {"Date of Separation", 235, 8, K::Exact, "separation"},                           \
        {"Blank", 243, 5, K::Blank, ""}

#define VOSK_RS_STATE_AMOUNTS                                            \
    {"State Code", 274, 2, K::Exact, "stateNumeric"},                    \
        {"State Taxable Wages", 276, 11, K::Money, "stateWages"},        \
        {"State Income Tax Withheld", 287, 11, K::Money, "stateTax"}

#define VOSK_RS_STANDARD_TO_297                                                   \
    VOSK_RS_HEAD, {"Optional Code", 195, 2, K::Blank, ""}, VOSK_RS_UNEMPLOYMENT,  \
        {"State Employer Account Number", 248, 20, K::Text, "stateAccount"},      \
        {"Blank", 268, 6, K::Blank, ""}, VOSK_RS_STATE_AMOUNTS

constexpr FieldSpec kRsFields[] = {
    VOSK_RS_STANDARD_TO_297,
    {"Other State Data to the end of the record", 298, 215, K::Blank, ""},
};
constexpr FieldSpec kRsAlFields[] = {
    VOSK_RS_HEAD,
    {"Optional Code", 195, 2, K::Blank, ""},
    VOSK_RS_UNEMPLOYMENT,
    {"State Employer Account Number", 248, 10, K::Text, "stateAccount"},
    {"Employer EIN", 258, 9, K::Text, "employerEin"},
    {"Blank", 267, 7, K::Blank, ""},
    VOSK_RS_STATE_AMOUNTS,
    {"Federal Income Tax Withheld", 298, 10, K::Money, "fitWithheld"},
    {"Blank", 308, 30, K::Blank, ""},
    {"Supplemental Data Zeros", 338, 11, K::Zeros, ""},
    {"Blank", 349, 44, K::Blank, ""},
    {"Tax Year", 393, 4, K::Exact, "taxYear"},
    {"Blank", 397, 116, K::Blank, ""},
};
constexpr FieldSpec kRsArFields[] = {
    VOSK_RS_STANDARD_TO_297,
    {"Employer EIN", 298, 10, K::Text, "employerEin"},
    {"Blank", 308, 205, K::Blank, ""},
};
constexpr FieldSpec kRsMeFields[] = {
    VOSK_RS_STANDARD_TO_297,
    {"Blank", 298, 40, K::Blank, ""},
    {"Maine Withholding Account Number", 338, 11, K::Text, "stateAccount"},
    {"Blank", 349, 164, K::Blank, ""},
};
constexpr FieldSpec kRsKyFields[] = {
    VOSK_RS_HEAD,
    {"Optional Code", 195, 2, K::Constant, "00"},
    VOSK_RS_UNEMPLOYMENT,
    {"State Employer Account Number", 248, 20, K::Exact, "stateAccountZeroFilled"},
    {"Blank", 268, 6, K::Blank, ""},
    VOSK_RS_STATE_AMOUNTS,
    {"Other State Data", 298, 10, K::Zeros, ""},
    {"Tax Type Code", 308, 1, K::Constant, "C"},
    {"Local Taxable Wages", 309, 11, K::Zeros, ""},
    {"Local Income Tax Withheld", 320, 11, K::Zeros, ""},
    {"State Control Number", 331, 7, K::Zeros, ""},
    {"KREDA Amount", 338, 11, K::Money, "kyKreda"},
    {"KJDA Amount", 349, 11, K::Money, "kyKjda"},
    {"KIRA Amount", 360, 11, K::Money, "kyKira"},
    {"KIDA Amount", 371, 11, K::Money, "kyKida"},
    {"Blank", 382, 131, K::Blank, ""},
};
constexpr FieldSpec kRsMdFields[] = {
    VOSK_RS_HEAD,
    {"Blank", 195, 79, K::Blank, ""},
    VOSK_RS_STATE_AMOUNTS,
    {"Other State Data", 298, 10, K::Zeros, ""},
    {"Blank", 308, 30, K::Blank, ""},
    {"Maryland Central Registration Number", 338, 8, K::Text, "stateAccount"},
    {"Wages, Tips and Other Compensation", 346, 11, K::Money, "wagesTipsOther"},
    {"Federal Income Tax Withheld", 357, 11, K::Money, "fitWithheld"},
    {"Exemptions", 368, 2, K::Count, "mdExemptions"},
    {"Blank", 370, 143, K::Blank, ""},
};
constexpr FieldSpec kRsMaFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RS"},
    {"State Code", 3, 2, K::Blank, ""},
    {"Taxing Entity Code", 5, 5, K::Blank, ""},
    VOSK_RS_IDENTITY,
    {"Blank", 195, 79, K::Blank, ""},
    VOSK_RS_STATE_AMOUNTS,
    {"Blank", 298, 40, K::Blank, ""},
    {"Social Security and Medicare Tax", 338, 11, K::Money, "socialSecurityAndMedicareTax"},
    {"Massachusetts Deductions", 349, 11, K::Money, "maW2MagDeductions"},
    {"Wages, Tips and Other Compensation", 360, 11, K::Money, "wagesTipsOther"},
    {"Blank", 371, 142, K::Blank, ""},
};
constexpr FieldSpec kRsGaFields[] = {
    VOSK_RS_HEAD,
    {"Blank", 195, 79, K::Blank, ""},
    VOSK_RS_STATE_AMOUNTS,
    {"Blank", 298, 33, K::Blank, ""},
    {"Georgia Withholding Number", 331, 9, K::Text, "stateAccount"},
    {"Blank", 340, 173, K::Blank, ""},
};
constexpr FieldSpec kRsKsFields[] = {
    VOSK_RS_HEAD,
    {"Blank", 195, 53, K::Blank, ""},
    {"State Employer Account Number", 248, 20, K::Text, "stateAccount15"},
    {"Blank", 268, 6, K::Blank, ""},
    VOSK_RS_STATE_AMOUNTS,
    {"Other State Data to the end of the record", 298, 215, K::Zeros, ""},
};
constexpr FieldSpec kRsNjFields[] = {
    VOSK_RS_HEAD,
    {"Blank", 195, 53, K::Blank, ""},
    {"State Employer Account Number", 248, 12, K::Text, "stateAccount"},
    {"Blank", 260, 16, K::Blank, ""},
    {"State Taxable Wages", 276, 11, K::Money, "stateWages"},
    {"State Income Tax Withheld", 287, 11, K::Money, "stateTax"},
    {"Blank", 298, 40, K::Blank, ""},
    {"Private Disability Plan", 338, 15, K::Text, "njPlan"},
    {"UI/WF/SWF Contributions", 353, 5, K::Money, "njSuiHiWdWithheld"},
    {"Disability Insurance Contributions", 358, 5, K::Money, "njSdiWithheld"},
    {"Pension Plan", 363, 1, K::Text, "njPension"},
    {"Deferred Compensation Indicator", 364, 1, K::Text, "njDeferred"},
    {"Deferred Compensation", 365, 9, K::Money, "box12D"},
    {"Blank", 374, 139, K::Blank, ""},
};
constexpr FieldSpec kRsPrFields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RS"},
    {"State Code", 3, 2, K::Exact, "stateNumeric"},
    {"Taxing Entity Code", 5, 5, K::Zeros, ""},
    VOSK_RS_IDENTITY,
    {"Zeros", 195, 48, K::Zeros, ""},
    {"Blank", 243, 33, K::Blank, ""},
    {"Zeros", 276, 32, K::Zeros, ""},
    {"Blank", 308, 1, K::Blank, ""},
    {"Zeros", 309, 22, K::Zeros, ""},
    {"Blank", 331, 7, K::Blank, ""},
    {"Employer Telephone", 338, 10, K::Text, "prPhone"},
    {"Zeros", 348, 8, K::Zeros, ""},
    {"FITWPR Text 1", 356, 9, K::Text, "prText1"},
    {"Box 6", 365, 11, K::Money, "prBox6"},
    {"Box 15", 376, 11, K::Money, "prBox15"},
    {"Box 12", 387, 11, K::Money, "prBox12"},
    {"Blank", 398, 1, K::Blank, ""},
    {"FITWPR Text 2", 399, 5, K::Text, "prText2"},
    {"Box 22", 404, 11, K::Money, "prBox22"},
    {"Box 23", 415, 11, K::Money, "prBox23"},
    {"FITWPR Text 3", 426, 5, K::Text, "prText3"},
    {"Box 16", 431, 11, K::Money, "prBox16"},
    {"Blank", 442, 71, K::Blank, ""},
};

// The local records of the locality files: one record per local tax of the employee.
#define VOSK_RS_STANDARD_195_273                                                  \
    {"Optional Code", 195, 2, K::Blank, ""}, VOSK_RS_UNEMPLOYMENT,                \
        {"State Employer Account Number", 248, 20, K::Text, "stateAccount"},      \
        {"Blank", 268, 6, K::Blank, ""}
#define VOSK_RS_LOCAL_AMOUNTS                                                 \
    {"Local Taxable Wages", 309, 11, K::Money, "localWages"},                 \
        {"Local Income Tax Withheld", 320, 11, K::Money, "localTax"}

// Ohio school districts: the state amounts and the federal wages on the employee's first record.
constexpr FieldSpec kRsOhFields[] = {
    VOSK_RS_STANDARD_TO_297,
    {"Federal Wages", 298, 10, K::Money, "localFederalWages"},
    {"Tax Type Code", 308, 1, K::Exact, "taxTypeCode"},
    VOSK_RS_LOCAL_AMOUNTS,
    {"School District Number", 331, 7, K::Exact, "districtNumber"},
    {"Blank", 338, 175, K::Blank, ""},
};
// Ohio city taxes collected by CCA, RITA and JOH.
#define VOSK_RS_OHIO_CITY_HEAD                                            \
    {"Record Identifier", 1, 2, K::Constant, "RS"}, {"State Code", 3, 2, K::Constant, "39"}
constexpr FieldSpec kRsOhccaFields[] = {
    VOSK_RS_OHIO_CITY_HEAD,
    {"Taxing Entity Code", 5, 5, K::Blank, ""},
    VOSK_RS_IDENTITY,
    VOSK_RS_STANDARD_195_273,
    VOSK_RS_STATE_AMOUNTS,
    {"Blank", 298, 7, K::Blank, ""},
    {"Municipality Number", 305, 3, K::Exact, "cityNumber"},
    {"Tax Type Code", 308, 1, K::Exact, "taxTypeCode"},
    VOSK_RS_LOCAL_AMOUNTS,
    {"Blank", 331, 182, K::Blank, ""},
};
constexpr FieldSpec kRsOhritaFields[] = {
    VOSK_RS_OHIO_CITY_HEAD,
    {"Taxing Entity Code", 5, 5, K::Blank, ""},
    VOSK_RS_IDENTITY,
    VOSK_RS_STANDARD_195_273,
    VOSK_RS_STATE_AMOUNTS,
    {"Blank", 298, 7, K::Blank, ""},
    {"Municipality Number", 305, 3, K::Exact, "cityNumber"},
    {"Tax Type Code", 308, 1, K::Exact, "taxTypeCode"},
    VOSK_RS_LOCAL_AMOUNTS,
    {"State Control Number", 331, 7, K::Blank, ""},
    {"Municipality Name", 338, 22, K::Text, "cityName"},
    {"Blank", 360, 153, K::Blank, ""},
};
constexpr FieldSpec kRsOhjohFields[] = {
    VOSK_RS_OHIO_CITY_HEAD,
    {"Taxing Entity Code", 5, 5, K::Constant, "JOHNS"},
    VOSK_RS_IDENTITY,
    VOSK_RS_STANDARD_195_273,
    VOSK_RS_STATE_AMOUNTS,
    {"Blank", 298, 10, K::Blank, ""},
    {"Tax Type Code", 308, 1, K::Constant, "C"},
    VOSK_RS_LOCAL_AMOUNTS,
    {"Blank", 331, 182, K::Blank, ""},
};
// Indiana counties: the county number at 298-299; advance earned income credit and the state
// amounts on the employee's first record.
constexpr FieldSpec kRsInFields[] = {
    VOSK_RS_HEAD_TO_149,
    {"Blank and Foreign Address", 150, 43, K::Blank, ""},
    {"Advance Earned Income Credit", 193, 11, K::Money, "advanceEic"},
    {"Blank", 204, 70, K::Blank, ""},
    VOSK_RS_STATE_AMOUNTS,
    {"County Number", 298, 2, K::Exact, "countyNumber"},
    {"Blank", 300, 9, K::Blank, ""},
    VOSK_RS_LOCAL_AMOUNTS,
    {"Indiana Taxpayer Identification Number", 331, 10, K::Text, "stateAccount"},
    {"Supplemental Data Zeros", 341, 11, K::Zeros, ""},
    {"Supplemental Data", 352, 5, K::Constant, "INADV"},
    {"Blank", 357, 156, K::Blank, ""},
};
// Kansas City, Missouri, earnings tax: the employer's EIN stands for the account number.
constexpr FieldSpec kRsMokan1Fields[] = {
    {"Record Identifier", 1, 2, K::Constant, "RS"},
    {"State Code", 3, 2, K::Constant, "29"},
    {"Taxing Entity Code", 5, 5, K::Blank, ""},
    VOSK_RS_IDENTITY,
    {"Optional Code", 195, 2, K::Blank, ""},
    VOSK_RS_UNEMPLOYMENT,
    {"State Employer Account Number", 248, 20, K::Text, "employerEin"},
    {"Blank", 268, 6, K::Blank, ""},
    {"State Code", 274, 2, K::Constant, "29"},
    {"State Taxable Wages", 276, 11, K::Money, "stateWages"},
    {"State Income Tax Withheld", 287, 11, K::Money, "stateTax"},
    {"Blank", 298, 10, K::Blank, ""},
    {"Tax Type Code", 308, 1, K::Constant, "C"},
    VOSK_RS_LOCAL_AMOUNTS,
    {"Blank", 331, 182, K::Blank, ""},
};
#undef VOSK_RS_OHIO_CITY_HEAD
#undef VOSK_RS_LOCAL_AMOUNTS
#undef VOSK_RS_STANDARD_195_273
#undef VOSK_RS_STANDARD_TO_297
#undef VOSK_RS_STATE_AMOUNTS
#undef VOSK_RS_UNEMPLOYMENT
#undef VOSK_RS_HEAD
#undef VOSK_RS_HEAD_TO_149
#undef VOSK_RS_IDENTITY
#undef VOSK_RS_IDENTITY_TO_149

constexpr RecordLayout kLayouts[] = {
    {"RA", "", kRaFields},   {"RA", "MA", kRaMaFields}, {"RE", "", kReFields},   {"RE", "PR", kRePrFields},
    {"RE", "MA", kReMaFields}, {"RE", "PA", kRePaFields}, {"RE", "AL", kReAlFields}, {"RT", "", kRtFields},
    {"RT", "PR", kRtPrFields}, {"RT", "PA", kRtPaFields}, {"RT", "CT", kRtCtFields}, {"RT", "MA", kRtMaFields},
    {"RU", "", kRuFields},   {"RU", "PR", kRuPrFields}, {"RF", "", kRfFields},   {"RF", "MA", kRfMaFields},
    {"RF", "CT", kRfCtFields}, {"RF", "PA", kRfPaFields}, {"RW", "", kRwFields},   {"RW", "MA", kRwMaFields},
    {"RW", "PR", kRwPrFields}, {"RO", "", kRoFields},   {"RO", "PR", kRoPrFields},
    {"RS", "", kRsFields},     {"RS", "MA", kRsMaFields}, {"RS", "PR", kRsPrFields}, {"RS", "NJ", kRsNjFields},
    {"RS", "KS", kRsKsFields}, {"RS", "MD", kRsMdFields}, {"RS", "GA", kRsGaFields}, {"RS", "KY", kRsKyFields},
    {"RS", "AL", kRsAlFields}, {"RS", "AR", kRsArFields}, {"RS", "ME", kRsMeFields},
    {"RS", "OH", kRsOhFields}, {"RS", "OHCCA", kRsOhccaFields}, {"RS", "OHRITA", kRsOhritaFields},
    {"RS", "OHJOH", kRsOhjohFields}, {"RS", "IN", kRsInFields}, {"RS", "MO-KAN1", kRsMokan1Fields},
};

// Every layout, in declaration order.
constexpr auto kAll = [] {
    std::array<const RecordLayout*, std::size(kLayouts)> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = &kLayouts[i];
    return all;
}();

template <class Map>
const auto& Need(const Map& map, std::string_view source, const FieldSpec& f) {
    auto it = map.find(source);
    if (it == map.end())
        throw std::logic_error("wage file: no value \"" + std::string(source) + "\" for " + std::string(f.name));
    return it->second;
}

void PutDigits(std::string& out, const FieldSpec& f, std::int64_t n, const std::string& shown) {
    std::string digits = std::to_string(n);
    if (n < 0) throw Efw2ValueError(std::string(f.name), shown, "is negative");
    if (static_cast<int>(digits.size()) > f.width)
        throw Efw2ValueError(std::string(f.name), shown,
                             "needs " + std::to_string(digits.size()) + " digits, the field has " +
                                 std::to_string(f.width));
    out.replace(f.start - 1 + f.width - digits.size(), digits.size(), digits);
    out.replace(f.start - 1, f.width - digits.size(), f.width - digits.size(), '0');
}

}  // namespace

Efw2ValueError::Efw2ValueError(std::string field, std::string value, const std::string& why)
    : std::runtime_error(field + " \"" + value + "\" " + why), field_(std::move(field)), value_(std::move(value)) {}

const RecordLayout& LayoutFor(std::string_view record, std::string_view state) {
    const RecordLayout* federal = nullptr;
    for (const auto& l : kLayouts) {
        if (l.record != record) continue;
        if (l.variant == state && !state.empty()) return l;
        if (l.variant.empty()) federal = &l;
    }
    if (!federal) throw std::logic_error("wage file: no layout for record " + std::string(record));
    return *federal;
}

std::span<const RecordLayout* const> AllLayouts() { return kAll; }

std::int64_t Cents(double dollars) {
    // The product by 100 rounded to a whole number by the money rule, which takes a value a few
    // binary units short of a half cent (1234.565 * 100) as the half.
    return std::llround(::round(dollars * 100.0, 0));
}

std::string BuildRecord(const RecordLayout& layout, const RecordValues& values) {
    std::string out(kRecordLength, ' ');
    for (const FieldSpec& f : layout.fields) {
        switch (f.kind) {
        case FieldKind::Constant:
            out.replace(f.start - 1, f.source.size(), f.source);
            break;
        case FieldKind::Blank:
            break;
        case FieldKind::Zeros:
            out.replace(f.start - 1, f.width, f.width, '0');
            break;
        case FieldKind::Text: {
            // Whatever wrote the value, the record carries printable characters only: a control
            // character or a line break would split the record or shift the fields after it.
            const std::string v = vosk::FoldFileText(Need(values.text, f.source, f));
            out.replace(f.start - 1, std::min<std::size_t>(v.size(), f.width), v.substr(0, f.width));
            break;
        }
        case FieldKind::Exact: {
            const std::string& v = Need(values.text, f.source, f);
            if (static_cast<int>(v.size()) != f.width)
                throw Efw2ValueError(std::string(f.name), v,
                                     "is not " + std::to_string(f.width) + " character" + (f.width > 1 ? "s" : ""));
            out.replace(f.start - 1, f.width, v);
            break;
        }
        case FieldKind::Money: {
            double v = Need(values.money, f.source, f);
            char shown[64];
            std::snprintf(shown, sizeof shown, "%.2f", v);
            if (!std::isfinite(v)) throw Efw2ValueError(std::string(f.name), shown, "is not a number");
            PutDigits(out, f, Cents(v), shown);
            break;
        }
        case FieldKind::Count: {
            std::int64_t n = Need(values.count, f.source, f);
            PutDigits(out, f, n, std::to_string(n));
            break;
        }
        }
    }
    return out;
}

}  // namespace vosk::efw2
