// The follow-up jobs of a quarterly step queued as one chain: every job the step submits between
// Begin and Commit is queued in one transaction, so a step that fails or dies on the way leaves
// none of them, and a try taken again after its worker was lost can tell that an earlier try
// queued them. A job object without the chain face queues job by job.
#pragma once

#include "outside/jobs/VoskJobs.h"
#include "outside/jobs/chain.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/cstring.h"

namespace vosk::procpayroll::quarterly {

class JobChain {
public:
    explicit JobChain(IKVTSJob* job);
    // An open chain is dropped.
    ~JobChain();
    JobChain(const JobChain&) = delete;
    JobChain& operator=(const JobChain&) = delete;

    // Whether the running job has queued jobs already (an earlier try of the step did).
    bool QueuedBefore();
    void Begin();
    // Queues a job on the running job (state "active"); its identifier. Raises _com_error with
    // the job system's error information when it is refused.
    CString Submit(const char* jobClass, const CString& co, const CPropertiesBlock& props, const CString& after);
    // Queues the chain's jobs; raises _com_error when they could not be queued.
    void Commit();
    // Drops the chain's jobs.
    void Abandon();

private:
    IKVTSJob* job_;
    IKVTSJobChain* chain_ = nullptr;
    bool open_ = false;
};

}  // namespace vosk::procpayroll::quarterly
