// The PDF back end of the page canvas, through libharu. libharu reports a failure through its
// error handler and the failing call's result; the handler only notes it (no exception may cross
// the C library) and each step checks the document's error before going on.
//
// A repeated run of a page is drawn once into a form XObject and placed on every page that has
// it. libharu 2.3.0 has no call that makes a form XObject, so it is built from the library's
// object layer (its installed object and page headers): a stream dictionary of the document,
// drawn into by pointing the page's content stream at it while the run's items are drawn, with
// the fonts the run used in its own resources. The run's operators are the very bytes the page
// would have held, so the form draws what the page drew.
//
// libharu keeps a page's content stream as written until the document is saved and compresses
// it then; a long document would hold every page uncompressed. So a page's content is
// compressed as soon as the page is drawn, kept so, and written as it stands with its filter
// named (the same layer's stream and its dictionary's write hook).
#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/print/Canvas.h"

namespace vosk::forms {

namespace {

void NoteError(HPDF_STATUS, HPDF_STATUS, void*) {}

struct Document {
    HPDF_Doc doc = HPDF_New(NoteError, nullptr);
    // Each picture is loaded into the document once, however many pages draw it; the picture is
    // kept with its image so that its address stands for it as long as the document does.
    std::map<const Picture*, std::pair<std::shared_ptr<const Picture>, HPDF_Image>> images;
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

    void Items(const Layer& layer) { Items(layer.items(), 0, layer.items().size()); }

    // The items from `first` up to `end` (pictures are drawn by Pictures).
    void Items(const std::vector<Item>& items, std::size_t first, std::size_t end) {
        for (std::size_t at = first; at < end; ++at) {
            const Item& item = items[at];
            if (auto* t = std::get_if<TextItem>(&item)) Text(*t);
            if (auto* b = std::get_if<BoxTextItem>(&item)) ClippedText(*b);
            if (auto* r = std::get_if<RuleItem>(&item))
                for (const RuleItem& piece : RulePieces(*r, unitsPerInch_)) Box(piece.x, piece.y, piece.width, piece.height, 0.0);
            if (auto* s = std::get_if<ShadeItem>(&item)) Box(s->x, s->y, s->width, s->height, 1.0 - s->percent / 100.0);
            d_.Check("drawing");
        }
    }

    // The fonts the texts drawn so far used, each once, in the order first used.
    const std::vector<HPDF_Font>& fontsUsed() const { return fonts_; }

private:
    void Text(const TextItem& t) {
        HPDF_Font font = HPDF_GetFont(d_.doc, Base14FontName(t.font).c_str(), "WinAnsiEncoding");
        d_.Check("a font");
        if (std::find(fonts_.begin(), fonts_.end(), font) == fonts_.end()) fonts_.push_back(font);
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
        auto known = d_.images.find(i.picture.get());
        if (known == d_.images.end()) {
            const std::string& png = i.picture->png;
            HPDF_Image loaded = HPDF_LoadPngImageFromMem(d_.doc, reinterpret_cast<const HPDF_BYTE*>(png.data()),
                                                         static_cast<HPDF_UINT>(png.size()));
            d_.Check("loading a picture");
            known = d_.images.emplace(i.picture.get(), std::make_pair(i.picture, loaded)).first;
        }
        HPDF_Image image = known->second.second;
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
    std::vector<HPDF_Font> fonts_;
};

// A hash of a run's items, so that runs of equal content are found quickly; equal runs always
// hash alike (a zero's sign aside, which only costs a second copy of the run).
class RunHash {
public:
    void Bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h_ = (h_ ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void Value(const T& v) {
        Bytes(&v, sizeof v);
    }
    void Text(const std::string& t) {
        Value(t.size());
        Bytes(t.data(), t.size());
    }
    void Font(const forms::Font& f) {
        Text(f.name);
        Value(f.size);
        Value(f.bold);
    }
    void Item(const forms::Item& item) {
        Value(item.index());
        if (auto* t = std::get_if<TextItem>(&item)) {
            Value(t->x), Value(t->y), Text(t->text), Font(t->font), Value(t->rotation);
        } else if (auto* b = std::get_if<BoxTextItem>(&item)) {
            Value(b->left), Value(b->top), Value(b->right), Value(b->bottom), Value(b->align), Text(b->text), Font(b->font);
        } else if (auto* r = std::get_if<RuleItem>(&item)) {
            Value(r->x), Value(r->y), Value(r->width), Value(r->height), Value(r->style);
        } else if (auto* s = std::get_if<ShadeItem>(&item)) {
            Value(s->x), Value(s->y), Value(s->width), Value(s->height), Value(s->percent);
        } else if (auto* i = std::get_if<ImageItem>(&item)) {
            Value(i->x), Value(i->y), Value(i->width), Value(i->height), Value(i->picture.get());
        } else if (auto* p = std::get_if<PrinterItem>(&item)) {
            Text(p->bytes);
        }
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 14695981039346656037ull;
};

// Names the filter of a content stream compressed already: libharu writes its stream as it stands.
HPDF_STATUS NameFlateFilter(HPDF_Dict, HPDF_Stream stream) { return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012"); }

// Compresses the finished page's content stream now, in place of the library doing it on saving.
void PackContent(Document& d, HPDF_Page page) {
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    HPDF_Dict contents = attr->contents;
    HPDF_Stream raw = contents->stream;
    std::string plain(HPDF_Stream_Size(raw), '\0');
    HPDF_UINT size = static_cast<HPDF_UINT>(plain.size());
    if (HPDF_Stream_Seek(raw, 0, HPDF_SEEK_SET) != HPDF_OK) d.Check("compressing a page");
    const HPDF_STATUS read = HPDF_Stream_Read(raw, reinterpret_cast<HPDF_BYTE*>(plain.data()), &size);
    if ((read != HPDF_OK && read != HPDF_STREAM_EOF) || size != plain.size()) {
        HPDF_ResetError(d.doc);
        throw CanvasError("PDF: a page's content could not be read back to be compressed");
    }
    uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(plain.data()),
                  static_cast<uLong>(plain.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw CanvasError("PDF: a page's content could not be compressed");
    HPDF_Stream kept = HPDF_MemStream_New(page->mmgr, static_cast<HPDF_UINT>(std::max<uLongf>(packedSize, 1)));
    if (!kept || HPDF_Stream_Write(kept, reinterpret_cast<const HPDF_BYTE*>(packed.data()),
                                   static_cast<HPDF_UINT>(packedSize)) != HPDF_OK) {
        if (kept) HPDF_Stream_Free(kept);
        d.Check("compressing a page");
        throw CanvasError("PDF: a page's compressed content could not be kept");
    }
    contents->stream = kept;
    attr->stream = kept;  // the page is whole: nothing more is drawn on it
    HPDF_Stream_Free(raw);
    contents->filter = HPDF_STREAM_FILTER_NONE;
    contents->write_fn = NameFlateFilter;
}

}  // namespace

struct PdfWriter::State {
    Document d;
    std::size_t pages = 0;
    bool closed = false;
    // A repeated run drawn once: its items (to tell an equal run from one that only hashes
    // alike), the page size and units it was drawn for, and its form.
    struct Form {
        std::vector<Item> items;
        double width = 0, height = 0, unitsPerInch = 0;
        HPDF_Dict xobject = nullptr;
    };
    std::vector<Form> forms;
    std::unordered_multimap<std::uint64_t, std::size_t> formsByHash;

    // The form holding the run of `items` (its pictures aside), drawn on `page` the first time.
    HPDF_Dict FormFor(HPDF_Page page, const std::vector<Item>& items, const RepeatedRun& run,
                      double unitsPerInch, double width, double height) {
        const auto begin = items.begin() + static_cast<std::ptrdiff_t>(run.first);
        const auto end = begin + static_cast<std::ptrdiff_t>(run.count);
        RunHash hash;
        hash.Value(width), hash.Value(height), hash.Value(unitsPerInch);
        for (auto it = begin; it != end; ++it) hash.Item(*it);
        auto [from, to] = formsByHash.equal_range(hash.value());
        for (auto it = from; it != to; ++it) {
            const Form& f = forms[it->second];
            if (f.width == width && f.height == height && f.unitsPerInch == unitsPerInch && std::equal(begin, end, f.items.begin(), f.items.end()))
                return f.xobject;
        }
        HPDF_Dict xobject = NewForm(width, height);
        DrawInto(xobject, page, items, run, unitsPerInch, height);
        d.Check("a form");
        Form f;
        f.items.assign(begin, end);
        f.width = width;
        f.height = height;
        f.unitsPerInch = unitsPerInch;
        f.xobject = xobject;
        forms.push_back(std::move(f));
        formsByHash.emplace(hash.value(), forms.size() - 1);
        return xobject;
    }

    // The run's items drawn by a painter of `page` into the form's stream: the page's content
    // stream and graphics state stand aside while it is, and the run starts from the state a
    // form starts from, so the library writes every operator the run needs into it and nothing
    // of it is taken as the page's own. The fonts the run used go into the form's resources
    // under the names the page gave them, which its operators use.
    void DrawInto(HPDF_Dict xobject, HPDF_Page page, const std::vector<Item>& items, const RepeatedRun& run,
                  double unitsPerInch, double height) {
        auto* attr = static_cast<HPDF_PageAttr>(page->attr);
        HPDF_Stream pageStream = attr->stream;
        HPDF_GState pageState = attr->gstate;
        attr->stream = xobject->stream;
        attr->gstate = HPDF_GState_New(page->mmgr, nullptr);
        auto putBack = [&] {
            while (attr->gstate && attr->gstate != pageState) attr->gstate = HPDF_GState_Free(page->mmgr, attr->gstate);
            attr->gstate = pageState;
            attr->stream = pageStream;
        };
        PdfPainter painter(d, page, unitsPerInch, height);
        try {
            if (!attr->gstate) d.Check("a form");
            painter.Items(items, run.first, run.first + run.count);
        } catch (...) {
            putBack();
            throw;
        }
        putBack();
        HPDF_Dict resources = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(xobject, "Resources", HPDF_OCLASS_DICT));
        HPDF_Dict fonts = HPDF_Dict_New(d.doc->mmgr);
        if (!resources || !fonts || HPDF_Dict_Add(resources, "Font", fonts) != HPDF_OK) d.Check("a form's fonts");
        for (HPDF_Font font : painter.fontsUsed()) {
            const char* name = HPDF_Page_GetLocalFontName(page, font);
            if (!name || HPDF_Dict_Add(fonts, name, font) != HPDF_OK) d.Check("a form's fonts");
        }
    }

    // An empty form XObject of the page's size, its stream compressed.
    HPDF_Dict NewForm(double width, double height) {
        HPDF_MMgr mmgr = d.doc->mmgr;
        HPDF_Dict xobject = HPDF_DictStream_New(mmgr, d.doc->xref);
        if (!xobject) d.Check("a form");
        xobject->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
        xobject->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
        HPDF_STATUS ret = HPDF_Dict_AddName(xobject, "Type", "XObject");
        ret += HPDF_Dict_AddName(xobject, "Subtype", "Form");
        HPDF_Box box{0, 0, static_cast<HPDF_REAL>(width), static_cast<HPDF_REAL>(height)};
        ret += HPDF_Dict_Add(xobject, "BBox", HPDF_Box_Array_New(mmgr, box));
        HPDF_Dict resources = HPDF_Dict_New(mmgr);
        ret += HPDF_Dict_Add(xobject, "Resources", resources);
        if (ret != HPDF_OK) d.Check("a form");
        return xobject;
    }
};

PdfWriter::PdfWriter() : state_(std::make_unique<State>()) {
    if (!state_->d.doc) throw CanvasError("PDF: libharu cannot make a document");
    HPDF_SetCompressionMode(state_->d.doc, HPDF_COMP_ALL);
    state_->d.Check("compression");
}

PdfWriter::~PdfWriter() = default;

std::size_t PdfWriter::pages() const { return state_->pages; }

void PdfWriter::AddPage(const PagePlan& plan, const Page& page) {
    State& s = *state_;
    if (s.closed) throw CanvasError("PDF: the document is finished or failed; it takes no more pages");
    s.closed = true;  // open again once the page is whole
    Document& d = s.d;
    const double across = page.landscape ? plan.heightInches() : plan.widthInches();
    const double down = page.landscape ? plan.widthInches() : plan.heightInches();
    const double width = across * 72, height = down * 72;
    HPDF_Page p = HPDF_AddPage(d.doc);
    d.Check("a new page");
    HPDF_Page_SetWidth(p, static_cast<HPDF_REAL>(width));
    HPDF_Page_SetHeight(p, static_cast<HPDF_REAL>(height));
    d.Check("the page size");
    PdfPainter painter(d, p, plan.unitsPerInch(), height);
    const Layer* face = page.face >= 0 ? &plan.faces().at(static_cast<std::size_t>(page.face)) : nullptr;
    if (face) painter.Pictures(*face);
    painter.Pictures(page);
    if (face) painter.Items(*face);
    const std::vector<Item>& items = page.items();
    std::size_t at = 0;
    for (const RepeatedRun& run : page.repeated()) {
        painter.Items(items, at, run.first);
        HPDF_Dict form = s.FormFor(p, items, run, plan.unitsPerInch(), width, height);
        HPDF_Page_ExecuteXObject(p, form);
        d.Check("placing a form");
        at = run.first + run.count;
    }
    painter.Items(items, at, items.size());
    PackContent(d, p);
    ++s.pages;
    s.closed = false;
}

std::string PdfWriter::Finish() {
    State& s = *state_;
    if (s.closed) throw CanvasError("PDF: the document is finished or failed");
    s.closed = true;
    Document& d = s.d;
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

std::string RenderPdf(const PagePlan& plan) {
    PdfWriter writer;
    for (const Page& page : plan.pages()) writer.AddPage(plan, page);
    return writer.Finish();
}

}  // namespace vosk::forms
