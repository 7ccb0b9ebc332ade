// Small pieces shared by the money stages of the paycheck (deductions, insurance, deposits, match,
// agencies, accrual usage): typed reads of a line's fields, messages that go out only when the
// calculation has a progress sink, and the outer handler that turns a stage's failure into its
// messages and HRESULT.
#pragma once

#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckLinks.h"
#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::paycheck::stages {

namespace links = vosk::paysetup;
using EntityPtr = vosk::paycheck::EntityPtr;
using CollectionPtr = vosk::paycheck::CollectionPtr;

inline constexpr const char* kAccessDenied = " (Access Denied - Insufficent Rights?)";

inline _bstr_t Bstr(const CString& text) { return _bstr_t(static_cast<const char*>(text)); }

// A text field of a line (or of any object with a BSTR getter).
template <class I>
CString Read(I* object, HRESULT (I::*get)(BSTR*)) {
    BSTR raw = nullptr;
    links::Check((object->*get)(&raw));
    return Text(_bstr_t(raw, false));
}
// A line's stored text field straight from the line where it is one of this server's own
// (PaycheckLineReads.h): the same answer without the property call and its BSTR.
inline CString Read(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
    return linereads::Text(line, get);
}
template <class I, class T>
T Read(I* object, HRESULT (I::*get)(T*)) {
    T value{};
    links::Check((object->*get)(&value));
    return value;
}

// A getter that takes arguments: texts are passed as BSTRs that live for the call.
inline _bstr_t Pass(const char* s) { return _bstr_t(s); }
inline _bstr_t Pass(const CString& s) { return Bstr(s); }
inline DATE Pass(DATE d) { return d; }
inline DATE Pass(const COleDateTime& d) { return static_cast<DATE>(d); }
template <class T, class I, class... P, class... A>
T ReadWith(I* object, HRESULT (I::*get)(P...), const A&... args) {
    T value{};
    links::Check((object->*get)(Pass(args)..., &value));
    return value;
}

// One message to the sink; nothing without a sink. A refused message raises.
inline void Say(IKVTProgress* sink, HRESULT (IKVTProgress::*member)(BSTR), const CString& text) {
    if (!sink) return;
    links::Check((sink->*member)(Bstr(text)));
}

// The closing messages of a failed stage: `first` (when given), the error's description when it
// has one, and the access hint for E_ACCESSDENIED. Each is sent on its own, and a message the sink
// refuses is dropped, so a failing sink never hides the stage's own failure.
inline void ReportFailure(IKVTProgress* sink, const char* first, const _com_error& e) {
    if (!sink) return;
    auto quietly = [&](const CString& text) {
        try {
            Say(sink, &IKVTProgress::AddError, text);
        } catch (const _com_error&) {
        }
    };
    if (first && *first) quietly(first);
    _bstr_t description = e.Description();
    const char* d = static_cast<const char*>(description);
    if (d && *d) quietly(d);
    if (e.Error() == E_ACCESSDENIED) quietly(kAccessDenied);
}

// Runs a stage's body: S_OK when it ends normally, the error's code after reporting a COM error,
// E_OUTOFMEMORY (without a message) when memory ran out.
template <class F>
HRESULT RunReported(IKVTProgress* sink, const char* first, F&& body) {
    try {
        body();
        return S_OK;
    } catch (const _com_error& e) {
        ReportFailure(sink, first, e);
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
}
// The same with a first message the body keeps up to date as it goes (naming the record it is
// working on); it is read when the body fails.
template <class F>
HRESULT RunReported(IKVTProgress* sink, const CString& first, F&& body) {
    try {
        body();
        return S_OK;
    } catch (const _com_error& e) {
        ReportFailure(sink, first.GetString(), e);
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
}

// A whole-number or text member of an outside record read by name.
inline CString MemberText(IUnknown* object, const char* name) { return links::AsText(links::LateCall(object, name)); }
inline LONG MemberLong(IUnknown* object, const char* name) { return links::AsLong(links::LateCall(object, name)); }
inline double MemberDouble(IUnknown* object, const char* name) {
    return links::AsDouble(links::LateCall(object, name));
}

// Collections: the count (read afresh by every caller that loops, since stages add items while
// they walk), an item by position, by key and by key and date. The lookups raise on failure.
inline LONG Count(IKVTCollection* c) {
    LONG n = 0;
    links::Check(c->get_Count(&n));
    return n;
}
inline EntityPtr ItemAt(IKVTCollection* c, LONG i) {
    IKVTEntity* raw = nullptr;
    links::Check(c->get_ItemByIx(i, &raw), c, IID_IKVTCollection);
    return EntityPtr(raw, false);
}
inline EntityPtr ItemKey(IKVTCollection* c, const CString& key) {
    IKVTEntity* raw = nullptr;
    links::Check(c->get_ItemByKey(Bstr(key), &raw), c, IID_IKVTCollection);
    if (!raw) _com_issue_error(E_FAIL);
    return EntityPtr(raw, false);
}
inline EntityPtr ItemKeyDate(IKVTCollection* c, const CString& key, DATE date) {
    IKVTEntity* raw = nullptr;
    links::Check(c->get_ItemByKeyDate(Bstr(key), date, &raw), c, IID_IKVTCollection);
    if (!raw) _com_issue_error(E_FAIL);
    return EntityPtr(raw, false);
}
// The interface `iid` of an item; E_NOINTERFACE raised when it has none.
template <class T>
_com_ptr_t<T> As(IUnknown* object, const IID& iid) {
    _com_ptr_t<T> p = QueryAs<T>(object, iid);
    if (!p) _com_issue_error(E_NOINTERFACE);
    return p;
}

// A stored field of one of our own records read by its name (records whose interface does not
// declare their columns).
inline CString FieldText(IKVTEntity* record, const char* name) {
    BSTR raw = nullptr;
    links::Check(record->get_Field(Bstr(name), &raw));
    return Text(_bstr_t(raw, false));
}
inline double FieldNumber(IKVTEntity* record, const char* name) {
    double v = 0;
    links::Check(record->get_FieldDouble(Bstr(name), &v));
    return v;
}

}  // namespace vosk::paycheck::stages
