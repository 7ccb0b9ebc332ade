// A small PCL 5 reader for the tests: it replays a print file's commands the way a printer does —
// macros defined and called, the cursor moved, fonts selected, texts printed at the cursor, rules
// and shades filled, pages ended by a form feed — and answers what landed on each page. It knows
// the commands the canvas writes and refuses anything else, so a broken file fails to read.
// ReadStream reads a printer stream (the tax-form engine's files): macros deleted, symbol sets and
// soft fonts selected by number, the page turned, print directions, margins and raster pictures
// too, and no closing reset is asked for.
#pragma once

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace vosk::test {

struct PclText {
    long x = 0, y = 0;  // the cursor, in dots from the logical page's corner
    std::string text;
    int typeface = 4099;  // Courier after a reset
    double size = 12;
    bool bold = false;
    int direction = 0;  // the print direction it was printed in
    int softFont = 0;   // the soft font selected by number (ESC (<n>X), 0 for none
};
// A raster picture: where it starts, its rows and the bytes of each.
struct PclRaster {
    long x = 0, y = 0;
    std::vector<std::string> rows;
};
struct PclRect {
    long x = 0, y = 0, width = 0, height = 0;
    int fill = 0;  // 0 black, 2 grey
    int percent = 0;
};
struct PclPage {
    std::vector<int> macrosCalled;
    std::vector<PclText> texts;
    std::vector<PclRect> rects;
    std::vector<PclRaster> rasters;
    bool legal = false;
    bool landscape = false;
};
struct PclDocument {
    std::map<int, std::string> macros;  // permanent macros by number
    std::vector<PclPage> pages;
};

class PclReader {
public:
    static PclDocument Read(const std::string& bytes) {
        PclReader r;
        r.Run(bytes, false);
        if (r.inMacro_) throw std::runtime_error("PCL: a macro definition is not closed");
        if (r.pageOpen_ && r.Marked()) throw std::runtime_error("PCL: the last page has no form feed");
        if (!r.endsWithReset_) throw std::runtime_error("PCL: the job does not end with a reset");
        return r.doc_;
    }
    static PclDocument ReadStream(const std::string& bytes) {
        PclReader r;
        r.stream_ = true;
        r.Run(bytes, false);
        if (r.inMacro_) throw std::runtime_error("PCL: a macro definition is not closed");
        if (r.pageOpen_ && r.Marked()) throw std::runtime_error("PCL: the last page has no form feed");
        return r.doc_;
    }

private:
    bool Marked() const { return !page_.texts.empty() || !page_.rects.empty() || !page_.macrosCalled.empty(); }

    void Run(const std::string& bytes, bool inCall) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            char c = bytes[i];
            if (inMacro_ && !inCall) {
                // Everything up to the end of the definition is stored, not run.
                const std::string stop = "\x1b&f1X";
                std::size_t end = bytes.find(stop, i);
                if (end == std::string::npos) throw std::runtime_error("PCL: a macro definition is not closed");
                doc_.macros[macroId_] = bytes.substr(i, end - i);
                inMacro_ = false;
                i = end + stop.size();
                endsWithReset_ = false;
                continue;
            }
            if (c == '\x1b') {
                i = Escape(bytes, i + 1, inCall);
                continue;
            }
            endsWithReset_ = false;
            if (c == '\f') {
                if (inCall) throw std::runtime_error("PCL: a form feed inside a macro");
                doc_.pages.push_back(page_);
                page_ = PclPage{};
                page_.legal = legal_;
                pageOpen_ = false;
                ++i;
                continue;
            }
            if (static_cast<unsigned char>(c) < 32 || c == 127)
                throw std::runtime_error("PCL: control character " + std::to_string(static_cast<int>(c)));
            std::size_t start = i;
            while (i < bytes.size() && bytes[i] != '\x1b' && bytes[i] != '\f' &&
                   (static_cast<unsigned char>(bytes[i]) >= 32 && bytes[i] != 127))
                ++i;
            Print(bytes.substr(start, i - start));
        }
    }

    void Print(const std::string& text) {
        if (!reset_) throw std::runtime_error("PCL: text before the first reset");
        PclText t{x_, y_, text, typeface_, size_, bold_, direction_, softFont_};
        page_.texts.push_back(t);
        pageOpen_ = true;
        // Courier moves the cursor by its pitch; others are not replayed further (one text a move).
        x_ += static_cast<long>(text.size() * 300 / pitch_);
    }

    std::size_t Escape(const std::string& b, std::size_t i, bool inCall) {
        if (i >= b.size()) throw std::runtime_error("PCL: escape at the end of the file");
        char c = b[i];
        if (c == 'E') {
            if (inCall) throw std::runtime_error("PCL: a reset inside a macro");
            if (Marked()) throw std::runtime_error("PCL: a reset ends a page without a form feed");
            reset_ = true;
            endsWithReset_ = true;
            typeface_ = 4099, size_ = 12, bold_ = false, pitch_ = 10, x_ = 0, y_ = 0, legal_ = false;
            direction_ = 0, softFont_ = 0;
            page_ = PclPage{};
            return i + 1;
        }
        endsWithReset_ = false;
        if (c < '!' || c > '/') throw std::runtime_error(std::string("PCL: unknown escape ") + c);
        char family = c;
        ++i;
        if (i >= b.size()) throw std::runtime_error("PCL: cut escape");
        char group = b[i++];
        // Values with their parameter letters; a capital letter ends the command.
        for (;;) {
            std::string value;
            while (i < b.size() && (std::isdigit(static_cast<unsigned char>(b[i])) || b[i] == '.' || b[i] == '-' ||
                                    b[i] == '+'))
                value += b[i++];
            if (i >= b.size()) throw std::runtime_error("PCL: cut escape");
            char p = b[i++];
            bool last = std::isupper(static_cast<unsigned char>(p));
            Command(family, group, static_cast<char>(std::toupper(static_cast<unsigned char>(p))), value, inCall);
            if (last) break;
            if (!std::islower(static_cast<unsigned char>(p))) throw std::runtime_error("PCL: bad parameter");
        }
        if (rowBytes_ >= 0) {  // a raster row's bytes follow its command
            if (i + static_cast<std::size_t>(rowBytes_) > b.size()) throw std::runtime_error("PCL: a raster row is cut");
            page_.rasters.back().rows.push_back(b.substr(i, static_cast<std::size_t>(rowBytes_)));
            i += static_cast<std::size_t>(rowBytes_);
            rowBytes_ = -1;
        }
        return i;
    }

    void Command(char family, char group, char p, const std::string& value, bool inCall) {
        if (stream_ && family == '*' && group == 'r' && p == 'B' && value.empty()) {  // raster ends
            raster_ = false;
            return;
        }
        if (value.empty() && !(family == '(' && p == 'U')) throw std::runtime_error("PCL: a command without its value");
        double v = value.empty() ? 0 : std::stod(value);
        if (value.find_first_of("+-") == 0) throw std::runtime_error("PCL: relative moves are not written");
        long n = static_cast<long>(v);
        std::string key{family, group, p};
        if (key == "&fY") macroId_ = static_cast<int>(n);
        else if (key == "&fX") {
            if (n == 6) doc_.macros.clear();
            else if (n == 0) {
                if (inCall) throw std::runtime_error("PCL: a macro defined inside a macro");
                inMacro_ = true;
            } else if (n == 3) {
                auto m = doc_.macros.find(macroId_);
                if (m == doc_.macros.end()) throw std::runtime_error("PCL: macro " + std::to_string(macroId_) + " called but not defined");
                if (!reset_) throw std::runtime_error("PCL: a macro called before the first reset");
                page_.macrosCalled.push_back(macroId_);
                pageOpen_ = true;
                // A called macro's font and cursor changes end with it.
                auto saved = std::tuple(typeface_, size_, bold_, pitch_);
                Run(m->second, true);
                std::tie(typeface_, size_, bold_, pitch_) = saved;
            } else if (n == 8 && stream_) {
                doc_.macros.erase(macroId_);
            } else if (n != 10 && n != 1) throw std::runtime_error("PCL: unknown macro control " + value);
        } else if (key == "*pX") x_ = n;
        else if (key == "*pY") y_ = n;
        else if (key == "(sP") proportional_ = n == 1;
        else if (key == "(sH") pitch_ = v;
        else if (key == "(sV") size_ = v;
        else if (key == "(sS") {
        } else if (key == "(sB") bold_ = n >= 3;
        else if (key == "(sT") typeface_ = static_cast<int>(n);
        else if (family == '(' && group == '1' && p == 'U') {  // ESC (19U: "1" read as the group
        } else if (key == "*cA") width_ = n;
        else if (key == "*cB") height_ = n;
        else if (key == "*cG") percent_ = static_cast<int>(n);
        else if (key == "*cP") {
            page_.rects.push_back(PclRect{x_, y_, width_, height_, static_cast<int>(n), n == 2 ? percent_ : 100});
            pageOpen_ = true;
        } else if (key == "&lA") legal_ = page_.legal = n == 3;
        else if (!stream_ || !StreamCommand(family, group, p, key, value, n))
            throw std::runtime_error("PCL: unknown command " + key + value);
    }

    // The commands of a printer stream beyond the canvas's own.
    bool StreamCommand(char family, char group, char p, const std::string& key, const std::string& value, long n) {
        if (family == '(' && p == 'U') {  // a symbol set (ESC (8U), or the last part of ESC (s...8U
        } else if (family == '(' && p == 'X' && std::isdigit(static_cast<unsigned char>(group))) {
            softFont_ = std::stoi(std::string(1, group) + value);
        } else if (key == "&lO") {
            page_.landscape = n == 1;
        } else if (key == "&lE") {  // the top margin
        } else if (key == "&aP") {
            if (n != 0 && n != 90 && n != 180 && n != 270) throw std::runtime_error("PCL: print direction " + value);
            direction_ = static_cast<int>(n);
        } else if (key == "*tR") {
            if (n != 300) throw std::runtime_error("PCL: raster resolution " + value);
        } else if (key == "*rF") {
        } else if (key == "*rA") {
            raster_ = true;
            page_.rasters.push_back(PclRaster{x_, y_, {}});
            pageOpen_ = true;
        } else if (key == "*bW") {
            if (!raster_) throw std::runtime_error("PCL: a raster row outside a picture");
            rowBytes_ = n;
        } else {
            return false;
        }
        return true;
    }

    PclDocument doc_;
    PclPage page_;
    bool reset_ = false, pageOpen_ = false, inMacro_ = false, endsWithReset_ = false, legal_ = false;
    bool stream_ = false, raster_ = false;
    int direction_ = 0, softFont_ = 0;
    long rowBytes_ = -1;
    bool proportional_ = false;
    int macroId_ = 0, typeface_ = 4099, percent_ = 0;
    double size_ = 12, pitch_ = 10;
    bool bold_ = false;
    long x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

}  // namespace vosk::test
