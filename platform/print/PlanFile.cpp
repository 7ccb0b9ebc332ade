// A page plan saved whole as text and read back (SavePlan, LoadPlan).
//
// The text is lines of words. The first line is "vosk-plan 1"; "paper <units> <width> <height>"
// follows. Byte strings a plan holds more than once (a face's overlay sent with every page, a
// picture drawn on every page) are stored once as "blob <hex>" lines, numbered from 0 in their
// order, and named by number; every other text is written in hexadecimal, so no byte of a record
// can end a line or a word. Numbers are written exactly ("%.17g").
//   picture <blob> <name>           a PNG picture, checked as a file's is when it is read
//   face <macro id> <blob>          the items after it are the face's, up to the next face or page
//   page <face> <landscape 0|1>     the items after it are the page's
//   T x y rotation size bold font text        a text
//   B left top right bottom align size bold font text   a text in a rectangle (align L, C or R)
//   R x y width height style        a rule (style S, D or O: solid, dashed, dotted)
//   S x y width height percent      a shade
//   I x y width height picture      an image of a picture (numbered from 0 in their order)
//   P blob                          printer bytes
#include <cstdio>
#include <map>
#include <sstream>

#include "platform/print/Canvas.h"
#include "platform/print/CanvasInternal.h"

namespace vosk::forms {

namespace {

std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out.empty() ? "-" : out;  // an empty text is a word of its own
}

std::string Unhex(const std::string& word) {
    if (word == "-") return {};
    if (word.size() % 2) throw CanvasError("A saved plan has a broken text");
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw CanvasError("A saved plan has a broken text");
    };
    std::string out(word.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(digit(word[2 * i]) * 16 + digit(word[2 * i + 1]));
    return out;
}

std::string Exact(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

class Saver {
public:
    std::string Save(const PagePlan& plan) {
        for (const FormFace& face : plan.faces()) {
            std::string line = "face " + std::to_string(face.macroId) + " " + std::to_string(Blob(face.macro)) + "\n";
            body_ += line;
            Items(face);
        }
        for (const Page& page : plan.pages()) {
            RefuseRunsByReference(page);
            body_ += "page " + std::to_string(page.face) + " " + (page.landscape ? "1" : "0") + "\n";
            Items(page);
        }
        return "vosk-plan 1\npaper " + Exact(plan.unitsPerInch()) + " " + Exact(plan.widthInches()) + " " +
               Exact(plan.heightInches()) + "\n" + head_ + body_;
    }

private:
    int Blob(const std::string& bytes) {
        auto found = blobs_.find(bytes);
        if (found != blobs_.end()) return found->second;
        const int n = static_cast<int>(blobs_.size());
        blobs_.emplace(bytes, n);
        head_ += "blob " + Hex(bytes) + "\n";
        return n;
    }
    int PictureOf(const std::shared_ptr<const Picture>& p) {
        auto found = pictures_.find(p.get());
        if (found != pictures_.end()) return found->second;
        const int blob = Blob(p->png);
        const int n = static_cast<int>(pictures_.size());
        pictures_.emplace(p.get(), n);
        head_ += "picture " + std::to_string(blob) + " " + Hex(p->name) + "\n";
        return n;
    }
    static std::string FontWords(const Font& f) {
        return Exact(f.size) + " " + (f.bold ? "1" : "0") + " " + Hex(f.name);
    }
    void Items(const Layer& layer) {
        for (const Item& item : layer.items()) {
            if (auto* t = std::get_if<TextItem>(&item))
                body_ += "T " + Exact(t->x) + " " + Exact(t->y) + " " + std::to_string(t->rotation) + " " + FontWords(t->font) +
                         " " + Hex(t->text) + "\n";
            if (auto* b = std::get_if<BoxTextItem>(&item)) {
                const char* a = b->align == Align::Left ? "L" : b->align == Align::Right ? "R" : "C";
                body_ += "B " + Exact(b->left) + " " + Exact(b->top) + " " + Exact(b->right) + " " + Exact(b->bottom) + " " +
                         a + " " + FontWords(b->font) + " " + Hex(b->text) + "\n";
            }
            if (auto* r = std::get_if<RuleItem>(&item)) {
                const char* style = r->style == RuleStyle::Dashed ? "D" : r->style == RuleStyle::Dotted ? "O" : "S";
                body_ += "R " + Exact(r->x) + " " + Exact(r->y) + " " + Exact(r->width) + " " + Exact(r->height) + " " +
                         style + "\n";
            }
            if (auto* s = std::get_if<ShadeItem>(&item))
                body_ += "S " + Exact(s->x) + " " + Exact(s->y) + " " + Exact(s->width) + " " + Exact(s->height) + " " +
                         std::to_string(s->percent) + "\n";
            if (auto* i = std::get_if<ImageItem>(&item)) {
                const int n = PictureOf(i->picture);
                body_ += "I " + Exact(i->x) + " " + Exact(i->y) + " " + Exact(i->width) + " " + Exact(i->height) + " " +
                         std::to_string(n) + "\n";
            }
            if (auto* p = std::get_if<PrinterItem>(&item)) body_ += "P " + std::to_string(Blob(p->bytes)) + "\n";
        }
    }

    std::map<std::string, int> blobs_;
    std::map<const Picture*, int> pictures_;
    std::string head_, body_;
};

// The words of one line, read in order; a missing or unreadable word is a broken plan.
class Words {
public:
    explicit Words(const std::string& line) : in_(line) {}
    std::string Word() {
        std::string w;
        if (!(in_ >> w)) throw CanvasError("A saved plan has a line cut short");
        return w;
    }
    double Number() {
        const std::string w = Word();
        char* end = nullptr;
        double v = std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end) throw CanvasError("A saved plan has a broken number: " + w);
        return v;
    }
    int Whole() {
        double v = Number();
        if (v != static_cast<double>(static_cast<long long>(v)) || v < -1e9 || v > 1e9)
            throw CanvasError("A saved plan has a broken count");
        return static_cast<int>(v);
    }
    Font ReadFont() {
        Font f;
        f.size = Number();
        f.bold = Whole() != 0;
        f.name = Unhex(Word());
        return f;
    }
    void End() {
        std::string w;
        if (in_ >> w) throw CanvasError("A saved plan has a line too long");
    }

private:
    std::istringstream in_;
};

}  // namespace

std::string SavePlan(const PagePlan& plan) { return Saver().Save(plan); }

PagePlan LoadPlan(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line) || line != "vosk-plan 1") throw CanvasError("Not a saved page plan");
    if (!std::getline(in, line)) throw CanvasError("A saved plan without its paper");
    Words paper(line);
    if (paper.Word() != "paper") throw CanvasError("A saved plan without its paper");
    const double units = paper.Number(), width = paper.Number(), height = paper.Number();
    paper.End();
    PagePlan plan(units, width, height);
    std::vector<std::string> blobs;
    std::vector<std::shared_ptr<const Picture>> pictures;
    Layer* layer = nullptr;
    auto blob = [&](Words& w) -> const std::string& {
        const int n = w.Whole();
        if (n < 0 || n >= static_cast<int>(blobs.size())) throw CanvasError("A saved plan names a blob it lacks");
        return blobs[n];
    };
    auto into = [&]() -> Layer& {
        if (!layer) throw CanvasError("A saved plan has an item before its first page");
        return *layer;
    };
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        Words w(line);
        const std::string kind = w.Word();
        if (kind == "blob") {
            blobs.push_back(Unhex(w.Word()));
        } else if (kind == "picture") {
            const std::string& png = blob(w);
            pictures.push_back(PictureFromPng(Unhex(w.Word()), png));
        } else if (kind == "face") {
            const int id = w.Whole();
            const int index = plan.AddFace(id, blob(w));
            layer = &plan.face(index);
        } else if (kind == "page") {
            const int face = w.Whole();
            const bool landscape = w.Whole() != 0;
            Page& page = plan.AddPage(face);
            page.landscape = landscape;
            layer = &page;
        } else if (kind == "T") {
            const double x = w.Number(), y = w.Number();
            const int rotation = w.Whole();
            const Font f = w.ReadFont();
            into().Text(x, y, Unhex(w.Word()), f, rotation);
        } else if (kind == "B") {
            const double l = w.Number(), t = w.Number(), r = w.Number(), b = w.Number();
            const std::string a = w.Word();
            if (a != "L" && a != "C" && a != "R") throw CanvasError("A saved plan has a broken alignment");
            const Font f = w.ReadFont();
            into().TextInRect(l, t, r, b, a == "L" ? Align::Left : a == "R" ? Align::Right : Align::Centre, Unhex(w.Word()), f);
        } else if (kind == "R") {
            const double x = w.Number(), y = w.Number(), wd = w.Number(), h = w.Number();
            const std::string s = w.Word();
            if (s != "S" && s != "D" && s != "O") throw CanvasError("A saved plan has a broken rule");
            const RuleStyle style = s == "D" ? RuleStyle::Dashed : s == "O" ? RuleStyle::Dotted : RuleStyle::Solid;
            // The rule's rectangle as it stands: drawn as a line through its middle, as thick as it is.
            if (wd >= h)
                into().Rule(x, y + h / 2, x + wd, y + h / 2, h, style);
            else
                into().Rule(x + wd / 2, y, x + wd / 2, y + h, wd, style);
        } else if (kind == "S") {
            const double x = w.Number(), y = w.Number(), wd = w.Number(), h = w.Number();
            into().Shade(x, y, wd, h, w.Whole());
        } else if (kind == "I") {
            const double x = w.Number(), y = w.Number(), wd = w.Number(), h = w.Number();
            const int n = w.Whole();
            if (n < 0 || n >= static_cast<int>(pictures.size())) throw CanvasError("A saved plan names a picture it lacks");
            into().Image(x, y, wd, h, pictures[n]);
        } else if (kind == "P") {
            into().Printer(blob(w));
        } else {
            throw CanvasError("A saved plan has an unknown line: " + kind);
        }
        w.End();
    }
    return plan;
}

}  // namespace vosk::forms
