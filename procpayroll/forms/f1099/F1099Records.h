// The 1099 printer's records as plain values: the printed image of one 1099-MISC/1099-NEC form
// (C1099MInfo) and of one 1099-R form (C1099RInfo), the state and locality lines of the form being
// built with the run's totals by state and by locality (F1099Lines and its adders), and the rules
// that decide from these values alone: the filing minimums, the direct-sales mark, the sort key,
// the contact line, the form's display name.
//
// No COM here: the print step (Print1099.h) fills the records from the tax-form records and the
// page printer (F1099Pages.h) draws them.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/cstring.h"

namespace vosk::f1099 {

// ---- Lines and totals ------------------------------------------------------------------------

// A state line of the 1099-MISC/NEC form being built.
struct CSITWInfo {
    CString state;
    CString stateEin;
    double wages = 0;
    double withheld = 0;
    int isMaPfml = 0;  // 1 for the state entry "MAPFML" (Massachusetts paid family leave)
};

// The run's totals of one state over its 1099-MISC/NEC forms.
struct CTotalSITWInfo {
    CString state;
    int formCount = 0;  // state lines added to the entry, not distinct forms
    double wages = 0;
    double withheld = 0;
    int isMaPfml = 0;
};

// A state line of the 1099-R form being built (wages: the state distribution).
struct CSITWRInfo {
    CString state;
    CString stateEin;
    double wages = 0;
    double withheld = 0;
};

struct CTotalSITWRInfo {
    CString state;
    int formCount = 0;
    double wages = 0;
    double withheld = 0;
};

// A locality line of the 1099-R form being built.
struct LocalTaxInfo {
    CString state;  // the first two characters of the locality code
    CString code;
    CString description;
    CString code2;  // the locality code again
    double wages = 0;
    double withheld = 0;
};

struct LocalTaxTotalInfo {
    CString state;
    CString code;
    CString description;
    CString stateCode;  // the same state as `state`
    int formCount = 0;
    double wages = 0;
    double withheld = 0;
};

// The box labels of a 1099-MISC/NEC record's sixteen amounts, in order.
inline constexpr std::array<const char*, 16> kMiscNecBoxLabels = {"1",  "2",  "3",  "4",  "5",  "6",
                                                                  "7",  "8",  "9",  "10", "11", "12",
                                                                  "13", "14", "15a", "15b"};
// The box labels of a 1099-R record's ten amounts, in order.
inline constexpr std::array<const char*, 10> kRBoxLabels = {"1", "2a", "3", "4", "5", "6", "8", "9a", "9b", "10"};

// The payer and recipient texts both records share.
struct C1099Party {
    CString employeeId;
    CString companyCode;  // the company's code
    CString companyName, companyAddress1, companyAddress2;
    CString companyCityLine;  // "%s, %s  %s" of the record's city, state, ZIP
    // The payer block: the override address's when the run has one (an empty name falls back to
    // the company's), else the company's.
    CString payerName, payerAddress1, payerAddress2;
    CString payerCityLine;  // the override's "%s, %s %s" (one blank before the ZIP)
    CString payerPhone;
    CString payerTin;
    CString recipientTin;
    CString recipientId;  // employeeId without its leading blanks
    CString firstName, middleName, lastName;
    CString address1, address2;
    CString cityLine;  // "%s, %s  %s"
};

// One printed 1099-MISC or 1099-NEC form (or the company totals form).
struct C1099MInfo : C1099Party {
    CString directSalesMark;  // "X" or empty
    std::array<double, 16> boxAmounts{};
    double stateWithheld1 = 0, stateWithheld2 = 0;
    CString stateId1;  // state code, a blank, the state identification number
    int stateIsMaPfml1 = 0;
    CString stateId2;
    int stateIsMaPfml2 = 0;
    double stateIncome1 = 0, stateIncome2 = 0;
    CString accountText;  // the sort key
    int printForm = 1;    // 0: the employee chose online forms
    CString correctedMark;
    int identityCorrection = 0;
    CString correctionType;  // "MONIES", "IDENTITY" or empty
    int recipientIsBusiness = 0;
};

// One printed 1099-R form (or the company totals form).
struct C1099RInfo : C1099Party {
    CString rothFirstYear;
    double grossDistribution = 0;
    double taxableAmount = 0;
    CString taxableNotDeterminedMark;
    CString totalDistributionMark;
    double capitalGain = 0;
    double federalWithheld = 0;
    double employeeContributions = 0;
    double netUnrealizedAppreciation = 0;
    CString iraSepSimpleMark;
    double otherAmount = 0;
    double totalDistributionPercent = 0;
    double totalEmployeeContributions = 0;
    double amountAllocableToIrr = 0;
    CString deathBenefitPaymentDate;
    double stateWithheld1 = 0, stateWithheld2 = 0;
    CString stateId1, stateId2;
    double stateDistribution1 = 0, stateDistribution2 = 0;
    double localWithheld1 = 0, localWithheld2 = 0;
    CString localityName1, localityName2;  // first 15 characters of the description
    double localDistribution1 = 0, localDistribution2 = 0;
    CString distributionCodes;
    CString accountText;
    int printForm = 1;
    CString correctedMark;
    int identityCorrection = 0;
    CString correctionType;

    // The ten amounts in the order of kRBoxLabels.
    std::array<double*, 10> Boxes();
    std::array<double, 10> Boxes() const;
};

// The state and locality lines of the form being built and the run's totals by state and by
// locality, with the job's "State" and "Local" filters. Entries keep the order of their first
// addition; codes compare exactly.
class F1099Lines {
public:
    CString stateFilter;  // the job's "State"
    CString localFilter;  // the job's "Local"

    std::vector<CSITWInfo> stateLines;
    std::vector<CTotalSITWInfo> stateTotals;
    std::vector<CSITWRInfo> stateLinesR;
    std::vector<CTotalSITWRInfo> stateTotalsR;
    std::vector<LocalTaxInfo> localLines;
    std::vector<LocalTaxTotalInfo> localTotals;
    C1099MInfo miscNecTotals;
    C1099RInfo rTotals;

    // A state line of a 1099-MISC/NEC form: dropped (neither on the form nor in the totals) when
    // the "State" filter names another state or the "Local" filter another state's locality;
    // else added to the form's line of that state (appended when it has none) and to the state's
    // totals.
    void AddStateLine(const CString& state, double withheld, double wages, const CString& stateEin);
    void AddStateTotal(const CString& state, double wages, double withheld, int isMaPfml);
    void AddStateLineR(const CString& state, double withheld, double wages, const CString& stateEin);
    void AddStateTotalR(const CString& state, double wages, double withheld);
    // A locality line of a 1099-R form; dropped when the "Local" filter names another locality or
    // the "State" filter another state.
    void AddLocalLine(const CString& code, const CString& state, const CString& code2, const CString& description,
                      double wages, double withheld);
    void AddLocalTotal(const CString& code, const CString& state, const CString& description, double wages,
                       double withheld);
    // The form's amounts added to the company totals form of its family.
    void AddToMiscNecTotals(const C1099MInfo& form);
    void AddToRTotals(const C1099RInfo& form);
};

// ---- Rules -----------------------------------------------------------------------------------

// "1099-MISC" for "1099M", "1099-NEC" for "1099NEC" (exact); empty for any other code.
CString FormDisplayName(const CString& formCode);

// The direct-sales mark of a 1099-MISC/NEC form: box 7 of 5,000.00 or more from tax year 2020, or
// box 2 of a 1099-NEC of 5,000.00 or more from 2021.
bool DirectSalesMarked(const CString& formCode, int year, const std::array<double, 16>& boxes);

// One filing minimum: the box (index into kMiscNecBoxLabels), the years it applies to, the
// minimum and the info line (its %.2f the amount).
struct F1099Minimum {
    int box;
    int fromYear, toYear;  // 0: open
    double minimum;
    const char* message;
};
const std::vector<F1099Minimum>& MiscMinimums();
// Sets to 0 each box above 0 and below its minimum for `year`; answers the info lines of the boxes
// so cleared, in table order.
std::vector<CString> ApplyMinimums(int year, std::array<double, 16>& boxes);

// The sort key: `prefix` and a blank unless a part of `sort` names "taxform" (any case, trimmed),
// then each part's field (" desc" and " asc" removed, trimmed, upper-cased) read through `field`,
// trimmed, and a blank. `field` answers none for a field the employee does not have: the key is
// none then.
std::optional<CString> SortKey(const CString& sort, const CString& prefix,
                               const std::function<std::optional<CString>(const CString& name)>& field);

// The contact line of the recipient's copy (B of the 1099-MISC and 1099-NEC, C of the 1099-R):
// empty when the phone is "none" in any letter case; else "For questions contact: ", the name and
// " at " when there is a name, and the phone.
CString ContactText(const CString& name, const CString& phone);

// "%s, %s  %s" of city, state, ZIP (two blanks), and the override address's one-blank form.
CString CityLine(const CString& city, const CString& state, const CString& zip);
CString OverrideCityLine(const CString& city, const CString& state, const CString& zip);

// ---- The document's names -------------------------------------------------------------------

// The copies a run prints.
struct F1099CopyFlags {
    bool employee = false, employer = false, irs = false, stateLocal = false;
};

// The document's file tag (after the company code: "_EE", "_STATE_NJ", ...), the copies text of
// its info line and the portal title, by the first case that applies: a company batch, employee,
// employer, IRS, state or local copies; a corrections run adds "_C" to the tag and " (corrected)"
// to the text, its title "<co> 1099C forms for <yyyy>".
struct F1099DocumentName {
    CString tag, copiesText, title;
};
F1099DocumentName DocumentNameFor(const F1099CopyFlags& copies, bool companyBatch, bool corrections,
                                  const CString& formCode, const CString& co, int year, const CString& state,
                                  const CString& local);
// "<form code><yy>_<tag>_<time stamp>.PDF" and the portal's "<co>_<form code>_<yyyy>_<tag>_<time stamp>.PDF".
CString DocumentFileName(const CString& formCode, int year, const CString& tag, const CString& stamp);
CString PortalFileName(const CString& co, const CString& formCode, int year, const CString& tag,
                       const CString& stamp);

}  // namespace vosk::f1099
