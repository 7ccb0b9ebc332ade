// PrintForm: the PCL bytes of a task's pages, the copies, the pages it reads, what it leaves
// behind, and the PDF drawn from the same page plan, read back where the PCL's cursor puts each
// text.
#include "tests/procpayroll/quarterly/taxforms_print/print_world.h"

namespace vosk::test::taxprint {
namespace {

using vosk::forms::FontDescent;
using vosk::forms::kPclLandscapeLogicalPageLeft;
using vosk::forms::kPclLogicalPageLeft;

const std::string kDefaultFont = Esc("(8U") + Esc("(s0p16.67h8.5v0s0b0T") + Esc("(s4101t10h10v0p0s0b8U");
const std::string kLinePrinter = Esc("(8U") + Esc("(s0p16.67h8.5v0s0b0T");

// Macro 20 from a file's bytes (the delete before it), then the page's reset, font and call.
std::string PageStart(const std::string& macro, bool landscape) {
    return Esc("&f20Y") + Esc("&f8X") + Esc("&f20Y") + Esc("&f0X") + macro + Esc("&f1X") + Esc("&f10X") + Esc("E") +
           Esc("(s3t10h10v0p0s0b8U") + (landscape ? Esc("&l1O") : "") + Esc("&f20Y") + Esc("&f3X");
}

class PrintForms : public PrintWorld {
protected:
    void SetUp() override {
        PrintWorld::SetUp();
        // Form F1's face is a macro file that prints a word; F2 has none ("xxx.pcl" stands for it).
        Spit(forms + "F1.pcl", Esc("*p0X") + Esc("*p0Y") + "FACE");
        // The site's picture of F1's face: the paper's top half black.
        Spit(forms + "F1.png", vosk::forms::PictureFromBits("F1", 8, {std::string("\xFF"), std::string("\x00", 1)}, 1)->png);
        PrintDef("F1", {{1, "Name", 1000, 600},
                        {2, "Margin", 0, 0, "(margins)top=2"},
                        {3, "Wages", 1200, 800, "(lp)###,###.##", 1, 2}},
                 "F1.pcl");
        PrintDef("F2", {{1, "Second", 400, 400}, {5, "Margin", 0, 0, "(margins)"}}, "xxx.pcl", 1);
        Definition("CAQTR", "CASUI");
        Task("C1", "Client");
    }
    std::string Output(const std::string& name = "print.pcl") { return dir + "/" + name; }
};

TEST_F(PrintForms, TwoPagesAreTheirMacrosSetUpFieldsAndMargins) {
    PrintEngine e(system.get(), "C1");
    CPropertiesBlock pages;
    pages.SetAt("0001", Page("F1", {{"1", "ACME"}, {"3", "1234.5"}}).c_str());
    pages.SetAt("0002", Page("F2", {{"1", "Second"}}).c_str());
    Job job({});
    std::ofstream file(Output(), std::ios::binary);
    const CString pdf = (dir + "/forms.pdf").c_str();
    EXPECT_EQ(e->PrintForm(pages, file, Output().c_str(), pdf, job.get()), "");
    file.close();

    const std::string expected =
        PageStart(Esc("*p0X") + Esc("*p0Y") + "FACE", false) + kDefaultFont + Esc("*p510X") + Esc("*p200Y") + "ACME" +
        Esc("&l2.000000E") + kDefaultFont + kLinePrinter + Esc("*p610X") + Esc("*p300Y") + "  1,234.50" + kDefaultFont +
        "\f" + Esc("&l.5E") +
        PageStart("", true) + kDefaultFont + Esc("*p210X") + Esc("*p100Y") + "Second" + "\f" + Esc("&l.5E");
    EXPECT_EQ(Slurp(Output()), expected);
    const Texts info = e.Log("info");
    EXPECT_EQ(info.end(), std::find_if(info.begin(), info.end(),
                                       [](const std::string& l) { return l.find("copies") != std::string::npos; }))
        << "one copy says nothing of copies";

    // The working files are gone; the print file keeps its plan and the PDF is made.
    EXPECT_EQ(FilesIn(dir), (Texts{"forms.pdf", "print.pcl", "print.pcl.plan"}));
    ASSERT_TRUE(vosk::forms::LoadPlanBeside(Output()).has_value());
    EXPECT_EQ(vosk::forms::RenderPclStream(*vosk::forms::LoadPlanBeside(Output())), expected);

    if (Which("pdftotext").empty() || Which("qpdf").empty() || Which("pdftoppm").empty())
        GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    RunResult check = QpdfCheck(dir + "/forms.pdf");
    EXPECT_EQ(check.status, 0) << check.output;
    std::vector<PdfWord> words = PdfWords(dir + "/forms.pdf");
    PclDocument read = PclReader::ReadStream(expected);
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_FALSE(read.pages[0].landscape);
    EXPECT_TRUE(read.pages[1].landscape);
    // Each text where the printer's cursor puts it, in its font (the line printer's is Courier
    // of 7.2 points); leading blanks are the font's width each.
    std::size_t compared = 0;
    for (std::size_t p = 0; p < read.pages.size(); ++p) {
        for (const PclText& t : read.pages[p].texts) {
            const std::size_t blanks = t.text.find_first_not_of(' ');
            const std::string word = t.text.substr(blanks);
            const double size = t.text == "  1,234.50" ? 7.2 : 12;
            const double left = p == 1 ? kPclLandscapeLogicalPageLeft : kPclLogicalPageLeft;
            const double x = (t.x + left) * 72.0 / 300 + blanks * 0.6 * size, baseline = t.y * 72.0 / 300;
            const PdfWord* found = nullptr;
            for (const PdfWord& w : words)
                if (w.page == static_cast<int>(p) + 1 && w.text == word) found = &w;
            if (word == "FACE") {
                EXPECT_EQ(found, nullptr) << "the site's macro is the printer's; the PDF draws its picture";
                continue;
            }
            ASSERT_NE(found, nullptr) << word;
            EXPECT_NEAR(found->xMin, x, 1.0) << word;
            EXPECT_NEAR(found->yMax - FontDescent(vosk::forms::Font{"Courier", size, false}), baseline, 1.0) << word;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 3u);
    EXPECT_EQ(words.size(), 3u);
    GreyPicture page1 = RenderGrey(dir + "/forms.pdf", 1, 100);
    EXPECT_EQ(page1.width, 850) << "letter paper, upright";
    EXPECT_EQ(page1.At(20, 20), 0) << "the face's picture under the values";
    EXPECT_EQ(page1.At(20, 1000), 255);
    GreyPicture page2 = RenderGrey(dir + "/forms.pdf", 2, 100);
    EXPECT_EQ(page2.width, 1100) << "the landscape form's page is turned";
    EXPECT_EQ(page2.At(20, 20), 255) << "a form without a picture of its face: its values alone";
    const char* home = std::getenv("VOSK_HOME");
    if (home) {
        std::filesystem::create_directories(std::string(home) + "/results");
        std::filesystem::copy_file(dir + "/forms.pdf.page1.pgm", std::string(home) + "/results/quarterly-forms-page-1.pgm",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(PrintForms, CopiesRepeatTheDocumentAndAGapEndsThePages) {
    Fake settings;
    settings.Field("ClientCopies", _variant_t(LONG(3)));
    copySettings = &settings;
    PrintEngine e(system.get(), "C1");
    ASSERT_EQ(e->CopyCount(), 3);
    CPropertiesBlock pages;
    pages.SetAt("0001", Page("F2", {{"1", "One"}}).c_str());
    pages.SetAt("0003", Page("F2", {{"1", "Three"}}).c_str());
    Job job({});
    std::ofstream file(Output(), std::ios::binary);
    e->PrintForm(pages, file, Output().c_str(), (dir + "/copies.pdf").c_str(), job.get());
    file.close();

    const std::string one = PageStart("", true) + kDefaultFont + Esc("*p210X") + Esc("*p100Y") + "One" + "\f" + Esc("&l.5E");
    EXPECT_EQ(Slurp(Output()), one + one + one);
    EXPECT_EQ(e.Log("info").back().find("Converted PCL file"), 0u);
    const Texts info = e.Log("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Processing 3 copies"), info.end());
    ASSERT_TRUE(e->LastPlan().has_value());
    EXPECT_EQ(e->LastPlan()->pages().size(), 1u) << "page 3 is not read past the missing page 2";
    EXPECT_EQ(vosk::forms::LoadPlanBeside(Output())->pages().size(), 3u) << "the copies' plan";
    if (!Which("pdftotext").empty()) {
        std::vector<PdfWord> words = PdfWords(dir + "/copies.pdf");
        ASSERT_EQ(words.size(), 1u) << "the PDF is one copy";
        EXPECT_EQ(words[0].text, "One");
    }
}

// A field its definition gives no place (x and y 0) would print above the page: it is not
// printed, and said once a form however many pages show it; a soft font the site does not have
// is said once, with no wait for it, and the forms print without it.
TEST_F(PrintForms, AFieldWithoutAPlaceAndAMissingFontAreSaidOnce) {
    PrintDef("F3", {{1, "Name", 1000, 600}, {2, "Lost", 0, 0}, {3, "Kept", 0, 400}});
    std::filesystem::remove(forms + vosk::procpayroll::quarterly::kSoftFontFiles[0]);
    std::filesystem::remove(forms + vosk::procpayroll::quarterly::kSoftFontFiles[3]);
    PrintEngine e(system.get(), "C1");
    CPropertiesBlock pages;
    pages.SetAt("0001", Page("F3", {{"1", "ACME"}, {"2", "NOWHERE"}, {"3", "TOP"}}).c_str());
    pages.SetAt("0002", Page("F3", {{"1", "BETA"}, {"2", "NOWHERE"}}).c_str());
    Job job({});
    {
        std::ofstream file(Output(), std::ios::binary);
        EXPECT_EQ(e->PrintForm(pages, file, Output().c_str(), (dir + "/places.pdf").c_str(), job.get()), "");
    }
    EXPECT_EQ(e.waited, 0) << "no try waits for a font that is not there";
    EXPECT_EQ(e.Log("warning"),
              (Texts{"The soft font files " + std::string(vosk::procpayroll::quarterly::kSoftFontFiles[0]) + ", " +
                         vosk::procpayroll::quarterly::kSoftFontFiles[3] + " are not in the TaxForms folder " + forms +
                         ": the forms are printed without them.",
                     "Field 2 of form F3 has no place on the form (its x and y are 0): it is not printed."}));
    const std::string bytes = Slurp(Output());
    EXPECT_EQ(bytes.find("NOWHERE"), std::string::npos);
    for (const char* word : {"ACME", "BETA", "TOP"}) EXPECT_NE(bytes.find(word), std::string::npos) << word;
}

TEST_F(PrintForms, NothingToPrintLeavesNothingBehind) {
    PrintEngine e(system.get(), "C1");
    Job job({});
    CPropertiesBlock empty;
    empty.SetAt("Reprint", "0");
    {
        std::ofstream file(Output(), std::ios::binary);
        EXPECT_EQ(e->PrintForm(empty, file, Output().c_str(), (dir + "/none.pdf").c_str(), job.get()), "");
    }
    EXPECT_EQ(Slurp(Output()), "");
    EXPECT_EQ(FilesIn(dir), Texts{"print.pcl"}) << "no PDF, no plan, no working file";
    EXPECT_EQ(e.Log("error"), Texts{});

    // A page whose form has no definition: said, naming the form, and nothing is left either.
    CPropertiesBlock pages;
    pages.SetAt("0001", Page("F2", {{"1", "Fine"}}).c_str());
    pages.SetAt("0002", Page("NOPE", {{"1", "Lost"}}).c_str());
    {
        std::ofstream file(Output("second.pcl"), std::ios::binary);
        EXPECT_EQ(e->PrintForm(pages, file, Output("second.pcl").c_str(), (dir + "/second.pdf").c_str(), job.get()), "");
    }
    ASSERT_EQ(e.Log("error").size(), 1u);
    EXPECT_EQ(e.Log("error")[0],
              "Page 0002 of task CAQTR is of the form \"NOPE\", which has no form definition: the task's forms are not "
              "printed.");
    EXPECT_EQ(Slurp(Output("second.pcl")), "") << "nothing half printed";
    EXPECT_EQ(FilesIn(dir), (Texts{"print.pcl", "second.pcl"}));
}

}  // namespace
}  // namespace vosk::test::taxprint
