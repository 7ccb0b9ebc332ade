// Form 1096, the summary that goes with a company's 1099 forms of one kind ("1099M" for the
// 1099-MISC, "1099NEC", "1099R"): its totals from the employees' 1099 records and its one page as
// a page plan in thousandths of an inch.
//
// Totals: box 3 counts the employees with at least one amount that counts, box 4 sums federal
// income tax withheld (field code "4", only when the set-up shows it), box 5 every other amount
// (the 1099-MISC's state boxes 15a and 15b make an employee count but are never summed). With the
// set-up's minimums (1099-MISC and 1099-NEC only) an amount counts only when it is positive and
// reaches its box's minimum; without them any amount other than zero counts and negative amounts
// are summed as they are. Sums are rounded to the cent after each addition.
//
// Page: every value is one line of Courier New 10 point set left in a box 3780 wide from 80 above
// its place to 133 below it, clipped to the box (its place: the stock's first origin plus the
// offset of the layout table in Form1096.cpp); the box 7 mark and the form-type mark follow the
// year's form. The site's picture of the blank form, when given, lies under them at the stock's
// fourth origin.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/print/Canvas.h"

namespace vosk::forms {

// A 1099 field definition in force on the year end: the box number ("1", "4", "15a", ...) and
// the key of its amount in a record's money block.
struct Form1096Field {
    std::string code;
    std::string name;
};

struct Form1096Options {
    bool filterMinimums = false;
    bool showFitw = false;
};

// The set-up's options text (a property block, read in capitals): "FILTERMINIMUMS" for the
// 1099-MISC and the 1099-NEC only, "SHOWFITW" for every form.
Form1096Options Form1096ReadOptions(const std::string& formCode, const std::string& optionsText);

// The least amount a box needs to count when minimums apply: 600.00 for boxes 1, 3, 6, 7, 10 and
// 15a, 10.00 for boxes 2 and 8, nothing for the others.
double Form1096Minimum(const std::string& fieldCode);

// The condition of the field definitions a form's 1096 totals ('%s' are the year end as
// mm/dd/yyyy, twice, and the form code, its quotes doubled).
std::string Form1096FieldFilter(const std::string& formCode, const std::string& yearEnd);

// The employee condition: the job's own condition followed directly by "AND " when there is
// one, then " IsNull( taxform, 'W2') = '<form code>'".
std::string Form1096EmployeeFilter(const std::string& jobFilter, const std::string& formCode);

class Form1096Totals {
public:
    Form1096Totals(std::string formCode, Form1096Options options) : formCode_(std::move(formCode)), options_(options) {}

    // Adds an employee's record (its packed money block) once.
    void AddRecord(const std::string& money, const std::vector<Form1096Field>& fields);

    int formCount() const { return formCount_; }
    double federalTaxWithheld() const { return fitw_; }
    double totalAmount() const { return total_; }
    bool necInBox7() const { return necInBox7_; }

private:
    std::string formCode_;
    Form1096Options options_;
    int formCount_ = 0;
    double fitw_ = 0, total_ = 0;
    bool necInBox7_ = false;
};

// Whether the form code is one the 1096 summarises.
bool Form1096KnownForm(const std::string& formCode);

// The file names of a run: the final PDF "<co>_<form>1096_<yyyy>.<ext>", the storeroom's
// "<co>_<form>_Summary_<yyyymmdd>99_Form_1096.<ext>" and its title
// "IRS Form 1096 For <form> (<mm/dd/yyyy>)". Empty for a form the 1096 does not know.
struct Form1096Names {
    std::string pdfName, storeroomFile, storeroomTitle;
};
Form1096Names BuildForm1096Names(const std::string& co, const std::string& formCode, int year, int month, int day,
                                 const std::string& extension);

// The picture of the blank form: "<yy>B1096.EMF".
std::string Form1096BackgroundFile(int year);

struct Form1096Page {
    int year = 0;
    std::string formCode;
    int textX = 0, textY = 0;  // the stock's first origin
    int backgroundX = 0, backgroundY = 0;  // the stock's fourth origin: where the picture goes
    std::shared_ptr<const Picture> background;  // the site's picture of the blank form, or none
    // A client copy carries the drawn face of its year where it has no picture; the other copy is
    // printed onto the official form and carries its values alone.
    bool clientCopy = false;
    std::string filerName, line1, line2, line3;
    std::string contactName, phone, email, fax;
    std::string ein;
    std::string formCount, federalTaxWithheld, totalAmount;  // as printed: "%d", "%.2f", "%.2f"
    bool necInBox7 = false;
};

// The page as a plan (1000 units an inch, letter paper): the picture or the drawn face, then the
// values. A form the 1096 does not know gets no form-type mark.
PagePlan BuildForm1096Plan(const Form1096Page& page);

}  // namespace vosk::forms
