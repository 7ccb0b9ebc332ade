// The drawn 1099 faces: tables of the W-2 page engine's face rows (W2Tables.h), run by the engine's
// DrawFace at the form's corner, in 1/600 inch. A face is drawn in the order of its parts: the
// grid (rules, check boxes, grey cells, the heavy frame of copy B), the captions of the payer and
// recipient boxes, the title block and the bottom line, the captions and numbers of the numbered
// boxes, the VOID and CORRECTED marks, the legend of the copy and, on the recipient's copy, the
// contact line. Rows carry the years they hold for and the copies they are drawn on.
//
// Texts are given as the left edge (or, right-aligned, the right edge) and the top of their box:
// a row's anchor is that edge less the text offset of its group, (30, 80) for the payer and
// recipient captions, (0, 80) for the title block, (100, 80) for the numbered boxes' captions and
// (15, 80) for their numbers, the marks and the legend, so each text's top is the y given.
#include <span>

#include "procpayroll/forms/f1099/F1099FaceRows.h"
#include "procpayroll/forms/f1099/F1099Pages.h"

namespace vosk::f1099 {

namespace {

using namespace facerows;

W2FaceRow Caption(int left, int top, const char* text, int size = 6, bool bold = false) {
    return Text(left, top, text, size, bold, kLeftCaption);
}
W2FaceRow BoxCaption(int left, int top, const char* text, int size = 6, bool bold = false) {
    return Text(left, top, text, size, bold, kBoxCaption);
}
W2FaceRow Number(int left, int top, const char* text) { return Text(left, top, text, 6, true, kNumber); }
W2FaceRow OpaqueNumber(int left, int top, const char* text) { return Opaque(Text(left, top, text, 6, true, 0, 4)); }

// ---- 1099-NEC, tall face ----------------------------------------------------------------------

const std::vector<W2FaceRow> kNecTallGrid = {
    H(100, 0, 3485), H(710, 2040, 4400), H(960, 0, 3730), H(1310, 0, 4400), H(1710, 0, 3730), H(2010, 0, 3730),
    H(2210, 0, 2040), H(2510, 0, 4400), Dashed(H(2710, 2040, 4400)), H(2810, 0, 4400),
    V(0, 100, 2810), V(1025, 960, 1310), V(1675, 2210, 2810).Years(0, 2020), V(1675, 2510, 2810).Years(2021, 0),
    V(2040, 100, 2810), V(2885, 100, 700), V(2885, 2510, 2810), V(3485, 100, 710), V(3730, 710, 2810),
    Check(1857, 2760), Check(1857, 2460).Years(0, 2020), Check(3660, 1105).Years(2021, 0),
    Grey(2040, 100, 2885, 710), Grey(2040, 1310, 3730, 1710), Grey(2040, 960, 3730, 1310).Years(0, 2020),
    H(1710, 2040, 3730).Pen(15).For("B"), H(2010, 2040, 3730).Pen(15).For("B"), V(2040, 1710, 2010).Pen(15).For("B"),
    V(3730, 1710, 2010).Pen(15).For("B"),
};

const std::vector<W2FaceRow> kNecTallLeftCaptions = {
    Caption(30, 100, "PAYER'S name, street address, city, state, ZIP code, and telephone no.").Years(0, 2020),
    Caption(30, 100, "PAYER\x92S name, street address, city or town, state or province, country, ZIP").Years(2021, 0),
    Caption(30, 150, "or foreign postal code, and telephone no.").Years(2021, 0),
    Caption(30, 960, "PAYER'S Federal identification number").Years(0, 2020),
    Caption(30, 960, "PAYER'S TIN").Years(2021, 0),
    Caption(1055, 960, "RECIPIENT'S identification number").Years(0, 2020),
    Caption(1055, 960, "RECIPIENT'S TIN").Years(2021, 0),
    Caption(30, 1310, "RECIPIENT'S name"),
    Caption(30, 1710, "Street address (including apt. no.)"),
    Caption(30, 2010, "City, state, and ZIP code").Years(0, 2020),
    Caption(30, 2010, "City or town, state or province, country, and ZIP or foreign postal code").Years(2021, 0),
    Caption(1705, 2210, "FATCA filing").Years(0, 2020),
    Caption(1705, 2260, "requirement").Years(0, 2020),
    Caption(30, 2510, "Account number (see instructions)"),
    Caption(1705, 2510, "2nd TIN not."),
};

const std::vector<W2FaceRow> kNecTallBoxes = {
    BoxCaption(2140, 710, "Nonemployee Compensation"),
    BoxCaption(2140, 960, "Payer made direct sales totaling $5,000 or more of").Years(2021, 0),
    BoxCaption(2140, 1010, "consumer products to recipient for resale").Years(2021, 0),
    BoxCaption(2140, 1710, "Federal income tax withheld", 6, true).For("B"),
    BoxCaption(2140, 1710, "Federal income tax withheld").For("!B"),
    BoxCaption(2140, 2510, "State tax withheld"),
    BoxCaption(2985, 2510, "State/Payer's state no."),
    BoxCaption(3830, 2510, "State income"),
    Number(2055, 710, "1"), OpaqueNumber(2043, 963, " 2 "), OpaqueNumber(2043, 1313, " 3 "), Number(2055, 1710, "4"),
    Number(2055, 2510, "5"), Number(2900, 2510, "6"), Number(3745, 2510, "7"),
};

// ---- 1099-MISC, tall face ---------------------------------------------------------------------

const std::vector<W2FaceRow> kMiscTallGrid = {
    H(100, 0, 3485), H(410, 2040, 2885), H(710, 2040, 4400), H(960, 0, 3730).Years(0, 2019),
    H(910, 0, 3730).Years(2020, 0), H(1310, 0, 4400), H(1710, 0, 3730).Years(0, 2019), H(1610, 0, 3730).Years(2020, 0),
    H(2010, 0, 3730).Years(0, 2019), H(1910, 0, 3730).Years(2020, 0), H(2210, 0, 3730), H(2510, 0, 4400),
    Dashed(H(2710, 2040, 4400)), H(2810, 0, 4400),
    V(0, 100, 2810), V(1025, 960, 1310).Years(0, 2019), V(1025, 910, 1310).Years(2020, 0), V(1025, 2510, 2810),
    V(1275, 2210, 2510), V(1675, 2210, 2510), V(2040, 100, 2810), V(2885, 100, 2810), V(3485, 100, 710),
    V(3730, 710, 2810),
    Check(1500, 2460), Check(1857, 2460), Check(2835, 1960).Years(0, 2019), Check(2835, 1557).Years(2020, 0),
    Grey(2040, 2010, 2885, 2210).Years(0, 2019), Grey(2885, 2010, 3730, 2210).Years(0, 2019),
    Grey(2040, 1910, 2885, 2210).Years(2020, 2020), Grey(0, 2510, 2040, 2810).Years(2020, 0),
    H(710, 2885, 3730).Pen(15).For("B"), H(960, 2885, 3730).Pen(15).For("B").Years(0, 2019),
    H(910, 2885, 3730).Pen(15).For("B").Years(2020, 0), V(2885, 710, 960).Pen(15).For("B").Years(0, 2019),
    V(3730, 710, 960).Pen(15).For("B").Years(0, 2019), V(2885, 710, 910).Pen(15).For("B").Years(2020, 0),
    V(3730, 710, 910).Pen(15).For("B").Years(2020, 0),
};

const std::vector<W2FaceRow> kMiscTallLeftCaptions = {
    Caption(30, 960, "PAYER'S Federal identification number").Years(0, 2019),
    Caption(30, 920, "PAYER'S Federal identification number").Years(2020, 0),
    Caption(1055, 960, "RECIPIENT'S identification number").Years(0, 2019),
    Caption(1055, 920, "RECIPIENT'S identification number").Years(2020, 0),
    Caption(30, 1310, "RECIPIENT'S name"),
    Caption(30, 1710, "Street address (including apt. no.)").Years(0, 2019),
    Caption(30, 1610, "Street address (including apt. no.)").Years(2020, 0),
    Caption(30, 2010, "City, state, and ZIP code").Years(0, 2019),
    Caption(30, 1910, "City, state, and ZIP code").Years(2020, 0),
    Caption(30, 2210, "Account number (see instructions)"),
    Caption(1305, 2210, "FATCA filing"),
    Caption(1305, 2260, "requirement"),
    Caption(1705, 2210, "2nd TIN not."),
};

const std::vector<W2FaceRow> kMiscTallBoxes = {
    // Boxes 1 to 4, 8 and 13 stand alike in every year.
    BoxCaption(2140, 100, "Rents", 6, true), Number(2055, 100, "1"),
    BoxCaption(2140, 410, "Royalties", 6, true), Number(2055, 410, "2"),
    BoxCaption(2140, 710, "Other income", 6, true), Number(2055, 710, "3"),
    BoxCaption(2985, 710, "Federal income tax withheld", 6, true), Number(2900, 710, "4"),
    BoxCaption(2985, 1310, "Substitute payments in lieu of").For("B"),
    BoxCaption(2985, 1360, "dividends or interest").For("B"),
    BoxCaption(2985, 1310, "Substitute payments in lieu of", 6, true).For("!B"),
    BoxCaption(2985, 1360, "dividends or interest", 6, true).For("!B"),
    Number(2900, 1310, "8"),
    BoxCaption(2140, 2210, "Excess golden parachute", 6, true), BoxCaption(2140, 2260, "payments", 6, true),
    Number(2055, 2210, "13"),
    // From 2020.
    BoxCaption(2140, 920, "Fishing boat proceeds").Years(2020, 0), Number(2055, 920, "5").Years(2020, 0),
    BoxCaption(2985, 920, "Medical and health care payments", 5).Years(2020, 0), Number(2900, 920, "6").Years(2020, 0),
    BoxCaption(2140, 1310, "Payer made direct sales of").Years(2020, 0),
    BoxCaption(2140, 1360, "$5,000 or more of consumer").Years(2020, 0),
    BoxCaption(2140, 1410, "products to a buyer").Years(2020, 0),
    BoxCaption(2140, 1460, "(recipient) for resale").Years(2020, 0), Number(2055, 1310, "7").Years(2020, 0),
    BoxCaption(2140, 1610, "Crop insurance proceeds").Years(2020, 0), Number(2055, 1610, "9").Years(2020, 0),
    BoxCaption(2985, 1610, "Gross proceeds paid to").Years(2020, 0),
    BoxCaption(2985, 1660, "an attorney").Years(2020, 0), Number(2900, 1610, "10").Years(2020, 0),
    BoxCaption(2140, 1910, "Fish purchased for resale").Years(2021, 0).For("B"),
    BoxCaption(2140, 1910, "Fish purchased for resale", 6, true).Years(2021, 0).For("!B"),
    OpaqueNumber(2043, 1913, " 11 ").Years(2020, 0),
    BoxCaption(2985, 1910, "Section 409A deferrals").Years(2020, 0), OpaqueNumber(2888, 1913, " 12 ").Years(2020, 0),
    BoxCaption(2985, 2210, "Nonqualified deferred").Years(2020, 0),
    BoxCaption(2985, 2260, "compensation").Years(2020, 0), Number(2900, 2210, "14").Years(2020, 0),
    BoxCaption(2140, 2510, "State tax withheld").Years(2020, 0), Number(2055, 2510, "15").Years(2020, 0),
    BoxCaption(2985, 2510, "State/Payer's state no.").Years(2020, 0), Number(2900, 2510, "16").Years(2020, 0),
    BoxCaption(3830, 2510, "State income").Years(2020, 0), Number(3745, 2510, "17").Years(2020, 0),
    // 2019 and before.
    BoxCaption(2140, 960, "Fishing boat proceeds").Years(0, 2019), Number(2055, 960, "5").Years(0, 2019),
    BoxCaption(2985, 960, "Medical and health care payments", 5).Years(0, 2019), Number(2900, 960, "6").Years(0, 2019),
    BoxCaption(2140, 1310, "Nonemployee compensation").Years(0, 2019), Number(2055, 1310, "7").Years(0, 2019),
    BoxCaption(2140, 1710, "Payer made direct sales of").Years(0, 2019),
    BoxCaption(2140, 1760, "$5,000 or more of consumer").Years(0, 2019),
    BoxCaption(2140, 1810, "products to a buyer").Years(0, 2019),
    BoxCaption(2140, 1860, "(recipient) for resale").Years(0, 2019), Number(2055, 1710, "9").Years(0, 2019),
    BoxCaption(2985, 1710, "Crop insurance proceeds").Years(0, 2019), Number(2900, 1710, "10").Years(0, 2019),
    OpaqueNumber(2043, 2013, " 11 ").Years(0, 2019), OpaqueNumber(2888, 2013, " 12 ").Years(0, 2019),
    BoxCaption(2985, 2210, "Gross proceeds paid to").Years(0, 2019),
    BoxCaption(2985, 2260, "an attorney").Years(0, 2019), Number(2900, 2210, "14").Years(0, 2019),
    BoxCaption(115, 2510, "Section 409A deferrals").Years(0, 2019), Number(15, 2510, "15a").Years(0, 2019),
    BoxCaption(1140, 2510, "Section 409A Income").Years(0, 2019), Number(1039, 2510, "15b").Years(0, 2019),
    BoxCaption(2140, 2510, "State tax withheld").Years(0, 2019), Number(2055, 2510, "16").Years(0, 2019),
    BoxCaption(2985, 2510, "State/Payer's state no.").Years(0, 2019), Number(2900, 2510, "17").Years(0, 2019),
    BoxCaption(3830, 2510, "State income").Years(0, 2019), Number(3745, 2510, "18").Years(0, 2019),
};

// ---- 1099-MISC, compact and short faces ------------------------------------------------------

// The compact face's values, or the short face's: the two share one structure.
std::vector<W2FaceRow> MiscSmall(bool shortFace) {
    auto v = [&](int compact, int shortValue) { return shortFace ? shortValue : compact; };
    std::vector<W2FaceRow> rows = {
        H(100, 0, 3475), H(v(326, 286), 2040, 2825), H(v(552, 472), 2040, 4390), H(v(633, 523), 0, 2040),
        H(v(778, 658), 0, 3666), H(v(1004, 844), 2040, 3666), H(v(1230, 1030), 2040, 3666), H(v(1310, 1080), 0, 2040),
        H(v(1456, 1216), 0, 3666), H(v(1682, 1402), 0, 4390), H(v(1908, 1588), 0, 4390),
        V(1033, v(633, 523), v(778, 658)), V(1033, v(1456, 1216), v(1682, 1402)),
        V(2040, 100, v(1908, 1588)), V(2825, 100, v(1908, 1588)), V(3475, 100, v(552, 472)), V(3666, v(552, 472), v(1908, 1588)),
        V(2675, v(1381, 1141), v(1456, 1216)).Years(0, 2019), H(v(1381, 1141), 2675, 2825).Years(0, 2019),
        V(2675, v(1155, 955), v(1230, 1030)).Years(2020, 0), H(v(1155, 955), 2675, 2825).Years(2020, 0),
    };
    if (!shortFace) {
        rows.push_back(Dashed(H(1823, 2040, 4390)));
        rows.push_back(V(1033, 1682, 1908));
    } else {
        rows.push_back(V(1033, 1402, 1588).Years(0, 2019));
    }
    // The heavy frame of copy B precedes the grey cells.
    for (const W2FaceRow& r : {H(v(552, 472), 2825, 3666), H(v(778, 658), 2825, 3666), V(2825, v(552, 472), v(778, 658)),
                               V(3666, v(552, 472), v(778, 658))})
        rows.push_back(r.Pen(15).For("B"));
    rows.push_back(Grey(0, v(1456, 1215), 1033, v(1682, 1403)).Years(0, 2020));
    rows.push_back(Grey(1033, v(1456, 1215), 2040, v(1682, 1403)).Years(0, 2019));
    rows.push_back(Grey(0, v(1682, 1402), 2040, v(1908, 1588)).Years(2020, 0));
    for (const W2FaceRow& r :
         {Caption(30, 100, "PAYER'S name, street address, city, state, ZIP code, and telephone no."),
          Caption(30, v(633, 523), "PAYER'S Federal identification number"),
          Caption(1063, v(633, 523), "RECIPIENT'S identification number"),
          Caption(30, v(778, 658), "RECIPIENT'S name, street address (including apt. no.), city, state, and ZIP code"),
          Caption(30, v(1310, 1080), "Account number (see instructions)")})
        rows.push_back(r);
    // Numbered boxes: the left column's number at x 2055 and caption at 2140, the right's at 2840
    // and 2925, each at the box's top.
    auto left = [&](int top, const char* number, std::initializer_list<const char*> lines, int size, bool bold,
                    int step, int from, int to) {
        int y = top;
        for (const char* line : lines) {
            rows.push_back(BoxCaption(2140, y, line, size, bold).Years(from, to));
            y += step;
        }
        rows.push_back(Number(2055, top, number).Years(from, to));
    };
    auto right = [&](int top, const char* number, std::initializer_list<const char*> lines, int size, bool bold,
                     int from, int to, int captionTop = 0) {
        int y = captionTop ? captionTop : top;
        for (const char* line : lines) {
            rows.push_back(BoxCaption(2925, y, line, size, bold).Years(from, to));
            y += 50;
        }
        rows.push_back(Number(2840, top, number).Years(from, to));
    };
    left(100, "1", {"Rents"}, 6, false, 50, 0, 0);
    left(v(326, 286), "2", {"Royalties"}, 6, false, 50, 0, 0);
    left(v(552, 472), "3", {"Other income"}, 6, false, 50, 0, 0);
    rows.push_back(BoxCaption(2925, v(552, 472), "Federal income tax withheld", 6, true).For("B"));
    rows.push_back(BoxCaption(2925, v(552, 472), "Federal income tax withheld").For("!B"));
    rows.push_back(Number(2840, v(552, 472), "4"));
    left(v(778, 658), "5", {"Fishing boat proceeds"}, 6, false, 50, 0, 0);
    right(v(778, 658), "6", {"Medical and health care payments"}, 5, false, 0, 0, v(778, 665));
    right(v(1004, 844), "8", {"Substitute payments in lieu of", "dividends or interest"}, 6, false, 0, 0);
    left(v(1456, 1216), "13", {"Excess golden parachute", "payments"}, 6, false, 50, 0, 0);
    const std::initializer_list<const char*> directSales = {"Payer made direct sales of", "$5,000 or more of consumer",
                                                            "products to a buyer", "(recipient) for resale"};
    // From 2020.
    left(v(1004, 844), "7", directSales, v(6, 5), false, v(50, 45), 2020, 0);
    left(v(1230, 1030), "9", {"Crop insurance proceeds"}, 6, false, 50, 2020, 0);
    right(v(1230, 1030), "10", {"Gross proceeds paid to", "an attorney"}, 6, false, 2020, 0);
    rows.push_back(Opaque(Text(0, v(1459, 1221), " 11 ", 6, true, 0, 4)).Years(2020, 0));
    rows.push_back(Text(100, v(1456, 1221), "Fish purchased for resale", 6, false, kBoxCaption).Years(2021, 0));
    rows.push_back(Opaque(Text(1036, v(1459, 1221), " 12 ", 6, true, 0, 4)).Years(2020, 0));
    rows.push_back(Text(v(1140, 1186), v(1456, 1221), "Section 409A deferrals", 6, false, kBoxCaption).Years(2020, 0));
    right(v(1456, 1216), "14", {"Nonqualified deferred", "compensation"}, 6, false, 2020, 0);
    left(v(1682, 1402), "15", {"State tax withheld"}, 6, !shortFace, 50, 2020, 0);
    right(v(1682, 1402), "16", {"State/Payer's state no."}, 6, !shortFace, 2020, 0);
    rows.push_back(BoxCaption(3766, v(1682, 1402), "State income", 6, !shortFace).Years(2020, 0));
    rows.push_back(Number(3681, v(1682, 1402), "17").Years(2020, 0));
    // 2019 and before.
    left(v(1004, 844), "7", {"Nonemployee compensation"}, 6, false, 50, 0, 2019);
    left(v(1230, 1030), "9", directSales, v(6, 5), false, v(50, 40), 0, 2019);
    right(v(1230, 1030), "10", {"Crop insurance proceeds"}, 6, false, 0, 2019);
    rows.push_back(Opaque(Text(0, v(1459, 1221), " 11 ", 6, true, 0, 4)).Years(0, 2019));
    rows.push_back(Opaque(Text(1036, v(1459, 1221), " 12 ", 6, true, 0, 4)).Years(0, 2019));
    right(v(1456, 1216), "14", {"Gross proceeds paid to", "an attorney"}, 6, false, 0, 2019);
    rows.push_back(Number(15, v(1682, 1402), "15a").Years(0, 2019));
    rows.push_back(BoxCaption(v(110, 115), v(1682, 1402), shortFace ? "Section 409a deferrals" : "Section 409A deferrals")
                       .Years(0, 2019));
    rows.push_back(Number(1051, v(1682, 1402), "15b").Years(0, 2019));
    rows.push_back(BoxCaption(1140, v(1682, 1402), shortFace ? "Section 409a income" : "Section 409A Income").Years(0, 2019));
    left(v(1682, 1402), "16", {"State tax withheld"}, 6, !shortFace, 50, 0, 2019);
    right(v(1682, 1402), "17", {"State/Payer's state no."}, 6, !shortFace, 0, 2019);
    rows.push_back(BoxCaption(3766, v(1682, 1402), "State income", 6, !shortFace).Years(0, 2019));
    rows.push_back(Number(3681, v(1682, 1402), "18").Years(0, 2019));
    return rows;
}

// ---- 1099-NEC, compact and short faces -------------------------------------------------------

std::vector<W2FaceRow> NecCompactTo2020() {
    std::vector<W2FaceRow> rows = {
        H(100, 0, 3475), H(552, 2040, 4390), H(633, 0, 2040), H(778, 0, 3666), H(1004, 2040, 3666), H(1230, 2040, 3666),
        H(1310, 0, 2040), H(1456, 0, 3666), H(1682, 2040, 4390), Dashed(H(1823, 2040, 4390)), H(1908, 0, 4390),
        V(1033, 633, 778), V(2040, 100, 1908), V(2825, 100, 552), V(2825, 1682, 1908), V(3475, 100, 552),
        V(3666, 552, 1908),
    };
    for (const W2FaceRow& r : {H(1230, 2040, 3666), H(1456, 2040, 3666), V(2040, 1230, 1456), V(3666, 1230, 1456)})
        rows.push_back(r.Pen(15).For("B"));
    for (const W2FaceRow& r : {Grey(2040, 100, 2825, 552), Grey(2040, 778, 3666, 1004), Grey(2040, 1004, 3666, 1230)})
        rows.push_back(r);
    for (const W2FaceRow& r : {
             Caption(30, 100, "PAYER'S name, street address, city, state, ZIP code, and telephone no."),
             Caption(30, 633, "PAYER'S Federal identification number"),
             Caption(1063, 633, "RECIPIENT'S identification number"),
             Caption(30, 778, "RECIPIENT'S name, street address (including apt. no.), city, state, and ZIP code"),
             Caption(30, 1310, "Account number (see instructions)"),
             BoxCaption(2140, 552, "Nonemployee Compensation", 6, true), BoxCaption(2140, 1230, "Federal income tax withheld", 6, true),
             BoxCaption(2140, 1682, "State tax withheld", 6, true), BoxCaption(2925, 1682, "State/Payer's state no.", 6, true),
             BoxCaption(3766, 1682, "State income", 6, true),
             Number(2055, 552, "1"), OpaqueNumber(2055, 778, " 2 "), OpaqueNumber(2055, 1004, " 3 "), Number(2055, 1230, "4"),
             Number(2055, 1682, "5"), Number(2840, 1682, "6"), Number(3681, 1682, "7")})
        rows.push_back(r);
    for (W2FaceRow& r : rows) r = r.Years(0, 2020);
    return rows;
}

std::vector<W2FaceRow> NecCompactFrom2021() {
    std::vector<W2FaceRow> rows = {
        V(0, 100, 1805), H(100, 0, 3475), H(700, 0, 4390), H(913, 0, 3720), H(1090, 2040, 3720), H(1310, 2040, 3720),
        H(1498, 2040, 4390), H(1607, 0, 2040), Dashed(H(1704, 2040, 4390)), H(1805, 0, 4390),
        V(1033, 700, 913), V(2040, 100, 1805), Dotted(V(2706, 1498, 1805)), V(2825, 100, 700), V(3485, 100, 700),
        V(3720, 700, 1805), Check(3660, 1005),
    };
    for (const W2FaceRow& r : {H(1310, 2040, 3720), H(1498, 2040, 3720), V(2040, 1310, 1498), V(3720, 1310, 1498)})
        rows.push_back(r.Pen(15).For("B"));
    rows.push_back(Grey(2040, 100, 2825, 700));
    rows.push_back(Grey(2040, 1090, 3720, 1310));
    for (const W2FaceRow& r : {
             Caption(30, 105, "PAYER\x92S name, street address, city or town, state or province, country, ZIP", 7),
             Caption(30, 155, "or foreign postal code, and telephone no.", 7),
             Caption(30, 715, "PAYER'S TIN", 7), Caption(1063, 715, "RECIPIENT'S TIN", 7),
             Caption(30, 920, "RECIPIENT'S name", 7), Caption(30, 1214, "Street address (including apt. no.)", 7),
             Caption(30, 1396, "City or town, state or province, country, and ZIP or foreign postal code", 7),
             Caption(30, 1615, "Account number (see instructions)", 7),
             BoxCaption(2140, 919, "Payer made direct sales totaling $5,000 or more of", 7),
             BoxCaption(2140, 969, "consumer products to recipient for resale", 7),
             BoxCaption(2140, 719, "Nonemployee Compensation", 6, true),
             BoxCaption(2140, 1323, "Federal income tax withheld", 6, true),
             BoxCaption(2140, 1530, "State tax withheld").For("B"), BoxCaption(2140, 1530, "State tax withheld", 6, true).For("!B"),
             BoxCaption(2806, 1530, "State/Payer's state no.").For("B"),
             BoxCaption(2806, 1530, "State/Payer's state no.", 6, true).For("!B"),
             BoxCaption(3820, 1530, "State income").For("B"), BoxCaption(3820, 1530, "State income", 6, true).For("!B"),
             Number(2055, 715, "1"), Text(2055, 920, "2", 6, true, kNumber, 4), OpaqueNumber(2055, 1120, " 3 "),
             Number(2055, 1323, "4"), Number(2055, 1530, "5"), Number(2721, 1530, "6"), Number(3735, 1530, "7")})
        rows.push_back(r);
    for (W2FaceRow& r : rows) r = r.Years(2021, 0);
    return rows;
}

std::vector<W2FaceRow> NecShort() {
    std::vector<W2FaceRow> rows = {
        H(100, 0, 3475), H(472, 2040, 4390), H(523, 0, 2040), H(658, 0, 3666), H(844, 2040, 3666), H(1030, 2040, 3666),
        H(1080, 0, 2040), H(1216, 0, 3666), H(1402, 2040, 4390), H(1588, 0, 4390),
        V(1033, 523, 658), V(2040, 100, 1588), V(2825, 100, 472), V(2825, 1402, 1588), V(3475, 100, 472),
        V(3666, 472, 1588), Check(3600, 766).Years(2021, 0),
    };
    for (const W2FaceRow& r : {H(1030, 2040, 3666), H(1216, 2040, 3666), V(2040, 1030, 1216), V(3666, 1030, 1216)})
        rows.push_back(r.Pen(15).For("B"));
    rows.push_back(Grey(2040, 100, 2825, 472));
    rows.push_back(Grey(2040, 844, 3666, 1030));
    rows.push_back(Grey(2040, 658, 3666, 844).Years(0, 2020));
    for (const W2FaceRow& r : {
             Caption(30, 100, "PAYER'S name, street address, city, state, ZIP code, and telephone no."),
             Caption(30, 523, "PAYER'S Federal identification number").Years(0, 2020),
             Caption(30, 523, "PAYER'S TIN").Years(2021, 0),
             Caption(1063, 523, "RECIPIENT'S identification number").Years(0, 2020),
             Caption(1063, 523, "RECIPIENT'S TIN").Years(2021, 0),
             Caption(30, 658, "RECIPIENT'S name, street address (including apt. no.), city, state, and ZIP code"),
             Caption(30, 1080, "Account number (see instructions)"),
             BoxCaption(2140, 472, "Nonemployee Compensation"),
             BoxCaption(2140, 658, "Payer made direct sales totaling $5,000 or more of").Years(2021, 0),
             BoxCaption(2140, 708, "consumer products to recipient for resale").Years(2021, 0),
             BoxCaption(2140, 1030, "Federal income tax withheld", 6, true).For("B"),
             BoxCaption(2140, 1030, "Federal income tax withheld").For("!B"),
             BoxCaption(2140, 1402, "State tax withheld"), BoxCaption(2925, 1402, "State/Payer's state no."),
             BoxCaption(3766, 1402, "State income"),
             Number(2055, 472, "1"), OpaqueNumber(2040, 658, " 2 "), OpaqueNumber(2040, 844, " 3 "), Number(2055, 1030, "4"),
             Number(2055, 1402, "5"), Number(2840, 1402, "6"), Number(3681, 1402, "7")})
        rows.push_back(r);
    return rows;
}

// The title block of the compact and short faces.
std::vector<W2FaceRow> SmallTitle(const char* omb, const char* name, const char* t1, const char* t2, bool shortFace,
                                  bool nec2021) {
    const int formTop = shortFace ? 370 : nec2021 ? 610 : 450, nameTop = shortFace ? 370 : nec2021 ? 600 : 450;
    const int yearTop = shortFace ? 180 : nec2021 ? 290 : 220, titleTop = shortFace ? 200 : 300;
    return {
        Text(2880, 120, omb, 7, false, kTitle),
        Text(2880, formTop, "Form", 8, false, kTitle),
        Text(3060, nameTop, name, nec2021 && !shortFace ? 9 : 8, true, kTitle),
        WithYear(Text(2980, yearTop, "%s", 20, true, kTitle)),
        Right(4395, titleTop, t1, 12, true, kTitle, 15),
        Right(4395, titleTop + 100, t2, 12, true, kTitle, 15),
    };
}

std::vector<W2FaceRow> SmallMarks(bool shortFace, bool nec2021) {
    if (nec2021)
        return {Check(1660, 48), Check(1180, 48).For("12C"),
                Text(1755, 33, "CORRECTED (if checked)", 7, false, kNumber, 40),
                Text(1255, 33, "VOID", 7, false, kNumber, 40).For("12C")};
    return {H(33, 1500, 1650), V(1500, 33, 100), V(1650, 33, 100),
            Text(shortFace ? 1660 : 1680, shortFace ? 40 : 33, "CORRECTED (if checked)", 7, false, kNumber, 40)};
}

// ---- What both forms share, by layout --------------------------------------------------------

// The title block of the tall face; `name` the form's display name, `t1`, `t2` its title lines.
std::vector<W2FaceRow> TallTitle(const char* omb, const char* name, const char* t1, const char* t2) {
    return {
        Text(2930, 120, omb, 7, false, kTitle),
        Text(2900, 293, "Form", 7, false, kTitle).Years(2022, 0),
        Text(3050, 270, name, 10, true, kTitle).Years(2022, 0),
        WithYear(Text(3095, 605, "%s", 8, false, kTitle)).Years(2022, 0),
        Text(2930, 420, "(Rev. January 2022)", 7, false, kTitle).Years(2022, 0),
        H(505, 2885, 3485).Years(2022, 0),
        Text(2950, 520, "For calendar year", 7, false, kTitle).Years(2022, 0),
        Text(2930, 625, "Form", 8, false, kTitle).Years(0, 2021),
        Text(3110, 625, name, 8, true, kTitle).Years(0, 2021),
        WithYear(Text(3010, 330, "%s", 20, true, kTitle)).Years(0, 2021),
        Right(4395, 300, t1, 12, true, kTitle, 15),
        Right(4395, 400, t2, 12, true, kTitle, 15),
    };
}

// The bottom line at `y` on the copies `others` (null: every copy), "(Keep for your records.)" on copy B.
std::vector<W2FaceRow> BottomLine(int y, const char* name, const char* others) {
    return {
        Text(0, y, "Form", 8, false, kTitle).For(others),
        Text(170, y, name, 8, true, kTitle).For(others),
        Right(3087, y, "(Keep for your records.)", 8, false, kTitle, 49).For("B"),
        Text(3170, y, "Department of the Treasury - Internal Revenue Service", 6, false, kTitle).For(others),
    };
}

std::vector<W2FaceRow> TallMarks() {
    return {Check(1125, 50), Check(1675, 50), Text(1190, 20, "VOID", 7, false, kNumber, 40),
            Text(1740, 20, "CORRECTED", 7, false, kNumber, 40)};
}

// The legend of every copy letter in the right margin column, right-aligned in 15 cells at x 4400.
struct LegendPlace {
    int top, bodyTop, step, bodySize;
};
std::vector<W2FaceRow> Legend(const LegendPlace& l, bool nec2021) {
    auto line = [&](const char* copies, int k, const char* text, bool bold = false, int size = 0) {
        return Right(4400, l.bodyTop + k * l.step, text, size ? size : l.bodySize, bold, kNumber, 15).For(copies);
    };
    std::vector<W2FaceRow> rows = {
        Right(4400, l.top, "Copy 1", 11, true, kNumber, 15).For("1"),
        Right(4400, l.top + 75, "For State Tax", 10, true, kNumber, 15).For("1"),
        Right(4400, l.top + 150, "Department", 10, true, kNumber, 15).For("1"),
        Right(4400, l.top, "Copy 2", 11, true, kNumber, 15).For("2"),
        Right(4400, l.top, "Copy B", 11, true, kNumber, 15).For("B"),
        Right(4400, l.top + (nec2021 ? 78 : 75), "For Recipient", 10, true, kNumber, 15).For("B"),
        Right(4400, l.top, "Copy C", 11, true, kNumber, 15).For("C"),
        Right(4400, l.top + (nec2021 ? 90 : 75), "For Payer", 10, true, kNumber, 15).For("C"),
        Right(4400, l.top, "TOTALS", 10, true, kNumber, 15).For("T"),
        Right(4400, l.bodyTop + 75, "Do Not File", 7, true, kNumber, 15).For("T"),
    };
    if (!nec2021) {
        const char* two[] = {"To be filed", "with", "recipient's", "state income", "tax return,", "when", "required."};
        for (int k = 0; k < 7; ++k) rows.push_back(line("2", 3 + k, two[k], true));
        const char* b[] = {"This is important tax", "information and is", "being furnished to the", "Internal Revenue",
                           "Service. If you are", "required to file a return,", "a negligence penalty or",
                           "other sanction may be", "imposed on you if this", "income is taxable and",
                           "the IRS determines that", "it has not been", "reported."};
        for (int k = 0; k < 13; ++k) rows.push_back(line("B", k, b[k]));
        const char* c[] = {"For Privacy Act", "and Paperwork", "Reduction Act", "Notice, see the", "%s General",
                           "Instructions for", "Forms 1099,", "1098, 5498,", "and W-2G."};
        for (int k = 0; k < 9; ++k) rows.push_back(k == 4 ? WithYear(line("C", k, c[k])) : line("C", k, c[k]));
    } else {
        const std::pair<int, const char*> two[] = {
            {1, "To be filed with"}, {3, "recipient's state"}, {4, " income tax"}, {5, " return, when"}, {6, "required."}};
        for (const auto& [k, t] : two) rows.push_back(line("2", k, t, true, 7));
        const char* b[] = {"This is important tax", "information and is being", "furnished to the IRS.If you are",
                           "required to file a return, a", "negligence penalty or other", "sanction may be imposed on",
                           "you if this income is taxable", "and the IRS determines that it", "has not been reported"};
        for (int k = 0; k < 9; ++k) rows.push_back(line("B", k, b[k]));
        const std::pair<int, const char*> c[] = {{1, "For Privacy Act and"}, {2, "Paperwork Reduction"},
                                                 {3, "Act Notice, see the %s"}, {4, "General Instructions for"},
                                                 {5, "Certain Information"}, {6, "Returns."}};
        for (const auto& [k, t] : c) rows.push_back(k == 3 ? WithYear(line("C", k, t)) : line("C", k, t));
    }
    return rows;
}

}  // namespace

void F1099Pages::DrawMiscNecFace(int x, int y, char copy, bool fullHeight) {
    if (copy == 'A') return;
    const bool nec = formCode == "1099NEC";
    const int year = yearEndDate.GetStatus() == COleDateTime::valid ? yearEndDate.GetYear() : 0;
    engine.YearEndDate = yearEndDate;
    const int keptX = engine.TextOffsetX, keptY = engine.TextOffsetY;
    const char* name = nec ? "1099-NEC" : "1099-MISC";
    const char* omb = nec ? "OMB No. 1545-0116" : "OMB No. 1545-0115";
    const char* t1 = nec ? "Nonemployee" : "Miscellaneous";
    const char* t2 = nec ? "Compensation" : "Income";
    const bool nec2021 = nec && year >= 2021;
    auto draw = [&](const std::vector<W2FaceRow>& rows) { engine.DrawFace(std::span<const W2FaceRow>(rows), x, y, copy); };
    int bottom = 2810;
    if (fullHeight) {
        draw(nec ? kNecTallGrid : kMiscTallGrid);
        draw(nec ? kNecTallLeftCaptions : kMiscTallLeftCaptions);
        draw(TallTitle(omb, name, t1, t2));
        draw(BottomLine(2810, name, nullptr));
        draw(nec ? kNecTallBoxes : kMiscTallBoxes);
        draw(TallMarks());
        draw(Legend({900, 1390, 69, nec2021 ? 6 : 7}, nec2021));
    } else {
        bottom = shortFaces ? 1588 : nec2021 ? 1807 : 1910;
        if (!nec)
            draw(MiscSmall(shortFaces));
        else if (shortFaces)
            draw(NecShort());
        else
            draw(year >= 2021 ? NecCompactFrom2021() : NecCompactTo2020());
        draw(SmallTitle(omb, name, t1, t2, shortFaces, nec2021));
        // The compact face draws its bottom line on every copy, as the tall and short faces do.
        draw(BottomLine(bottom, name, nullptr));
        draw(SmallMarks(shortFaces, nec2021));
        draw(Legend(shortFaces ? LegendPlace{552, 725, 50, 6} : nec2021 ? LegendPlace{702, 880, 69, 6}
                                                                        : LegendPlace{552, 775, 69, 7},
                    nec2021));
    }
    if (copy == 'B') {
        const CString contact = ContactText(contactName, contactPhone);
        SelectFormFont(6, false, kArial);
        engine.TextOffsetX = 0, engine.TextOffsetY = 80;
        DrawFormText(x + 615, y + bottom, 35, "L", contact);
    }
    engine.TextOffsetX = keptX;
    engine.TextOffsetY = keptY;
}

}  // namespace vosk::f1099
