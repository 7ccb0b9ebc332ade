// The employee server's class objects registered with the process, for test programs that link
// the server's objects: creation by class or ProgID then reaches the program's own classes, as it
// reaches the library's in use.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "employee/runtime/VoskEmployee.h"
#include "platform/com/objbase.h"

namespace vosk::test {

// Class objects of the server's object map registered with the process; revoked by Revoke() or
// at the end of the object.
class ServerClassObjects {
public:
    // For a class, a class object to register in its place (one reference, handed over), or null
    // for the server's own.
    using Replacement = std::function<IUnknown*(const CLSID&)>;

    ServerClassObjects() = default;
    ~ServerClassObjects() { Revoke(); }
    ServerClassObjects(const ServerClassObjects&) = delete;
    ServerClassObjects& operator=(const ServerClassObjects&) = delete;

    void Register(const Replacement& replace = {}) {
        for (_ATL_OBJMAP_ENTRY* row = vosk::employee::ObjectMapRows(); row->pclsid; ++row) {
            IUnknown* cf = replace ? replace(*row->pclsid) : nullptr;
            if (!cf) {
                ASSERT_EQ(DllGetClassObject(*row->pclsid, IID_IUnknown, reinterpret_cast<void**>(&cf)), S_OK);
            }
            DWORD cookie = 0;
            HRESULT hr =
                CoRegisterClassObject(*row->pclsid, cf, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
            cf->Release();
            ASSERT_EQ(hr, S_OK);
            cookies_.push_back(cookie);
        }
    }
    void Revoke() {
        for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
        cookies_.clear();
    }

private:
    std::vector<DWORD> cookies_;
};

}  // namespace vosk::test
