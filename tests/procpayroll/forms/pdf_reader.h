// Reading a PDF back with the outside tools: `qpdf --check` for its structure, `pdftotext -bbox`
// for each word with its box (points from the page's top-left corner), `pdftoppm` for a picture.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/run.h"

namespace vosk::test {

// Where a test's files stay for a reader to look at: the test's runtime home.
inline std::string ResultsFolder() {
    const char* home = std::getenv("VOSK_HOME");
    std::filesystem::path dir = std::filesystem::path(home ? home : ::testing::TempDir()) / "results";
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

struct PdfWord {
    int page = 0;  // from 1
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
};

// The program's path in PATH; empty when it is not installed.
inline std::string Which(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return {};
}

inline RunResult QpdfCheck(const std::string& pdf) { return RunProgram(Which("qpdf"), {"--check", pdf}, pdf + ".qpdf.txt"); }

inline std::string Unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (auto [from, to] : entities)
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::strlen(from), to);
    return s;
}

// Every word of the document with its page and box; throws when pdftotext fails.
inline std::vector<PdfWord> PdfWords(const std::string& pdf) {
    const std::string html = pdf + ".bbox.html";
    RunResult r = RunProgram(Which("pdftotext"), {"-bbox", pdf, html}, pdf + ".pdftotext.txt");
    if (r.status != 0) throw std::runtime_error("pdftotext failed: " + r.output);
    std::ifstream in(html);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::vector<PdfWord> words;
    int page = 0;
    static const std::regex kWord(R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::size_t at = 0;
    for (;;) {
        std::size_t nextPage = text.find("<page ", at), nextWord = text.find("<word ", at);
        if (nextWord == std::string::npos) break;
        if (nextPage != std::string::npos && nextPage < nextWord) {
            ++page;
            at = nextPage + 1;
            continue;
        }
        std::size_t end = text.find("</word>", nextWord);
        std::smatch m;
        std::string one = text.substr(nextWord, end + 7 - nextWord);
        if (!std::regex_match(one, m, kWord)) throw std::runtime_error("pdftotext: cannot read " + one);
        words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), Unescape(m[5])});
        at = end;
    }
    return words;
}

// A page of a PDF as a grey picture (0 black to 255 white), read back from pdftoppm.
struct GreyPicture {
    int width = 0, height = 0;
    double dpi = 0;
    std::vector<unsigned char> pixels;
    unsigned char At(int x, int y) const { return pixels.at(static_cast<std::size_t>(y) * width + x); }
    // The darkest pixel within the rectangle given in thousandths of an inch.
    unsigned char DarkestIn(double left, double top, double right, double bottom) const {
        unsigned char darkest = 255;
        for (int y = static_cast<int>(top * dpi / 1000); y < static_cast<int>(bottom * dpi / 1000) && y < height; ++y)
            for (int x = static_cast<int>(left * dpi / 1000); x < static_cast<int>(right * dpi / 1000) && x < width; ++x)
                darkest = std::min(darkest, At(x, y));
        return darkest;
    }
};

// Renders page `page` of `pdf` at `dpi` with pdftoppm (a grey PGM beside the PDF); throws when
// pdftoppm fails or writes what this reader does not know.
inline GreyPicture RenderGrey(const std::string& pdf, int page, int dpi) {
    const std::string prefix = pdf + ".page" + std::to_string(page);
    RunResult r = RunProgram(Which("pdftoppm"), {"-gray", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                                                 std::to_string(page), "-singlefile", pdf, prefix},
                             prefix + ".txt");
    if (r.status != 0) throw std::runtime_error("pdftoppm failed: " + r.output);
    std::ifstream in(prefix + ".pgm", std::ios::binary);
    std::string magic;
    int maxval = 0;
    GreyPicture picture;
    in >> magic >> picture.width >> picture.height >> maxval;
    in.get();
    if (magic != "P5" || maxval != 255) throw std::runtime_error("pdftoppm: not an 8-bit PGM");
    picture.dpi = dpi;
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    in.read(reinterpret_cast<char*>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
    if (!in) throw std::runtime_error("pdftoppm: a short picture");
    return picture;
}

}  // namespace vosk::test
