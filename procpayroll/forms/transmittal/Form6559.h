// The Form 6559 transmitter report of a wage file: the transmitter on the first page and one
// summary block per employer block of the file, two on the first page and four on each
// continuation page, drawn on the page canvas over the site's blank forms.
//
// The blank forms are the site's overlay files, stored in the printer as macros 20 (first page)
// and 21 (continuation); a face without its overlay carries the form drawn (Form6559Face.h), so
// the values print on the drawn form on blank paper. The values sit where the
// form's layout tables (Form6559.cpp) put them: positions given as the wage file writer's report
// always gave them, turned into printer dots by PclCursor with scale 0 and laid on the canvas at
// the place the printer's cursor puts them on the paper. Values print in Courier 12 point, the
// printer's font after a reset, so the PCL of the plan carries no font command.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/print/Canvas.h"

namespace vosk::forms {

struct Form6559Employer {
    std::string name;  // as the report prints it (upper case, 30 characters)
    std::string ein;   // as the company holds it
    bool mqge = false;
    long w2Count = 0;
    // Social security wages, social security tips, wages, federal income tax, social security tax,
    // Medicare wages, Medicare tax.
    double amounts[7] = {};
    // The block's first state (only it is printed): its code, wages and tax.
    std::string stateCode;
    double stateWages = 0, stateTax = 0;
};

struct Form6559 {
    int taxYear = 0;
    long submittalType = 0;  // 1 resubmission, else the first submission
    std::string contactName;
    std::string transmitterEin, transmitterName, transmitterAddress, transmitterAddress2, transmitterCityStateZip,
        transmitterPhone;
    std::vector<Form6559Employer> employers;
};

// Pages of a report of `rows` employer blocks: (rows + 5) / 4, one at least.
int Form6559PageCount(std::size_t rows);

// The printer cursor (dots) of a report position: scale 0 gives x / 2 + 10 and y / 2 - 100, any
// other scale (x - 2) * 30 and y * 50 - 160, each division cut toward zero.
std::pair<long, long> PclCursor(long x, long y, int scale);

// The macro numbers of the two blank forms.
inline constexpr int kForm6559FirstMacro = 20;
inline constexpr int kForm6559NextMacro = 21;

// The report as a page plan (units: printer dots from the paper's edge), with the overlay bytes
// of the first and the continuation form as its faces; an empty overlay's face is drawn.
PagePlan BuildForm6559Plan(const Form6559& form, std::string firstOverlay, std::string continuationOverlay);

}  // namespace vosk::forms
