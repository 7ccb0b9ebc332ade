// The faces of the W-3 and the 1096 drawn on plain paper, as tables of face rows in thousandths of an
// inch from each page's text origin, where the values are placed from: the boxes are laid out round
// the values' places of the form's year, so that each value stands in its box with its caption
// clear of it. Captions are Arial 5 or 6, box letters and numbers bold, rules 5 wide.
#include "procpayroll/forms/transmittal/TransmittalFaces.h"

#include "procpayroll/forms/w2/FaceRows.h"

namespace vosk::forms {

namespace {

using namespace vosk::w2forms::facerows;
using vosk::w2forms::W2FaceRow;

constexpr W2FaceRow Cap(int left, int top, const char* text, int size = 5) { return Text(left, top, text, size, false, 0); }
constexpr W2FaceRow Bold(int left, int top, const char* text, int size = 5) { return Text(left, top, text, size, true, 0); }
// A check box round the place of an "X" drawn at (x, y) in Courier 10: the letter's middle is 42
// right of its place and 20 above it.
constexpr W2FaceRow Mark(int x, int y) { return Check(x + 42, y - 20, 70); }
// A caption centred over the check box of the mark at x, at `top`.
constexpr W2FaceRow Over(int x, int top, const char* text) { return Centred(x + 42 - 315, top, text, 5, false, 10); }

// ---- Form W-3 (the forms from 2011; 2011 placed its check boxes a little apart) ----------------

constexpr int kWLeft = 450, kWRight = 8050, kWMiddle = 4050, kWRightColumn = 6150;

constexpr W2FaceRow kW3Rows[] = {
    // The frame and the rows.
    H(300, kWLeft, kWRight), V(kWLeft, 300, 5100), V(kWRight, 300, 5100),
    H(700, kWLeft, kWRight), H(1420, kWLeft, kWRight), H(1750, kWLeft, kWRight), H(2080, kWLeft, kWRight),
    H(2420, kWMiddle, kWRight), H(2755, kWMiddle, kWRight), H(3110, kWLeft, kWRight), H(3425, kWMiddle, kWRight),
    H(3750, kWLeft, kWRight), H(4100, kWLeft, kWRight), H(4425, kWLeft, kWRight), H(4760, kWLeft, kWRight),
    H(5100, kWLeft, kWRight),
    // The columns.
    V(3000, 300, 700), V(kWMiddle, 300, 700), V(kWMiddle, 1420, 4425), V(kWRightColumn, 1420, 3750),
    V(2200, 1420, 1750), V(2300, 4100, 4425), V(kWRightColumn, 4100, 4425),
    V(3750, 4425, 5100), V(5600, 4425, 4760),

    // Box a and the form's number.
    Bold(465, 310, "a"), Cap(530, 310, "Control number"),
    Bold(3150, 380, "33333", 16),
    Cap(4100, 330, "For Official Use Only"), Cap(6600, 330, "OMB No. 1545-0008"),

    // Box b: the kinds of payer and of employer, and third-party sick pay.
    Bold(465, 710, "b"), Bold(530, 710, "Kind of Payer"), Cap(530, 780, "(Check one)"),
    Over(1525, 750, "941"), Over(1990, 750, "Military"), Over(2460, 750, "943").Years(2012, 0),
    Over(2510, 750, "943").Years(2011, 2011), Over(2915, 750, "944").Years(2012, 0),
    Over(3050, 750, "944").Years(2011, 2011),
    Mark(1525, 925), Mark(1990, 925), Mark(2460, 925).Years(2012, 0), Mark(2510, 925).Years(2011, 2011),
    Mark(2915, 925).Years(2012, 0), Mark(3050, 925).Years(2011, 2011),
    Over(1525, 1080, "CT-1"), Over(1990, 1080, "Hshld. emp."), Over(2460, 1015, "Medicare"),
    Over(2460, 1080, "govt. emp."),
    Mark(1525, 1260), Mark(1990, 1260), Mark(2460, 1260),
    Bold(3900, 710, "Kind of Employer"), Cap(3900, 780, "(Check one)"),
    Over(4765, 750, "None apply").Years(2012, 0), Over(5460, 750, "501c non-govt.").Years(2012, 0),
    Over(4765, 1015, "State/local").Years(2012, 0), Over(4765, 1080, "non-501c").Years(2012, 0),
    Over(5460, 1080, "State/local 501c").Years(2012, 0), Over(6235, 1080, "Federal govt.").Years(2012, 0),
    Over(4875, 1015, "State/local").Years(2011, 2011), Over(4875, 1080, "non-501c").Years(2011, 2011),
    Over(5575, 1080, "State/local 501c").Years(2011, 2011),
    Over(4875, 750, "None apply").Years(2011, 2011), Over(5575, 750, "501c non-govt.").Years(2011, 2011),
    Over(6350, 1080, "Federal govt.").Years(2011, 2011),
    Mark(4765, 925).Years(2012, 0), Mark(5460, 925).Years(2012, 0), Mark(4765, 1260).Years(2012, 0),
    Mark(5460, 1260).Years(2012, 0), Mark(6235, 1260).Years(2012, 0),
    Mark(4875, 925).Years(2011, 2011), Mark(5575, 925).Years(2011, 2011), Mark(4875, 1260).Years(2011, 2011),
    Mark(5575, 1260).Years(2011, 2011), Mark(6350, 1260).Years(2011, 2011),
    Over(7080, 1015, "Third-party sick pay").Years(2012, 0), Over(7080, 1080, "(Check if applicable)").Years(2012, 0),
    Over(7250, 1015, "Third-party").Years(2011, 2011), Over(7250, 1080, "sick pay").Years(2011, 2011),
    Mark(7080, 1260).Years(2012, 0), Mark(7250, 1260).Years(2011, 2011),

    // The employer's boxes on the left.
    Bold(465, 1430, "c"), Cap(530, 1430, "Total number of Forms W-2"),
    Bold(2215, 1430, "d"), Cap(2280, 1430, "Establishment number"),
    Bold(465, 1760, "e"), Cap(530, 1760, "Employer identification number (EIN)"),
    Bold(465, 2090, "f"), Cap(530, 2090, "Employer's name"),
    Bold(465, 3025, "g"), Cap(530, 3025, "Employer's address and ZIP code"),
    Bold(465, 3120, "h"), Cap(530, 3120, "Other EIN used this year"),
    Bold(465, 3760, "15"), Cap(560, 3760, "State"), Cap(1000, 3760, "Employer's state ID number"),
    Bold(465, 4110, "16"), Cap(560, 4110, "State wages, tips, etc."),
    Bold(2315, 4110, "17"), Cap(2410, 4110, "State income tax"),

    // The money boxes.
    Bold(4065, 1430, "1"), Cap(4130, 1430, "Wages, tips, other compensation"),
    Bold(6165, 1430, "2"), Cap(6230, 1430, "Federal income tax withheld"),
    Bold(4065, 1760, "3"), Cap(4130, 1760, "Social security wages"),
    Bold(6165, 1760, "4"), Cap(6230, 1760, "Social security tax withheld"),
    Bold(4065, 2090, "5"), Cap(4130, 2090, "Medicare wages and tips"),
    Bold(6165, 2090, "6"), Cap(6230, 2090, "Medicare tax withheld"),
    Bold(4065, 2430, "7"), Cap(4130, 2430, "Social security tips"),
    Bold(6165, 2430, "8"), Cap(6230, 2430, "Allocated tips"),
    Bold(4065, 2765, "9"),
    Bold(6165, 2765, "10"), Cap(6260, 2765, "Dependent care benefits"),
    Bold(4065, 3120, "11"), Cap(4160, 3120, "Nonqualified plans"),
    Bold(6165, 3120, "12a"), Cap(6290, 3120, "Deferred compensation"),
    Bold(4065, 3435, "13"), Cap(4160, 3435, "For third-party sick pay use only"),
    Bold(6165, 3435, "12b"),
    Bold(4065, 3760, "14"), Cap(4160, 3760, "Income tax withheld by payer of third-party sick pay"),
    Bold(4065, 4110, "18"), Cap(4160, 4110, "Local wages, tips, etc."),
    Bold(6165, 4110, "19"), Cap(6260, 4110, "Local income tax"),

    // The employer's contact.
    Cap(465, 4435, "Employer's contact person"), Cap(3765, 4435, "Employer's telephone number"),
    Cap(5615, 4435, "For Official Use Only"),
    Cap(465, 4770, "Employer's fax number").Years(2014, 0), Cap(3765, 4770, "Employer's email address").Years(2014, 0),
    Cap(465, 4770, "Employer's email address").Years(0, 2013), Cap(3765, 4770, "Employer's fax number").Years(0, 2013),

    // The declaration, the signature line and the title.
    Cap(450, 5140, "Under penalties of perjury, I declare that I have examined this return and accompanying documents and, to the best of my"),
    Cap(450, 5210, "knowledge and belief, they are true, correct, and complete."),
    Bold(450, 5340, "Signature", 6), H(5430, 1050, 4300), Bold(4400, 5340, "Title", 6), H(5430, 4800, 6500),
    Bold(6600, 5340, "Date", 6), H(5430, 6950, kWRight),
    H(5550, kWLeft, kWRight),
    Bold(450, 5610, "Form", 6), Bold(800, 5580, "W-3", 14), Bold(1500, 5610, "Transmittal of Wage and Tax Statements", 9),
    Cap(6400, 5600, "Department of the Treasury"), Cap(6400, 5670, "Internal Revenue Service"),
};

// ---- Form 1096 (the forms before 2023 and from 2023) ---------------------------------------------

constexpr int kNLeft = 350, kNRight = 8050;

// A form's name centred over its check box, for the years from `from` to `to`.
#define FORM_BOX(centre, top, boxY, name, from, to) \
    Centred((centre) - 315, top, name, 5, false, 10).Years(from, to), Check(centre, boxY, 70).Years(from, to)

constexpr W2FaceRow k1096Rows[] = {
    // The title block.
    Bold(kNLeft, 300, "Form", 6), Bold(kNLeft + 300, 260, "1096", 18),
    Cap(kNLeft, 540, "Department of the Treasury"), Cap(kNLeft, 610, "Internal Revenue Service"),
    Bold(2300, 330, "Annual Summary and Transmittal of", 12), Bold(2300, 520, "U.S. Information Returns", 12),
    Cap(6600, 330, "OMB No. 1545-0108"), WithYear(Bold(6900, 450, "%s", 16)),
    H(720, kNLeft, kNRight),
    // The filer's block and the grid for official use.
    Cap(kNLeft + 15, 1100, "FILER'S name"),
    Cap(kNLeft + 15, 1480, "Street address (including room or suite number)"),
    Cap(kNLeft + 15, 1980, "City or town, state or province, country, and ZIP or foreign postal code"),
    H(2390, kNLeft, 4950), V(kNLeft, 720, 5140), V(kNRight, 720, 5140), V(4950, 720, 3050),
    Bold(5100, 1000, "For Official Use Only", 6),
    H(1300, 5100, 7800), H(1550, 5100, 7800), H(1800, 5100, 7800), V(5100, 1300, 1800), V(5775, 1300, 1800),
    V(6450, 1300, 1800), V(7125, 1300, 1800), V(7800, 1300, 1800),
    // The person to contact.
    Cap(kNLeft + 15, 2400, "Name of person to contact"), Cap(3200, 2400, "Telephone number"),
    H(2720, kNLeft, 4950), V(3180, 2390, 3050),
    Cap(kNLeft + 15, 2730, "Email address"), Cap(3200, 2730, "Fax number"),
    H(3050, kNLeft, kNRight),
    // Boxes 1 to 5; 6 and 7 on the forms before 2020.
    Bold(kNLeft + 15, 3060, "1"), Cap(kNLeft + 80, 3060, "Employer identification number"),
    Bold(2050, 3060, "2"), Cap(2115, 3060, "Social security number"),
    Bold(3650, 3060, "3"), Cap(3715, 3060, "Total number of forms"),
    Bold(4900, 3060, "4"), Cap(4965, 3060, "Federal income tax withheld"),
    Bold(6450, 3060, "5"), Cap(6515, 3060, "Total amount reported with this Form 1096"),
    V(2035, 3050, 3315), V(3635, 3050, 3315), V(4885, 3050, 3315), V(6435, 3050, 3315),
    H(3315, kNLeft, kNRight),
    Bold(kNLeft + 15, 3330, "6").Years(0, 2019),
    Cap(kNLeft + 80, 3330, "Enter an \"X\" in only one box below to indicate the type of form being filed.").Years(0, 2019),
    Bold(6450, 3330, "7").Years(0, 2019), Cap(6515, 3330, "Form 1099-MISC with").Years(0, 2019),
    Cap(6515, 3400, "NEC in box 7").Years(0, 2019),
    Check(7517, 3420, 75).Years(0, 2019), V(6435, 3315, 3560).Years(0, 2019), H(3560, kNLeft, kNRight).Years(0, 2019),
    Cap(kNLeft + 15, 3330, "Enter an \"X\" in only one box below to indicate the type of form being filed.").Years(2020, 0),
    // The check boxes of the form types, in two rows; the 1099-MISC's, the 1099-NEC's and the
    // 1099-R's moved when the form was redrawn for 2023.
    FORM_BOX(527, 4000, 4185, "W-2G", 0, 2022),
    FORM_BOX(942, 4000, 4185, "1097-BTC", 0, 2022),
    FORM_BOX(1357, 4000, 4185, "1098", 0, 2022),
    FORM_BOX(1772, 4000, 4185, "1098-C", 0, 2022),
    FORM_BOX(2187, 4000, 4185, "1098-E", 0, 2022),
    FORM_BOX(2602, 4000, 4185, "1098-F", 0, 2022),
    FORM_BOX(3017, 4000, 4185, "1098-Q", 0, 2022),
    FORM_BOX(3432, 4000, 4185, "1098-T", 0, 2022),
    FORM_BOX(3847, 4000, 4185, "1099-A", 0, 2022),
    FORM_BOX(4262, 4000, 4185, "1099-B", 0, 2022),
    FORM_BOX(4677, 4000, 4185, "1099-C", 0, 2022),
    FORM_BOX(5092, 4000, 4185, "1099-CAP", 0, 2022),
    FORM_BOX(5507, 4000, 4185, "1099-DIV", 0, 2022),
    FORM_BOX(5922, 4000, 4185, "1099-G", 0, 2022),
    FORM_BOX(6337, 4000, 4185, "1099-INT", 0, 2022),
    FORM_BOX(6752, 4000, 4185, "1099-K", 0, 2022),
    FORM_BOX(7167, 4000, 4185, "1099-LS", 0, 2022),
    FORM_BOX(527, 4420, 4605, "1099-LTC", 0, 2022),
    FORM_BOX(942, 4420, 4605, "1099-MISC", 0, 2022),
    FORM_BOX(1357, 4420, 4605, "1099-NEC", 0, 2022),
    FORM_BOX(1772, 4420, 4605, "1099-OID", 0, 2022),
    FORM_BOX(2187, 4420, 4605, "1099-PATR", 0, 2022),
    FORM_BOX(2602, 4420, 4605, "1099-Q", 0, 2022),
    FORM_BOX(3017, 4420, 4605, "1099-QA", 0, 2022),
    FORM_BOX(3607, 4420, 4605, "1099-R", 0, 2022),
    FORM_BOX(4022, 4420, 4605, "1099-S", 0, 2022),
    FORM_BOX(4437, 4420, 4605, "1099-SA", 0, 2022),
    FORM_BOX(4852, 4420, 4605, "1099-SB", 0, 2022),
    FORM_BOX(5267, 4420, 4605, "3921", 0, 2022),
    FORM_BOX(5682, 4420, 4605, "3922", 0, 2022),
    FORM_BOX(6097, 4420, 4605, "5498", 0, 2022),
    FORM_BOX(6512, 4420, 4605, "5498-ESA", 0, 2022),
    FORM_BOX(6927, 4420, 4605, "5498-QA", 0, 2022),
    FORM_BOX(7342, 4420, 4605, "5498-SA", 0, 2022),
    FORM_BOX(527, 3620, 3805, "W-2G", 2023, 0),
    FORM_BOX(942, 3620, 3805, "1097-BTC", 2023, 0),
    FORM_BOX(1357, 3620, 3805, "1098", 2023, 0),
    FORM_BOX(1772, 3620, 3805, "1098-C", 2023, 0),
    FORM_BOX(2187, 3620, 3805, "1098-E", 2023, 0),
    FORM_BOX(2602, 3620, 3805, "1098-F", 2023, 0),
    FORM_BOX(3017, 3620, 3805, "1098-Q", 2023, 0),
    FORM_BOX(3432, 3620, 3805, "1098-T", 2023, 0),
    FORM_BOX(3847, 3620, 3805, "1099-A", 2023, 0),
    FORM_BOX(4262, 3620, 3805, "1099-B", 2023, 0),
    FORM_BOX(4677, 3620, 3805, "1099-C", 2023, 0),
    FORM_BOX(5092, 3620, 3805, "1099-CAP", 2023, 0),
    FORM_BOX(5507, 3620, 3805, "1099-DIV", 2023, 0),
    FORM_BOX(5922, 3620, 3805, "1099-G", 2023, 0),
    FORM_BOX(6337, 3620, 3805, "1099-INT", 2023, 0),
    FORM_BOX(6752, 3620, 3805, "1099-K", 2023, 0),
    FORM_BOX(7167, 3620, 3805, "1099-LS", 2023, 0),
    FORM_BOX(842, 4235, 4430, "1099-LTC", 2023, 0),
    FORM_BOX(1357, 4235, 4420, "1099-MISC", 2023, 0),
    FORM_BOX(1872, 4235, 4430, "1099-NEC", 2023, 0),
    FORM_BOX(2387, 4235, 4430, "1099-OID", 2023, 0),
    FORM_BOX(2902, 4235, 4430, "1099-PATR", 2023, 0),
    FORM_BOX(3417, 4235, 4430, "1099-QA", 2023, 0),
    FORM_BOX(4032, 4235, 4430, "1099-R", 2023, 0),
    FORM_BOX(4547, 4235, 4430, "1099-S", 2023, 0),
    FORM_BOX(5062, 4235, 4430, "1099-SA", 2023, 0),
    FORM_BOX(5577, 4235, 4430, "1099-SB", 2023, 0),
    FORM_BOX(6092, 4235, 4430, "3921", 2023, 0),
    FORM_BOX(6607, 4235, 4430, "3922", 2023, 0),
    FORM_BOX(7122, 4235, 4430, "5498", 2023, 0),
    FORM_BOX(7637, 4235, 4430, "5498-SA", 2023, 0),
    H(4740, kNLeft, kNRight),
    // The declaration and the signature line.
    Bold(kNLeft + 15, 4790, "Return this entire page to the Internal Revenue Service. Photocopies are not acceptable.", 6),
    H(5140, kNLeft, kNRight),
    Cap(kNLeft, 5170, "Under penalties of perjury, I declare that I have examined this return and accompanying documents and, to the best of my"),
    Cap(kNLeft, 5240, "knowledge and belief, they are true, correct, and complete."),
    Bold(kNLeft, 5390, "Signature", 6), H(5480, 1000, 4400), Bold(4500, 5390, "Title", 6), H(5480, 4900, 6500),
    Bold(6600, 5390, "Date", 6), H(5480, 7000, kNRight),
    Cap(kNLeft, 5560, "For more information and the Privacy Act and Paperwork Reduction Act Notice, see the General Instructions for Certain"),
    Cap(kNLeft, 5630, "Information Returns."), Cap(5500, 5630, "Cat. No. 14400O"), Bold(7300, 5630, "Form 1096", 6),
};

#undef FORM_BOX

}  // namespace

const std::span<const W2FaceRow> kW3Face{kW3Rows};
const std::span<const W2FaceRow> kForm1096Face{k1096Rows};

}  // namespace vosk::forms
