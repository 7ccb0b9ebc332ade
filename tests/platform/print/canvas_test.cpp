// The page canvas: one plan rendered by both back ends puts every text in the same place (the PCL
// replayed by the tests' reader, the PDF read back by pdftotext), the PCL bytes of a small plan
// stated whole, and what the canvas refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/print/Canvas.h"
#include "tests/procpayroll/forms/pcl_reader.h"
#include "tests/procpayroll/forms/pdf_reader.h"

using namespace vosk::forms;
using namespace vosk::test;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const Font kCourier{"Courier New", 12, false};
const Font kArial{"Arial", 10, false};
const Font kTimesBold{"Times New Roman", 14, true};

TEST(Canvas, FontNamesStandForTheBase14Fonts) {
    struct Case {
        Font font;
        const char* base14;
    };
    for (const Case& c : std::vector<Case>{{{"Courier New", 9, false}, "Courier"},
                                           {{"courier", 9, true}, "Courier-Bold"},
                                           {{"Arial", 9, false}, "Helvetica"},
                                           {{"ARIAL", 9, true}, "Helvetica-Bold"},
                                           {{"Times New Roman", 9, false}, "Times-Roman"},
                                           {{"Times", 9, true}, "Times-Bold"}})
        EXPECT_EQ(Base14FontName(c.font), c.base14) << c.font.name;
    EXPECT_THROW(Base14FontName(Font{"Wingdings", 9, false}), CanvasError);
    PagePlan plan(300);
    EXPECT_THROW(plan.AddPage().Text(300, 300, "x", Font{"Wingdings", 9, false}), CanvasError);
    // Courier is 600/1000 of its size a letter; Helvetica's "i" is 222/1000, its "W" 944/1000.
    EXPECT_DOUBLE_EQ(TextWidth(kCourier, "12345"), 5 * 7.2);
    EXPECT_NEAR(TextWidth(kArial, "iW"), 2.22 + 9.44, 1e-9);
}

TEST(Canvas, TextsInBoxesStandLeftCentredOrRight) {
    PagePlan plan(1000);  // thousandths of an inch
    Page& page = plan.AddPage();
    // A box one inch wide from x = 1000; "12345" in Courier 12 is 36 points, half an inch.
    page.TextInBox(1000, 2000, 1000, Align::Left, "12345", kCourier);
    page.TextInBox(1000, 2200, 1000, Align::Centre, "12345", kCourier);
    page.TextInBox(1000, 2400, 1000, Align::Right, "12345", kCourier);
    std::vector<double> xs;
    for (const Item& item : page.items()) xs.push_back(std::get<TextItem>(item).x);
    EXPECT_EQ(xs, (std::vector<double>{1000, 1250, 1500}));
}

TEST(Canvas, ControlCharactersInATextPrintAsBlanks) {
    PagePlan plan(300);
    Page& page = plan.AddPage();
    page.Text(300, 300, std::string("A\x1b" "E\fB\r\n\x7f" "C"), kCourier);
    EXPECT_EQ(std::get<TextItem>(page.items()[0]).text, "A E B   C");
    PclDocument doc = PclReader::Read(RenderPcl(plan));
    ASSERT_EQ(doc.pages.size(), 1u);
    ASSERT_EQ(doc.pages[0].texts.size(), 1u);
    EXPECT_EQ(doc.pages[0].texts[0].text, "A E B   C");
}

// The bytes of a small plan, stated whole: faces stored as permanent macros, each page reset,
// its face called, its items, a form feed; the default Courier 12 needs no font command, another
// font is selected before its text; a rule and a shade are filled rectangles.
TEST(Canvas, PclBytesOfASmallPlan) {
    PagePlan plan(300);
    int face = plan.AddFace(7, "OVERLAY");
    plan.face(face).Rule(375, 150, 675, 150, 3);
    Page& one = plan.AddPage(face);
    one.Text(175, 400, "Hello", kCourier);
    one.Text(175, 500, "Bold", Font{"Arial", 10, true});
    one.Text(175, 600, "Back", kCourier);
    plan.AddPage().Shade(375, 900, 600, 60, 25);
    const std::string expected =
        "\x1b&f6X"
        "\x1b&f7Y\x1b&f0XOVERLAY\x1b*p300X\x1b*p149Y\x1b*c300A\x1b*c3B\x1b*c0P\x1b&f1X\x1b&f10X"
        "\x1b" "E\x1b&f7Y\x1b&f3X"
        "\x1b*p100X\x1b*p400YHello"
        "\x1b(s1p10v0s3b16602T\x1b*p100X\x1b*p500YBold"
        "\x1b(s0p10h12v0s0b4099T\x1b*p100X\x1b*p600YBack\f"
        "\x1b" "E\x1b*c25G\x1b*p300X\x1b*p900Y\x1b*c600A\x1b*c60B\x1b*c2P\f"
        "\x1b" "E";
    EXPECT_EQ(RenderPcl(plan), expected);
}

// One plan, both back ends: every text of the PDF lies where the PCL reader's cursor put it on
// the paper (the printer's page begins a quarter inch in), within a point; a right-aligned text
// ends at its box's right edge.
TEST(Canvas, BothBackEndsPutEachTextInTheSamePlace) {
    if (Which("pdftotext").empty() || Which("qpdf").empty()) GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    PagePlan plan(300);
    Page& p1 = plan.AddPage();
    p1.Text(150, 150, "TOP-LEFT", kCourier);
    p1.TextInBox(600, 900, 900, Align::Right, "1234.50", kCourier);
    p1.TextInBox(600, 1100, 900, Align::Centre, "Centred", kArial);
    p1.Text(1200, 3000, "Times", kTimesBold);
    p1.Rule(150, 1200, 2400, 1200, 2);
    p1.Shade(150, 1300, 600, 100, 20);
    Page& p2 = plan.AddPage();
    p2.Text(2000, 3200, "LAST", kCourier);

    const std::string dir = ResultsFolder();
    const std::string pdf = dir + "canvas.pdf";
    WriteFileInPlace(pdf, RenderPdf(plan));
    RunResult check = QpdfCheck(pdf);
    EXPECT_EQ(check.status, 0) << check.output;
    std::vector<PdfWord> words = PdfWords(pdf);

    PclDocument pcl = PclReader::Read(RenderPcl(plan));
    ASSERT_EQ(pcl.pages.size(), 2u);
    std::size_t compared = 0;
    for (std::size_t p = 0; p < pcl.pages.size(); ++p) {
        for (const PclText& t : pcl.pages[p].texts) {
            const double x = (t.x + kPclLogicalPageLeft) * 72.0 / 300, baseline = t.y * 72.0 / 300;
            const PdfWord* found = nullptr;
            for (const PdfWord& w : words)
                if (w.page == static_cast<int>(p) + 1 && w.text == t.text) found = &w;
            ASSERT_NE(found, nullptr) << t.text;
            Font font{t.typeface == 4099 ? "Courier" : t.typeface == 16602 ? "Arial" : "Times", t.size, t.bold};
            EXPECT_NEAR(found->xMin, x, 1.0) << t.text;
            EXPECT_NEAR(found->yMax - FontDescent(font), baseline, 1.0) << t.text;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 5u);
    for (const PdfWord& w : words) {
        if (w.text == "1234.50") {
            EXPECT_NEAR(w.xMax, 1500 * 72.0 / 300, 1.0);
        }
    }
    ASSERT_EQ(pcl.pages[0].rects.size(), 2u);
    EXPECT_EQ(pcl.pages[0].rects[0].width, 2250);
    EXPECT_EQ(pcl.pages[0].rects[1].percent, 20);
}

// A place just under a whole point is written as that point, not with its decimals rounded up
// to a tenth (1.999995 once read as 1.1) or dropped (read as 1).
TEST(Canvas, APlaceJustUnderAWholePointIsThatPoint) {
    if (Which("pdftotext").empty()) GTEST_SKIP() << "poppler-utils are not installed";
    struct Case {
        const char* word;
        double x, expected;
    } cases[] = {{"UNDERONE", 0.99999499321, 1.0}, {"UNDERTWO", 1.99999499321, 2.0}, {"HALF", 12.5, 12.5},
                 {"PLAIN", 40.04, 40.04}};
    PagePlan plan(72);
    Page& page = plan.AddPage();
    double y = 100;
    for (const Case& c : cases) page.Text(c.x, y += 50, c.word, kCourier);
    const std::string pdf = ResultsFolder() + "places.pdf";
    WriteFileInPlace(pdf, RenderPdf(plan));
    const std::vector<PdfWord> words = PdfWords(pdf);
    for (const Case& c : cases) {
        const auto found = std::find_if(words.begin(), words.end(), [&](const PdfWord& w) { return w.text == c.word; });
        ASSERT_NE(found, words.end()) << c.word;
        EXPECT_NEAR(found->xMin, c.expected, 0.001) << c.word;
    }
}

TEST(Canvas, WhatTheCanvasRefuses) {
    PagePlan plan(300);
    Page& page = plan.AddPage();
    EXPECT_THROW(page.Rule(0, 0, 100, 100, 1), CanvasError) << "a slanted rule";
    EXPECT_THROW(page.Shade(0, 0, 10, 10, 101), CanvasError);
    EXPECT_THROW(plan.AddPage(3), CanvasError) << "a face the plan lacks";
    PagePlan left(300);
    left.AddPage().Text(50, 300, "in the margin", kCourier);
    EXPECT_THROW(RenderPcl(left), CanvasError) << "left of the printer's page";
    PagePlan a4(300, 8.27, 11.69);
    a4.AddPage();
    EXPECT_THROW(RenderPcl(a4), CanvasError);
}

// The reader is a check of its own: each broken file fails to read.
TEST(Canvas, ThePclReaderRefusesABrokenFile) {
    PagePlan plan(300);
    plan.AddFace(20, "");
    plan.AddPage(0).Text(300, 300, "X", kCourier);
    const std::string good = RenderPcl(plan);
    ASSERT_NO_THROW(PclReader::Read(good));
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"no final reset", good.substr(0, good.size() - 2)},
        {"no form feed", std::string(good).erase(good.find('\f'), 1)},
        {"a cut escape", good.substr(0, good.find("*p") + 2)},
        {"a macro never closed", "\x1b&f20Y\x1b&f0Xabc"},
        {"a macro called but never defined", "\x1b" "E\x1b&f9Y\x1b&f3X\f\x1b" "E"},
        {"an unknown command", "\x1b" "E\x1b*q5Z\f\x1b" "E"},
        {"text before any reset", "X\f\x1b" "E"},
    };
    for (const Case& c : cases) EXPECT_THROW(PclReader::Read(c.bytes), std::runtime_error) << c.what;
}

TEST(Canvas, AFileAppearsWholeOrNotAtAll) {
    const std::string dir = ResultsFolder();
    WriteFileInPlace(dir + "whole.bin", "bytes");
    EXPECT_EQ(Slurp(dir + "whole.bin"), "bytes");
    EXPECT_FALSE(fs::exists(dir + "whole.bin.part"));
    try {
        WriteFileInPlace(dir + "no-such-folder/f.pdf", "x");
        ADD_FAILURE() << "no error";
    } catch (const CanvasError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create " + dir + "no-such-folder/f.pdf: No such file or directory");
    }
    // A folder where the file should go: the rename fails and the half-written file is gone.
    fs::create_directories(dir + "taken.pcl");
    fs::create_directories(dir + "taken.pcl/inside");
    EXPECT_THROW(WriteFileInPlace(dir + "taken.pcl", "x"), CanvasError);
    EXPECT_FALSE(fs::exists(dir + "taken.pcl.part"));
}

// A grey picture of 100 x 130 pixels at 100 pixels an inch: one inch by 1.3.
const char kGreyPng[] =
    "89504e470d0a1a0a0000000d494844520000006400000082080000000095943217000000097048597300000f6100000f6101a83fa76900"
    "0000474944415478daedcd310100000c0220a31bdd16db0305480f44229148241289442291482412894422914824128944229148241289"
    "44229148241289442291482412894422f94e06d073657867e33dc90000000049454e44ae426082";

std::string FromHex(const char* hex) {
    std::string bytes;
    for (const char* p = hex; p[0] && p[1]; p += 2) bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    return bytes;
}

// The plan as text: every kind of item with its numbers, stated whole.
TEST(Canvas, ThePlanAsText) {
    const std::string dir = ResultsFolder();
    WriteFileInPlace(dir + "grey.png", FromHex(kGreyPng));
    PagePlan plan(1000);
    Page& page = plan.AddPage();
    page.Text(100, 200, "plain", kCourier);
    page.TextInRect(100, 300, 1360, 513, Align::Right, "in a box", Font{"Arial", 6, true});
    page.Rule(0, 1000, 3900, 1000, 5);
    page.Rule(100, 0, 100, 500, 2, RuleStyle::Dashed);
    page.Rule(0, 50, 40, 50, 1, RuleStyle::Dotted);
    page.Shade(10, 20, 30, 40, 15);
    page.Image(225, 0, LoadPicture(dir + "grey.png"));
    EXPECT_EQ(PlanText(plan),
              "plan 1000 units an inch, 8.5 x 11 in\n"
              "page 1\n"
              "  text 100 200 Courier 12 \"plain\"\n"
              "  box R 100 300 1360 513 Helvetica-Bold 6 \"in a box\"\n"
              "  rule 0 997.5 3900 5\n"
              "  rule 99 0 2 500 dashed\n"
              "  rule 0 49.5 40 1 dotted\n"
              "  shade 10 20 30 40 15%\n"
              "  image 225 0 1000 1300 \"" + dir + "grey.png\"\n");
    // Dashes of 60 with gaps of 20, dots of 10 with gaps of 10, the last piece cut at the end.
    std::vector<double> dashes, dots;
    for (const RuleItem& r : RulePieces(std::get<RuleItem>(page.items()[3]), 1000)) dashes.push_back(r.y);
    for (const RuleItem& r : RulePieces(std::get<RuleItem>(page.items()[4]), 1000)) dots.push_back(r.width);
    EXPECT_EQ(dashes.size(), 7u);
    EXPECT_EQ(dashes.back(), 480);
    EXPECT_EQ(dots, (std::vector<double>{10, 10}));
}

// A text in a rectangle stands at its top and is cut at its edges: in the PDF's picture nothing
// of it shows beyond the box, in the PCL only the letters wholly inside are printed.
TEST(Canvas, ATextInARectangleIsClippedToIt) {
    PagePlan plan(1000);
    Page& page = plan.AddPage();
    // Courier 10 is 83.3 thousandths a letter: six letters fit 520 and a seventh is cut.
    page.TextInRect(1000, 1000, 1520, 1213, Align::Left, "MMMMMMMMMMMMMMMMMMMM", Font{"Courier", 10, false});
    page.TextInRect(1000, 2000, 1520, 2213, Align::Right, "ABCDEFGHIJ", Font{"Courier", 10, false});
    page.TextInRect(1000, 3000, 1000, 3213, Align::Left, "nothing shows in a box of no width", Font{"Courier", 10, false});
    TextItem top = PlaceInBox(std::get<BoxTextItem>(page.items()[0]), 1000);
    // Courier's cell reaches 805/1000 of its size above the baseline.
    EXPECT_NEAR(top.y, 1000 + 8.05 * 1000 / 72, 1e-6) << "the baseline the cell's height under the top";

    PclDocument pcl = PclReader::Read(RenderPcl(plan));
    ASSERT_EQ(pcl.pages[0].texts.size(), 2u);
    EXPECT_EQ(pcl.pages[0].texts[0].text, "MMMMMM");
    EXPECT_EQ(pcl.pages[0].texts[1].text, "EFGHIJ");

    if (Which("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are not installed";
    const std::string pdf = ResultsFolder() + "clipped.pdf";
    WriteFileInPlace(pdf, RenderPdf(plan));
    GreyPicture picture = RenderGrey(pdf, 1, 300);
    EXPECT_LT(picture.DarkestIn(1000, 1000, 1520, 1213), 100) << "the letters inside show";
    EXPECT_EQ(picture.DarkestIn(1530, 950, 3000, 1250), 255) << "nothing beyond the right edge";
    EXPECT_EQ(picture.DarkestIn(500, 1950, 990, 2250), 255) << "nothing before the left edge of a right-aligned text";
    EXPECT_EQ(picture.DarkestIn(900, 2950, 4000, 3250), 255) << "a box of no width shows nothing";
    // Courier 18 is taller than its box: its descenders reach below it and are cut there.
    PagePlan tall(1000);
    tall.AddPage().TextInRect(1000, 4000, 4000, 4213, Align::Left, "gjpqy", Font{"Courier", 18, false});
    WriteFileInPlace(pdf, RenderPdf(tall));
    picture = RenderGrey(pdf, 1, 300);
    EXPECT_LT(picture.DarkestIn(1000, 4000, 4000, 4213), 100) << "a tall text shows inside its box";
    EXPECT_EQ(picture.DarkestIn(900, 4220, 4100, 4400), 255) << "and nothing of it below the box";
}

// A text in a rectangle stands with its whole character cell inside it: the marks over accented
// capitals print, and the band between the box's top and the capitals' height holds nothing but
// those marks.
TEST(Canvas, AnAccentedCapitalInARectanglePrintsItsMark) {
    if (Which("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are not installed";
    PagePlan plan(1000);
    Page& page = plan.AddPage();
    const double top[] = {1000, 2000, 3000, 4000};
    const Font fonts[] = {{"Courier New", 10, false}, {"Courier New", 10, false}, {"Arial", 10, true}, {"Arial", 10, true}};
    const char* texts[] = {"ELODIE NUNEZ", "\xc9LODIE \xd1\xda\xd1" "EZ", "ELODIE NUNEZ", "\xc9LODIE \xd1\xda\xd1" "EZ"};
    for (int i = 0; i < 4; ++i) page.TextInRect(1000, top[i], 4000, top[i] + 213, Align::Left, texts[i], fonts[i]);
    const std::string pdf = ResultsFolder() + "accents.pdf";
    WriteFileInPlace(pdf, RenderPdf(plan));
    GreyPicture picture = RenderGrey(pdf, 1, 600);
    for (int i = 0; i < 4; ++i) {
        // The capitals' height under the baseline's place: Courier's capitals are 562/1000 of the
        // size, Helvetica's 718/1000 (the fonts' metrics).
        const TextItem placed = PlaceInBox(std::get<BoxTextItem>(page.items()[static_cast<std::size_t>(i)]), 1000);
        const double capitals = placed.y - (i < 2 ? 0.562 : 0.718) * 10 * 1000 / 72;
        SCOPED_TRACE(texts[i]);
        EXPECT_GT(capitals - top[i], 10) << "a band above the capitals inside the box";
        const unsigned char band = picture.DarkestIn(1000, top[i], 4000, capitals - 3);
        if (i % 2 == 0)
            EXPECT_EQ(band, 255) << "plain capitals leave the band white";
        else
            EXPECT_LT(band, 100) << "the accents print in the band";
        EXPECT_LT(picture.DarkestIn(1000, capitals, 4000, placed.y), 100) << "the capitals print";
    }
}

// A picture fills its rectangle under the page's other items; a file that is not a PNG, or is
// missing, is refused with its reason; a PCL page cannot carry one.
TEST(Canvas, APictureLiesUnderThePage) {
    const std::string dir = ResultsFolder();
    WriteFileInPlace(dir + "grey.png", FromHex(kGreyPng));
    WriteFileInPlace(dir + "not.png", "GIF89a");
    EXPECT_THROW(LoadPicture(dir + "not.png"), CanvasError);
    // A PNG whose picture data is damaged is refused (libharu alone would end the process).
    std::string broken = FromHex(kGreyPng);
    broken[broken.find("IDAT") + 12] ^= 0x55;
    WriteFileInPlace(dir + "broken.png", broken);
    EXPECT_THROW(LoadPicture(dir + "broken.png"), CanvasError);
    WriteFileInPlace(dir + "short.png", FromHex(kGreyPng).substr(0, 60));
    EXPECT_THROW(LoadPicture(dir + "short.png"), CanvasError);
    try {
        LoadPicture(dir + "missing.png");
        ADD_FAILURE() << "no error";
    } catch (const CanvasError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open " + dir + "missing.png: No such file or directory");
    }
    PagePlan plan(1000);
    Page& page = plan.AddPage();
    page.Text(1100, 1500, "OVER", Font{"Courier", 12, true});
    page.Image(1000, 1000, LoadPicture(dir + "grey.png"));
    EXPECT_THROW(RenderPcl(plan), CanvasError);
    if (Which("pdftoppm").empty() || Which("pdftotext").empty()) GTEST_SKIP() << "poppler-utils are not installed";
    const std::string pdf = dir + "picture.pdf";
    WriteFileInPlace(pdf, RenderPdf(plan));
    EXPECT_EQ(QpdfCheck(pdf).status, 0);
    GreyPicture picture = RenderGrey(pdf, 1, 100);
    EXPECT_NEAR(picture.At(150, 150), 128, 3) << "grey inside the picture (1.5 in, 1.5 in)";
    EXPECT_NEAR(picture.At(105, 225), 128, 3) << "to its lower left corner (1 in, 2.3 in)";
    EXPECT_EQ(picture.At(150, 95), 255) << "white above it";
    EXPECT_EQ(picture.At(150, 235), 255) << "white below it";
    EXPECT_EQ(picture.At(205, 150), 255) << "white right of it";
    bool over = false;
    for (const PdfWord& w : PdfWords(pdf)) over |= w.text == "OVER";
    EXPECT_TRUE(over) << "the text drawn before the picture still shows over it";
}

// Texts are Windows-1252: a PDF reader reads the letters back, and the code page's unassigned
// bytes print as blanks.
TEST(Canvas, TextsAreWindows1252) {
    if (Which("pdftotext").empty()) GTEST_SKIP() << "poppler-utils are not installed";
    PagePlan plan(1000);
    Page& page = plan.AddPage();
    page.Text(1000, 1000, "M\xfcller \x80 50 \x96 Fran\xe7ois \x93Z\x94", kCourier);
    page.TextInRect(1000, 2000, 5000, 2213, Align::Left, "A\x81" "B\x9d" "C", kCourier);
    EXPECT_EQ(std::get<BoxTextItem>(page.items()[1]).text, "A B C");
    const std::string pdf = ResultsFolder() + "cp1252.pdf";
    WriteFileInPlace(pdf, RenderPdf(plan));
    std::vector<std::string> words;
    for (const PdfWord& w : PdfWords(pdf)) words.push_back(w.text);
    EXPECT_EQ(words, (std::vector<std::string>{"M\u00fcller", "\u20ac", "50", "\u2013", "Fran\u00e7ois",
                                               "\u201cZ\u201d", "A", "B", "C"}));
}

}  // namespace
