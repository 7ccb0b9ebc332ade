// The frame of a year-end calculation run shared by the 1099 and W-2 steps: the employee filter's
// check, the company's load, the run's close and its failure at the step's edge, and the small
// record helpers both steps write their tax-form records with; then the small calls the year-end
// print steps share (printer, print job, the job's properties).
#pragma once

#include <optional>
#include <string>

#include "procpayroll/run/Late.h"
#include "procpayroll/run/ProcessorFrame.h"

class CPropertiesBlock;

namespace vosk::sql {
class Value;
}

namespace vosk::yearend {

// True when the run's extra employee condition is refused (logged, the job failed): it goes into
// the employee query as it stands, so only one condition on the employee table is taken.
bool YearEndFilterRefused(vosk::procpayroll::ProcessorFrame& frame, const CString& filter);

// The run's company; null, with "Company not specified or not found" logged and the job failed,
// when there is none, or with "The company <co> could not be read: <cause>" when reading it
// failed (a lost connection is no missing company).
IDispatchPtr YearEndLoadCompany(vosk::procpayroll::ProcessorFrame& frame);

// Ends a run: employees whose forms could not be calculated fail the job; a run over the whole
// company (no filter) that logged no error marks the process as calculated.
void YearEndFinishRun(vosk::procpayroll::ProcessorFrame& frame, IDispatch* process, int failedEmployees,
                      bool wholeCompany);

// A failure that ended the run, reported at the step's edge as "Error calculating <what> data: …".
void YearEndRunFailed(vosk::procpayroll::ProcessorFrame& frame, const char* what, const _com_error& e);
void YearEndRunFailed(vosk::procpayroll::ProcessorFrame& frame, const char* what, CException* e);

// The run's tax-form process ("VoskSystem.STaxFormProcess" `processId`); raises _com_error
// (E_INVALIDARG, its description naming the process) when there is none, since a process that
// does not exist has no period to calculate.
IDispatchPtr YearEndLoadProcess(IDispatch* system, const CString& processId);

// The rate of a system tax code's "N/A" tax table in force on `date` (a rate that multiplies wages
// directly: 0.062 for social security); none when the system has no such table.
std::optional<double> YearEndSystemTaxRate(IDispatch* system, const char* code, DATE date);
// The words that name such a missing table: "the system tax code SS has no "N/A" tax table in
// force on 12/31/2024."
std::string YearEndRateMissingText(const char* code, DATE date);

// A new tax-form record of `employee` below the company, not yet saved, with the fields every
// record starts with: the employee's keys, the calculation's time, the period's end, the form, its
// mode and the process.
IDispatchPtr YearEndNewRecord(IDispatch* company, IDispatch* employee, const char* form, const char* formMode,
                              DATE calculated, DATE periodEnd, const CString& processId);

// Saves `record` (none: only deletes), first deleting every record of `replaced` (when given), in
// one transaction on the records' connection (`unit` names it). On failure nothing changed and
// "Error saving tax form data." is logged with the record's last error; false.
bool YearEndSaveRecord(vosk::procpayroll::ProcessorFrame& frame, IDispatch* record, IDispatch* replaced,
                       const char* unit);

// The employee's hire, rehire, termination and birth dates into `block`, each that is a good date.
void YearEndAddEmployeeDates(CPropertiesBlock& block, IDispatch* employee);
// The employee's base rate, salary and annual salary on `date` into `block`; 0 for one the employee
// has not.
void YearEndAddEmployeeRates(CPropertiesBlock& block, IDispatch* employee, DATE date);
// The employee's owner flag. "Owner" by name is also the entity's link to its owner, so the flag is
// read as the stored field.
bool YearEndEmployeeIsOwner(IDispatch* employee);

// A date as a late call's argument.
_variant_t When(DATE d);
// `format` with one text, or two, in place of its "%s".
CString Fmt(const char* format, const CString& a);
CString Fmt(const char* format, const CString& a, const CString& b);
// Whether a tax code is the third party sick pay line of its base code ("…3P").
bool EndsWith3P(const CString& code);
// Writes a record's stored field, whatever properties its class offers; raises _com_error.
void Store(IDispatch* record, const char* name, const _variant_t& value);
// A collection's count and its item by position.
LONG Count(IDispatch* collection);
IDispatchPtr At(IDispatch* collection, LONG i);

// The helpers the year-end print steps (W-2, 1099, their transmittals) share.

// What a COM error says: its description without its line ends, else the text of its code.
CString Why(const _com_error& e);
// A query column's text; empty for NULL.
CString ColumnText(const vosk::sql::Value& v);
// The page number a test names after `prefix` in VOSK_FAULT_POINT ("<prefix><n>"), the page a
// device is made to refuse in a test of a document that fails part way; 0 in production.
int FaultPointPage(const char* prefix);
// Makes the folder a file is to be written in; false when it cannot be made.
bool MakeFolderOf(const std::string& path);
// The code of the system's printer the job names (its first 255 characters); empty when the
// system has no printer of that name.
CString SystemPrinterCode(IDispatch* system, const CString& name);
// Queues a file-handler job that prints `file` on `printer` and deletes it; raises _com_error.
void SubmitPrintJob(IDispatch* system, const char* file, const CString& printer);
// The running job's identifier; empty when it has none. Raises _com_error.
CString JobIdOf(vosk::procpayroll::ProcessorFrame& frame);
// Gives the running job `packed` as its properties, and stores them on its SJob row where the
// job has an identifier (`jobId`), so that a run taken again reads what this one settled.
// Raises _com_error.
void StoreJobProperties(vosk::procpayroll::ProcessorFrame& frame, const CString& packed, const CString& jobId);

}  // namespace vosk::yearend
