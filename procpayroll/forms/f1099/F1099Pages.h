// The 1099 pages: two, three or four forms down a sheet, drawn on the W-2 page engine (W2Pages.h)
// in units of 1/600 inch from the paper's top-left corner, y downwards.
//
// For each form the page printers take the corner of the form's slot on the sheet, draw the face
// of the form (F1099Faces.cpp: tables of the engine, the whole face on blank paper) and then the
// values of one record (C1099MInfo, C1099RInfo) at the places of the position tables
// (F1099Places.cpp), by layout (pre-printed standard, pre-printed compact, blank paper) and tax
// year. The passes over a record's state and locality lines, the copies each pass prints, the
// page cycle and the company totals forms are here too; the print step only chooses the records.
//
// Pages and failures: a page that cannot be started reports "Unable to start page", one that
// cannot be ended "Can't end page"; either aborts the document (DocumentAborted()), after which
// nothing more is drawn and the run fails.
//
// No COM here.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/oledatetime.h"
#include "platform/print/Canvas.h"
#include "procpayroll/forms/f1099/F1099Records.h"
#include "procpayroll/forms/w2/W2Pages.h"

namespace vosk::f1099 {

struct F1099Point {
    int x = 0, y = 0;
};

// A 1099 form stock as the step reads it, positions already in page units (its thousandths of an
// inch times 6 / 10).
struct F1099Stock {
    std::array<F1099Point, 4> origins{};  // the top-left corner of slots 1 to 4
    F1099Point recipientBlock, returnBlock;
    bool recipientOnBack = false, returnOnBack = false;
    bool longEdgeBinding = false;
    int layoutType = 0;
    bool legalPaper = false;
};

class F1099Pages : public vosk::w2forms::W2PageMessages {
public:
    using Sink = std::function<void(bool error, const std::string& text)>;
    explicit F1099Pages(Sink sink = nullptr);

    // ---- The document and the device ----
    void StartDocument(bool legal = false);
    const forms::PagePlan& Plan() const { return engine.Plan(); }
    // The PDF made as the pages end, and the document finished (W2PagePrinter's).
    void WritePdfAsPagesEnd(bool on) { engine.WritePdfAsPagesEnd(on); }
    std::unique_ptr<forms::PdfWriter> FinishPdf() { return engine.FinishPdf(); }
    bool DocumentAborted() const { return engine.DocumentAborted(); }
    // The page set-up after each start: 600 units an inch, texts at the top of their boxes, black
    // on a transparent ground (a plan page is so already).
    void PrepareFormPage() {}
    // StartPage; refused: "Unable to start page", the document aborted and E_FAIL.
    HRESULT StartFormPage();
    // Ends the page of forms: the envelope blocks on it or on a page of their own that follows,
    // then the end. formsOnPage is 0 afterwards whatever happened. S_OK, or E_FAIL when a page
    // could not be ended or started (reported, the document aborted).
    HRESULT FinishFormPage();

    // ---- Drawing primitives ----
    // Size in points, bold, the face by name; `backgroundMode` 2 draws the following texts on a
    // white ground (opaque), 1 transparent. Answers the mode before.
    int SelectFormFont(int size, bool bold, const char* faceName, int backgroundMode = 1);
    // One line clipped to the box from (x + textOffsetX, y + textOffsetY - 80) to 63 units a cell
    // across and y + textOffsetY + 133 down, aligned right for "R", centred for "C", else left.
    void DrawFormText(int x, int y, int cells, const char* alignment, const char* text);
    void DrawLeftText(int x, int y, const char* text) { DrawFormText(x, y, 60, "L", text); }
    // A value at `origin` plus (x, y) plus the text offsets: nothing when x and y are both 0; 'R'
    // the text and a blank right-aligned ending at X, 'C' centred on X, else a blank and the text
    // from X; each in a box 2520 units wide.
    void TextAt(F1099Point origin, int x, int y, char alignment, const CString& text);
    // A black line; style 0 solid, 1 dashed, 2 dotted.
    void DrawLine(int x1, int y1, int x2, int y2, int width, int style = 0);
    // The rectangle shrunk by 5 units on every side filled light grey (192, 192, 192).
    void ShadeBox(int x1, int y1, int x2, int y2);
    // A check box: a square of 66 units centred on (x, y), lines 5 wide.
    void DrawCheckBox(int x, int y);

    // ---- Faces (F1099Faces.cpp) ----
    // The 1099-MISC or 1099-NEC face at (x, y) for the copy: the tall face when `fullHeight`,
    // else the compact or (with shortFaces) the short one. Copy 'A' draws nothing.
    void DrawMiscNecFace(int x, int y, char copy, bool fullHeight);
    // The 1099-R face at (x, y) for the copy, tall or compact (F1099RFace.cpp). Copy 'A' draws
    // nothing; the text offset pair is given back as it was.
    void DrawRFace(int x, int y, char copy, bool tall);

    // ---- Form printers: one form at slot formsOnPage (they neither start nor end pages) ----
    HRESULT PrintMiscForm(const C1099MInfo& form, char copy, bool identity = false);
    HRESULT Print1099RForm(const C1099RInfo& form, char copy, bool identity = false);
    F1099Point SlotOrigin(int slot) const;

    // ---- Passes and copies ----
    // The forms of one record: one pass for each state line (or pair of them; at least one),
    // each pass printing the copies of the run in the page cycle. Answers the forms counted for
    // the totals line (one a pass, or one a filled state line for state copies).
    int PrintMiscPasses(C1099MInfo& form, const std::vector<CSITWInfo>& lines, bool identity);
    // The same for a 1099-R record over its state and locality lines.
    void PrintRPasses(C1099RInfo& form, const std::vector<CSITWRInfo>& states,
                      const std::vector<LocalTaxInfo>& locals, bool identity);
    // The company totals forms: one for each state total (or pair of them), at least one.
    void PrintMiscTotals(C1099MInfo& totals, const std::vector<CTotalSITWInfo>& stateTotals, int formsPrinted,
                         bool skipOnline, int onlineCount);
    void Print1099RTotals(C1099RInfo& totals, const std::vector<CTotalSITWRInfo>& stateTotals,
                          const std::vector<LocalTaxTotalInfo>& localTotals, int formsPrinted, bool skipOnline,
                          int onlineCount);

    // ---- Run and stock values ----
    CString formCode;
    COleDateTime yearEndDate;
    CString contactName, contactPhone;
    CString stateFilter, localFilter;  // the job's "State" and "Local"
    bool printCorrections = false;
    F1099CopyFlags copies;
    bool compactLayout = false;
    bool shortFaces = false;
    bool preprintedStock = false;
    int formsPerPage = 2;
    int formsOnPage = 0;
    std::array<F1099Point, 4> origins{};
    F1099Point recipientBlock, payerBlock;
    int recipientBlockMode = 0, payerBlockMode = 0;  // 0 on the form page, 1 a page of its own
    // The envelope texts of the last form put on the page.
    CString envelopeIdLine, envelopeName;
    std::array<CString, 3> envelopeLines;
    std::array<CString, 4> payerEnvelopeLines;
    // The engine's device faults (tests refuse a page by its number).
    vosk::w2forms::W2DeviceFaults& DeviceFaults() { return engine.DeviceFaults; }

    void AddWarning(const std::string& text) override {
        if (sink_) sink_(false, text);
    }
    void AddError(const std::string& text) override {
        if (sink_) sink_(true, text);
    }

    // The engine the pages draw through; its TextOffsetX/Y are the text offset pair.
    vosk::w2forms::W2PagePrinter engine;

private:
    // Starts a page when none is open, prints one copy, counts it and finishes a full page.
    void PlaceMiscCopy(const C1099MInfo& form, char copy, bool identity);
    void PlaceRCopy(const C1099RInfo& form, char copy, bool identity);
    void FillEnvelope(const C1099Party& form, bool r);
    // As much of `text` as fits between `x` and the column's rule at `right` (both from the form's
    // origin) in the font last selected, drawn with its leading blank; a cut that loses letters is
    // a warning naming the recipient and the field, once a document.
    CString Fitted(const CString& text, int x, int right, const char* field);
    int TaxYear() const;

    Sink sink_;
    bool opaque_ = false;
    CString recipient_;  // the recipient of the form being drawn, as a warning names him
};

// The years a 1099-MISC or 1099-NEC face distinguishes (an invalid year-end date counts as the
// earliest).
enum class MiscYearClass { To2019, Y2020, Y2021, From2022 };
enum class NecYearClass { To2020, Y2021, From2022 };
MiscYearClass MiscYearOf(int year);
NecYearClass NecYearOf(int year);

}  // namespace vosk::f1099
