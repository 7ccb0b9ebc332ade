#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/codepage.h"
#include "platform/com/objbase.h"
#include "platform/registry/home.h"
#include "platform/registry/registry.h"
#include "tests/platform/activation/test_server.h"

namespace fs = std::filesystem;

namespace {

const CLSID kOtherClass = MakeGuid("5b1e0f3a-6c0d-4e8a-9a51-3f2d7c1b0aff");

void SetClassesValue(const std::u16string& path, const char16_t* name, const std::u16string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        0);
    ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              0);
    RegCloseKey(k);
}

std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::u16string ClassKey(const CLSID& clsid) {
    return u"CLSID\\" + vosk::GuidToString16(clsid);
}

void RegisterServer(const CLSID& clsid, const std::string& path) {
    SetClassesValue(ClassKey(clsid), nullptr, u"Test Class");
    SetClassesValue(ClassKey(clsid) + u"\\InprocServer32", nullptr, U16(path));
    SetClassesValue(ClassKey(clsid) + u"\\InprocServer32", u"ThreadingModel", u"Both");
}

// True when the library is in the process now (asking does not load it).
bool IsLoaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

// Unloads unused servers at once: the tests know no other thread is inside the server.
void UnloadUnusedNow() {
    CoFreeUnusedLibrariesEx(0, 0);
}

// A plain object that aggregates others: counts its references.
class Outer final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        if (inner && riid != IID_IUnknown) return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack

    std::atomic<ULONG> refs{1};
    IUnknown* inner = nullptr;
};

// A class factory the test registers in-process; its objects answer Value() == 7.
class LocalFactory final : public IClassFactory {
public:
    class Object final : public ITestObject {
    public:
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (riid == IID_IUnknown || riid == uuidof<ITestObject>()) {
                *ppv = static_cast<ITestObject*>(this);
                AddRef();
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override {
            ULONG left = --refs;
            if (!left) delete this;
            return left;
        }
        LONG Value() override { return 7; }
        IUnknown* Outer() override { return nullptr; }
        LONG LiveObjects() override { return 1; }
        std::atomic<ULONG> refs{1};
    };

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* o = new Object;
        HRESULT hr = o->QueryInterface(riid, ppv);
        o->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    std::atomic<ULONG> refs{1};
};

class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("VOSK_HOME");
        hadHome_ = old != nullptr;
        saved_ = old ? old : "";
        std::string root = hadHome_ && *old ? saved_ : "/tmp";
        vosk::MakeDirectories(root);
        std::string pattern = root + "/acttest-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        home_ = buf.data();
        setenv("VOSK_HOME", home_.c_str(), 1);
        UnloadUnusedNow();
        ASSERT_FALSE(IsLoaded(TEST_SERVER_PATH)) << "an earlier test left the server loaded";
    }
    void TearDown() override {
        UnloadUnusedNow();
        if (hadHome_)
            setenv("VOSK_HOME", saved_.c_str(), 1);
        else
            unsetenv("VOSK_HOME");
    }

    std::string home_;

private:
    std::string saved_;
    bool hadHome_ = false;
};

// ------------------------------------------------------------------------------------------

TEST_F(ActivationTest, ARegisteredServerCreatesItsClassAndLoadsOnce) {
    RegisterServer(CLSID_TestObject, TEST_SERVER_PATH);
    ITestObject* a = nullptr;
    ITestObject* b = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, uuidof<ITestObject>(),
                               reinterpret_cast<void**>(&a)),
              S_OK)
        << vosk::LastActivationError();
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, uuidof<ITestObject>(),
                               reinterpret_cast<void**>(&b)),
              S_OK);
    EXPECT_EQ(a->Value(), 42);
    EXPECT_EQ(a->Outer(), nullptr);
    EXPECT_EQ(b->LiveObjects(), 2);
    EXPECT_TRUE(IsLoaded(TEST_SERVER_PATH));

    // The server says S_FALSE while its objects live: it stays.
    UnloadUnusedNow();
    EXPECT_TRUE(IsLoaded(TEST_SERVER_PATH));
    a->Release();
    UnloadUnusedNow();
    EXPECT_TRUE(IsLoaded(TEST_SERVER_PATH));
    b->Release();
    // Unused now: one unload takes it out of the process, so it had been loaded exactly once.
    UnloadUnusedNow();
    EXPECT_FALSE(IsLoaded(TEST_SERVER_PATH));

    // And it loads again on the next creation.
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, uuidof<ITestObject>(),
                               reinterpret_cast<void**>(&a)),
              S_OK);
    EXPECT_EQ(a->LiveObjects(), 1);
    a->Release();
}

TEST_F(ActivationTest, CreationOnManyThreadsRacesUnloadingSafely) {
    RegisterServer(CLSID_TestObject, TEST_SERVER_PATH);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Unloading runs all the time: a server must never go while one of its objects or class
    // objects is in use.
    std::thread unloader([&] {
        while (!stop) CoFreeUnusedLibrariesEx(100, 0);
    });
    std::vector<std::thread> creators;
    for (int t = 0; t < 4; ++t) {
        creators.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ITestObject* object = nullptr;
                if (CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, uuidof<ITestObject>(),
                                     reinterpret_cast<void**>(&object)) != S_OK ||
                    object->Value() != 42)
                    ++failures;
                if (object) object->Release();
            }
        });
    }
    for (std::thread& t : creators) t.join();
    stop = true;
    unloader.join();
    EXPECT_EQ(failures, 0);
    CoFreeUnusedLibrariesEx(100, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    CoFreeUnusedLibrariesEx(100, 0);
    EXPECT_FALSE(IsLoaded(TEST_SERVER_PATH));
}

TEST_F(ActivationTest, AnUnusedServerGoesOnlyAfterTheDelayWithoutNewUse) {
    using std::chrono::milliseconds;
    RegisterServer(CLSID_TestObject, TEST_SERVER_PATH);
    auto createAndRelease = [] {
        IUnknown* object = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        object->Release();
    };
    createAndRelease();
    CoFreeUnusedLibraries();  // the default delay: this only marks the server
    EXPECT_TRUE(IsLoaded(TEST_SERVER_PATH));
    CoFreeUnusedLibrariesEx(60000, 0);  // marked, but a minute has not passed
    EXPECT_TRUE(IsLoaded(TEST_SERVER_PATH));
    std::this_thread::sleep_for(milliseconds(30));
    CoFreeUnusedLibrariesEx(20, 0);
    EXPECT_FALSE(IsLoaded(TEST_SERVER_PATH));

    createAndRelease();
    CoFreeUnusedLibrariesEx(20, 0);
    std::this_thread::sleep_for(milliseconds(30));
    createAndRelease();  // used again: the wait starts over
    CoFreeUnusedLibrariesEx(20, 0);
    EXPECT_TRUE(IsLoaded(TEST_SERVER_PATH));
    std::this_thread::sleep_for(milliseconds(30));
    CoFreeUnusedLibrariesEx(20, 0);
    EXPECT_FALSE(IsLoaded(TEST_SERVER_PATH));
}

TEST_F(ActivationTest, AHeldClassObjectKeepsTheServerLoaded) {
    RegisterServer(CLSID_TestObject, TEST_SERVER_PATH);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    UnloadUnusedNow();
    EXPECT_TRUE(IsLoaded(TEST_SERVER_PATH));
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    UnloadUnusedNow();
    EXPECT_FALSE(IsLoaded(TEST_SERVER_PATH));
}

TEST_F(ActivationTest, AggregationPassesTheOuterUnknown) {
    RegisterServer(CLSID_TestObject, TEST_SERVER_PATH);
    Outer outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, &outer, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              S_OK);
    outer.inner = inner;
    ITestObject* object = nullptr;
    ASSERT_EQ(outer.QueryInterface(uuidof<ITestObject>(), reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(object->Outer(), &outer);
    // The aggregated interface counts its references on the outer object.
    EXPECT_EQ(outer.refs, 2u);
    object->Release();
    EXPECT_EQ(outer.refs, 1u);
    // Asking for anything but IUnknown when aggregating is refused by the class.
    ITestObject* wrong = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, &outer, CLSCTX_ALL, uuidof<ITestObject>(),
                               reinterpret_cast<void**>(&wrong)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(wrong, nullptr);
    inner->Release();
}

TEST_F(ActivationTest, FailuresNameTheirCause) {
    RegisterServer(CLSID_TestObject, home_ + "/missing/libnothing.so");
    SetClassesValue(ClassKey(kOtherClass), nullptr, u"A class without a server");
    const CLSID noExports = MakeGuid("5b1e0f3a-6c0d-4e8a-9a51-3f2d7c1b0a10");
    RegisterServer(noExports, TEST_NOEXPORTS_PATH);
    const CLSID wrongServer = CLSID_NotInServer;
    RegisterServer(wrongServer, TEST_SERVER_PATH);
    const CLSID unknown = MakeGuid("5b1e0f3a-6c0d-4e8a-9a51-3f2d7c1b0a11");

    struct Case {
        const char* what;
        CLSID clsid;
        DWORD context;
        HRESULT expected;
        const char* reasonHas;
    } cases[] = {
        {"an unknown class", unknown, CLSCTX_ALL, REGDB_E_CLASSNOTREG, "not registered"},
        {"a class without InprocServer32", kOtherClass, CLSCTX_ALL, REGDB_E_CLASSNOTREG,
         "no in-process server"},
        {"only a local server asked for", CLSID_TestObject, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG,
         "outside"},
        {"a library that does not load", CLSID_TestObject, CLSCTX_ALL, CO_E_DLLNOTFOUND, "libnothing.so"},
        {"a library without DllGetClassObject", noExports, CLSCTX_ALL, CO_E_ERRORINDLL, "DllGetClassObject"},
        {"a server without the class", wrongServer, CLSCTX_ALL, CLASS_E_CLASSNOTAVAILABLE, "no class object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IUnknown* p = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, reinterpret_cast<void**>(&p)),
                  c.expected);
        EXPECT_EQ(p, nullptr);
        EXPECT_NE(vosk::LastActivationError().find(c.reasonHas), std::string::npos)
            << vosk::LastActivationError();
    }
    // The loader's own message is kept for the library that did not load.
    RegisterServer(CLSID_TestObject, home_ + "/missing/libnothing.so");
    IUnknown* p = nullptr;
    CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&p));
    EXPECT_NE(vosk::LastActivationError().find("No such file"), std::string::npos)
        << vosk::LastActivationError();
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_INVALIDARG);
}

TEST_F(ActivationTest, ALibraryPathWithASingleQuoteLoads) {
    fs::path dir = fs::path(home_) / "it's here";
    fs::create_directories(dir);
    fs::path copy = dir / "server's.so";
    fs::copy_file(TEST_SERVER_PATH, copy);
    RegisterServer(CLSID_TestObject, copy.string());
    ITestObject* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, uuidof<ITestObject>(),
                               reinterpret_cast<void**>(&object)),
              S_OK)
        << vosk::LastActivationError();
    EXPECT_EQ(object->Value(), 42);
    EXPECT_TRUE(IsLoaded(copy.string()));
    object->Release();
    UnloadUnusedNow();
    EXPECT_FALSE(IsLoaded(copy.string()));
}

TEST_F(ActivationTest, AnExpandableServerPathUsesTheEnvironment) {
    setenv("ACTIVATION_TEST_DIR", fs::path(TEST_SERVER_PATH).parent_path().c_str(), 1);
    std::u16string path = u"%ACTIVATION_TEST_DIR%/" + U16(fs::path(TEST_SERVER_PATH).filename().string());
    SetClassesValue(ClassKey(CLSID_TestObject), nullptr, u"Test Class");
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey(CLSID_TestObject) + u"\\InprocServer32").c_str(),
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              0);
    ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * 2)),
              0);
    RegCloseKey(k);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK)
        << vosk::LastActivationError();
    object->Release();
}

TEST_F(ActivationTest, ClassObjectsOfTheProcessAreFoundFirst) {
    RegisterServer(CLSID_TestObject, TEST_SERVER_PATH);
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(CLSID_TestObject, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    EXPECT_EQ(factory.refs, 2u);
    for (int i = 0; i < 2; ++i) {
        ITestObject* object = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, uuidof<ITestObject>(),
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        EXPECT_EQ(object->Value(), 7);
        object->Release();
    }
    EXPECT_FALSE(IsLoaded(TEST_SERVER_PATH));
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 1u);
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);

    // A single-use class object serves one creation; the next goes to the registry.
    ASSERT_EQ(
        CoRegisterClassObject(CLSID_TestObject, &factory, CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, &cookie),
        S_OK);
    LONG values[2] = {};
    for (LONG& v : values) {
        ITestObject* object = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, uuidof<ITestObject>(),
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        v = object->Value();
        object->Release();
    }
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], 42);
    CoRevokeClassObject(cookie);
}

// ------------------------------------------------------------------------------------------

TEST_F(ActivationTest, ProgIdsLeadToClassesThroughCurVer) {
    const CLSID current = MakeGuid("5b1e0f3a-6c0d-4e8a-9a51-3f2d7c1b0a21");
    const CLSID older = MakeGuid("5b1e0f3a-6c0d-4e8a-9a51-3f2d7c1b0a22");
    SetClassesValue(u"Vosk.Thing", nullptr, u"Thing Class");
    SetClassesValue(u"Vosk.Thing\\CLSID", nullptr, vosk::GuidToString16(older));
    SetClassesValue(u"Vosk.Thing\\CurVer", nullptr, u"Vosk.Thing.2");
    SetClassesValue(u"Vosk.Thing.2\\CLSID", nullptr, vosk::GuidToString16(current));
    SetClassesValue(u"Vosk.Old\\CLSID", nullptr, vosk::GuidToString16(older));
    SetClassesValue(u"Vosk.Old\\CurVer", nullptr, u"Vosk.Gone.3");  // a CurVer naming nothing
    SetClassesValue(u"Vosk.Loop\\CurVer", nullptr, u"Vosk.Loop2");
    SetClassesValue(u"Vosk.Loop2\\CurVer", nullptr, u"Vosk.Loop");
    SetClassesValue(u"Vosk.Bad\\CLSID", nullptr, u"not a guid");
    SetClassesValue(ClassKey(current) + u"\\ProgID", nullptr, u"Vosk.Thing.2");

    struct Case {
        const char16_t* progId;
        HRESULT expected;
        CLSID clsid;
    } cases[] = {
        {u"Vosk.Thing", S_OK, current},       {u"vosk.thing.2", S_OK, current},
        {u"Vosk.Old", S_OK, older},           {u"Vosk.Nothing", CO_E_CLASSSTRING, CLSID_NULL},
        {u"Vosk.Loop", CO_E_CLASSSTRING, {}}, {u"Vosk.Bad", CO_E_CLASSSTRING, CLSID_NULL},
        {u"", CO_E_CLASSSTRING, CLSID_NULL},  {u"CLSID\\x", CO_E_CLASSSTRING, CLSID_NULL},
    };
    for (const Case& c : cases) {
        CLSID got = CLSID_NULL;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &got), c.expected) << vosk::Utf16ToUtf8(c.progId);
        EXPECT_EQ(got, c.clsid) << vosk::Utf16ToUtf8(c.progId);
    }

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(current, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Vosk.Thing.2");
    CoTaskMemFree(progId);
    EXPECT_EQ(ProgIDFromCLSID(older, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

// What class creation keeps of the registry follows it: a class moved to another server by
// another process, or back by this one, and a ProgID pointed at another class.
TEST_F(ActivationTest, WhatCreationKeepsFollowsTheRegistry) {
    RegisterServer(CLSID_TestObject, TEST_SERVER_PATH);
    ITestObject* a = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, uuidof<ITestObject>(),
                               reinterpret_cast<void**>(&a)),
              S_OK);
    a->Release();

    pid_t pid = fork();
    if (pid == 0) {
        RegisterServer(CLSID_TestObject, TEST_NOEXPORTS_PATH);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, uuidof<ITestObject>(),
                               reinterpret_cast<void**>(&a)),
              CO_E_ERRORINDLL)
        << "the class now names a library without the exports";

    RegisterServer(CLSID_TestObject, TEST_SERVER_PATH);
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, uuidof<ITestObject>(),
                               reinterpret_cast<void**>(&a)),
              S_OK);
    a->Release();

    CLSID found{};
    SetClassesValue(u"Test.Kept\\CLSID", nullptr, vosk::GuidToString16(CLSID_TestObject));
    ASSERT_EQ(CLSIDFromProgID(u"Test.Kept", &found), S_OK);
    EXPECT_EQ(found, CLSID_TestObject);
    SetClassesValue(u"Test.Kept\\CLSID", nullptr, vosk::GuidToString16(kOtherClass));
    ASSERT_EQ(CLSIDFromProgID(u"Test.Kept", &found), S_OK);
    EXPECT_EQ(found, kOtherClass);

    // A class the registry names no ProgID for answers so each time it is asked, until the
    // registry gives it one.
    SetClassesValue(ClassKey(kOtherClass), nullptr, u"A class without a ProgID");
    LPOLESTR progId = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(kOtherClass, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(ProgIDFromCLSID(kOtherClass, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
    SetClassesValue(ClassKey(kOtherClass) + u"\\ProgID", nullptr, u"Test.Other");
    ASSERT_EQ(ProgIDFromCLSID(kOtherClass, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Test.Other");
    CoTaskMemFree(progId);
}

TEST(Activation, ClassIdentifiersAsTexts) {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(CLSID_TestObject, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{5B1E0F3A-6C0D-4E8A-9A51-3F2D7C1B0A02}");
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, CLSID_TestObject);
    CoTaskMemFree(text);
    ASSERT_EQ(StringFromIID(IID_IClassFactory, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{00000001-0000-0000-C000-000000000046}");
    CoTaskMemFree(text);
}

TEST(Activation, CoInitializeCountsPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    HRESULT other = E_FAIL;
    std::thread([&] {
        other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);  // another thread has its own count
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // a fresh start may choose again
    CoUninitialize();
}

TEST(Activation, OleRunAnswersThatObjectsRun) {
    LocalFactory factory;
    EXPECT_EQ(OleRun(&factory), S_OK);
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

TEST(Activation, TheFreeThreadedMarshalerIsAggregated) {
    Outer outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(&outer, &inner), S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer.refs, 1u);  // the marshaler does not hold its outer object

    IMarshal* marshal = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // IMarshal's references are the outer object's
    IUnknown* viaMarshal = nullptr;
    ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaMarshal)), S_OK);
    EXPECT_EQ(viaMarshal, &outer);  // and so is its identity
    viaMarshal->Release();
    CLSID cid;
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_IUnknown, nullptr, 0, nullptr, 0, &cid), E_NOTIMPL);
    marshal->Release();
    EXPECT_EQ(outer.refs, 1u);

    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(inner->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    IUnknown* self = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
    EXPECT_EQ(self, inner);  // the inner unknown keeps its own identity for its owner
    EXPECT_EQ(self->Release(), 1u);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(CoCreateFreeThreadedMarshaler(&outer, nullptr), E_INVALIDARG);
}

}  // namespace
