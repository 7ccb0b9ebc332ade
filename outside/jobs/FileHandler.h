// The job system's own step for "FileHandler" jobs: a file (or a list of files) printed on a
// printer of the system's printer list, then removed if the job asks for it; files copied into
// one; a file moved to its final place, or a list of files appended to one; a print file's PDF
// drawn from the page plan beside it. The steps that print (the wage-file step's transmittal
// report, the quarterly forms) write their files and queue these.
//
// The job's properties:
// - "Command": "Print", "Copy", "Move" or "ConvertPCLToPDF" (any letter case); any other command
//   fails the job naming it.
// - "Copy": the files of "Input" (names joined by ",", a trailing one allowed) one after the other
//   into "Output", written beside it and renamed into place. A missing file fails the job when
//   "SourceRequired" is "1", else it is passed over with a warning naming it.
// - "Move": "Input" is moved to "Output" (its folder made when missing): renamed, or across file
//   systems copied whole beside its place, renamed and the source removed. A job taken again
//   that finds no input but the output in place completes; a missing input otherwise fails it.
//   With "InputList" (a file of one name a line) and "Append" "1": each listed file appended to
//   "Output" in order (the joined file written beside it and renamed), then removed; a missing
//   one as for "Copy". A note "<Output>.appending", written before the rename, lets a try taken
//   again after a lost worker finish the removals without appending anything twice.
// - "ConvertPCLToPDF": the PDF "Output" of the print file "Input", drawn from the plan beside it
//   (platform/print/PclConvert.h); a file without its plan fails the job.
// - A print file's page plan ("<file>.plan") follows it through "Copy" and "Move".
// - "Input": the file, or "InputList" (one name a line) of a print. A print whose file is missing
//   fails naming it ("SourceRequired": a print always needs its file); a list is printed only when
//   every file it names is there.
// - "Output": the code of a printer of the system (SPrinter). Its "physicalPrinter" is the print
//   spooler's destination. When the code is empty, names no printer, or the printer has no
//   destination or the destination "pdf" (a printer kept as files), nothing is printed: the job
//   completes and says where the file is.
// - "Delete": "1" removes the file once it has been printed, never before and never after a
//   failed print.
// - "TimeLimit": seconds the spooler command may take (default 120).
//
// Printing hands the file to the system's print spooler: `lp -d <destination> [-o raw] <file>`,
// found in PATH and run with its arguments as a list, without a shell; a file ending in ".pcl"
// (any letter case) goes raw, the printer's own language. The job succeeds when lp exits with
// status 0; another status, a signal, an lp that cannot be found or one that runs past the time
// limit (its process group is then killed) fail the job with lp's own words, and the file stays.
#pragma once

#include <string>
#include <vector>

#include "outside/jobs/progress.h"

namespace vosk::jobs {

// The ProgID the "FileHandler" job class names in SJobClass.
inline constexpr const char* kFileHandlerProgId = "VoskJobs.FileHandler";

// The spooler's arguments that print `file` on `destination`.
std::vector<std::string> PrintArguments(const std::string& destination, const std::string& file);

// Runs the job with the packed `properties`, reading the printer list from the data source `dsn`;
// its lines go to `progress`, which gets one Goodbye.
void RunFileHandlerJob(const std::string& job, const std::string& dsn, const std::string& properties,
                       IKVTProgress* progress);

}  // namespace vosk::jobs
