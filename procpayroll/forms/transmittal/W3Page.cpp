#include "procpayroll/forms/transmittal/W3Page.h"

#include "outside/kvtmisc/numbers.h"
#include "procpayroll/forms/transmittal/TransmittalFaces.h"
#include "procpayroll/forms/w2/W2Pages.h"

namespace vosk::forms {

namespace {

// What a place of the form shows.
enum class Field {
    TaxYear,
    ControlNumber,
    Payer944,
    Payer941,
    Payer943,
    KindNone,
    KindT,
    KindS,
    KindY,
    KindF,
    SickPay,
    FormCount,
    Ein,
    Name,
    Line1,
    Line2,
    Line3,
    Box1,
    Box2,
    Box3,
    Box4,
    Box5,
    Box6,
    Box7,
    Box8,
    Box9,
    Box10,
    Box11,
    Box12a,
    Box12b,
    Box14,
    Box15,
    Box16,
    Box17,
    Box18,
    Box19,
    Contact,
    Phone,
    Email,
    Fax,
};

struct Spot {
    int x, y;
};
constexpr Spot kAsClient{-1, -1};  // the filing copy puts it where the client copy of the year does

// A field's places: the client copy's layouts (2010 and before, 2011, 2012, 2013, 2014 on) and
// the filing copy's (up to 2013, and from 2014 where the form moved it).
struct Place {
    Field field;
    Spot client[5];
    Spot filing;
    Spot filingFrom2014;
};

// In the order the values are drawn. A box the year's form lacks (box 9 after 2010, box 12b but
// in 2010, the kind of employer before 2011) is passed over by the drawing, not by the table.
constexpr Place kPlaces[] = {
    {Field::TaxYear, {{5000, 5975}, {5000, 5700}, {5000, 5700}, {5000, 5700}, {5000, 5700}}, kAsClient, kAsClient},
    {Field::ControlNumber, {{1415, 550}, {1415, 550}, {1415, 550}, {1415, 550}, {1415, 550}}, {1300, 650}, {1300, 650}},
    {Field::Payer944, {{3120, 925}, {3050, 925}, {2915, 925}, {2915, 925}, {2915, 925}}, {3100, 975}, {3100, 975}},
    {Field::Payer941, {{1485, 925}, {1525, 925}, {1525, 925}, {1525, 925}, {1525, 925}}, {1475, 975}, {1475, 975}},
    {Field::Payer943, {{2472, 925}, {2510, 925}, {2460, 925}, {2460, 925}, {2460, 925}}, {2462, 975}, {2462, 975}},
    {Field::KindNone, {{4875, 925}, {4875, 925}, {4765, 925}, {4765, 925}, {4765, 925}}, kAsClient, kAsClient},
    {Field::KindT, {{5575, 925}, {5575, 925}, {5465, 925}, {5460, 925}, {5460, 925}}, kAsClient, kAsClient},
    {Field::KindS, {{4875, 1260}, {4875, 1260}, {4765, 1260}, {4765, 1260}, {4765, 1260}}, kAsClient, kAsClient},
    {Field::KindY, {{5575, 1260}, {5575, 1260}, {5465, 1260}, {5460, 1260}, {5460, 1260}}, kAsClient, kAsClient},
    {Field::KindF, {{6350, 1260}, {6350, 1260}, {6240, 1260}, {6235, 1260}, {6235, 1260}}, kAsClient, kAsClient},
    {Field::SickPay, {{3100, 1260}, {7250, 1260}, {7085, 1260}, {7080, 1260}, {7080, 1260}}, kAsClient, kAsClient},
    {Field::FormCount, {{600, 1590}, {600, 1590}, {600, 1590}, {600, 1590}, {600, 1590}}, {600, 1675}, {600, 1675}},
    {Field::Ein, {{600, 1915}, {600, 1915}, {600, 1915}, {600, 1915}, {600, 1915}}, {600, 2000}, {600, 2000}},
    // The filing copy's name and first line sit between the EIN and the second line, spaced as on
    // the client copy.
    {Field::Name, {{600, 2250}, {600, 2250}, {600, 2250}, {600, 2250}, {600, 2250}}, {600, 2325}, {600, 2325}},
    {Field::Line1, {{600, 2600}, {600, 2600}, {600, 2600}, {600, 2600}, {600, 2600}}, {600, 2650}, {600, 2650}},
    {Field::Line2, {{600, 2800}, {600, 2800}, {600, 2800}, {600, 2800}, {600, 2800}}, {600, 2800}, {600, 2800}},
    {Field::Line3, {{600, 2950}, {600, 2950}, {600, 2950}, {600, 2950}, {600, 2950}}, {600, 2950}, {600, 2950}},
    {Field::Box1, {{4150, 915}, {4150, 1590}, {4150, 1590}, {4150, 1590}, {4150, 1590}}, {3850, 1000}, {3850, 1000}},
    {Field::Box2, {{6250, 915}, {6250, 1590}, {6250, 1590}, {6250, 1590}, {6250, 1590}}, {5950, 1000}, {5950, 1000}},
    {Field::Box3, {{4150, 1250}, {4150, 1915}, {4150, 1915}, {4150, 1915}, {4150, 1915}}, {3850, 1325}, {3850, 1325}},
    {Field::Box4, {{6250, 1250}, {6250, 1915}, {6250, 1915}, {6250, 1915}, {6250, 1915}}, {5950, 1325}, {5950, 1325}},
    {Field::Box5, {{4150, 1590}, {4150, 2250}, {4150, 2250}, {4150, 2250}, {4150, 2250}}, {3850, 1675}, {3850, 1675}},
    {Field::Box6, {{6250, 1590}, {6250, 2250}, {6250, 2250}, {6250, 2250}, {6250, 2250}}, {5950, 1675}, {5950, 1675}},
    {Field::Box7, {{4150, 1915}, {4150, 2590}, {4150, 2590}, {4150, 2590}, {4150, 2590}}, {3850, 1975}, {3850, 1975}},
    {Field::Box8, {{6250, 1915}, {6250, 2590}, {6250, 2590}, {6250, 2590}, {6250, 2590}}, {5950, 1975}, {5950, 1975}},
    {Field::Box9, {{4150, 2250}, {4150, 2250}, {4150, 2250}, {4150, 2250}, {4150, 2250}}, {3850, 2325}, {3850, 2325}},
    {Field::Box10, {{6250, 2250}, {6250, 2950}, {6250, 2950}, {6250, 2950}, {6250, 2950}}, {5950, 2325}, {5950, 2325}},
    {Field::Box11, {{4150, 2590}, {4150, 3260}, {4150, 3260}, {4150, 3260}, {4150, 3260}}, {3850, 2650}, {3850, 2650}},
    {Field::Box12a, {{6250, 2590}, {6250, 3260}, {6250, 3260}, {6250, 3260}, {6250, 3260}}, {5950, 2650}, {5950, 2650}},
    {Field::Box12b, {{6250, 2930}, {6250, 2930}, {6250, 2930}, {6250, 2930}, {6250, 2930}}, {5950, 2900}, {5950, 2900}},
    {Field::Box14, {{6250, 3260}, {4150, 3930}, {4150, 3930}, {4150, 3930}, {4150, 3930}}, {5950, 3350}, {5950, 3350}},
    {Field::Box15, {{600, 3930}, {600, 3930}, {600, 3930}, {600, 3930}, {600, 3930}}, {600, 4000}, {600, 4000}},
    {Field::Box16, {{4150, 3930}, {600, 4275}, {600, 4275}, {600, 4275}, {600, 4275}}, {3850, 4000}, {3850, 4000}},
    {Field::Box17, {{6250, 3930}, {2472, 4275}, {2400, 4275}, {2400, 4275}, {2400, 4275}}, {5950, 4000}, {5950, 4000}},
    {Field::Box18, {{4150, 4275}, {4150, 4275}, {4150, 4275}, {4150, 4275}, {4150, 4275}}, {3850, 4325}, {3850, 4325}},
    {Field::Box19, {{6250, 4275}, {6250, 4275}, {6250, 4275}, {6250, 4275}, {6250, 4275}}, {5950, 4325}, {5950, 4325}},
    {Field::Contact, {{600, 4600}, {600, 4600}, {600, 4600}, {600, 4600}, {600, 4600}}, {600, 4650}, {600, 4650}},
    {Field::Phone, {{3850, 4600}, {3850, 4600}, {3850, 4600}, {3850, 4600}, {3850, 4600}}, {3850, 4700}, {3850, 4700}},
    {Field::Email, {{600, 4925}, {600, 4925}, {600, 4925}, {600, 4925}, {3850, 4925}}, {600, 4975}, {3850, 5040}},
    {Field::Fax, {{3850, 4925}, {3850, 4925}, {3850, 4925}, {3850, 4925}, {600, 4925}}, {3850, 5040}, {600, 4975}},
};

// The client layout of a tax year.
int Column(int year) {
    if (year <= 2010) return 0;
    if (year >= 2014) return 4;
    return year - 2010;
}

constexpr int kTextShift = 50;   // the text origin lies this far before the stock's first pair
constexpr int kBoxTop = 80;      // a text box's top lies this far above its place
constexpr int kBoxBottom = 133;  // and its bottom this far below it
constexpr int kBoxCells = 60;    // a value's box: 60 cells of 63 units
constexpr int kCellWidth = 63;
constexpr std::size_t kAddressWidth = 35;

const Font kValueFont{"Courier New", 10, false};
const Font kYearFont{"Arial", 12, true};

std::string Cut(const std::string& text) { return text.substr(0, kAddressWidth); }

class Drawer {
public:
    Drawer(const W3Page& form, Page& page)
        : form_(form), page_(page), x0_(form.stockX - kTextShift), y0_(form.stockY - kTextShift),
          column_(Column(form.year)) {}

    void Put(Field field, const std::string& text, const Font& font = kValueFont) {
        // A blank value (an empty line, a zero amount) leaves nothing on the paper.
        if (text.find_first_not_of(' ') == std::string::npos) return;
        const Place* place = nullptr;
        for (const Place& p : kPlaces)
            if (p.field == field) place = &p;
        Spot at = place->client[column_];
        if (!form_.clientCopy) {
            Spot filing = form_.year >= 2014 ? place->filingFrom2014 : place->filing;
            if (filing.x >= 0) at = filing;
        }
        const double left = x0_ + at.x, top = y0_ + at.y;
        page_.TextInRect(left, top - kBoxTop, left + kBoxCells * kCellWidth, top + kBoxBottom, Align::Left, text,
                         font);
    }

private:
    const W3Page& form_;
    Page& page_;
    int x0_, y0_, column_;
};

}  // namespace

bool W3DrawsFace(const W3Page& page) { return page.clientCopy && !page.background && page.year >= 2011; }

std::string W3BackgroundFile(int year) {
    if (year <= 2010) return "10BW3.EMF";
    if (year == 2011) return "1BW3.EMF";
    if (year == 2012) return "12BW3.EMF";
    if (year == 2013) return "13BW3.EMF";
    return "14BW3.EMF";
}

std::string W3Amount(double amount) { return static_cast<const char*>(fmtdnz(amount, 12, 2)); }

PagePlan BuildW3Plan(const W3Page& form) {
    PagePlan plan(1000);
    Page& page = plan.AddPage();
    if (form.background) page.Image(form.backgroundX, form.backgroundY, form.background);
    if (W3DrawsFace(form)) {
        // The face of the form's year at the text origin, so that each value stands in its box.
        const std::size_t first = page.items().size();
        vosk::w2forms::DrawFaceRows(page, kW3Face, form.stockX - kTextShift, form.stockY - kTextShift, {form.year, 0});
        page.MarkRepeated(first);
    }
    Drawer d(form, page);
    const W3Boxes& b = form.boxes;

    d.Put(Field::TaxYear, form.year > 0 ? std::to_string(form.year) : std::string(), kYearFont);
    d.Put(Field::ControlNumber, form.controlNumber);
    if (form.payer944)
        d.Put(Field::Payer944, "X");
    else if (form.payer941)
        d.Put(Field::Payer941, "X");
    else if (form.payer943)
        d.Put(Field::Payer943, "X");
    // The kind-of-employer boxes are on the forms from 2011; an earlier form's box b is the kind of
    // payer alone, and a mark at the later form's place would stand over its box 1.
    const std::string& kind = form.employerKind;
    if (form.year >= 2011)
        d.Put(kind == "Y"   ? Field::KindY
              : kind == "S" ? Field::KindS
              : kind == "T" ? Field::KindT
              : kind == "F" ? Field::KindF
                            : Field::KindNone,
              "X");
    if (b.thirdPartySickPay) d.Put(Field::SickPay, "X");
    d.Put(Field::FormCount, std::to_string(form.w2Count));
    d.Put(Field::Ein, form.ein);
    d.Put(Field::Name, Cut(form.name));
    d.Put(Field::Line1, Cut(form.line1));
    d.Put(Field::Line2, Cut(form.line2));
    d.Put(Field::Line3, Cut(form.line3));

    const Field firstEight[] = {Field::Box1, Field::Box2, Field::Box3, Field::Box4,
                                Field::Box5, Field::Box6, Field::Box7, Field::Box8};
    for (int n = 1; n <= 8; ++n) d.Put(firstEight[n - 1], W3Amount(b.box[n]));
    if (form.year <= 2010) d.Put(Field::Box9, W3Amount(b.box[9]));
    d.Put(Field::Box10, W3Amount(b.box[10]));
    d.Put(Field::Box11, W3Amount(b.box[11]));
    d.Put(Field::Box12a, W3Amount(b.box12a));
    if (form.year == 2010) d.Put(Field::Box12b, W3Amount(b.box12b));
    d.Put(Field::Box14, W3Amount(b.box14));
    d.Put(Field::Box15, b.box15);
    d.Put(Field::Box16, W3Amount(b.box16));
    d.Put(Field::Box17, W3Amount(b.box17));
    d.Put(Field::Box18, W3Amount(b.box18));
    d.Put(Field::Box19, W3Amount(b.box19));

    d.Put(Field::Contact, form.contactName);
    d.Put(Field::Phone, form.phone);
    d.Put(Field::Email, form.email);
    d.Put(Field::Fax, form.fax);
    return plan;
}

}  // namespace vosk::forms
