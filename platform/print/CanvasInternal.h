// What the canvas's back ends share inside the library: a base-14 font's metrics, a file written
// in place from a source that hands its bytes a block at a time, and the refusal of a page a back
// end other than its PDF cannot draw.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/print/Canvas.h"

namespace vosk::forms {

// The metrics of a base-14 font: its letters' widths (a thousandth of the size each), its ascent
// and descent, and its bounding box's top and bottom (both positive), as TextWidth, FontAscent,
// FontDescent, FontCellAscent and FontCellDescent give them for a size.
struct FontMetrics {
    std::uint32_t widths[256] = {};
    double ascent = 0, descent = 0, cellTop = 0, cellBottom = 0;
};
// The font's metrics, read once for the process; CanvasError for a font the canvas does not know.
const FontMetrics& MetricsOf(const Font& font);
// The same for a font whose Base14FontIndex is known.
const FontMetrics& MetricsOf(const Font& font, int index);

// WriteFileInPlace, the bytes given by `produce` to the writer it is handed, as many blocks as it
// likes; a CanvasError out of `produce` removes the .part file and goes on to the caller.
void WriteFileInPlaceFrom(const std::string& path,
                          const std::function<void(const std::function<void(std::string_view)>&)>& produce,
                          const std::function<void()>& beforeRename);

// A PNG read from memory by libpng: `ReadPng` its read function over a PngSource, `PngFailure`
// its error function (a longjmp to the std::jmp_buf given as its error pointer), and
// `QuietPngWarning` its warning function, which says nothing.
struct PngSource {
    const unsigned char* data;
    std::size_t size, at;
};
void ReadPng(png_structp png, png_bytep out, png_size_t count);
void QuietPngWarning(png_structp, png_const_charp);
void PngFailure(png_structp png, png_const_charp);

// CanvasError when `page` places a repeated run without its items (Page::RepeatRun).
void RefuseRunsByReference(const Page& page);

}  // namespace vosk::forms
