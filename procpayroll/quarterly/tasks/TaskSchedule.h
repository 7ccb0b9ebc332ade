// The data of the quarterly task steps: the base of the schedule program the tax task update
// step runs the definitions' needs scripts in, the copy types a needed filing is made into, and
// the soft fonts a collated package of forms starts with; with the small text rules that go with
// them.
#pragma once

#include <string>
#include <vector>

namespace vosk::procpayroll::quarterly {

// The schedule program's base, 35 lines each ending with a line feed (the last one empty): the
// globals sys, co, task, taxtasksched, progress and periodEnd, their setters (SetSys, SetCo,
// SetTask — which also sets periodEnd —, SetTaxTaskSched, SetProgress) and HasCurrentTax(code),
// true when the company has a tax record of the code in force on the period end.
extern const char* const kScheduleBaseScript;

// A copy type a needed filing is made into, in the order they are made; `electronicOnly` marks
// the one made only for a filing sent electronically by a company that files for itself or for
// its group.
struct ExpansionCopyType {
    const char* name;
    bool electronicOnly;
};
extern const ExpansionCopyType kExpansionCopyTypes[7];

// The soft fonts of a collated package, in the order they are copied ahead of the forms.
extern const char* const kPackageSoftFonts[31];

// The definitions' frequency condition of a quarter (1 to 4).
std::string ScheduleFrequencyCondition(int quarter);

// The words of a script found between double quotes, in order, repeats included: the texts
// between the first and second quote, the third and fourth, and so on (an unpaired last quote
// ends the search).
std::vector<std::string> QuotedWords(const std::string& script);

}  // namespace vosk::procpayroll::quarterly
