// The payroll properties without a screen: the flag word (Regular Rate of Pay on a bit of its
// own, the older word 3 read as it was meant), the code lists as they are stored and read, and
// EditProperties setting values, refusing what the dialog would not offer, storing the company's
// flag word.
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "procpayroll/run/ProcessBatches.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using Props = vosk::procpayroll::ProcessBatchesProperties;

TEST(PayrollFlagWord, EachFlagHasItsBitAndTheOldWordThreeMeantRegularRateOfPay) {
    const struct {
        bool taxMissing, workersComp, rrop;
        LONG word;
    } cases[] = {
        {false, false, false, 0}, {true, false, false, 1}, {false, true, false, 2},
        {false, false, true, 4},  {true, true, false, 3},  {true, true, true, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Props::FlagWord(c.taxMissing, c.workersComp, c.rrop), c.word);
        bool t = false, w = false, r = false;
        Props::ReadFlagWord(c.word, &t, &w, &r);
        // 3 is read as the older word it was: Regular Rate of Pay, which set both low bits too.
        bool three = c.word == 3;
        EXPECT_EQ(t, c.taxMissing) << c.word;
        EXPECT_EQ(w, c.workersComp) << c.word;
        EXPECT_EQ(r, c.rrop || three) << c.word;
    }
}

TEST(PayrollCodeLists, AStoredListHoldsACodeOnlyAsAWholeEntry) {
    const struct {
        const char* list;
        const char* code;
        bool holds;
    } cases[] = {
        {"OT2,", "OT", false}, {"OT2,", "OT2", true}, {"XOT,OT,", "OT", true},
        {"OT", "OT", false},   {"", "OT", false},     {"DT,OT2,OT,", "OT", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Props::ListHolds(c.list, c.code), c.holds) << c.list << " " << c.code;
    EXPECT_EQ(std::string(Props::JoinCodes({"OT", "OT2"})), "OT,OT2,");
    EXPECT_EQ(std::string(Props::JoinCodes({})), "");
}

class Properties : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        AddCode(reg, "REG", "Reg", 0);
        AddCode(ot, "OT", "OT", 1);
        AddCode(ot2, "OT2", "OT", 0);
        AddCode(prem, "PREM", "Reg", 1);
        codes.Add(reg).Add(ot).Add(ot2).Add(prem);
        laser.Field("printerCode", _variant_t("LASER1"));
        printers.Add(laser);
        system.Child("Printers", printers.get());
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            if (AsText(a[0]) != "VoskCompany.Company" || AsText(a[1]) != "TST") return E_INVALIDARG;
            SetObject(r, company.get());
            return S_OK;
        });
        company.Field("IsNewObject", _variant_t(LONG(0))).Field("payrollFlags", _variant_t(LONG(0)));
        company.Child("EarningCodes", codes.get()).Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
    }
    static void AddCode(Fake& code, const char* ecode, const char* type, LONG premium) {
        code.Field("ecode", _variant_t(ecode)).Field("earnType", _variant_t(type)).Field("otPremium", _variant_t(premium));
    }

    // EditProperties on `block`: its result, bResult and the block it answers.
    struct Edit {
        HRESULT hr;
        VARIANT_BOOL result;
        std::string block, error;
    };
    Edit Run(const std::string& block) {
        IKVTProcessor* step = CreateProcessor("VoskProcPayroll.ProcessBatches");
        Edit e{E_UNEXPECTED, 7, "", ""};
        if (!step) return e;
        BSTR props = vosk::AllocBstrFromAnsi(block);
        BSTR co = vosk::AllocBstrFromAnsi("TST");
        e.hr = step->EditProperties(system.get(), co, VARIANT_TRUE, &props, &e.result);
        e.block = vosk::BstrToAnsi(props);
        if (FAILED(e.hr)) {
            IErrorInfo* info = nullptr;
            if (GetErrorInfo(0, &info) == S_OK && info) {
                BSTR text = nullptr;
                info->GetDescription(&text);
                e.error = vosk::BstrToAnsi(text);
                SysFreeString(text);
                info->Release();
            }
        }
        SysFreeString(props);
        SysFreeString(co);
        step->Release();
        return e;
    }
    static std::string Value(const std::string& packed, const char* key) {
        CPropertiesBlock b(packed.c_str(), 10, 0, 1);
        return static_cast<const char*>(b.GetValue(key));
    }

    vosk::fixtures::TestHome home;
    Fake system, company, reg, ot, ot2, prem, laser;
    FakeCollection codes, printers;
};

// Nothing chosen: the printer is saved as "Fake" and the premium code empty; the caller's other
// keys stay; Regular Rate of Pay alone stores the word 4.
TEST_F(Properties, ValuesAreSetAndTheFlagWordIsStored) {
    Edit e = Run(Block({{"CalendarId", "C1"}, {"Edit.EnableRROP", "1"}}));
    ASSERT_EQ(e.hr, S_OK) << e.error;
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(Value(e.block, "CalendarId"), "C1");
    EXPECT_EQ(Value(e.block, "EnableRROP"), "1");
    EXPECT_EQ(Value(e.block, "SuppressTaxMissingWarning"), "0");
    EXPECT_EQ(Value(e.block, "ReportPrinter"), "Fake");
    EXPECT_EQ(Value(e.block, "OTPremiumEarnCode"), "");
    EXPECT_EQ(Value(e.block, "Edit.EnableRROP"), "");
    EXPECT_EQ(company.Text("payrollFlags"), "4");
    EXPECT_EQ(company.CallCount("SaveChanges"), 1);

    // The lists store the marked overtime codes in list order, each followed by a comma; a
    // stored list is read as it was written (OT2 alone does not mark OT).
    e = Run(Block({{"SelectedOvertimes", "OT2,"},
                   {"Edit.SelectedDoubleTimes", "ot2, OT"},
                   {"Edit.OTPremiumEarnCode", "prem"},
                   {"Edit.ReportPrinter", "LASER1"},
                   {"Edit.SuppressTaxMissingWarning", "1"},
                   {"Edit.SuppressWorkersCompWarning", "yes"}}));
    ASSERT_EQ(e.hr, S_OK) << e.error;
    EXPECT_EQ(Value(e.block, "SelectedOvertimes"), "OT2,");
    EXPECT_EQ(Value(e.block, "SelectedDoubleTimes"), "OT,OT2,");
    EXPECT_EQ(Value(e.block, "OTPremiumEarnCode"), "PREM");
    EXPECT_EQ(Value(e.block, "ReportPrinter"), "LASER1");
    EXPECT_EQ(company.Text("payrollFlags"), "3");
}

// A value the dialog would not offer is refused with the reason; the block and the company stay.
TEST_F(Properties, RefusedValuesChangeNothing) {
    const struct {
        const char* key;
        const char* value;
        const char* why;
    } cases[] = {
        {"Edit.OTPremiumEarnCode", "OT2", "'OT2' is no overtime premium earning code of the company"},
        {"Edit.SelectedOvertimes", "OT,REG", "'REG' is no overtime earning code of the company"},
        {"Edit.ReportPrinter", "NOPE", "'NOPE' is no printer of the system"},
        {"Edit.EnableRROP", "maybe", "EnableRROP takes 0 or 1, not 'maybe'"},
        {"Edit.Colour", "red", "'Colour' is not a payroll property"},
    };
    for (const auto& c : cases) {
        std::string block = Block({{"CalendarId", "C1"}, {c.key, c.value}});
        Edit e = Run(block);
        EXPECT_EQ(e.hr, E_INVALIDARG) << c.key;
        EXPECT_EQ(e.error, c.why);
        EXPECT_EQ(e.result, 0);
        EXPECT_EQ(e.block, block);
    }
    EXPECT_EQ(company.CallCount("SaveChanges"), 0);
}

}  // namespace
}  // namespace vosk::test
