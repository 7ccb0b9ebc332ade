// The drawn 1099 faces as page plans: golden plans of the tall 1099-NEC and 1099-MISC faces with
// copies B, C, 1, 2 and T (rewritten with VOSK_WRITE_GOLDEN=1), what copy 'A' and an unknown copy
// draw, the contact line, the text offset pair kept, the year classes' telling rows, each value of
// the blank-paper places inside its box, and the PDF read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "procpayroll/forms/f1099/F1099Pages.h"
#include "procpayroll/forms/f1099/F1099Places.h"
#include "tests/procpayroll/forms/pdf_reader.h"

using namespace vosk::f1099;
namespace forms = vosk::forms;

namespace {

struct Face : F1099Pages {
    Face(const char* form, int year) {
        formCode = form;
        yearEndDate = COleDateTime(year, 12, 31, 0, 0, 0);
        contactName = "Ann Lee";
        contactPhone = "555-0100";
        StartFormPage();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const forms::Item& item : Plan().pages().at(0).items())
            if (auto* b = std::get_if<forms::BoxTextItem>(&item)) out.push_back(b->text);
        return out;
    }
    bool Has(const std::string& text) const {
        for (const std::string& t : Texts())
            if (t == text) return true;
        return false;
    }
    std::size_t Items() const { return Plan().pages().at(0).items().size(); }
};

std::string Golden(const std::string& name, const std::string& text) {
    const std::string path = std::string(VOSK_F1099_GOLDEN_DIR) + "/" + name;
    if (std::getenv("VOSK_WRITE_GOLDEN")) {
        std::filesystem::create_directories(VOSK_F1099_GOLDEN_DIR);
        std::ofstream(path, std::ios::binary) << text;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(F1099Faces, TallFacesAgainstTheirGoldenPlans) {
    for (const auto& [form, year] : std::vector<std::pair<const char*, int>>{
             {"1099NEC", 2024}, {"1099NEC", 2020}, {"1099M", 2024}, {"1099M", 2020}, {"1099M", 2019}}) {
        F1099Pages p;
        p.formCode = form;
        p.yearEndDate = COleDateTime(year, 12, 31, 0, 0, 0);
        p.contactName = "Ann Lee";
        p.contactPhone = "555-0100";
        for (char copy : {'B', 'C', '1', '2', 'T'}) {
            ASSERT_EQ(p.StartFormPage(), 0);
            p.DrawMiscNecFace(0, 0, copy, true);
            p.engine.EndPage();
        }
        const std::string name = std::string(form) + "-tall-" + std::to_string(year) + ".plan";
        EXPECT_EQ(forms::PlanText(p.Plan()), Golden(name, forms::PlanText(p.Plan()))) << name;
    }
}

TEST(F1099Faces, CompactAndShortFacesAgainstTheirGoldenPlans) {
    struct Case {
        const char* form;
        int year;
        bool shortFace;
    };
    for (const Case& c : std::vector<Case>{{"1099M", 2019, false}, {"1099M", 2020, false}, {"1099M", 2021, false},
                                           {"1099M", 2019, true}, {"1099M", 2024, true}, {"1099NEC", 2020, false},
                                           {"1099NEC", 2024, false}, {"1099NEC", 2020, true}, {"1099NEC", 2024, true}}) {
        F1099Pages p;
        p.formCode = c.form;
        p.yearEndDate = COleDateTime(c.year, 12, 31, 0, 0, 0);
        p.shortFaces = c.shortFace;
        p.contactName = "Ann Lee";
        p.contactPhone = "555-0100";
        for (char copy : {'B', 'C', '1', '2', 'T'}) {
            ASSERT_EQ(p.StartFormPage(), 0);
            p.DrawMiscNecFace(0, 0, copy, false);
            p.engine.EndPage();
        }
        const std::string name = std::string(c.form) + (c.shortFace ? "-short-" : "-compact-") + std::to_string(c.year) + ".plan";
        EXPECT_EQ(forms::PlanText(p.Plan()), Golden(name, forms::PlanText(p.Plan()))) << name;
    }
    // The compact and short 1099-NEC from 2021: VOID on copies 1, 2 and C only.
    for (char copy : {'1', '2', 'C', 'B', 'T', 'Q'}) {
        Face f("1099NEC", 2021);
        f.DrawMiscNecFace(0, 0, copy, false);
        EXPECT_EQ(f.Has("VOID"), copy == '1' || copy == '2' || copy == 'C') << copy;
        EXPECT_TRUE(f.Has("CORRECTED (if checked)")) << copy;
    }
    // The compact face's bottom line on a copy other than B.
    Face c("1099M", 2021);
    c.DrawMiscNecFace(0, 0, 'C', false);
    EXPECT_TRUE(c.Has("Department of the Treasury - Internal Revenue Service"));
    EXPECT_FALSE(c.Has("(Keep for your records.)"));
}

TEST(F1099Faces, CopiesLegendsAndTheContactLine) {
    Face a("1099NEC", 2024);
    a.engine.TextOffsetX = 7, a.engine.TextOffsetY = 9;
    a.DrawMiscNecFace(0, 0, 'A', true);
    EXPECT_EQ(a.Items(), 0u) << "copy A draws nothing";
    EXPECT_EQ(a.engine.TextOffsetX, 7);

    Face b("1099NEC", 2024);
    b.engine.TextOffsetX = 7, b.engine.TextOffsetY = 9;
    b.DrawMiscNecFace(0, 0, 'B', true);
    EXPECT_EQ(b.engine.TextOffsetX, 7) << "the offset pair is given back";
    EXPECT_EQ(b.engine.TextOffsetY, 9);
    EXPECT_TRUE(b.Has("For questions contact: Ann Lee at 555-0100"));
    EXPECT_TRUE(b.Has("(Keep for your records.)"));
    EXPECT_TRUE(b.Has("furnished to the IRS.If you are"));
    EXPECT_TRUE(b.Has("PAYER\x92S name, street address, city or town, state or province, country, ZIP"));

    Face unknown("1099NEC", 2024);
    unknown.DrawMiscNecFace(0, 0, 'Q', true);
    for (const char* none : {"Copy B", "Copy C", "For questions contact: Ann Lee at 555-0100"})
        EXPECT_FALSE(unknown.Has(none)) << none;
    EXPECT_TRUE(unknown.Has("Nonemployee Compensation"));

    Face noPhone("1099M", 2024);
    noPhone.contactPhone = "NONE";
    noPhone.DrawMiscNecFace(0, 0, 'B', true);
    for (const std::string& t : noPhone.Texts()) EXPECT_EQ(t.find("For questions"), std::string::npos);
    Face noName("1099M", 2024);
    noName.contactName = "";
    noName.DrawMiscNecFace(0, 0, 'B', true);
    EXPECT_TRUE(noName.Has("For questions contact: 555-0100"));
}

TEST(F1099Faces, YearClassesOfTheTallFaces) {
    struct Case {
        const char* form;
        int year;
        const char* text;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"1099M", 2020, "Fish purchased for resale", false}, {"1099M", 2021, "Fish purchased for resale", true},
        {"1099M", 2019, "Nonemployee compensation", true},   {"1099M", 2020, "Nonemployee compensation", false},
        {"1099M", 2019, "Section 409A Income", true},        {"1099NEC", 2020, "FATCA filing", true},
        {"1099NEC", 2021, "FATCA filing", false},
        {"1099NEC", 2021, "Payer made direct sales totaling $5,000 or more of", true},
        {"1099NEC", 2020, "Payer made direct sales totaling $5,000 or more of", false},
        {"1099NEC", 2021, "2021", true},  // the year in 20 point up to 2021
        {"1099NEC", 2022, "(Rev. January 2022)", true},  {"1099NEC", 2021, "(Rev. January 2022)", false},
    };
    for (const Case& c : cases) {
        Face f(c.form, c.year);
        f.DrawMiscNecFace(0, 0, 'C', true);
        EXPECT_EQ(f.Has(c.text), c.shown) << c.form << " " << c.year << " " << c.text;
    }
    // An invalid year-end date counts as the earliest years.
    Face invalid("1099M", 2024);
    invalid.yearEndDate = COleDateTime();
    invalid.yearEndDate.SetStatus(COleDateTime::invalid);
    invalid.DrawMiscNecFace(0, 0, 'C', true);
    EXPECT_TRUE(invalid.Has("Nonemployee compensation"));
}

// Each amount the blank-paper places put lies in its box of the tall face: its box (right edge,
// top and bottom) by box label, from the faces' grids.
TEST(F1099Faces, BlankPaperAmountsFallInsideTheirBoxes) {
    struct Cell {
        int left, top, right, bottom;
    };
    struct Case {
        const char* form;
        int year;
        std::vector<std::pair<int, Cell>> boxes;  // boxAmount index, its cell
    };
    const std::vector<Case> cases = {
        {"1099NEC", 2024, {{0, {2040, 710, 3730, 960}}, {3, {2040, 1710, 3730, 2010}}}},
        {"1099NEC", 2020, {{0, {2040, 710, 3730, 960}}, {3, {2040, 1710, 3730, 2010}}}},
        {"1099M", 2024,
         {{0, {2040, 100, 2885, 410}}, {1, {2040, 410, 2885, 710}}, {2, {2040, 710, 2885, 910}},
          {3, {2885, 710, 3730, 910}}, {4, {2040, 910, 2885, 1310}}, {5, {2885, 910, 3730, 1310}},
          {7, {2885, 1310, 3730, 1610}}, {8, {2040, 1610, 2885, 1910}}, {9, {2885, 1610, 3730, 1910}},
          {10, {2040, 1910, 2885, 2210}}, {11, {2885, 1910, 3730, 2210}}, {12, {2040, 2210, 2885, 2510}},
          {13, {2885, 2210, 3730, 2510}}}},
        {"1099M", 2019,
         {{0, {2040, 100, 2885, 410}}, {2, {2040, 710, 2885, 960}}, {3, {2885, 710, 3730, 960}},
          {6, {2040, 1310, 2885, 1710}}, {7, {2885, 1310, 3730, 1710}}, {9, {2885, 1710, 3730, 2010}},
          {12, {2040, 2210, 2885, 2510}}, {13, {2885, 2210, 3730, 2510}}, {14, {0, 2510, 1025, 2810}},
          {15, {1025, 2510, 2040, 2810}}}},
    };
    for (const Case& c : cases) {
        const MiscPlaces& p = MiscPlacesFor(c.form, F1099Layout::Tall, c.year);
        for (const auto& [box, cell] : c.boxes) {
            const F1099Point at = p.box[static_cast<std::size_t>(box)];
            // A right-aligned value ends at x; its text stands from y - 80 to about y + 5 (10 point).
            EXPECT_TRUE(at.x > cell.left && at.x <= cell.right && at.y - 80 >= cell.top && at.y + 5 <= cell.bottom)
                << c.form << " " << c.year << " box index " << box << " at " << at.x << "," << at.y;
        }
        // The state lines in the state row, the first above the dashed rule at 2710.
        EXPECT_TRUE(p.stateY[0] - 80 >= 2510 && p.stateY[0] + 5 <= 2710) << c.form << " " << c.year;
        EXPECT_TRUE(p.stateY[1] - 80 >= 2710 && p.stateY[1] <= 2810) << c.form << " " << c.year;
    }
}

// The faces as PDFs, accepted by qpdf, read back by pdftotext and kept as pictures in the results
// folder of the test's home.
TEST(F1099Faces, FacesAsPdfsAndPictures) {
    const char* home = std::getenv("VOSK_HOME");
    const std::filesystem::path results =
        std::filesystem::path(home ? home : std::filesystem::temp_directory_path().string()) / "results";
    std::filesystem::create_directories(results);
    struct Case {
        const char* form;
        int year;
        bool tall;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{{"1099NEC", 2024, true, "1099nec-tall-2024-copy-b"},
                                           {"1099M", 2021, false, "1099misc-compact-2021-copy-b"},
                                           {"1099R", 2020, true, "1099r-tall-2020-copy-b"}}) {
        Face f(c.form, c.year);
        if (std::string(c.form) == "1099R")
            f.DrawRFace(0, 0, 'B', c.tall);
        else
            f.DrawMiscNecFace(0, 0, 'B', c.tall);
        f.engine.EndPage();
        const std::string pdf = (results / (std::string(c.name) + ".pdf")).string();
        forms::WriteFileInPlace(pdf, forms::RenderPdf(f.Plan()));
        ASSERT_EQ(vosk::test::QpdfCheck(pdf).status, 0) << c.name;
        bool quote = false, caption = false;
        for (const vosk::test::PdfWord& w : vosk::test::PdfWords(pdf)) {
            if (w.text == "PAYER\u2019S") quote = true;  // read back as the right single quotation mark
            if (w.text == "Copy") caption = true;
        }
        EXPECT_EQ(quote, std::string(c.form) == "1099NEC") << c.name;
        EXPECT_TRUE(caption) << c.name;
        const vosk::test::RunResult picture = vosk::test::RunProgram(
            vosk::test::Which("pdftoppm"), {"-r", "100", "-png", pdf, (results / c.name).string()}, pdf + ".ppm.txt");
        EXPECT_EQ(picture.status, 0) << c.name;
    }
}

}  // namespace

// ---- The 1099-R face ------------------------------------------------------------------------

namespace {

// The faces drawn for every copy letter the 1099-R pages use, one page each.
std::string RFacePlan(bool tall, int year) {
    F1099Pages p;
    p.formCode = "1099R";
    p.yearEndDate = COleDateTime(year, 12, 31, 0, 0, 0);
    p.contactName = "Ann Lee";
    p.contactPhone = "555-0100";
    for (char copy : {'B', 'C', '1', '2', 'D', 'T'}) {
        EXPECT_EQ(p.StartFormPage(), 0);
        p.DrawRFace(0, 0, copy, tall);
        p.engine.EndPage();
    }
    return forms::PlanText(p.Plan());
}

const forms::BoxTextItem* FindText(const Face& f, const std::string& text) {
    for (const forms::Item& item : f.Plan().pages().at(0).items())
        if (auto* b = std::get_if<forms::BoxTextItem>(&item); b && b->text == text) return b;
    return nullptr;
}

}  // namespace

TEST(F1099RFace, TallAndCompactFacesAgainstTheirGoldenPlans) {
    for (bool tall : {true, false})
        for (int year : {2010, 2017, 2019, 2020}) {
            const std::string name = std::string("1099R-") + (tall ? "tall-" : "compact-") + std::to_string(year) + ".plan";
            const std::string plan = RFacePlan(tall, year);
            EXPECT_EQ(plan, Golden(name, plan)) << name;
        }
}

TEST(F1099RFace, CopiesLegendsContactLineAndTheOffsetPair) {
    // Copy A draws nothing and touches nothing, in both layouts and every year class.
    for (bool tall : {true, false})
        for (int year : {2010, 2017, 2019, 2020}) {
            Face a("1099R", year);
            a.engine.TextOffsetX = 7, a.engine.TextOffsetY = 9;
            a.DrawRFace(0, 0, 'A', tall);
            EXPECT_EQ(a.Items(), 0u) << tall << " " << year;
            EXPECT_EQ(a.engine.TextOffsetX, 7);
            EXPECT_EQ(a.engine.TextOffsetY, 9);
        }
    // What each copy letter's legend shows and leaves out; the contact line only on copy C.
    struct Case {
        char copy;
        bool tall;
        std::vector<const char*> shown, absent;
    };
    const char* contact = "For questions contact: Ann Lee at 555-0100";
    const std::vector<Case> cases = {
        {'B', true, {"Copy B", "withheld in Box 4,", "to your return."}, {contact, "Copy C"}},
        {'C', true, {"Copy C", "Service.", "For Recipient's", "Records", contact}, {"Copy B"}},
        {'1', true, {"Copy 1", "To be filed", "required."}, {contact, "Copy 2"}},
        {'2', true, {"Copy 2", "state income"}, {contact, "Copy 1"}},
        {'D', true, {"Copy D", "For Payer", "2020 General", "and W-2G."}, {contact}},
        {'T', true, {"Copy T", "TOTALS", "Do Not File"}, {contact}},
        {'Q', true, {"Gross distribution", "Contracts, etc"}, {"Copy B", "Copy C", "Copy 1", "Copy T", contact}},
        {'B', false, {"Copy B", "in Box 4, attach this copy to your return"}, {contact}},
        {'C', false, {"Copy C For Recipient's Records", "to the Internal Revenue Service", contact}, {"Copy B"}},
        {'1', false, {"local income tax return, when required."}, {contact}},
        {'D', false, {"Copy D For Payer"}, {contact}},
        {'T', false, {"Gross distribution", "1st Year of desig. Roth Contrib"},
         {"Copy T", "TOTALS", "Copy B", "File this copy with your state, city, or", contact}},
        {'Q', false, {"Gross distribution"}, {"Copy B", "Copy D For Payer", contact}},
    };
    for (const Case& c : cases) {
        Face f("1099R", 2020);
        f.engine.TextOffsetX = -4, f.engine.TextOffsetY = 11;
        f.DrawRFace(0, 0, c.copy, c.tall);
        for (const char* t : c.shown) EXPECT_TRUE(f.Has(t)) << c.copy << " " << c.tall << " " << t;
        for (const char* t : c.absent) EXPECT_FALSE(f.Has(t)) << c.copy << " " << c.tall << " " << t;
        EXPECT_EQ(f.engine.TextOffsetX, -4) << "the offset pair is given back: " << c.copy;
        EXPECT_EQ(f.engine.TextOffsetY, 11) << c.copy;
    }
    // The contact text: none for a phone that spells none, no " at " without a name.
    for (const char* none : {"NONE", "None", "nOnE"}) {
        Face f("1099R", 2020);
        f.contactPhone = none;
        f.DrawRFace(0, 0, 'C', true);
        for (const std::string& t : f.Texts()) EXPECT_EQ(t.find("For questions"), std::string::npos) << none;
    }
    for (bool tall : {true, false}) {
        Face f("1099R", 2020);
        f.contactName = "";
        f.DrawRFace(0, 0, 'C', tall);
        EXPECT_TRUE(f.Has("For questions contact: 555-0100")) << tall;
    }
    // Box 4's caption is bold on copy C only.
    for (const auto& [tall, caption] : std::vector<std::pair<bool, const char*>>{
             {true, "Federal income tax withheld"}, {false, "Federal income tax"}, {false, "withheld"}})
        for (char copy : {'B', 'C', '1'}) {
            Face f("1099R", 2020);
            f.DrawRFace(0, 0, copy, tall);
            const forms::BoxTextItem* item = FindText(f, caption);
            ASSERT_NE(item, nullptr) << caption;
            EXPECT_EQ(item->font.bold, copy == 'C') << caption << " " << copy;
        }
}

TEST(F1099RFace, YearClassesNumberTheBoxes) {
    struct Case {
        bool tall;
        int year;
        std::vector<const char*> shown, absent;
    };
    const std::vector<Case> cases = {
        {true, 2010, {"12", "17", "1st Year of"}, {"Amount allocable to IRR", "10", "11", "18", "Date of"}},
        {true, 2011, {"Amount allocable to IRR", "10", "11", "12", "17"}, {"18", "Date of"}},
        {true, 2017, {"within 5 years", "10", "17"}, {"Date of", "payment", "18"}},
        {true, 2018, {"Date of", "payment", "12", "17"}, {"18", "19"}},
        {true, 2019, {"Date of", "12", "13", "17"}, {"18", "19"}},
        {true, 2020, {"12", "13", "14", "19", "Date of", "FATCA filing"}, {}},
        {false, 2010, {"12", "17"}, {"Amount allocable to IRR", "10", "11", "18"}},
        {false, 2017, {"Amount allocable to IRR", "10", "11", "12", "17"}, {"18", "Date of"}},
        {false, 2019, {"12", "17"}, {"18", "Date of", "FATCA filing"}},
        {false, 2020, {"14", "19"}, {"12", "13", "Date of", "FATCA filing"}},
    };
    for (const Case& c : cases) {
        Face f("1099R", c.year);
        f.DrawRFace(0, 0, 'B', c.tall);
        for (const char* t : c.shown) EXPECT_TRUE(f.Has(t)) << c.tall << " " << c.year << " " << t;
        for (const char* t : c.absent) EXPECT_FALSE(f.Has(t)) << c.tall << " " << c.year << " " << t;
        EXPECT_TRUE(f.Has(std::to_string(c.year))) << "the year in the title block";
    }
    // The tall face's account box is split for the date of payment from 2018 only: a rule at
    // x 1600 from the state row's foot to the bottom rule.
    for (int year : {2017, 2018}) {
        Face f("1099R", year);
        f.DrawRFace(0, 0, 'B', true);
        bool split = false;
        for (const forms::Item& item : f.Plan().pages().at(0).items())
            if (auto* r = std::get_if<forms::RuleItem>(&item))
                split |= r->x == 1597.5 && r->y == 2507.5 && r->height == 305;
        EXPECT_EQ(split, year >= 2018) << year;
    }
    // An invalid year-end date counts as 2010 and before.
    Face invalid("1099R", 2024);
    invalid.yearEndDate.SetStatus(COleDateTime::invalid);
    invalid.DrawRFace(0, 0, 'B', true);
    EXPECT_FALSE(invalid.Has("Amount allocable to IRR"));
    EXPECT_TRUE(invalid.Has("12") && invalid.Has("17") && !invalid.Has("18"));
}

namespace {

// Where a text's letters stand: across from its first to its last letter (its blanks left out),
// down from the font's ascent above the baseline to its descent below it.
struct Ink {
    double left, top, right, bottom, baseline;
};
Ink InkOf(const forms::BoxTextItem& b) {
    const double scale = 600 / 72.0;
    const forms::TextItem placed = forms::PlaceInBox(b, 600);
    const std::size_t first = b.text.find_first_not_of(' '), last = b.text.find_last_not_of(' ');
    const double left = placed.x + forms::TextWidth(b.font, b.text.substr(0, first)) * scale;
    const double right = left + forms::TextWidth(b.font, b.text.substr(first, last - first + 1)) * scale;
    return {left, placed.y - forms::FontAscent(b.font) * scale, right, placed.y + forms::FontDescent(b.font) * scale,
            placed.y};
}

struct Cell {
    int left, top, right, bottom;
};

// A 1099-R record whose every value is its own text, as wide as such values run.
C1099RInfo RValues() {
    C1099RInfo r;
    r.companyCode = "DEMO";
    r.payerName = "Northwind Retirement Plan";
    r.payerAddress1 = "400 Harbor Boulevard";
    r.payerAddress2 = "Suite 1200";
    r.payerCityLine = "Columbus, OH 43215";
    r.payerTin = "31-4567890";
    r.recipientTin = "123-45-6789";
    r.firstName = "Annabel";
    r.lastName = "Brandt-Okafor";
    r.address1 = "1822 Maple Ridge Road";
    r.address2 = "Apartment 14B";
    r.cityLine = "Westerville, OH  43081";
    r.deathBenefitPaymentDate = "12/31/2019";
    r.accountText = "1099R Brandt Annabel";
    r.rothFirstYear = "2015";
    r.grossDistribution = 900001.01;
    r.taxableAmount = 900002.02;
    r.capitalGain = 900003.03;
    r.federalWithheld = 900004.04;
    r.employeeContributions = 900005.05;
    r.netUnrealizedAppreciation = 900006.06;
    r.distributionCodes = "7D";
    r.otherAmount = 900007.07;
    r.totalEmployeeContributions = 900008.08;
    r.amountAllocableToIrr = 900009.09;
    r.stateWithheld1 = 900010.10, r.stateWithheld2 = 900011.11;
    r.stateId1 = "OH 12-3456789", r.stateId2 = "KY 98-7654321";
    r.stateDistribution1 = 900012.12, r.stateDistribution2 = 900013.13;
    r.localWithheld1 = 900014.14, r.localWithheld2 = 900015.15;
    r.localityName1 = "COLUMBUS CITY T", r.localityName2 = "WORTHINGTON INC";
    r.localDistribution1 = 900016.16, r.localDistribution2 = 900017.17;
    return r;
}

// The 1099-R printed on blank paper at (0, 0): the face for `copy` and the record's values.
struct RPage : Face {
    RPage(bool tall, int year, const C1099RInfo& form) : Face("1099R", year) {
        compactLayout = !tall;
        Print1099RForm(form, 'B');
    }
    // The value drawn as `text` (blanks aside), in the values' font; null when there is none.
    const forms::BoxTextItem* Value(const std::string& text) const {
        for (const forms::Item& item : Plan().pages().at(0).items())
            if (auto* b = std::get_if<forms::BoxTextItem>(&item); b && b->font.name == "Times New Roman") {
                const std::size_t first = b->text.find_first_not_of(' '), last = b->text.find_last_not_of(' ');
                if (first != std::string::npos && b->text.substr(first, last - first + 1) == text) return b;
            }
        return nullptr;
    }
};

}  // namespace

// Each value the 1099-R printer puts on blank paper lies inside its box of the face drawn for its
// layout and year (the boxes read off the face's rules), clear of every text of the face; the
// marks stand in their check boxes; the tall face's two state and two local lines stand either
// side of the dashed rules.
TEST(F1099RFace, ValuesOnBlankPaperFallInsideTheirBoxes) {
    struct Value {
        const char* text;
        Cell cell;
        int fromYear = 0;
    };
    const std::vector<Value> tall = {
        {"Northwind Retirement Plan", {0, 100, 2040, 960}}, {"400 Harbor Boulevard", {0, 100, 2040, 960}},
        {"Suite 1200", {0, 100, 2040, 960}},                 {"Columbus, OH 43215", {0, 100, 2040, 960}},
        {"31-4567890", {0, 960, 1025, 1310}},                {"123-45-6789", {1025, 960, 2040, 1310}},
        {"Annabel Brandt-Okafor", {0, 1310, 2040, 1710}},   {"1822 Maple Ridge Road", {0, 1710, 2040, 2010}},
        {"Apartment 14B", {0, 1710, 2040, 2010}},            {"Westerville, OH  43081", {0, 2010, 2040, 2210}},
        {"900009.09", {0, 2210, 1025, 2510}, 2011},          {"2015", {1025, 2210, 1600, 2510}},
        {"DEMO 1099R Brandt Annabel", {0, 2510, 1600, 2810}}, {"12/31/2019", {1600, 2510, 2040, 2810}, 2018},
        {"900001.01", {2040, 100, 2885, 410}},               {"900002.02", {2040, 410, 2885, 710}},
        {"900003.03", {2040, 960, 2885, 1310}},              {"900004.04", {2885, 960, 3730, 1310}},
        {"900005.05", {2040, 1310, 2885, 1710}},             {"900006.06", {2885, 1310, 3730, 1710}},
        {"7D", {2040, 1710, 2700, 2010}},                    {"900007.07", {2885, 1710, 3530, 2010}},
        {"900008.08", {2885, 2010, 3730, 2210}},
        {"900010.10", {2040, 2210, 2885, 2510}},             {"900011.11", {2040, 2210, 2885, 2510}},
        {"OH 12-3456789", {2885, 2210, 3730, 2510}},         {"KY 98-7654321", {2885, 2210, 3730, 2510}},
        {"900012.12", {3730, 2210, 4400, 2510}},             {"900013.13", {3730, 2210, 4400, 2510}},
        {"900014.14", {2040, 2510, 2885, 2810}},             {"900015.15", {2040, 2510, 2885, 2810}},
        {"COLUMBUS CITY T", {2885, 2510, 3730, 2810}},       {"WORTHINGTON INC", {2885, 2510, 3730, 2810}},
        {"900016.16", {3730, 2510, 4400, 2810}},             {"900017.17", {3730, 2510, 4400, 2810}},
    };
    const std::vector<Value> compact = {
        {"Northwind Retirement Plan", {0, 564, 2184, 1020}}, {"400 Harbor Boulevard", {0, 564, 2184, 1020}},
        {"Suite 1200", {0, 564, 2184, 1020}},                 {"Columbus, OH 43215", {0, 564, 2184, 1020}},
        {"31-4567890", {0, 1020, 1092, 1164}},                {"123-45-6789", {1092, 1020, 2184, 1164}},
        {"Annabel Brandt-Okafor", {0, 1842, 2184, 2286}},    {"1822 Maple Ridge Road", {0, 1842, 2184, 2286}},
        {"Apartment 14B", {0, 1842, 2184, 2286}},             {"Westerville, OH  43081", {0, 1842, 2184, 2286}},
        {"DEMO 1099R Brandt Annabe", {0, 2286, 726, 2436}},   {"900009.09", {726, 2286, 1458, 2436}, 2011},
        {"2015", {1458, 2286, 2184, 2436}},
        {"900001.01", {0, 120, 726, 342}},                    {"900002.02", {726, 120, 1458, 342}},
        {"900003.03", {0, 1164, 726, 1392}},                  {"900004.04", {726, 1164, 1458, 1392}},
        {"900005.05", {1458, 1164, 2184, 1392}},              {"900006.06", {0, 1392, 726, 1620}},
        {"7D", {726, 1392, 1308, 1620}},                      {"900007.07", {1458, 1392, 2034, 1620}},
        {"900008.08", {1092, 1620, 2184, 1842}},
        {"900010.10", {0, 2436, 726, 2592}},                  {"OH 12-3456789", {726, 2436, 1458, 2592}},
        {"900012.12", {1458, 2436, 2184, 2592}},              {"900014.14", {0, 2592, 726, 2736}},
        {"COLUMBUS CITY T", {726, 2592, 1458, 2736}},         {"900016.16", {1458, 2592, 2184, 2736}},
    };
    auto inside = [](const Ink& i, const Cell& c) {
        return i.left >= c.left && i.right <= c.right && i.top >= c.top && i.bottom <= c.bottom;
    };
    for (bool isTall : {true, false})
        for (int year : {2010, 2017, 2019, 2020}) {
            const RPage page(isTall, year, RValues());
            const std::string where = std::string(isTall ? "tall " : "compact ") + std::to_string(year);
            std::vector<Ink> faceTexts, values;
            for (const forms::Item& item : page.Plan().pages().at(0).items())
                if (auto* b = std::get_if<forms::BoxTextItem>(&item); b && b->font.name == "Arial")
                    faceTexts.push_back(InkOf(*b));
            for (Value v : isTall ? tall : compact) {
                if (isTall && year < 2018 && std::string(v.text).rfind("DEMO", 0) == 0) v.cell.right = 2040;
                const forms::BoxTextItem* item = page.Value(v.text);
                if (year < v.fromYear) {
                    EXPECT_EQ(item, nullptr) << where << " " << v.text;
                    continue;
                }
                ASSERT_NE(item, nullptr) << where << " " << v.text;
                const Ink ink = InkOf(*item);
                values.push_back(ink);
                EXPECT_TRUE(inside(ink, v.cell)) << where << " " << v.text << " at " << ink.left << "," << ink.top
                                                 << " to " << ink.right << "," << ink.bottom;
            }
            // The compact face has no box for the date of payment; the tall face before 2018 neither.
            if (!isTall || year < 2018) {
                EXPECT_EQ(page.Value("12/31/2019"), nullptr) << where;
            }
            for (const Ink& v : values)
                for (const Ink& t : faceTexts)
                    EXPECT_FALSE(v.left < t.right && t.left < v.right && v.top < t.bottom && t.top < v.bottom)
                        << where << ": a value at " << v.left << "," << v.top << " runs into a face text at " << t.left
                        << "," << t.top;
            if (isTall) {
                // The first state and local lines end above the dashed rules, the second begin below them.
                for (const auto& [first, second, dashed] : std::vector<std::tuple<const char*, const char*, int>>{
                         {"OH 12-3456789", "KY 98-7654321", 2410}, {"COLUMBUS CITY T", "WORTHINGTON INC", 2710}}) {
                    EXPECT_LE(InkOf(*page.Value(first)).bottom, dashed) << where << " " << first;
                    EXPECT_GE(InkOf(*page.Value(second)).top, dashed) << where << " " << second;
                }
            }
        }
    // The marks: an X centred in its check box (half a side: 33 units), each printed alone.
    struct Mark {
        CString C1099RInfo::*field;
        bool tall;
        int x, y;
    };
    const std::vector<Mark> marks = {
        {&C1099RInfo::correctedMark, true, 1675, 50},
        {&C1099RInfo::taxableNotDeterminedMark, true, 2770, 860},
        {&C1099RInfo::totalDistributionMark, true, 3610, 860},
        {&C1099RInfo::iraSepSimpleMark, true, 2790, 1940},
        {&C1099RInfo::correctedMark, false, 650, 60},
        {&C1099RInfo::taxableNotDeterminedMark, false, 550, 510},
        {&C1099RInfo::totalDistributionMark, false, 1092, 510},
    };
    for (const Mark& m : marks) {
        C1099RInfo form;
        form.*m.field = "X";
        const RPage page(m.tall, 2020, form);
        const forms::BoxTextItem* item = page.Value("X");
        ASSERT_NE(item, nullptr);
        const Ink ink = InkOf(*item);
        const double cx = (ink.left + ink.right) / 2, cy = (ink.top + ink.baseline) / 2;
        EXPECT_TRUE(std::abs(cx - m.x) < 33 && std::abs(cy - m.y) < 33)
            << m.tall << " mark at " << cx << "," << cy << " for the box at " << m.x << "," << m.y;
    }
    // The compact face has no IRA/SEP/SIMPLE check box: the mark stands in its box's cell.
    C1099RInfo ira;
    ira.iraSepSimpleMark = "X";
    const RPage compactIra(false, 2020, ira);
    ASSERT_NE(compactIra.Value("X"), nullptr);
    EXPECT_TRUE(inside(InkOf(*compactIra.Value("X")), {1308, 1392, 1458, 1620}));
}
