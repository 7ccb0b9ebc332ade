// The places of the 1099 values, one table a form, layout and tax year.
//
// Pre-printed stock: the places of the printed forms the stock carries. Blank paper: the places of
// the face this printer draws (F1099Faces.cpp), each value at the foot of its box: an amount
// right-aligned on the box's right rule, a text from the box's left rule, its top 80 units above
// the place's y.
#include "procpayroll/forms/f1099/F1099Places.h"

namespace vosk::f1099 {

namespace {

// Boxes 1 to 16 of a record: boxAmount 0 to 15.
enum Box { b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15a, b15b };

MiscPlaces MiscStandard2021() {
    MiscPlaces p;
    p.corrected = {1525, 100};
    p.payerY = {300, 375, 450, 525, 600};
    p.payerTin = {0, 775};
    p.recipientTin = {1033, 775};
    p.nameY = 1000, p.address1Y = 1075, p.address2Y = 1150, p.cityY = 1225;
    p.account = {0, 1450};
    p.box[b1] = {2825, 300};
    p.box[b2] = {2825, 526};
    p.box[b3] = {2825, 752};
    p.box[b4] = {3666, 752};
    p.box[b5] = {2825, 978};
    p.box[b6] = {3666, 978};
    p.directSales = {2825, 1225};
    p.box[b8] = {3666, 1204};
    p.box[b9] = {2825, 1430};
    p.box[b10] = {3666, 1430};
    p.box[b11] = {1000, 1650};
    p.box[b12] = {2030, 1630};
    p.box[b13] = {2825, 1650};
    p.box[b14] = {3666, 1630};
    p.stateWithheldX = 2825, p.stateLineX = 2825, p.stateLineMarkedX = 2066, p.stateIncomeX = 4390;
    p.stateY = {1800, 1900};
    return p;
}

MiscPlaces MiscStandard2020() {
    MiscPlaces p = MiscStandard2021();
    p.box[b11] = {};  // no box 11 in 2020
    return p;
}

MiscPlaces MiscStandardTo2019() {
    MiscPlaces p = MiscStandard2021();
    p.directSales = {};
    p.box[b7] = {2825, 1204};
    p.box[b9] = {};
    p.box[b11] = {};
    p.box[b12] = {};
    p.box[b13] = {2825, 1650};
    p.box[b14] = {3666, 1650};
    p.box[b15a] = {1020, 1885};
    p.box[b15b] = {2030, 1885};
    // Boxes 8 and 10 as from 2021; box 13 moves to where box 14 was.
    p.box[b13] = {2825, 1650};
    p.box[b14] = {3666, 1650};
    return p;
}

MiscPlaces NecStandard2021() {
    MiscPlaces p = MiscStandard2021();
    p.corrected = {1607, 75};
    p.payerTin = {0, 900};
    p.recipientTin = {1033, 900};
    p.nameY = 1050, p.address1Y = 1350, p.address2Y = 1420, p.cityY = 1550;
    p.account = {0, 1790};
    p.box = {};
    p.box[b1] = {3666, 900};
    p.box[b4] = {3666, 1470};
    p.directSales = {3715, 1042};
    p.stateWithheldX = 2706, p.stateLineX = 2706, p.stateLineMarkedX = 2066, p.stateIncomeX = 4390;
    p.stateY = {1690, 1800};
    return p;
}

MiscPlaces NecStandardTo2020(int year) {
    MiscPlaces p = MiscStandard2021();
    p.box = {};
    p.directSales = {};
    p.box[b1] = {3666, 752};
    p.box[b4] = year >= 2020 ? F1099Point{2825, 1430} : F1099Point{3666, 1430};
    return p;
}

// Pre-printed compact stock, both forms.
MiscPlaces PreprintedCompact(const CString& formCode, int year) {
    MiscPlaces p;
    p.corrected = formCode == "1099NEC" && year >= 2021 ? F1099Point{1607, 75} : F1099Point{1525, 100};
    p.payerY = {235, 310, 385, 460, 535};
    p.payerTin = {0, 645};
    p.recipientTin = {1033, 645};
    p.nameY = 830, p.address1Y = 905, p.address2Y = 980, p.cityY = 1055;
    p.addressX = 20;
    p.account = {0, 1195};
    if (formCode == "1099NEC") {
        p.box[b1] = {3666, year >= 2021 ? 863 : 728};
        p.box[b4] = {3666, year >= 2021 ? 1448 : 1406};
        if (year >= 2021) p.directSales = {3705, 1040};
    } else {
        p.box[b1] = {2825, 276};
        p.box[b2] = {2825, 502};
        p.box[b3] = {2825, 728};
        p.box[b4] = {3666, 728};
        p.box[b5] = {2825, 954};
        p.box[b6] = {3666, 954};
        if (year >= 2020) {
            p.directSales = {2820, 1215};
            p.box[b8] = {3666, 1180};
            p.box[b9] = {2825, 1406};
            p.box[b10] = {3666, 1406};
            if (year >= 2021) p.box[b11] = {1028, 1632};
            p.box[b12] = {2035, 1632};
            p.box[b13] = {2825, 1632};
            p.box[b14] = {3666, 1632};
        } else {
            p.box[b7] = {2825, 1180};
            p.box[b8] = {3666, 1180};
            p.box[b10] = {3666, 1406};
            p.box[b13] = {2825, 1632};
            p.box[b14] = {3666, 1632};
            p.box[b15a] = {1028, 1858};
            p.box[b15b] = {2035, 1858};
        }
    }
    p.stateWithheldX = 2825, p.stateLineX = 2825, p.stateLineMarkedX = 2066, p.stateIncomeX = 4390;
    p.stateY = {1525, 1595};
    return p;
}

// The tall face on blank paper.
MiscPlaces Tall(const CString& formCode, int year) {
    MiscPlaces p;
    p.corrected = {1624, 86};
    p.payerY = {300, 400, 500, 600, 700};
    p.payerTin = {0, 1260};
    p.recipientTin = {1025, 1260};
    p.stateWithheldX = 2885, p.stateLineX = 2885, p.stateLineMarkedX = 2885, p.stateIncomeX = 4390;
    p.stateY = {2685, 2795};
    if (formCode == "1099NEC") {
        p.nameY = 1660, p.address1Y = 1860, p.address2Y = 1960, p.cityY = 2160;
        p.account = {0, 2760};
        p.box[b1] = {3730, 910};
        p.box[b4] = {3730, 1960};
        if (year >= 2021) p.directSales = {3705, 1140};
        return p;
    }
    p.account = {0, 2460};
    p.box[b1] = {2885, 360};
    p.box[b2] = {2885, 660};
    if (year >= 2020) {
        p.nameY = 1560, p.address1Y = 1760, p.address2Y = 1860, p.cityY = 2060;
        p.box[b3] = {2885, 860};
        p.box[b4] = {3730, 860};
        p.box[b5] = {2885, 1260};
        p.box[b6] = {3730, 1260};
        p.directSales = {2880, 1590};
        p.box[b8] = {3730, 1560};
        p.box[b9] = {2885, 1860};
        p.box[b10] = {3730, 1860};
        if (year >= 2021) p.box[b11] = {2885, 2160};
        p.box[b12] = {3730, 2160};
        p.box[b13] = {2885, 2460};
        p.box[b14] = {3730, 2460};
    } else {
        p.nameY = 1660, p.address1Y = 1860, p.address2Y = 1960, p.cityY = 2160;
        p.box[b3] = {2885, 910};
        p.box[b4] = {3730, 910};
        p.box[b5] = {2885, 1260};
        p.box[b6] = {3730, 1260};
        p.box[b7] = {2885, 1660};
        p.box[b8] = {3730, 1660};
        p.box[b10] = {3730, 1960};
        p.box[b13] = {2885, 2460};
        p.box[b14] = {3730, 2460};
        p.box[b15a] = {1000, 2760};
        p.box[b15b] = {2030, 2760};
    }
    return p;
}

// The compact (or short) face drawn on blank paper: `k` is the face's row tops, compact or short.
struct Rows {
    int payerTop, tinTop, tinBottom, nameTop, accountTop, row11, stateTop, dashed, bottom;
    int box[7];  // the tops of the rows of boxes 1, 2, 3/4, 5/6, 7/8, 9/10, 13/14
};
constexpr Rows kMiscCompactRows = {100, 633, 778, 778, 1310, 1456, 1682, 1823, 1908,
                                   {100, 326, 552, 778, 1004, 1230, 1456}};
constexpr Rows kMiscShortRows = {100, 523, 658, 658, 1080, 1216, 1402, 0, 1588, {100, 286, 472, 658, 844, 1030, 1216}};

MiscPlaces DrawnMiscCompact(const Rows& r, int year) {
    MiscPlaces p;
    const int step = r.stateTop > 1500 ? 75 : 60;
    p.corrected = {1530, r.payerTop - 5};
    for (std::size_t i = 0; i < p.payerY.size(); ++i) p.payerY[i] = r.payerTop + 135 + step * static_cast<int>(i);
    p.payerTin = {0, r.tinBottom - 15};
    p.recipientTin = {1033, r.tinBottom - 15};
    p.nameY = r.nameTop + 135;
    p.address1Y = p.nameY + step, p.address2Y = p.nameY + 2 * step, p.cityY = p.nameY + 3 * step;
    p.account = {0, r.row11 - 15};
    auto foot = [&](int row) { return (row + 1 < 7 ? r.box[row + 1] : r.stateTop) - 15; };
    p.box[b1] = {2825, foot(0)};
    p.box[b2] = {2825, foot(1)};
    p.box[b3] = {2825, foot(2)};
    p.box[b4] = {3666, foot(2)};
    p.box[b5] = {2825, foot(3)};
    p.box[b6] = {3666, foot(3)};
    if (year >= 2020) {
        p.directSales = {2820, foot(4) - 5};
        p.box[b8] = {3666, foot(4)};
        p.box[b9] = {2825, foot(5)};
        p.box[b10] = {3666, foot(5)};
        if (year >= 2021) p.box[b11] = {1028, r.stateTop - 15};
        p.box[b12] = {2035, r.stateTop - 15};
    } else {
        p.box[b7] = {2825, foot(4)};
        p.box[b8] = {3666, foot(4)};
        p.box[b10] = {3666, foot(5)};
        p.box[b15a] = {1028, r.bottom - 15};
        p.box[b15b] = {2035, r.bottom - 15};
    }
    p.box[b13] = {2825, foot(6)};
    p.box[b14] = {3666, foot(6)};
    p.stateWithheldX = 2825, p.stateLineX = 2825, p.stateLineMarkedX = 2825, p.stateIncomeX = 4385;
    if (r.dashed)
        p.stateY = {r.dashed - 10, r.bottom - 5};
    else
        p.stateY = {r.bottom - 15, 0};  // the short face has one state line
    return p;
}

struct NecRows {
    int payerTop, tinTop, tinBottom, nameTop, streetTop, cityTop, accountTop, box1Bottom, dsmY, box4Bottom,
        stateTop, dashed, bottom, rightEdge, stateLineX;
};
constexpr NecRows kNecCompactTo2020 = {100, 633, 778, 778, 0, 0, 1310, 778, 0, 1456, 1682, 1823, 1908, 3666, 2825};
constexpr NecRows kNecCompact2021 = {100, 700, 913, 913, 1214, 1396, 1607, 913, 1040, 1498, 1498, 1704, 1805, 3720, 2706};
constexpr NecRows kNecShort = {100, 523, 658, 658, 0, 0, 1080, 658, 800, 1216, 1402, 0, 1588, 3666, 2825};

MiscPlaces DrawnNecCompact(const NecRows& r, int year, bool shortFace) {
    MiscPlaces p;
    const int step = shortFace ? 60 : 75;
    p.corrected = {1530, r.payerTop - 5};
    for (std::size_t i = 0; i < p.payerY.size(); ++i) p.payerY[i] = r.payerTop + 185 + step * static_cast<int>(i);
    p.payerTin = {0, r.tinBottom - 15};
    p.recipientTin = {1033, r.tinBottom - 15};
    if (r.streetTop) {
        p.nameY = r.streetTop - 15;
        p.address1Y = r.cityTop - 85, p.address2Y = r.cityTop - 15;
        p.cityY = r.accountTop - 15;
        p.account = {0, r.bottom - 15};
    } else {
        p.nameY = r.nameTop + 135;
        p.address1Y = p.nameY + step, p.address2Y = p.nameY + 2 * step, p.cityY = p.nameY + 3 * step;
        p.account = {0, r.stateTop - 15 > r.accountTop + 135 ? r.accountTop + 135 : r.stateTop - 15};
    }
    p.box[b1] = {r.rightEdge, r.box1Bottom - 15};
    p.box[b4] = {r.rightEdge, r.box4Bottom - 15};
    if (year >= 2021 && r.dsmY) p.directSales = {r.rightEdge - 15, r.dsmY};
    p.stateWithheldX = r.stateLineX, p.stateLineX = r.stateLineX, p.stateLineMarkedX = r.stateLineX;
    p.stateIncomeX = 4385;
    if (r.dashed)
        p.stateY = {r.dashed - 10, r.bottom - 5};
    else
        p.stateY = {r.bottom - 15, 0};
    return p;
}

}  // namespace

F1099Layout LayoutOf(bool preprinted, bool compact, bool shortFaces) {
    if (preprinted) return compact ? F1099Layout::PreprintedCompact : F1099Layout::PreprintedStandard;
    if (!compact) return F1099Layout::Tall;
    return shortFaces ? F1099Layout::Short : F1099Layout::Compact;
}

const MiscPlaces& MiscPlacesFor(const CString& formCode, F1099Layout layout, int year) {
    const bool nec = formCode == "1099NEC";
    // The year classes the places tell apart; an invalid year counts as the earliest.
    const int y = year >= 2021 ? 2021 : year == 2020 ? 2020 : 2019;
    static const MiscPlaces misc[5][3] = {
        {MiscStandardTo2019(), MiscStandard2020(), MiscStandard2021()},
        {PreprintedCompact("1099M", 2019), PreprintedCompact("1099M", 2020), PreprintedCompact("1099M", 2021)},
        {Tall("1099M", 2019), Tall("1099M", 2020), Tall("1099M", 2021)},
        {DrawnMiscCompact(kMiscCompactRows, 2019), DrawnMiscCompact(kMiscCompactRows, 2020),
         DrawnMiscCompact(kMiscCompactRows, 2021)},
        {DrawnMiscCompact(kMiscShortRows, 2019), DrawnMiscCompact(kMiscShortRows, 2020),
         DrawnMiscCompact(kMiscShortRows, 2021)},
    };
    static const MiscPlaces necs[5][3] = {
        {NecStandardTo2020(2019), NecStandardTo2020(2020), NecStandard2021()},
        {PreprintedCompact("1099NEC", 2019), PreprintedCompact("1099NEC", 2020), PreprintedCompact("1099NEC", 2021)},
        {Tall("1099NEC", 2019), Tall("1099NEC", 2020), Tall("1099NEC", 2021)},
        {DrawnNecCompact(kNecCompactTo2020, 2019, false), DrawnNecCompact(kNecCompactTo2020, 2020, false),
         DrawnNecCompact(kNecCompact2021, 2021, false)},
        {DrawnNecCompact(kNecShort, 2019, true), DrawnNecCompact(kNecShort, 2020, true),
         DrawnNecCompact(kNecShort, 2021, true)},
    };
    const auto l = static_cast<std::size_t>(layout);
    const auto c = static_cast<std::size_t>(y - 2019);
    return nec ? necs[l][c] : misc[l][c];
}

namespace {

RPlaces RPreprinted() {
    RPlaces p;
    p.textRight = 2184;
    p.corrected = {1525, 100};
    p.payerY = {725, 800, 875, 950};
    p.payerTin = {0, 1164};
    p.recipientTin = {1092, 1164};
    p.nameY = 1975, p.address1Y = 2050, p.address2Y = 2125, p.cityY = 2200;
    p.paymentDate = {1620, 2700};
    p.account = {0, 2436};
    p.rothFirstYear = {2044, 2436};
    p.rothAlign = 'L';
    p.grossDistribution = {726, 342};
    p.taxableAmount = {1458, 342};
    p.taxableNotDeterminedMark = {600, 548};
    p.totalDistributionMark = {1150, 548};
    p.capitalGain = {726, 1392};
    p.federalWithheld = {1458, 1392};
    p.employeeContributions = {2184, 1392};
    p.netUnrealizedAppreciation = {726, 1620};
    p.distributionCodes = {900, 1550};
    p.iraSepSimpleMark = {1418, 1620};
    p.otherAmount = {2044, 1620};
    p.totalEmployeeContributions = {2184, 1842};
    p.irrAllocableAmount = {1458, 2436};
    p.stateY = {2592, 0};
    p.localY = {2732, 0};
    p.withheldX = 726, p.lineX = 726, p.incomeX = 2184;
    p.nameCut = 69, p.accountCut = 19;
    return p;
}

RPlaces RBlank() {
    RPlaces p;
    p.corrected = {1624, 86};
    p.payerY = {300, 400, 500, 600};
    p.payerTin = {0, 1260};
    p.recipientTin = {1025, 1260};
    p.nameY = 1660, p.address1Y = 1860, p.address2Y = 1960, p.cityY = 2160;
    p.paymentDate = {1620, 2700};
    p.account = {0, 2685};
    p.rothFirstYear = {1260, 2460};
    p.rothAlign = 'R';
    p.grossDistribution = {2885, 360};
    p.taxableAmount = {2885, 660};
    p.taxableNotDeterminedMark = {2821, 892};
    p.totalDistributionMark = {3660, 892};
    p.capitalGain = {2885, 1260};
    p.federalWithheld = {3730, 1260};
    p.employeeContributions = {2885, 1660};
    p.netUnrealizedAppreciation = {3730, 1660};
    p.distributionCodes = {2030, 1890};
    p.iraSepSimpleMark = {2840, 1975};
    p.otherAmount = {3450, 1960};
    p.totalEmployeeContributions = {3730, 2190};
    p.irrAllocableAmount = {900, 2460};
    // The second state and local lines stand 85 units under the face's dashed rules, as the second
    // state line of the tall 1099-MISC does: 10 units higher their letters would touch the rule.
    p.stateY = {2385, 2495};
    p.localY = {2685, 2795};
    p.withheldX = 2885, p.lineX = 2885, p.incomeX = 4390;
    p.nameCut = 50, p.accountCut = 21;
    return p;
}

// The compact face drawn on blank paper has the pre-printed form's grid, so its values stand where
// the stock's do, but for the marks, which go into the face's own check boxes (an 8-point X
// centred on each), the first year of a Roth account, which ends on the box's right rule as the
// amounts of that column do, the account line, set in 6 points so that the company code and the
// stock's 19 characters of the sort key stay inside the narrow account box, and the date of
// payment, which the compact face has no box for.
RPlaces RCompactFace() {
    RPlaces p = RPreprinted();
    p.corrected = {609, 117};                // the CORRECTED box centred at (650, 60)
    p.taxableNotDeterminedMark = {591, 567};  // its box centred at (550, 510)
    p.totalDistributionMark = {1133, 567};    // its box centred at (1092, 510)
    p.rothFirstYear = {2184, 2436};
    p.rothAlign = 'R';
    p.accountPoints = 6;
    p.paymentDate = {};
    return p;
}

}  // namespace

const RPlaces& RPlacesFor(F1099Layout layout) {
    static const RPlaces preprinted = RPreprinted(), tall = RBlank(), compact = RCompactFace();
    if (layout == F1099Layout::Tall) return tall;
    // The 1099-R has no short face of its own.
    if (layout == F1099Layout::Compact || layout == F1099Layout::Short) return compact;
    return preprinted;
}

}  // namespace vosk::f1099
