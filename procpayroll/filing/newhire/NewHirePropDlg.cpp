#include "procpayroll/filing/newhire/NewHirePropDlg.h"

#include <strings.h>

#include <algorithm>
#include <stdexcept>

#include "platform/com/bstr.h"
#include "procpayroll/run/Late.h"

using vosk::procpayroll::Long;
using vosk::procpayroll::Object;
using vosk::procpayroll::Text;
using vosk::procpayroll::Use;
using vosk::procpayroll::Var;

const char* const CNewHirePropDlg::kTitle = "New Hire Reporting Options";
const char* const CNewHirePropDlg::kFont = "MS Sans Serif";

// Template 206: the controls and the fixed texts, in dialog units.
const CNewHirePropDlg::TemplateItem CNewHirePropDlg::kItems[] = {
    {-1, "text", 17, 9, 172, 32,
     "Select your new hire setup to use for this company.  The setup code decides which state to report to, and in "
     "what format to send the information as."},
    {-1, "text", 16, 47, 0, 0, "Setup Code:"},
    {IDC_SETUP, "drop-down list, sorted", 76, 47, 113, 63, ""},
    {IDC_STATE, "text", 16, 70, 173, 23, ""},
    {-1, "text", 16, 97, 0, 0, "Recipient Type"},
    {IDC_RECIPIENT_TYPE, "drop-down list, owner-drawn, sorted, with strings", 76, 109, 113, 85, ""},
    {IDC_RECIPIENT_HEADING, "text", 16, 124, 85, 12, ""},
    {IDC_RECIPIENT_VALUE, "drop-down list, owner-drawn, sorted, with strings", 76, 140, 113, 85, ""},
    {-1, "text", 7, 158, 182, 9, "Employer Contact Information"},
    {-1, "text", 17, 171, 75, 12, "First Name"},
    {-1, "text", 17, 186, 75, 12, "Middle Name"},
    {-1, "text", 17, 201, 75, 12, "Last Name"},
    {-1, "text", 17, 216, 75, 12, "Phone #"},
    {-1, "text", 17, 231, 75, 12, "Extension"},
    {-1, "text", 17, 246, 75, 12, "E-mail Address"},
    {IDC_FIRST_NAME, "edit, disabled, bordered, auto-scrolling", 95, 171, 94, 12, ""},
    {IDC_MIDDLE_NAME, "edit, disabled, bordered, auto-scrolling", 95, 186, 94, 12, ""},
    {IDC_LAST_NAME, "edit, disabled, bordered, auto-scrolling", 95, 201, 94, 12, ""},
    {IDC_PHONE, "edit, disabled, bordered, auto-scrolling", 95, 216, 71, 12, ""},
    {IDC_PHONE_EXT, "edit, disabled, bordered, auto-scrolling", 95, 231, 71, 12, ""},
    {IDC_EMAIL, "edit, disabled, bordered, auto-scrolling", 95, 246, 94, 12, ""},
    {kOk, "push button, default", 45, 272, 50, 14, "OK"},
    {kCancel, "push button", 113, 272, 50, 14, "Cancel"},
};
const int CNewHirePropDlg::kItemCount = static_cast<int>(sizeof kItems / sizeof kItems[0]);

const CNewHirePropDlg::ContactField CNewHirePropDlg::kContacts[6] = {
    {"contactFName", IDC_FIRST_NAME, &CNewHirePropDlg::firstName},
    {"contactLName", IDC_LAST_NAME, &CNewHirePropDlg::lastName},
    {"contactMName", IDC_MIDDLE_NAME, &CNewHirePropDlg::middleName},
    {"contactPhone", IDC_PHONE, &CNewHirePropDlg::phone},
    {"contactPhoneExt", IDC_PHONE_EXT, &CNewHirePropDlg::phoneExt},
    {"contactEmail", IDC_EMAIL, &CNewHirePropDlg::email},
};

namespace {

thread_local CNewHirePropDlg::User t_user;

constexpr const char* kPrimaryContacts = "CompanyPrimaryContacts";
constexpr const char* kSubscription = "Subscription";

// The default user: makes the choices given, in order, and presses OK.
int MakeTheChoices(CNewHirePropDlg& dialog) {
    for (const auto& [key, value] : dialog.m_edits) dialog.Apply(key, value);
    return CNewHirePropDlg::kOk;
}

bool SameCode(const CString& a, const CString& b) { return strcasecmp(a.GetString(), b.GetString()) == 0; }

}  // namespace

// ---------------------------------------------------------------------------- lists

void CNewHirePropDlg::List::Add(const CString& code, const CString& description) {
    Entry entry{code, description};
    auto at = entries.end();
    if (sorted)
        at = std::upper_bound(entries.begin(), entries.end(), entry, [](const Entry& a, const Entry& b) {
            return strcasecmp(a.code.GetString(), b.code.GetString()) < 0;
        });
    const int index = static_cast<int>(at - entries.begin());
    entries.insert(at, entry);
    if (selection >= index) ++selection;
}

void CNewHirePropDlg::List::Reset() {
    entries.clear();
    selection = -1;
}

bool CNewHirePropDlg::List::Select(const CString& code) {
    selection = -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (SameCode(entries[i].code, code)) {
            selection = static_cast<int>(i);
            return true;
        }
    return false;
}

CString CNewHirePropDlg::List::Text() const {
    return selection >= 0 && selection < static_cast<int>(entries.size()) ? entries[selection].code : CString();
}

// ---------------------------------------------------------------------------- dialog

void CNewHirePropDlg::SetUser(User user) { t_user = std::move(user); }

CNewHirePropDlg::CNewHirePropDlg(IUnknown* system, const CString& companyCode, CPropertiesBlock* block)
    : m_system(system), m_companyCode(companyCode), m_block(block) {
    if (m_system) m_system->AddRef();
    setupCode = m_block->GetValue("newhireSetupCode");
}

CNewHirePropDlg::~CNewHirePropDlg() {
    if (m_system) m_system->Release();
}

int CNewHirePropDlg::DoModal() {
    OnInitDialog();
    const int pressed = t_user ? t_user(*this) : MakeTheChoices(*this);
    switch (pressed) {
        case kOk:
            return OnOK();
        case kCancel:
            return OnCancel();
        default:
            return pressed;
    }
}

bool CNewHirePropDlg::OnInitDialog() {
    if (m_system) {
        IDispatchPtr setups = Object(m_system, "newHireSetups", {Var(""), Var("")});
        const LONG n = Long(Use(setups), "Count");
        for (LONG i = 0; i < n; ++i)
            setupList.Add(Text(Use(Object(setups, "ItemByIx", {_variant_t(i)})), "code"));
    }
    DoDataExchange(false);
    return true;
}

CString CNewHirePropDlg::StateOf(const CString& code) {
    if (code.IsEmpty() || !m_system) return CString();
    try {
        IDispatchPtr setup =
            Object(m_system, "GetEntity", {Var("VoskSystem.SNewHireSetup"), Var(code), _variant_t(LONG(0))});
        // A code that names no set-up loads as a new, empty record: no state to show.
        if (!setup || Long(setup, "IsNewObject") != 0) return CString();
        const CString state = Text(setup, "state");
        if (state.IsEmpty()) return "No state associated with this setup code!";
        CString line;
        line.Format("State:\t%s", state.GetString());
        return line;
    } catch (const _com_error&) {
        return CString();
    }
}

void CNewHirePropDlg::EnableContacts(bool enable) {
    for (Box& box : contactBoxes) box.enabled = enable;
}

void CNewHirePropDlg::ShowContactsOfBlock() {
    for (int i = 0; i < 6; ++i) {
        this->*kContacts[i].value = m_block->GetValue(kContacts[i].key);
        contactBoxes[i].text = this->*kContacts[i].value;
    }
}

void CNewHirePropDlg::DoDataExchange(bool save) {
    if (!save) {
        if (m_companyCode.IsEmpty()) {
            EnableContacts(false);
            recipientTypeList.enabled = false;
            recipientValueList.enabled = false;
        } else {
            recipientTypeList.Reset();
            recipientTypeList.Add("", "");
            recipientTypeList.Add(kPrimaryContacts, "Company's Primary Contacts (1,2 and 3)");
            recipientTypeList.Add(kSubscription, "Company Contacts with selected Subscription");
            EnableContacts(true);
            recipientTypeList.enabled = true;
            recipientValueList.enabled = true;
            ShowContactsOfBlock();
            recipientType = m_block->GetValue("RecipientType");
            recipientValue = m_block->GetValue("RecipientValue");
            if (!recipientType.IsEmpty()) {
                recipientTypeList.Select(recipientType);
                EnableContacts(false);
                recipientValueList.enabled = true;
                OnRecipientTypeChange();
            }
            if (!recipientValue.IsEmpty()) recipientValueList.Select(recipientValue);
        }
        setupList.Select(setupCode);
        stateLine.text = StateOf(setupCode);
        return;
    }
    setupCode = setupList.Text();
    if (setupCode.IsEmpty()) return;
    m_block->SetAt("newhireSetupCode", setupCode);
    if (m_companyCode.IsEmpty()) {
        m_block->SetAtBool("SB", 1);
        return;
    }
    recipientType = recipientTypeList.Text();
    recipientValue = recipientValueList.Text();
    for (int i = 0; i < 6; ++i) {
        this->*kContacts[i].value = recipientType.IsEmpty() ? contactBoxes[i].text : CString();
        m_block->SetAt(kContacts[i].key, this->*kContacts[i].value);
    }
    m_block->SetAt("RecipientType", recipientType);
    m_block->SetAt("RecipientValue", recipientValue);
}

void CNewHirePropDlg::OnSetupChange() {
    setupCode = setupList.Text();
    stateLine.text = StateOf(setupCode);
}

void CNewHirePropDlg::OnRecipientTypeChange() {
    const CString type = recipientTypeList.Text();
    EnableContacts(true);
    if (!type.IsEmpty()) {
        recipientValueList.enabled = false;
        EnableContacts(false);
        for (Box& box : contactBoxes) box.text.Empty();
    } else {
        recipientValueList.enabled = true;
        ShowContactsOfBlock();
    }
    recipientValueList.Reset();
    heading.text.Empty();
    if (SameCode(type, kPrimaryContacts)) {
        recipientValueList.enabled = true;
        heading.text = "Company Contacts";
        recipientValueList.Add("Contact1", "Contact 1");
        recipientValueList.Add("Contact2", "Contact 2");
        recipientValueList.Add("Contact3", "Contact 3");
        recipientValueList.Select("Contact1");
    } else if (SameCode(type, kSubscription)) {
        recipientValueList.enabled = true;
        heading.text = "Subscription Contacts";
        recipientValueList.Add("", "");
        if (m_system) {
            try {
                IDispatchPtr subscriptions = Object(m_system, "subscriptions");
                const LONG n = Long(Use(subscriptions), "Count");
                for (LONG i = 0; i < n; ++i) {
                    IDispatchPtr s = Object(subscriptions, "ItemByIx", {_variant_t(i)});
                    recipientValueList.Add(Text(Use(s), "code"), Text(s, "description"));
                }
            } catch (const _com_error&) {
                // No subscriptions to offer.
            }
        }
    }
}

void CNewHirePropDlg::OnRecipientValueChange() { recipientValue = recipientValueList.Text(); }

int CNewHirePropDlg::OnOK() {
    DoDataExchange(true);
    return kOk;
}

int CNewHirePropDlg::OnCancel() { return kCancel; }

void CNewHirePropDlg::Choose(List& list, const char* name, const CString& code) {
    if (!list.enabled)
        throw std::invalid_argument(std::string("The ") + name + " list is not available here.");
    const int before = list.selection;
    if (!list.Select(code)) {
        list.selection = before;
        throw std::invalid_argument("'" + std::string(code.GetString()) + "' is not in the " + name + " list.");
    }
}

void CNewHirePropDlg::ChooseSetup(const CString& code) {
    Choose(setupList, "new hire setup", code);
    OnSetupChange();
}

void CNewHirePropDlg::ChooseRecipientType(const CString& code) {
    Choose(recipientTypeList, "recipient type", code);
    OnRecipientTypeChange();
}

void CNewHirePropDlg::ChooseRecipientValue(const CString& code) {
    Choose(recipientValueList, "recipient value", code);
    OnRecipientValueChange();
}

void CNewHirePropDlg::TypeContact(const CString& key, const CString& text) {
    for (int i = 0; i < 6; ++i)
        if (SameCode(key, kContacts[i].key)) {
            if (!contactBoxes[i].enabled)
                throw std::invalid_argument(std::string("The box of ") + kContacts[i].key + " is not available here.");
            contactBoxes[i].text = text;
            return;
        }
    throw std::invalid_argument("The dialog has no box for '" + std::string(key.GetString()) + "'.");
}

void CNewHirePropDlg::Apply(const CString& key, const CString& value) {
    if (SameCode(key, "newhireSetupCode"))
        ChooseSetup(value);
    else if (SameCode(key, "RecipientType"))
        ChooseRecipientType(value);
    else if (SameCode(key, "RecipientValue"))
        ChooseRecipientValue(value);
    else
        TypeContact(key, value);
}

HRESULT EditNewHireProperties(IUnknown* system, BSTR co, BSTR* pProperties, VARIANT_BOOL* bResult,
                              std::string* refusal) {
    if (!pProperties || !bResult) return E_POINTER;
    *bResult = 0;
    try {
        CString text = *pProperties ? CString(vosk::BstrToAnsi(*pProperties).c_str()) : CString();
        CPropertiesBlock block(text, 10, 0, 1);
        CString company = co ? CString(vosk::BstrToAnsi(co).c_str()) : CString();
        std::vector<std::pair<CString, CString>> edits;
        for (int i = 0; i < block.GetCount();) {
            CString key = block.GetKeyAt(i);
            if (key.GetLength() > 5 && strncasecmp(key.GetString(), "Edit.", 5) == 0) {
                edits.emplace_back(key.Mid(5), block.GetValueAt(i));
                block.RemoveKey(key);
            } else {
                ++i;
            }
        }
        int answer = 0;
        try {
            CNewHirePropDlg dialog(system, company, &block);
            dialog.m_edits = std::move(edits);
            answer = dialog.DoModal();
        } catch (const std::invalid_argument& e) {
            if (refusal) *refusal = e.what();
            return E_INVALIDARG;
        } catch (const _com_error& e) {
            if (refusal) *refusal = "The new hire setups cannot be listed.";
            return e.Error();
        }
        if (answer != CNewHirePropDlg::kOk) return S_OK;
        const CString packed = block.Pack();
        if (!packed.IsEmpty()) {
            BSTR out = vosk::AllocBstrFromAnsi(packed.GetString());
            if (!out) return E_OUTOFMEMORY;
            SysFreeString(*pProperties);
            *pProperties = out;
        }
        *bResult = VARIANT_TRUE;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
