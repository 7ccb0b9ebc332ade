// The drawn 1099 faces as page plans: golden plans of the tall 1099-NEC and 1099-MISC faces with
// copies B, C, 1, 2 and T (rewritten with VOSK_WRITE_GOLDEN=1), what copy 'A' and an unknown copy
// draw, the contact line, the text offset pair kept, the year classes' telling rows, each value of
// the blank-paper places inside its box, and the PDF read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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
                                           {"1099M", 2021, false, "1099misc-compact-2021-copy-b"}}) {
        Face f(c.form, c.year);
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
