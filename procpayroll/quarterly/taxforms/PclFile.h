// CPclFile: a PCL print file of the tax-form engine as it is being written. Every byte the
// engine writes goes into a page plan (platform/print) in its order: printer commands
// as printer bytes, texts at the cursor, bar codes as bars, and the pictures of macros where the
// macros are called. The PCL back end writes the file's bytes from the plan (Bytes) and the PDF
// back end draws the same pages from it: each text where the printer's cursor puts it.
//
// Plan units are printer dots (300 an inch) from the paper's top-left corner; a cursor position
// is dots from the printer's logical page, which starts kPclLogicalPageLeft dots in from the
// paper's left edge (kPclLandscapeLogicalPageLeft on a landscape page). A page of the plan ends
// with its form feed; what is written after the last form feed (a margin command) stays with the
// last page.
//
// The PDF shows a text in the base-14 font of the last font selection written (a table of the
// engine's selections, kPclFonts); the soft fonts of the OCR and two-dimensional bar-code faces
// have no base-14 twin and show in Courier.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/print/Canvas.h"

namespace vosk::procpayroll::quarterly {

// A font selection the engine writes and the base-14 font its texts show in.
struct PclFont {
    const char* bytes;  // the selection command, ESC included
    const char* name;   // the canvas's font name
    double size;        // points
};
extern const PclFont kPclFonts[];
extern const std::size_t kPclFontCount;

class CPclFile {
public:
    CPclFile();

    // Printer bytes, as they stand.
    void Write(std::string_view bytes);
    // A font selection: its bytes, and the font the following texts show in (by kPclFonts; a
    // selection not in the table keeps the font before it).
    void SelectFont(std::string_view bytes);
    // ESC &l1O: this page is landscape.
    void Landscape();
    // A cursor move to (x, y) dots from the logical page (ESC *p<x>X ESC *p<y>Y).
    void MoveTo(long x, long y);
    // A text at (x, y): the cursor move, then the text between its print direction and
    // direction 0 when `rotation` is 90, 180 or 270.
    void Text(long x, long y, int rotation, std::string_view text);
    // A black bar of `width` by `height` dots whose top-left corner is at (x, y) dots.
    void Bar(double x, double y, double width, double height);
    // The picture macro `id` stands for in the PDF: at the cursor where it is called, or over
    // the whole paper for a form's face. A null picture forgets it.
    void DefineMacroPicture(int id, std::shared_ptr<const vosk::forms::Picture> picture, bool wholePaper);
    // ESC &f<id>Y ESC &f3X: the macro called at the cursor (its picture drawn there in the PDF).
    void CallMacro(int id);
    // The form feed: the page ends.
    void FormFeed();

    // The plan as written so far; bytes after the last form feed are kept with the last page.
    const vosk::forms::PagePlan& Plan();
    // The PCL bytes of the plan.
    std::string Bytes();
    std::size_t PageCount() const { return plan_.pages().size(); }

private:
    vosk::forms::Page& Current();
    void Flush(vosk::forms::Page& page);
    double Left() const;

    vosk::forms::PagePlan plan_;
    vosk::forms::Page* page_ = nullptr;  // the page being written; null after a form feed
    std::string pending_;                // printer bytes not yet put on a page
    vosk::forms::Font font_;
    long cursorX_ = 0, cursorY_ = 0;
    struct MacroPicture {
        std::shared_ptr<const vosk::forms::Picture> picture;
        bool wholePaper = false;
    };
    std::map<int, MacroPicture> macroPictures_;
};

}  // namespace vosk::procpayroll::quarterly
