// The faces drawn on plain paper for the W-2 layouts whose printed forms the site's pictures stand
// for: the three-up W-2, the W-2c and the Puerto Rico W-2. Each face is a table of rows drawn at
// its form's origin (the origin the layout's values are placed from), in thousandths of an inch;
// the boxes are laid out round the layouts' value places, so that each value stands inside its box
// with its caption clear of it.
//
// Captions are Arial 5 (4 where a row leaves no more room above its value), box numbers Arial 5
// bold, rules 5 wide; copy B's heavy rules are 15 wide.
#include "procpayroll/forms/w2/FaceRows.h"

namespace vosk::w2forms {

namespace {

using namespace facerows;

constexpr W2FaceRow Cap(int left, int top, const char* text, int size = 5) { return Text(left, top, text, size, false, 0); }
constexpr W2FaceRow Num(int left, int top, const char* text, int size = 5) { return Text(left, top, text, size, true, 0); }
constexpr W2FaceRow Bold(int left, int top, const char* text, int size) { return Text(left, top, text, size, true, 0); }
// Where a box's caption starts after its number: clear of the number's last letter by a blank's
// width, so each reads as a word of its own.
constexpr int CaptionAfter(const char* number, int size) {
    int n = 0;
    while (number[n]) ++n;
    return (n * 40 + 30) * size / 5;
}
// A box's number in bold and its caption after it, from (left, top).
#define BOX_CAPTION_IN(size, left, top, number, caption) \
    Num(left, top, number, size), Cap((left) + CaptionAfter(number, size), top, caption, size)
#define BOX_CAPTION(left, top, number, caption) BOX_CAPTION_IN(5, left, top, number, caption)

constexpr W2FaceRow Heavy(W2FaceRow rule, const char* copies) {
    W2FaceRow r = rule.Pen(15);
    return r.For(copies);
}

// ---- The three-up W-2 -------------------------------------------------------------------------
//
// The form's origin is its top-left corner before the layout's nudges (100, 150): a value placed at
// (x, y) has its box's top-left corner at (x + 100, y + 70). The year and the copy's legend stand
// in the band above the grid's right-hand part; the boxes of the employee and the employer are on
// the left (a to f), the money boxes on the right (1 to 14), the state and local lines across the
// foot, then the title and the copy's notice.

constexpr int kLeft = 50, kRight = 7300;  // the frame
constexpr int kMiddle = 3300;             // the employee's boxes | the money boxes
constexpr int kFoot = 2475;               // the top of the state and local lines
constexpr int kBottom = 2975;             // their bottom

constexpr W2FaceRow kThreeUpRows[] = {
    // Boxes a and b across the top of the left part; the band right of them holds the year and the
    // legend.
    H(50, kLeft, 3150), V(1500, 50, 250), V(3150, 50, 250),
    H(250, kLeft, kRight),
    V(kLeft, 50, kBottom), V(kRight, 250, kBottom), V(kMiddle, 250, kFoot),
    // Boxes c, d, e and f.
    H(1275, kLeft, kMiddle), H(1560, kLeft, kMiddle),
    // The money boxes: three rows of two, three rows of three, then boxes 13 and 14.
    H(475, kMiddle, kRight), H(775, kMiddle, kRight), H(1000, kMiddle, kRight), H(1245, kMiddle, kRight),
    H(1525, kMiddle, kRight), H(1741, kMiddle, kRight),
    V(5250, 250, 1000), V(4760, 1000, kFoot), V(6150, 1000, 1741),
    // The state and local lines, the second under a dashed rule.
    H(kFoot, kLeft, kRight), Dashed(H(2790, kLeft, kRight)), H(kBottom, kLeft, kRight),
    V(277, kFoot, kBottom), V(2100, kFoot, kBottom), V(3200, kFoot, kBottom), V(4300, kFoot, kBottom),
    V(5400, kFoot, kBottom), V(6400, kFoot, kBottom),
    // Box 13's check boxes, round the places of its three marks.
    Check(4273, 2018, 55), Check(4273, 2193, 55), Check(4273, 2343, 55),
    // Copy B: boxes 1, 2 and 9 framed heavy.
    Heavy(H(250, kMiddle, kRight), "B"), Heavy(H(475, kMiddle, kRight), "B"), Heavy(V(kMiddle, 250, 475), "B"),
    Heavy(V(5250, 250, 475), "B"), Heavy(V(kRight, 250, 475), "B"),
    Heavy(H(1000, 6150, kRight), "B"), Heavy(H(1245, 6150, kRight), "B"), Heavy(V(6150, 1000, 1245), "B"),
    Heavy(V(kRight, 1000, 1245), "B"),

    Text(5600, 55, "OMB No. 1545-0008", 5, false, 0),
    BOX_CAPTION(65, 57, "a", "Employee's social security number"),
    BOX_CAPTION(1515, 57, "b", "Employer identification number (EIN)"),
    BOX_CAPTION(65, 258, "c", "Employer's name, address, and ZIP code"),
    Bold(110, 1160, "REISSUED STATEMENT", 6).If(FaceWhen::Reissue),
    BOX_CAPTION(65, 1283, "d", "Control number"),
    BOX_CAPTION(65, 1568, "e", "Employee's first name and initial"), Cap(1700, 1568, "Last name"),
    Cap(3000, 1568, "Suff."),
    BOX_CAPTION(65, 2385, "f", "Employee's address and ZIP code"),

    BOX_CAPTION(3315, 258, "1", "Wages, tips, other comp."),
    BOX_CAPTION(5265, 258, "2", "Federal income tax withheld"),
    BOX_CAPTION(3315, 483, "3", "Social security wages"),
    BOX_CAPTION(5265, 483, "4", "Social security tax withheld"),
    BOX_CAPTION(3315, 783, "5", "Medicare wages and tips"),
    BOX_CAPTION(5265, 783, "6", "Medicare tax withheld"),
    BOX_CAPTION(3315, 1008, "7", "Social security tips"),
    BOX_CAPTION(4775, 1008, "8", "Allocated tips"),
    Num(6165, 1008, "9").Years(0, 2010), Cap(6235, 1008, "Advance EIC payment").Years(0, 2010),
    Num(6165, 1008, "9").Years(2017, 0), Cap(6235, 1008, "Verification code").Years(2017, 2018),
    BOX_CAPTION_IN(4, 3315, 1250, "10", "Dependent care benefits"),
    BOX_CAPTION_IN(4, 4775, 1250, "11", "Nonqualified plans"),
    BOX_CAPTION_IN(4, 6165, 1250, "12a", "See instructions for box 12"),
    BOX_CAPTION(3315, 1530, "12b", "Code"),
    BOX_CAPTION(4775, 1530, "12c", "Code"),
    BOX_CAPTION(6165, 1530, "12d", "Code"),
    Num(3315, 1746, "13"),
    Cap(3330, 1995, "Statutory employee"), Cap(3330, 2170, "Retirement plan"), Cap(3330, 2320, "Third-party sick pay"),
    BOX_CAPTION(4775, 1746, "14", "Other"),

    Num(65, 2483, "15"), Cap(65, 2553, "State"), Cap(300, 2483, "Employer's state ID number"),
    BOX_CAPTION(2115, 2483, "16", "State wages, tips, etc."),
    BOX_CAPTION(3215, 2483, "17", "State income tax"),
    BOX_CAPTION(4315, 2483, "18", "Local wages, tips, etc."),
    BOX_CAPTION(5415, 2483, "19", "Local income tax"),
    BOX_CAPTION(6415, 2483, "20", "Locality name"),

    Bold(60, 3005, "Form W-2 Wage and Tax Statement", 8),
    Cap(4400, 3020, "Department of the Treasury - Internal Revenue Service"),
    Cap(60, 3160, "This information is being furnished to the Internal Revenue Service.").For("B"),
    Cap(60, 3160, "This information is being furnished to the IRS. If you are required to file a tax return, a negligence")
        .For("C"),
    Cap(60, 3240, "penalty or other sanction may be imposed on you if this income is taxable and you fail to report it.")
        .For("C"),
};

// ---- The W-2c ----------------------------------------------------------------------------------
//
// One form a page, its origin before the layout's nudges (100, 150) as on the three-up. The left
// half holds boxes a and b and the odd-numbered boxes, the right half boxes c to i and the
// even-numbered ones; each half's money boxes have a column for the previously reported amount and
// one for the correct one, and the state and locality sections carry line 1 in the left half and
// line 2 in the right.

constexpr int kCLeft = -60, kCRight = 7900;  // the frame
constexpr int kCHalf = 3950;                 // the left half | the right half
constexpr int kCLeftCorrect = 1975, kCRightCorrect = 5800;  // previously reported | correct
constexpr int kCTop = 480, kCColumns = 3205, kCBoxes = 3400, kCStates = 6480, kCBottom = 9650;

// A box's caption in both columns of its half, at `top`.
#define PAIR_CAPTION(previousLeft, correctLeft, top, number, caption) \
    BOX_CAPTION((previousLeft) + 15, top, number, caption), BOX_CAPTION((correctLeft) + 15, top, number, caption)

constexpr W2FaceRow kW2cRows[] = {
    // The frame, the halves and the header's boxes.
    H(kCTop, kCLeft, kCRight), V(kCLeft, kCTop, kCBottom), V(kCRight, kCTop, kCBottom), V(kCHalf, kCTop, kCBottom),
    H(1450, kCLeft, kCHalf), H(1800, kCLeft, kCHalf), H(2250, kCLeft, kCHalf),
    V(6100, kCTop, 1150), H(1150, kCHalf, kCRight), H(1500, kCHalf, kCRight), V(5200, 1500, 2310),
    H(1960, 5200, kCRight), H(2310, kCHalf, kCRight), H(2625, kCHalf, kCRight),
    Check(7450, 1376, 90),
    // The columns and the money boxes' rows (box 14 spans the right half's rows of 12c and 12d).
    H(kCColumns, kCLeft, kCRight), H(kCBoxes, kCLeft, kCRight),
    H(3790, kCLeft, kCRight), H(4140, kCLeft, kCRight), H(4470, kCLeft, kCRight), H(4815, kCLeft, kCRight),
    H(5150, kCLeft, kCRight), H(5490, kCLeft, kCRight), H(5830, kCLeft, kCRight), H(6150, kCHalf, kCRight),
    V(kCLeftCorrect, kCColumns, kCStates), V(kCRightCorrect, kCColumns, kCStates),
    // Box 13's check boxes round its six marks.
    Check(295, 5718, 82), Check(900, 5718, 82), Check(1405, 5718, 82),
    Check(2200, 5718, 82), Check(2800, 5718, 82), Check(3310, 5718, 82),
    // The state and the locality sections.
    H(kCStates, kCLeft, kCRight), H(6950, kCLeft, kCRight), H(7330, kCLeft, kCRight), H(7680, kCLeft, kCRight),
    H(8030, kCLeft, kCRight), H(8380, kCLeft, kCRight), H(8600, kCLeft, kCRight), H(8960, kCLeft, kCRight),
    H(9310, kCLeft, kCRight), H(kCBottom, kCLeft, kCRight),
    V(kCLeftCorrect, 6950, 8380), V(kCRightCorrect, 6950, 8380), V(kCLeftCorrect, 8600, kCBottom),
    V(kCRightCorrect, 8600, kCBottom),

    Bold(-60, 300, "44444", 10), Cap(3000, 330, "For Official Use Only"), Cap(6600, 330, "OMB No. 1545-0008"),
    BOX_CAPTION(-45, 490, "a", "Employer's name, address, and ZIP code"),
    Cap(-45, 1470, "Note: Only complete money fields that are being corrected (exception: for corrections involving"),
    Cap(-45, 1545, "MQGE, see the General Instructions for Forms W-2 and W-3, including the instructions for Forms"),
    Cap(-45, 1620, "W-2c and W-3c, boxes 5 and 6)."),
    BOX_CAPTION(-45, 1810, "b", "Employer's Federal EIN"),
    BOX_CAPTION(3965, 490, "c", "Tax year/Form corrected"), Bold(4520, 920, "/ W-2", 12),
    BOX_CAPTION(6115, 490, "d", "Employee's correct SSN"),
    BOX_CAPTION(3965, 1160, "e", "Corrected SSN and/or name (Check this box and complete boxes f and/or g"),
    Cap(4055, 1230, "if incorrect on form previously filed.)"),
    Cap(3965, 1600, "Complete boxes f and/or g"), Cap(3965, 1670, "only if incorrect on form"), Cap(3965, 1740, "previously filed"),
    BOX_CAPTION(5215, 1510, "f", "Employee's previously reported SSN"),
    BOX_CAPTION(5215, 1970, "g", "Employee's previously reported name"),
    BOX_CAPTION(3965, 2320, "h", "Employee's first name and initial"), Cap(6115, 2320, "Last name"), Cap(7600, 2320, "Suff."),
    BOX_CAPTION(3965, 3112, "i", "Employee's address and ZIP code"),
    Cap(-45, 2400, "For Official Use Only"),
    // The columns' heads.
    Bold(-45, 3245, "Previously reported", 6), Bold(1990, 3245, "Correct information", 6),
    Bold(3965, 3245, "Previously reported", 6), Bold(5815, 3245, "Correct information", 6),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 3410, "1", "Wages, tips, other compensation"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 3410, "2", "Federal income tax withheld"),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 3800, "3", "Social security wages"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 3800, "4", "Social security tax withheld"),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 4150, "5", "Medicare wages and tips"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 4150, "6", "Medicare tax withheld"),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 4480, "7", "Social security tips"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 4480, "8", "Allocated tips"),
    // Box 9 as the W-2 of the year has it: the advance payment till 2010, then no caption but for
    // the verification code of 2017 and 2018.
    Num(kCLeft + 15, 4825, "9"), Num(kCLeftCorrect + 15, 4825, "9"),
    Cap(kCLeft + 85, 4825, "Advance EIC payment").Years(0, 2010),
    Cap(kCLeftCorrect + 85, 4825, "Advance EIC payment").Years(0, 2010),
    Cap(kCLeft + 85, 4825, "Verification code").Years(2017, 2018),
    Cap(kCLeftCorrect + 85, 4825, "Verification code").Years(2017, 2018),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 4825, "10", "Dependent care benefits"),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 5160, "11", "Nonqualified plans"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 5160, "12a", "See instructions for box 12"),
    BOX_CAPTION(kCLeft + 15, 5500, "13", ""), BOX_CAPTION(kCLeftCorrect + 15, 5500, "13", ""),
    Centred(75, 5500, "Statutory", 4, false, 7), Centred(75, 5550, "employee", 4, false, 7),
    Centred(680, 5500, "Retirement", 4, false, 7), Centred(680, 5550, "plan", 4, false, 7),
    Centred(1185, 5500, "Third-party", 4, false, 7), Centred(1185, 5550, "sick pay", 4, false, 7),
    Centred(1980, 5500, "Statutory", 4, false, 7), Centred(1980, 5550, "employee", 4, false, 7),
    Centred(2580, 5500, "Retirement", 4, false, 7), Centred(2580, 5550, "plan", 4, false, 7),
    Centred(3090, 5500, "Third-party", 4, false, 7), Centred(3090, 5550, "sick pay", 4, false, 7),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 5500, "12b", ""),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 5840, "14", "Other (see instructions)"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 5840, "12c", ""),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 6160, "12d", ""),
    // The state section: line 1 left, line 2 right.
    Bold(-45, 6520, "State Correction Information", 7),
    Bold(-45, 6780, "Previously reported", 6), Bold(1990, 6780, "Correct information", 6),
    Bold(3965, 6780, "Previously reported", 6), Bold(5815, 6780, "Correct information", 6),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 6960, "15", "State"), PAIR_CAPTION(kCHalf, kCRightCorrect, 6960, "15", "State"),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 7340, "", "Employer's state ID number"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 7340, "", "Employer's state ID number"),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 7690, "16", "State wages, tips, etc."),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 7690, "16", "State wages, tips, etc."),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 8040, "17", "State income tax"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 8040, "17", "State income tax"),
    Bold(-45, 8430, "Locality Correction Information", 7),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 8610, "18", "Local wages, tips, etc."),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 8610, "18", "Local wages, tips, etc."),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 8970, "19", "Local income tax"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 8970, "19", "Local income tax"),
    PAIR_CAPTION(kCLeft, kCLeftCorrect, 9320, "20", "Locality name"),
    PAIR_CAPTION(kCHalf, kCRightCorrect, 9320, "20", "Locality name"),
    // The title under the frame; the copy's legend is a value of the page.
    Bold(-60, 9690, "Form W-2c Corrected Wage and Tax Statement", 9),
    Cap(-60, 9850, "Department of the Treasury - Internal Revenue Service"),
};

#undef PAIR_CAPTION

// ---- The Puerto Rico W-2 (Formulario 499R-2/W-2PR) ----------------------------------------------
//
// Two forms a sheet, each at its origin before the layout's nudges (100, 150). The employee's and
// the employer's boxes on the left, then a column of the SSN, the EIN, the pension plan's start
// and boxes 6 to 6B, the Department of the Treasury's amounts (7 to 16A) and the Social Security
// amounts (17 to 23). The upper form is the employee's copy B, the lower his copy C.

constexpr int kPLeft = -50, kPId = 2800, kPTreasury = 4400, kPSocial = 5900, kPRight = 7000;
constexpr int kPTop = 640, kPBottom = 4750;

constexpr W2FaceRow kPuertoRicoRows[] = {
    H(kPTop, kPLeft, kPRight), H(kPBottom, kPLeft, kPRight),
    V(kPLeft, kPTop, kPBottom), V(kPId, kPTop, 3400), V(kPId, 4020, kPBottom), V(kPTreasury, kPTop, kPBottom),
    V(kPSocial, kPTop, kPBottom),
    V(kPRight, kPTop, kPBottom),
    // The employee, the employer and the filing numbers.
    // The confirmation number's box runs under the SSN's column too.
    H(1000, kPLeft, kPId), H(1350, kPLeft, kPId), H(2200, kPLeft, kPId), H(3000, kPLeft, kPId),
    H(3400, kPLeft, kPTreasury), H(4020, kPLeft, kPId),
    // The SSN, the EIN, the pension plan and boxes 6 to 6B.
    H(1000, kPId, kPTreasury), H(1350, kPId, kPTreasury), H(2000, kPId, kPTreasury), H(2350, kPId, kPTreasury),
    H(2450, kPId, kPTreasury), H(2800, kPId, kPTreasury), H(3150, kPId, kPTreasury), H(4020, kPId, kPTreasury),
    // The Department of the Treasury's amounts.
    H(1000, kPTreasury, kPSocial), H(1350, kPTreasury, kPSocial), H(1680, kPTreasury, kPSocial),
    H(2010, kPTreasury, kPSocial), H(2350, kPTreasury, kPSocial), H(2860, kPTreasury, kPSocial),
    H(3180, kPTreasury, kPSocial), H(3520, kPTreasury, kPSocial), H(3890, kPTreasury, kPSocial),
    H(4200, kPTreasury, kPSocial),
    // The Social Security amounts.
    H(1180, kPSocial, kPRight), H(1850, kPSocial, kPRight), H(2400, kPSocial, kPRight), H(2880, kPSocial, kPRight),
    H(3450, kPSocial, kPRight), H(4150, kPSocial, kPRight),

    Bold(-50, 20, "Formulario 499R-2/W-2PR", 10),
    Cap(-50, 190, "GOBIERNO DE PUERTO RICO - GOVERNMENT OF PUERTO RICO"),
    Cap(-50, 265, "DEPARTAMENTO DE HACIENDA - DEPARTMENT OF THE TREASURY"),
    Bold(-50, 400, "COMPROBANTE DE RETENCI\xD3N - WITHHOLDING STATEMENT", 8),
    Bold(kPTreasury + 15, 440, "INFORMACI\xD3N PARA EL DEPARTAMENTO", 5), Bold(kPTreasury + 15, 510, "DE HACIENDA - TREASURY INFORMATION", 5),
    Bold(kPSocial + 15, 440, "INFORMACI\xD3N PARA EL SEGURO", 5), Bold(kPSocial + 15, 510, "SOCIAL - SOCIAL SECURITY", 5),

    Cap(-35, 650, "1. Nombre - First Name"),
    Cap(-35, 1010, "Apellido(s) - Last Name(s)"),
    Cap(-35, 1360, "Direcci\xF3n Postal del Empleado - Employee's Mailing Address"),
    Cap(-35, 2210, "2. Nombre y Direcci\xF3n Postal del Patrono - Employer's Name and Mailing Address"),
    Cap(-35, 3010, "N\xFAmero de Tel\xE9" "fono del Patrono"), Cap(-35, 3080, "Employer's Telephone Number"),
    Cap(-35, 3410, "N\xFAmero Confirmaci\xF3n de Radicaci\xF3n Electr\xF3nica - Electronic Filing Confirmation Number"),
    Cap(-35, 4030, "N\xFAmero Control - Control Number"),

    Cap(kPId + 15, 650, "3. N\xFAm. Seguro Social - Social Security No."),
    Cap(kPId + 15, 1010, "4. N\xFAm. de Ident. Patronal"), Cap(kPId + 15, 1080, "Employer Ident. No. (EIN)"),
    Cap(kPId + 15, 1360, "Fecha de comienzo del plan de retiro"), Cap(kPId + 15, 1430, "Pension plan start date"),
    Cap(kPId + 15, 1610, "D\xED" "a - Day     Mes - Month     A\xF1o - Year"),
    Cap(kPId + 15, 2010, "6. Donativos - Charitable Contributions"),
    Cap(kPId + 15, 2460, "6A."),
    Cap(kPId + 15, 2810, "6B."),
    Cap(kPId + 15, 4030, "A\xF1o - Year"),

    Cap(kPTreasury + 15, 650, "7. Sueldos - Wages"),
    Cap(kPTreasury + 15, 1010, "8. Comisiones - Commissions"),
    Cap(kPTreasury + 15, 1360, "9. Concesiones - Allowances"),
    Cap(kPTreasury + 15, 1690, "10. Propinas - Tips"),
    Cap(kPTreasury + 15, 2020, "11. Total = 7 + 8 + 9 + 10"),
    Cap(kPTreasury + 15, 2360, "12. Gastos Reemb. y Beneficios Marginales"), Cap(kPTreasury + 15, 2430, "Reimb. Expenses and Fringe Benefits"),
    Cap(kPTreasury + 15, 2870, "13. Cont. Retenida - Tax Withheld"),
    Cap(kPTreasury + 15, 3190, "14. Fondo de Retiro Gubernamental"), Cap(kPTreasury + 15, 3260, "Governmental Retirement Fund"),
    Cap(kPTreasury + 15, 3530, "15. Aportaciones a Planes Cualificados"), Cap(kPTreasury + 15, 3600, "Contributions to CODA Plans"),
    Cap(kPTreasury + 15, 3900, "16. Salarios Exentos - Exempt Salaries"),
    Cap(kPTreasury + 15, 4210, "16A. Otros Salarios Exentos"), Cap(kPTreasury + 15, 4280, "Other Exempt Salaries"),

    Cap(kPSocial + 15, 650, "17. Total Sueldos Seguro Social"), Cap(kPSocial + 15, 720, "Social Security Wages"),
    Cap(kPSocial + 15, 1190, "18. Seguro Social Retenido"), Cap(kPSocial + 15, 1260, "Social Security Tax Withheld"),
    Cap(kPSocial + 15, 1860, "19. Total Sueldos y Propinas"), Cap(kPSocial + 15, 1930, "Medicare - Medicare Wages"), Cap(kPSocial + 15, 2000, "and Tips"),
    Cap(kPSocial + 15, 2410, "20. Contrib. Medicare Retenida"), Cap(kPSocial + 15, 2480, "Medicare Tax Withheld"),
    Cap(kPSocial + 15, 2890, "21. Propinas Seguro Social"), Cap(kPSocial + 15, 2960, "Social Security Tips"),
    Cap(kPSocial + 15, 3460, "22. Contrib. Seguro Social No"), Cap(kPSocial + 15, 3530, "Retenida sobre Propinas"),
    Cap(kPSocial + 15, 3600, "Uncollected Social Security"), Cap(kPSocial + 15, 3670, "Tax on Tips"),
    Cap(kPSocial + 15, 4160, "23. Contrib. Medicare No Retenida"), Cap(kPSocial + 15, 4230, "sobre Propinas - Uncollected"),
    Cap(kPSocial + 15, 4300, "Medicare Tax on Tips"),

    Bold(-50, 4790, "Copia B - Para la planilla del empleado - Copy B: To be filed with the employee's return", 6).For("B"),
    Bold(-50, 4790, "Copia C - Para el r\xE9" "cord del empleado - Copy C: For the employee's records", 6).For("C"),
};

#undef BOX_CAPTION
#undef BOX_CAPTION_IN

}  // namespace

const std::span<const W2FaceRow> kThreeUpFace{kThreeUpRows};
const std::span<const W2FaceRow> kW2cFace{kW2cRows};
const std::span<const W2FaceRow> kPuertoRicoFace{kPuertoRicoRows};

}  // namespace vosk::w2forms
