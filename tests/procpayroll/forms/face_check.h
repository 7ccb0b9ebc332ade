// Whether the values of a page stand inside the boxes of the face drawn with them: no rule of the
// face runs through a value's letters, no caption of the face touches them, and each value has a
// rule of the face above it, below it, left and right of it.
//
// A text's letters are taken from its first to its last letter that is not a blank (a text in a
// rectangle clipped to it), from the height of the font's capitals above its baseline to its
// descent below; a rule or a caption may come within `slack` (a letter's side bearing) of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/print/Canvas.h"

namespace vosk::test {

struct Ink {
    double left = 0, top = 0, right = 0, bottom = 0;
    std::string text;
};

// The height of the capitals of the fonts the canvas stands for, in thousandths of the size.
inline double CapHeight(const forms::Font& font) {
    const std::string name = forms::Base14FontName(font);
    if (name.rfind("Courier", 0) == 0) return 562;
    if (name.rfind("Helvetica", 0) == 0) return 718;
    return 662;
}

// The top of the font's box above its baseline, in thousandths of the size: a text in a rectangle
// may stand with its baseline this far below the rectangle's top instead of its ascent (the cell
// of a printer's font), so its letters are looked for between the two.
inline double CellAscent(const forms::Font& font) {
    const std::string name = forms::Base14FontName(font);
    if (name == "Courier") return 805;
    if (name == "Courier-Bold") return 801;
    if (name == "Helvetica") return 931;
    if (name == "Helvetica-Bold") return 962;
    return 935;
}

// Whether a word has a letter that reaches below the baseline.
inline bool Descends(const std::string& word) {
    return word.find_first_of("gjpqyQ,;()[]{}|@$_") != std::string::npos;
}

// The letters of a text at (x, baseline): the whole text's, then each word's.
inline std::vector<Ink> InkOfText(double x, double baseline, const std::string& text, const forms::Font& font,
                                  double unitsPerInch, double clipRight = 1e9) {
    std::vector<Ink> inks;
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return inks;
    const double scale = unitsPerInch / 72.0;
    auto span = [&](std::size_t from, std::size_t to) {  // the letters from `from` to before `to`
        Ink ink;
        ink.left = x + forms::TextWidth(font, text.substr(0, from)) * scale;
        ink.right = std::min(clipRight, x + forms::TextWidth(font, text.substr(0, to)) * scale);
        ink.top = baseline - CapHeight(font) / 1000 * font.size * scale;
        ink.text = text.substr(from, to - from);
        ink.bottom = baseline + (Descends(ink.text) ? forms::FontDescent(font) * scale : 0);
        if (ink.right > ink.left) inks.push_back(ink);
    };
    span(first, text.find_last_not_of(' ') + 1);
    if (inks.empty()) return inks;
    for (std::size_t at = first; at != std::string::npos;) {
        const std::size_t end = text.find(' ', at);
        span(at, end == std::string::npos ? text.size() : end);
        at = end == std::string::npos ? end : text.find_first_not_of(' ', end);
    }
    return inks;
}

// The letters of a text item of a plan: the whole text's, then each word's; none for a blank text.
// With `cell` a text in a rectangle stands with its baseline the font's cell ascent below the
// rectangle's top rather than where the canvas places it.
inline std::vector<Ink> InkOf(const forms::Item& item, double unitsPerInch, bool cell = false) {
    if (const auto* b = std::get_if<forms::BoxTextItem>(&item)) {
        const forms::TextItem placed = forms::PlaceInBox(*b, unitsPerInch);
        const double baseline =
            cell ? b->top + CellAscent(b->font) / 1000 * b->font.size * unitsPerInch / 72.0 : placed.y;
        return InkOfText(placed.x, baseline, b->text, b->font, unitsPerInch, b->right);
    }
    if (const auto* t = std::get_if<forms::TextItem>(&item))
        return InkOfText(t->x, t->y, t->text, t->font, unitsPerInch);
    return {};
}

// The items of a page's face: those of its repeated runs.
inline std::vector<forms::Item> FaceItems(const forms::Page& page) {
    std::vector<forms::Item> face;
    for (const forms::RepeatedRun& run : page.repeated())
        for (std::size_t i = run.first; i < run.first + run.count; ++i) face.push_back(page.items()[i]);
    return face;
}

inline std::vector<forms::Item> ValueItems(const forms::Page& page) {
    std::vector<bool> inFace(page.items().size());
    for (const forms::RepeatedRun& run : page.repeated())
        for (std::size_t i = run.first; i < run.first + run.count; ++i) inFace[i] = true;
    std::vector<forms::Item> values;
    for (std::size_t i = 0; i < page.items().size(); ++i)
        if (!inFace[i]) values.push_back(page.items()[i]);
    return values;
}

// Each value that a rule of `face` crosses, that a text of `face` touches, or that is not boxed in
// by its rules on every side; `exempt` names values that stand outside the boxes on purpose (a
// year or a legend in the margin of a sheet).
inline std::vector<std::string> ValuesOutsideTheirBoxes(
    const std::vector<forms::Item>& values, const std::vector<forms::Item>& face, double unitsPerInch,
    const std::function<bool(const std::string&)>& exempt = {}, double slack = 0.005) {
    std::vector<std::string> faults;
    for (bool cell : {false, true}) {
        const std::string placing = cell ? "(in a printer's cell) " : "";
        const double give = slack * unitsPerInch;
        std::vector<forms::RuleItem> rules;
        std::vector<Ink> captions;  // each word of the face's texts
        for (const forms::Item& item : face) {
            if (const auto* r = std::get_if<forms::RuleItem>(&item)) rules.push_back(*r);
            std::vector<Ink> inks = InkOf(item, unitsPerInch, cell);
            if (inks.size() > 1) captions.insert(captions.end(), inks.begin() + 1, inks.end());
        }
        auto overlaps = [&](double a0, double a1, double b0, double b1) {
            return a0 + give < b1 && b0 + give < a1;
        };
        auto box = [&](const Ink& i) {
            std::ostringstream where;
            where << placing << "\"" << i.text << "\" (" << i.left << ", " << i.top << ")-(" << i.right
                  << ", " << i.bottom << ")";
            return where.str();
        };
        for (const forms::Item& item : values) {
            std::vector<Ink> inks = InkOf(item, unitsPerInch, cell);
            if (inks.empty() || (exempt && exempt(inks[0].text))) continue;
            const Ink& whole = inks[0];
            bool above = false, below = false, left = false, right = false;
            for (const forms::RuleItem& r : rules) {
                const double r0x = r.x, r1x = r.x + r.width, r0y = r.y, r1y = r.y + r.height;
                for (std::size_t w = 1; w < inks.size(); ++w)
                    if (overlaps(inks[w].left, inks[w].right, r0x, r1x) &&
                        overlaps(inks[w].top, inks[w].bottom, r0y, r1y)) {
                        std::ostringstream rule;
                        rule << " of " << box(whole) << " is crossed by the rule (" << r0x << ", " << r0y
                             << ")-(" << r1x << ", " << r1y << ")";
                        faults.push_back(box(inks[w]) + rule.str());
                    }
                const bool horizontal = r.width >= r.height;
                if (horizontal && r0x <= whole.left + give && r1x >= whole.right - give) {
                    above |= r1y <= whole.top + give;
                    below |= r0y >= whole.bottom - give;
                }
                if (!horizontal && r0y <= whole.top + give && r1y >= whole.bottom - give) {
                    left |= r1x <= whole.left + give;
                    right |= r0x >= whole.right - give;
                }
            }
            for (std::size_t w = 1; w < inks.size(); ++w)
                for (const Ink& c : captions)
                    if (overlaps(inks[w].left, inks[w].right, c.left, c.right) &&
                        overlaps(inks[w].top, inks[w].bottom, c.top, c.bottom))
                        faults.push_back(box(inks[w]) + " of " + box(whole) + " touches the face's \"" +
                                         c.text + "\"");
            if (!(above && below && left && right))
                faults.push_back(box(whole) + " is not boxed in:" + (above ? "" : " nothing above") +
                                 (below ? "" : " nothing below") + (left ? "" : " nothing left") +
                                 (right ? "" : " nothing right"));
        }
    }
    return faults;
}

inline std::vector<std::string> ValuesOutsideTheirBoxes(
    const forms::Page& page, double unitsPerInch,
    const std::function<bool(const std::string&)>& exempt = {}) {
    return ValuesOutsideTheirBoxes(ValueItems(page), FaceItems(page), unitsPerInch, exempt);
}

// Each word of a face's texts that a rule of the face runs through.
inline std::vector<std::string> FaceTextsCrossed(const std::vector<forms::Item>& face, double unitsPerInch,
                                                 double slack = 0.005) {
    const double give = slack * unitsPerInch;
    std::vector<std::string> faults;
    for (bool cell : {false, true})
        for (const forms::Item& item : face) {
            std::vector<Ink> inks = InkOf(item, unitsPerInch, cell);
            for (std::size_t w = 1; w < inks.size(); ++w)
                for (const forms::Item& other : face)
                    if (const auto* r = std::get_if<forms::RuleItem>(&other)) {
                        const Ink& i = inks[w];
                        if (i.left + give < r->x + r->width && r->x + give < i.right &&
                            i.top + give < r->y + r->height && r->y + give < i.bottom) {
                            std::ostringstream f;
                            f << (cell ? "(in a printer's cell) " : "") << "\"" << i.text << "\" of \""
                              << inks[0].text << "\" (" << i.left << ", " << i.top << ")-(" << i.right << ", "
                              << i.bottom << ") is crossed by the rule (" << r->x << ", " << r->y << ")-("
                              << r->x + r->width << ", " << r->y + r->height << ")";
                            faults.push_back(f.str());
                        }
                    }
        }
    return faults;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

}  // namespace vosk::test

#include "tests/procpayroll/forms/pdf_reader.h"

namespace vosk::test {

// A Windows-1252 text as pdftotext writes it, in UTF-8.
inline std::string Utf8(const std::string& text) {
    static const unsigned short kHigh[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                             0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                             0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                             0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    std::string out;
    for (unsigned char c : text) {
        unsigned code = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Each text of the plan's pages that pdftotext does not find in `pdf` where the plan put it: its
// first word, its left end and its baseline within a point.
inline std::vector<std::string> TextsNotReadBackInPlace(const forms::PagePlan& plan, const std::string& pdf) {
    const std::vector<PdfWord> words = PdfWords(pdf);
    const double units = plan.unitsPerInch();
    std::vector<std::string> faults;
    for (std::size_t n = 0; n < plan.pages().size(); ++n)
        for (const forms::Item& item : plan.pages()[n].items()) {
            const auto* b = std::get_if<forms::BoxTextItem>(&item);
            if (!b) continue;
            const forms::TextItem placed = forms::PlaceInBox(*b, units);
            const std::size_t first = placed.text.find_first_not_of(' ');
            if (first == std::string::npos) continue;
            const std::size_t end = placed.text.find(' ', first);
            const std::string word =
                Utf8(placed.text.substr(first, end == std::string::npos ? end : end - first));
            const double x =
                (placed.x * 72 / units) + forms::TextWidth(b->font, placed.text.substr(0, first));
            const double baseline = placed.y * 72 / units;
            bool found = false;
            for (const PdfWord& w : words)
                found |= w.page == static_cast<int>(n) + 1 && w.text.rfind(word, 0) == 0 &&
                         std::abs(w.xMin - x) < 1 &&
                         std::abs(w.yMax - forms::FontDescent(b->font) - baseline) < 1;
            if (!found) {
                std::ostringstream f;
                f << "page " << n + 1 << ": \"" << word << "\" at " << x << ", " << baseline << " pt";
                faults.push_back(f.str());
            }
        }
    return faults;
}

// What a picture of a page shows of its face and values: each rule of the face with no ink at its
// middle, each value with no ink within its letters.
inline std::vector<std::string> InkMissing(const forms::Page& page, double unitsPerInch,
                                           const GreyPicture& picture) {
    const double toThousandths = 1000 / unitsPerInch;
    std::vector<std::string> faults;
    for (const forms::Item& item : FaceItems(page))
        if (const auto* r = std::get_if<forms::RuleItem>(&item)) {
            if (r->style != forms::RuleStyle::Solid) continue;
            const double cx = (r->x + r->width / 2) * toThousandths,
                         cy = (r->y + r->height / 2) * toThousandths;
            // A thin rule is a pixel or two of grey at the picture's density.
            if (cx < 6 || cy < 6) continue;  // off the paper
            if (picture.DarkestIn(cx - 6, cy - 6, cx + 6, cy + 6) > 192) {
                std::ostringstream f;
                f << "no ink on the rule at (" << cx << ", " << cy << ")";
                faults.push_back(f.str());
            }
        }
    for (const forms::Item& item : ValueItems(page)) {
        std::vector<Ink> inks = InkOf(item, unitsPerInch);
        if (inks.empty()) continue;
        const Ink& i = inks[0];
        if (i.left < 0 || i.top < 0) continue;  // a text in the sheet's margin above its first form
        if (picture.DarkestIn(i.left * toThousandths, i.top * toThousandths, i.right * toThousandths,
                              i.bottom * toThousandths + 10) > 128)
            faults.push_back("no ink in the box of \"" + i.text + "\"");
    }
    return faults;
}

}  // namespace vosk::test
