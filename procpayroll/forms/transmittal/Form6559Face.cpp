// The faces of the Form 6559 transmitter report drawn where the site has no overlay of the blank
// form: the first page (the transmitter, the contact, the submittal and two employer blocks) and
// the continuation page (the transmitter and four blocks), as tables of face rows in printer dots
// (300 an inch) from the paper's corner, laid round the places the report's values are printed at.
//
// A value at a report position (x, y) stands with its baseline at (x / 2 + 85, y / 2 - 100) dots;
// the printed "19" of the tax year is the one the report's "XX" marks strike out for years from
// 2000, with "20" and the year's digits printed above it.
#include "procpayroll/forms/transmittal/Form6559Face.h"

#include "procpayroll/forms/w2/FaceRows.h"

namespace vosk::forms {

namespace {

using namespace vosk::w2forms::facerows;
using vosk::w2forms::W2FaceRow;

// The canvas puts a boxed text's baseline the font's cell top (the FontBBox top of its metrics,
// which clears the marks over accented capitals) under the box's top; the rows below are laid out
// by baseline, so each text's top is its baseline less that height, in dots to the nearest dot.
constexpr int kArialCellTop = 931, kArialBoldCellTop = 962, kCourierCellTop = 805;  // thousandths of the size
constexpr int TopOf(int baseline, int size, int cellTop) { return baseline - (size * cellTop * 300 + 36000) / 72000; }

// A caption in Arial of `size` points whose baseline is `baseline`.
constexpr W2FaceRow Cap(int left, int baseline, const char* text, int size = 7) {
    return Text(left, TopOf(baseline, size, kArialCellTop), text, size, false, 0);
}
constexpr W2FaceRow Bold(int left, int baseline, const char* text, int size = 7) {
    return Text(left, TopOf(baseline, size, kArialBoldCellTop), text, size, true, 0);
}
// The form's printed "19" of the tax year in Courier 12, its baseline at `baseline`.
constexpr W2FaceRow Nineteen(int left, int baseline) {
    return Text(left, TopOf(baseline, 12, kCourierCellTop), "19", 12, false, 0, 60, "Courier New");
}
// The check box round an "X" printed with its baseline at (x, y) in Courier 12.
constexpr W2FaceRow Box(int x, int y) { return Check(x + 15, y - 14, 24); }

// The frame stands within the printer's logical page, which on letter paper runs from 75 to 2475
// dots across.
constexpr int kLeft = 80, kRight = 2470, kMiddle = 1275;

// One employer block: its frame from x0 to x1, its name's baseline at `nameY`, its text column at
// `text`, its number column's end at `numbers`; the captions of the name, the EIN, the count and
// the seven amounts, a hairline under each line of numbers, and the MQGE box.
#define EMPLOYER_BLOCK(x0, x1, text, mark, nameY)                                                          \
    H((nameY) - 75, x0, x1), H((nameY) + 795, x0, x1), V(x0, (nameY) - 75, (nameY) + 795),                  \
        V(x1, (nameY) - 75, (nameY) + 795), H((nameY) + 25, x0, x1), H((nameY) + 145, x0, x1),              \
        Cap((text) - 45, (nameY) - 51, "Employer's name", 5), Cap((mark) - 110, (nameY) - 22, "MQGE", 5),   \
        Box(mark, (nameY) - 15), Cap((text) - 45, (nameY) + 51, "Employer identification number", 5),      \
        Cap((text) - 45, (nameY) + 260, "Number of Forms W-2"),                                           \
        Cap((text) - 45, (nameY) + 310, "Social security wages"),                                         \
        Cap((text) - 45, (nameY) + 360, "Social security tips"),                                          \
        Cap((text) - 45, (nameY) + 410, "Wages, tips and other compensation"),                            \
        Cap((text) - 45, (nameY) + 460, "Federal income tax withheld"),                                   \
        Cap((text) - 45, (nameY) + 510, "Social security tax withheld"),                                  \
        Cap((text) - 45, (nameY) + 560, "Medicare wages and tips"),                                       \
        Cap((text) - 45, (nameY) + 610, "Medicare tax withheld"),                                         \
        H((nameY) + 274, (x0) + 20, (x1) - 20, 1), H((nameY) + 324, (x0) + 20, (x1) - 20, 1),   \
        H((nameY) + 374, (x0) + 20, (x1) - 20, 1), H((nameY) + 424, (x0) + 20, (x1) - 20, 1),   \
        H((nameY) + 474, (x0) + 20, (x1) - 20, 1), H((nameY) + 524, (x0) + 20, (x1) - 20, 1),   \
        H((nameY) + 574, (x0) + 20, (x1) - 20, 1), H((nameY) + 624, (x0) + 20, (x1) - 20, 1),   \
        Cap((text) - 45, (nameY) + 660, "State wages and income tax withheld (first state)", 5),          \
        H((nameY) + 724, (x0) + 20, (x1) - 20, 1), H((nameY) + 774, (x0) + 20, (x1) - 20, 1)

constexpr W2FaceRow kFirstPageRows[] = {
    // The head: the form, the tax year, the report's kind and the page number.
    Bold(kLeft, 80, "Form 6559", 10), Cap(kLeft, 118, "Social Security Administration", 6),
    Bold(480, 80, "Transmitter Report and Summary of Magnetic Media", 10),
    Cap(1640, 92, "Tax year"), Nineteen(1845, 92),
    Cap(1000, 132, "Type of report: Forms W-2"), Box(1450, 132),
    Cap(1740, 200, "Page"), Cap(1892, 200, "of"),
    // The transmitter.
    H(250, kLeft, kRight), V(kLeft, 250, 1250), V(kRight, 250, 1250),
    Cap(1790, 340, "Transmitter's EIN"),
    Cap(95, 412, "Transmitter's name and address", 6),
    Cap(1530, 775, "Telephone number"),
    H(860, kLeft, kRight),
    // The contact and the submittal.
    Cap(95, 900, "Name and address of the person to contact for correspondence", 6),
    Cap(1490, 1060, "Original submission"), Box(1777, 1060),
    Cap(1490, 1180, "Resubmission"), Box(1777, 1180),
    H(1250, kLeft, kRight),
    // The summary of the employer blocks of the file, two on this page.
    Bold(kLeft, 1740, "Summary of the employers of the file (continued on Form 6559-A)", 8),
    EMPLOYER_BLOCK(kLeft, kMiddle - 10, 135, 1185, 1865), EMPLOYER_BLOCK(kMiddle + 10, kRight, 1335, 2410, 1865),
    Cap(kLeft, 2760, "Under penalties of perjury, I declare that the information on the magnetic media and in this report is true,", 6),
    Cap(kLeft, 2800, "correct, and complete to the best of my knowledge and belief.", 6),
    Cap(kLeft, 2900, "Signature"), H(2905, 300, 1400), Cap(1450, 2900, "Title"), H(2905, 1560, 2050),
    Cap(2100, 2900, "Date"), H(2905, 2230, kRight),
};

constexpr W2FaceRow kContinuationRows[] = {
    Bold(kLeft, 80, "Form 6559-A", 10), Cap(kLeft, 118, "Social Security Administration", 6),
    Bold(480, 80, "Continuation Sheet of the Transmitter Report", 12),
    Cap(1830, 180, "Tax year"), Nineteen(2022, 180),
    Cap(2250, 77, "Page"), Cap(2275, 167, "of"),
    H(220, kLeft, kRight), V(kLeft, 220, 430), V(kRight, 220, 430), H(430, kLeft, kRight),
    Cap(95, 262, "Transmitter's name", 6), Cap(95, 300, "and address", 6),
    Cap(1790, 340, "Transmitter's EIN"),
    EMPLOYER_BLOCK(kLeft, kMiddle - 10, 135, 1185, 675), EMPLOYER_BLOCK(kMiddle + 10, kRight, 1335, 2410, 675),
    EMPLOYER_BLOCK(kLeft, kMiddle - 10, 135, 1185, 1975), EMPLOYER_BLOCK(kMiddle + 10, kRight, 1335, 2410, 1975),
};

#undef EMPLOYER_BLOCK

}  // namespace

const std::span<const W2FaceRow> kForm6559FirstFace{kFirstPageRows};
const std::span<const W2FaceRow> kForm6559ContinuationFace{kContinuationRows};

}  // namespace vosk::forms
