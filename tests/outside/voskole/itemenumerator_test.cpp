// The For Each enumerator over a snapshot of entities.
#include <gtest/gtest.h>

#include <vector>

#include "outside/voskole/entityobject.h"
#include "outside/voskole/itemenumerator.h"
#include "platform/com/enumvariant.h"
#include "platform/com/variant.h"

namespace {

class CPlain : public CKVTEntityBase {
public:
    CPlain() { TableName = "TPlain"; }
};

IKVTEntity* NewPlain() {
    IKVTEntity* e = nullptr;
    EXPECT_EQ(CKVTEntityObject<CPlain>::CreateInstance(&e), S_OK);
    return e;
}

IEnumVARIANT* EnumOf(IUnknown* unk) {
    IEnumVARIANT* en = nullptr;
    EXPECT_EQ(unk->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&en)), S_OK);
    return en;
}

TEST(ItemEnumeratorTest, WalksASnapshotThatKeepsItsItemsAlive) {
    IKVTEntity* a = NewPlain();
    IKVTEntity* b = NewPlain();
    IUnknown* unk = nullptr;
    ASSERT_EQ(vosk::voskole::NewItemEnumerator({a, b}, &unk), S_OK);
    // The enumerator holds its own references: an item outlives its creator's.
    a->Release();
    IEnumVARIANT* en = EnumOf(unk);
    unk->Release();

    VARIANT got[3];
    ULONG fetched = 99;
    EXPECT_EQ(en->Next(3, got, &fetched), S_FALSE);  // two of three
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].vt, VT_DISPATCH);
    EXPECT_EQ(got[1].vt, VT_DISPATCH);
    EXPECT_EQ(got[1].pdispVal, static_cast<IDispatch*>(b));
    VariantClear(&got[0]);
    VariantClear(&got[1]);

    // Skip answers S_OK when that many items were left, S_FALSE when fewer were; Clone copies the
    // position.
    EXPECT_EQ(en->Reset(), S_OK);
    EXPECT_EQ(en->Skip(1), S_OK);
    IEnumVARIANT* copy = nullptr;
    ASSERT_EQ(en->Clone(&copy), S_OK);
    EXPECT_EQ(en->Skip(1), S_OK);
    EXPECT_EQ(en->Skip(1), S_FALSE);
    EXPECT_EQ(en->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(copy->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].pdispVal, static_cast<IDispatch*>(b));
    VariantClear(&got[0]);

    copy->Release();
    en->Release();
    EXPECT_EQ(b->Release(), 0u);  // the enumerators gave back what they held
    EXPECT_EQ(vosk::voskole::NewItemEnumerator({}, nullptr), E_POINTER);
}

}  // namespace
