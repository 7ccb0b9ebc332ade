// The company's script runner as the paycheck's events reach it without a call by name.
#pragma once

#include "platform/com/objbase.h"

namespace vosk::paycheck::script {

// The company's script runner as its component declares it, up to the member the events use, in
// the order its type library gives them (the parameter types of the members not called here do
// not matter). It stays outside any unnamed namespace: a type the compiler sees whole may have
// its pure member called directly, not through the object.
struct EventRunner : IDispatch {
    virtual HRESULT CallFunction(BSTR, IUnknown*, IUnknown*, IUnknown*, IUnknown*, VARIANT*) = 0;
    virtual HRESULT get_Script(BSTR* pVal) = 0;
    virtual HRESULT put_Script(BSTR newVal) = 0;
    virtual HRESULT HasFunction(BSTR bstrFunction, LONG* pVal) = 0;
    virtual HRESULT FireEvent(BSTR bstrEvent, IDispatch* pSystem, IDispatch* pCompany, IDispatch* pEmployee,
                              IDispatch* pPaycheck) = 0;
};

}  // namespace vosk::paycheck::script
