// The totals of Form W-3 from a company's W-2 records: every box amount summed over the records,
// the state lines by state and the local lines by locality, the number of forms and whether sick
// pay paid by a third party was met; then the W-3's boxes from those totals.
//
// A W-2 record is three packed texts: its federal block (the amount of each box under the box
// definition's key, the third party part under the key followed by "3PSP", "HasPuertoRico" and
// the Kentucky credits "KREDAS", "KREDAC", "KJDAC", "KJDAS"), its state block ("State<n>" with
// "<state>Wages", "<state>Withheld" and their "3PSP" parts) and its local block ("Local<n>" with
// "<code>Wages", "<code>Withheld", "Local<n>Description"). Slots are read from 1 up to the first
// empty one. Sums are rounded to the cent after each addition, so they add up as the forms do.
//
// No COM here: the step reads the records and the box definitions and hands them over as texts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"

namespace vosk::forms {

// A W-2 box definition in force on the year end: its box code ("1" ... "11", "12" followed by a
// box 12 code, "14" followed by more) and the key of its amount in a record's federal block.
struct W2BoxDefinition {
    std::string boxCode;
    std::string dataKey;
};

struct W2RecordTexts {
    std::string federal, state, local;  // packed property blocks
    std::string employeeId = {};        // the record's employee, who a refusal names
    std::string company = {};           // the record's company block ("co_name")
};

struct W3StateTotal {
    std::string state;
    int formCount = 0;
    double wages = 0, withheld = 0;
};

struct W3LocalTotal {
    std::string state;  // the first two letters of the code, "KY" for the Kentucky credits
    std::string code;
    std::string description;  // the first line's
    std::string stateCode;
    int formCount = 0;
    double wages = 0, withheld = 0;
};

// The boxes the W-3 prints besides the count.
struct W3Boxes {
    bool thirdPartySickPay = false;
    double box[12] = {};  // boxes 1 to 11 at their numbers; [0] unused
    double box12a = 0, box12b = 0, box14 = 0;
    std::string box15;  // empty, "X" (several states) or the state, four blanks and its number
    double box16 = 0, box17 = 0, box18 = 0, box19 = 0;
};

using W3Warning = std::function<void(const char*)>;

// The condition that selects the employees whose W-2 records the W-3 totals: the job's own
// condition and " AND " when there is one, then " IsNull( taxForm, 'W2') = 'W2'", and with
// `skipOnline` the employees whose "Web W2s" service covers 31 December of the year left out
// (the company code with its quotes doubled, the year with four digits).
std::string W3EmployeeFilter(const std::string& jobFilter, bool skipOnline, const std::string& co, int year);

class W3Totals {
public:
    // `include3PSP`: the company reports third party sick pay in the totals.
    explicit W3Totals(bool include3PSP) : include3PSP_(include3PSP) {}

    // Adds one employee's record (the last of the process's records for him). A Puerto Rico W-2
    // adds nothing. A W-2 with a box 1 to 11 below zero is refused as the W-2 print refuses it
    // (W2NegativeBoxes): no W-2 is printed of it, so the W-3 adds nothing of it either, and `warn`
    // is given the W-2 print's warning naming him. A record with at least one positive box amount
    // counts as a form; its amounts and lines are added either way. The box definitions are those
    // in force on the year end without the box 14 ones.
    void AddRecord(const W2RecordTexts& record, const std::vector<W2BoxDefinition>& definitions,
                   const W3Warning& warn);

    // The W-3's boxes from the totals and the definitions in force on the year end (box 14 ones
    // included: they match no rule). Box 12a is deferred compensation, the total of the box 12
    // codes of elective deferrals and designated Roth contributions (D to H, S, Y, AA, BB, EE);
    // box 12b the HIRE exempt wages of code CC; no other box 12 code is reported on the W-3. With exactly one state, `stateNumber` gives the company's
    // number for it; when it throws (anything), the warning is given and box 15 is the state alone.
    W3Boxes ComputeBoxes(const std::vector<W2BoxDefinition>& definitions,
                         const std::function<std::string(const std::string&)>& stateNumber,
                         const W3Warning& warn) const;

    void AddStateTotal(const std::string& state, double wages, double withheld);
    void AddLocalTotal(const std::string& code, const std::string& state, const std::string& description,
                       double wages, double withheld);

    int w2Count() const { return w2Count_; }
    // The records refused for a box below zero.
    int refusedCount() const { return refused_; }
    bool thirdPartySickPay() const { return sickPay_; }
    // The summed amounts by box key, "FITW3P" and "ThirdPartySickPay".
    CPropertiesBlock Totals() const;
    const std::vector<W3StateTotal>& states() const { return states_; }
    const std::vector<W3LocalTotal>& locals() const { return locals_; }

private:
    void AddTo(const std::string& key, double amount);

    bool include3PSP_;
    int w2Count_ = 0;
    int refused_ = 0;
    bool sickPay_ = false;
    CPropertiesBlock totals_;  // keys as the records' blocks hold them: letter case aside
    std::vector<W3StateTotal> states_;
    std::vector<W3LocalTotal> locals_;
};

}  // namespace vosk::forms
