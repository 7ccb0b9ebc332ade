// IDispatch of the job runner's objects, answered from the compiled type-library tables they were
// declared in, so late binding needs no registered library.
#pragma once

#include <mutex>

#include "platform/com/oaidl.h"
#include "platform/com/types.h"

namespace vosk::jobs {

// The type information of one interface, found among the tables of the job library and the
// employee library (which declares IKVTProgress). Loaded on first use; shared by every object.
class TableTypeInfo {
public:
    explicit constexpr TableTypeInfo(const IID* iid) : iid_(iid) {}
    TableTypeInfo(const TableTypeInfo&) = delete;
    TableTypeInfo& operator=(const TableTypeInfo&) = delete;

    HRESULT GetTypeInfo(ITypeInfo** pp);
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT Invoke(void* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                   UINT* argErr);

private:
    HRESULT Ensure();
    const IID* iid_;
    std::mutex mutex_;
    ITypeInfo* info_ = nullptr;
};

}  // namespace vosk::jobs
