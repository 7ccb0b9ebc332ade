// Where the 1099 page printers put a record's values: one table of places for each form, layout
// and tax year, in 1/600 inch from the form's corner. A place of (0, 0) prints nothing: that is
// how a layout leaves out a field it does not have.
#pragma once

#include <array>

#include "platform/mfc/cstring.h"
#include "procpayroll/forms/f1099/F1099Pages.h"

namespace vosk::f1099 {

// The layout a record is printed in: the places of pre-printed stock (standard or compact), or
// those of the face drawn on blank paper (tall, compact or short).
enum class F1099Layout { PreprintedStandard, PreprintedCompact, Tall, Compact, Short };
F1099Layout LayoutOf(bool preprinted, bool compact, bool shortFaces);

// A 1099-MISC or 1099-NEC form: the right edge of each amount (boxAmount 0 to 15), the left edge
// of each text.
struct MiscPlaces {
    F1099Point corrected;
    std::array<int, 5> payerY{};  // name, address 1, address 2, city line, telephone; at x 0
    F1099Point payerTin, recipientTin;
    int nameY = 0, address1Y = 0, address2Y = 0, cityY = 0;
    int addressX = 0;  // the two address lines' left edge
    F1099Point account;
    std::array<F1099Point, 16> box{};
    F1099Point directSales;
    int stateWithheldX = 0, stateLineX = 0, stateLineMarkedX = 0, stateIncomeX = 0;
    std::array<int, 2> stateY{};
    // The rule that ends the payer's and recipient's column (the grey boxes begin beyond it): their
    // texts are cut to it.
    int textRight = 2040;
};
const MiscPlaces& MiscPlacesFor(const CString& formCode, F1099Layout layout, int year);

// A 1099-R form.
struct RPlaces {
    F1099Point corrected;
    std::array<int, 4> payerY{};  // no telephone line
    F1099Point payerTin, recipientTin;
    int nameY = 0, address1Y = 0, address2Y = 0, cityY = 0;
    F1099Point paymentDate, account, rothFirstYear;
    char rothAlign = 'L';
    F1099Point grossDistribution, taxableAmount, taxableNotDeterminedMark, totalDistributionMark, capitalGain,
        federalWithheld, employeeContributions, netUnrealizedAppreciation, distributionCodes, iraSepSimpleMark,
        otherAmount, totalEmployeeContributions, irrAllocableAmount;
    std::array<int, 2> stateY{}, localY{};  // 0: the line is not printed
    int withheldX = 0, lineX = 0, incomeX = 0;
    int nameCut = 69, accountCut = 19;
    // The rule that ends the payer's and recipient's column: their texts are cut to it (the tall
    // face's column rule; the compact face and stock run their blocks across the form).
    int textRight = 2040;
    int accountPoints = 0;  // the account line's type size; 0: the form's
};
const RPlaces& RPlacesFor(F1099Layout layout);

}  // namespace vosk::f1099
