// The W-3's and the 1096's faces on plain paper: every value of a client copy inside its box of the
// face of the form's year (each mark in its check box), the captions clear of the rules, the PDF read
// back (pdftotext finds the captions and values where the plan puts them, pdftoppm shows the rules'
// and the values' ink), and no face where the page is printed onto the official form or over the
// site's picture.
#include <gtest/gtest.h>

#include <cmath>

#include "procpayroll/forms/transmittal/Form1096.h"
#include "procpayroll/forms/transmittal/W3Page.h"
#include "tests/procpayroll/forms/face_check.h"
#include "tests/procpayroll/forms/pdf_reader.h"

namespace vosk::forms {
namespace {

using vosk::test::FaceItems;
using vosk::test::FaceTextsCrossed;
using vosk::test::Joined;
using vosk::test::ValuesOutsideTheirBoxes;

// A client copy with every value as wide as a company's real totals: amounts up to 99,999,999.99,
// a name and address lines at their cut of 35, a long e-mail address.
W3Page WidestW3(int year) {
    W3Page p;
    p.year = year;
    p.clientCopy = true;
    p.stockX = p.stockY = 0;
    p.w2Count = 12345;
    p.controlNumber = "DEMOBAKERY";
    p.ein = "12-3456789";
    p.name = "DEMO BAKERY AND PASTRY INCORPORATED";
    p.line1 = "12345 NORTHWESTERN BOULEVARD STE 10";
    p.line2 = "SOUTH PLAINFIELD, NJ  07080-1234";
    p.line3 = "";
    p.contactName = "MAXIMILIANA VANDERSTRAATEN";
    p.phone = "(908) 555-0100";
    p.email = "payroll.desk@demobakery.example";
    p.fax = "(908) 555-0101";
    for (int n = 1; n <= 11; ++n) p.boxes.box[n] = 98765432.10;
    p.boxes.box12a = p.boxes.box12b = p.boxes.box14 = 98765432.10;
    p.boxes.box15 = "NJ 123456789012";
    p.boxes.box16 = p.boxes.box17 = p.boxes.box18 = p.boxes.box19 = 98765432.10;
    p.boxes.thirdPartySickPay = true;
    return p;
}

bool Year(const std::string& text) {
    return text.size() == 4 && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(W3Face, EveryValueOfAClientCopyStandsInItsBox) {
    const char* kinds[] = {"N", "T", "S", "Y", "F"};
    for (int year : {2011, 2012, 2013, 2014, 2024})
        for (int payer = 0; payer < 3; ++payer)
            for (const char* kind : kinds) {
                W3Page p = WidestW3(year);
                p.payer944 = payer == 0;
                p.payer941 = payer == 1;
                p.payer943 = payer == 2;
                p.employerKind = kind;
                PagePlan plan = BuildW3Plan(p);
                const std::string what =
                    std::to_string(year) + " payer " + std::to_string(payer) + " kind " + kind;
                EXPECT_EQ(Joined(ValuesOutsideTheirBoxes(plan.pages()[0], 1000, Year)), "") << what;
                EXPECT_EQ(Joined(FaceTextsCrossed(FaceItems(plan.pages()[0]), 1000)), "") << what;
            }
}

// The face follows the year: the check boxes of 2011 stood apart from the later ones', the fax and
// the e-mail changed places in 2014; the filing copy, a copy over the site's picture and the forms
// before 2011 carry none.
TEST(W3Face, TheFaceOfTheYearAndWhereNoneIsDrawn) {
    auto captionAt = [](const PagePlan& plan, const std::string& text) -> double {
        for (const Item& item : plan.pages()[0].items())
            if (const auto* b = std::get_if<BoxTextItem>(&item); b && b->text == text) return b->left;
        return -1;
    };
    const PagePlan p2011 = BuildW3Plan(WidestW3(2011)), p2013 = BuildW3Plan(WidestW3(2013)),
                   p2024 = BuildW3Plan(WidestW3(2024));
    EXPECT_LT(captionAt(p2011, "Employer's email address"), captionAt(p2011, "Employer's fax number"));
    EXPECT_LT(captionAt(p2013, "Employer's email address"), captionAt(p2013, "Employer's fax number"));
    EXPECT_GT(captionAt(p2024, "Employer's email address"), captionAt(p2024, "Employer's fax number"));
    EXPECT_NE(captionAt(p2011, "None apply"), captionAt(p2024, "None apply"));
    EXPECT_GT(captionAt(p2024, "Transmittal of Wage and Tax Statements"), 0);
    EXPECT_FALSE(FaceItems(p2024.pages()[0]).empty());

    W3Page filing = WidestW3(2024);
    filing.clientCopy = false;
    W3Page pictured = WidestW3(2024);
    pictured.background = PictureFromBits("14BW3", 8, {std::string(1, '\0')}, 300);
    W3Page old = WidestW3(2010);
    for (const W3Page* page : {&filing, &pictured, &old}) {
        EXPECT_FALSE(W3DrawsFace(*page));
        const PagePlan plan = BuildW3Plan(*page);
        EXPECT_TRUE(FaceItems(plan.pages()[0]).empty());
        EXPECT_LT(captionAt(plan, "Transmittal of Wage and Tax Statements"), 0);
    }
}

Form1096Page Widest1096(int year, const char* form) {
    Form1096Page p;
    p.year = year;
    p.formCode = form;
    p.clientCopy = true;
    p.textX = 208;  // the blank stock's first origin
    p.textY = 150;
    p.filerName = "DEMO BAKERY AND PASTRY INCORPORATED";
    p.line1 = "12345 NORTHWESTERN BOULEVARD STE 10";
    p.line2 = "SUITE 1200";
    p.line3 = "SOUTH PLAINFIELD, NJ  07080-1234";
    p.contactName = "MAXIMILIANA VANDERSTRAATE";
    p.phone = "(908) 555-0100";
    p.email = "desk@demobakery.example";
    p.fax = "(908) 555-0101";
    p.ein = "12-3456789";
    p.formCount = "12345";
    p.federalTaxWithheld = "98765432.10";
    p.totalAmount = "98765432.10";
    p.necInBox7 = true;
    return p;
}

TEST(Form1096Face, EveryValueOfAClientCopyStandsInItsBox) {
    for (int year : {2019, 2020, 2022, 2023, 2024})
        for (const char* form : {"1099M", "1099NEC", "1099R"}) {
            PagePlan plan = BuildForm1096Plan(Widest1096(year, form));
            const std::string what = std::to_string(year) + " " + form;
            EXPECT_EQ(Joined(ValuesOutsideTheirBoxes(plan.pages()[0], 1000)), "") << what;
            EXPECT_EQ(Joined(FaceTextsCrossed(FaceItems(plan.pages()[0]), 1000)), "") << what;
        }
    Form1096Page filing = Widest1096(2024, "1099NEC");
    filing.clientCopy = false;
    EXPECT_TRUE(FaceItems(BuildForm1096Plan(filing).pages()[0]).empty())
        << "the filing copy carries its values alone";
    Form1096Page pictured = Widest1096(2024, "1099NEC");
    pictured.background = PictureFromBits("24B1096", 8, {std::string(1, '\0')}, 300);
    EXPECT_TRUE(FaceItems(BuildForm1096Plan(pictured).pages()[0]).empty())
        << "the site's picture stands for the face";
}

}  // namespace
}  // namespace vosk::forms

namespace vosk::forms {
namespace {

using vosk::test::InkMissing;
using vosk::test::RenderGrey;
using vosk::test::ResultsFolder;
using vosk::test::RunProgram;
using vosk::test::RunResult;
using vosk::test::TextsNotReadBackInPlace;
using vosk::test::Which;

// The client copies of the demo's year as PDF: qpdf's check, every caption and value where the plan
// put it, ink on every rule and in every value's box; the pages kept as pictures in the test's home.
TEST(TransmittalFacePdf, TheClientCopiesReadBack) {
    if (Which("pdftotext").empty() || Which("qpdf").empty() || Which("pdftoppm").empty())
        GTEST_SKIP() << "poppler-utils and qpdf are not installed";
    W3Page w3 = WidestW3(2024);
    w3.payer941 = true;
    w3.employerKind = "N";
    const std::pair<std::string, PagePlan> pages[] = {
        {"w3-face-2024", BuildW3Plan(w3)},
        {"1096-face-2024", BuildForm1096Plan(Widest1096(2024, "1099NEC"))}};
    for (const auto& [name, plan] : pages) {
        const std::string pdf = ResultsFolder() + name + ".pdf";
        WriteFileInPlace(pdf, RenderPdf(plan));
        RunResult check = vosk::test::QpdfCheck(pdf);
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(Joined(TextsNotReadBackInPlace(plan, pdf)), "") << name;
        EXPECT_EQ(Joined(InkMissing(plan.pages()[0], 1000, RenderGrey(pdf, 1, 200))), "") << name;
        RunResult png =
            RunProgram(Which("pdftoppm"), {"-png", "-r", "100", "-singlefile", pdf, ResultsFolder() + name},
                       ResultsFolder() + name + ".txt");
        EXPECT_EQ(png.status, 0) << png.output;
    }
}

}  // namespace
}  // namespace vosk::forms
