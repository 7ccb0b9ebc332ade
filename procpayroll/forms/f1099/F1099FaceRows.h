// The builders of the drawn 1099 faces' rows (W2FaceRow of the W-2 page engine), in 1/600 inch
// from the form's corner: rules, check boxes, grey cells and texts placed by the left (or right)
// edge and the top of their box within a group of text offset (nudge, 80).
#pragma once

#include <cstdint>

#include "procpayroll/forms/w2/W2Tables.h"

namespace vosk::f1099::facerows {

using vosk::w2forms::FaceKind;
using vosk::w2forms::W2FaceRow;
using vosk::w2forms::W2Font;

inline constexpr const char* kArial = "Arial";

constexpr W2FaceRow Line(int x1, int y1, int x2, int y2) {
    W2FaceRow r;
    r.kind = FaceKind::Rule;
    r.x1 = static_cast<std::int16_t>(x1), r.y1 = static_cast<std::int16_t>(y1);
    r.x2 = static_cast<std::int16_t>(x2), r.y2 = static_cast<std::int16_t>(y2);
    r.pen = 5;
    return r;
}
constexpr W2FaceRow H(int y, int x1, int x2) { return Line(x1, y, x2, y); }
constexpr W2FaceRow V(int x, int y1, int y2) { return Line(x, y1, x, y2); }
constexpr W2FaceRow Dashed(W2FaceRow r) {
    r.style = 1;
    r.pen = 1;
    return r;
}
constexpr W2FaceRow Dotted(W2FaceRow r) {
    r.style = 2;
    r.pen = 1;
    return r;
}
// A check box centred on (x, y): 66 units a side, lines 5 wide.
constexpr W2FaceRow Check(int x, int y) {
    W2FaceRow r;
    r.kind = FaceKind::Square;
    r.x1 = static_cast<std::int16_t>(x), r.y1 = static_cast<std::int16_t>(y);
    r.x2 = 33;
    r.pen = 5;
    return r;
}
// A grey cell: the box shrunk by 5 units on every side, light grey (192 of 255).
constexpr W2FaceRow Grey(int x1, int y1, int x2, int y2) {
    W2FaceRow r;
    r.kind = FaceKind::Shade;
    r.x1 = static_cast<std::int16_t>(x1 + 5), r.y1 = static_cast<std::int16_t>(y1 + 5);
    r.x2 = static_cast<std::int16_t>(x2 - 5), r.y2 = static_cast<std::int16_t>(y2 - 5);
    r.pen = 25;
    return r;
}
// A text with its box's left edge at `left` and top at `top`, in the group of text offset
// (nudge, 80); `cells` wide, left-aligned.
constexpr W2FaceRow Text(int left, int top, const char* text, int size, bool bold, int nudge, int cells = 60) {
    W2FaceRow r;
    r.kind = FaceKind::Text;
    r.x1 = static_cast<std::int16_t>(left - nudge), r.y1 = static_cast<std::int16_t>(top);
    r.nudgeX = static_cast<std::int16_t>(nudge), r.nudgeY = 80;
    r.text = text;
    r.font = W2Font{kArial, static_cast<std::int8_t>(size), bold};
    r.boxWidth = static_cast<std::int16_t>(cells);
    r.align = 'L';
    return r;
}
// A text right-aligned in `cells` cells with its box's right edge at `right`.
constexpr W2FaceRow Right(int right, int top, const char* text, int size, bool bold, int nudge, int cells) {
    W2FaceRow r = Text(right - 63 * cells, top, text, size, bold, nudge, cells);
    r.align = 'R';
    return r;
}
constexpr W2FaceRow Opaque(W2FaceRow r) {
    r.opaque = true;
    return r;
}
constexpr W2FaceRow WithYear(W2FaceRow r) {
    r.yearText = true;
    return r;
}

// Text offsets of the groups.
inline constexpr int kLeftCaption = 30, kTitle = 0, kBoxCaption = 100, kNumber = 15;

}  // namespace vosk::f1099::facerows
