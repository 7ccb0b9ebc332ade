// The PCL building blocks: a field by its format, the form's macro, the signature bitmap as a
// raster macro, a macro placed at a field, the signing rules of the preparer, agent and signature
// fields, and the PDF of a PCL file from its plan.
#include "tests/procpayroll/quarterly/taxforms_print/print_world.h"

namespace vosk::test::taxprint {
namespace {

using vosk::procpayroll::quarterly::CConvertPCLtoPDFHlpr;

// What a piece of a print file prints: its texts, read by the PCL reader.
std::vector<PclText> Printed(const std::string& bytes) {
    PclDocument doc = PclReader::ReadStream(Esc("E") + bytes + "\f");
    return doc.pages.empty() ? std::vector<PclText>{} : doc.pages[0].texts;
}

class Fields : public PrintWorld {
protected:
    void SetUp() override {
        PrintWorld::SetUp();
        Definition("CAQTR", "CASUI");
        Task("C1", "Client");
        Task("G1", "Agency");
    }
    // The field's bytes through PrintField, from a file of its own.
    std::string Bytes(PrintEngine& e, const FieldSpec& spec, const std::string& value) {
        Fake& def = PrintDef("ONE", {spec});
        IDispatchPtr field = vosk::procpayroll::Object(vosk::procpayroll::Object(def.get(), "Fields"), "ItemByIx", {_variant_t(LONG(0))});
        CPclFile file;
        e->PrintField(file, field, value.c_str());
        return file.Bytes();
    }
    // A BMP of one bit a pixel, rows given top first (stored bottom-up), palette entry 1 black.
    static std::string Bmp(int width, const std::vector<std::string>& rowsTopFirst, bool blackIsOne = true) {
        const int stride = 4 * ((width + 31) / 32);
        std::string data;
        for (auto r = rowsTopFirst.rbegin(); r != rowsTopFirst.rend(); ++r) {
            std::string row = *r;
            row.resize(stride, '\0');
            data += row;
        }
        auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
        std::string palette = blackIsOne ? std::string("\xff\xff\xff\0\0\0\0\0", 8) : std::string("\0\0\0\0\xff\xff\xff\0", 8);
        std::string header = "BM" + le32(62 + data.size()) + le32(0) + le32(62) + le32(40) + le32(width) +
                             le32(static_cast<std::uint32_t>(rowsTopFirst.size())) + std::string("\x01\0\x01\0", 4) +
                             le32(0) + le32(data.size()) + le32(2835) + le32(2835) + le32(2) + le32(0);
        return header + palette + data;
    }
};

TEST_F(Fields, AFieldPrintsByItsFormat) {
    PrintEngine e(system.get(), "C1");
    struct Case {
        const char* name;
        FieldSpec field;
        std::string value;
        std::string printed;  // "" for nothing printed
    };
    const Case cases[] = {
        {"amount in the line printer's font", {1, "A", 1000, 1000, "(lp)###,###.##", 1, 2}, "1234.5", "  1,234.50"},
        {"negative in brackets gains a place", {1, "A", 1000, 1000, "(lp)(bn)###,###.##", 1, 2}, "-12.34", "   ,(12.34)"},
        {"negative with a sign", {1, "A", 1000, 1000, "###,###.##", 1, 2}, "-12.34", "   ,-12.34"},
        {"a trailing minus is negative too", {1, "A", 1000, 1000, "#####", 1, 0}, "42-", "  -42"},
        {"zero prints nothing", {1, "A", 1000, 1000, "###.##", 1, 2}, "0", ""},
        {"zero with (z) prints zeros", {1, "A", 1000, 1000, "(z)###.##", 1, 2}, "0", "  0.00"},
        {"zero with PrintZero", {1, "A", 1000, 1000, "###.##", 1, 2, 1}, "0.00", "  0.00"},
        {"a social security number", {1, "A", 1000, 1000, "###-##-####"}, "123456789", "123-45-6789"},
        {"a short value stops the picture", {1, "A", 1000, 1000, "###-##-####"}, "1234", "123-4"},
        {"@ turns letters into 0", {1, "A", 1000, 1000, "@@@@@"}, "12a4", "1204"},
        {"^ capitals", {1, "A", 1000, 1000, "^^^"}, "abc", "ABC"},
        {"no format prints the value", {1, "A", 1000, 1000, ""}, "As it is", "As it is"},
        {"a day number is a date", {1, "A", 1000, 1000, "", 0, 0, 0, 1}, "44926", "12/31/2022"},
        {"letters are no date", {1, "A", 1000, 1000, "", 0, 0, 0, 1}, "abc", ""},
        {"a date by its format", {1, "A", 1000, 1000, "%m%d%Y", 0, 0, 0, 1}, "03/31/2024", "03312024"},
        {"a date before 1920 prints nothing", {1, "A", 1000, 1000, "%m%d%Y", 0, 0, 0, 1}, "06/30/1919", ""},
        {"a multiplier scales the amount", {1, "A", 1000, 1000, "#####", 1, 0, 0, 0, 0, 100}, "1.5", "  150"},
    };
    for (const Case& c : cases) {
        std::vector<PclText> texts = Printed(Bytes(e, c.field, c.value));
        std::string printed;
        for (const PclText& t : texts) printed += t.text;
        EXPECT_EQ(printed, c.printed) << c.name;
        if (!texts.empty()) {
            EXPECT_EQ(texts[0].x, 510) << c.name << ": X / 2 + 10";
            EXPECT_EQ(texts[0].y, 400) << c.name << ": Y / 2 - 100";
        }
    }
    // The line printer's font is chosen before the text and the default one after it.
    const std::string lp = Bytes(e, cases[0].field, "1234.5");
    const std::string defaults = Esc("(8U") + Esc("(s0p16.67h8.5v0s0b0T") + Esc("(s4101t10h10v0p0s0b8U");
    EXPECT_EQ(lp, defaults + Esc("(8U") + Esc("(s0p16.67h8.5v0s0b0T") + Esc("*p510X") + Esc("*p400Y") + "  1,234.50" + defaults);
}

TEST_F(Fields, TwoDimensionalCodesAndBarCodes) {
    PrintEngine e(system.get(), "C1");
    // Each line of a 2-D code one line advance (66 for S) below the last; the last line needs no
    // line feed.
    std::vector<PclText> lines = Printed(Bytes(e, {1, "A", 1000, 1000, "(2dS)"}, "ONE\r\n TWO \nTHREE"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].text, "TWO");
    EXPECT_EQ(lines[1].y, 400 + 33);
    EXPECT_EQ(lines[2].text, "THREE");
    EXPECT_EQ(lines[0].softFont, 97);

    // Code 39 as bars at (X / 1000, Y / 1000) inches from the logical page: "1" is 9 elements, the
    // start and stop marks too; narrow 2 dots, 50 tall.
    PclDocument bars = PclReader::ReadStream(Esc("E") + Bytes(e, {1, "A", 1000, 2000, "(3of9) 2 50"}, "1") + "\f");
    ASSERT_EQ(bars.pages[0].rects.size(), 15u) << "five bars a character";
    EXPECT_EQ(bars.pages[0].rects[0].x, 300);
    EXPECT_EQ(bars.pages[0].rects[0].y, 600);
    EXPECT_EQ(bars.pages[0].rects[0].height, 50);
    EXPECT_EQ(bars.pages[0].texts.size(), 0u);
    EXPECT_EQ(Printed(Bytes(e, {1, "A", 1000, 2000, "(3of9) 2 50"}, "lower")).size(), 0u);
    EXPECT_EQ(e.Log("warning").back(), "The bar code \"lower\" has a character a bar code cannot carry: it is not printed.");
}

TEST_F(Fields, ASignatureBitmapIsARasterMacro) {
    PrintEngine e(system.get(), "C1");
    const std::string path = dir + "/sign.bmp";
    // 16 pixels: two bytes a row, nothing cleared.
    Spit(path, Bmp(16, {std::string("\xF0\x0F", 2), std::string("\x81\xFF", 2)}));
    CPclFile file;
    ASSERT_TRUE(e->BitmapToMacro(path.c_str(), 245, file));
    EXPECT_EQ(file.Bytes(), Esc("&f245Y") + Esc("&f0X") + Esc("*t300R") + Esc("*r0F") + Esc("*r1A") + Esc("*b2W") +
                                std::string("\xF0\x0F", 2) + Esc("*b2W") + std::string("\x81\xFF", 2) + Esc("*rB") + Esc("&f1X"));

    // 13 pixels whose black is palette entry 0: the bits turned over, those past the width cleared.
    Spit(path, Bmp(13, {std::string("\x00\x00", 2)}, false));
    CPclFile turned;
    ASSERT_TRUE(e->BitmapToMacro(path.c_str(), 245, turned));
    EXPECT_NE(turned.Bytes().find(Esc("*b2W") + std::string("\xFF\xF8", 2)), std::string::npos);

    // Refused, nothing written: a file shorter than its rows, a header that lies about its
    // height, two bits a pixel, no file at all.
    std::string shortFile = Bmp(16, {"ab", "cd", "ef"});
    shortFile.resize(shortFile.size() - 5);
    shortFile.replace(2, 4, std::string("\x10\0\0\0", 4));  // a file size the read bytes do not pass
    std::string tall = Bmp(16, {"ab"});
    tall.replace(22, 4, std::string("\x00\x10\x00\x00", 4));  // 4096 rows in a file of one
    std::string twoBits = Bmp(16, {"ab"});
    twoBits[28] = 2;
    for (const std::string& bad : {shortFile, tall, twoBits}) {
        Spit(path, bad);
        CPclFile none;
        EXPECT_FALSE(e->BitmapToMacro(path.c_str(), 245, none));
        EXPECT_EQ(none.Bytes(), "");
    }
    CPclFile none;
    EXPECT_FALSE(e->BitmapToMacro((dir + "/absent.bmp").c_str(), 245, none));
}

TEST_F(Fields, MacrosAndTheirPlaces) {
    PrintEngine e(system.get(), "C1");
    const std::string sent = Esc("&f20Y") + Esc("&f8X") + Esc("&f20Y") + Esc("&f0X") + Esc("&f1X") + Esc("&f10X");
    for (const char* placeholder : {"/forms/", "/forms/xxx.pcl"}) {
        CPclFile file;
        EXPECT_TRUE(e->SendMacroFile(placeholder, file)) << placeholder;
        EXPECT_EQ(file.Bytes(), sent) << placeholder << ": an empty macro";
    }
    CPclFile missing;
    EXPECT_EQ(e->SendFormMacro((forms + "GONE.pcl").c_str(), missing), "20");
    EXPECT_EQ(e.Log("error"), (Texts{"Error sending macro!  Form will not be rendered correctly!",
                                     "Verify that file " + forms + "GONE.pcl exists"}));
    EXPECT_EQ(e->MacroSent(), 1);

    struct Place {
        int direction, grid;
        std::string bytes;
    };
    const Place places[] = {
        {90, 0, Esc("*p510X") + Esc("*p400Y") + Esc("&a90P") + Esc("&f245Y") + Esc("&f3X") + Esc("&a0P")},
        {45, 0, Esc("*p510X") + Esc("*p400Y") + Esc("&f245Y") + Esc("&f3X") + Esc("&a0P")},
        {0, 0, Esc("*p510X") + Esc("*p400Y") + Esc("&f245Y") + Esc("&f3X")},
        {0, 1, Esc("*p29940X") + Esc("*p49840Y") + Esc("&f245Y") + Esc("&f3X")},
    };
    for (const Place& p : places) {
        CPclFile file;
        e->PlaceMacro(245, 1000, 1000, p.direction, file, p.grid);
        EXPECT_EQ(file.Bytes(), p.bytes) << p.direction << " " << p.grid;
    }
}

// The signing rules: which of the preparer, agent and signature fields an agency copy fills.
class Signing : public Fields {
protected:
    // The fields of a form of some of the special names, at places of their own.
    void SignedForm() {
        std::vector<FieldSpec> specs;
        LONG y = 400;
        for (const char* name : {"fsname", "FSIGNATURE", "fsdate", "fsbein", "fsbcitystatezip", "fsagentname",
                                 "fprepcandiscuss", "ftpdcantdiscuss", "fsbeinpart6", "fsnamepart6", "fsssnptinpart6",
                                 "prepeinlast4", "fsignaturepart6"})
        {
            specs.push_back({y, name, 1000, y + 100});
            y += 100;
        }
        PrintDef("SIG", specs);
    }
    // What the page prints, text by text.
    Texts PrintedTexts(PrintEngine& e) {
        CPropertiesBlock pages;
        pages.SetAt("0001", Page("SIG", {}).c_str());
        Job job({});
        std::ofstream file(dir + "/sig.pcl", std::ios::binary);
        e->PrintForm(pages, file, (dir + "/sig.pcl").c_str(), (dir + "/sig.pdf").c_str(), job.get());
        file.close();
        const PclDocument doc = PclReader::ReadStream(Slurp(dir + "/sig.pcl"));
        Texts out;
        for (const PclText& t : doc.pages.at(0).texts) out.push_back(t.text);
        return out;
    }
};

TEST_F(Signing, AnAgencyCopyIsSignedByTheRules) {
    vosk::SetClockForTesting([] { return 45382.0; });  // 2024-03-31
    const std::string signature = dir + "/sign.bmp";
    Spit(signature, Bmp(16, std::vector<std::string>(16, std::string("\xFF\xFF", 2))));
    Fake& preparer = Preparer(1, 0, 0, signature);
    Agent();
    TaxService("Full");
    SignedForm();
    const Texts all = {"Ann Signer", "03/31/24", "12-3456789", "Fresno, CA 93701", "AGENT CO", "X", "X",
                       "12-3456789", "Bureau Inc", "P01234567", "4321"};
    {
        PrintEngine e(system.get(), "G1");
        EXPECT_EQ(PrintedTexts(e), all);
        PclDocument doc = PclReader::ReadStream(Slurp(dir + "/sig.pcl"));
        EXPECT_EQ(doc.pages[0].rasters.size(), 2u) << "the signature, and again in the sixth part";
        EXPECT_EQ(doc.pages[0].rasters[0].x, 510);
        EXPECT_EQ(doc.pages[0].rasters[0].y, 600 / 2 - 100);
        // The PDF draws the same bits at the same place: 16 dots square from the cursor.
        if (!Which("pdftoppm").empty()) {
            GreyPicture page = RenderGrey(dir + "/sig.pdf", 1, 300);
            EXPECT_EQ(page.At(510 + 75 + 8, 200 + 8), 0) << "inside the signature";
            EXPECT_EQ(page.At(510 + 75 + 24, 200 + 8), 255) << "beside it";
        }
    }
    // A preparer who signs only other returns signs nothing of a full-service company; "FULL"
    // in capitals is not full service.
    preparer.Field("SignFullServiceReturns", _variant_t(LONG(0))).Field("SignOtherReturns", _variant_t(LONG(1)));
    {
        PrintEngine e(system.get(), "G1");
        EXPECT_EQ(PrintedTexts(e), Texts{});
    }
    serviceLevels.Clear();
    TaxService("FULL");
    {
        PrintEngine e(system.get(), "G1");
        EXPECT_EQ(PrintedTexts(e), all);
    }
    // The sixth part hidden: its firm, name, SSN/PTIN and signature stay empty; the rest prints.
    preparer.Field("HidePart6", _variant_t(LONG(1)));
    {
        PrintEngine e(system.get(), "G1");
        EXPECT_EQ(PrintedTexts(e), (Texts{"Ann Signer", "03/31/24", "12-3456789", "Fresno, CA 93701", "AGENT CO", "X", "X", "4321"}));
        EXPECT_EQ(PclReader::ReadStream(Slurp(dir + "/sig.pcl")).pages[0].rasters.size(), 1u);
    }
    // No agent: what needs one stays empty. A blank signature file is said, naming the form.
    preparer.Field("HidePart6", _variant_t(LONG(0))).Field("SignatureFile", _variant_t(""));
    agents.Clear();
    {
        PrintEngine e(system.get(), "G1");
        EXPECT_EQ(PrintedTexts(e), (Texts{"Ann Signer", "03/31/24", "X", "X", "Bureau Inc", "P01234567", "4321"}));
        EXPECT_EQ(e.Log("warning"),
                  (Texts{"Sign return is selected but the signature file is blank.  This form, [SIG], will not be signed.",
                         "Sign return is selected but the signature file is blank.  This form, [SIG], will not be signed."}));
    }
    vosk::SetClockForTesting(nullptr);
}

TEST_F(Signing, AClientCopyCarriesTheNoteAtOnePlaceOnEveryPage) {
    vosk::SetClockForTesting([] { return 45382.0; });
    Preparer(1, 1);
    Agent();
    SignedForm();
    PrintEngine e(system.get(), "C1");
    CPropertiesBlock pages;
    pages.SetAt("0001", Page("SIG", {}).c_str());
    pages.SetAt("0002", Page("SIG", {}).c_str());
    Job job({});
    std::ofstream file(dir + "/note.pcl", std::ios::binary);
    e->PrintForm(pages, file, (dir + "/note.pcl").c_str(), (dir + "/note.pdf").c_str(), job.get());
    file.close();
    vosk::SetClockForTesting(nullptr);
    PclDocument doc = PclReader::ReadStream(Slurp(dir + "/note.pcl"));
    ASSERT_EQ(doc.pages.size(), 2u);
    for (const PclPage& page : doc.pages) {
        ASSERT_EQ(page.texts.size(), 2u) << "the note and the date; fsname and the others stay empty";
        EXPECT_EQ(page.texts[0].text, "Client Copy, For Reference Only");
        // The signature's place (1000, 600) moved 40 right and 150 down, on each page alike.
        EXPECT_EQ(page.texts[0].x, (1000 + 40) / 2 + 10);
        EXPECT_EQ(page.texts[0].y, (600 + 150) / 2 - 100);
        EXPECT_EQ(page.texts[1].text, "03/31/24");
    }
}

// The preparer stored in the database, read through the system's own record: an agency copy
// of a full-service company shows every text of the signature block at its field's place in the
// PDF; a signature file that is not there is a warning naming it, and the rest is still signed.
TEST_F(Signing, TheStoredPreparerSignsAtTheFieldsPlacesInThePdf) {
    if (Which("pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
    const std::string gone = dir + "/gone.bmp";
    vosk::fixtures::RunSql(
        "INSERT INTO SPreparer (preparerCode, ein, name, signerName, signerTitle, signerSsn, signerPhone, "
        "signerPhoneExt, signerEmail, signatureFile, signOtherReturns, signFullServiceReturns, preparerCanDiscuss, "
        "designeeCanDiscuss, designeeName, designeePhone, designeePin, hidePart6) VALUES ('BUREAU', '98-7654321', "
        "'Bureau Inc', 'Ann Signer', 'Owner', '111-22-3333', '555-0100', '7', 'ann@bureau.example', '" + gone +
        "', 0, 1, 1, 0, 'Dee Signee', '555-0199', '12345', 0)");
    vosk::fixtures::RunSql("INSERT INTO SPreparerTax (preparerCode, taxCode, ssnPtin) VALUES ('BUREAU', 'FUTA', 'P01234567')");
    IDispatch* real = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateSystem(&real));
    system.Child("TaxPreparers", vosk::procpayroll::Object(real, "TaxPreparers"));
    real->Release();
    Agent();
    TaxService("Full");

    struct Shown {
        const char* expression;
        std::string text;  // empty: the field prints nothing
    };
    const Shown shown[] = {
        {"fsname", "Ann Signer"}, {"fstitle", "Owner"}, {"fsssn", "111-22-3333"}, {"fsphone", "555-0100"},
        {"fsext", "7"}, {"fsemail", "ann@bureau.example"}, {"fsdate", "03/31/24"}, {"fsignature", ""},
        {"ftpdname", "Dee Signee"}, {"ftpdphone", "555-0199"}, {"ftpdpin", "12345"}, {"fprepcandiscuss", "X"},
        {"fprepcantdiscuss", ""}, {"ftpdcandiscuss", ""}, {"ftpdcantdiscuss", "X"}, {"fsbname", "Agent Co"},
        {"fsnamepart6", "Bureau Inc"}, {"fsssnptinpart6", "P01234567"}, {"fsignaturepart6", ""},
        {"prepeinlast4", "4321"},
    };
    std::vector<FieldSpec> specs;
    for (std::size_t i = 0; i < std::size(shown); ++i)
        specs.push_back({LONG(i + 1), shown[i].expression, LONG(800 + 40 * i), LONG(400 + 100 * i)});
    PrintDef("SIG", specs);

    vosk::SetClockForTesting([] { return 45382.0; });  // 2024-03-31
    PrintEngine e(system.get(), "G1");
    PrintedTexts(e);
    vosk::SetClockForTesting(nullptr);
    const std::string warning = "Sign return is selected but the signature file, [" + gone +
                                "], is bad or does not exist.  This form, [SIG], will not be signed.";
    EXPECT_EQ(e.Log("warning"), (Texts{warning, warning})) << "the signature and the sixth part's";

    ASSERT_EQ(QpdfCheck(dir + "/sig.pdf").status, 0);
    const std::vector<PdfWord> words = PdfWords(dir + "/sig.pdf");
    std::vector<bool> used(words.size());
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        const FieldSpec& f = specs[i];
        // The PCL cursor's dots (X / 2 + 10, Y / 2 - 100) from the logical page, a quarter inch
        // in, in points; Courier 12 is 7.2 points a letter and a word's box ends just below its
        // baseline.
        const double left = (f.x / 2 + 10 + 75) * 72.0 / 300, baseline = (f.y / 2 - 100) * 72.0 / 300;
        std::string got;
        double first = -1;
        for (std::size_t w = 0; w < words.size(); ++w) {
            const PdfWord& word = words[w];
            if (word.page != 1 || word.xMin < left - 1 || word.xMin > left + 7.2 * 24 ||
                word.yMax < baseline - 1 || word.yMax > baseline + 4)
                continue;
            if (first < 0) first = word.xMin;
            got += (got.empty() ? "" : " ") + word.text;
            used[w] = true;
        }
        EXPECT_EQ(got, shown[i].text) << shown[i].expression;
        if (!got.empty()) {
            EXPECT_NEAR(first, left, 1.0) << shown[i].expression;
        }
    }
    for (std::size_t w = 0; w < words.size(); ++w)
        EXPECT_TRUE(used[w]) << "a text of no field: " << words[w].text;
}

TEST_F(Fields, APdfIsDrawnFromThePlanBesideItsPclFile) {
    vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
    auto events = [&] {
        Texts out;
        for (const auto& ev : progress->Events()) out.push_back(ev.kind + ": " + ev.text);
        return out;
    };
    CConvertPCLtoPDFHlpr helper;
    const std::string pcl = dir + "/doc.pcl", pdf = dir + "/doc.pdf";

    // A PCL file with no plan, then one whose plan was made by other bytes.
    Spit(pcl, "not ours");
    EXPECT_FALSE(helper.ConvertPCLtoPDF(pcl.c_str(), pdf.c_str(), FALSE, progress));
    EXPECT_FALSE(std::filesystem::exists(pdf)) << "no empty PDF is left to pass for one";
    vosk::forms::PagePlan plan(300);
    plan.AddPage().Text(600, 600, "HELLO", vosk::forms::Font{"Courier", 12, false});
    vosk::forms::SavePlanBeside(pcl, plan);
    Spit(pcl, "changed after");
    EXPECT_FALSE(helper.ConvertPCLtoPDF(pcl.c_str(), pdf.c_str(), FALSE, progress));
    // The output's folder missing; the source missing.
    EXPECT_FALSE(helper.ConvertPCLtoPDF(pcl.c_str(), (dir + "/no/such/doc.pdf").c_str(), FALSE, progress));
    EXPECT_FALSE(helper.ConvertPCLtoPDF((dir + "/gone.pcl").c_str(), pdf.c_str(), FALSE, progress));
    const Texts said = events();
    ASSERT_EQ(said.size(), 6u) << testing::PrintToString(said);
    EXPECT_EQ(said[1], "error: Unable to convert file: '" + pcl + "'   Error: the file has no page plan beside it (" + pcl + ".plan)");
    EXPECT_EQ(said[3].rfind("error: Unable to convert file: '" + pcl + "'   Error: its page plan " + pcl + ".plan was made by other bytes", 0), 0u)
        << said[3];
    EXPECT_EQ(said[4], "error: Unable to create the output file in the path specified: " + dir + "/no/such/doc.pdf");
    EXPECT_EQ(said[5], "error: Source file not found to convert to PDF: '" + dir + "/gone.pcl'");
    EXPECT_FALSE(progress->HasGoodbye()) << "the job's end is its step's";

    // The plan of the file as it is: the PDF.
    vosk::forms::SavePlanBeside(pcl, plan);
    EXPECT_TRUE(helper.ConvertPCLtoPDF(pcl.c_str(), pdf.c_str(), FALSE, progress));
    if (!Which("pdftotext").empty()) {
        std::vector<PdfWord> words = PdfWords(pdf);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].text, "HELLO");
        EXPECT_NEAR(words[0].xMin, 600 * 72.0 / 300, 1.0);
    }
    EXPECT_THROW(helper.ConvertPCLtoPDF(pcl.c_str(), pdf.c_str(), FALSE, nullptr), _com_error);
    progress->Release();
}

}  // namespace
}  // namespace vosk::test::taxprint
