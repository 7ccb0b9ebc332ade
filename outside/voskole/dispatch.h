// IDispatch for the framework's own COM objects (the plain entity face and the generic
// collection): names and calls are answered from the employee type library's description of
// IKVTEntity and IKVTCollection, which must be registered (as the employee server registers it).
#pragma once

#include "employee/idl/VoskEmployee.h"
#include "platform/com/oaidl.h"
#include "platform/com/types.h"

namespace vosk::voskole {

// The type information of an interface of the library, with one reference for the caller;
// TYPE_E_LIBNOTREGISTERED when the library is not registered.
HRESULT EntityTypeInfo(const IID& iid, ITypeInfo** ppTInfo);
HRESULT DispatchGetIDsOfNames(const IID& iid, LPOLESTR* names, UINT count, DISPID* ids);
// A late-bound call of `self`, a pointer to the interface iid.
HRESULT DispatchInvoke(const IID& iid, void* self, DISPID member, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* argErr);

}  // namespace vosk::voskole
