// The job system's steps for the quarterly forms' files: the file handler's "Copy" (files joined
// into one), its "Move" of a list appended to a file, its "ConvertPCLToPDF" from the page plan
// beside a print file; the PDF combiner and the documents printer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/jobs/FileHandler.h"
#include "outside/jobs/pdfjobs.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/print/Canvas.h"
#include "platform/print/PclConvert.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::jobs {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
namespace forms = vosk::forms;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// The words of a PDF in reading order, one string.
std::string Words(const std::string& pdf) {
    std::istringstream in(Output("pdftotext -layout '" + pdf + "' - 2>/dev/null"));
    std::string word, all;
    while (in >> word) all += (all.empty() ? "" : " ") + word;
    return all;
}

// A plan of one page per word, each word at the top left.
forms::PagePlan PlanOf(const Texts& words) {
    forms::PagePlan plan(300);
    for (const std::string& w : words) plan.AddPage().Text(300, 300, w, forms::Font{});
    return plan;
}

class FormFiles : public ::testing::Test {
protected:
    void SetUp() override { vosk::fixtures::RegisterComponents(); }

    struct Result {
        RunOutcome outcome;
        Texts errors, warnings;
    };
    Result Run(const char* progId, std::initializer_list<std::pair<const char*, std::string>> values) {
        CPropertiesBlock block;
        for (const auto& [k, v] : values) block.SetAt(k, v.c_str());
        Progress* p = Progress::Create();
        RunRequest request;
        request.progId = progId;
        request.properties = static_cast<const char*>(block.Pack());
        Result r;
        r.outcome = RunJob(request, p);
        r.errors = p->Texts("error");
        r.warnings = p->Texts("warning");
        p->Release();
        return r;
    }
    std::string At(const std::string& name) { return home.path() + "/" + name; }
    // A PDF of one page per word.
    std::string Pdf(const std::string& name, const Texts& words) {
        Spit(At(name), forms::RenderPdf(PlanOf(words)));
        return At(name);
    }
    // A print file as the form engine leaves it: its PCL with its plan beside it.
    std::string PrintFile(const std::string& name, const Texts& words) {
        forms::PagePlan plan = PlanOf(words);
        Spit(At(name), forms::RenderPcl(plan));
        forms::SavePlanBeside(At(name), plan);
        return At(name);
    }
    std::string List(const std::string& name, const Texts& files) {
        std::string text;
        for (const std::string& f : files) text += f + "\n";
        Spit(At(name), text);
        return At(name);
    }

    vosk::fixtures::TestHome home;
};

TEST_F(FormFiles, PdfsAreCombinedInNameOrderAndTheirFilesRemovedAfterwards) {
    const std::string c = Pdf("c.pdf", {"Charlie"}), a = Pdf("a.pdf", {"Alpha"}), b = Pdf("b.pdf", {"Bravo", "Beta"});
    const std::string list = List("list.txt", {c, a, b});
    Result unsorted = Run(kCombinePdfProgId, {{"PdfFileList", list}, {"Filename", At("listed.pdf")}, {"Sort", "0"}});
    ASSERT_TRUE(unsorted.outcome.ok) << (unsorted.errors.empty() ? "" : unsorted.errors[0]);
    EXPECT_EQ(Words(At("listed.pdf")), "Charlie Alpha Bravo Beta") << "the list's order";

    Result r = Run(kCombinePdfProgId, {{"PdfFileList", list}, {"Filename", At("joined.pdf")}, {"Sort", "1"},
                                       {"DeleteFiles", "1"}, {"Output", ""}});
    ASSERT_TRUE(r.outcome.ok) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(Words(At("joined.pdf")), "Alpha Bravo Beta Charlie");
    EXPECT_EQ(Output("qpdf --show-npages '" + At("joined.pdf") + "'"), "4\n");
    EXPECT_EQ(std::system(("qpdf --check '" + At("joined.pdf") + "' >/dev/null").c_str()), 0);
    for (const std::string& f : {a, b, c}) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_FALSE(fs::exists(At("joined.pdf.part")));
    // Taken again after its worker was lost once the inputs were removed: the joined file stands.
    EXPECT_TRUE(Run(kCombinePdfProgId, {{"PdfFileList", list}, {"Filename", At("joined.pdf")}, {"Sort", "1"},
                                        {"DeleteFiles", "1"}}).outcome.ok);
    EXPECT_EQ(Output("qpdf --show-npages '" + At("joined.pdf") + "'"), "4\n");
}

TEST_F(FormFiles, ACombineThatCannotReadEveryPdfMakesNothingAndRemovesNothing) {
    const std::string a = Pdf("a.pdf", {"Alpha"});
    Spit(At("broken.pdf"), "%PDF-1.4 not really");
    struct Case {
        const char* name;
        Texts files;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a missing PDF", {a, At("gone.pdf")}, "A PDF to combine does not exist: " + At("gone.pdf") + "; nothing was combined"},
        {"a file that is no PDF", {a, At("broken.pdf")}, "The PDFs were not combined: " + At("broken.pdf") + " cannot be read as a PDF"},
        {"an empty list", {}, "The list of PDFs to combine names none: " + At("list.txt")},
    };
    for (const Case& c : cases) {
        const std::string list = List("list.txt", c.files);
        Result r = Run(kCombinePdfProgId, {{"PdfFileList", list}, {"Filename", At("joined.pdf")}, {"DeleteFiles", "1"}});
        EXPECT_FALSE(r.outcome.ok) << c.name;
        ASSERT_EQ(r.errors.size(), 1u) << c.name;
        EXPECT_EQ(r.errors[0].rfind(c.error, 0), 0u) << c.name << ": " << r.errors[0];
        EXPECT_FALSE(fs::exists(At("joined.pdf"))) << c.name;
        EXPECT_FALSE(fs::exists(At("joined.pdf.part"))) << c.name;
        EXPECT_TRUE(fs::exists(a)) << c.name;
    }
    Result none = Run(kCombinePdfProgId, {{"PdfFileList", At("nolist.txt")}, {"Filename", At("joined.pdf")}});
    EXPECT_EQ(none.errors, Texts{"The list of PDFs to combine cannot be read: " + At("nolist.txt")});
}

// The collated print of a quarterly run: the fonts copied into one file, each package's print file
// appended to it in order, its PDF drawn from the plans that came with them.
TEST_F(FormFiles, FontsCopiedPrintFilesAppendedInOrderAndTheirPlanConverted) {
    Spit(At("font1.sfl"), "F1");
    Spit(At("font2.sfl"), "F2");
    const std::string collated = At("collated.tmp");
    Result copy = Run(kFileHandlerProgId, {{"Command", "Copy"}, {"Input", At("font1.sfl") + "," + At("font2.sfl") + ","},
                                           {"SourceRequired", ""}, {"Output", collated}});
    ASSERT_TRUE(copy.outcome.ok) << (copy.errors.empty() ? "" : copy.errors[0]);
    EXPECT_EQ(Slurp(collated), "F1F2");

    const std::string one = PrintFile("one.pcl", {"First"}), two = PrintFile("two.pcl", {"Second", "Third"});
    const std::string bytes = "F1F2" + Slurp(one) + Slurp(two);
    const std::string list = List("input.txt", {one, At("missing.pcl"), two});
    Result move = Run(kFileHandlerProgId, {{"Command", "Move"}, {"Append", "1"}, {"SourceRequired", "0"},
                                           {"Output", collated}, {"InputList", list}});
    ASSERT_TRUE(move.outcome.ok) << (move.errors.empty() ? "" : move.errors[0]);
    EXPECT_EQ(move.warnings, Texts{"The file does not exist and is passed over: " + At("missing.pcl")});
    EXPECT_EQ(Slurp(collated), bytes);
    for (const std::string& f : {one, two}) {
        EXPECT_FALSE(fs::exists(f)) << f;
        EXPECT_FALSE(fs::exists(f + ".plan")) << f;
    }
    EXPECT_FALSE(fs::exists(collated + ".appending"));

    Result pdf = Run(kFileHandlerProgId, {{"Command", "ConvertPCLToPDF"}, {"Input", collated}, {"Output", At("collated.pdf")}});
    ASSERT_TRUE(pdf.outcome.ok) << (pdf.errors.empty() ? "" : pdf.errors[0]);
    EXPECT_EQ(Words(At("collated.pdf")), "First Second Third");

    // A print file without its plan is not converted, and the job fails with the converter's words.
    Spit(At("bare.pcl"), "\x1b" "E");
    Result bare = Run(kFileHandlerProgId, {{"Command", "ConvertPCLToPDF"}, {"Input", At("bare.pcl")}, {"Output", At("bare.pdf")}});
    EXPECT_FALSE(bare.outcome.ok);
    ASSERT_EQ(bare.errors.size(), 1u);
    EXPECT_EQ(bare.errors[0].rfind("Unable to convert file: '" + At("bare.pcl") + "'   Error: ", 0), 0u) << bare.errors[0];
    EXPECT_FALSE(fs::exists(At("bare.pdf")));
}

TEST_F(FormFiles, AnAppendTakenAgainAfterItsRenameOnlyRemovesWhatIsLeft) {
    Spit(At("out.pcl"), "HEADonetwo");  // the append landed, the worker was lost before the removals
    Spit(At("two.pcl"), "two");
    Spit(At("out.pcl.appending"), "10\n" + At("one.pcl") + "\n" + At("two.pcl") + "\n");
    const std::string list = List("input.txt", {At("one.pcl"), At("two.pcl")});
    Result again = Run(kFileHandlerProgId, {{"Command", "Move"}, {"Append", "1"}, {"Output", At("out.pcl")}, {"InputList", list}});
    EXPECT_TRUE(again.outcome.ok);
    EXPECT_EQ(Slurp(At("out.pcl")), "HEADonetwo") << "nothing appended twice";
    EXPECT_FALSE(fs::exists(At("two.pcl")));
    EXPECT_FALSE(fs::exists(At("out.pcl.appending")));

    // A note left by a try lost before its rename: the output is as it was, the append runs.
    Spit(At("three.pcl"), "three");
    Spit(At("out.pcl.appending"), "99\n" + At("three.pcl") + "\n");
    const std::string list3 = List("input3.txt", {At("three.pcl")});
    EXPECT_TRUE(Run(kFileHandlerProgId, {{"Command", "Move"}, {"Append", "1"}, {"Output", At("out.pcl")}, {"InputList", list3}}).outcome.ok);
    EXPECT_EQ(Slurp(At("out.pcl")), "HEADonetwothree");

    // A required file missing, an unreadable list or no Append: the job fails and nothing moves.
    Spit(At("four.pcl"), "four");
    const std::string list4 = List("input4.txt", {At("four.pcl"), At("gone.pcl")});
    Result required = Run(kFileHandlerProgId, {{"Command", "Move"}, {"Append", "1"}, {"SourceRequired", "1"},
                                               {"Output", At("out.pcl")}, {"InputList", list4}});
    EXPECT_EQ(required.errors, Texts{"The file does not exist: " + At("gone.pcl")});
    EXPECT_EQ(Run(kFileHandlerProgId, {{"Command", "Move"}, {"Append", "1"}, {"Output", At("out.pcl")}, {"InputList", At("none.txt")}}).errors,
              Texts{"The list of files to append cannot be read: " + At("none.txt")});
    EXPECT_EQ(Run(kFileHandlerProgId, {{"Command", "Move"}, {"Output", At("out.pcl")}, {"InputList", list4}}).errors,
              Texts{"A move of a list of files (InputList) appends them: Append is not set"});
    EXPECT_EQ(Slurp(At("out.pcl")), "HEADonetwothree");
    EXPECT_TRUE(fs::exists(At("four.pcl")));
}

TEST_F(FormFiles, DocumentsArePrintedAsTheFileHandlerPrintsThem) {
    const std::string bin = home.path() + "/bin", calls = home.path() + "/lp-calls.txt";
    fs::create_directories(bin);
    Spit(bin + "/lp", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + calls + "'; done\n");
    ::chmod((bin + "/lp").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    vosk::fixtures::RunSql("INSERT INTO SPrinter (printerCode, description, physicalPrinter) VALUES ('LASER', 'Laser', 'office-laser')");
    const std::string a = Pdf("a.pdf", {"Alpha"}), b = Pdf("b.pdf", {"Bravo"});

    // A list with a file missing prints none of it.
    Result missing = Run(kPrintDocumentsProgId, {{"InputList", List("bad.txt", {a, At("gone.pdf")})}, {"Output", "LASER"}});
    EXPECT_EQ(missing.errors, Texts{"The file to print does not exist: " + At("gone.pdf")});
    EXPECT_FALSE(fs::exists(calls));

    Result r = Run(kPrintDocumentsProgId, {{"InputList", List("list.txt", {a, b})}, {"Output", "LASER"}, {"Delete", "1"}});
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(r.outcome.ok) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(Slurp(calls), "-d\noffice-laser\n" + a + "\n-d\noffice-laser\n" + b + "\n");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    for (const char* cls : {"CombinePdfForms.Net", "PrintDocuments.Net"})
        EXPECT_NE(vosk::fixtures::QueryText(std::string("SELECT progId FROM SJobClass WHERE jobClass = '") + cls + "'"), "") << cls;
}

}  // namespace
}  // namespace vosk::jobs
