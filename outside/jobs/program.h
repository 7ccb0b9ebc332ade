// The job system's own step for "RunProgram" jobs (the programs of payroll hooks): runs the
// program named by the job's "Program" with the arguments of its "Args", without a shell.
//
// - "Args" is split into a list at blanks; a part between double quotes is one argument (the
//   quotes are dropped). Nothing else in the text is interpreted: no variables, no redirection,
//   no second command.
// - A program named without a "/" is looked for in PATH; a program that is not found, or cannot
//   be run, fails the job naming it.
// - The program runs in the job's folder (the runtime home's jobs/<job>/, made when missing),
//   with its standard output and error in that folder's output.txt, for at most "TimeLimit"
//   seconds (default 600): past it the program and its children are killed and the job fails.
// - The job succeeds when the program exits with status 0; any other exit fails it, naming the
//   status.
#pragma once

#include <string>
#include <vector>

#include "outside/jobs/progress.h"

namespace vosk::jobs {

// The ProgID the "RunProgram" job class names in SJobClass.
inline constexpr const char* kRunProgramProgId = "VoskJobs.RunProgram";

// The argument list of an "Args" text.
std::vector<std::string> SplitProgramArguments(const std::string& args);

// Runs the program of a job with the packed `properties`; its lines go to `progress`, which
// gets one Goodbye (0 when the program exited with status 0, else -1).
void RunProgramJob(const std::string& job, const std::string& properties, IKVTProgress* progress);

}  // namespace vosk::jobs
