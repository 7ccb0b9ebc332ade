// The classes whose mode chooses their table: each mode of the list selects its table and is
// kept; any other mode answers E_INVALIDARG and changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "employee/runtime/Classes.h"
#include "tests/employee/common/by_row.h"

VOSK_TEST_OBJECT_ROW(CLSID_EPaycheck, CEPaycheck);
VOSK_TEST_OBJECT_ROW(CLSID_EPaycheckDetail, CEPaycheckDetail);
VOSK_TEST_OBJECT_ROW(CLSID_EAccr, CEAccr);
VOSK_TEST_OBJECT_ROW(CLSID_EAccrBankBalance, CEAccrBankBalance);
VOSK_TEST_OBJECT_ROW(CLSID_EAccrHist, CEAccrHist);
VOSK_TEST_OBJECT_ROW(CLSID_ELaborDist, CELaborDist);

namespace {

template <class T>
IKVTEntity* New(CKVTEntityBase** base) {
    T* p = vosk::test::MadeByRow<T>();
    *base = p;
    return static_cast<IKVTEntity*>(p);
}

struct ModeCase {
    const char* name;
    std::function<IKVTEntity*(CKVTEntityBase**)> make;
    std::vector<std::pair<LONG, std::string>> tables;  // from mode 0 on
    std::vector<LONG> refused;
};

TEST(ModeTables, ModeSelectsTheTable) {
    const ModeCase cases[] = {
        {"EPaycheck",
         New<CEPaycheck>,
         {{1, "EPayEntry"}, {2, "EPayPrecalc"}, {3, "EPayManual"}, {0, "EPayHist"}},
         {4, -1}},
        {"EPaycheckDetail",
         New<CEPaycheckDetail>,
         {{1, "EPayEntryDetail"}, {2, "EPayPrecalcDetail"}, {3, "EPayManualDetail"}, {0, "EPayHistDetail"}},
         {4}},
        {"EAccr", New<CEAccr>, {{1, "EAccrPrecalc"}, {0, "EAccr"}}, {2}},
        {"EAccrBankBalance",
         New<CEAccrBankBalance>,
         {{1, "EAccrBankBalancePrecalc"}, {0, "EAccrBankBalance"}},
         {2}},
        {"EAccrHist", New<CEAccrHist>, {{1, "EAccrHistPrecalc"}, {0, "EAccrHist"}}, {2}},
        {"ELaborDist", New<CELaborDist>, {{2, "ELaborDistPrecalc"}, {0, "ELaborDist"}}, {1, 3}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKVTEntityBase* base = nullptr;
        IKVTEntity* e = c.make(&base);
        for (const auto& [mode, table] : c.tables) {
            EXPECT_EQ(e->put_Mode(mode), S_OK) << mode;
            EXPECT_EQ(std::string(base->TableName.GetString()), table) << mode;
            LONG now = -5;
            EXPECT_EQ(e->get_Mode(&now), S_OK);
            EXPECT_EQ(now, mode);
        }
        // Back in mode 0 on its first table: a refused mode changes neither mode nor table.
        const std::string first = base->TableName.GetString();
        for (LONG mode : c.refused) {
            EXPECT_EQ(e->put_Mode(mode), E_INVALIDARG) << mode;
            EXPECT_EQ(std::string(base->TableName.GetString()), first);
            LONG now = -5;
            e->get_Mode(&now);
            EXPECT_EQ(now, 0);
        }
        e->Release();
    }
}

// The paycheck and labor-distribution records choose their table only when the mode changes: a
// record whose table was set otherwise keeps it for the mode it has.
TEST(ModeTables, SameModeKeepsTheTable) {
    CKVTEntityBase* base = nullptr;
    IKVTEntity* e = New<CELaborDist>(&base);
    base->TableName = "Elsewhere";
    EXPECT_EQ(e->put_Mode(0), S_OK);
    EXPECT_EQ(std::string(base->TableName.GetString()), "Elsewhere");
    e->Release();

    e = New<CEAccr>(&base);
    base->TableName = "Elsewhere";
    EXPECT_EQ(e->put_Mode(0), S_OK);
    EXPECT_EQ(std::string(base->TableName.GetString()), "EAccr");
    e->Release();
}

}  // namespace
