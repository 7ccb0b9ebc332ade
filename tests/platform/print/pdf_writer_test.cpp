// The PDF writer's document: a long one goes on in a nameless temporary file and is written in
// place whole, as often as asked, the same bytes as the document made in memory; the pictures of
// every kind of PNG draw their pixels.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/print/Canvas.h"
#include "tests/procpayroll/forms/pdf_reader.h"

using namespace vosk::forms;
using namespace vosk::test;
namespace fs = std::filesystem;

namespace {

const Font kCourier{"Courier New", 10, false};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The files the process holds open that were made in `dir` and have no name any more.
int NamelessFilesIn(const std::string& dir) {
    int n = 0;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind(dir, 0) == 0 && target.find("(deleted)") != std::string::npos) ++n;
    }
    return n;
}

// Sets TMPDIR for the scope, and puts the one before back.
class TempDir {
public:
    explicit TempDir(const std::string& dir) {
        if (const char* was = std::getenv("TMPDIR")) before_ = was, had_ = true;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempDir() {
        if (had_)
            ::setenv("TMPDIR", before_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::string before_;
    bool had_ = false;
};

// 1,200 pages of 80 numbers each, every page other: some 1.4 MB of PDF.
PagePlan LongPlan() {
    PagePlan plan(1000);
    for (int p = 0; p < 1200; ++p) {
        Page& page = plan.AddPage();
        for (int line = 0; line < 80; ++line) {
            const unsigned v = static_cast<unsigned>(p * 7919 + line * 104729) * 2654435761u;
            page.Text(500 + (line % 4) * 1800, 500 + (line / 4) * 480, std::to_string(v) + "." + std::to_string(p), kCourier);
        }
    }
    plan.AddPage().Text(500, 500, "LAST", kCourier);
    return plan;
}

TEST(PdfDocument, ALongDocumentGoesOnInATemporaryFileAndIsWrittenWhole) {
    const std::string dir = ResultsFolder();
    const std::string spool = dir + "spool";
    fs::create_directories(spool);
    const PagePlan plan = LongPlan();
    const std::string inMemory = RenderPdf(plan);
    ASSERT_GT(inMemory.size(), 1u << 20);

    TempDir tmp(spool);
    PdfWriter writer;
    EXPECT_EQ(NamelessFilesIn(spool), 0) << "a small document stays in memory";
    for (const Page& page : plan.pages()) writer.AddPage(plan, page);
    EXPECT_EQ(NamelessFilesIn(spool), 1) << "a long one goes on in a file without a name";
    EXPECT_TRUE(fs::is_empty(spool)) << "whose name is gone at once";
    EXPECT_THROW(writer.WriteInPlace(dir + "early.pdf"), CanvasError) << "an open document is not written";
    writer.Close();
    EXPECT_THROW(writer.AddPage(plan, plan.pages()[0]), CanvasError) << "a closed document takes no page";
    writer.WriteInPlace(dir + "long-1.pdf");
    writer.WriteInPlace(dir + "long-2.pdf");
    EXPECT_TRUE(ReadFile(dir + "long-1.pdf") == inMemory) << "the same document as the one made in memory";
    EXPECT_TRUE(ReadFile(dir + "long-2.pdf") == inMemory) << "written again, the same";
    EXPECT_FALSE(fs::exists(dir + "long-1.pdf.part"));
    EXPECT_EQ(writer.size(), inMemory.size());

    // Where no temporary file can be made, the document stays in memory, whole all the same.
    TempDir none(dir + "no-such-folder");
    PdfWriter kept;
    for (const Page& page : plan.pages()) kept.AddPage(plan, page);
    EXPECT_TRUE(kept.Finish() == inMemory);

    if (Which("qpdf").empty() || Which("pdftotext").empty()) GTEST_SKIP() << "qpdf and poppler-utils are not installed";
    RunResult check = QpdfCheck(dir + "long-1.pdf");
    EXPECT_EQ(check.status, 0) << check.output;
    bool last = false;
    for (const PdfWord& w : PdfWords(dir + "long-1.pdf")) last |= w.page == 1201 && w.text == "LAST";
    EXPECT_TRUE(last) << "the last page reads back";
}

// ----------------------------------------------------------------------------------- pictures

std::string Chunk(const char* type, const std::string& data) {
    std::string out;
    auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    };
    be32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return out;
}

// A PNG of `rows` (each the row's samples, without its filter byte) of the given kind.
std::string Png(int width, int height, int depth, int colourType, const std::vector<std::string>& rows,
                const std::string& palette = {}, const std::string& transparency = {}) {
    std::string header;
    for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((v >> shift) & 0xFF);
    header += static_cast<char>(depth);
    header += static_cast<char>(colourType);
    header += std::string(3, '\0');
    std::string raw;
    for (const std::string& r : rows) raw += '\0' + r;
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n" + Chunk("IHDR", header);
    if (!palette.empty()) png += Chunk("PLTE", palette);
    if (!transparency.empty()) png += Chunk("tRNS", transparency);
    return png + Chunk("IDAT", packed) + Chunk("IEND", "");
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// Each kind of PNG a site may give draws its pixels: a picture two pixels wide, its left pixel a
// grey of 64 and its right one white or, where the kind has transparency, transparent (the page
// shows white), read back from the page in grey.
TEST(PdfDocument, EveryKindOfPngDrawsItsPixels) {
    if (Which("pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are not installed";
    struct Case {
        const char* kind;
        std::string png;
        int left;  // the grey the left pixel reads back as
    };
    const std::string grey = Bytes({0x40, 0x40, 0x40}), white = Bytes({0xFF, 0xFF, 0xFF});
    const std::vector<Case> cases = {
        {"1-bit grey", Png(2, 1, 1, 0, {Bytes({0x40})}), 0},  // black and white: 0 and 1
        {"8-bit grey", Png(2, 1, 8, 0, {Bytes({0x40, 0xFF})}), 64},
        {"grey with alpha", Png(2, 1, 8, 4, {Bytes({0x40, 0xFF, 0x00, 0x00})}), 64},
        {"RGB", Png(2, 1, 8, 2, {grey + white}), 64},
        {"16-bit RGB", Png(2, 1, 16, 2, {Bytes({0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}), 64},
        {"RGBA", Png(2, 1, 8, 6, {grey + Bytes({0xFF, 0x00, 0x00, 0x00, 0x00})}), 64},
        {"palette", Png(2, 1, 8, 3, {Bytes({0, 1})}, grey + white), 64},
        {"palette with transparency", Png(2, 1, 8, 3, {Bytes({0, 1})}, grey + Bytes({0, 0, 0}), Bytes({0xFF, 0x00})), 64},
    };
    PagePlan plan(1000);
    for (const Case& c : cases) plan.AddPage().Image(1000, 1000, 2000, 1000, PictureFromPng(c.kind, c.png));
    const std::string pdf = ResultsFolder() + "png-kinds.pdf";
    WriteFileInPlace(pdf, RenderPdf(plan));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].kind);
        const GreyPicture page = RenderGrey(pdf, static_cast<int>(i) + 1, 100);
        EXPECT_NEAR(page.At(150, 150), cases[i].left, 2) << "the left pixel (1.5 in, 1.5 in)";
        EXPECT_EQ(page.At(250, 150), 255) << "the right pixel, white or transparent";
    }
}

}  // namespace
