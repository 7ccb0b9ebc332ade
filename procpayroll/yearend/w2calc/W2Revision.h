// How a W-2 built again compares with the one reported before, for a correction run (a W-2c where
// the name, SSN, amounts, box 13 or the employer's kind changed) and a reissue run (a second copy
// of the same W-2 where only an address or box 14 changed).
//
// Texts compare ignoring letter case (an SSN without its dashes); only the employer's kind counts
// letter case. The federal block's "OriginalTaxFormId" is the record's link to the one it
// corrects or reissues, not a figure of the form: it is left out of every comparison, so a record
// built again against a correction or a reissue finds only real differences.
//
// The routines work on the records' blocks and write their lines through `info`, so they are
// tested without the outside records.
#pragma once

#include <functional>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/cstring.h"

namespace vosk::yearend {

// The federal key that links a correction or reissue to the record it replaces.
inline constexpr const char* kW2OriginalTaxFormKey = "OriginalTaxFormId";

// The six blocks of one W-2 record.
struct W2RecordBlocks {
    CPropertiesBlock employee, federal, state, local, box14, company;
};

// What differs between the reported record and the one built again.
struct W2Variances {
    // A difference of any of these calls for a correction.
    bool employerKind = false, federal = false, state = false, local = false, box13 = false, ssn = false,
         name = false;
    // Differences a reissued statement carries.
    bool address = false, box14 = false;
    bool NeedCorrection() const { return employerKind || federal || state || local || box13 || ssn || name; }
};

using W2InfoSink = std::function<void(const CString&)>;

// The comparisons both runs make, with their lines: "\tChecking Federal Information" and the
// federal keys' lines, the state's, the local's, then "\tChecking Employee Information",
// "Variance in SSN" and one line per differing name part. The employer's kind and the box 13
// check boxes ("PensionPlan", "Statutory", "ThirdPartySickPay") write no line of their own.
W2Variances CalcW2CompareReported(const W2RecordBlocks& previous, const W2RecordBlocks& next,
                                  const W2InfoSink& info);

// The reissue's own comparisons: the 26 address keys of the employee block, one line per
// differing key ("\tVariance in City", ...), then "\tChecking Box 14 Information", the box 14
// keys' lines and "\tVariance in w2 box 14 wages, etc." when box 14 differs.
void CalcW2CompareReissued(const W2RecordBlocks& previous, const W2RecordBlocks& next, W2Variances& found,
                           const W2InfoSink& info);

// The correction's summary lines, one for each group that differs: federal, state and local
// wages, the box 13 check boxes, the employer's kind.
void CalcW2WriteCorrectionGroups(const W2Variances& found, const W2InfoSink& info);

// What a correction record keeps of the reported identity in its employee block: the SSN without
// dashes ("IncorrectSSN") when it differs, and all three reported names ("incorrectfirstname",
// "incorrectmiddlename", "incorrectlastname") when any name part differs.
void CalcW2KeepReportedIdentity(const W2RecordBlocks& previous, const W2Variances& found,
                                CPropertiesBlock& employee);

}  // namespace vosk::yearend
