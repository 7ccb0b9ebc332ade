// The job system's own step for "SpecRunner" jobs: a filing specification run over a batch of
// employees, its first output file written where the job says. The new-hire step queues these for
// a set-up whose output is a file.
//
// The job's properties (the new-hire set-up's options with these keys on top):
// - "specid": the specification (SSpec) to run, by identifier. Its category says what the batch
//   is: for "EVS" the employees stamped for employment verification on that day (EVSReport),
//   for any other the new hires whose report date is the batch (EInfo.newhireReportDate).
// - "newhirebatch": the batch; "filename": the file to write.
// - the other keys (the set-up's code "newhiresetupcode", the "EVS_" selection, the set-up's own
//   options) are the specification's to read from the context.
//
// The run: a new "VoskSystem.SpecEngine", started with the system and the job's progress object,
// loads the specification (its category and name, in force today); then its steps "FileHeader",
// "Detail" once for each employee of the batch in company and employee order, with the employee
// handed to the program as "Employee" (its EInfo columns by name) and his company as "Employer"
// (co, name, fein, address1, address2, city, state, zip), and "FileFooter", each with the job's
// property text as its context. Every text the program is handed is folded as every agency file's
// texts are (outside/kvtmisc/textfold.h): a letter with marks is its plain letters, a line break
// or control character is left out, whatever wrote the row. What the program gave its report
// "OUTPUTFILE1" is written byte for byte (Windows-1252, no line-end translation) to a staging file
// beside "filename", synced to the disk, then renamed onto it and the folder synced, so the file is
// whole or not there; staging files a killed run left beside it are removed. A batch without
// employees writes what the header and footer give.
//
// A missing key, a specification the system does not have, an engine that cannot start or a
// failing step fail the job naming why; no file is written then.
#pragma once

#include <string>

#include "outside/jobs/progress.h"

namespace vosk::jobs {

// The ProgID the "SpecRunner" job class names in SJobClass.
inline constexpr const char* kSpecRunnerProgId = "VoskJobs.SpecRunner";

// Runs the job with the packed `properties` on the system object `system` (its data source
// `dsn`); its lines go to `progress`, which gets one Goodbye.
void RunSpecRunnerJob(const std::string& job, IUnknown* system, const std::string& dsn, const std::string& properties,
                      IKVTProgress* progress);

}  // namespace vosk::jobs
