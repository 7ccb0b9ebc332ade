// The drawn 1099-R face, tall and compact: tables of the W-2 page engine's face rows (W2Tables.h),
// run by the engine's DrawFace at the form's corner, in 1/600 inch.
//
// The face is drawn in the order of its parts: the rules and check boxes, the captions of the
// payer and recipient boxes (the tall face's date-of-payment rule with its caption), the title
// block and the bottom line, the captions of the numbered boxes, their numbers, the VOID and
// CORRECTED marks, and the legend of the copy, which on the recipient's copy C ends with the
// contact line.
//
// Year classes: the rows tell apart 2010 and before, 2011 to 2017 (the amount allocable to an IRR
// and boxes 10 and 11), 2018 and 2019 (the tall face's date-of-payment box) and 2020 on (the tall
// face numbers the FATCA and date-of-payment boxes 12 and 13, and the state and local boxes become
// 14 to 19 on both faces; the compact face has no boxes 12 and 13). An invalid year-end date
// counts as 2010 and before.
//
// Texts are placed by their box's left edge (or, right-aligned, its right edge) and top, in
// 900 cells unless a row says otherwise, so a left-aligned caption is never cut on the right.
#include <span>

#include "procpayroll/forms/f1099/F1099FaceRows.h"
#include "procpayroll/forms/f1099/F1099Pages.h"

namespace vosk::f1099 {

namespace {

using namespace facerows;

constexpr int kWide = 900;

W2FaceRow Say(int left, int top, const char* text, int size, bool bold, int nudge, int cells = kWide) {
    return Text(left, top, text, size, bold, nudge, cells);
}
W2FaceRow Caption(int left, int top, const char* text, int cells = kWide) {
    return Say(left, top, text, 6, false, kLeftCaption, cells);
}
W2FaceRow BoxCaption(int left, int top, const char* text, int size = 6, bool bold = false) {
    return Say(left, top, text, size, bold, kBoxCaption);
}
W2FaceRow Number(int left, int top, const char* text, int cells = kWide) {
    return Say(left, top, text, 6, true, kNumber, cells);
}

// The numbers of the six state and local boxes at their corners: 12 to 17 up to 2019, 14 to 19
// from 2020.
std::vector<W2FaceRow> StateLocalNumbers(const std::array<std::pair<int, int>, 6>& at) {
    static const char* const before[] = {"12", "13", "14", "15", "16", "17"};
    static const char* const from2020[] = {"14", "15", "16", "17", "18", "19"};
    std::vector<W2FaceRow> rows;
    for (std::size_t k = 0; k < at.size(); ++k) {
        rows.push_back(Number(at[k].first, at[k].second, before[k]).Years(0, 2019));
        rows.push_back(Number(at[k].first, at[k].second, from2020[k]).Years(2020, 0));
    }
    return rows;
}

// ---- The tall face ---------------------------------------------------------------------------

const std::vector<W2FaceRow> kTallGrid = {
    H(100, 0, 3485), H(410, 2040, 2885), H(710, 2040, 4400), H(960, 0, 3730), H(1310, 0, 4400), H(1710, 0, 3730),
    H(2010, 0, 3730), H(2210, 0, 4400), H(2510, 0, 4400), H(2810, 0, 4400),
    Dashed(H(2410, 2040, 4400)), Dashed(H(2710, 2040, 4400)),
    V(0, 100, 2810), V(1025, 960, 1310), V(2040, 100, 2810), V(2885, 100, 710), V(2885, 960, 2810), V(3485, 100, 710),
    V(3730, 710, 2810), V(1025, 2210, 2510), V(2700, 1710, 2010), V(3530, 1710, 2010), V(1600, 2210, 2510),
    Check(1825, 2460),  // FATCA filing requirement
    Check(2770, 860),   // taxable amount not determined
    Check(3610, 860),   // total distribution
    Check(2790, 1940),  // IRA/SEP/SIMPLE
    Check(1125, 50),    // VOID
    Check(1675, 50),    // CORRECTED
};

const std::vector<W2FaceRow> kTallLeftCaptions = {
    Caption(30, 100, "PAYER'S name, street address, city, state, and ZIP code"),
    Caption(30, 960, "PAYER'S Federal identification number"),
    Caption(1055, 960, "RECIPIENT'S identification number"),
    Caption(30, 1310, "RECIPIENT'S name"),
    Caption(30, 1710, "Street address (including apt. no.)"),
    Caption(30, 2010, "City, state, and ZIP code"),
    Caption(30, 2510, "Account number (see instructions)"),
    Caption(90, 2210, "Amount allocable to IRR").Years(2011, 0),
    Caption(90, 2260, "within 5 years").Years(2011, 0),
    Caption(1125, 2210, "1st Year of"),
    Caption(1125, 2260, "desig. Roth Contrib."),
    Caption(1705, 2210, "FATCA filing", 60),
    Caption(1705, 2260, "requirement", 60),
    // The date-of-payment box splits the account-number box.
    V(1600, 2510, 2810).Years(2018, 0),
    Caption(1705, 2510, "Date of", 60).Years(2018, 0),
    Caption(1705, 2560, "payment", 60).Years(2018, 0),
};

// The seven title lines, right-aligned in 15 cells at `right`, from `top` down by `step`.
std::vector<W2FaceRow> TitleLines(int right, int top, int step, int size) {
    static const char* const lines[] = {"Distributions From", "Pensions, Annuities,", "Retirement or", "Profit-Sharing",
                                        "Plans, IRAs,", "Insurance", "Contracts, etc"};
    std::vector<W2FaceRow> rows;
    for (int k = 0; k < 7; ++k) rows.push_back(Right(right, top + step * k, lines[k], size, true, kTitle, 15));
    return rows;
}

std::vector<W2FaceRow> TallTitle() {
    std::vector<W2FaceRow> rows = {
        Say(2930, 120, "OMB No. 1545-0119", 7, false, kTitle),
        WithYear(Say(3010, 330, "%s", 20, true, kTitle)),
        Say(2990, 625, "Form", 8, false, kTitle),
        Say(3170, 625, "1099-R", 8, true, kTitle),
    };
    for (const W2FaceRow& r : TitleLines(4395, 100, 75, 10)) rows.push_back(r);
    for (const W2FaceRow& r : {Say(0, 2810, "Form", 8, false, kTitle), Say(170, 2810, "1099-R", 8, true, kTitle),
                               Say(3170, 2810, "Department of the Treasury - Internal Revenue Service", 6, false, kTitle)})
        rows.push_back(r);
    return rows;
}

std::vector<W2FaceRow> TallBoxes() {
    std::vector<W2FaceRow> rows = {
        BoxCaption(2140, 100, "Gross distribution"),
        BoxCaption(2140, 410, "Taxable amount"),
        BoxCaption(2140, 710, "Taxable amount"),
        BoxCaption(2140, 760, "not determined"),
        BoxCaption(2140, 960, "Capital gain (included"),
        BoxCaption(2140, 1010, "in box 2a)"),
        BoxCaption(2140, 1310, "Employee contributions"),
        BoxCaption(2140, 1360, "or insurance premiums"),
        BoxCaption(2140, 1710, "Distribution code"),
        BoxCaption(2740, 1710, "IRA/"),
        BoxCaption(2730, 1760, "SEP/"),
        BoxCaption(2720, 1810, "Simple"),
        BoxCaption(2985, 710, "Total"),
        BoxCaption(2985, 760, "distribution"),
        BoxCaption(2985, 960, "Federal income tax withheld", 6, true).For("C"),
        BoxCaption(2985, 960, "Federal income tax withheld").For("!C"),
        BoxCaption(2985, 1310, "Net unrealized appreciation"),
        BoxCaption(2985, 1360, "in employer's securities"),
        BoxCaption(2985, 1710, "Other"),
        BoxCaption(2140, 2010, "Your percentage of total"),
        BoxCaption(2140, 2060, "distribution"),
        BoxCaption(2985, 2010, "Total employee contributions"),
        BoxCaption(2140, 2210, "State tax withheld"),
        BoxCaption(2985, 2210, "State/Payer's state no."),
        BoxCaption(3830, 2210, "State distribution"),
        BoxCaption(2140, 2510, "Local tax withheld"),
        BoxCaption(2985, 2510, "Name of locality"),
        BoxCaption(3830, 2510, "Local distribution"),
        Number(2055, 100, "1"), Number(2055, 410, "2a"), Number(2055, 710, "2b"), Number(2055, 960, "3"),
        Number(2900, 960, "4"), Number(2055, 1310, "5"), Number(2900, 1310, "6"), Number(2055, 1710, "7"),
        Number(2900, 1710, "8"), Number(2055, 2010, "9a", 4), Number(2900, 2010, "9b", 4),
        Number(15, 2210, "10").Years(2011, 0), Number(1040, 2210, "11").Years(2011, 0),
        Number(1615, 2210, "12").Years(2020, 0), Number(1615, 2510, "13").Years(2020, 0),
    };
    for (const W2FaceRow& r : StateLocalNumbers({{{2055, 2210}, {2900, 2210}, {3745, 2210}, {2055, 2510}, {2900, 2510},
                                                  {3745, 2510}}}))
        rows.push_back(r);
    for (const W2FaceRow& r : {Say(1190, 20, "VOID", 7, false, kNumber, 40),
                               Say(1740, 20, "CORRECTED", 7, false, kNumber, 40)})
        rows.push_back(r);
    return rows;
}

// The legend in the right-hand column, right-aligned in 15 cells at x 4400: the copy's title at
// top 900, a second heading at 975, body line k at 1390 + 69 k; copy C ends with the contact
// line on the bottom rule.
std::vector<W2FaceRow> TallLegend(const char* contact) {
    auto title = [](const char* copies, const char* text) { return Right(4400, 900, text, 11, true, kNumber, 15).For(copies); };
    auto heading = [](const char* copies, const char* text) {
        return Right(4400, 975, text, 10, true, kNumber, 15).For(copies);
    };
    auto body = [](const char* copies, int k, const char* text, bool bold = false) {
        return Right(4400, 1390 + 69 * k, text, 7, bold, kNumber, 15).For(copies);
    };
    std::vector<W2FaceRow> rows = {title("1", "Copy 1"), title("2", "Copy 2")};
    const char* const state[] = {"To be filed", "with", "recipient's", "state income", "tax return,", "when", "required."};
    for (int k = 0; k < 7; ++k) rows.push_back(body("12", 3 + k, state[k], true));
    rows.push_back(title("B", "Copy B"));
    const char* const b[] = {"Report this income", "on your federal",    "tax return.",      "If this form shows",
                             "Federal income tax", "withheld in Box 4,", "attach this copy", "to your return."};
    for (int k = 0; k < 8; ++k) rows.push_back(body("B", k, b[k]));
    rows.push_back(title("C", "Copy C"));
    const std::pair<int, const char*> c[] = {{0, "This information is"}, {1, "being furnished to"},
                                             {2, "the Internal Revenue"}, {3, "Service."},
                                             {5, "For Recipient's"},      {6, "Records"}};
    for (const auto& [k, t] : c) rows.push_back(body("C", k, t));
    rows.push_back(Say(615, 2810, contact, 6, false, kNumber, 35).For("C"));
    rows.push_back(title("D", "Copy D"));
    rows.push_back(heading("D", "For Payer"));
    const char* const d[] = {"For Privacy Act", "and Paperwork",    "Reduction Act", "Notice, see the", "%s General",
                             "Instructions for", "Forms 1099,", "1098, 5498,",   "and W-2G."};
    for (int k = 0; k < 9; ++k) rows.push_back(k == 4 ? WithYear(body("D", k, d[k])) : body("D", k, d[k]));
    rows.push_back(title("T", "Copy T"));
    rows.push_back(heading("T", "TOTALS"));
    rows.push_back(body("T", 0, "Do Not File"));
    return rows;
}

// ---- The compact face ------------------------------------------------------------------------

const std::vector<W2FaceRow> kCompactGrid = {
    H(120, 0, 1458),  H(342, 0, 1458),  H(564, 0, 2184),  H(1020, 0, 2184), H(1164, 0, 2184), H(1392, 0, 2184),
    H(1620, 0, 2184), H(1842, 0, 2184), H(2286, 0, 2184), H(2436, 0, 2184), H(2592, 0, 2184), H(2736, 0, 2184),
    V(726, 120, 342), V(726, 1164, 1620), V(726, 2286, 2736), V(1092, 1020, 1164), V(1092, 1620, 1842),
    V(1308, 1392, 1620), V(1458, 120, 564), V(1458, 1164, 1620), V(1458, 2286, 2736), V(2034, 1392, 1620),
    Check(650, 60),    // CORRECTED
    Check(550, 510),   // taxable amount not determined
    Check(1092, 510),  // total distribution
};

std::vector<W2FaceRow> CompactTexts() {
    std::vector<W2FaceRow> rows = {
        Caption(30, 564, "PAYER'S name, street address, city, state, and ZIP code"),
        Caption(30, 1020, "PAYER'S Federal identification number"),
        Caption(1122, 1020, "RECIPIENT'S identification number"),
        Caption(30, 1842, "RECIPIENT'S name and street address, city, state, and ZIP code"),
        Caption(30, 2286, "Account number (optional)"),
        Say(1458, 75, "OMB No. 1545-0119", 5, false, kTitle),
        WithYear(Say(1900, 0, "%s", 16, true, kTitle)),
        Say(0, 30, "Form", 8, false, kTitle),
        Say(180, 30, "1099-R", 8, true, kTitle),
    };
    for (const W2FaceRow& r : TitleLines(2179, 150, 50, 6)) rows.push_back(r);
    for (const W2FaceRow& r : {
             Say(1650, 2736, "Department of the Treasury", 5, false, kTitle),
             Say(1650, 2780, "Internal Revenue Service", 5, false, kTitle),
             BoxCaption(100, 120, "Gross distribution"),
             BoxCaption(826, 120, "Taxable amount"),
             BoxCaption(100, 342, "Taxable amount"),
             BoxCaption(100, 392, "not determined"),
             BoxCaption(100, 1164, "Capital gain (included"),
             BoxCaption(100, 1214, "in box 2a)"),
             BoxCaption(1558, 1164, "Employee contributions"),
             BoxCaption(1558, 1214, "or insurance premiums"),
             BoxCaption(826, 1392, "Distribution code"),
             BoxCaption(1320, 1392, "IRA/", 5),
             BoxCaption(1320, 1442, "SEP/", 5),
             BoxCaption(1320, 1492, "Simple", 5),
             BoxCaption(826, 342, "Total"),
             BoxCaption(826, 392, "distribution"),
             BoxCaption(826, 1164, "Federal income tax", 6, true).For("C"),
             BoxCaption(826, 1164, "Federal income tax").For("!C"),
             BoxCaption(826, 1214, "withheld", 6, true).For("C"),
             BoxCaption(826, 1214, "withheld").For("!C"),
             BoxCaption(100, 1392, "Net unrealized appreciation"),
             BoxCaption(100, 1442, "in employer's securities"),
             BoxCaption(1558, 1392, "Other"),
             BoxCaption(100, 1620, "Your percentage of total distribution"),
             BoxCaption(1192, 1620, "Total employee contributions"),
             BoxCaption(100, 2436, "State tax withheld"),
             BoxCaption(826, 2436, "State/Payer's state no."),
             BoxCaption(1558, 2436, "State distribution"),
             BoxCaption(100, 2592, "Local tax withheld"),
             BoxCaption(826, 2592, "Name of locality"),
             BoxCaption(1558, 2592, "Local distribution"),
             BoxCaption(826, 2286, "Amount allocable to IRR").Years(2011, 0),
             BoxCaption(826, 2336, "within 5 years").Years(2011, 0),
             BoxCaption(1558, 2286, "1st Year of desig. Roth Contrib"),
             Number(15, 120, "1"), Number(741, 120, "2a"), Number(15, 342, "2b"), Number(15, 1164, "3"),
             Number(741, 1164, "4"), Number(1473, 1164, "5"), Number(15, 1392, "6"), Number(741, 1392, "7"),
             Number(1473, 1392, "8"), Number(15, 1620, "9a"), Number(1107, 1620, "9b"),
             Number(741, 2286, "10").Years(2011, 0), Number(1473, 2286, "11").Years(2011, 0)})
        rows.push_back(r);
    for (const W2FaceRow& r : StateLocalNumbers({{{15, 2436}, {741, 2436}, {1473, 2436}, {15, 2592}, {741, 2592},
                                                  {1473, 2592}}}))
        rows.push_back(r);
    rows.push_back(Say(700, 30, "CORRECTED (if checked)", 7, false, kNumber, 40));
    return rows;
}

// The legend under the bottom rule, left of the department lines; copy C ends with the contact
// line. Copy T carries none.
std::vector<W2FaceRow> CompactLegend(const char* contact) {
    return {
        Say(15, 2736, "File this copy with your state, city, or", 6, true, kNumber).For("12"),
        Say(15, 2786, "local income tax return, when required.", 6, true, kNumber).For("12"),
        Say(15, 2736, "Copy B", 8, true, kNumber).For("B"),
        Say(315, 2736, "Report this income on your federal tax return.", 6, true, kNumber).For("B"),
        Say(315, 2776, "If this form shows Federal income tax withheld", 6, true, kNumber).For("B"),
        Say(315, 2816, "in Box 4, attach this copy to your return", 6, true, kNumber).For("B"),
        Say(15, 2736, "Copy C For Recipient's Records", 7, true, kNumber).For("C"),
        Say(940, 2736, "This information is being furnished", 5, false, kNumber).For("C"),
        Say(940, 2776, "to the Internal Revenue Service", 5, false, kNumber).For("C"),
        Say(15, 2816, contact, 6, false, kNumber).For("C"),
        Say(15, 2736, "Copy D For Payer", 8, true, kNumber).For("D"),
    };
}

}  // namespace

void F1099Pages::DrawRFace(int x, int y, char copy, bool tall) {
    if (copy == 'A') return;
    engine.YearEndDate = yearEndDate;
    const int keptX = engine.TextOffsetX, keptY = engine.TextOffsetY;
    const CString contact = ContactText(contactName, contactPhone);
    auto draw = [&](const std::vector<W2FaceRow>& rows) { engine.DrawFace(std::span<const W2FaceRow>(rows), x, y, copy); };
    if (tall) {
        static const std::vector<W2FaceRow> title = TallTitle(), boxes = TallBoxes();
        draw(kTallGrid);
        draw(kTallLeftCaptions);
        draw(title);
        draw(boxes);
        draw(TallLegend(contact));
    } else {
        static const std::vector<W2FaceRow> texts = CompactTexts();
        draw(kCompactGrid);
        draw(texts);
        draw(CompactLegend(contact));
    }
    engine.TextOffsetX = keptX;
    engine.TextOffsetY = keptY;
}

}  // namespace vosk::f1099
