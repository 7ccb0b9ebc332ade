// The W-2 print run's document: the form stock it is printed on, the page plan its copy sets draw
// into, and, when it is delivered, the names it takes (the PDF's final name, the documents
// portal's copy) and the portal's descriptor.
//
// Paths: a job's folder may be written as on the system's Windows desks: "C:\" stands for the
// installation's output folder and "\" is a separator. A folder keeps its letter case; only the
// file name the run makes follows its pattern.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/oledatetime.h"
#include "platform/print/Canvas.h"
#include "procpayroll/forms/w2/W2Pages.h"

namespace vosk::w2print {

// A W-2 form stock: the positions of the forms of a sheet, the mark points, the address blocks,
// the layout and the paper.
struct W2Stock {
    CString code;
    int offsetX[4] = {}, offsetY[4] = {};
    int markX[4] = {}, markY[4] = {};
    int mailX = 0, mailY = 0;
    bool mailOnBack = false;
    int returnX = 0, returnY = 0;
    bool returnOnBack = false;
    bool duplexVertical = false;
    int layoutKind = 0;  // 0 four-up, 1 narrow four-up, 2 three-up
    bool legalPaper = false;
    bool edgeMarks = false;
};

// The document of one run: the page printer every copy set of the run draws into, its pages a
// plan in thousandths of an inch rendered as a PDF when the run delivers it. The printer's
// warnings and errors go to `sink`, its notes to `notes` (the run's progress object).
class W2Document : public vosk::w2forms::W2PageMessages {
public:
    using Sink = std::function<void(bool error, const std::string& text)>;
    using NoteSink = std::function<void(const std::string& text)>;
    W2Document(const W2Stock& stock, Sink sink, NoteSink notes = nullptr);
    const W2Stock& stock() const { return stock_; }
    vosk::w2forms::W2PagePrinter printer;

    void AddWarning(const std::string& text) override { sink_(false, text); }
    void AddError(const std::string& text) override { sink_(true, text); }
    void AddNote(const std::string& text) override {
        if (notes_)
            notes_(text);
        else
            sink_(false, text);
    }

private:
    W2Stock stock_;
    Sink sink_;
    NoteSink notes_;
};

// The installation's output folder, which a job's "C:\" stands for (with its "/").
std::string W2HomeOutputFolder();
// A folder or file name of a job as a path here: "C:\" (any letter case) → the output folder,
// every "\" → "/".
std::string W2LocalPath(const CString& jobPath, const std::string& homeOutput);

// The time stamp a run's file names carry: the run's clock as YYYYMMDDHHMMSS.
CString W2TimeStamp(const COleDateTime& now);

struct W2NameInputs {
    CString pdfPath;  // the job's "PDFPath"
    bool documentsPortalOnly = false;
    bool single = false;  // one employee's document
    CString singleEmployeeId;
    CString co, year2, prefix, timeStamp;
    std::string portalFolder;  // with its "/"
    std::string homeOutput;    // with its "/"
};
// The portal's file name of the document: <co>W2<yy><prefix>_<time stamp>.PDF, or
// <co>W2<yy><prefix>_Single_<employee>.PDF for one employee's.
std::string W2PortalFileName(const W2NameInputs& in);
// The PDF's final name: in the portal folder with "DocumentsPortalOnly"; the job's PDFPath itself
// when it names a ".pdf" file; else the made name in the PDFPath folder (the output folder when
// the job names none).
std::string W2FinalPdfName(const W2NameInputs& in);

// The folder a copy set's error report is written in, with its "/": the PDFPath folder, or the
// folder of the PDF it names (a report never makes a folder of the PDF's name).
std::string W2ErrorReportFolder(const CString& pdfPath, const std::string& homeOutput);

// The documents portal's descriptor of a delivered PDF: 28 lines (the last two without a line
// feed), each line feed stored as carriage return and line feed unless `crlf` is off; every value
// escaped.
struct W2DescriptorInputs {
    CString jobId, title, portalFileName, co;
    COleDateTime yearEnd;
    CString documentType;      // "W2C", "W2" (one employee's document) or "Tax"
    CString singleEmployeeId;  // empty unless one employee's document
    CString formCode = "W2";   // the form of the description and of the "Form Code" attribute
    bool crlf = true;          // false: each line ends with a line feed alone
};
std::string W2PortalDescriptor(const W2DescriptorInputs& in);

// The text with "&", "<", ">", '"' and "'" as entities, for HTML and XML alike.
CString W2EscapeMarkup(const CString& text);

// Writes `bytes` beside `path` and renames it into place (vosk::forms::WriteFileInPlace, with its
// `beforeRename`); false with `why` when it cannot.
bool W2WriteInPlace(const std::string& path, const std::string& bytes, std::string* why,
                    const std::function<void()>& beforeRename = {});
// The same for a finished PDF, copied from where its writer keeps it.
bool W2WriteInPlace(const std::string& path, const vosk::forms::PdfWriter& pdf, std::string* why,
                    const std::function<void()>& beforeRename = {});

}  // namespace vosk::w2print
