// The builders of face rows (W2FaceRow) that every drawn face is written with, in its own units:
// rules solid, dashed or dotted, check boxes, grey cells, and texts placed by the left (or right)
// edge and the top of their box within a group of text offset (nudge, 80), so that the y given is
// the top of the text's box.
#pragma once

#include <cstdint>

#include "procpayroll/forms/w2/W2Tables.h"

namespace vosk::w2forms::facerows {

inline constexpr const char* kArial = "Arial";

constexpr std::int16_t S(int v) {
    return static_cast<std::int16_t>(v);
}

constexpr W2FaceRow Line(int x1, int y1, int x2, int y2, int pen = 5) {
    W2FaceRow r;
    r.kind = FaceKind::Rule;
    r.x1 = S(x1), r.y1 = S(y1), r.x2 = S(x2), r.y2 = S(y2);
    r.nx1 = r.x1, r.ny1 = r.y1, r.nx2 = r.x2, r.ny2 = r.y2;
    r.pen = S(pen);
    return r;
}
constexpr W2FaceRow H(int y, int x1, int x2, int pen = 5) {
    return Line(x1, y, x2, y, pen);
}
constexpr W2FaceRow V(int x, int y1, int y2, int pen = 5) {
    return Line(x, y1, x, y2, pen);
}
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
// A check box centred on (x, y), `half` units from its centre to each side, lines 5 wide.
constexpr W2FaceRow Check(int x, int y, int half = 33) {
    W2FaceRow r;
    r.kind = FaceKind::Square;
    r.x1 = S(x), r.y1 = S(y);
    r.x2 = S(half);
    r.pen = 5;
    return r;
}
// A grey cell: the box shrunk by 5 units on every side, `percent` grey.
constexpr W2FaceRow Grey(int x1, int y1, int x2, int y2, int percent = 25) {
    W2FaceRow r;
    r.kind = FaceKind::Shade;
    r.x1 = S(x1 + 5), r.y1 = S(y1 + 5);
    r.x2 = S(x2 - 5), r.y2 = S(y2 - 5);
    r.pen = S(percent);
    return r;
}
// A text with its box's left edge at `left` and top at `top`, in the group of text offset
// (nudge, 80); `cells` wide, left-aligned, Arial unless told.
constexpr W2FaceRow Text(int left, int top, const char* text, int size, bool bold, int nudge, int cells = 60,
                         const char* face = kArial) {
    W2FaceRow r;
    r.kind = FaceKind::Text;
    r.x1 = S(left - nudge), r.y1 = S(top);
    r.nudgeX = S(nudge), r.nudgeY = 80;
    r.text = text;
    r.font = W2Font{face, static_cast<std::int8_t>(size), bold, 0};
    r.boxWidth = S(cells);
    r.align = 'L';
    return r;
}
// A text right-aligned in `cells` cells with its box's right edge at `right`.
constexpr W2FaceRow Right(int right, int top, const char* text, int size, bool bold, int nudge, int cells) {
    W2FaceRow r = Text(right - 63 * cells, top, text, size, bold, nudge, cells);
    r.align = 'R';
    return r;
}
// A text centred in `cells` cells from `left`.
constexpr W2FaceRow Centred(int left, int top, const char* text, int size, bool bold, int cells) {
    W2FaceRow r = Text(left, top, text, size, bold, 0, cells);
    r.align = 'C';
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

}  // namespace vosk::w2forms::facerows
