#include "procpayroll/quarterly/taxforms/PclFile.h"

#include <iterator>

namespace vosk::procpayroll::quarterly {

using vosk::forms::kPclLandscapeLogicalPageLeft;
using vosk::forms::kPclLogicalPageLeft;

// A fixed-pitch face of p characters an inch is Courier of 120 / p points (Courier's letters are
// six tenths of its size wide).
const PclFont kPclFonts[] = {
    // The engine's default: 10 pitch, fixed (the line-printer selection before it is replaced).
    {"\x1b(8U\x1b(s0p16.67h8.5v0s0b0T\x1b(s4101t10h10v0p0s0b8U", "Courier", 12},
    {"\x1b(s4101t10h10v0p0s0b8U", "Courier", 12},
    // The page's font after its reset: Courier, 10 pitch.
    {"\x1b(s3t10h10v0p0s0b8U", "Courier", 12},
    // The line printer: 16.67 pitch.
    {"\x1b(8U\x1b(s0p16.67h8.5v0s0b0T", "Courier", 7.2},
    // Condensed: Courier, 11 pitch.
    {"\x1b(s3t11h10v0p0s0b8U", "Courier", 10.9},
    // Soft fonts without a base-14 twin: OCR, and the two-dimensional bar-code faces XS, S, M and L
    // (as tall as their lines).
    {"\x1b(91X", "Courier", 12},
    {"\x1b(96X", "Courier", 6.96},
    {"\x1b(97X", "Courier", 7.92},
    {"\x1b(98X", "Courier", 9.84},
    {"\x1b(99X", "Courier", 11.52},
};
const std::size_t kPclFontCount = std::size(kPclFonts);

CPclFile::CPclFile() : plan_(300) { font_ = vosk::forms::Font{"Courier", 12, false}; }

double CPclFile::Left() const {
    return page_ && page_->landscape ? kPclLandscapeLogicalPageLeft : kPclLogicalPageLeft;
}

vosk::forms::Page& CPclFile::Current() {
    if (!page_) page_ = &plan_.AddPage();
    return *page_;
}

void CPclFile::Flush(vosk::forms::Page& page) {
    if (pending_.empty()) return;
    page.Printer(pending_);
    pending_.clear();
}

void CPclFile::Write(std::string_view bytes) { pending_.append(bytes); }

void CPclFile::SelectFont(std::string_view bytes) {
    Write(bytes);
    for (const PclFont& f : kPclFonts)
        if (bytes == f.bytes) font_ = vosk::forms::Font{f.name, f.size, false};
}

void CPclFile::Landscape() {
    Write("\x1b&l1O");
    Current().landscape = true;
}

void CPclFile::MoveTo(long x, long y) {
    Write("\x1b*p" + std::to_string(x) + "X\x1b*p" + std::to_string(y) + "Y");
    cursorX_ = x;
    cursorY_ = y;
}

void CPclFile::Text(long x, long y, int rotation, std::string_view text) {
    vosk::forms::Page& page = Current();
    Flush(page);
    page.Text(x + Left(), y, text, font_, rotation);
    cursorX_ = x;
    cursorY_ = y;
}

void CPclFile::Bar(double x, double y, double width, double height) {
    vosk::forms::Page& page = Current();
    Flush(page);
    // A rule through the bar's middle, as thick as the bar is wide.
    page.Rule(x + Left() + width / 2, y, x + Left() + width / 2, y + height, width);
}

void CPclFile::DefineMacroPicture(int id, std::shared_ptr<const vosk::forms::Picture> picture, bool wholePaper) {
    if (picture)
        macroPictures_[id] = MacroPicture{std::move(picture), wholePaper};
    else
        macroPictures_.erase(id);
}

void CPclFile::CallMacro(int id) {
    Write("\x1b&f" + std::to_string(id) + "Y\x1b&f3X");
    auto found = macroPictures_.find(id);
    if (found == macroPictures_.end()) return;
    vosk::forms::Page& page = Current();
    Flush(page);
    const auto& p = found->second;
    if (p.wholePaper) {
        const double across = (page.landscape ? plan_.heightInches() : plan_.widthInches()) * 300;
        const double down = (page.landscape ? plan_.widthInches() : plan_.heightInches()) * 300;
        page.Image(0, 0, across, down, p.picture);
    } else {
        page.Image(cursorX_ + Left(), cursorY_, p.picture->widthPixels * 300.0 / p.picture->pixelsPerInchX,
                   p.picture->heightPixels * 300.0 / p.picture->pixelsPerInchY, p.picture);
    }
}

void CPclFile::FormFeed() {
    Write("\f");
    Flush(Current());
    page_ = nullptr;
}

const vosk::forms::PagePlan& CPclFile::Plan() {
    if (!pending_.empty()) {
        // Bytes after the last form feed belong to the last page; with no page yet they make one.
        vosk::forms::Page& last = plan_.pages().empty() || page_ ? Current() : plan_.page(plan_.pages().size() - 1);
        Flush(last);
    }
    return plan_;
}

std::string CPclFile::Bytes() { return vosk::forms::RenderPclStream(Plan()); }

}  // namespace vosk::procpayroll::quarterly
