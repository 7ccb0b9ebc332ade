// The variant enumerator: what Next, Skip, Reset and Clone hand out over a snapshot of a
// collection, and the references it holds and hands on.
#include <gtest/gtest.h>

#include <vector>

#include "employee/runtime/Classes.h"
#include "employee/runtime/EnumVariant.h"
#include "platform/com/variant.h"

namespace {

ULONG RefCount(IUnknown* p) {
    ULONG n = p->AddRef();
    p->Release();
    return n - 1;
}

// A collection with n entity items; the fixture holds one reference on each.
class EnumFixture : public testing::Test {
protected:
    void Fill(int n) {
        ASSERT_EQ(CComObject<CEToDateCollection>::CreateInstance(&coll_), S_OK);
        coll_->AddRef();
        for (int i = 0; i < n; ++i) {
            CComObject<CEEdu>* e = nullptr;
            ASSERT_EQ(CComObject<CEEdu>::CreateInstance(&e), S_OK);
            e->AddRef();
            items_.push_back(static_cast<IKVTEntity*>(e));
            ASSERT_EQ(coll_->ImplAdd(items_.back()), S_OK);
        }
    }
    void TearDown() override {
        if (coll_) coll_->Release();
        for (IKVTEntity* e : items_) e->Release();
    }

    // A new enumerator over the collection, with the test's reference.
    IEnumVARIANT* NewEnum() {
        IUnknown* unk = nullptr;
        EXPECT_EQ(CEnumVariant::CreateForCollection(coll_, &unk), S_OK);
        IEnumVARIANT* e = nullptr;
        if (unk) {
            unk->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e));
            unk->Release();
        }
        return e;
    }

    // Runs Next(celt) and gives the result, the fetched count and the items handed out (null for
    // an entry left VT_EMPTY), releasing what was handed out.
    struct Fetch {
        HRESULT hr;
        ULONG fetched;
        std::vector<IDispatch*> got;
    };
    static Fetch Next(IEnumVARIANT* e, ULONG celt) {
        std::vector<VARIANT> v(celt);
        for (auto& x : v) VariantInit(&x);
        Fetch f{};
        f.fetched = 99;
        f.hr = e->Next(celt, v.data(), &f.fetched);
        for (auto& x : v) {
            EXPECT_TRUE(x.vt == VT_DISPATCH || x.vt == VT_EMPTY) << x.vt;
            f.got.push_back(x.vt == VT_DISPATCH ? x.pdispVal : nullptr);
            VariantClear(&x);
        }
        return f;
    }
    IDispatch* Item(int i) const { return items_[static_cast<std::size_t>(i)]; }

    CComObject<CEToDateCollection>* coll_ = nullptr;
    std::vector<IKVTEntity*> items_;
};

TEST_F(EnumFixture, EmptyCollectionHandsOutNothing) {
    Fill(0);
    IEnumVARIANT* e = NewEnum();
    ASSERT_NE(e, nullptr);
    Fetch f = Next(e, 1);
    EXPECT_EQ(f.hr, S_FALSE);
    EXPECT_EQ(f.fetched, 0u);
    EXPECT_EQ(f.got, std::vector<IDispatch*>{nullptr});
    EXPECT_EQ(e->Skip(1), S_FALSE);
    EXPECT_EQ(Next(e, 1).hr, S_FALSE);
    e->Release();
}

// Three items taken two, two and one at a time: the second call comes back short with its last
// entry cleared, the third with nothing.
TEST_F(EnumFixture, NextMovesByTheCountAskedFor) {
    Fill(3);
    IEnumVARIANT* e = NewEnum();
    Fetch a = Next(e, 2);
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.fetched, 2u);
    EXPECT_EQ(a.got, (std::vector<IDispatch*>{Item(0), Item(1)}));
    Fetch b = Next(e, 2);
    EXPECT_EQ(b.hr, S_FALSE);
    EXPECT_EQ(b.fetched, 1u);
    EXPECT_EQ(b.got, (std::vector<IDispatch*>{Item(2), nullptr}));
    Fetch c = Next(e, 1);
    EXPECT_EQ(c.hr, S_FALSE);
    EXPECT_EQ(c.fetched, 0u);

    // Past the end even Skip(0) answers the end and puts the position back on it.
    EXPECT_EQ(e->Skip(0), S_FALSE);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(Next(e, 3).got, (std::vector<IDispatch*>{Item(0), Item(1), Item(2)}));
    e->Release();
}

TEST_F(EnumFixture, SkipStopsAtTheEnd) {
    Fill(3);
    IEnumVARIANT* e = NewEnum();
    struct Case {
        ULONG skip;
        HRESULT hr;
        std::vector<IDispatch*> next;  // what Next(1) hands out afterwards
    };
    std::vector<Case> cases = {
        {0, S_OK, {Item(0)}},
        {2, S_OK, {Item(2)}},
        {3, S_OK, {nullptr}},
        {4, S_FALSE, {nullptr}},
        {0xFFFFFFFFu, S_FALSE, {nullptr}},
    };
    for (const Case& c : cases) {
        e->Reset();
        EXPECT_EQ(e->Skip(c.skip), c.hr) << c.skip;
        EXPECT_EQ(Next(e, 1).got, c.next) << c.skip;
    }
    // At the end exactly, Skip(0) is still within bounds.
    e->Reset();
    EXPECT_EQ(e->Skip(3), S_OK);
    EXPECT_EQ(e->Skip(0), S_OK);
    e->Release();
}

// A copy continues where its original stands; the two move independently, and the copy keeps its
// items when the original goes.
TEST_F(EnumFixture, CloneContinuesIndependently) {
    Fill(3);
    IEnumVARIANT* e = NewEnum();
    Next(e, 1);
    IEnumVARIANT* copy = nullptr;
    ASSERT_EQ(e->Clone(&copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Next(copy, 1).got, std::vector<IDispatch*>{Item(1)});
    EXPECT_EQ(Next(e, 1).got, std::vector<IDispatch*>{Item(1)});
    e->Release();
    coll_->Release();
    coll_ = nullptr;
    EXPECT_EQ(Next(copy, 1).got, std::vector<IDispatch*>{Item(2)});

    // The enumerator built for a collection answers IMarshal through its marshaler; the copy has
    // none.
    IUnknown* marshal = nullptr;
    EXPECT_EQ(copy->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), E_NOINTERFACE);
    copy->Release();
}

TEST_F(EnumFixture, OnlyTheBuiltEnumeratorAnswersIMarshal) {
    Fill(1);
    IEnumVARIANT* e = NewEnum();
    IUnknown* marshal = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    marshal->Release();
    IUnknown* unk = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    EXPECT_EQ(unk, static_cast<IUnknown*>(e));
    unk->Release();
    IDispatch* disp = nullptr;
    EXPECT_EQ(e->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), E_NOINTERFACE);
    e->Release();
}

// The snapshot ignores later changes to the collection, and keeps a removed item alive.
TEST_F(EnumFixture, SnapshotIgnoresLaterAddAndRemove) {
    Fill(3);
    IEnumVARIANT* e = NewEnum();
    CComObject<CEEdu>* extra = nullptr;
    ASSERT_EQ(CComObject<CEEdu>::CreateInstance(&extra), S_OK);
    extra->AddRef();
    ASSERT_EQ(coll_->ImplAdd(extra), S_OK);
    extra->Release();  // the collection's reference only

    IKVTEntity* removed = items_[0];
    ASSERT_EQ(coll_->ImplRemoveIx(0), S_OK);
    items_.erase(items_.begin());  // the test's reference stays with `removed`
    const ULONG held = RefCount(removed);
    removed->Release();  // now only the enumerator holds it
    EXPECT_EQ(held, 2u);

    Fetch f = Next(e, 4);
    EXPECT_EQ(f.hr, S_FALSE);
    EXPECT_EQ(f.got, (std::vector<IDispatch*>{removed, Item(0), Item(1), nullptr}));
    e->Release();  // releases the removed item for good
}

// Every variant handed out holds one reference, and the enumerator one per item, given back when
// it goes.
TEST_F(EnumFixture, ReferencesAreOnePerVariantAndOnePerSnapshotItem) {
    Fill(2);
    const ULONG base = RefCount(items_[0]);  // the test's and the collection's
    IEnumVARIANT* e = NewEnum();
    EXPECT_EQ(RefCount(items_[0]), base + 1);

    VARIANT v[2];
    VariantInit(&v[0]);
    VariantInit(&v[1]);
    ASSERT_EQ(e->Next(2, v, nullptr), S_OK);  // no fetched count: filled all the same
    EXPECT_EQ(v[0].vt, VT_DISPATCH);
    EXPECT_EQ(v[1].pdispVal, Item(1));
    EXPECT_EQ(RefCount(items_[0]), base + 2);
    VariantClear(&v[0]);
    VariantClear(&v[1]);
    EXPECT_EQ(RefCount(items_[0]), base + 1);

    IEnumVARIANT* copy = nullptr;
    ASSERT_EQ(e->Clone(&copy), S_OK);
    EXPECT_EQ(RefCount(items_[0]), base + 2);
    copy->Release();
    e->Release();
    EXPECT_EQ(RefCount(items_[0]), base);
    EXPECT_EQ(RefCount(items_[1]), base);
}

// An enumerator holds the module, like any object of the server.
TEST_F(EnumFixture, EnumeratorHoldsAModuleLock) {
    Fill(0);
    const LONG before = _Module.GetLockCount();
    IEnumVARIANT* e = NewEnum();
    EXPECT_EQ(_Module.GetLockCount(), before + 1);
    e->Release();
    EXPECT_EQ(_Module.GetLockCount(), before);
}

}  // namespace
