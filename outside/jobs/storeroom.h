// The job system's own step for "Storeroom" jobs: files filed in a company's storeroom, the
// report archive whose root is the path of the installation's "Storeroom" service (SService; a
// relative path lies under the runtime home). The form steps (the W-3, the 1096) queue one for
// the file they wrote.
//
// The job's properties:
// - "Command": "AddToStoreroom" (any letter case); any other command fails the job naming it.
// - "Company", "ReportDate" (mm/dd/yyyy), "Category", "Process" (the process number the files
//   belong to), "FileCount".
// - "FilesPropBlk": a packed block whose keys "1" ... "<FileCount>" each hold a packed block of
//   one file: "old" (the file to copy), "new" (its name in the storeroom) and "DisplayName".
//
// Each file is copied to <root><Company>/<year of ReportDate>/<new>: written beside its place and
// renamed, so the archive never holds half a file. The files' rows (CStoreroom: company, process,
// file name) are written in one transaction with the renames; when any file cannot be copied or
// the rows cannot be written, no file of the job is left in the storeroom and no row is written,
// and the job fails naming why. The source files stay where they are. A job taken again after
// its worker was lost finds its rows and writes none twice.
#pragma once

#include <string>

#include "outside/jobs/progress.h"

namespace vosk::jobs {

// The ProgID the "Storeroom" job class names in SJobClass.
inline constexpr const char* kStoreroomProgId = "VoskJobs.Storeroom";

// Runs the job with the packed `properties` on the data source `dsn`; its lines go to
// `progress`, which gets one Goodbye.
void RunStoreroomJob(const std::string& job, const std::string& dsn, const std::string& properties,
                     IKVTProgress* progress);

}  // namespace vosk::jobs
