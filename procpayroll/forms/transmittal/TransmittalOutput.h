// What the W-3 and 1096 steps share around their page: the system's folders and printers, the
// form stock, the company's storeroom service and tax records, the preparer's contact data, the
// output file and the storeroom and move jobs they queue.
//
// Paths: the jobs carry Windows-style names ("C:\..." and "\" between folders). LocalPath turns
// one into this machine's file: "C:\" is the runtime home's output folder, "\" a separator.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/mfc/oledatetime.h"
#include "platform/print/Canvas.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::transmittal {

std::string Std(const CString& text);

// A run stopped by one of its rules: StopRun logs the error, ends the run with Goodbye(-1) and
// throws RunStopped, which RunGuarded takes.
struct RunStopped {};
[[noreturn]] void StopRun(vosk::procpayroll::ProcessorFrame& frame, const CString& text);
// Runs `print`; any failure it lets out ends the run with "<form> was not printed: <why>" and
// Goodbye(-1), so a run always ends with one Goodbye and S_OK.
void RunGuarded(vosk::procpayroll::ProcessorFrame& frame, const char* form, const std::function<void()>& print);
// Stops the run when the job's extra employee condition is more than one condition on the
// employee table: it goes into the employee query as it stands.
void RefuseUnsafeFilter(vosk::procpayroll::ProcessorFrame& frame, const std::string& filter);

// Whether a dated record (startDate, endDate; empty ends are open) is in force on `date`.
bool InForce(IDispatch* record, DATE date);

// The filer's name and lines: the company's, or those of its first address of `kinds` in force
// on `date` when that one is enabled (its name only when it has one).
struct Filer {
    std::string name, line1, line2, line3;
};
Filer ReadFiler(IDispatch* company, std::initializer_list<CString> kinds, DATE date);
// What a COM error says: its description, else the text of its code.
std::string ComText(const _com_error& e);

// The file a job's path names here.
std::string LocalPath(const std::string& path);

// The folder of a role of the system's file locations ("Temp", "TaxForms"), ending with "/".
std::string LocationFolder(IDispatch* system, const char* role);
// A new empty file in the system's temporary folder.
std::string NewTemporaryFile(IDispatch* system);
// The file of the system's temporary folder that holds this job's output until it is filed:
// "<stem>-<the job's identifier><extension>", so that a try of the job taken again after a
// failure or a kill writes the same file and replaces whatever the try before left there (its
// ".part" too). A job without an identifier gets a fresh name.
std::string JobTemporaryFile(vosk::procpayroll::ProcessorFrame& frame, const std::string& stem,
                             const std::string& extension);
// Why no file can be written in the folder of `path` (made when missing), as a text naming the
// folder; empty when one can. A step checks its final folder so before it writes or marks
// anything, rather than leave a later move to fail.
std::string FolderRefusal(const std::string& path);

// The print queue the system's printer of that code names (its physical printer, else its code);
// empty when the system has no printer of that code.
std::string ResolvePrinter(IDispatch* system, const std::string& code);

// The origins of a form stock (the stock table of the W-2 forms): four x, y pairs in thousandths
// of an inch. None when the stock is not there; a database failure throws CDBException*.
struct StockOrigins {
    int x[4] = {}, y[4] = {};
};
std::optional<StockOrigins> LoadStock(vosk::procpayroll::ProcessorFrame& frame, const std::string& name);

// The level of the company's storeroom service in force on `date` (its serviceLevel, else its
// serviceType), upper-cased. Raises _com_error when the company has no such service then.
std::string StoreroomLevel(IDispatch* company, DATE date);

// The company's tax of `code` in force on `date`: the tax of that code, else the one whose
// system code's year-end code is `code` ("FITW" finds the company's "FIT"). Null when none.
IDispatchPtr CompanyTaxOfCode(IDispatch* system, IDispatch* company, const CString& code, DATE date);

// A tax preparer's contact block, read in the order contact name, e-mail, telephone, fax. Raises
// _com_error when the system has no preparer of that code; what was read before stays in `into`.
struct PreparerContact {
    std::string name, email, phone, fax;
};
void ReadPreparer(IDispatch* system, const std::string& code, PreparerContact& into);

// The picture a site gives for a form's blank face: "<base name>.png" in the TaxForms folder
// (`folder`), named in `path`; null when there is none or it is not a PNG the canvas can draw.
std::shared_ptr<const vosk::forms::Picture> FormPicture(const std::string& folder, const std::string& pictureName,
                                                        std::string* path);

// Renders the plan (PDF, else PCL) and writes it whole to `path`, its folder made when missing:
// CanvasError on failure, and no file is left. `beforeRename` as vosk::forms::WriteFileInPlace's.
void WriteOutput(const vosk::forms::PagePlan& plan, bool pdf, const std::string& path,
                 const std::function<void()>& beforeRename = {});

// Queues a job of `jobClass` after `after` (empty: none), "active"; answers its identifier.
std::string SubmitJob(vosk::procpayroll::ProcessorFrame& frame, const char* jobClass, const std::string& co,
                      const std::string& properties, const std::string& after);

// The storeroom job's properties: one file, copied from `old` into the storeroom under `name`.
struct StoreroomEntry {
    std::string company, reportDate, category;
    LONG process = 0;
    std::string old, name, displayName;
};
std::string StoreroomProperties(const StoreroomEntry& entry);
// The move job's properties.
std::string MoveProperties(const std::string& input, const std::string& output, const std::string& description);

// The year end's "%Y%m%d99" number; 0 for a year end that is not a date.
LONG ProcessNumber(const COleDateTime& yearEnd);

}  // namespace vosk::transmittal
