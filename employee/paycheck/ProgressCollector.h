// CProgressCollector: the progress sink of paycheck calculations and commits. It keeps every line
// written to it, passes each on to the caller's progress object (when there is one), and answers
// afterwards what was gathered: the warnings and errors as one message, the pop-ups, and whether
// there were warnings, errors or pop-ups.
//
// The caller's object may be any IKVTProgress, or any object a script offers with the same member
// names; its own failures never stop the work that reports to it.
#pragma once

#include <string>
#include <vector>

#include "employee/runtime/CollectionImpl.h"
#include "platform/atl/atlcom.h"

class CProgressCollector : public CComObjectRootEx<CComMultiThreadModel>,
                           public IDispatchImpl<IKVTProgressCollector, &IID_IKVTProgressCollector,
                                                &LIBID_VOSKEMPLOYEELib, 1, 0, CKVTEntityTypeInfoHolder> {
public:
    BEGIN_COM_MAP(CProgressCollector)
    COM_INTERFACE_ENTRY(IKVTProgressCollector)
    COM_INTERFACE_ENTRY(IKVTProgress)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // A new collector passing its lines on to `inner` (may be null), with one reference for the
    // caller.
    static HRESULT Create(IDispatch* inner, IKVTProgressCollector** ppCollector);

    ~CProgressCollector();

    // IKVTProgress
    HRESULT put_Min(LONG newVal) override;
    HRESULT put_Max(LONG newVal) override;
    HRESULT put_Pos(LONG newVal) override;
    HRESULT Step() override;
    HRESULT UpdateTitle(BSTR bstrTitle) override { return Line(Kind::Title, "UpdateTitle", bstrTitle); }
    HRESULT UpdateAction(BSTR bstrAction) override { return Line(Kind::Action, "UpdateAction", bstrAction); }
    HRESULT UpdateItem(BSTR bstrItem) override { return Line(Kind::Item, "UpdateItem", bstrItem); }
    HRESULT UpdateInfo(BSTR bstrInfo) override { return Line(Kind::Info, "UpdateInfo", bstrInfo); }
    HRESULT AddWarning(BSTR bstrWarning) override { return Line(Kind::Warning, "AddWarning", bstrWarning); }
    HRESULT AddError(BSTR bstrError) override { return Line(Kind::Error, "AddError", bstrError); }
    HRESULT AddPopup(BSTR bstrPopup) override { return Line(Kind::Popup, "AddPopup", bstrPopup); }
    HRESULT Goodbye(LONG nResultCode) override;
    HRESULT get_ProgressLevel(LONG* pVal) override;

    // IKVTProgressCollector
    HRESULT SetInnerProgress(IDispatch* pInner) override;
    HRESULT Reset() override;
    HRESULT get_LineCount(LONG* pVal) override;
    HRESULT get_Message(BSTR* pVal) override;
    HRESULT get_Errors(BSTR* pVal) override;
    HRESULT get_hasWarning(LONG* pVal) override;
    HRESULT get_hasError(LONG* pVal) override;
    HRESULT get_Popups(BSTR* pVal) override;
    HRESULT get_hasPopups(LONG* pVal) override;

private:
    enum class Kind { Title, Action, Item, Info, Warning, Error, Popup };
    struct Entry {
        Kind kind;
        std::string text;
    };
    HRESULT Line(Kind kind, const char* member, BSTR text);
    // Passes one call on to the inner object; its failures are not the caller's.
    void PassOn(const char* member, const VARIANT* arg, WORD flags);
    // The same, with one whole-number argument (the bar's bounds and position, the result code).
    void PassOnLong(const char* member, LONG value, WORD flags);
    HRESULT Joined(BSTR* pVal, bool (*wanted)(Kind));
    bool Has(Kind kind);

    CCriticalSection sync_;
    std::vector<Entry> lines_;
    IDispatch* inner_ = nullptr;  // counted
};
