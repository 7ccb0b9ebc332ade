// The classes of the object map whose steps are not built yet. Each is a complete COM class
// (created, registered and released like every other), whose Process fails with E_NOTIMPL and
// the error text "<ProgID> is not implemented" before it touches the job or writes to the log
// (a missing progress object still fails with E_POINTER first).
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

namespace vosk::procpayroll {
// Raises E_NOTIMPL with the text "<progId> is not implemented".
[[noreturn]] void NotImplemented(const char* progId);
}  // namespace vosk::procpayroll

template <class T, const CLSID* pclsid, UINT resourceId, class Holder>
class CPendingProcessor : public CProcessor<T, pclsid, resourceId, Holder> {
public:
    void Run(vosk::procpayroll::ProcessorFrame&) { vosk::procpayroll::NotImplemented(T::kProgId); }
};

#define VOSK_PENDING_STEP(Name, Holder)                                                           \
    class C##Name : public CPendingProcessor<C##Name, &CLSID_##Name, IDR_##Name, Holder> {        \
    public:                                                                                       \
        static constexpr const char* kProgId = "VoskProcPayroll." #Name;                          \
    };

#include "procpayroll/run/PendingSteps.inc"

#undef VOSK_PENDING_STEP
