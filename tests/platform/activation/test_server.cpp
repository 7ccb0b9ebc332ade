// A minimal in-process server: one aggregatable class, a class factory with server locks, and
// the exports the loader looks for. It uses nothing but the COM types header, so unloading it
// leaves nothing behind.
#include <atomic>

#include "platform/com/objbase.h"
#include "tests/platform/activation/test_server.h"

namespace {

std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};

// ITestObject's IUnknown members go to the controlling unknown: the outer object when aggregated,
// the object's own inner unknown otherwise.
class TestObject final : public ITestObject {
public:
    explicit TestObject(IUnknown* outer) : inner_(this), outer_(outer) { ++g_objects; }

    IUnknown* InnerUnknown() { return &inner_; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Controlling()->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Controlling()->AddRef(); }
    ULONG Release() override { return Controlling()->Release(); }
    LONG Value() override { return 42; }
    IUnknown* Outer() override { return outer_; }
    LONG LiveObjects() override { return g_objects; }

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(TestObject* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            if (riid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            if (riid == uuidof<ITestObject>()) {
                *ppv = static_cast<ITestObject*>(owner_);
                owner_->AddRef();
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++refs_; }
        ULONG Release() override {
            ULONG left = --refs_;
            if (left == 0) delete owner_;
            return left;
        }

    private:
        TestObject* owner_;
        std::atomic<ULONG> refs_{1};
    };

    ~TestObject() { --g_objects; }
    IUnknown* Controlling() { return outer_ ? outer_ : &inner_; }

    Inner inner_;
    IUnknown* outer_;
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object; a reference held by a client keeps the server loaded.
    ULONG AddRef() override { return ++g_locks + 1; }
    ULONG Release() override { return --g_locks + 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        auto* object = new TestObject(outer);
        HRESULT hr = object->InnerUnknown()->QueryInterface(riid, ppv);
        object->InnerUnknown()->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            ++g_locks;
        else
            --g_locks;
        return S_OK;
    }
};

Factory g_factory;

}  // namespace

VOSK_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_TestObject) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

VOSK_DLL_EXPORT HRESULT DllCanUnloadNow() {
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}
