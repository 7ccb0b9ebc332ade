// The PCL 5 back end of the page canvas.
#include <cmath>
#include <cstdio>

#include "platform/print/Canvas.h"
#include "platform/print/CanvasInternal.h"

namespace vosk::forms {

namespace {

constexpr char kEsc = '\x1b';
constexpr double kDotsPerInch = 300;

// A PCL value: whole numbers as they are, others with at most two decimals.
std::string Number(double v) {
    char buffer[32];
    if (v == std::floor(v))
        std::snprintf(buffer, sizeof buffer, "%.0f", v);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

// The typeface numbers of the printer's resident fonts that stand for the base-14 fonts.
struct PclFace {
    bool fixed;
    int typeface;
};
PclFace FaceOf(const std::string& base14) {
    if (base14.rfind("Courier", 0) == 0) return {true, 4099};
    if (base14.rfind("Helvetica", 0) == 0) return {false, 16602};  // Arial
    return {false, 16901};                                          // Times New
}

class PclWriter {
public:
    // A stream writer copies the plan's own commands and adds none: no font selection, and
    // cursor positions from the page's logical page whatever side of it they fall.
    PclWriter(const PagePlan& plan, std::string& out, bool stream = false) : plan_(plan), out_(out), stream_(stream) {}

    void BeginPage(const Page& page) { left_ = page.landscape ? kPclLandscapeLogicalPageLeft : kPclLogicalPageLeft; }

    void Reset() {
        out_ += kEsc;
        out_ += 'E';
        font_ = Font{};  // the printer's default: Courier 12 point
        latin1_ = false;
        if (plan_.heightInches() == 14) Command("&l3A");  // legal paper
    }

    // The state a face's macro starts in: it runs right after a page's reset.
    void BeginMacro() {
        font_ = Font{};
        latin1_ = false;
    }

    void Items(const Layer& layer) {
        for (const Item& item : layer.items()) {
            if (auto* t = std::get_if<TextItem>(&item)) Text(*t);
            if (auto* b = std::get_if<BoxTextItem>(&item)) BoxText(*b);
            if (auto* r = std::get_if<RuleItem>(&item))
                for (const RuleItem& piece : RulePieces(*r, plan_.unitsPerInch()))
                    Bar(piece.x, piece.y, piece.width, piece.height, "0P");
            if (std::holds_alternative<ImageItem>(item) && !stream_) throw CanvasError("A PCL page cannot carry a picture");
            if (auto* p = std::get_if<PrinterItem>(&item)) out_ += p->bytes;
            if (auto* s = std::get_if<ShadeItem>(&item)) {
                Command("*c" + std::to_string(s->percent) + "G");
                Bar(s->x, s->y, s->width, s->height, "2P");
            }
        }
    }

    void Command(const std::string& text) {
        out_ += kEsc;
        out_ += text;
    }

private:
    long Dots(double units) const { return std::lround(units * kDotsPerInch / plan_.unitsPerInch()); }

    void MoveTo(double x, double y) {
        long px = Dots(x) - left_, py = Dots(y);
        if (!stream_ && (px < 0 || py < 0))
            throw CanvasError("An item of the form lies outside the printer's page (" + std::to_string(px) + ", " +
                              std::to_string(py) + " dots)");
        Command("*p" + std::to_string(px) + "X");
        Command("*p" + std::to_string(py) + "Y");
    }

    void Text(const TextItem& t) {
        if (stream_) {
            MoveTo(t.x, t.y);
            Turned(t);
            return;
        }
        SelectFont(t.font);
        if (!latin1_)
            for (unsigned char c : t.text)
                if (c > 127) {
                    Command("(19U");
                    latin1_ = true;
                    break;
                }
        MoveTo(t.x, t.y);
        Turned(t);
    }

    // The text's bytes, between its print direction and direction 0 when it is turned.
    void Turned(const TextItem& t) {
        if (t.rotation) Command("&a" + std::to_string(t.rotation) + "P");
        out_ += t.text;
        if (t.rotation) Command("&a0P");
    }

    // A printer cannot clip a text: the letters that lie wholly inside the box are printed, from
    // the first of them.
    void BoxText(const BoxTextItem& b) {
        TextItem placed = PlaceInBox(b, plan_.unitsPerInch());
        const double toUnits = plan_.unitsPerInch() / 72.0;
        std::size_t first = placed.text.size(), last = 0;
        double firstX = 0;
        for (std::size_t i = 0; i < placed.text.size(); ++i) {
            double from = placed.x + TextWidth(b.font, std::string_view(placed.text).substr(0, i)) * toUnits;
            double to = placed.x + TextWidth(b.font, std::string_view(placed.text).substr(0, i + 1)) * toUnits;
            if (from >= b.left - 1e-6 && to <= b.right + 1e-6) {
                if (first == placed.text.size()) {
                    first = i;
                    firstX = from;
                }
                last = i + 1;
            }
        }
        if (first >= last) return;
        Text(TextItem{firstX, placed.y, placed.text.substr(first, last - first), b.font});
    }

    void SelectFont(const Font& font) {
        const std::string want = Base14FontName(font), have = Base14FontName(font_);
        if (want == have && font.size == font_.size) return;
        PclFace face = FaceOf(want);
        std::string select = "(s";
        if (face.fixed)
            select += "0p" + Number(120.0 / font.size) + "h";  // Courier's pitch follows its size
        else
            select += "1p" + Number(font.size) + "v";
        if (face.fixed) select += Number(font.size) + "v";
        select += "0s" + std::string(font.bold ? "3" : "0") + "b" + std::to_string(face.typeface) + "T";
        Command(select);
        font_ = font;
    }

    void Bar(double x, double y, double w, double h, const char* fill) {
        MoveTo(x, y);
        Command("*c" + std::to_string(std::max(1L, Dots(w))) + "A");
        Command("*c" + std::to_string(std::max(1L, Dots(h))) + "B");
        Command(std::string("*c") + fill);
    }

    const PagePlan& plan_;
    std::string& out_;
    bool stream_;
    int left_ = kPclLogicalPageLeft;
    Font font_;
    bool latin1_ = false;
};

}  // namespace

std::string RenderPcl(const PagePlan& plan) {
    if (plan.widthInches() != 8.5 || (plan.heightInches() != 11 && plan.heightInches() != 14))
        throw CanvasError("PCL pages are letter or legal paper");
    std::string out;
    PclWriter pcl(plan, out);
    if (!plan.faces().empty()) {
        pcl.Command("&f6X");
        for (const FormFace& face : plan.faces()) {
            pcl.Command("&f" + std::to_string(face.macroId) + "Y");
            pcl.Command("&f0X");
            out += face.macro;
            pcl.BeginMacro();
            pcl.Items(face);
            pcl.Command("&f1X");
            pcl.Command("&f10X");
        }
    }
    for (const Page& page : plan.pages()) {
        RefuseRunsByReference(page);
        if (page.landscape) throw CanvasError("A landscape page is written as a printer stream");
        pcl.Reset();
        if (page.face >= 0) {
            pcl.Command("&f" + std::to_string(plan.faces()[page.face].macroId) + "Y");
            pcl.Command("&f3X");
        }
        pcl.Items(page);
        out += '\f';
    }
    out += kEsc;
    out += 'E';
    return out;
}

std::string RenderPclStream(const PagePlan& plan) {
    std::string out;
    PclWriter pcl(plan, out, true);
    for (const Page& page : plan.pages()) {
        RefuseRunsByReference(page);
        pcl.BeginPage(page);
        pcl.Items(page);
    }
    return out;
}

}  // namespace vosk::forms
