// CNewHirePropDlg: the property dialog of the new-hire step (template 206, "New Hire Reporting
// Options"). It chooses the new-hire set-up of the job from the system's set-ups and shows the
// state the set-up reports to; for a company it also takes the employer contact of the reports,
// or the kind and choice of recipients instead.
//
// There is no screen: the dialog is its controls' state (enabled, text, entries, selection), the
// data exchange with the property block and the handlers of the controls; the one who answers it
// (the "user") is a function. By default the user makes the choices given as "Edit.<key>" entries
// (vosk-job VoskProcPayroll.NewHire --edit key=value…), in order, and presses OK: the keys are
// the block's own ("newhireSetupCode", "RecipientType", "RecipientValue" choose in the lists;
// "contactFName" … "contactEmail" type into the contact boxes).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/objbase.h"

class CNewHirePropDlg {
public:
    enum {
        IDD = 206,
        IDC_SETUP = 220,
        IDC_STATE = 221,
        IDC_FIRST_NAME = 222,
        IDC_LAST_NAME = 223,
        IDC_MIDDLE_NAME = 224,
        IDC_PHONE = 225,
        IDC_PHONE_EXT = 226,
        IDC_EMAIL = 227,
        IDC_RECIPIENT_VALUE = 241,
        IDC_RECIPIENT_TYPE = 242,
        IDC_RECIPIENT_HEADING = 243
    };
    static constexpr int kOk = 1, kCancel = 2;

    // One item of the template: its control id (-1 for a fixed text), kind, place and size in
    // dialog units, and its text.
    struct TemplateItem {
        int id;
        const char* kind;
        int x, y, cx, cy;
        const char* text;
    };
    static const char* const kTitle;
    static const char* const kFont;  // "MS Sans Serif" 8
    static const int kWidth = 204, kHeight = 293;
    static const TemplateItem kItems[];
    static const int kItemCount;

    // An entry of a list: its code and the description shown.
    struct Entry {
        CString code, description;
    };
    // A drop-down list. A sorted list keeps its entries in the order of their codes; the
    // selection is an index (-1: none); the window text is the selected entry's code.
    struct List {
        bool sorted = true;
        bool enabled = true;
        std::vector<Entry> entries;
        int selection = -1;
        void Add(const CString& code, const CString& description = CString());
        void Reset();
        // Selects the entry whose code is `code` (letter case ignored); none when there is none.
        bool Select(const CString& code);
        CString Text() const;
    };
    // An edit box or a text.
    struct Box {
        bool enabled = true;
        CString text;
    };

    // The contact boxes, each with its property key, in the boxes' order (222 … 227).
    struct ContactField {
        const char* key;
        int id;
        CString CNewHirePropDlg::*value;
    };
    static const ContactField kContacts[6];

    // Whoever answers the dialog: may change the controls (through the Choose… and Type members)
    // and answers kOk or kCancel; throws std::invalid_argument to refuse.
    using User = std::function<int(CNewHirePropDlg&)>;
    // The answerer of every dialog opened on this thread while set (null: the default user).
    static void SetUser(User user);

    // `system` lists the set-ups and subscriptions (held while the dialog lives); `companyCode` is
    // the company of the block (may be empty); `block` is read when the dialog starts and written
    // when OK saves.
    CNewHirePropDlg(IUnknown* system, const CString& companyCode, CPropertiesBlock* block);
    ~CNewHirePropDlg();
    CNewHirePropDlg(const CNewHirePropDlg&) = delete;
    CNewHirePropDlg& operator=(const CNewHirePropDlg&) = delete;

    // The choices the default user makes, by property key, in order.
    std::vector<std::pair<CString, CString>> m_edits;

    // Runs the dialog: initialisation, the user's answer and the button's handler; answers the
    // button the dialog ended with.
    int DoModal();

    // The controls.
    List setupList;           // 220
    List recipientTypeList;   // 242
    List recipientValueList;  // 241
    Box contactBoxes[6];      // 222 … 227
    Box stateLine;            // 221
    Box heading;              // 243

    // The values exchanged with the block.
    CString setupCode, firstName, lastName, middleName, phone, phoneExt, email, recipientType, recipientValue;

    // The handlers.
    bool OnInitDialog();
    void DoDataExchange(bool save);
    void OnSetupChange();
    void OnRecipientTypeChange();
    void OnRecipientValueChange();
    int OnOK();
    int OnCancel();

    // The user's actions: choosing in a list (refused when the list is disabled or has no such
    // entry) and typing into a contact box (refused when it is disabled); each runs the
    // control's handler. Apply does what a property key's edit stands for.
    void ChooseSetup(const CString& code);
    void ChooseRecipientType(const CString& code);
    void ChooseRecipientValue(const CString& code);
    void TypeContact(const CString& key, const CString& text);
    void Apply(const CString& key, const CString& value);

private:
    void Choose(List& list, const char* name, const CString& code);
    void ShowContactsOfBlock();
    void EnableContacts(bool enable);
    CString StateOf(const CString& code);

    IUnknown* m_system;
    CString m_companyCode;
    CPropertiesBlock* m_block;
};

// The work of the new-hire step's EditProperties: the dialog on the block of *pProperties, its
// user making the block's "Edit.<key>" choices (which are not kept). OK gives the edited block
// back with *bResult VARIANT_TRUE and S_OK; Cancel S_OK with *bResult 0 and the text unchanged. A
// choice the dialog refuses is E_INVALIDARG with the reason in *refusal, and nothing changes.
HRESULT EditNewHireProperties(IUnknown* system, BSTR co, BSTR* pProperties, VARIANT_BOOL* bResult,
                              std::string* refusal);
