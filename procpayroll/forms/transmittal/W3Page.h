// The one page of Form W-3 as a page plan in thousandths of an inch: the client copy (the year's
// picture of the blank form under the values, when the site has one) or the filing copy (the
// values alone, for the pre-printed red form).
//
// Every value stands at the text origin (the stock's first alignment pair less 50 in each
// direction) plus its place in the layout table of W3Page.cpp: a column per layout of the client
// copy (2010 and before, 2011, 2012, 2013, 2014 on) and one for the filing copy. A value is one
// line of text set left in a box 3780 wide from 80 above its place to 133 below it, clipped to
// the box, as the printer's text boxes are. Values are Courier New 10
// point; the tax year is Arial 12 point bold. The device's origin is the paper's corner.
#pragma once

#include <memory>
#include <string>

#include "platform/print/Canvas.h"
#include "procpayroll/forms/transmittal/W3Totals.h"

namespace vosk::forms {

struct W3Page {
    int year = -1;  // the tax year; -1 for a year-end date that is not a date
    bool clientCopy = false;
    int stockX = 0, stockY = 0;            // the stock's first alignment pair
    int backgroundX = 0, backgroundY = 0;  // the stock's second pair: where the picture goes
    std::shared_ptr<const Picture> background;  // the site's picture of the blank form, or none
    bool payer944 = false, payer941 = false, payer943 = false;
    std::string employerKind;  // "N", "T", "S", "Y", "F"; anything else marks "none apply"
    int w2Count = 0;
    W3Boxes boxes;
    std::string controlNumber;  // the company code
    std::string ein;
    std::string name, line1, line2, line3;  // cut to 35 characters when drawn
    std::string contactName, phone, email, fax;
};

// The picture of the blank form of a tax year: "10BW3.EMF" up to 2010 (and for -1), "1BW3.EMF"
// for 2011, "12BW3.EMF", "13BW3.EMF", then "14BW3.EMF" from 2014.
std::string W3BackgroundFile(int year);

// Whether the page carries the drawn face of its form: a client copy without the site's picture of
// the blank form, of a year from 2011 (the face drawn is the form of those years). The filing copy
// is printed onto the official red form and carries its values alone.
bool W3DrawsFace(const W3Page& page);

// The page as a plan (1000 units an inch, letter paper): the picture first, at the stock's second
// pair, or the drawn face at the text origin, then the values over it.
PagePlan BuildW3Plan(const W3Page& page);

// An amount as the form prints it: two decimals right-aligned in 12 characters, blanks when it
// rounds to zero.
std::string W3Amount(double amount);

}  // namespace vosk::forms
