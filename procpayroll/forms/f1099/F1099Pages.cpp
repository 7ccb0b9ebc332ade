// The 1099 pages: the device's page cycle, the envelope blocks, the primitives, the form printers,
// the passes over a record's lines with their copies, and the company totals forms.
#include "procpayroll/forms/f1099/F1099Pages.h"

#include <algorithm>
#include <cstring>

#include "outside/kvtmisc/numbers.h"
#include "procpayroll/forms/f1099/F1099Places.h"

namespace vosk::f1099 {

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);  // E_FAIL
constexpr const char* kValueFont = "Times New Roman";
constexpr const char* kEnvelopeFont = "Courier New";

CString Amount(double value) { return fmtdnz(value, 12, 2); }

// Moves the non-empty lines of lines[from..] up over the empty ones, keeping their order.
template <std::size_t N>
void CloseGaps(std::array<CString, N>& lines, std::size_t from) {
    std::size_t to = from;
    for (std::size_t i = from; i < N; ++i)
        if (!lines[i].IsEmpty()) {
            CString keep = lines[i];
            lines[i].Empty();
            lines[to++] = keep;
        }
}

}  // namespace

MiscYearClass MiscYearOf(int year) {
    if (year >= 2022) return MiscYearClass::From2022;
    if (year == 2021) return MiscYearClass::Y2021;
    if (year == 2020) return MiscYearClass::Y2020;
    return MiscYearClass::To2019;
}

NecYearClass NecYearOf(int year) {
    if (year >= 2022) return NecYearClass::From2022;
    if (year == 2021) return NecYearClass::Y2021;
    return NecYearClass::To2020;
}

F1099Pages::F1099Pages(Sink sink) : engine(this), sink_(std::move(sink)) { StartDocument(); }

void F1099Pages::StartDocument(bool legal) {
    engine.StartDocument(legal, 600);
    formsOnPage = 0;
}

int F1099Pages::TaxYear() const { return yearEndDate.GetStatus() == COleDateTime::valid ? yearEndDate.GetYear() : 0; }

HRESULT F1099Pages::StartFormPage() {
    if (engine.StartFormPage() != 0) {
        AddError("Unable to start page");
        return kFail;
    }
    PrepareFormPage();
    return 0;
}

HRESULT F1099Pages::FinishFormPage() {
    formsOnPage = 0;
    if (engine.DocumentAborted()) return kFail;
    std::array<CString, 6> recipient = {envelopeIdLine, envelopeName, envelopeLines[0], envelopeLines[1],
                                        envelopeLines[2], CString()};
    std::array<CString, 4> payer = payerEnvelopeLines;
    CloseGaps(recipient, 2);
    CloseGaps(payer, 1);
    const bool recipientWanted = recipientBlock.x != 0 && recipientBlock.y != 0;
    const bool payerWanted = payerBlock.x != 0 && payerBlock.y != 0;
    engine.TextOffsetX = engine.TextOffsetY = 0;
    const int rx = recipientBlock.x, ry = recipientBlock.y, px = payerBlock.x, py = payerBlock.y;
    if (recipientWanted && recipientBlockMode == 0) {
        SelectFormFont(7, false, kEnvelopeFont);
        DrawLeftText(rx, ry, recipient[0]);
        SelectFormFont(10, true, kEnvelopeFont);
        DrawLeftText(rx, ry + 90, recipient[1]);
        SelectFormFont(10, false, kEnvelopeFont);
        for (int i = 2; i < 6; ++i) DrawLeftText(rx, ry + 90 * i, recipient[static_cast<std::size_t>(i)]);
    }
    if (payerWanted && payerBlockMode == 0) {
        SelectFormFont(10, true, kEnvelopeFont);
        DrawLeftText(px, py, payer[0]);
        SelectFormFont(10, false, kEnvelopeFont);
        for (int i = 1; i < 4; ++i) DrawLeftText(px, py + 90 * i, payer[static_cast<std::size_t>(i)]);
    }
    const bool recipientBack = recipientWanted && recipientBlockMode == 1;
    const bool payerBack = payerWanted && payerBlockMode == 1;
    if (recipientBack || payerBack) {
        // The blocks of their own page: the page of forms ends, the next page (the back of the
        // sheet when printed two-sided) carries them in larger type.
        if (engine.EndPage() < 0) {
            engine.AbortDoc();
            AddError("Can't end page");
            return kFail;
        }
        if (engine.StartPage() < 0) {
            engine.AbortDoc();
            AddError("Unable to start page");
            return kFail;
        }
        PrepareFormPage();
        if (recipientBack) {
            SelectFormFont(7, false, kEnvelopeFont);
            DrawLeftText(rx, ry, recipient[0]);
            SelectFormFont(12, true, kEnvelopeFont);
            DrawLeftText(rx, ry + 90, recipient[1]);
            for (int i = 2; i < 6; ++i) DrawLeftText(rx, ry + 230 + 140 * (i - 2), recipient[static_cast<std::size_t>(i)]);
        }
        if (payerBack) {
            SelectFormFont(12, true, kEnvelopeFont);
            for (int i = 0; i < 4; ++i) DrawLeftText(px, py + 140 * i, payer[static_cast<std::size_t>(i)]);
        }
    }
    if (engine.EndPage() < 0) {
        engine.AbortDoc();
        AddError("Can't end page");
        return kFail;
    }
    return 0;
}

int F1099Pages::SelectFormFont(int size, bool bold, const char* faceName, int backgroundMode) {
    const int before = opaque_ ? 2 : 1;
    engine.SetFont(size, bold, faceName);
    opaque_ = backgroundMode == 2;
    return before;
}

void F1099Pages::DrawFormText(int x, int y, int cells, const char* alignment, const char* text) {
    if (opaque_)
        engine.DrawOpaqueTextBox(x, y, cells, alignment, text);
    else
        engine.DrawTextBox(x, y, cells, alignment, text);
}

void F1099Pages::TextAt(F1099Point origin, int x, int y, char alignment, const CString& text) {
    if (x == 0 && y == 0) return;
    const int X = origin.x + x, Y = origin.y + y;
    switch (alignment) {
        case 'R': engine.DrawTextBox(X - 2520, Y, 40, "R", text + " "); break;
        case 'C': engine.DrawTextBox(X - 2520, Y, 80, "C", text); break;
        default: engine.DrawTextBox(X, Y, 40, "L", " " + text); break;
    }
}

void F1099Pages::DrawLine(int x1, int y1, int x2, int y2, int width, int style) {
    engine.DrawLine(x1, y1, x2, y2, width, static_cast<forms::RuleStyle>(std::clamp(style, 0, 2)));
}

void F1099Pages::ShadeBox(int x1, int y1, int x2, int y2) {
    // Light grey (192 of 255 in each colour) is a quarter of the way to black.
    engine.FillBox(x1 + 5, y1 + 5, x2 - 5, y2 - 5, 25);
}

void F1099Pages::DrawCheckBox(int x, int y) {
    DrawLine(x - 33, y - 33, x - 33, y + 33, 5);
    DrawLine(x - 33, y - 33, x + 33, y - 33, 5);
    DrawLine(x - 33, y + 33, x + 33, y + 33, 5);
    DrawLine(x + 33, y - 33, x + 33, y + 33, 5);
}

F1099Point F1099Pages::SlotOrigin(int slot) const {
    if (slot < 0 || slot > 3) return {};
    return origins[static_cast<std::size_t>(slot)];
}

CString F1099Pages::Fitted(const CString& text, int x, int right, const char* field) {
    const double scale = 600 / 72.0;
    const forms::Font& font = engine.CurrentFont();
    int n = text.GetLength();
    while (n > 0 && forms::TextWidth(font, std::string(" ") + text.Left(n).GetString()) * scale > right - x) --n;
    if (n == text.GetLength()) return text;
    CString lost = text.Mid(n);
    lost.TrimRight();
    if (!lost.IsEmpty()) engine.NoteCut(field, recipient_, text, text.Left(n));
    return text.Left(n);
}

void F1099Pages::FillEnvelope(const C1099Party& form, bool r) {
    recipient_ = "Recipient " + form.recipientId;
    payerEnvelopeLines = {form.payerName, form.payerAddress1, form.payerAddress2, form.payerCityLine};
    if (r) {
        envelopeIdLine.Format("%s %s 1099-R", static_cast<const char*>(form.companyCode),
                              static_cast<const char*>(form.recipientId));
        envelopeName.Format("%s %s", static_cast<const char*>(form.firstName), static_cast<const char*>(form.lastName));
        // The two address lines share the first line; the second keeps what it held.
        envelopeLines[0].Format("%s\n%s", static_cast<const char*>(form.address1), static_cast<const char*>(form.address2));
        envelopeLines[2] = form.cityLine;
        return;
    }
    envelopeIdLine.Format("%s %s %s", static_cast<const char*>(form.companyCode),
                          static_cast<const char*>(form.recipientId), static_cast<const char*>(FormDisplayName(formCode)));
    envelopeLines = {form.address1, form.address2, form.cityLine};
}

HRESULT F1099Pages::PrintMiscForm(const C1099MInfo& form, char copy, bool identity) {
    FillEnvelope(form, false);
    if (form.recipientIsBusiness)
        envelopeName = form.lastName;
    else
        envelopeName.Format("%s %s", static_cast<const char*>(form.firstName), static_cast<const char*>(form.lastName));
    const F1099Point o = SlotOrigin(formsOnPage);
    if (!preprintedStock) DrawMiscNecFace(o.x, o.y, copy, !compactLayout);
    engine.TextOffsetX = engine.TextOffsetY = 0;

    const int year = TaxYear();
    const F1099Layout layout = LayoutOf(preprintedStock, compactLayout, shortFaces);
    const MiscPlaces& p = MiscPlacesFor(formCode, layout, year);
    const bool compactPlaces = layout != F1099Layout::Tall && layout != F1099Layout::PreprintedStandard;
    CString corrected = form.correctedMark;
    if (printCorrections && form.correctionType == (identity ? "IDENTITY" : "MONIES")) corrected = "X";

    SelectFormFont(10, false, kValueFont);
    if (compactPlaces) SelectFormFont(8, false, kValueFont);
    const CString payer[5] = {form.payerName, form.payerAddress1, form.payerAddress2, form.payerCityLine,
                              form.payerPhone};
    const char* payerFields[5] = {"payer's name", "payer's address", "payer's address", "payer's city line",
                                  "payer's telephone"};
    for (int i = 0, line = 0; i < 5; ++i) {
        // The compact layouts close up an empty second address line.
        if (compactPlaces && i == 2 && payer[i].IsEmpty()) continue;
        TextAt(o, 0, p.payerY[static_cast<std::size_t>(line++)], 'L', Fitted(payer[i], 0, p.textRight, payerFields[i]));
    }
    SelectFormFont(10, false, kValueFont);
    TextAt(o, p.payerTin.x, p.payerTin.y, 'L', form.payerTin);
    TextAt(o, p.recipientTin.x, p.recipientTin.y, 'L', form.recipientTin);
    TextAt(o, 0, p.nameY, 'L', Fitted(envelopeName, 0, p.textRight, "recipient's name").Left(49));
    if (formCode == "1099NEC" && year >= 2021) SelectFormFont(8, false, kValueFont);
    TextAt(o, p.addressX, p.address1Y, 'L', Fitted(form.address1, p.addressX, p.textRight, "recipient's address"));
    TextAt(o, p.addressX, p.address2Y, 'L', Fitted(form.address2, p.addressX, p.textRight, "recipient's address"));
    SelectFormFont(10, false, kValueFont);
    TextAt(o, 0, p.cityY, 'L', Fitted(form.cityLine, 0, p.textRight, "recipient's city line"));
    if (!preprintedStock) SelectFormFont(6, false, kValueFont);
    TextAt(o, p.account.x, p.account.y, 'L', form.companyCode + " " + form.accountText.Left(preprintedStock ? 40 : 30));
    SelectFormFont(10, false, kValueFont);
    TextAt(o, p.corrected.x, p.corrected.y, 'L', corrected);

    if (compactPlaces) SelectFormFont(8, false, kValueFont);
    for (std::size_t b = 0; b < form.boxAmounts.size(); ++b)
        TextAt(o, p.box[b].x, p.box[b].y, 'R', identity ? CString("0.00") : Amount(form.boxAmounts[b]));
    if (!identity) TextAt(o, p.directSales.x, p.directSales.y, 'R', form.directSalesMark);

    if (form.stateId1.GetLength() > 15 || form.stateId2.GetLength() > 15) SelectFormFont(8, false, kValueFont);
    // The identity form's second state line stands 10 units higher on blank paper.
    const int y2 = identity && layout == F1099Layout::Tall ? p.stateY[1] - 10 : p.stateY[1];
    const int ys[2] = {p.stateY[0], y2};
    const double withheld[2] = {form.stateWithheld1, form.stateWithheld2};
    const double income[2] = {form.stateIncome1, form.stateIncome2};
    const CString ids[2] = {form.stateId1, form.stateId2};
    const int marks[2] = {form.stateIsMaPfml1, form.stateIsMaPfml2};
    TextAt(o, p.stateWithheldX, ys[0], 'R', identity ? CString("0.00") : Amount(withheld[0]));
    TextAt(o, p.stateWithheldX, ys[1], 'R', identity ? CString("0.00") : Amount(withheld[1]));
    for (int i = 0; i < 2; ++i) TextAt(o, marks[i] ? p.stateLineMarkedX : p.stateLineX, ys[i], 'L', ids[i]);
    TextAt(o, p.stateIncomeX, ys[0], 'R', identity ? CString("0.00") : Amount(income[0]));
    TextAt(o, p.stateIncomeX, ys[1], 'R', identity ? CString("0.00") : Amount(income[1]));
    SelectFormFont(10, false, kValueFont);
    return 0;
}

HRESULT F1099Pages::Print1099RForm(const C1099RInfo& form, char copy, bool identity) {
    FillEnvelope(form, true);
    const F1099Point o = SlotOrigin(formsOnPage);
    if (!preprintedStock) DrawRFace(o.x, o.y, copy, !compactLayout);
    engine.TextOffsetX = engine.TextOffsetY = 0;
    const F1099Layout layout = LayoutOf(preprintedStock, compactLayout, false);
    const RPlaces& p = RPlacesFor(layout);
    const int points = layout == F1099Layout::Tall ? 10 : 8;
    SelectFormFont(points, false, kValueFont);
    CString corrected = form.correctedMark;
    if (printCorrections && form.correctionType == (identity ? "IDENTITY" : "MONIES")) corrected = "X";
    const int year = TaxYear();
    auto amount = [&](double v) { return identity ? CString("0.00") : Amount(v); };

    const CString payer[4] = {form.payerName, form.payerAddress1, form.payerAddress2, form.payerCityLine};
    const char* payerFields[4] = {"payer's name", "payer's address", "payer's address", "payer's city line"};
    for (std::size_t i = 0; i < 4; ++i) TextAt(o, 0, p.payerY[i], 'L', Fitted(payer[i], 0, p.textRight, payerFields[i]));
    TextAt(o, p.payerTin.x, p.payerTin.y, 'L', form.payerTin);
    TextAt(o, p.recipientTin.x, p.recipientTin.y, 'L', form.recipientTin);
    TextAt(o, 0, p.nameY, 'L', Fitted(envelopeName, 0, p.textRight, "recipient's name").Left(p.nameCut));
    TextAt(o, 0, p.address1Y, 'L', Fitted(form.address1, 0, p.textRight, "recipient's address"));
    TextAt(o, 0, p.address2Y, 'L', Fitted(form.address2, 0, p.textRight, "recipient's address"));
    TextAt(o, 0, p.cityY, 'L', Fitted(form.cityLine, 0, p.textRight, "recipient's city line"));
    if (year >= 2018) TextAt(o, p.paymentDate.x, p.paymentDate.y, 'L', form.deathBenefitPaymentDate);
    TextAt(o, p.corrected.x, p.corrected.y, 'L', corrected);
    if (p.accountPoints) SelectFormFont(p.accountPoints, false, kValueFont);
    TextAt(o, p.account.x, p.account.y, 'L', form.companyCode + " " + form.accountText.Left(p.accountCut));
    if (p.accountPoints) SelectFormFont(points, false, kValueFont);
    TextAt(o, p.rothFirstYear.x, p.rothFirstYear.y, p.rothAlign, form.rothFirstYear);

    TextAt(o, p.grossDistribution.x, p.grossDistribution.y, 'R', amount(form.grossDistribution));
    TextAt(o, p.taxableAmount.x, p.taxableAmount.y, 'R', amount(form.taxableAmount));
    TextAt(o, p.taxableNotDeterminedMark.x, p.taxableNotDeterminedMark.y, 'R', form.taxableNotDeterminedMark);
    TextAt(o, p.totalDistributionMark.x, p.totalDistributionMark.y, 'R', form.totalDistributionMark);
    TextAt(o, p.capitalGain.x, p.capitalGain.y, 'R', amount(form.capitalGain));
    TextAt(o, p.federalWithheld.x, p.federalWithheld.y, 'R', amount(form.federalWithheld));
    TextAt(o, p.employeeContributions.x, p.employeeContributions.y, 'R', amount(form.employeeContributions));
    TextAt(o, p.netUnrealizedAppreciation.x, p.netUnrealizedAppreciation.y, 'R', amount(form.netUnrealizedAppreciation));
    TextAt(o, p.distributionCodes.x, p.distributionCodes.y, 'L', form.distributionCodes);
    TextAt(o, p.iraSepSimpleMark.x, p.iraSepSimpleMark.y, 'R', form.iraSepSimpleMark);
    TextAt(o, p.otherAmount.x, p.otherAmount.y, 'R', amount(form.otherAmount));
    TextAt(o, p.totalEmployeeContributions.x, p.totalEmployeeContributions.y, 'R',
           amount(form.totalEmployeeContributions));
    if (year >= 2011) TextAt(o, p.irrAllocableAmount.x, p.irrAllocableAmount.y, 'R', amount(form.amountAllocableToIrr));

    const double sw[2] = {form.stateWithheld1, form.stateWithheld2}, si[2] = {form.stateDistribution1, form.stateDistribution2};
    const double lw[2] = {form.localWithheld1, form.localWithheld2}, li[2] = {form.localDistribution1, form.localDistribution2};
    const CString sl[2] = {form.stateId1, form.stateId2}, ll[2] = {form.localityName1, form.localityName2};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!p.stateY[i]) continue;  // pre-printed stock has one state and one local line
        TextAt(o, p.withheldX, p.stateY[i], 'R', amount(sw[i]));
        TextAt(o, p.lineX, p.stateY[i], 'L', sl[i]);
        TextAt(o, p.incomeX, p.stateY[i], 'R', amount(si[i]));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (!p.localY[i]) continue;
        TextAt(o, p.withheldX, p.localY[i], 'R', amount(lw[i]));
        TextAt(o, p.lineX, p.localY[i], 'L', ll[i]);
        TextAt(o, p.incomeX, p.localY[i], 'R', amount(li[i]));
    }
    return 0;
}

void F1099Pages::PlaceMiscCopy(const C1099MInfo& form, char copy, bool identity) {
    PrintMiscForm(form, copy, identity);
    if (++formsOnPage >= formsPerPage) FinishFormPage();
}

void F1099Pages::PlaceRCopy(const C1099RInfo& form, char copy, bool identity) {
    Print1099RForm(form, copy, identity);
    if (++formsOnPage >= formsPerPage) FinishFormPage();
}

int F1099Pages::PrintMiscPasses(C1099MInfo& form, const std::vector<CSITWInfo>& lines, bool identity) {
    int counted = 0;
    const int passes = std::max<int>(1, static_cast<int>(lines.size()));
    auto fill = [&](std::size_t k, double& withheld, CString& id, int& mark, double& income) {
        if (k < lines.size() && (stateFilter.IsEmpty() || stateFilter == lines[k].state)) {
            const CSITWInfo& l = lines[k];
            withheld = l.withheld;
            id = l.state + " " + l.stateEin;
            mark = l.isMaPfml;
            income = l.wages;
            if (copies.stateLocal) ++counted;
            return true;
        }
        withheld = 0, id.Empty(), mark = 0, income = 0;
        return false;
    };
    for (int k = 0; k < passes; ++k) {
        if (engine.DocumentAborted()) break;
        if (!copies.stateLocal) ++counted;
        bool filled = fill(static_cast<std::size_t>(k), form.stateWithheld1, form.stateId1, form.stateIsMaPfml1,
                           form.stateIncome1);
        if (!compactLayout) {
            ++k;
            filled |= fill(static_cast<std::size_t>(k), form.stateWithheld2, form.stateId2, form.stateIsMaPfml2,
                           form.stateIncome2);
        }
        if (formsOnPage == 0 && StartFormPage() != 0) break;
        if (copies.employee) {
            PlaceMiscCopy(form, 'B', identity);
            if (formsOnPage > 0 && formsOnPage < formsPerPage) PlaceMiscCopy(form, '2', identity);
            if (formsOnPage > 0 && formsOnPage < formsPerPage) PlaceMiscCopy(form, '2', identity);
        } else if (copies.employer) {
            PlaceMiscCopy(form, 'C', identity);
        } else if (copies.irs) {
            PlaceMiscCopy(form, 'A', identity);
        } else if (copies.stateLocal && filled) {
            PlaceMiscCopy(form, '2', identity);
        }
    }
    // The next recipient's copies start on a sheet of their own.
    if (copies.employee && formsOnPage != 0) FinishFormPage();
    return counted;
}

void F1099Pages::PrintRPasses(C1099RInfo& form, const std::vector<CSITWRInfo>& states,
                              const std::vector<LocalTaxInfo>& locals, bool identity) {
    const int passes = std::max<int>({1, static_cast<int>(states.size()), static_cast<int>(locals.size())});
    auto fillState = [&](std::size_t k, double& withheld, CString& id, double& income) {
        if (k < states.size() && (stateFilter.IsEmpty() || stateFilter == states[k].state) &&
            (states[k].withheld != 0 || states[k].wages != 0)) {
            withheld = states[k].withheld;
            id = states[k].state + " " + states[k].stateEin;
            income = states[k].wages;
            return true;
        }
        withheld = 0, id.Empty(), income = 0;
        return false;
    };
    auto fillLocal = [&](std::size_t k, double& withheld, CString& name, double& income) {
        if (k < locals.size() && (localFilter.IsEmpty() || localFilter == locals[k].code)) {
            withheld = locals[k].withheld;
            name = locals[k].description.Left(15);
            income = locals[k].wages;
            return true;
        }
        withheld = 0, name.Empty(), income = 0;
        return false;
    };
    for (int k = 0; k < passes; ++k) {
        if (engine.DocumentAborted()) break;
        const int first = k;
        bool filled = fillState(static_cast<std::size_t>(k), form.stateWithheld1, form.stateId1, form.stateDistribution1);
        filled |= fillLocal(static_cast<std::size_t>(k), form.localWithheld1, form.localityName1, form.localDistribution1);
        if (!compactLayout) {
            ++k;
            filled |= fillState(static_cast<std::size_t>(k), form.stateWithheld2, form.stateId2, form.stateDistribution2);
            filled |= fillLocal(static_cast<std::size_t>(k), form.localWithheld2, form.localityName2,
                                form.localDistribution2);
        }
        if (compactLayout && first > 0 && form.stateId1.IsEmpty() && form.localityName1.IsEmpty() &&
            form.stateId2.IsEmpty() && form.localityName2.IsEmpty())
            continue;
        if (formsOnPage == 0 && StartFormPage() != 0) break;
        if (copies.employee) {
            PlaceRCopy(form, 'B', identity);
            for (char c : {'C', '1', '2'}) {
                if (formsOnPage == 0 || formsOnPage >= formsPerPage) break;
                PlaceRCopy(form, c, identity);
            }
        } else if (copies.employer) {
            PlaceRCopy(form, 'D', identity);
        } else if (copies.stateLocal && filled) {
            PlaceRCopy(form, '2', identity);
        } else if (copies.irs) {
            PlaceRCopy(form, 'A', identity);
        }
    }
    if (copies.employee && formsOnPage != 0) FinishFormPage();
}

void F1099Pages::PrintMiscTotals(C1099MInfo& totals, const std::vector<CTotalSITWInfo>& stateTotals,
                                 int formsPrinted, bool skipOnline, int onlineCount) {
    const int n = std::max<int>(1, static_cast<int>(stateTotals.size()));
    auto fill = [&](int i, double& withheld, CString& id, int& mark, double& income) {
        withheld = 0, id.Empty(), mark = 0, income = 0;
        if (i >= static_cast<int>(stateTotals.size())) return;
        const CTotalSITWInfo& t = stateTotals[static_cast<std::size_t>(i)];
        if (t.withheld == 0 && t.wages == 0) return;
        withheld = t.withheld, id = t.state, mark = t.isMaPfml, income = t.wages;
    };
    for (int i = 0; i < n; ++i) {
        if (engine.DocumentAborted()) return;
        fill(i, totals.stateWithheld1, totals.stateId1, totals.stateIsMaPfml1, totals.stateIncome1);
        if (!compactLayout) {
            ++i;
            fill(i, totals.stateWithheld2, totals.stateId2, totals.stateIsMaPfml2, totals.stateIncome2);
        }
        totals.address1.Format("Total %s Forms Printed = %d", static_cast<const char*>(formCode), formsPrinted);
        if (skipOnline) totals.address2.Format("Online Count = %i", onlineCount);
        if (formsOnPage == 0 && StartFormPage() != 0) return;
        PlaceMiscCopy(totals, 'T', false);
    }
    if (formsOnPage != 0) FinishFormPage();
}

void F1099Pages::Print1099RTotals(C1099RInfo& totals, const std::vector<CTotalSITWRInfo>& stateTotals,
                                  const std::vector<LocalTaxTotalInfo>& localTotals, int formsPrinted,
                                  bool skipOnline, int onlineCount) {
    const int n = std::max<int>({1, static_cast<int>(stateTotals.size()), static_cast<int>(localTotals.size())});
    auto fillState = [&](int i, double& withheld, CString& id, double& income) {
        withheld = 0, id.Empty(), income = 0;
        if (i >= static_cast<int>(stateTotals.size())) return;
        const CTotalSITWRInfo& t = stateTotals[static_cast<std::size_t>(i)];
        if (t.withheld == 0 && t.wages == 0) return;
        withheld = t.withheld, id = t.state, income = t.wages;
    };
    auto fillLocal = [&](int i, double& withheld, CString& name, double& income) {
        withheld = 0, name.Empty(), income = 0;
        if (i >= static_cast<int>(localTotals.size())) return;
        const LocalTaxTotalInfo& t = localTotals[static_cast<std::size_t>(i)];
        withheld = t.withheld, name = t.description.Left(15), income = t.wages;
    };
    for (int i = 0; i < n; ++i) {
        if (engine.DocumentAborted()) return;
        const int first = i;
        fillState(i, totals.stateWithheld1, totals.stateId1, totals.stateDistribution1);
        fillLocal(i, totals.localWithheld1, totals.localityName1, totals.localDistribution1);
        if (!compactLayout) {
            ++i;
            fillState(i, totals.stateWithheld2, totals.stateId2, totals.stateDistribution2);
            fillLocal(i, totals.localWithheld2, totals.localityName2, totals.localDistribution2);
        }
        if (compactLayout && first > 0 && totals.stateId1.IsEmpty() && totals.localityName1.IsEmpty() &&
            totals.stateId2.IsEmpty() && totals.localityName2.IsEmpty())
            continue;
        totals.address1.Format("Total %s Forms Printed = %d", static_cast<const char*>(formCode), formsPrinted);
        if (skipOnline) totals.address2.Format("Online Count = %i", onlineCount);
        if (formsOnPage == 0 && StartFormPage() != 0) return;
        PlaceRCopy(totals, 'T', false);
    }
    if (formsOnPage != 0) FinishFormPage();
}

}  // namespace vosk::f1099
