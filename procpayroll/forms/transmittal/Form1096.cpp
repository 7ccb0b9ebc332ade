#include "procpayroll/forms/transmittal/Form1096.h"

#include <cctype>
#include <cstdio>

#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "procpayroll/forms/transmittal/TransmittalFaces.h"
#include "procpayroll/forms/w2/W2Pages.h"

namespace vosk::forms {

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

bool MiscStateBox(const std::string& formCode, const std::string& code) {
    return formCode == "1099M" && (code == "15a" || code == "15b");
}

// The page's values, offsets from the stock's first origin.
enum class Value {
    FilerName,
    Line1,
    Line2,
    Line3,
    Contact,
    Phone,
    Email,
    Fax,
    Ein,
    FormCount,
    FederalTaxWithheld,
    TotalAmount
};
struct ValuePlace {
    Value value;
    int x, y;
};
constexpr ValuePlace kValues[] = {
    {Value::FilerName, 700, 1325},         {Value::Line1, 700, 1705},
    {Value::Line2, 700, 1855},             {Value::Line3, 700, 2230},
    {Value::Contact, 500, 2575},           {Value::Phone, 3275, 2600},
    {Value::Email, 500, 2900},             {Value::Fax, 3275, 2925},
    {Value::Ein, 500, 3250},               {Value::FormCount, 3725, 3250},
    {Value::FederalTaxWithheld, 5050, 3250}, {Value::TotalAmount, 6800, 3250},
};

// The form-type check boxes moved when the form was redrawn for 2023.
struct FormMark {
    const char* formCode;
    int before2023x, before2023y, from2023x, from2023y;
};
constexpr FormMark kFormMarks[] = {
    {"1099M", 900, 4625, 1315, 4440},
    {"1099NEC", 1315, 4625, 1830, 4450},
    {"1099R", 3565, 4625, 3990, 4450},
};
// Box 7 of the forms before 2020: 1099-MISC forms carry non-employee compensation.
constexpr int kBox7X = 7475, kBox7Y = 3440;

constexpr int kBoxTop = 80;
constexpr int kBoxBottom = 133;
constexpr int kBoxWidth = 60 * 63;
const Font kValueFont{"Courier New", 10, false};

}  // namespace

Form1096Options Form1096ReadOptions(const std::string& formCode, const std::string& optionsText) {
    CPropertiesBlock options(Upper(optionsText).c_str(), 10, 0, 1);
    Form1096Options o;
    if (formCode == "1099M" || formCode == "1099NEC") o.filterMinimums = options.GetValueBool("FILTERMINIMUMS") != 0;
    o.showFitw = options.GetValueBool("SHOWFITW") != 0;
    return o;
}

double Form1096Minimum(const std::string& code) {
    for (const char* c : {"1", "3", "6", "7", "10", "15a"})
        if (code == c) return 600.0;
    if (code == "2" || code == "8") return 10.0;
    return 0.0;
}

std::string Form1096FieldFilter(const std::string& formCode, const std::string& yearEnd) {
    const std::string codes = formCode == "1099R" || formCode == "1099NEC"
                                  ? "('4','1')"
                                  : "('4', '1','2','3','5','6','7','8','10','13','14','15a','15b')";
    const std::string date = Quoted(yearEnd);
    return "startDate <= '" + date + "' and endDate >= '" + date + "' AND taxForm = '" + Quoted(formCode) +
           "' and fieldCode in " + codes;
}

std::string Form1096EmployeeFilter(const std::string& jobFilter, const std::string& formCode) {
    std::string filter = jobFilter;
    if (!filter.empty()) filter += "AND ";
    return filter + " IsNull( taxform, 'W2') = '" + Quoted(formCode) + "'";
}

void Form1096Totals::AddRecord(const std::string& money, const std::vector<Form1096Field>& fields) {
    CPropertiesBlock block(money.c_str(), 10, 0, 1);
    bool counted = false;
    for (const Form1096Field& field : fields) {
        if (field.name.empty()) continue;
        const double value = block.GetValueDouble(field.name.c_str());
        const std::string& code = field.code;
        if (!options_.showFitw && code == "4") continue;
        if (options_.filterMinimums) {
            if (value == 0 || value < Form1096Minimum(code)) continue;
        } else if (value == 0) {
            // Nothing to count; adding zero changes no sum.
            continue;
        }
        if (!counted) {
            ++formCount_;
            counted = true;
        }
        if (code == "4")
            fitw_ = round(fitw_ + value, 2);
        else if (!MiscStateBox(formCode_, code))
            total_ = round(total_ + value, 2);
        if (formCode_ == "1099M" && code == "7" && value > 0) necInBox7_ = true;
    }
}

bool Form1096KnownForm(const std::string& formCode) {
    return formCode == "1099M" || formCode == "1099R" || formCode == "1099NEC";
}

Form1096Names BuildForm1096Names(const std::string& co, const std::string& formCode, int year, int month, int day,
                                 const std::string& extension) {
    Form1096Names names;
    if (!Form1096KnownForm(formCode)) return names;
    char date[16], process[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", month, day, year);
    std::snprintf(process, sizeof process, "_%04d%02d%02d99", year, month, day);
    names.pdfName = co + "_" + formCode + "1096_" + std::to_string(year) + "." + extension;
    names.storeroomFile = co + "_" + formCode + "_Summary" + process + "_Form_1096." + extension;
    names.storeroomTitle = "IRS Form 1096 For " + formCode + " (" + date + ")";
    return names;
}

std::string Form1096BackgroundFile(int year) {
    char name[16];
    std::snprintf(name, sizeof name, "%02dB1096.EMF", ((year % 100) + 100) % 100);
    return name;
}

PagePlan BuildForm1096Plan(const Form1096Page& form) {
    PagePlan plan(1000);
    Page& page = plan.AddPage();
    if (form.background) page.Image(form.backgroundX, form.backgroundY, form.background);
    if (form.clientCopy && !form.background) {
        // The face of the form's year at the text origin, so that each value stands in its box.
        const std::size_t first = page.items().size();
        vosk::w2forms::DrawFaceRows(page, kForm1096Face, form.textX, form.textY, {form.year, 0});
        page.MarkRepeated(first);
    }
    auto put = [&](int x, int y, const std::string& text) {
        if (text.find_first_not_of(' ') == std::string::npos) return;
        const double left = form.textX + x, top = form.textY + y;
        page.TextInRect(left, top - kBoxTop, left + kBoxWidth, top + kBoxBottom, Align::Left, text, kValueFont);
    };
    for (const ValuePlace& p : kValues) {
        const std::string* text = nullptr;
        switch (p.value) {
        case Value::FilerName: text = &form.filerName; break;
        case Value::Line1: text = &form.line1; break;
        case Value::Line2: text = &form.line2; break;
        case Value::Line3: text = &form.line3; break;
        case Value::Contact: text = &form.contactName; break;
        case Value::Phone: text = &form.phone; break;
        case Value::Email: text = &form.email; break;
        case Value::Fax: text = &form.fax; break;
        case Value::Ein: text = &form.ein; break;
        case Value::FormCount: text = &form.formCount; break;
        case Value::FederalTaxWithheld: text = &form.federalTaxWithheld; break;
        case Value::TotalAmount: text = &form.totalAmount; break;
        }
        put(p.x, p.y, *text);
    }
    if (form.year < 2020 && form.necInBox7) put(kBox7X, kBox7Y, "X");
    for (const FormMark& m : kFormMarks) {
        if (form.formCode != m.formCode) continue;
        if (form.year < 2023)
            put(m.before2023x, m.before2023y, "X");
        else
            put(m.from2023x, m.from2023y, "X");
    }
    return plan;
}

}  // namespace vosk::forms
