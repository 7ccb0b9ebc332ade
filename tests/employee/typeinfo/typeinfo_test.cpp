// The type-info holder: names from its cache and from the type information, loading once under
// concurrent first calls, failing and recovering with the library's registration, late-bound
// calls, and the clean-up of the termination list.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "employee/runtime/Classes.h"
#include "employee/runtime/TypeInfoHolderKVT.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"

namespace {

// The program is the server: it registers itself (classes and type library) once.
void RegisterServer() {
    static HRESULT hr = DllRegisterServer();
    ASSERT_EQ(hr, S_OK);
}

// A fresh, empty holder. Holders live as long as the module, whose termination list keeps their
// address: a test's holder is never freed, and stays reachable from this list until the end.
CComTypeInfoHolderKVT* NewHolder(const IID& iid) {
    static auto* holders = new std::vector<std::unique_ptr<CComTypeInfoHolderKVT>>;
    holders->push_back(std::make_unique<CComTypeInfoHolderKVT>(&iid, &LIBID_VOSKEMPLOYEELib, 1, 0));
    return holders->back().get();
}

// The interface's type information as the library hands it out, with a reference.
ITypeInfo* LibraryTypeInfo(const IID& iid) {
    ITypeLib* lib = nullptr;
    if (FAILED(LoadRegTypeLib(LIBID_VOSKEMPLOYEELib, 1, 0, 0, &lib))) return nullptr;
    ITypeInfo* info = nullptr;
    lib->GetTypeInfoOfGuid(iid, &info);
    lib->Release();
    return info;
}

ULONG RefCount(IUnknown* p) {
    ULONG n = p->AddRef();
    p->Release();
    return n - 1;
}

struct Names {
    explicit Names(std::vector<std::u16string> names) : text(std::move(names)) {
        for (auto& n : text) ptrs.push_back(n.data());
    }
    std::vector<std::u16string> text;
    std::vector<LPOLESTR> ptrs;
};

class TypeInfoHolderTest : public testing::Test {
protected:
    void SetUp() override { RegisterServer(); }
};

// Names as a late-bound caller gives them, on the paycheck collection's interface (which lists
// the collection members it inherits).
TEST_F(TypeInfoHolderTest, MapsNamesFromTheCacheOrTheTypeInformation) {
    CComTypeInfoHolderKVT* holder = NewHolder(IID_IKVTEPaycheckCollection);
    struct Case {
        std::vector<std::u16string> names;
        HRESULT hr;
        std::vector<DISPID> dispids;
    } cases[] = {
        {{u"Count"}, S_OK, {1}},        // spelled as in the library: the cache
        {{u"count"}, S_OK, {1}},        // other case: the type information
        {{u"Calculate"}, S_OK, {101}},  // the interface's own member
        {{u"Mode"}, S_OK, {13}},        // a property with a get and a put
        {{u"NoSuchMember"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"Calculate", u"pProgress"}, S_OK, {101, 1}},  // a member and its argument
        // An argument named like a member of the interface gets the argument's DISPID.
        {{u"Calculate", u"Mode"}, S_OK, {101, 0}},
    };
    for (const Case& c : cases) {
        Names names(c.names);
        std::vector<DISPID> out(c.names.size(), 12345);
        EXPECT_EQ(holder->GetIDsOfNames(IID_NULL, names.ptrs.data(), static_cast<UINT>(names.ptrs.size()), 0,
                                        out.data()),
                  c.hr)
            << vosk::Utf16ToUtf8(c.names[0]);
        EXPECT_EQ(out, c.dispids) << vosk::Utf16ToUtf8(c.names[0]);
    }

    // A count of 0 writes nothing.
    DISPID untouched = 12345;
    EXPECT_EQ(holder->GetIDsOfNames(IID_NULL, nullptr, 0, 0, &untouched), S_OK);
    EXPECT_EQ(untouched, 12345);
}

// The cache has one entry per function description, each with its name and DISPID; a lookup in
// another letter case does not add to it.
TEST_F(TypeInfoHolderTest, CacheHoldsEveryFunctionDescription) {
    CComTypeInfoHolderKVT* holder = NewHolder(IID_IKVTEPaycheckCollection);
    ASSERT_EQ(holder->LoadTypeInfo(0), S_OK);
    ITypeInfo* info = LibraryTypeInfo(IID_IKVTEPaycheckCollection);
    ASSERT_NE(info, nullptr);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    const LONG count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    info->Release();

    ASSERT_EQ(holder->NameCacheCount(), count);
    int modeEntries = 0;
    for (LONG i = 0; i < count; ++i) {
        const auto& e = holder->NameCache()[i];
        ASSERT_NE(e.name, nullptr) << i;
        EXPECT_EQ(e.length, static_cast<LONG>(SysStringLen(e.name)));
        if (std::u16string(e.name) == u"Mode") {
            ++modeEntries;
            EXPECT_EQ(e.dispid, 13);
        }
    }
    EXPECT_EQ(modeEntries, 2);

    Names names({u"COUNT"});
    DISPID id = 0;
    EXPECT_EQ(holder->GetIDsOfNames(IID_NULL, names.ptrs.data(), 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(holder->NameCacheCount(), count);
}

// The first calls of many threads at once load the type information once: the holder then owns
// exactly one reference to it. The clean-up gives that reference back, and running it again
// does nothing.
TEST_F(TypeInfoHolderTest, ConcurrentFirstCallsLoadOnce) {
    ITypeInfo* info = LibraryTypeInfo(IID_IKVTCollection);
    ASSERT_NE(info, nullptr);
    const ULONG before = RefCount(info);

    CComTypeInfoHolderKVT* holder = NewHolder(IID_IKVTCollection);
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            Names names({u"Count"});
            DISPID id = 0;
            start.arrive_and_wait();
            if (holder->GetIDsOfNames(IID_NULL, names.ptrs.data(), 1, 0, &id) == S_OK && id == 1) ++good;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), kThreads);
    EXPECT_EQ(RefCount(info), before + 1);

    CComTypeInfoHolderKVT::ReleaseTypeInfo(reinterpret_cast<std::uintptr_t>(holder));
    EXPECT_FALSE(holder->Loaded());
    EXPECT_EQ(holder->NameCache(), nullptr);
    EXPECT_EQ(RefCount(info), before);
    CComTypeInfoHolderKVT::ReleaseTypeInfo(reinterpret_cast<std::uintptr_t>(holder));
    EXPECT_EQ(RefCount(info), before);
    info->Release();
}

// With the library unregistered every call through an empty holder fails with the loader's
// result and the holder stays empty; once the library is registered again the next call loads.
TEST_F(TypeInfoHolderTest, FailsWhileTheLibraryIsUnregisteredAndRecovers) {
    CComTypeInfoHolderKVT* holder = NewHolder(IID_IKVTQLHelper);
    ASSERT_EQ(UnRegisterTypeLib(LIBID_VOSKEMPLOYEELib, 1, 0, 0, SYS_WIN32), S_OK);

    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(holder->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(info, nullptr);
    Names names({u"QLColl"});
    DISPID id = 12345;
    EXPECT_EQ(holder->GetIDsOfNames(IID_NULL, names.ptrs.data(), 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(id, 12345);
    DISPPARAMS none{};
    EXPECT_EQ(holder->Invoke(nullptr, 2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
              TYPE_E_LIBNOTREGISTERED);
    EXPECT_FALSE(holder->Loaded());

    ASSERT_EQ(_Module.RegisterTypeLib(), S_OK);
    EXPECT_EQ(holder->GetIDsOfNames(IID_NULL, names.ptrs.data(), 1, 0, &id), S_OK);
    EXPECT_EQ(id, 2);
    EXPECT_TRUE(holder->Loaded());
}

TEST_F(TypeInfoHolderTest, GetTypeInfoIgnoresTheIndex) {
    CComTypeInfoHolderKVT* holder = NewHolder(IID_IKVTCollection);
    EXPECT_EQ(holder->GetTypeInfo(0, 0, nullptr), E_POINTER);
    ITypeInfo* first = nullptr;
    ITypeInfo* second = nullptr;
    ASSERT_EQ(holder->GetTypeInfo(0, 0, &first), S_OK);
    ASSERT_EQ(holder->GetTypeInfo(1, 0, &second), S_OK);
    EXPECT_EQ(first, second);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(first->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_IKVTCollection);
    first->ReleaseTypeAttr(attr);
    first->Release();
    second->Release();
}

// The server's classes answer late-bound callers through this holder: names exactly as spelled,
// in another case, and unknown.
static_assert(std::is_same_v<CEQLHelper::_tihclass, CComTypeInfoHolderKVT>);
static_assert(std::is_same_v<CEEdu::_tihclass, CComTypeInfoHolderKVT>);

TEST_F(TypeInfoHolderTest, ServerClassesAnswerNamesThroughTheHolder) {
    CComObject<CEToDateCollection>* coll = nullptr;
    ASSERT_EQ(CComObject<CEToDateCollection>::CreateInstance(&coll), S_OK);
    coll->AddRef();
    IDispatch* disp = static_cast<IKVTCollection*>(coll);
    struct Case {
        std::u16string name;
        HRESULT hr;
        DISPID id;
    } cases[] = {{u"Count", S_OK, 1}, {u"COUNT", S_OK, 1}, {u"Counted", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}};
    for (const Case& c : cases) {
        Names names({c.name});
        DISPID id = 12345;
        EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names.ptrs.data(), 1, 0, &id), c.hr);
        EXPECT_EQ(id, c.id);
    }
    EXPECT_TRUE(CEToDateCollection::_tih.Loaded());
    coll->Release();
}

// Invoke carries out the call on the target through its interface; a bad call is the type
// information's to answer.
TEST_F(TypeInfoHolderTest, InvokeCallsTheTargetThroughTheTypeInformation) {
    CComTypeInfoHolderKVT* holder = NewHolder(IID_IKVTCollection);
    CComObject<CEToDateCollection>* coll = nullptr;
    ASSERT_EQ(CComObject<CEToDateCollection>::CreateInstance(&coll), S_OK);
    coll->AddRef();
    coll->m_nMode = 7;
    IDispatch* target = static_cast<IKVTCollection*>(coll);

    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(holder->Invoke(target, 13, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 7);
    EXPECT_EQ(holder->Invoke(target, 9999, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    coll->Release();
}

// A type information whose attributes or descriptions cannot all be read: the cache keeps what
// can be read, and the holder still answers.
class PartlyReadable : public ITypeInfo {
public:
    PartlyReadable(ITypeInfo* real, bool attrFails, UINT badIndex)
        : real_(real), attrFails_(attrFails), badIndex_(badIndex) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return real_->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeAttr(TYPEATTR** p) override { return attrFails_ ? E_OUTOFMEMORY : real_->GetTypeAttr(p); }
    HRESULT GetTypeComp(ITypeComp** p) override { return real_->GetTypeComp(p); }
    HRESULT GetFuncDesc(UINT i, FUNCDESC** p) override {
        return i == badIndex_ ? TYPE_E_ELEMENTNOTFOUND : real_->GetFuncDesc(i, p);
    }
    HRESULT GetVarDesc(UINT i, VARDESC** p) override { return real_->GetVarDesc(i, p); }
    HRESULT GetNames(MEMBERID m, BSTR* n, UINT c, UINT* pc) override { return real_->GetNames(m, n, c, pc); }
    HRESULT GetRefTypeOfImplType(UINT i, HREFTYPE* p) override { return real_->GetRefTypeOfImplType(i, p); }
    HRESULT GetImplTypeFlags(UINT i, INT* p) override { return real_->GetImplTypeFlags(i, p); }
    HRESULT GetIDsOfNames(LPOLESTR* n, UINT c, MEMBERID* m) override { return real_->GetIDsOfNames(n, c, m); }
    HRESULT Invoke(void* p, MEMBERID m, WORD f, DISPPARAMS* d, VARIANT* r, EXCEPINFO* e, UINT* a) override {
        return real_->Invoke(p, m, f, d, r, e, a);
    }
    HRESULT GetDocumentation(MEMBERID m, BSTR* n, BSTR* d, DWORD* h, BSTR* f) override {
        return real_->GetDocumentation(m, n, d, h, f);
    }
    HRESULT GetDllEntry(MEMBERID m, INVOKEKIND k, BSTR* d, BSTR* n, WORD* o) override {
        return real_->GetDllEntry(m, k, d, n, o);
    }
    HRESULT GetRefTypeInfo(HREFTYPE h, ITypeInfo** p) override { return real_->GetRefTypeInfo(h, p); }
    HRESULT AddressOfMember(MEMBERID m, INVOKEKIND k, void** p) override {
        return real_->AddressOfMember(m, k, p);
    }
    HRESULT CreateInstance(IUnknown* o, REFIID r, void** p) override {
        return real_->CreateInstance(o, r, p);
    }
    HRESULT GetMops(MEMBERID m, BSTR* p) override { return real_->GetMops(m, p); }
    HRESULT GetContainingTypeLib(ITypeLib** l, UINT* i) override { return real_->GetContainingTypeLib(l, i); }
    void ReleaseTypeAttr(TYPEATTR* p) override { real_->ReleaseTypeAttr(p); }
    void ReleaseFuncDesc(FUNCDESC* p) override { real_->ReleaseFuncDesc(p); }
    void ReleaseVarDesc(VARDESC* p) override { real_->ReleaseVarDesc(p); }

private:
    ITypeInfo* real_;
    bool attrFails_;
    UINT badIndex_;
};

TEST_F(TypeInfoHolderTest, UnreadableEntriesStayWithoutName) {
    ITypeInfo* real = LibraryTypeInfo(IID_IKVTQLHelper);
    ASSERT_NE(real, nullptr);

    CComTypeInfoHolderKVT* noAttributes = NewHolder(IID_IKVTQLHelper);
    PartlyReadable a(real, true, ~0u);
    EXPECT_EQ(noAttributes->FillNameCache(&a), S_OK);
    EXPECT_EQ(noAttributes->NameCacheCount(), 0);
    EXPECT_EQ(noAttributes->NameCache(), nullptr);

    CComTypeInfoHolderKVT* oneBad = NewHolder(IID_IKVTQLHelper);
    PartlyReadable b(real, false, 0);
    EXPECT_EQ(oneBad->FillNameCache(&b), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(real->GetTypeAttr(&attr), S_OK);
    ASSERT_EQ(oneBad->NameCacheCount(), attr->cFuncs);
    real->ReleaseTypeAttr(attr);
    EXPECT_EQ(oneBad->NameCache()[0].name, nullptr);
    EXPECT_EQ(oneBad->NameCache()[0].length, 0);
    for (LONG i = 1; i < oneBad->NameCacheCount(); ++i) EXPECT_NE(oneBad->NameCache()[i].name, nullptr) << i;
    CComTypeInfoHolderKVT::ReleaseTypeInfo(reinterpret_cast<std::uintptr_t>(oneBad));
    EXPECT_EQ(oneBad->NameCache(), nullptr);
    real->Release();
}

}  // namespace
