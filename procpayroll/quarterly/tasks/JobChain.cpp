#include "procpayroll/quarterly/tasks/JobChain.h"

#include "outside/kvtmisc/kvtbstr.h"
#include "platform/com/comdef.h"

namespace vosk::procpayroll::quarterly {

namespace {

// Raises the failure with the error information its call left.
[[noreturn]] void Raise(HRESULT hr) {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
    throw _com_error(hr, info);
}

}  // namespace

JobChain::JobChain(IKVTSJob* job) : job_(job) {
    if (FAILED(job_->QueryInterface(IID_IKVTSJobChain, reinterpret_cast<void**>(&chain_)))) chain_ = nullptr;
}

JobChain::~JobChain() {
    if (chain_) {
        if (open_) chain_->EndChain(0);
        chain_->Release();
    }
}

bool JobChain::QueuedBefore() {
    if (!chain_) return false;
    LONG count = 0;
    HRESULT hr = chain_->QueuedCount(&count);
    if (FAILED(hr)) Raise(hr);
    return count > 0;
}

void JobChain::Begin() {
    if (!chain_) return;
    HRESULT hr = chain_->BeginChain();
    if (FAILED(hr)) Raise(hr);
    open_ = true;
}

CString JobChain::Submit(const char* jobClass, const CString& co, const CPropertiesBlock& props, const CString& after) {
    kvt_bstr_t cls(jobClass), company(co), packed(props.Pack()), predecessors(after), state("active");
    BSTR id = nullptr;
    HRESULT hr = job_->SubmitJob(cls.GetBSTR(), company.GetBSTR(), packed.GetBSTR(), 0, predecessors.GetBSTR(),
                                 state.GetBSTR(), &id);
    if (FAILED(hr)) Raise(hr);
    kvt_bstr_t text(id, false);
    return CString(text);
}

void JobChain::Commit() {
    if (!chain_ || !open_) return;
    open_ = false;
    HRESULT hr = chain_->EndChain(1);
    if (FAILED(hr)) Raise(hr);
}

void JobChain::Abandon() {
    if (!chain_ || !open_) return;
    open_ = false;
    chain_->EndChain(0);
}

}  // namespace vosk::procpayroll::quarterly
