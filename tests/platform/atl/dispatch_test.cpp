// IDispatchImpl: the standard type-info holder over a registered type library, and a holder class
// of the caller's own.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/com/codepage.h"
#include "platform/com/typelib.h"
#include "tests/platform/atl/fixtures.h"
#include "tests/platform/atl/fixtures/AtlTest.h"

namespace {

// Uses IDispatchImpl with its default version and holder arguments, so it has the same base class
// as the ProbeDispatch alias below. The static _tih that the tests empty through the alias is
// therefore the one that answers for this class.
class CProbe : public CComObjectRootEx<CComMultiThreadModel>,
               public CComCoClass<CProbe, &CLSID_Probe>,
               public IDispatchImpl<IProbe, &IID_IProbe, &LIBID_ATLTESTLib> {
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CProbe)
    COM_INTERFACE_ENTRY(IProbe)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT Twice(LONG n, LONG* result) override {
        *result = 2 * n;
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override {
        *pVal = SysAllocString(u"probe");
        return S_OK;
    }
};

// A holder that records what IDispatchImpl hands it.
struct RecordingHolder {
    // Keeps the two pointers as given, not copies of the ids, so the test can compare addresses
    // with IID_IProbe and LIBID_ATLTESTLib.
    RecordingHolder(const IID* piid, const GUID* plibid, WORD major, WORD minor)
        : iid(piid), libid(plibid), major(major), minor(minor) {}
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) {
        *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* ids) {
        // Twice has id 1 in the real type library, so an answer of 77 shows that this holder did
        // the lookup.
        for (UINT i = 0; i < cNames; ++i) ids[i] = 77;
        return S_OK;
    }
    HRESULT Invoke(IDispatch* p, DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
        lastTarget = p;
        lastId = id;
        // S_FALSE differs from the S_OK of an ordinary call, which shows that the holder's result
        // reaches the caller unchanged.
        return S_FALSE;
    }
    const IID* iid;
    const GUID* libid;
    WORD major;
    WORD minor;
    // Kept for comparison only; no reference is taken on it.
    IDispatch* lastTarget = nullptr;
    DISPID lastId = 0;
};

// The fifth argument makes this a different IDispatchImpl specialization with a _tih of its own,
// so its calls leave the holder used by CProbe alone.
class CRecorded : public CComObjectRootEx<CComMultiThreadModel>,
                  public CComCoClass<CRecorded, &CLSID_Probe>,
                  public IDispatchImpl<IProbe, &IID_IProbe, &LIBID_ATLTESTLib, 1, 0, RecordingHolder> {
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CRecorded)
    COM_INTERFACE_ENTRY(IProbe)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT Twice(LONG n, LONG* result) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR* pVal) override { return E_NOTIMPL; }
};

using ProbeDispatch = IDispatchImpl<IProbe, &IID_IProbe, &LIBID_ATLTESTLib>;

// The type library is read from this program's own module file and registered under that same
// path. A failed ASSERT returns from this helper only; the calling test runs on.
void RegisterThisProgramsLibrary() {
    std::u16string path = vosk::Utf8ToUtf16(_Module.GetModulePath());
    ITypeLib* tl = nullptr;
    ASSERT_EQ(LoadTypeLib(path.c_str(), &tl), S_OK);
    ASSERT_EQ(RegisterTypeLib(tl, path.c_str(), nullptr), S_OK);
    tl->Release();
}

TEST(DispatchImpl, AnswersFromTheRegisteredLibraryOnceItIsRegistered) {
    // Must come first: it points the registry at an empty home, where the library is not yet
    // registered.
    atl_test::TempHome home;
    // The holder is static and outlives each test. Without this, type information loaded by an
    // earlier test would answer here although the new registry is empty. The argument is the
    // holder's own address.
    ProbeDispatch::_tih.Cleanup(reinterpret_cast<std::uintptr_t>(&ProbeDispatch::_tih));
    CComPtr<IProbe> probe;
    ASSERT_EQ(CProbe::CreateInstance(&probe), S_OK);

    // Not registered yet: the loader's failure, while the count of type infos stays 1.
    ITypeLib* none = nullptr;
    // Asks the loader directly for its failure code, so that GetTypeInfo can be checked against
    // that code and not against a fixed one.
    HRESULT notRegistered = LoadRegTypeLib(LIBID_ATLTESTLib, 1, 0, 0, &none);
    ASSERT_TRUE(FAILED(notRegistered));
    ITypeInfo* info = nullptr;
    EXPECT_EQ(probe->GetTypeInfo(0, 0, &info), notRegistered);
    EXPECT_EQ(info, nullptr);
    UINT count = 0;
    EXPECT_EQ(probe->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(probe->GetTypeInfoCount(nullptr), E_POINTER);

    // Registered: the next call loads it; every index gives the interface's type information.
    RegisterThisProgramsLibrary();
    ITypeInfo* info1 = nullptr;
    ASSERT_EQ(probe->GetTypeInfo(0, 0, &info), S_OK);
    ASSERT_EQ(probe->GetTypeInfo(1, 0, &info1), S_OK);
    // Index 1 gives the same pointer as index 0, but each call handed out its own reference, hence
    // the two releases below.
    EXPECT_EQ(info, info1);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_IProbe);
    info->ReleaseTypeAttr(attr);
    info->Release();
    info1->Release();

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Twice")};
    DISPID id = 0;
    ASSERT_EQ(probe->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    // The argument is text although Twice takes a LONG, so Invoke has to convert it: "21" becomes
    // 21, and 2 * 21 gives the 42 expected below.
    arg.bstrVal = SysAllocString(u"21");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(probe->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.lVal, 42);
    // The caller still owns the argument's string after Invoke; the numeric result holds nothing
    // to free.
    VariantClear(&arg);

    // The termination clean-up empties the holder; the next call loads it again.
    ProbeDispatch::_tih.Cleanup(reinterpret_cast<std::uintptr_t>(&ProbeDispatch::_tih));
    ASSERT_EQ(probe->GetTypeInfo(0, 0, &info), S_OK);
    info->Release();
}

TEST(DispatchImpl, FirstUseFromManyThreadsLoadsOneTypeInfo) {
    atl_test::TempHome home;
    RegisterThisProgramsLibrary();
    // Empties the holder again, so that the six threads really compete for its first load.
    ProbeDispatch::_tih.Cleanup(reinterpret_cast<std::uintptr_t>(&ProbeDispatch::_tih));
    CComPtr<IProbe> probe;
    ASSERT_EQ(CProbe::CreateInstance(&probe), S_OK);
    // Sized before the threads start: each one writes only its own element and the vector does not
    // move, so no lock is needed.
    std::vector<ITypeInfo*> infos(6, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < infos.size(); ++i)
        threads.emplace_back([&, i] { probe->GetTypeInfo(0, 0, &infos[i]); });
    for (auto& t : threads) t.join();
    for (ITypeInfo* info : infos) {
        EXPECT_EQ(info, infos[0]);
        if (info) info->Release();
    }
    // Six null pointers would also pass the equality check in the loop. The pointer is only
    // compared here, since its reference has already been released.
    EXPECT_NE(infos[0], nullptr);
}

TEST(DispatchImpl, HandsEveryCallToItsHolderClassSharedByAllObjects) {
    // Spells out the same arguments as the base of CRecorded, which is what makes this the same
    // static holder.
    auto& holder = IDispatchImpl<IProbe, &IID_IProbe, &LIBID_ATLTESTLib, 1, 0, RecordingHolder>::_tih;
    EXPECT_EQ(holder.iid, &IID_IProbe);
    EXPECT_EQ(holder.libid, &LIBID_ATLTESTLib);
    EXPECT_EQ(holder.major, 1);
    EXPECT_EQ(holder.minor, 0);

    // The name lookup goes through a and the call through b, so one holder is seen serving two
    // objects.
    CComPtr<IProbe> a, b;
    ASSERT_EQ(CRecorded::CreateInstance(&a), S_OK);
    ASSERT_EQ(CRecorded::CreateInstance(&b), S_OK);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"anything")};
    DISPID id = 0;
    EXPECT_EQ(a->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 77);
    // The null parameters are fine here because RecordingHolder::Invoke looks at none of them.
    EXPECT_EQ(b->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_FALSE);
    // The target is the object's own dual interface.
    EXPECT_EQ(holder.lastTarget, static_cast<IDispatch*>(b.p));
    EXPECT_EQ(holder.lastId, 5);
}

}  // namespace
