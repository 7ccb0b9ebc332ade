// Objects, class objects and the module's lock count, with classes declared in this program.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "tests/platform/atl/fixtures.h"

// Constant initialisation: the module works before dynamic initialisation reaches it.
constinit CComModule _Module;

namespace {

struct IWidget : IUnknown {
    virtual HRESULT GetValue(LONG* value) = 0;
    virtual HRESULT SetValue(LONG value) = 0;

protected:
    // Protected and not virtual: an object cannot be deleted through the interface, only let go
    // with Release.
    ~IWidget() = default;
};
}  // namespace
// Gives the interface its id, which uuidof<IWidget>() returns in the interface map and the tests
// below. The unnamed namespace is closed around it and opened again afterwards.
VOSK_DECLARE_INTERFACE_IID(IWidget, "6a0f4a10-8e2b-4c1e-9d51-0a1b2c3d4e01");
namespace {

struct IGadget : IUnknown {
    virtual HRESULT Ping() = 0;

protected:
    ~IGadget() = default;
};
}  // namespace
VOSK_DECLARE_INTERFACE_IID(IGadget, "6a0f4a10-8e2b-4c1e-9d51-0a1b2c3d4e02");
namespace {

constexpr CLSID CLSID_Widget = MakeGuid("6a0f4a10-8e2b-4c1e-9d51-0a1b2c3d4e10");
constexpr CLSID CLSID_Failing = MakeGuid("6a0f4a10-8e2b-4c1e-9d51-0a1b2c3d4e11");
// Has no entry in ObjectMap, so asking the module for it must fail.
constexpr CLSID CLSID_Unknown = MakeGuid("6a0f4a10-8e2b-4c1e-9d51-0a1b2c3d4eff");

// Counts the living objects of CWidget, CFailing and CMarshaled together. It is atomic because
// some tests create and drop objects on several threads.
std::atomic<int> g_widgetsAlive{0};
std::atomic<int> g_finalReleases{0};

// Has two interfaces, and so two IUnknown bases. IWidget stands first in the map, which makes its
// IUnknown the object's identity.
class CWidget : public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CWidget, &CLSID_Widget>,
                public IWidget,
                public IGadget {
public:
    CWidget() { ++g_widgetsAlive; }
    ~CWidget() override { --g_widgetsAlive; }

    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CWidget)
    COM_INTERFACE_ENTRY(IWidget)
    COM_INTERFACE_ENTRY(IGadget)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        // The object is held during its final construction: a reference taken and dropped here
        // must not destroy it.
        IWidget* self = nullptr;
        HRESULT hr = _InternalQueryInterface(uuidof<IWidget>(), reinterpret_cast<void**>(&self));
        if (FAILED(hr)) return hr;
        self->Release();
        // Recorded for the aggregation test, which expects the outer object here. No reference is
        // taken on it.
        constructedWithController = GetControllingUnknown();
        return S_OK;
    }
    void FinalRelease() { ++g_finalReleases; }

    HRESULT GetValue(LONG* value) override {
        *value = m_value;
        return S_OK;
    }
    HRESULT SetValue(LONG value) override {
        m_value = value;
        return S_OK;
    }
    HRESULT Ping() override { return S_OK; }

    IUnknown* constructedWithController = nullptr;
    LONG m_value = 0;
};

// Fails its creation in the way the test asks.
enum class FailMode { None, Constructor, MfcConstructor, FinalConstruct, FinalConstructSuccessCode };
// Read by CFailing while it is being created, so a test sets it before calling CreateInstance.
// SetUp puts it back to None, which keeps one test's choice out of the next.
FailMode g_failMode = FailMode::None;

class CFailing : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CFailing, &CLSID_Failing>,
                 public IWidget {
public:
    CFailing() {
        ++g_widgetsAlive;
        if (g_failMode == FailMode::Constructor) {
            // C++ runs no destructor for an object whose constructor throws, so the count is taken
            // back by hand before each throw. Otherwise TearDown would find one object too many.
            --g_widgetsAlive;
            throw std::bad_alloc();
        }
        if (g_failMode == FailMode::MfcConstructor) {
            --g_widgetsAlive;
            throw new CMemoryException;  // deleted by the creator (a leak otherwise)
        }
    }
    ~CFailing() override { --g_widgetsAlive; }

    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CFailing)
    COM_INTERFACE_ENTRY(IWidget)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        // The constructor has finished by now, so when creation gives up the destructor lowers the
        // count, unlike in the two constructor modes.
        if (g_failMode == FailMode::FinalConstruct) return E_ACCESSDENIED;
        if (g_failMode == FailMode::FinalConstructSuccessCode) return S_FALSE;
        return S_OK;
    }
    HRESULT GetValue(LONG* value) override { return E_NOTIMPL; }
    HRESULT SetValue(LONG value) override { return E_NOTIMPL; }
};

// Answers IMarshal from a free-threaded marshaler made when first asked for.
class CMarshaled : public CComObjectRootEx<CComMultiThreadModel>, public IGadget {
public:
    // The class has no class id and no object map entry; its test creates it straight through
    // CComObject and CComAggObject.
    CMarshaled() { ++g_widgetsAlive; }
    ~CMarshaled() override { --g_widgetsAlive; }

    BEGIN_COM_MAP(CMarshaled)
    COM_INTERFACE_ENTRY(IGadget)
    COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(m_pUnkMarshaler)
    END_COM_MAP()

    void FinalRelease() {
        // Drops the object's own reference to the marshaler. The pointer is still null if IMarshal
        // was not asked for.
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
        m_pUnkMarshaler = nullptr;
    }
    HRESULT Ping() override { return S_OK; }

    // Null until the first request for IMarshal, when the map entry above fills it.
    IUnknown* m_pUnkMarshaler = nullptr;
};

// Index 0 is the widget, 1 the failing class and 2 the end marker. Tests that copy entries 0 and 2
// rely on this order to get a valid map holding only the widget.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Widget, CWidget)
OBJECT_ENTRY(CLSID_Failing, CFailing)
END_OBJECT_MAP()

// An outer object that aggregates a widget and hands IWidget requests to it.
class Outer final : public IUnknown {
public:
    // Passes this object as the controlling unknown. The id defaults to IID_IUnknown because an
    // aggregate may be asked for nothing else at creation. On success, inner owns the reference
    // that comes back.
    HRESULT Init(IClassFactory* cf, REFIID riid = IID_IUnknown) {
        return cf->CreateInstance(this, riid, reinterpret_cast<void**>(&inner));
    }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (iid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            // Answering IUnknown here, and not through inner, keeps the identity of the whole
            // aggregate on the outer object.
            AddRef();
            return S_OK;
        }
        // The reference taken on the returned interface comes back to this object's AddRef,
        // because the widget's interface delegates to its controlling unknown. So refs rises here
        // and not the inner count.
        if (iid == uuidof<IWidget>() && inner) return inner->QueryInterface(iid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG r = --refs;
        if (r == 0) {
            // Releasing the inner unknown last, as an outer object's destructor does.
            IUnknown* i = inner;
            // Cleared before the release, so a QueryInterface arriving while the inner object is
            // being destroyed is not passed to it.
            inner = nullptr;
            if (i) i->Release();
            delete this;
        }
        return r;
    }
    IUnknown* inner = nullptr;
    // Starts at 1 for whoever wrote new Outer, so a single Release without other references
    // destroys it. The count is a plain number, which limits the class to use on one thread at a
    // time.
    ULONG refs = 1;

private:
    // Private, so that Release is the only way to destroy the object and it cannot be placed on
    // the stack.
    ~Outer() = default;
};

// Compares the module's lock count and the number of living objects before and after each test, so
// a leaked reference shows up in the test that caused it.
class ModuleTest : public testing::Test {
protected:
    // Runs once per test suite, not once per program: the parameterized suite derived from this
    // class initializes the same _Module again.
    static void SetUpTestSuite() { _Module.Init(ObjectMap, nullptr); }
    void SetUp() override {
        g_failMode = FailMode::None;
        // Tests compare with these starting values and not with zero, so they do not depend on
        // what ran before them.
        baseLocks = _Module.GetLockCount();
        baseAlive = g_widgetsAlive.load();
    }
    void TearDown() override {
        // By now the test body has returned and its CComPtr locals have released what they held,
        // so only a forgotten reference can still make a difference.
        EXPECT_EQ(_Module.GetLockCount(), baseLocks);
        EXPECT_EQ(g_widgetsAlive.load(), baseAlive);
    }
    CComPtr<IClassFactory> Factory(REFCLSID clsid) {
        CComPtr<IClassFactory> cf;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one.
        EXPECT_EQ(_Module.GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
        return cf;
    }
    LONG baseLocks = 0;
    int baseAlive = 0;
};

TEST_F(ModuleTest, ClassObjectIsCachedAndHoldsOneLockWhileAClientHoldsIt) {
    IClassFactory* first = nullptr;
    IClassFactory* second = nullptr;
    ASSERT_EQ(_Module.GetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&first)),
              S_OK);
    ASSERT_EQ(_Module.GetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_EQ(first, second);
    // One lock however many references the client holds.
    EXPECT_EQ(_Module.GetLockCount(), baseLocks + 1);
    EXPECT_EQ(_Module.DllCanUnloadNow(), S_FALSE);
    // One of two client references goes; the lock stays until the second is released.
    first->Release();
    EXPECT_EQ(_Module.GetLockCount(), baseLocks + 1);
    second->Release();
    EXPECT_EQ(_Module.GetLockCount(), baseLocks);
    // The module still caches it: the next request gets the very same object.
    IUnknown* again = nullptr;
    ASSERT_EQ(_Module.GetClassObject(CLSID_Widget, IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    // The client references behind first are gone, so it serves only as an address here. The
    // cached object is still alive, which is why the address can be compared.
    EXPECT_EQ(static_cast<IUnknown*>(first), again);
    again->Release();
}

TEST_F(ModuleTest, LockServerHoldsTheModuleUntilBalanced) {
    CComPtr<IClassFactory> cf = Factory(CLSID_Widget);
    // Detach leaves the reference to be released by hand, so that after the Release only the
    // LockServer call holds the module.
    IClassFactory* raw = cf.Detach();
    raw->LockServer(TRUE);
    raw->Release();
    EXPECT_EQ(_Module.DllCanUnloadNow(), S_FALSE);
    // The cached class object serves the unlock through the module's own reference.
    CComPtr<IClassFactory> again = Factory(CLSID_Widget);
    // Without this balancing unlock, TearDown would find the lock count one too high.
    again->LockServer(FALSE);
}

TEST_F(ModuleTest, GetClassObjectFailures) {
    // Starts as a non-null junk value, so the null checked afterwards proves that the failing call
    // cleared it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(_Module.GetClassObject(CLSID_Unknown, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(_Module.GetClassObject(CLSID_Widget, IID_IClassFactory, nullptr), E_POINTER);
    p = reinterpret_cast<void*>(1);
    // The class is known here, but its class object does not implement IWidget, which belongs to
    // the objects it makes.
    EXPECT_EQ(_Module.GetClassObject(CLSID_Widget, uuidof<IWidget>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

TEST_F(ModuleTest, CreatedObjectHoldsALockAndAnswersItsMap) {
    CComPtr<IClassFactory> cf = Factory(CLSID_Widget);
    // Already includes the lock for the class object held by cf, so the widget must add exactly
    // one more.
    LONG withFactory = _Module.GetLockCount();
    CComPtr<IWidget> widget;
    ASSERT_EQ(cf->CreateInstance(nullptr, uuidof<IWidget>(), reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(_Module.GetLockCount(), withFactory + 1);
    EXPECT_EQ(g_widgetsAlive.load(), baseAlive + 1);

    CComPtr<IGadget> gadget;
    ASSERT_EQ(widget.QueryInterface(&gadget), S_OK);
    EXPECT_EQ(gadget->Ping(), S_OK);
    // Identity: IUnknown from either interface is the same pointer, the first map entry's.
    EXPECT_TRUE(widget.IsEqualObject(gadget));
    // IDispatch is not in the interface map of CWidget, so the query must fail and leave the
    // pointer null.
    CComPtr<IDispatch> none;
    EXPECT_EQ(widget.QueryInterface(&none), E_NOINTERFACE);
    EXPECT_EQ(none.p, nullptr);

    int releasesBefore = g_finalReleases.load();
    // The gadget pointer still holds the object after this. Only the next release destroys it, and
    // FinalRelease must have run once, not once per interface.
    widget.Release();
    gadget.Release();
    EXPECT_EQ(g_finalReleases.load(), releasesBefore + 1);
    EXPECT_EQ(_Module.GetLockCount(), withFactory);
}

TEST_F(ModuleTest, CreateInstanceArgumentChecks) {
    CComPtr<IClassFactory> cf = Factory(CLSID_Widget);
    EXPECT_EQ(cf->CreateInstance(nullptr, uuidof<IWidget>(), nullptr), E_POINTER);
    Outer* outer = new Outer;
    void* p = reinterpret_cast<void*>(1);
    // An aggregate may only be asked for its inner unknown.
    EXPECT_EQ(cf->CreateInstance(outer, uuidof<IWidget>(), &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    // No widget was created, so inner is null and Outer::Release has only itself to destroy.
    outer->Release();
}

// Pairs a way of failing with the result that CreateInstance must return for it.
struct FailCase {
    FailMode mode;
    HRESULT expected;
};

// Takes the lock and object counts from ModuleTest, so each mode is also checked for leaked
// objects in TearDown.
class CreationFailureTest : public ModuleTest, public testing::WithParamInterface<FailCase> {};

TEST_P(CreationFailureTest, DestroysTheObjectAndKeepsTheLockCount) {
    CComPtr<IClassFactory> cf = Factory(CLSID_Failing);
    LONG withFactory = _Module.GetLockCount();
    // Set only once the class object is in hand, so the failure concerns the creation of the
    // object alone.
    g_failMode = GetParam().mode;
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(cf->CreateInstance(nullptr, uuidof<IWidget>(), &p), GetParam().expected);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(_Module.GetLockCount(), withFactory);
    // The same through an aggregate.
    Outer* outer = new Outer;
    // Init asks for IUnknown, so the request gets past the aggregation check and really reaches
    // the failing construction.
    EXPECT_EQ(outer->Init(cf), GetParam().expected);
    EXPECT_EQ(outer->inner, nullptr);
    outer->Release();
    EXPECT_EQ(_Module.GetLockCount(), withFactory);
}

// The two constructor modes throw, and the creator turns both exceptions into E_OUTOFMEMORY. The
// two FinalConstruct modes expect the very code that FinalConstruct returned.
INSTANTIATE_TEST_SUITE_P(Modes, CreationFailureTest,
                         testing::Values(FailCase{FailMode::Constructor, E_OUTOFMEMORY},
                                         FailCase{FailMode::MfcConstructor, E_OUTOFMEMORY},
                                         FailCase{FailMode::FinalConstruct, E_ACCESSDENIED},
                                         // Anything but S_OK ends the creation.
                                         FailCase{FailMode::FinalConstructSuccessCode, S_FALSE}));

TEST_F(ModuleTest, AggregatedObjectDelegatesToItsOuterObject) {
    CComPtr<IClassFactory> cf = Factory(CLSID_Widget);
    LONG withFactory = _Module.GetLockCount();
    Outer* outer = new Outer;
    ASSERT_EQ(outer->Init(cf), S_OK);
    // The one new lock belongs to the aggregated widget; Outer does not touch the module.
    EXPECT_EQ(_Module.GetLockCount(), withFactory + 1);

    // Through the outer object's QueryInterface the widget's interface is reached...
    IWidget* widget = nullptr;
    ASSERT_EQ(outer->QueryInterface(uuidof<IWidget>(), reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(outer->refs, 2u);  // ...and its references count on the outer object.
    // Identity is the outer object's, from the inner interface as from the outer.
    IUnknown* identity = nullptr;
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    identity->Release();
    // The inner unknown is a different object, answering IUnknown with itself.
    IUnknown* innerSelf = nullptr;
    ASSERT_EQ(outer->inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerSelf)), S_OK);
    EXPECT_EQ(innerSelf, outer->inner);
    // This reference was counted on the inner unknown itself, so refs of the outer object is not
    // involved.
    innerSelf->Release();
    // Its final construction saw the outer object as the controlling unknown.
    auto* agg = static_cast<CComAggObject<CWidget>*>(outer->inner);
    // m_contained is the CWidget inside the aggregate. The cast above is valid because inner came
    // from an aggregated creation of that class.
    EXPECT_EQ(agg->m_contained.constructedWithController, static_cast<IUnknown*>(outer));
    // Not an interface the outer object knows: the outer object answers, not the inner one.
    IGadget* gadget = nullptr;
    // CWidget does implement IGadget, but the query goes to Outer::QueryInterface, which passes on
    // nothing but IWidget.
    EXPECT_EQ(widget->QueryInterface(uuidof<IGadget>(), reinterpret_cast<void**>(&gadget)), E_NOINTERFACE);

    // Takes refs from 2 to 1. The next release brings it to 0, which also releases the inner
    // widget and with it the module lock.
    widget->Release();
    outer->Release();
    EXPECT_EQ(_Module.GetLockCount(), withFactory);
}

TEST_F(ModuleTest, ClassObjectIsCreatedOnceUnderConcurrentRequests) {
    // A fresh module with its own copy of the map, so the cache starts empty.
    static _ATL_OBJMAP_ENTRY map[] = {ObjectMap[0], ObjectMap[2]};
    // The copied entry may carry a class object cached by an earlier test. That pointer belongs to
    // _Module, so it must be cleared before another module uses the map.
    map[0].pCF = nullptr;
    CComModule module;
    module.Init(map, nullptr);
    std::vector<IUnknown*> got(8, nullptr);
    std::vector<std::thread> threads;
    // The lambda copies i because the loop goes on changing it, while each thread writes to its
    // own element of got.
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back(
            [&, i] { module.GetClassObject(CLSID_Widget, IID_IUnknown, reinterpret_cast<void**>(&got[i])); });
    for (auto& t : threads) t.join();
    for (IUnknown* p : got) {
        EXPECT_EQ(p, got[0]);
        if (p) p->Release();
    }
    // Releases the class object this module cached and sets the entry back to null.
    module.Term();
    EXPECT_EQ(map[0].pCF, nullptr);
}

TEST_F(ModuleTest, ObjectsMadeAndDroppedOnManyThreadsLeaveTheLockCountAsItWas) {
    CComPtr<IClassFactory> cf = Factory(CLSID_Widget);
    LONG withFactory = _Module.GetLockCount();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads with 500 rounds each make 2000 objects, all through one shared class
            // object.
            for (int i = 0; i < 500; ++i) {
                IWidget* w = nullptr;
                if (cf->CreateInstance(nullptr, uuidof<IWidget>(), reinterpret_cast<void**>(&w)) != S_OK) {
                    // Counted and checked after the join, because an ASSERT here would end only
                    // the lambda and not the test.
                    ++failures;
                    continue;
                }
                IGadget* g = nullptr;
                w->QueryInterface(uuidof<IGadget>(), reinterpret_cast<void**>(&g));
                // The first interface is dropped while the second still holds the object, so the
                // final release arrives through IGadget.
                w->Release();
                if (g) g->Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(_Module.GetLockCount(), withFactory);
}

TEST(ModuleTermination, RunsTermFunctionsNewestFirstOnceAndReleasesClassObjects) {
    // Static because AddTermFunc is given a lambda without captures, which can reach a static but
    // not an ordinary local. It is cleared first since a static keeps its contents if the test is
    // repeated.
    static std::vector<int> order;
    order.clear();
    static _ATL_OBJMAP_ENTRY map[] = {ObjectMap[0], ObjectMap[2]};
    map[0].pCF = nullptr;
    {
        CComModule module;
        module.Init(map, nullptr);
        IUnknown* cf = nullptr;
        ASSERT_EQ(module.GetClassObject(CLSID_Widget, IID_IUnknown, reinterpret_cast<void**>(&cf)), S_OK);
        cf->Release();
        // The client's reference is gone, so what remains here is the module's own cached one.
        ASSERT_NE(map[0].pCF, nullptr);
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(module.AddTermFunc([](std::uintptr_t dw) { order.push_back(static_cast<int>(dw)); }, i),
                      S_OK);
        module.Term();
        // The functions were added with 1, 2 and 3, so running the newest first records 3, 2, 1.
        EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
        EXPECT_EQ(map[0].pCF, nullptr);
        EXPECT_FALSE(module.IsInitialized());
        module.Term();  // a second termination does nothing; nor does the destructor's
    }
    // Checked outside the block, after the module's destructor has run; a repeated run of the
    // functions would have made this more than 3.
    EXPECT_EQ(order.size(), 3u);
}

TEST(ModuleInit, RecordsTheLibraryAndCallsClassHooks) {
    static std::vector<bool> hooks;
    hooks.clear();
    static _ATL_OBJMAP_ENTRY map[] = {ObjectMap[0], ObjectMap[2]};
    map[0].pCF = nullptr;
    // The hook is called with true from Init and with false from Term, which gives the two entries
    // compared at the end.
    map[0].pfnObjectMain = [](bool starting) { hooks.push_back(starting); };
    constexpr GUID libid = MakeGuid("6a0f4a10-8e2b-4c1e-9d51-0a1b2c3d4e20");
    CComModule module;
    EXPECT_EQ(module.Init(map, nullptr, &libid), S_OK);
    EXPECT_EQ(module.GetLibID(), libid);
    module.Term();
    EXPECT_EQ(hooks, (std::vector<bool>{true, false}));
}

TEST_F(ModuleTest, CreateInstanceDirectlyWithoutTheClassObject) {
    CComObject<CWidget>* object = nullptr;
    // Goes round the class factory, so the new object's lock is the only one added to baseLocks
    // below.
    ASSERT_EQ(CComObject<CWidget>::CreateInstance(&object), S_OK);
    // Reference count 0: the caller takes the first reference.
    EXPECT_EQ(object->m_dwRef, 0);
    object->AddRef();
    EXPECT_EQ(_Module.GetLockCount(), baseLocks + 1);
    object->Release();

    CComPtr<IGadget> gadget;
    // Unlike the call on CComObject, this one returns an interface that already carries a
    // reference, which gadget releases when the test ends.
    ASSERT_EQ(CWidget::CreateInstance(&gadget), S_OK);
    EXPECT_EQ(gadget->Ping(), S_OK);
}

// The marshaler is made on the first request for IMarshal, once however many threads ask at the
// same moment: every request gets the same IMarshal, whose identity and references are the
// object's (the outer object's when aggregated). The object frees it with itself.
TEST_F(ModuleTest, TheFreeThreadedMarshalerIsMadeOnceWhenFirstAskedFor) {
    CComObject<CMarshaled>* plain = nullptr;
    ASSERT_EQ(CComObject<CMarshaled>::CreateInstance(&plain), S_OK);
    // The first reference; the gadget pointer below adds the second, and both count in the total
    // checked after the join.
    plain->AddRef();
    EXPECT_EQ(plain->m_pUnkMarshaler, nullptr) << "not asked for yet";
    IGadget* gadget = nullptr;
    ASSERT_EQ(plain->QueryInterface(uuidof<IGadget>(), reinterpret_cast<void**>(&gadget)), S_OK);
    EXPECT_EQ(plain->m_pUnkMarshaler, nullptr) << "another interface asked for";

    std::vector<IUnknown*> got(8, nullptr);
    // Starts as a failure code, so a slot that no thread filled cannot pass for a success.
    std::vector<HRESULT> results(got.size(), E_FAIL);
    // Holds the threads back until all have been started, so that their first requests for
    // IMarshal come as close together as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            results[i] = gadget->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&got[i]));
        });
    go = true;
    for (auto& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(results[i], S_OK);
        EXPECT_EQ(got[i], got[0]) << "request " << i;
    }
    // Two references from plain and gadget and one for each of the eight requests: m_dwRef must be
    // 10.
    EXPECT_EQ(plain->m_dwRef, static_cast<LONG>(2 + got.size())) << "IMarshal counts on the object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(got[0]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // The cast goes through IGadget because that is the first entry in the map, and so the
    // interface whose IUnknown is the identity.
    EXPECT_EQ(identity, static_cast<IUnknown*>(static_cast<IGadget*>(plain)));
    identity->Release();
    for (IUnknown* p : got) p->Release();
    gadget->Release();
    // The eight marshaler references and the gadget are already gone, so this is the last one. It
    // destroys the object, and FinalRelease frees the marshaler.
    plain->Release();

    // Aggregated: the marshaler's outer object is the aggregate's.
    Outer* outer = new Outer;
    CComAggObject<CMarshaled>* agg = nullptr;
    ASSERT_EQ(CComAggObject<CMarshaled>::CreateInstance(outer, &agg), S_OK);
    // Takes the first reference on the aggregate's own count. Storing the pointer in outer->inner
    // hands that reference over, and Outer::Release drops it.
    agg->AddRef();
    outer->inner = agg;
    IUnknown* marshal = nullptr;
    ASSERT_EQ(agg->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    // The IMarshal reference is counted on the outer object, taking refs from 1 to 2, and not on
    // the aggregate's inner unknown.
    EXPECT_EQ(outer->refs, 2u);
    ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    identity->Release();
    marshal->Release();
    // The marshaler's reference has been returned, so refs reaches 0 here and the aggregate goes
    // together with its outer object.
    outer->Release();
}

}  // namespace
