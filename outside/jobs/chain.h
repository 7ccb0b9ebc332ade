// A job object's second face: the jobs a step submits between BeginChain and EndChain are queued
// in one transaction, so a step that dies while it queues a chain leaves none of it behind, and
// one that ends it queues all of it at once. The job system's job object answers it through
// QueryInterface; a step that finds no such face submits job by job as before.
#pragma once

#include "platform/com/types.h"

struct IKVTSJobChain : IUnknown {
    // Opens the chain's transaction; every SubmitJob until EndChain goes into it. A second
    // BeginChain before EndChain fails (E_UNEXPECTED).
    virtual HRESULT BeginChain() = 0;
    // Commits the chain (`commit` nonzero) or drops it. Committing a chain whose transaction a
    // failed submission already rolled back fails (E_FAIL, with error information), so the step
    // never takes a chain for queued that is not.
    virtual HRESULT EndChain(LONG commit) = 0;
    // The number of jobs this job has queued (asked outside a chain). A step run again after its
    // worker was lost asks it to tell whether its earlier try queued its work.
    virtual HRESULT QueuedCount(LONG* count) = 0;

protected:
    ~IKVTSJobChain() = default;
};

// {6B0E1C52-43A9-4F0D-9E35-2C8D7A51F4B1}
inline constexpr IID IID_IKVTSJobChain = {
    0x6b0e1c52, 0x43a9, 0x4f0d, {0x9e, 0x35, 0x2c, 0x8d, 0x7a, 0x51, 0xf4, 0xb1}};
