// The W-2 pages of the year-to-date printer as data. Where the narrow blank-paper layout differs,
// its value follows the standard one.
#include "procpayroll/forms/w2ytd/W2YtdTables.h"

namespace vosk::w2ytd {

using namespace vosk::w2forms;

namespace {

using namespace vosk::w2forms::facetext;
using F = W2Field;
using W = W2When;

// Box 14's six lines: the descriptions, then the amounts, 100 apart.
#define BOX14_LINES(dx, ax, y0, labelFont, amountFont)                                                    \
    Put(F::Box14Label, 0).At(dx, y0).In(labelFont), Put(F::Box14Label, 1).At(dx, y0 + 100),                \
        Put(F::Box14Label, 2).At(dx, y0 + 200), Put(F::Box14Label, 3).At(dx, y0 + 300),                    \
        Put(F::Box14Label, 4).At(dx, y0 + 400), Put(F::Box14Label, 5).At(dx, y0 + 500),                    \
        Put(F::Box14Amount, 0).At(ax, y0).In(amountFont).Width(8), Put(F::Box14Amount, 1).At(ax, y0 + 100).Width(8), \
        Put(F::Box14Amount, 2).At(ax, y0 + 200).Width(8), Put(F::Box14Amount, 3).At(ax, y0 + 300).Width(8),  \
        Put(F::Box14Amount, 4).At(ax, y0 + 400).Width(8), Put(F::Box14Amount, 5).At(ax, y0 + 500).Width(8)

// Blank paper: the year and the legends the face does not carry, the face of the form's year (the
// W-2 print run's own), then the values in its boxes: the social security number in box a, the
// control number (the company code and the employee's identifier) in box d. On the narrow layout
// the right-hand columns move left (the NarrowX of their rows).
constexpr W2Placement kBlankRows[] = {
    Nudge(0, 0),
    Put(F::Year).At(2800, 100).NarrowX(2550).In(Arial(16, true)),
    Put(F::TotalsTitle).At(100, 100).In(Arial(7, true)).For("T"),
    Literal("Copy D for EMPLOYER").At(100, 100).In(Arial(7, true)).For("D"),
    Literal("Copy 1 for State, City, or Local").At(100, 100).In(Arial(7, true)).For("!TD").If(W::StateOrLocalCopy),
    Put(F::Face),
    Nudge(100, 175),
    Put(F::Ssn).At(0, 365).In(Courier(10, false, 9)),  // 9 point in the narrow form's box a
    Put(F::Mark, 0).In(Courier(10)).If(W::MarkSet),
    Put(F::Mark, 1).If(W::MarkSet),
    Put(F::Mark, 2).If(W::MarkSet),
    Put(F::Ein).At(0, 625).In(Courier(10)),
    // Box c to f reach the form's right rule: 45 letters (41 on the narrow form).
    Put(F::EmployerName).At(0, 1100).Cut(45, 41),
    Put(F::EmployerStreet).At(0, 1250).Cut(45, 41),
    Put(F::EmployerCity).At(0, 1400).Cut(45, 41),
    Put(F::ControlNumber).At(0, 1750),
    Put(F::NameLine).At(0, 2100).Cut(45, 41),
    Put(F::AddressLines12).At(0, 2250).Cut(45, 41),
    Put(F::AddressLine, 2).At(0, 2400).Cut(45, 41),
    Put(F::Box, 0).At(1100, 250),
    Put(F::Box, 1).At(2400, 250).NarrowX(2380),
    Put(F::Box, 2).At(1100, 500),
    Put(F::Box, 3).At(2400, 500).NarrowX(2380),
    Put(F::Box, 4).At(1100, 750),
    Put(F::Box, 5).At(2400, 750).NarrowX(2380),
    Put(F::Box, 6).At(0, 2750),
    Put(F::Box, 7).At(1300, 2750),
    Put(F::Box, 8).At(2400, 2750).NarrowX(2380),
    Put(F::Box, 9).At(0, 3000),
    Put(F::Box, 10).At(1300, 3000),
    // Box 12: the code two wide, a blank and the amount, twelve characters as the print run's, so a
    // two-letter code keeps its amount inside the narrow form.
    Put(F::Box12Line, 0).At(2600, 3000).NarrowX(2380).Width(9),
    Put(F::Box12Line, 1).At(2600, 3250).NarrowX(2380).Width(9),
    Put(F::Box12Line, 2).At(2600, 3500).NarrowX(2380).Width(9),
    Put(F::Box12Line, 3).At(2600, 3750).NarrowX(2380).Width(9),
    BOX14_LINES(1000, 1600, 3250, Courier(8, true), Courier(8)),
    Put(F::Box13, 0).At(500, 3250).In(Courier(10)),
    Put(F::Box13, 2).At(500, 3500),
    Put(F::Box13, 3).At(500, 3750),
    Put(F::StateId, 0).At(0, 3900),
    Put(F::StateWages, 0).At(1400, 3900),
    Put(F::StateTax, 0).At(2700, 3900).NarrowX(2380),
    Put(F::StateId, 1).At(0, 4050),
    Put(F::StateWages, 1).At(1400, 4050),
    Put(F::StateTax, 1).At(2700, 4050).NarrowX(2380),
    Put(F::LocalWages, 0).At(0, 4375),
    Put(F::LocalTax, 0).At(1300, 4375),
    Put(F::LocalWages, 1).At(0, 4525),
    Put(F::LocalTax, 1).At(1300, 4525),
    Put(F::Locality, 0).At(2600, 4375).NarrowX(2334).In(Courier(8)).Cut(18, 16),
    Put(F::Locality, 1).At(2600, 4525).NarrowX(2334).Cut(18, 16),
};

// Copy A, two a sheet: the values only, without the year or a legend.
constexpr W2Placement kTwoUpRows[] = {
    Nudge(100, 150),
    Put(F::CompanyCode).At(0, 260).In(Courier(10)),
    Put(F::EmployeeIdLine).At(0, 360),
    Put(F::Mark, 0).If(W::MarkSet),
    Put(F::Mark, 1).If(W::MarkSet),
    Put(F::Ein).At(0, 625),
    Put(F::EmployerName).At(0, 1100).Cut(45),
    Put(F::EmployerStreet).At(0, 1250).Cut(45),
    Put(F::EmployerCity).At(0, 1400).Cut(45),
    Put(F::Ssn).At(0, 1975),
    Put(F::NameLine).At(0, 2300).Cut(45),
    Put(F::AddressLines12).At(0, 2600).Cut(45),
    Put(F::AddressLine, 2).At(0, 2800).Cut(45),
    Put(F::Box, 0).At(4500, 625), Put(F::Box, 1).At(6300, 625),
    Put(F::Box, 2).At(4500, 975), Put(F::Box, 3).At(6300, 975),
    Put(F::Box, 4).At(4500, 1300), Put(F::Box, 5).At(6300, 1300),
    Put(F::Box, 6).At(4500, 1625), Put(F::Box, 7).At(6300, 1625),
    Put(F::Box, 8).At(4500, 1950), Put(F::Box, 9).At(6300, 1950),
    Put(F::Box, 10).At(4500, 2300),
    Put(F::Box12Code, 0).At(5950, 2300), Put(F::Box12Code, 1).At(5950, 2600),
    Put(F::Box12Code, 2).At(5950, 2950), Put(F::Box12Code, 3).At(5950, 3300),
    Put(F::Box12Amount, 0).At(6300, 2300), Put(F::Box12Amount, 1).At(6300, 2600),
    Put(F::Box12Amount, 2).At(6300, 2950), Put(F::Box12Amount, 3).At(6300, 3300),
    BOX14_LINES(4250, 4650, 2950, Courier(8, true), Courier(8)),
    Put(F::Box13, 0).At(4260, 2650).In(Courier(10)), Put(F::Box13, 2).At(4735, 2650), Put(F::Box13, 3).At(5215, 2650),
    Put(F::StateId, 0).At(20, 3800), Put(F::StateId, 1).At(20, 4100),
    Put(F::StateWages, 0).At(2175, 3800), Put(F::StateTax, 0).At(3350, 3800),
    Put(F::StateWages, 1).At(2175, 4100), Put(F::StateTax, 1).At(3350, 4100),
    Put(F::LocalWages, 0).At(4525, 3800), Put(F::LocalTax, 0).At(5650, 3800),
    Put(F::LocalWages, 1).At(4525, 4100), Put(F::LocalTax, 1).At(5650, 4100),
    Put(F::Locality, 0).At(6750, 3800).In(Courier(8)).Cut(8), Put(F::Locality, 1).At(6750, 4100).Cut(8),
};

#undef BOX14_LINES

constexpr W2Placement Pr(int which, int x, int y) { return Put(F::PrText, which).At(x, y).In(Courier(8)); }
constexpr W2Placement PrAmount(int entry, int x, int y) { return Put(F::PrAmount, entry).At(x, y).In(Courier(8)); }

// The Puerto Rico sheet: the employee's form, or with no employee the company totals, at the
// places of the W-2 print run's form, whose face is drawn on a sheet without the site's picture of
// the form. This printer's amounts are boxes 6 to 23 (entries 6 to 23), the form's boxes 6A, 6B
// and 16A staying empty. The filing status marks have no box on that face: they print onto the
// site's picture only.
constexpr W2Placement kPuertoRicoRows[] = {
    Put(F::Face).If(W::NoFormPicture),
    Nudge(100, 150),
    Put(F::Year).At(3425, 4070).In(Arial(12, true)),
    Pr(kPrFirstNameLine, 0, 725).If(W::WithEmployee),
    Pr(kPrSsn, 2850, 725).If(W::WithEmployee),
    Pr(kPrLastName, 0, 1100).Cut(38).If(W::WithEmployee),
    Pr(kPrAddressLine, 0, 1800).Cut(38).If(W::WithEmployee),
    Pr(kPrCityLine, 0, 1925).If(W::WithEmployee),
    Pr(kPrReference, 0, 4100).If(W::WithEmployee),
    Pr(kPrStatusMarried, 4340, 1400).If(W::FormPicture),
    Pr(kPrStatusOther, 3740, 1400).If(W::FormPicture),
    Pr(kPrTotalsTitle, 0, 725).If(W::WithoutEmployee),
    Pr(kPrCountLine, 0, 1800).If(W::WithoutEmployee),
    Pr(kPrCompanyName, 0, 2525).Cut(38),
    Pr(kPrCompanyAddress, 0, 2650).Cut(38),
    Pr(kPrCompanyCityLine, 0, 2775),
    Pr(kPrCompanyPhone, 1550, 3100),
    Pr(kPrCompanyEin, 2850, 1100),
    PrAmount(6, 3000, 2100),
    PrAmount(7, 4450, 750), PrAmount(8, 4450, 1100), PrAmount(9, 4450, 1425), PrAmount(10, 4450, 1775),
    PrAmount(11, 4450, 2100), PrAmount(12, 4450, 2615), PrAmount(13, 4450, 2950), PrAmount(14, 4450, 3300),
    PrAmount(15, 4450, 3675), PrAmount(16, 4450, 3975),
    PrAmount(17, 5950, 900), PrAmount(18, 5950, 1425), PrAmount(19, 5950, 2100), PrAmount(20, 5950, 2615),
    PrAmount(21, 5950, 3100), PrAmount(22, 5950, 3800), PrAmount(23, 5950, 4500),
};

}  // namespace

const W2Layout kBlankLayout{kBlankRows, {{{0, 0}, {4100, 0}, {0, 5500}, {4100, 5500}}}, kFourUpFace};
const W2Layout kThreeUpLayout{kThreeUpPlaces, {{{225, 150}, {225, 3770}, {225, 7395}, {225, 150}}}, kThreeUpFace};
const W2Layout kTwoUpLayout{kTwoUpRows, {{{250, 150}, {250, 5650}, {250, 150}, {250, 150}}}};
const W2Layout kPuertoRicoLayout{kPuertoRicoRows, {{{175, 150}, {175, 5600}, {175, 150}, {175, 150}}}, kPuertoRicoFace};

W2Point FormOrigin(const W2Layout& layout, const std::array<W2Point, 4>& offsets, int position, int capacity) {
    if (position < 0 || position >= capacity) return layout.origins[0];
    const W2Point& base = layout.origins[static_cast<std::size_t>(position)];
    const W2Point& offset = offsets[static_cast<std::size_t>(position)];
    return {base.x + offset.x, base.y + offset.y};
}

}  // namespace vosk::w2ytd
