// The frame of a year-end calculation run shared by the 1099 and W-2 steps: the employee filter's
// check, the company's load, the run's close and its failure at the step's edge, and the small
// record helpers both steps write their tax-form records with.
#pragma once

#include "procpayroll/run/Late.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::yearend {

// True when the run's extra employee condition is refused (logged, the job failed): it goes into
// the employee query as it stands, so only one condition on the employee table is taken.
bool YearEndFilterRefused(vosk::procpayroll::ProcessorFrame& frame, const CString& filter);

// The run's company; null, with "Company not specified or not found" logged and the job failed,
// when there is none.
IDispatchPtr YearEndLoadCompany(vosk::procpayroll::ProcessorFrame& frame);

// Ends a run: employees whose forms could not be calculated fail the job; a run over the whole
// company (no filter) that logged no error marks the process as calculated.
void YearEndFinishRun(vosk::procpayroll::ProcessorFrame& frame, IDispatch* process, int failedEmployees,
                      bool wholeCompany);

// A failure that ended the run, reported at the step's edge as "Error calculating <what> data: …".
void YearEndRunFailed(vosk::procpayroll::ProcessorFrame& frame, const char* what, const _com_error& e);
void YearEndRunFailed(vosk::procpayroll::ProcessorFrame& frame, const char* what, CException* e);

// A date as a late call's argument.
_variant_t When(DATE d);
// `format` with one text in place of its "%s".
CString Fmt(const char* format, const CString& a);
// Whether a tax code is the third party sick pay line of its base code ("…3P").
bool EndsWith3P(const CString& code);
// Writes a record's stored field, whatever properties its class offers; raises _com_error.
void Store(IDispatch* record, const char* name, const _variant_t& value);
// A collection's count and its item by position.
LONG Count(IDispatch* collection);
IDispatchPtr At(IDispatch* collection, LONG i);

}  // namespace vosk::yearend
