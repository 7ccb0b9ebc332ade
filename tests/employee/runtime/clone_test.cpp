// The classes' overrides, on a database: the clone of a paycheck carries copies of its lines.
#include "tests/employee/runtime/entity_fixture.h"

namespace employee_test {
namespace {

TEST_F(OverrideTest, CloneOfAPaycheckCarriesCopiesOfItsLines) {
    db.Exec("INSERT INTO EPayHist (co, id, net, TRANS) VALUES ('C1', 'E1', 30, 'T-1')");
    db.Exec("INSERT INTO EPayHistDetail (TRANS, co, subTrans, amount) VALUES ('T-1', 'C1', 1, 10)");
    db.Exec("INSERT INTO EPayHistDetail (TRANS, co, subTrans, amount) VALUES ('T-1', 'C1', 2, 20)");
    db.Exec("INSERT INTO EPayHistDetail (TRANS, co, subTrans, amount) VALUES ('T-2', 'C1', 1, 99)");
    CEPaycheck* source = New<CEPaycheck>();
    ASSERT_EQ(static_cast<IKVTEPaycheck*>(source)->Load(B("T-1"), 0), S_OK);

    for (LONG newId : {1, 0}) {
        SCOPED_TRACE(newId);
        IKVTEntity* copy = nullptr;
        ASSERT_EQ(static_cast<IKVTEPaycheck*>(source)->Clone(newId, &copy), S_OK);
        IKVTEPaycheck* paycheck = nullptr;
        ASSERT_EQ(copy->QueryInterface(IID_IKVTEPaycheck, reinterpret_cast<void**>(&paycheck)), S_OK);
        IKVTCollection* mine = nullptr;
        IKVTCollection* theirs = nullptr;
        ASSERT_EQ(source->get_Details(&mine), S_OK);
        ASSERT_EQ(paycheck->get_Details(&theirs), S_OK);
        LONG count = 0;
        theirs->get_Count(&count);
        ASSERT_EQ(count, 2);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* line = nullptr;
            IKVTEntity* original = nullptr;
            theirs->get_ItemByIx(i, &line);
            mine->get_ItemByIx(i, &original);
            EXPECT_NE(line, original) << "a copy, not the source's line";
            double amount = 0;
            line->get_FieldDouble(B("amount"), &amount);
            EXPECT_EQ(amount, 10.0 * (i + 1));
            LONG isNew = -1;
            line->get_IsNewObject(&isNew);
            EXPECT_EQ(isNew, newId);
            line->Release();
            original->Release();
        }
        mine->get_Count(&count);
        EXPECT_EQ(count, 2);
        theirs->Release();
        mine->Release();
        paycheck->Release();
        copy->Release();
    }
    // No row was deleted on the way.
    EXPECT_EQ(Count("EPayHistDetail", "1 = 1"), 3);
    source->Release();
}

}  // namespace
}  // namespace employee_test
