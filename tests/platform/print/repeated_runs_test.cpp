// Repeated runs and the PDF made page by page: a plan whose form faces are marked as repeated
// draws, page for page, the very pixels and words of the same plan unmarked while its PDF holds
// each distinct face once; the PCL and the plan's text do not change; a writer given the pages one
// at a time, each released after it is drawn, makes the same document as RenderPdf; a picture
// drawn on many pages is one image of the document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/print/Canvas.h"
#include "tests/procpayroll/forms/pdf_reader.h"

using namespace vosk::forms;
using namespace vosk::test;
namespace fs = std::filesystem;

namespace {

const Font kCourier{"Courier New", 10, false};
const Font kArial{"Arial", 6, false};
const Font kTimes{"Times New Roman", 12, false};

// A form's face at (x, y): rules solid and dashed, a shade, a clipped label, a turned text and
// the copy's name. Its first text is set in Courier 10, the font the first sheet's value before
// it uses: the face must set its own font even where a page left the same one set.
void DrawFace(Page& page, double x, double y, const char* copy, bool mark) {
    const std::size_t first = page.items().size();
    page.Text(x + 100, y + 250, "a Employee's SSN", kCourier);
    page.Rule(x, y, x + 3900, y, 5);
    page.Rule(x, y, x, y + 2000, 5, RuleStyle::Dashed);
    page.Shade(x + 100, y + 400, 800, 200, 20);
    page.TextInRect(x + 100, y + 400, x + 900, y + 600, Align::Left, "1 Wages, tips, other compensation", kArial);
    page.Text(x + 3800, y + 1900, "Dept.", kCourier, 90);
    page.TextInBox(x + 1000, y + 1200, 2000, Align::Centre, copy, Font{"Times New Roman", 14, true});
    if (mark) page.MarkRepeated(first);
}

// Four sheets of two forms each, with values before, between and after the faces. Sheets 1 and 2
// have the same faces; sheet 3 is the same turned (landscape, unless `turn` is off); sheet 4's
// second face names another copy.
PagePlan Sheets(bool mark, bool turn = true) {
    PagePlan plan(1000);
    const char* values[] = {"52000.00", "61.25", "7.00", "1.50"};
    for (int n = 0; n < 4; ++n) {
        Page& page = plan.AddPage();
        page.landscape = turn && n == 2;
        page.Text(400, 280, values[n], n == 0 ? kCourier : kTimes);
        DrawFace(page, 300, 500, "Copy B", mark);
        page.TextInRect(400, 920, 1200, 1120, Align::Right, values[n], kArial);
        DrawFace(page, 300, 3000, n == 3 ? "Copy 2" : "Copy C", mark);
        page.Text(400, 5300, values[n], kCourier);
    }
    return plan;
}

std::size_t Count(const std::string& bytes, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
}

bool SameWord(const PdfWord& a, const PdfWord& b) {
    return a.page == b.page && a.text == b.text && a.xMin == b.xMin && a.yMin == b.yMin && a.xMax == b.xMax &&
           a.yMax == b.yMax;
}

TEST(RepeatedRuns, AMarkedFaceDrawsWhatItsItemsDrawAndIsHeldOnce) {
    const PagePlan marked = Sheets(true), plain = Sheets(false);
    ASSERT_EQ(marked.pages()[0].repeated().size(), 2u);
    EXPECT_EQ(marked.pages()[0].repeated()[1].first, 9u) << "the second face follows the first and a value";
    EXPECT_EQ(marked.pages()[0].repeated()[1].count, 7u);

    // Nothing but the PDF knows of the marks.
    EXPECT_EQ(PlanText(marked), PlanText(plain));
    EXPECT_EQ(RenderPclStream(marked), RenderPclStream(plain));
    EXPECT_EQ(RenderPcl(Sheets(true, false)), RenderPcl(Sheets(false, false)));
    EXPECT_EQ(SavePlan(marked), SavePlan(plain));

    const std::string markedBytes = RenderPdf(marked), plainBytes = RenderPdf(plain);
    // Sheets 1 and 2 share both faces; the turned sheet has its own two; sheet 4 shares the first.
    EXPECT_EQ(Count(markedBytes, "/Subtype /Form"), 5u);
    EXPECT_EQ(Count(plainBytes, "/Subtype /Form"), 0u);
    if (Which("pdftoppm").empty() || Which("pdftotext").empty() || Which("qpdf").empty())
        GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    const std::string dir = ResultsFolder();
    WriteFileInPlace(dir + "repeated-marked.pdf", markedBytes);
    WriteFileInPlace(dir + "repeated-plain.pdf", plainBytes);
    RunResult check = QpdfCheck(dir + "repeated-marked.pdf");
    EXPECT_EQ(check.status, 0) << check.output;
    for (int page = 1; page <= 4; ++page) {
        const GreyPicture a = RenderGrey(dir + "repeated-marked.pdf", page, 150);
        const GreyPicture b = RenderGrey(dir + "repeated-plain.pdf", page, 150);
        EXPECT_EQ(a.width, b.width) << "page " << page;
        EXPECT_TRUE(a.pixels == b.pixels) << "page " << page << " draws other pixels";
        EXPECT_LT(*std::min_element(a.pixels.begin(), a.pixels.end()), 100) << "page " << page << " is not blank";
    }
    const std::vector<PdfWord> a = PdfWords(dir + "repeated-marked.pdf"), b = PdfWords(dir + "repeated-plain.pdf");
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(SameWord(a[i], b[i])) << a[i].text << " / " << b[i].text;
}

TEST(RepeatedRuns, MarksThatCannotBe) {
    PagePlan plan(1000);
    Page& page = plan.AddPage();
    page.Text(400, 400, "one", kCourier);
    page.Text(400, 600, "two", kCourier);
    EXPECT_THROW(page.MarkRepeated(3), CanvasError) << "past the page's items";
    page.MarkRepeated(1);
    EXPECT_THROW(page.MarkRepeated(0), CanvasError) << "inside the run before";
    page.MarkRepeated(2);
    EXPECT_EQ(page.repeated().size(), 1u) << "an empty run is no run";
}

TEST(PdfWriter, PageByPageIsTheSameDocument) {
    PagePlan plan = Sheets(true);
    const std::string whole = RenderPdf(plan);
    PdfWriter writer;
    for (std::size_t n = 0; n < plan.pages().size(); ++n) {
        writer.AddPage(plan, plan.page(n));
        plan.page(n).Release();
        EXPECT_TRUE(plan.pages()[n].items().empty());
        EXPECT_TRUE(plan.pages()[n].repeated().empty());
    }
    EXPECT_EQ(writer.pages(), 4u);
    EXPECT_TRUE(writer.Finish() == whole);
    EXPECT_THROW(writer.AddPage(plan, plan.page(0)), CanvasError) << "a finished document takes no page";
    EXPECT_THROW(writer.Finish(), CanvasError);
}

// Three sheets of one face: drawn in full on the first under an id and placed by the id alone on
// the others, they draw, page for page, the pixels of the same sheets with the face drawn in full
// on each, and the PDF holds the face once.
PagePlan ById(bool byId) {
    PagePlan plan(1000);
    const char* values[] = {"52000.00", "61.25", "7.00"};
    for (int n = 0; n < 3; ++n) {
        Page& page = plan.AddPage();
        page.Text(400, 280, values[n], kCourier);
        if (byId && n > 0) {
            page.RepeatRun(7);
        } else {
            const std::size_t first = page.items().size();
            DrawFace(page, 300, 500, "Copy B", false);
            if (byId) page.MarkRepeated(first, 7);
        }
        page.Text(400, 5300, values[n], kCourier);
    }
    return plan;
}

TEST(RepeatedRuns, ARunPlacedByItsIdDrawsItsFirstDrawing) {
    const PagePlan byId = ById(true), plain = ById(false);
    EXPECT_TRUE(byId.pages()[1].PlacesRunsByReference());
    EXPECT_FALSE(byId.pages()[0].PlacesRunsByReference());
    const std::string bytes = RenderPdf(byId);
    EXPECT_EQ(Count(bytes, "/Subtype /Form"), 1u);
    if (Which("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are not installed";
    const std::string dir = ResultsFolder();
    WriteFileInPlace(dir + "by-id.pdf", bytes);
    WriteFileInPlace(dir + "by-id-plain.pdf", RenderPdf(plain));
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(RenderGrey(dir + "by-id.pdf", page, 150).pixels == RenderGrey(dir + "by-id-plain.pdf", page, 150).pixels)
            << "page " << page << " draws other pixels";
}

// A run placed by an id the document has not drawn is refused, and so is one drawn on paper of
// another size; a page that places a run without its items is refused by everything but its PDF.
TEST(RepeatedRuns, ARunByIdThatCannotBe) {
    PagePlan unknown(1000);
    unknown.AddPage().RepeatRun(9);
    EXPECT_THROW(RenderPdf(unknown), CanvasError);
    PagePlan turned = ById(true);
    turned.page(1).landscape = true;
    EXPECT_THROW(RenderPdf(turned), CanvasError) << "drawn under the id on upright paper only";
    EXPECT_THROW(turned.page(0).RepeatRun(0), CanvasError) << "no id";
    const PagePlan byId = ById(true);
    EXPECT_THROW(PlanText(byId), CanvasError);
    EXPECT_THROW(RenderPcl(byId), CanvasError);
    EXPECT_THROW(RenderPclStream(byId), CanvasError);
    EXPECT_THROW(SavePlan(byId), CanvasError);
}

// A page the PDF cannot draw (an item added as another plan holds it, in a font the canvas does
// not know) is refused, and so is every page after it: the document is not made with a hole.
TEST(PdfWriter, AfterARefusedPageNothingMore) {
    PagePlan plan(1000);
    plan.AddPage().Text(400, 400, "fine", kCourier);
    plan.AddPage().Add(TextItem{400, 400, "odd", Font{"Wingdings", 10, false}});
    plan.AddPage().Text(400, 400, "fine", kCourier);
    PdfWriter writer;
    writer.AddPage(plan, plan.pages()[0]);
    EXPECT_THROW(writer.AddPage(plan, plan.pages()[1]), CanvasError);
    EXPECT_THROW(writer.AddPage(plan, plan.pages()[2]), CanvasError);
    EXPECT_THROW(writer.Finish(), CanvasError);
    EXPECT_THROW(RenderPdf(plan), CanvasError);
}

// A form's picture under every page is one image of the PDF, drawn on each page; a picture of
// other bits is another image.
TEST(PdfWriter, APictureOnManyPagesIsOneImage) {
    const std::vector<std::string> black(16, std::string(2, '\xff')), white(16, std::string(2, '\0'));
    const auto form = PictureFromBits("form", 16, black, 16), other = PictureFromBits("other", 16, white, 16);
    PagePlan plan(1000);
    for (int n = 0; n < 3; ++n) {
        Page& page = plan.AddPage();
        page.Image(1000, 1000, 1000, 1000, form);
        page.Text(1000, 3000, "over", kCourier);
    }
    plan.AddPage().Image(1000, 1000, 1000, 1000, other);
    PdfWriter writer;
    for (std::size_t n = 0; n < plan.pages().size(); ++n) {
        writer.AddPage(plan, plan.page(n));
        plan.page(n).Release();  // the writer keeps what it needs of the picture
    }
    const std::string bytes = writer.Finish();
    EXPECT_EQ(Count(bytes, "/Subtype /Image"), 2u);
    if (Which("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are not installed";
    const std::string pdf = ResultsFolder() + "one-picture.pdf";
    WriteFileInPlace(pdf, bytes);
    for (int page = 1; page <= 4; ++page)
        EXPECT_EQ(RenderGrey(pdf, page, 100).At(150, 150), page <= 3 ? 0 : 255) << "page " << page;
}

}  // namespace
