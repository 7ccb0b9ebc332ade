// The new-hire property dialog without a screen: what its controls show for a block, what OK
// writes back (only with a set-up chosen; contacts or recipients, never both), and
// EditProperties through the server with the choices of `vosk-job --edit`.
#include "platform/com/bstr.h"
#include "procpayroll/filing/newhire/NewHirePropDlg.h"
#include "tests/procpayroll/filing/newhire/newhire_world.h"

using namespace vosk::test;
using namespace vosk::test::newhire;

namespace {

class NewHireDialog : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* code : {"NY", "CA", "TXNOSTATE"}) {
            auto setup = std::make_unique<Fake>();
            setup->Field("code", _variant_t(code)).Field("IsNewObject", _variant_t(0L));
            setup->Field("state", _variant_t(std::string(code) == "TXNOSTATE" ? "" : code));
            setupList.Add(*setup);
            setups.push_back(std::move(setup));
        }
        for (const auto& [code, description] : {std::pair{"PAYROLL", "Payroll reports"}, {"TAX", "Tax notices"}}) {
            auto s = std::make_unique<Fake>();
            s->Field("code", _variant_t(code)).Field("description", _variant_t(description));
            subscriptions.Add(*s);
            setups.push_back(std::move(s));
        }
        system.Method("newHireSetups", [this](Args&, VARIANT* r) {
            SetObject(r, setupList.get());
            return S_OK;
        });
        system.Child("subscriptions", subscriptions.get());
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            for (auto& s : setups)
                if (s->Text("code") == AsText(a[1])) {
                    SetObject(r, s->get());
                    return S_OK;
                }
            return E_INVALIDARG;
        });
    }
    void TearDown() override { CNewHirePropDlg::SetUser(nullptr); }

    // Runs the dialog on `block` for company `co`, the user doing `act` and pressing `button`.
    int Run(CPropertiesBlock& block, const char* co, std::function<void(CNewHirePropDlg&)> act, int button) {
        CNewHirePropDlg::SetUser([&](CNewHirePropDlg& d) {
            seen(d);
            act(d);
            return button;
        });
        CNewHirePropDlg dialog(system.get(), co, &block);
        return dialog.DoModal();
    }

    Fake system;
    FakeCollection setupList{"code"}, subscriptions{"code"};
    std::vector<std::unique_ptr<Fake>> setups;
    std::function<void(CNewHirePropDlg&)> seen = [](CNewHirePropDlg&) {};
};

std::vector<std::string> Codes(const CNewHirePropDlg::List& list) {
    std::vector<std::string> out;
    for (const auto& e : list.entries) out.push_back(e.code.GetString());
    return out;
}

TEST_F(NewHireDialog, WithoutCompanyOnlyTheSetupIsChosenAndSBIsSet) {
    CPropertiesBlock block("contactFName=Old&RecipientType=Subscription", 10, 0, 1);
    seen = [](CNewHirePropDlg& d) {
        EXPECT_EQ(Codes(d.setupList), (std::vector<std::string>{"CA", "NY", "TXNOSTATE"}));
        EXPECT_TRUE(d.setupList.enabled);
        EXPECT_FALSE(d.recipientTypeList.enabled);
        EXPECT_FALSE(d.recipientValueList.enabled);
        for (const auto& box : d.contactBoxes) EXPECT_FALSE(box.enabled);
        EXPECT_EQ(d.setupList.selection, -1);
        EXPECT_EQ(std::string(d.stateLine.text), "");
    };
    EXPECT_EQ(Run(block, "", [](CNewHirePropDlg& d) { d.ChooseSetup("ny"); }, CNewHirePropDlg::kOk),
              CNewHirePropDlg::kOk);
    EXPECT_EQ(std::string(block.Pack()), "contactFName=Old&RecipientType=Subscription&newhireSetupCode=NY&SB=1");
}

TEST_F(NewHireDialog, TheStateLineFollowsTheSetup) {
    CPropertiesBlock block("newhireSetupCode=CA", 10, 0, 1);
    Run(block, "", [](CNewHirePropDlg& d) {
        EXPECT_EQ(d.setupList.Text(), "CA");
        EXPECT_EQ(std::string(d.stateLine.text), "State:\tCA");
        d.ChooseSetup("TXNOSTATE");
        EXPECT_EQ(std::string(d.stateLine.text), "No state associated with this setup code!");
    }, CNewHirePropDlg::kCancel);
    EXPECT_EQ(std::string(block.Pack()), "newhireSetupCode=CA");

    // A stored code that is no set-up of the system: nothing selected, no state, and OK writes
    // nothing.
    CPropertiesBlock gone("newhireSetupCode=GONE&x=1", 10, 0, 1);
    Run(gone, "", [](CNewHirePropDlg& d) {
        EXPECT_EQ(d.setupList.selection, -1);
        EXPECT_EQ(std::string(d.stateLine.text), "");
    }, CNewHirePropDlg::kOk);
    EXPECT_EQ(std::string(gone.Pack()), "newhireSetupCode=GONE&x=1");
}

TEST_F(NewHireDialog, ContactsOrRecipientsNeverBoth) {
    // The contact typed in: the six keys and an empty recipient.
    CPropertiesBlock block("contactFName=Ann&contactEmail=ann@example.com", 10, 0, 1);
    Run(block, "DEMO", [](CNewHirePropDlg& d) {
        EXPECT_EQ(std::string(d.contactBoxes[0].text), "Ann");
        EXPECT_TRUE(d.contactBoxes[0].enabled);
        EXPECT_EQ(Codes(d.recipientTypeList), (std::vector<std::string>{"", "CompanyPrimaryContacts", "Subscription"}));
        d.ChooseSetup("CA");
        d.TypeContact("contactPhone", "555-0100");
    }, CNewHirePropDlg::kOk);
    EXPECT_EQ(std::string(block.Pack()),
              "contactFName=Ann&contactEmail=ann@example.com&newhireSetupCode=CA&contactLName=&contactMName=&"
              "contactPhone=555-0100&contactPhoneExt=&RecipientType=&RecipientValue=");

    // A recipient type chosen: the contact keys empty, whatever the boxes showed.
    Run(block, "DEMO", [](CNewHirePropDlg& d) {
        d.ChooseRecipientType("Subscription");
        for (const auto& box : d.contactBoxes) {
            EXPECT_FALSE(box.enabled);
            EXPECT_EQ(std::string(box.text), "");
        }
        EXPECT_EQ(std::string(d.heading.text), "Subscription Contacts");
        EXPECT_EQ(Codes(d.recipientValueList), (std::vector<std::string>{"", "PAYROLL", "TAX"}));
        EXPECT_THROW(d.TypeContact("contactFName", "Bob"), std::invalid_argument);
        d.ChooseRecipientValue("TAX");
    }, CNewHirePropDlg::kOk);
    CPropertiesBlock saved(block.Pack(), 10, 0, 1);
    for (const char* key : {"contactFName", "contactLName", "contactMName", "contactPhone", "contactPhoneExt",
                            "contactEmail"})
        EXPECT_EQ(std::string(saved.GetValue(key)), "") << key;
    EXPECT_EQ(std::string(saved.GetValue("RecipientType")), "Subscription");
    EXPECT_EQ(std::string(saved.GetValue("RecipientValue")), "TAX");

    // Back to no type: the block's contacts come back into the boxes.
    Run(saved, "DEMO", [](CNewHirePropDlg& d) {
        d.ChooseRecipientType("");
        EXPECT_TRUE(d.contactBoxes[0].enabled);
        EXPECT_TRUE(d.recipientValueList.entries.empty());
    }, CNewHirePropDlg::kCancel);
}

TEST_F(NewHireDialog, StoredPrimaryContactsOpenWithTheirValueSelected) {
    CPropertiesBlock block("newhireSetupCode=CA&contactFName=Ann&RecipientType=CompanyPrimaryContacts&"
                           "RecipientValue=Contact2",
                           10, 0, 1);
    seen = [](CNewHirePropDlg& d) {
        for (const auto& box : d.contactBoxes) {
            EXPECT_FALSE(box.enabled);
            EXPECT_EQ(std::string(box.text), "");
        }
        EXPECT_EQ(std::string(d.heading.text), "Company Contacts");
        EXPECT_TRUE(d.recipientValueList.enabled);
        EXPECT_EQ(Codes(d.recipientValueList), (std::vector<std::string>{"Contact1", "Contact2", "Contact3"}));
        EXPECT_EQ(d.recipientValueList.Text(), "Contact2");
    };
    Run(block, "DEMO", [](CNewHirePropDlg& d) {
        // Choosing the type again selects the first contact.
        d.ChooseRecipientType("CompanyPrimaryContacts");
        EXPECT_EQ(d.recipientValueList.Text(), "Contact1");
    }, CNewHirePropDlg::kCancel);
}

TEST_F(NewHireDialog, OkWithoutASetupLeavesTheBlockAsItWas) {
    CPropertiesBlock block("contactFName=Ann&RecipientType=", 10, 0, 1);
    const std::string before = static_cast<const char*>(block.Pack());
    Run(block, "DEMO", [](CNewHirePropDlg& d) {
        d.TypeContact("contactFName", "Changed");
        d.ChooseRecipientType("Subscription");
    }, CNewHirePropDlg::kOk);
    EXPECT_EQ(std::string(block.Pack()), before);
}

// EditProperties through the registered server: the default user makes the --edit choices.
class NewHireEdit : public NewHireDialog {
protected:
    void SetUp() override {
        NewHireDialog::SetUp();
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
    }
    HRESULT Edit(const char* co, const std::string& text, std::string* out, VARIANT_BOOL* result,
                 std::string* error = nullptr) {
        IKVTProcessor* step = CreateProcessor("VoskProcPayroll.NewHire");
        EXPECT_TRUE(step);
        if (!step) return E_FAIL;
        BSTR props = vosk::AllocBstrFromAnsi(text.c_str());
        BSTR company = vosk::AllocBstrFromAnsi(co);
        HRESULT hr = step->EditProperties(system.get(), company, VARIANT_TRUE, &props, result);
        *out = vosk::BstrToAnsi(props);
        if (error) {
            IErrorInfo* info = nullptr;
            if (GetErrorInfo(0, &info) == S_OK && info) {
                BSTR d = nullptr;
                info->GetDescription(&d);
                *error = vosk::BstrToAnsi(d);
                SysFreeString(d);
                info->Release();
            }
        }
        SysFreeString(props);
        SysFreeString(company);
        step->Release();
        return hr;
    }
    vosk::fixtures::TestHome home;
};

TEST_F(NewHireEdit, OkAnswersTrueWithTheEditedBlock) {
    std::string out;
    VARIANT_BOOL result = 0;
    ASSERT_EQ(Edit("", "Edit.newhireSetupCode=CA", &out, &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    EXPECT_EQ(out, "newhireSetupCode=CA&SB=1");

    // A choice the dialog does not offer is refused, naming it, and nothing changes.
    const std::string text = "newhireSetupCode=CA&Edit.RecipientType=Everybody";
    std::string error;
    EXPECT_EQ(Edit("DEMO", text, &out, &result, &error), E_INVALIDARG);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, text);
    EXPECT_EQ(error, "'Everybody' is not in the recipient type list.");
}

}  // namespace
