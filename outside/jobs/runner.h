// The job runner: runs one job step. It creates the processor by ProgID and the system object
// ("VoskSystem.System"), makes the job and progress objects, calls
// IKVTProcessor::Process(pSystem, pJob, pProgress) once, by name, and reads the step's result from
// the progress object's Goodbye.
//
// The outcome: success only when Process returned S_OK and the step said Goodbye(0). A failing
// Process, a Goodbye with any other code, or a step that ended without any Goodbye is a failure.
#pragma once

#include <string>

#include "outside/jobs/progress.h"
#include "platform/com/types.h"

namespace vosk::jobs {

struct RunRequest {
    std::string progId;      // the step's processor; ignored when `job` is given
    std::string co;          // the company of the job
    std::string properties;  // the packed property block
    std::string job;         // an existing job of SJob to run (its row gives ProgID, company, properties)
    bool record = true;      // keep the job and its log in SJob / SJobLog
};

struct RunOutcome {
    bool ok = false;
    HRESULT hr = S_OK;         // what Process answered (or the failure before it was called)
    bool goodbye = false;      // whether the step said Goodbye
    LONG goodbyeCode = 0;
    std::string message;       // why the job failed, for the user; empty on success
    std::string job;           // the job's identifier ("" when not recorded)
};

// Runs the job, reporting through `progress` (which the caller keeps). Never throws.
RunOutcome RunJob(const RunRequest& request, Progress* progress);

// The text of a failure: its error information's description when it has one, else the text of
// the HRESULT.
std::string DescribeFailure(HRESULT hr, const std::string& description);

}  // namespace vosk::jobs
