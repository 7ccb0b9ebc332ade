// New paychecks of the paycheck-line tests' world.
#include "tests/employee/paycheck4/lines_world.h"

namespace paycheck4_test {

CComObject<HookedStages<>>* LinesWorld::NewPaycheck(const char* kind, DATE checkDate) {
    CComObject<HookedStages<>>* p = nullptr;
    EXPECT_EQ(CComObject<HookedStages<>>::CreateInstance(&p), S_OK);
    p->AddRef();
    held_.emplace_back(static_cast<IKVTEPaycheck*>(p), false);
    EXPECT_EQ(p->put_Parent(Employee()), S_OK);
    EXPECT_EQ(p->put_co(B("TST")), S_OK);
    EXPECT_EQ(p->put_ID(B("100")), S_OK);
    EXPECT_EQ(p->put_checkDate(checkDate), S_OK);
    EXPECT_EQ(p->put_CheckAttributes(B(kind)), S_OK);
    p->SetScriptRunner(runner_.get());
    p->SetPayScriptHost(host_.get());
    p->SetStageHook([this](CEPaycheck& paycheck, const std::string& stage, LONG arg) {
        return hook_ ? hook_(paycheck, stage, arg) : S_OK;
    });
    return p;
}

}  // namespace paycheck4_test
