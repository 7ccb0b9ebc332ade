// The job system's own steps for the quarterly forms' PDFs:
// - "CombinePdfForms.Net" (`VoskJobs.CombinePdfForms`): the PDFs named in the file "PdfFileList"
//   (one name a line) joined, page after page, into "Filename" with qpdf's library; "Sort" "1"
//   takes them in the order of their names, else in the list's. The joined file is written beside
//   its place and renamed into it. "DeleteFiles" "1" removes the inputs, only once the joined
//   file is in place. A list that cannot be read or names nothing, a missing or unreadable PDF
//   fail the job naming it: no output is made and nothing is removed. A try taken again joins
//   the inputs again into the same file, unless a good try already removed them and left the
//   output: then it completes.
// - "PrintDocuments.Net" (`VoskJobs.PrintDocuments`): prints as the "FileHandler" "Print" does,
//   "Input" or every file of "InputList" (FileHandler.h).
#pragma once

#include <string>

#include "outside/jobs/progress.h"

namespace vosk::jobs {

inline constexpr const char* kCombinePdfProgId = "VoskJobs.CombinePdfForms";
inline constexpr const char* kPrintDocumentsProgId = "VoskJobs.PrintDocuments";

// Runs a "CombinePdfForms.Net" job with the packed `properties`; one Goodbye to `progress`.
void RunCombinePdfJob(const std::string& job, const std::string& properties, IKVTProgress* progress);

// Runs a "PrintDocuments.Net" job: the file handler's print.
void RunPrintDocumentsJob(const std::string& job, const std::string& dsn, const std::string& properties,
                          IKVTProgress* progress);

}  // namespace vosk::jobs
