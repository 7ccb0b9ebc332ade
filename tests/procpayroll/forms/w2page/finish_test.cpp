// The page finish (mailing and return blocks, back pages, edge marks), the form images and what
// a refused page does to the document.
#include <fstream>
#include <functional>

#include "tests/procpayroll/forms/pdf_reader.h"
#include "tests/procpayroll/forms/face_check.h"
#include "tests/procpayroll/forms/w2page/w2page_fixture.h"

using namespace vosk::test;

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

struct Printer : w2::W2PagePrinter {
    Messages messages;
    Printer() : W2PagePrinter(&messages) { YearEndDate = COleDateTime(2023, 12, 31, 0, 0, 0); }
    const vosk::forms::Page& Page(std::size_t n) const { return Plan().pages().at(n); }
};

// The place a text was drawn at: the y its DrawTextAt was given (no nudges in these tests).
double AnchorY(const vosk::forms::BoxTextItem* b) { return b->top + 80; }

TEST(W2Finish, MailingAndReturnBlocks) {
    struct Case {
        const char* what;
        w2::W2AddressBlock mail, ret;
        w2::CW2FormData form;
        std::size_t pages;
        // Expected: the y of each text under the mailing block's y, by text, and its point size.
        std::vector<std::tuple<std::string, int, int>> mailTexts;
        std::vector<std::tuple<std::string, int>> returnTexts;
    };
    w2::CW2FormData gaps = Employee();
    gaps.MailAddressLines = {"", "", "TRENTON, NJ 08608", "", "", ""};
    w2::CW2FormData noSecondReturnLine = Employee();
    noSecondReturnLine.ReturnAddressLines = {"", "", "LINE 3", "LINE 4"};
    const std::vector<Case> cases = {
        {"no mailing block when its x is 0", {0, 7000, false}, {}, Employee(), 1, {}, {}},
        {"no mailing block when its y is 0", {4500, 0, false}, {}, Employee(), 1, {}, {}},
        {"a domestic block: the name and three lines in 10 point",
         {4500, 7000, false}, {}, Employee(), 1,
         {{"DEMO 1001 W2 PUBLIC JANE ", 0, 7}, {"JANE Q   PUBLIC", 90, 10}, {"12 ELM ST", 230, 10}, {"APT 3", 370, 10},
          {"TRENTON, NJ 08608", 510, 10}}, {}},
        {"lines 1 and 2 empty: line 3 under the name", {4500, 7000, false}, {}, gaps, 1,
         {{"JANE Q   PUBLIC", 90, 10}, {"TRENTON, NJ 08608", 230, 10}}, {}},
        {"a foreign block: the name and six lines in 8 point", {4500, 7000, false}, {}, Foreign(), 1,
         {{"JANE Q   PUBLIC", 70, 8}, {"4 RUE DE LA PAIX", 210, 8}, {"PARIS", 310, 8}, {"ILE-DE-FRANCE", 410, 8},
          {"75002", 510, 8}, {"FRANCE", 610, 8}}, {}},
        {"a return address: line 1 stays, lines 3 and 4 move up into line 2", {}, {500, 600, false},
         noSecondReturnLine, 1, {}, {{"LINE 3", 690}, {"LINE 4", 780}}},
        {"the blocks on the back: one back page, 12 point", {4500, 7000, true}, {500, 600, true}, Employee(), 2,
         {{"JANE Q   PUBLIC", 90, 12}, {"12 ELM ST", 230, 12}}, {{"DEMO BAKERY INC", 600}, {"100 MAIN ST", 740},
                                                                    {"NEWARK, NJ 07102", 880}}},
    };
    for (const Case& c : cases) {
        Printer p;
        p.MailBlock = c.mail;
        p.ReturnBlock = c.ret;
        ASSERT_EQ(p.StartFormPage(), 0);
        p.FormsOnPage = 3;
        ASSERT_EQ(p.FinishFormPage(c.form), 0) << c.what;
        EXPECT_EQ(p.PagesPrinted, 1) << c.what << ": one count a finish, back page or not";
        EXPECT_EQ(p.FormsOnPage, 0);
        ASSERT_EQ(p.Plan().pages().size(), c.pages) << c.what;
        const auto& blocks = p.Page(c.pages - 1);
        if (c.mailTexts.empty() && c.returnTexts.empty()) {
            EXPECT_TRUE(BoxTexts(blocks).empty()) << c.what;
        }
        if (c.pages == 2) {
            EXPECT_TRUE(p.Page(0).items().empty()) << c.what << ": nothing on the front";
        }
        for (const auto& [text, dy, size] : c.mailTexts) {
            const auto* b = FindText(blocks, text);
            ASSERT_NE(b, nullptr) << c.what << ": " << text;
            EXPECT_EQ(b->left, c.mail.x) << c.what << ": " << text;
            EXPECT_EQ(AnchorY(b), c.mail.y + dy) << c.what << ": " << text;
            EXPECT_EQ(b->font.size, size) << c.what << ": " << text;
        }
        for (const auto& [text, y] : c.returnTexts) {
            const auto* b = FindText(blocks, text);
            ASSERT_NE(b, nullptr) << c.what << ": " << text;
            EXPECT_EQ(AnchorY(b), y) << c.what << ": " << text;
        }
    }
}

// The company totals record asks for the edge marks: four marks at the mailing block's y - 1300
// and y + 600 near both edges, on the front, also when the block itself is on the back.
TEST(W2Finish, EdgeMarksStandByTheMailingBlock) {
    for (bool onBack : {false, true}) {
        Printer p;
        p.MailBlock = {4500, 7000, onBack};
        ASSERT_EQ(p.StartFormPage(), 0);
        ASSERT_EQ(p.FinishFormPage(Totals()), 0);
        std::vector<std::pair<double, double>> marks;
        for (const auto* r : Rules(p.Page(0))) marks.push_back({r->x, r->y});
        // Pen 500 from x 250 to 285: the pen's ends reach 250 beyond each end.
        EXPECT_EQ(marks, (std::vector<std::pair<double, double>>{{0, 5450}, {7250, 5450}, {0, 7350}, {7250, 7350}}));
        EXPECT_EQ(p.Plan().pages().size(), onBack ? 2u : 1u);
        if (onBack) {
            EXPECT_TRUE(Rules(p.Page(1)).empty());
        }
    }
    Printer p;
    ASSERT_EQ(p.StartFormPage(), 0);
    ASSERT_EQ(p.FinishFormPage(Employee()), 0);
    EXPECT_TRUE(Rules(p.Page(0)).empty()) << "an employee's record asks for none";
    // A stock without a mailing block (its x or y 0) has no height for the marks: at y 0 they
    // would stand inside the first row of forms.
    for (const w2::W2AddressBlock& none : {w2::W2AddressBlock{0, 0, false}, w2::W2AddressBlock{4500, 0, false},
                                           w2::W2AddressBlock{0, 7000, false}}) {
        Printer q;
        q.MailBlock = none;
        ASSERT_EQ(q.StartFormPage(), 0);
        ASSERT_EQ(q.FinishFormPage(Totals()), 0);
        EXPECT_TRUE(Rules(q.Page(0)).empty()) << "mailing block at " << none.x << ", " << none.y;
    }
}

// The run's picture of a form: the PNG of the image's base name in the TaxForms folder, joined
// to it as it stands. Without it the form's face is drawn in its place, said once a run as a note;
// where nothing stands in for it (a red Copy A) it is a warning, and the values print alone.
TEST(W2Finish, FormImagesAreTheSitesPictures) {
    const std::string folder = ResultsFolder() + "taxforms";  // no separator at its end
    struct Case {
        int year;
        bool reissue, red;
        void (w2::W2PagePrinter::*start)();
        std::string path;     // the picture looked for
        std::string warning;  // empty: the face is drawn and noted
    };
    const std::vector<Case> cases = {
        {2023, false, false, &w2::W2PagePrinter::DrawThreeUpBackground, "11BW23UP.png", ""},
        {2011, true, false, &w2::W2PagePrinter::DrawThreeUpBackground, "11BW23UPR.png", ""},
        {2010, true, false, &w2::W2PagePrinter::DrawThreeUpBackground, "8BW23UPR.png", ""},
        {2010, false, false, &w2::W2PagePrinter::DrawThreeUpBackground, "8BW23UP.png", ""},
        {2023, false, false, &w2::W2PagePrinter::DrawPuertoRicoBackground, "2013PRW2D.png", ""},
        {2023, false, false, &w2::W2PagePrinter::DrawW2cBackground, "24BW2CA.png", ""},
        {2023, false, true, &w2::W2PagePrinter::DrawThreeUpBackground, "11BW23UP.png",
         "Unable to load/draw 3up W2 form (" + folder + "11BW23UP.png).  "},
        {2023, false, true, &w2::W2PagePrinter::DrawW2cBackground, "24BW2CA.png",
         "Unable to load/draw W2C form.  No such file or directory"},
    };
    for (const Case& c : cases) {
        Printer p;
        p.TaxFormsFolder = folder.c_str();
        p.YearEndDate = COleDateTime(c.year, 12, 31, 0, 0, 0);
        p.PrintReissueUpdates = c.reissue;
        p.RedCopySet = c.red;
        // Two sheets of the run: the note is given once, a warning on each sheet.
        for (int sheet = 0; sheet < 2; ++sheet) {
            (p.*c.start)();
            ASSERT_EQ(p.Plan().pages().size(), static_cast<std::size_t>(sheet + 1)) << "the page is started all the same";
            ASSERT_EQ(p.FinishFormPage(Employee()), 0);
        }
        const std::string what = c.path + (c.red ? " red" : "");
        if (c.warning.empty()) {
            EXPECT_EQ(p.messages.notes, std::vector<std::string>{"The picture of the blank form (" + folder + c.path +
                                                                 ") is not installed: the form's face is drawn"})
                << what;
            EXPECT_EQ(p.messages.warnings, std::vector<std::string>{}) << what;
        } else {
            EXPECT_EQ(p.messages.warnings, std::vector<std::string>(2, c.warning)) << what;
            EXPECT_EQ(p.messages.notes, std::vector<std::string>{}) << what;
        }
    }
    // A file that is there but is not a PNG is the site's to mend: a warning, the face drawn all the
    // same.
    fs::create_directories(folder);
    std::ofstream(folder + "/11BW23UP.png", std::ios::binary) << "not a picture";
    Printer p;
    p.TaxFormsFolder = (folder + "/").c_str();
    p.ThreeUpLayout = true;
    p.PositionOffsets[3] = {40, -30};
    ASSERT_EQ(p.StartFormPage(), 0);
    p.DrawThreeUpBackground();
    ASSERT_EQ(p.messages.warnings.size(), 1u) << "a file that is not a PNG is a warning";
    EXPECT_EQ(p.messages.warnings[0], "Unable to load/draw 3up W2 form (" + folder + "/11BW23UP.png).  ");
    EXPECT_TRUE(p.messages.notes.empty());
    p.PrintThreeUpForm(Employee(), 'B');
    EXPECT_FALSE(FaceItems(p.Page(0)).empty()) << "the face stands in for the broken picture";
}

TEST(W2Finish, APictureIsDrawnUnderTheForms) {
    const std::string folder = ResultsFolder() + "taxforms-png/";
    fs::create_directories(folder);
    {
        // 85 x 110 pixels at 10 an inch: the whole letter sheet.
        vosk::forms::PagePlan blank(1000);
        blank.AddPage();
        const std::string pdf = folder + "blank.pdf";
        vosk::forms::WriteFileInPlace(pdf, vosk::forms::RenderPdf(blank));
        if (Which("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are not installed";
        RunResult r = RunProgram(Which("pdftoppm"), {"-png", "-r", "10", "-singlefile", pdf, folder + "11BW23UP"},
                                 folder + "pdftoppm.txt");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    Printer p;
    p.TaxFormsFolder = folder.c_str();
    p.ThreeUpLayout = true;
    p.PositionOffsets[3] = {40, -30};
    ASSERT_EQ(p.StartFormPage(), 0);
    p.DrawThreeUpBackground();
    p.PrintThreeUpForm(Employee(), 'B');
    // The picture is found: no warning of it (the three-up box 20's cut of the locality is one).
    for (const std::string& w : p.messages.warnings) EXPECT_EQ(w.find("Unable to load"), std::string::npos) << w;
    ASSERT_EQ(p.Plan().pages().size(), 1u) << "the second start opened no sheet";
    const auto& items = p.Page(0).items();
    ASSERT_FALSE(items.empty());
    const auto* image = std::get_if<vosk::forms::ImageItem>(&items[0]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->x, 40);
    EXPECT_EQ(image->y, -30);
    EXPECT_NEAR(image->width, 8500, 30) << "85 pixels at 10 an inch, as near as its density in pixels a metre tells";
    EXPECT_NEAR(image->height, 11000, 30);
    EXPECT_TRUE(FaceItems(p.Page(0)).empty()) << "the site's picture stands for the drawn face";
}

// A page the device refuses ends the document: the call answers E_FAIL (or, for an image start,
// "Unable to start page"), the document is aborted and nothing more is drawn.
TEST(W2Finish, ARefusedPageEndsTheDocument) {
    struct Case {
        const char* what;
        w2::W2DeviceFaults faults;
        bool back;
        std::function<HRESULT(Printer&)> run;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"a refused start", {1, 0}, false, [](Printer& p) { return p.StartFormPage(); }, {}},
        {"a refused end", {0, 1}, false,
         [](Printer& p) {
             p.StartFormPage();
             return p.FinishFormPage(Employee());
         },
         {}},
        {"a refused end before the back page", {0, 1}, true,
         [](Printer& p) {
             p.StartFormPage();
             return p.FinishFormPage(Employee());
         },
         {}},
        {"a refused back page", {2, 0}, true,
         [](Printer& p) {
             p.StartFormPage();
             return p.FinishFormPage(Employee());
         },
         {}},
        {"a refused end of a W-2c page", {0, 1}, false,
         [](Printer& p) {
             p.StartFormPage();
             return p.EndFormPage();
         },
         {}},
        {"a refused image start", {1, 0}, false,
         [](Printer& p) {
             p.DrawW2cBackground();
             return p.DocumentAborted() ? kFail : 0;
         },
         {"Unable to start page"}},
    };
    for (const Case& c : cases) {
        Printer p;
        p.DeviceFaults = c.faults;
        if (c.back) p.MailBlock = {4500, 7000, true};
        EXPECT_EQ(c.run(p), kFail) << c.what;
        EXPECT_TRUE(p.DocumentAborted()) << c.what;
        EXPECT_EQ(p.messages.errors, c.errors) << c.what;
        const std::size_t pages = p.Plan().pages().size();
        std::size_t items = 0;
        for (const auto& page : p.Plan().pages()) items += page.items().size();
        // Nothing more: no page starts, no form is drawn.
        EXPECT_EQ(p.StartFormPage(), kFail) << c.what;
        p.PrintFourUpForm(Employee(), 'B');
        p.DrawThreeUpBackground();
        std::size_t after = 0;
        for (const auto& page : p.Plan().pages()) after += page.items().size();
        EXPECT_EQ(p.Plan().pages().size(), pages) << c.what;
        EXPECT_EQ(after, items) << c.what;
    }
}

}  // namespace
