// The PDF back end of the page canvas, through libharu. libharu reports a failure through its
// error handler and the failing call's result; the handler only notes it (no exception may cross
// the C library) and each step checks the document's error before going on.
#include <hpdf.h>

#include <cstdio>
#include <memory>

#include "procpayroll/forms/canvas/Canvas.h"

namespace vosk::forms {

namespace {

void NoteError(HPDF_STATUS, HPDF_STATUS, void*) {}

struct Document {
    HPDF_Doc doc = HPDF_New(NoteError, nullptr);
    ~Document() {
        if (doc) HPDF_Free(doc);
    }
    void Check(const char* step) const {
        HPDF_STATUS error = HPDF_GetError(doc);
        if (error == HPDF_OK) return;
        char text[96];
        std::snprintf(text, sizeof text, "PDF: %s failed (libharu error 0x%04X, detail %u)", step,
                      static_cast<unsigned>(error), static_cast<unsigned>(HPDF_GetErrorDetail(doc)));
        throw CanvasError(text);
    }
};

class PdfPainter {
public:
    PdfPainter(Document& d, HPDF_Page page, double unitsPerInch, double pageHeightPoints)
        : d_(d), page_(page), unitsPerInch_(unitsPerInch), scale_(72.0 / unitsPerInch), height_(pageHeightPoints) {}

    // The pictures of a layer first, under everything else, then its items in order.
    void Pictures(const Layer& layer) {
        for (const Item& item : layer.items())
            if (auto* i = std::get_if<ImageItem>(&item)) {
                Picture(*i);
                d_.Check("a picture");
            }
    }

    void Items(const Layer& layer) {
        for (const Item& item : layer.items()) {
            if (auto* t = std::get_if<TextItem>(&item)) Text(*t);
            if (auto* b = std::get_if<BoxTextItem>(&item)) ClippedText(*b);
            if (auto* r = std::get_if<RuleItem>(&item))
                for (const RuleItem& piece : RulePieces(*r, unitsPerInch_)) Box(piece.x, piece.y, piece.width, piece.height, 0.0);
            if (auto* s = std::get_if<ShadeItem>(&item)) Box(s->x, s->y, s->width, s->height, 1.0 - s->percent / 100.0);
            d_.Check("drawing");
        }
    }

private:
    void Text(const TextItem& t) {
        HPDF_Font font = HPDF_GetFont(d_.doc, Base14FontName(t.font).c_str(), "WinAnsiEncoding");
        d_.Check("a font");
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetGrayFill(page_, 0);
        HPDF_Page_SetFontAndSize(page_, font, static_cast<HPDF_REAL>(t.font.size));
        const HPDF_REAL x = static_cast<HPDF_REAL>(t.x * scale_), y = static_cast<HPDF_REAL>(height_ - t.y * scale_);
        if (t.rotation == 0) {
            HPDF_Page_TextOut(page_, x, y, t.text.c_str());
        } else {
            // Turned counterclockwise about its point, as a printer's print direction turns it.
            const int quarter = t.rotation / 90;
            const HPDF_REAL c = static_cast<HPDF_REAL>(quarter == 2 ? -1 : quarter == 0 ? 1 : 0);
            const HPDF_REAL s = static_cast<HPDF_REAL>(quarter == 1 ? 1 : quarter == 3 ? -1 : 0);
            HPDF_Page_SetTextMatrix(page_, c, s, -s, c, x, y);
            HPDF_Page_ShowText(page_, t.text.c_str());
        }
        HPDF_Page_EndText(page_);
    }

    // The text inside a clipping rectangle, so nothing of it shows beyond its box.
    void ClippedText(const BoxTextItem& b) {
        if (b.text.empty() || b.right <= b.left || b.bottom <= b.top) return;
        HPDF_Page_GSave(page_);
        HPDF_Page_Rectangle(page_, static_cast<HPDF_REAL>(b.left * scale_), static_cast<HPDF_REAL>(height_ - b.bottom * scale_),
                            static_cast<HPDF_REAL>((b.right - b.left) * scale_),
                            static_cast<HPDF_REAL>((b.bottom - b.top) * scale_));
        HPDF_Page_Clip(page_);
        HPDF_Page_EndPath(page_);
        Text(PlaceInBox(b, unitsPerInch_));
        HPDF_Page_GRestore(page_);
    }

    void Picture(const ImageItem& i) {
        const std::string& png = i.picture->png;
        HPDF_Image image = HPDF_LoadPngImageFromMem(d_.doc, reinterpret_cast<const HPDF_BYTE*>(png.data()),
                                                    static_cast<HPDF_UINT>(png.size()));
        d_.Check("loading a picture");
        HPDF_Page_DrawImage(page_, image, static_cast<HPDF_REAL>(i.x * scale_),
                            static_cast<HPDF_REAL>(height_ - (i.y + i.height) * scale_),
                            static_cast<HPDF_REAL>(i.width * scale_), static_cast<HPDF_REAL>(i.height * scale_));
    }

    void Box(double x, double y, double w, double h, double gray) {
        HPDF_Page_SetGrayFill(page_, static_cast<HPDF_REAL>(gray));
        HPDF_Page_Rectangle(page_, static_cast<HPDF_REAL>(x * scale_),
                            static_cast<HPDF_REAL>(height_ - (y + h) * scale_), static_cast<HPDF_REAL>(w * scale_),
                            static_cast<HPDF_REAL>(h * scale_));
        HPDF_Page_Fill(page_);
    }

    Document& d_;
    HPDF_Page page_;
    double unitsPerInch_, scale_, height_;
};

}  // namespace

std::string RenderPdf(const PagePlan& plan) {
    Document d;
    if (!d.doc) throw CanvasError("PDF: libharu cannot make a document");
    HPDF_SetCompressionMode(d.doc, HPDF_COMP_ALL);
    d.Check("compression");
    for (const Page& page : plan.pages()) {
        const double across = page.landscape ? plan.heightInches() : plan.widthInches();
        const double down = page.landscape ? plan.widthInches() : plan.heightInches();
        const double width = across * 72, height = down * 72;
        HPDF_Page p = HPDF_AddPage(d.doc);
        d.Check("a new page");
        HPDF_Page_SetWidth(p, static_cast<HPDF_REAL>(width));
        HPDF_Page_SetHeight(p, static_cast<HPDF_REAL>(height));
        d.Check("the page size");
        PdfPainter painter(d, p, plan.unitsPerInch(), height);
        if (page.face >= 0) painter.Pictures(plan.faces()[page.face]);
        painter.Pictures(page);
        if (page.face >= 0) painter.Items(plan.faces()[page.face]);
        painter.Items(page);
    }
    HPDF_SaveToStream(d.doc);
    d.Check("saving");
    std::string bytes(HPDF_GetStreamSize(d.doc), '\0');
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    HPDF_STATUS read = HPDF_ReadFromStream(d.doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    // The whole stream is read at once; libharu answers "end of stream" for that.
    if (read != HPDF_OK && read != HPDF_STREAM_EOF) d.Check("reading the document back");
    bytes.resize(size);
    return bytes;
}

}  // namespace vosk::forms
