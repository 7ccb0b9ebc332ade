// The W-2 pages as data: a drawn form face is a table of rules and texts (W2FaceRow), a layout a
// table of placements (W2Placement). One engine (W2Pages.cpp) runs every table; a new form is a
// new table, not new drawing code.
//
// Units are thousandths of an inch, y downwards, offsets from the form's origin.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vosk::w2forms {

// A font as the pages ask for it: face "Courier New" (values), "Arial" (captions and legends);
// size in points. In a placement a size of 0 keeps the font selected before. `narrowSize`, when
// not 0, is the size on the narrow four-up layout.
struct W2Font {
    const char* face = nullptr;
    std::int8_t size = 0;
    bool bold = false;
    std::int8_t narrowSize = 0;
};

struct W2Point {
    int x = 0, y = 0;
};

// ---- Drawn faces ----------------------------------------------------------------------------

enum class FaceKind : std::uint8_t {
    Rule,      // a line from (x1, y1) to (x2, y2), pen `pen`
    Caption,   // a caption: text nudges (150, 80) plus the group's narrow shift
    BoxLabel,  // a box letter or number: nudges (0, 80) plus the group's narrow shift
    Plain,     // a title or legend text: nudges (0, 0); narrow position (nx1, ny1)
    // Rows of faces drawn at other scales, without a narrow layout:
    Text,    // a text with its own nudges (nudgeX, nudgeY); `opaque` on a white ground; with
             // `yearText` its text is a format whose one %s is the four-digit tax year
    Shade,   // a grey cell: the rectangle (x1, y1) to (x2, y2) filled, `pen` percent grey
    Square,  // a check box: a square of side 2 * x2 centred on (x1, y1), lines of pen `pen`
};

// The column a caption or box label belongs to. On the narrow layout each group's texts move left
// with its columns: middle 133, right 223, box 12 193 (the left group stays).
enum class FaceGroup : std::uint8_t { Left, Middle, Right, Box12 };

enum class FaceWhen : std::uint8_t { Always, Reissue, NotReissue };

struct W2FaceRow {
    FaceKind kind = FaceKind::Rule;
    FaceGroup group = FaceGroup::Left;
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;      // normal layout (texts use x1, y1)
    std::int16_t nx1 = 0, ny1 = 0, nx2 = 0, ny2 = 0;  // narrow layout (rules and plain texts)
    std::int16_t pen = 0;                              // rules: pen width
    const char* text = nullptr;
    const char* narrowText = nullptr;  // texts on the narrow layout; null: `text`
    W2Font font;
    std::int16_t boxWidth = 60;  // the text box's width in characters
    char align = 'L';           // 'L', 'C' or 'R'
    std::int16_t fromYear = 0, toYear = 0;  // the years the row holds for; 0: open
    const char* copies = nullptr;           // the copy letters the row is drawn for; null: all
    FaceWhen when = FaceWhen::Always;
    std::uint8_t style = 0;              // rules: 0 solid, 1 dashed, 2 dotted
    std::int16_t nudgeX = 0, nudgeY = 0;  // Text: the text offset pair while it is drawn
    bool opaque = false;                  // Text: drawn on a white ground
    bool yearText = false;                // Text: `text` is a format of the year text

    // Builders for the tables: W2FaceRow rows read as HRule(...), Caption(...).Years(...), ...
    constexpr W2FaceRow Narrow(const char* t) const { W2FaceRow r = *this; r.narrowText = t; return r; }
    constexpr W2FaceRow NarrowAt(int x, int y) const { W2FaceRow r = *this; r.nx1 = static_cast<std::int16_t>(x); r.ny1 = static_cast<std::int16_t>(y); return r; }
    constexpr W2FaceRow Years(int from, int to) const { W2FaceRow r = *this; r.fromYear = static_cast<std::int16_t>(from); r.toYear = static_cast<std::int16_t>(to); return r; }
    constexpr W2FaceRow For(const char* c) const { W2FaceRow r = *this; r.copies = c; return r; }
    constexpr W2FaceRow If(FaceWhen w) const { W2FaceRow r = *this; r.when = w; return r; }
    constexpr W2FaceRow Pen(int p) const { W2FaceRow r = *this; r.pen = static_cast<std::int16_t>(p); return r; }
};

// A horizontal rule at `y` from `x1` to `x2` (narrow layout: `nx1` to `nx2`), pen 5.
constexpr W2FaceRow HRule(int y, int x1, int x2, int nx1, int nx2) {
    W2FaceRow r;
    r.kind = FaceKind::Rule;
    r.x1 = static_cast<std::int16_t>(x1), r.x2 = static_cast<std::int16_t>(x2);
    r.nx1 = static_cast<std::int16_t>(nx1), r.nx2 = static_cast<std::int16_t>(nx2);
    r.y1 = r.y2 = r.ny1 = r.ny2 = static_cast<std::int16_t>(y);
    r.pen = 5;
    return r;
}
// A vertical rule at `x` (narrow layout: `nx`) from `y1` to `y2`, pen 5.
constexpr W2FaceRow VRule(int x, int nx, int y1, int y2) {
    W2FaceRow r;
    r.kind = FaceKind::Rule;
    r.x1 = r.x2 = static_cast<std::int16_t>(x);
    r.nx1 = r.nx2 = static_cast<std::int16_t>(nx);
    r.y1 = r.ny1 = static_cast<std::int16_t>(y1);
    r.y2 = r.ny2 = static_cast<std::int16_t>(y2);
    r.pen = 5;
    return r;
}
// A text of the face: a caption ("Arial" 6, width 60, left), a box label ("Arial" 6 bold, width
// 2, right) or a plain text in `font`.
constexpr W2FaceRow FaceText(FaceKind kind, FaceGroup group, int x, int y, const char* text, W2Font font, int width,
                             char align) {
    W2FaceRow r;
    r.kind = kind;
    r.group = group;
    r.x1 = r.nx1 = static_cast<std::int16_t>(x);
    r.y1 = r.ny1 = static_cast<std::int16_t>(y);
    r.text = text;
    r.font = font;
    r.boxWidth = static_cast<std::int16_t>(width);
    r.align = align;
    return r;
}

// The fonts and texts the W-2 face tables are written in.
namespace facetext {
// "Courier New" in `size` points (`narrowSize` on the narrow layout where it differs).
constexpr W2Font Courier(int size, bool bold = false, int narrowSize = 0) {
    return W2Font{"Courier New", static_cast<std::int8_t>(size), bold, static_cast<std::int8_t>(narrowSize)};
}
constexpr W2Font Arial(int size, bool bold = false) { return W2Font{"Arial", static_cast<std::int8_t>(size), bold, 0}; }
constexpr W2FaceRow Caption(FaceGroup group, int dx, int dy, const char* text) {
    return FaceText(FaceKind::Caption, group, dx, dy, text, Arial(6), 60, 'L');
}
constexpr W2FaceRow Label(FaceGroup group, int dx, int dy, const char* text, int width = 2) {
    return FaceText(FaceKind::BoxLabel, group, dx, dy, text, Arial(6, true), width, 'R');
}
constexpr W2FaceRow Plain(int x, int y, const char* text, W2Font font) {
    return FaceText(FaceKind::Plain, FaceGroup::Left, x, y, text, font, 60, 'L');
}
// A rule of the copy B legend: pen 15.
constexpr W2FaceRow Heavy(W2FaceRow rule) { return rule.Pen(15).For("B"); }
}  // namespace facetext

// The four-up W-2 face drawn on plain paper around each form.
extern const std::span<const W2FaceRow> kFourUpFace;
// The faces drawn where the site has no picture of the printed form (W2FormFaces.cpp): the
// three-up W-2's, at each form's origin, the W-2c's and the Puerto Rico W-2's (the upper form of a
// sheet drawn as copy B, the lower as copy C).
extern const std::span<const W2FaceRow> kThreeUpFace;
extern const std::span<const W2FaceRow> kW2cFace;
extern const std::span<const W2FaceRow> kPuertoRicoFace;

// ---- Value layouts --------------------------------------------------------------------------

// What a placement draws. Amount fields are formatted with fmtdnz(value, width, 2); `index`
// chooses the box, line or position (from 0).
enum class W2Field : std::uint8_t {
    // Steps of a layout rather than values.
    Nudge,  // TextOffsetX, TextOffsetY = (x, y)
    Face,   // the drawn four-up face at the form's origin (DrawW2FormFace)
    BarCode,  // the company totals bar code (four-up)
    // Texts of every layout.
    Literal,  // `text` as it stands
    Year,     // the year of YearEndDate
    // CW2FormData
    TotalsTitle,  // "COMPANY TOTALS - (" + CompanyCode + ")"
    Mark,         // MarkText[index] at MarkPositions[index + 1] (x, y of the row are ignored)
    Ssn, Ein, EmployerName,
    EmployerStreet,  // EmployerAddress1 + " " + EmployerAddress2
    EmployerCity, ControlNumber, SortKey, NameLine,
    AddressLines12,  // address line 1, a blank when line 1 is not empty, line 2
    AddressLine,     // EmployeeAddressLines[index]
    Box,             // BoxAmounts[index]
    Box12Code, Box12Amount,
    Box12Line,  // PadR(code, 2) + " " + fmtdnz(amount, width, 2)
    Box13,      // Box13Marks[index]
    Box14Label, Box14Amount,
    Box14Value,  // Box14Text when the label is exactly "DI P.P.#", else the amount
    StateId, StateWages, StateTax,
    FliPlan,  // FliPlanText
    FliTax,   // fmtdnz(StateTax[index], width, 2) + " - FLI"
    LocalWages, LocalTax, Locality,
    // CW2CFormData: a pair field draws "-0-" for 0, else fmtdnz(amount, width, 2), made 10 wide
    // with blanks on the left; PairPrevious/PairCorrect take the pair named by `index`
    // (W2cPair below).
    PairPrevious, PairCorrect,
    W2cText,      // the text named by `index` (W2cText below)
    W2cBox12Code,  // Box12Lines[index].Code
    W2cBox14Previous, W2cBox14Correct,  // a box 14 line: "%s %.2f" or the "DI P.P.#" text form
    W2cMark,       // "X" when the mark named by `index` (W2cMark below) is set
    // Puerto Rico
    PrAmount,  // the amounts list's entry `index`
    PrText,    // the text named by `index` (PrText below)
    // CW2FormData, continued.
    CompanyCode,     // CompanyCode
    EmployeeIdLine,  // EmployeeId without its leading blanks
    Box12Joined,     // Box12Code + " " + fmtdnz(Box12Amount, width, 2)
};

// The W-2c pairs, as the `index` of PairPrevious and PairCorrect.
enum W2cPair : std::int8_t {
    kPairBox1 = 0,  // boxes 1 to 11: kPairBox1 + box - 1
    kPairStateWages1 = 11, kPairStateWages2, kPairStateTax1, kPairStateTax2,
    kPairLocalWages1, kPairLocalWages2, kPairLocalTax1, kPairLocalTax2,
    kPairBox12a,  // box 12 a to d: kPairBox12a + line
};

// The W-2c texts, as the `index` of W2cText.
enum W2cText : std::int8_t {
    kW2cEmployerName, kW2cEmployerAddress1, kW2cEmployerAddress2,
    kW2cEmployerCityLine,  // city, ", ", state, two blanks, ZIP
    kW2cEmployerEin, kW2cCorrectSsn, kW2cPreviousSsn, kW2cPreviousName,
    kW2cFirstName, kW2cLastName, kW2cAddress1, kW2cAddress2,
    kW2cCityLine,  // city, ", ", state, two blanks, ZIP
    kW2cStateCode1, kW2cStateCode2,
    kW2cPreviousStateId1, kW2cPreviousStateId2, kW2cCorrectStateId1, kW2cCorrectStateId2,
    kW2cLocality1, kW2cLocality2,  // first 20 characters come from the row's cut
    kW2cLegend,  // the legend of the copy letter
};

// The W-2c box 13 marks, as the `index` of W2cMark.
enum W2cMark : std::int8_t {
    kPreviousStatutory, kPreviousRetirement, kPreviousSickPay,
    kCorrectStatutory, kCorrectRetirement, kCorrectSickPay,
};

// The Puerto Rico texts, as the `index` of PrText.
enum PrText : std::int8_t {
    kPrFirstNameLine,  // first name (first 36 characters), a blank, the middle initial
    kPrSsn, kPrLastName,
    kPrAddressLine,  // address 1, a blank when it is not empty, address 2
    kPrCityLine,     // city (first 27 characters), ", ", state, two blanks, ZIP
    kPrReference,    // company code, a blank, the employee id without leading blanks
    kPrTotalsTitle,  // "COMPANY TOTALS"
    kPrCountLine,    // "Total W2's printed = %d " [+ " Online Count = %i"]
    kPrCompanyName, kPrCompanyAddress,
    kPrCompanyCityLine,  // city (first 27 characters), ", ", state, two blanks, ZIP
    kPrCompanyPhone, kPrConfirmation, kPrCompanyEin, kPrPensionStart,
    kPrStatusMarried,  // "X" when the employee's StatusColumn is 1
    kPrStatusOther,    // "X" when it is 2
};

// When a placement is drawn; `index` is the placement's.
enum class W2When : std::uint8_t {
    Always,
    MarkSet,            // both coordinates of MarkPositions[index + 1] are non-zero
    FullAddress,        // boxes e and f in their three rows
    CompactAddress,     // ForeignAddress, or a name line that holds "Total Number of W2's"
    BarCodeTotals,      // copy 'T' with PrintTotalsBarCode
    NotBarCodeTotals,
    StateOrLocalCopy,   // StateCopySet or LocalCopySet
    LongStateText,      // either state text is longer than 15 characters
    ShortStateText,
    Fli,                // state line `index` is labelled "    FLI P.P.#"
    NotFli,
    PairDiffers,        // the W-2c pair of the field differs
    Box5Shown,          // box 5 differs, or correct box 3 is 0 and correct box 7 equals it
    IdentityChanged,    // the W-2c has a previous SSN or a previous name
    Box12Differs,       // W-2c box 12 line `index`: its amounts differ
    Box14Shown,         // W-2c box 14 line `index` is shown (not on red copies)
    Box14ShownDi,       // ... and its code is exactly "DI P.P.#"
    Box14ShownOther,    // ... and its code is another
    WithEmployee,       // Puerto Rico: an employee's form
    WithoutEmployee,    // Puerto Rico: the company totals form
    FirstPosition,      // the form stands at position 0 of its sheet
    LaterPosition,
    NoFormPicture,      // the sheet carries no site's picture of the form (the drawn face stands in)
    FormPicture,        // the sheet carries the site's picture of the form
};

struct W2Placement {
    W2Field field = W2Field::Literal;
    std::int8_t index = 0;
    std::int16_t x = 0, xNarrow = 0, y = 0;  // xNarrow: x on the narrow four-up layout
    W2Font font;                             // size 0: the font selected before
    std::int8_t width = 12;                  // amounts: fmtdnz width
    std::int8_t cut = 0, cutNarrow = 0;      // at most so many characters; 0: whole
    W2When when = W2When::Always;
    const char* copies = nullptr;  // copy letters the row is drawn for ("!DT": all but D and T)
    const char* text = nullptr;    // Literal

    // Builders for the tables: Put(W2Field::Box, 1).At(2400, 250).NarrowX(2380), ...
    constexpr W2Placement At(int ax, int ay) const { W2Placement p = *this; p.x = p.xNarrow = static_cast<std::int16_t>(ax); p.y = static_cast<std::int16_t>(ay); return p; }
    constexpr W2Placement NarrowX(int nx) const { W2Placement p = *this; p.xNarrow = static_cast<std::int16_t>(nx); return p; }
    constexpr W2Placement In(W2Font f) const { W2Placement p = *this; p.font = f; return p; }
    constexpr W2Placement If(W2When w) const { W2Placement p = *this; p.when = w; return p; }
    constexpr W2Placement Width(int w) const { W2Placement p = *this; p.width = static_cast<std::int8_t>(w); return p; }
    constexpr W2Placement Cut(int c, int narrow) const { W2Placement p = *this; p.cut = static_cast<std::int8_t>(c); p.cutNarrow = static_cast<std::int8_t>(narrow); return p; }
    constexpr W2Placement Cut(int c) const { return Cut(c, c); }
    constexpr W2Placement For(const char* c) const { W2Placement p = *this; p.copies = c; return p; }
};

constexpr W2Placement Put(W2Field field, int index = 0) {
    W2Placement p;
    p.field = field;
    p.index = static_cast<std::int8_t>(index);
    return p;
}
constexpr W2Placement Literal(const char* text) {
    W2Placement p;
    p.field = W2Field::Literal;
    p.text = text;
    return p;
}
constexpr W2Placement Nudge(int x, int y) { return Put(W2Field::Nudge).At(x, y); }

// A layout: its placements in drawing order and the base origin of each form position; the face
// its Face step draws (empty: kFourUpFace).
struct W2Layout {
    std::span<const W2Placement> rows;
    std::array<W2Point, 4> origins{};
    std::span<const W2FaceRow> face{};
};

extern const W2Layout kFourUpLayout;    // four forms a letter sheet, plain paper
extern const W2Layout kThreeUpLayout;   // three forms down a pre-printed sheet
extern const W2Layout kRedCopyLayout;   // two red Copy A forms a sheet
extern const W2Layout kW2cLayout;       // one W-2c a page
extern const W2Layout kPuertoRicoLayout;  // two Puerto Rico forms a sheet
// The three-up layout's rows, for a printer that places the form on sheet origins of its own.
extern const std::span<const W2Placement> kThreeUpPlaces;

}  // namespace vosk::w2forms
