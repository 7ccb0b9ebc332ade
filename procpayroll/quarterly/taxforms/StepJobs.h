// The follow-up jobs the quarterly task and reprint steps queue on their running job.
#pragma once

#include "outside/jobs/VoskJobs.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/comdef.h"

namespace vosk::procpayroll::quarterly {

// Queues a job of `jobClass` for company `co` with `props` after `predecessors` (identifiers
// joined by ","; empty for none), state "active"; its identifier. A refusal raises _com_error with
// the job system's error information.
inline CString SubmitStepJob(IKVTSJob* job, const char* jobClass, const CString& co, const CPropertiesBlock& props,
                             const CString& predecessors) {
    kvt_bstr_t cls(jobClass), company(co), packed(props.Pack()), after(predecessors), state("active");
    BSTR id = nullptr;
    HRESULT hr = job->SubmitJob(cls.GetBSTR(), company.GetBSTR(), packed.GetBSTR(), 0, after.GetBSTR(),
                                state.GetBSTR(), &id);
    if (FAILED(hr)) {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
        throw _com_error(hr, info);
    }
    kvt_bstr_t text(id, false);
    return CString(text);
}

// The running job's step properties, unpacked.
inline CPropertiesBlock StepPropertiesOf(IKVTSJob* job) {
    kvt_bstr_t packed;
    job->get_StepProperties(packed.GetAddress());
    return CPropertiesBlock(CString(packed), 10, 0, 1);
}

}  // namespace vosk::procpayroll::quarterly
