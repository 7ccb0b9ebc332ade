// The frame of a year-end calculation run shared by the 1099 and W-2 steps: the employee filter's
// check, the company's load, the run's close and its failure at the step's edge.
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

}  // namespace vosk::yearend
