// CEFTDebitPropDlg: the property dialog of the EFT debit step (template 231, "EFT Debit Job
// Properties"): batch filer identifier, master inquiry PIN, file sequence number, whether to print
// the EFT debit report and on which printer.
//
// There is no screen: the dialog is its controls' values and the logic around them, and the one
// who answers it (the "user") is a function. By default the user types the values given as
// "Edit.<key>" entries (vosk-job PROGID --edit key=value…) into their controls, leaves each edit
// box (which fills it with zeros) and presses OK.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/objbase.h"

class CEFTDebitPropDlg {
public:
    enum {
        IDD = 231,
        IDC_ADVANCED = 230,
        IDC_FILE_SEQUENCE = 232,
        IDC_PIN = 234,
        IDC_BATCH_FILER_ID = 235,
        IDC_SPIN = 236,
        IDC_PRINT = 237,
        IDC_PRINTER = 238
    };
    static constexpr int kOk = 1, kCancel = 2, kAdvanced = 3;
    // The edit boxes' limits, in characters (digits only).
    static constexpr int kFilerIdChars = 9, kPinChars = 4, kSequenceChars = 3;
    // The message box shown when the printers cannot be listed.
    static constexpr const char* kNoPrinters =
        "Unable to retrieve the list of Z9 system printers.\nPlease check System > Setup page Printers tab for your "
        "printer definitions.\n\n";

    // Whoever answers the dialog: may change the controls (through the Type… and Choose… members
    // below) and answers kOk, kCancel or kAdvanced; throws std::invalid_argument to refuse.
    using User = std::function<int(CEFTDebitPropDlg&)>;
    // The answerer of every dialog opened on this thread while set (null: the default user).
    static void SetUser(User user);

    // `system` is the source of the printer list (held while the dialog lives); `block` is read
    // when the dialog starts and written on every save.
    CEFTDebitPropDlg(IUnknown* system, CPropertiesBlock* block);
    ~CEFTDebitPropDlg();
    CEFTDebitPropDlg(const CEFTDebitPropDlg&) = delete;
    CEFTDebitPropDlg& operator=(const CEFTDebitPropDlg&) = delete;

    // The values the default user types, by property key, in order.
    std::vector<std::pair<CString, CString>> m_edits;

    // Runs the dialog: start, the user's answer, and the button's handler. Answers the result the
    // dialog ended with.
    int DoModal();

    // The controls. The edit boxes hold their texts; the print list's index is 0 "No", 1 "Yes";
    // the printer list holds the printers' codes, with the selection's index (-1: none).
    CString m_batchFilerId, m_fileSequence = "1", m_pin;
    int m_printIndex = 1;
    std::vector<CString> m_printers;
    int m_printerIndex = -1;
    // Message boxes shown, in order.
    std::vector<CString> m_messages;

    // The user's actions: typing into an edit box and leaving it (refused when the text is not
    // digits or is longer than the box takes), choosing in a list (refused when the list has no
    // such item; letter case ignored).
    void TypeBatchFilerId(const CString& text);
    void TypePin(const CString& text);
    void TypeFileSequence(const CString& text);
    void ChoosePrint(const CString& text);
    void ChoosePrinter(const CString& code);
    // The key=value a property key's edit stands for, typed or chosen.
    void Apply(const CString& key, const CString& value);

    // The handlers.
    bool OnInitDialog();
    void OnKillFocusBatchFilerId();
    void OnKillFocusPin();
    void OnKillFocusFileSequence();
    // Writes the controls into the block; answers 1.
    int Save();
    int OnOK();
    int OnAdvanced();
    int OnCancel();

    // The window texts of the two lists.
    CString PrintText() const;
    CString PrinterText() const;

private:
    void FillPrinters(const CString& printerName);

    IUnknown* m_system;
    CPropertiesBlock* m_block;
};

// The work of the EFT debit step's EditProperties. A block that names its "Batch" is not edited
// (E_NOTIMPL, the text unchanged). Otherwise the dialog runs on the block, its user typing the
// block's "Edit.<key>" entries (which are not kept): OK gives the edited text back with *bResult 1
// and S_OK; "Advanced" the same with E_NOTIMPL, so that the caller may go on with its own editor;
// Cancel S_OK with *bResult 0 and the text unchanged; any other end S_FALSE. A value the dialog
// refuses is E_INVALIDARG with the reason in *refusal, and nothing changes.
HRESULT EditEftDebitProperties(IUnknown* system, BSTR* pProperties, VARIANT_BOOL* bResult, std::string* refusal);
