// CProgressHolder: the progress object the batch calculation and the pre-calculation write to.
// It passes every message and progress value on to the job's own progress object (the outer
// one) and remembers whether a warning, an error or a pop-up went through it, so that a step can
// ask after an employee's calculation whether that calculation reported an error.
//
// It answers IKVTProgress both through its table of functions and by member name (IDispatch),
// because the paycheck collection passes lines on to its caller's object by name. A failure of
// the outer object never stops the work that reports through the holder.
//
// HolderLog writes to a holder (or any IKVTProgress) in the steps' own texts.
#pragma once

#include <atomic>
#include <mutex>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"

namespace vosk::procpayroll {

class CProgressHolder final : public IKVTProgress {
public:
    // A new holder with one reference for the caller, passing on to `outer` (may be null).
    static CProgressHolder* Create(IKVTProgress* outer);

    void Attach(IKVTProgress* outer);
    bool HasWarning() const { return warnings_ > 0; }
    bool HasError() const { return errors_ > 0; }
    bool HasPopups() const { return popups_ > 0; }
    // Clears the error indicator and the first error's text (before the next employee's
    // calculation).
    void ClearError() {
        std::lock_guard<std::mutex> guard(lock_);
        errors_ = 0;
        firstError_.Empty();
    }
    // The text of the first error since the indicator was cleared: the cause a failed employee's
    // message names.
    CString FirstError() {
        std::lock_guard<std::mutex> guard(lock_);
        return firstError_;
    }
    // Keeps a Goodbye here instead of passing it on (the first one counts): a step that runs
    // another step inside its own job reads the inner step's result and gives the job one result,
    // its own.
    void KeepGoodbye() { keepGoodbye_ = true; }
    bool SaidGoodbye() const { return saidGoodbye_; }
    LONG GoodbyeCode() const { return goodbyeCode_; }

    // IUnknown / IDispatch
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* p) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                   UINT* argErr) override;

    // IKVTProgress
    HRESULT put_Min(LONG v) override;
    HRESULT put_Max(LONG v) override;
    HRESULT put_Pos(LONG v) override;
    HRESULT Step() override;
    HRESULT UpdateTitle(BSTR text) override;
    HRESULT UpdateAction(BSTR text) override;
    HRESULT UpdateItem(BSTR text) override;
    HRESULT UpdateInfo(BSTR text) override;
    HRESULT AddWarning(BSTR text) override;
    HRESULT AddError(BSTR text) override;
    HRESULT AddPopup(BSTR text) override;
    HRESULT Goodbye(LONG code) override;
    HRESULT get_ProgressLevel(LONG* pVal) override;

private:
    CProgressHolder() = default;
    ~CProgressHolder();
    IKVTProgress* Outer();  // with a reference, or null

    std::atomic<ULONG> refs_{1};
    std::mutex lock_;
    IKVTProgress* outer_ = nullptr;
    std::atomic<int> warnings_{0}, errors_{0}, popups_{0};
    std::atomic<bool> keepGoodbye_{false}, saidGoodbye_{false};
    std::atomic<LONG> goodbyeCode_{0};
    CString firstError_;
};

// The steps' writing to a progress object. Each call raises _com_error when the object fails.
class HolderLog {
public:
    explicit HolderLog(IKVTProgress* progress) : progress_(progress) {}
    void Title(const char* text);
    void Action(const char* text);
    void Item(const char* text);
    void Info(const char* text);
    void Warning(const char* text);
    void Error(const char* text);
    void SetMin(LONG v);
    void SetMax(LONG v);
    void SetPos(LONG v);
    void Step();
    // At most one Goodbye.
    void Goodbye(LONG code);
    bool SaidGoodbye() const { return goodbye_; }

private:
    void Send(HRESULT (IKVTProgress::*member)(BSTR), const char* text);
    IKVTProgress* progress_;
    bool goodbye_ = false;
};

}  // namespace vosk::procpayroll
