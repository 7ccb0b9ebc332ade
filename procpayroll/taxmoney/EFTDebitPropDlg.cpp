#include "procpayroll/taxmoney/EFTDebitPropDlg.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "employee/idl/VoskEmployee.h"
#include "outside/kvtmisc/text.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"

namespace {

thread_local CEFTDebitPropDlg::User t_user;

// The default user: types the edits given, in order, and presses OK.
int TypeTheEdits(CEFTDebitPropDlg& dialog) {
    for (const auto& [key, value] : dialog.m_edits) dialog.Apply(key, value);
    return CEFTDebitPropDlg::kOk;
}

void CheckDigits(const char* box, const CString& text, int limit) {
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] < '0' || text[i] > '9')
            throw std::invalid_argument(std::string(box) + " takes digits only, not \"" + text.GetString() + "\".");
    if (text.GetLength() > limit)
        throw std::invalid_argument(std::string(box) + " takes at most " + std::to_string(limit) + " digits, not \"" +
                                    text.GetString() + "\".");
}

CString Cell(SAFEARRAY* rows, LONG row, LONG column) {
    LONG index[2] = {row, column};
    _variant_t cell;
    if (FAILED(SafeArrayGetElement(rows, index, &cell))) return CString();
    _variant_t text;
    if (cell.vt == VT_EMPTY || cell.vt == VT_NULL || FAILED(VariantChangeType(&text, &cell, 0, VT_BSTR)) ||
        !text.bstrVal)
        return CString();
    return CString(vosk::BstrToAnsi(text.bstrVal).c_str());
}

}  // namespace

void CEFTDebitPropDlg::SetUser(User user) { t_user = std::move(user); }

CEFTDebitPropDlg::CEFTDebitPropDlg(IUnknown* system, CPropertiesBlock* block) : m_system(system), m_block(block) {
    if (m_system) m_system->AddRef();
}

CEFTDebitPropDlg::~CEFTDebitPropDlg() {
    if (m_system) m_system->Release();
}

int CEFTDebitPropDlg::DoModal() {
    OnInitDialog();
    const int pressed = t_user ? t_user(*this) : TypeTheEdits(*this);
    switch (pressed) {
        case kOk:
            return OnOK();
        case kAdvanced:
            return OnAdvanced();
        case kCancel:
            return OnCancel();
        default:
            return pressed;
    }
}

bool CEFTDebitPropDlg::OnInitDialog() {
    m_batchFilerId = m_block->GetValue("BatchFilerId");
    m_fileSequence = m_block->GetValue("FileSequenceNumber");
    m_pin = m_block->GetValue("MasterInquiryPin");
    const CString printerName = m_block->GetValue("ReportPrinterName");
    m_printIndex = m_block->GetValueBool("PrintReport") ? 1 : 0;
    FillPrinters(printerName);
    return true;
}

// The system's printers (their codes are the fifth column of EnumerateChildren's rows); the one
// whose code is the job's printer, letter case ignored, is selected.
void CEFTDebitPropDlg::FillPrinters(const CString& printerName) {
    IKVTEntity* system = nullptr;
    _variant_t rows;
    HRESULT hr = m_system ? m_system->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&system)) : E_POINTER;
    if (SUCCEEDED(hr)) {
        hr = system->EnumerateChildren(_bstr_t("VoskSystem.SPrinter"), _bstr_t(""), _bstr_t(""),
                                       _bstr_t("printerCode,description,physicalPrinter"), 0, _bstr_t(""), 0, &rows);
        system->Release();
    }
    if (FAILED(hr) || !(rows.vt & VT_ARRAY) || !rows.parray || SafeArrayGetDim(rows.parray) != 2) {
        m_messages.push_back(kNoPrinters);
        std::fputs(kNoPrinters, stderr);
        return;
    }
    LONG last = -1;
    SafeArrayGetUBound(rows.parray, 1, &last);
    if (last < 0) return;
    m_printers.clear();
    m_printerIndex = -1;
    for (LONG r = 0; r <= last; ++r) {
        CString code = Cell(rows.parray, r, 4);
        // A query that finds no printer answers one row of empty cells: no printer.
        if (code.IsEmpty()) continue;
        m_printers.push_back(code);
        if (code.CompareNoCase(printerName) == 0) m_printerIndex = static_cast<int>(m_printers.size()) - 1;
    }
}

void CEFTDebitPropDlg::TypeBatchFilerId(const CString& text) {
    CheckDigits("The batch filer ID", text, kFilerIdChars);
    m_batchFilerId = text;
    OnKillFocusBatchFilerId();
}

void CEFTDebitPropDlg::TypePin(const CString& text) {
    CheckDigits("The master inquiry PIN", text, kPinChars);
    m_pin = text;
    OnKillFocusPin();
}

void CEFTDebitPropDlg::TypeFileSequence(const CString& text) {
    CheckDigits("The file sequence number", text, kSequenceChars);
    m_fileSequence = text;
    OnKillFocusFileSequence();
}

void CEFTDebitPropDlg::ChoosePrint(const CString& text) {
    if (text.CompareNoCase("No") == 0)
        m_printIndex = 0;
    else if (text.CompareNoCase("Yes") == 0)
        m_printIndex = 1;
    else
        throw std::invalid_argument(std::string("Print EFT Debit Report? takes Yes or No, not \"") + text.GetString() +
                                    "\".");
}

void CEFTDebitPropDlg::ChoosePrinter(const CString& code) {
    for (std::size_t i = 0; i < m_printers.size(); ++i)
        if (m_printers[i].CompareNoCase(code) == 0) {
            m_printerIndex = static_cast<int>(i);
            return;
        }
    throw std::invalid_argument(std::string("The printer \"") + code.GetString() +
                                "\" is not one of the system's printers.");
}

void CEFTDebitPropDlg::Apply(const CString& key, const CString& value) {
    if (key.CompareNoCase("BatchFilerId") == 0)
        TypeBatchFilerId(value);
    else if (key.CompareNoCase("MasterInquiryPin") == 0)
        TypePin(value);
    else if (key.CompareNoCase("FileSequenceNumber") == 0)
        TypeFileSequence(value);
    else if (key.CompareNoCase("PrintReport") == 0)
        ChoosePrint(value == "1" ? CString("Yes") : value == "0" ? CString("No") : value);
    else if (key.CompareNoCase("ReportPrinterName") == 0)
        ChoosePrinter(value);
    else
        throw std::invalid_argument(std::string("The EFT debit properties have no ") + key.GetString() + ".");
}

// Leaving an edit box saves the controls, fills the box with zeros on the left and shows it.
void CEFTDebitPropDlg::OnKillFocusBatchFilerId() {
    Save();
    PadL(m_batchFilerId, kFilerIdChars, '0');
}

void CEFTDebitPropDlg::OnKillFocusPin() {
    Save();
    PadL(m_pin, kPinChars, '0');
}

void CEFTDebitPropDlg::OnKillFocusFileSequence() {
    Save();
    if (std::atoi(m_fileSequence) == 0) m_fileSequence = "001";
    PadL(m_fileSequence, kSequenceChars, '0');
}

CString CEFTDebitPropDlg::PrintText() const { return m_printIndex == 0 ? "No" : m_printIndex == 1 ? "Yes" : ""; }

CString CEFTDebitPropDlg::PrinterText() const {
    return m_printerIndex >= 0 && m_printerIndex < static_cast<int>(m_printers.size()) ? m_printers[m_printerIndex]
                                                                                        : CString();
}

int CEFTDebitPropDlg::Save() {
    const int print = PrintText().CompareNoCase("Yes") == 0 ? 1 : 0;
    m_block->SetAt("BatchFilerId", m_batchFilerId);
    m_block->SetAt("MasterInquiryPin", m_pin);
    m_block->SetAt("FileSequenceNumber", m_fileSequence);
    m_block->SetAt("ReportPrinterName", PrinterText());
    m_block->SetAtBool("PrintReport", print);
    return 1;
}

int CEFTDebitPropDlg::OnOK() { return Save() == 1 ? kOk : kCancel; }

int CEFTDebitPropDlg::OnAdvanced() { return Save() == 1 ? kAdvanced : kCancel; }

int CEFTDebitPropDlg::OnCancel() { return kCancel; }

HRESULT EditEftDebitProperties(IUnknown* system, BSTR* pProperties, VARIANT_BOOL* bResult, std::string* refusal) {
    if (!pProperties || !bResult) return E_POINTER;
    *bResult = 0;
    try {
        CString text = *pProperties ? CString(vosk::BstrToAnsi(*pProperties).c_str()) : CString();
        CPropertiesBlock block(text, 10, 0, 1);
        if (!block.GetValue("Batch").IsEmpty()) return E_NOTIMPL;
        CEFTDebitPropDlg dialog(system, &block);
        for (int i = 0; i < block.GetCount();) {
            CString key = block.GetKeyAt(i);
            if (key.GetLength() > 5 && strncasecmp(key.GetString(), "Edit.", 5) == 0) {
                dialog.m_edits.emplace_back(key.Mid(5), block.GetValueAt(i));
                block.RemoveKey(key);
            } else {
                ++i;
            }
        }
        int answer = 0;
        try {
            answer = dialog.DoModal();
        } catch (const std::invalid_argument& e) {
            if (refusal) *refusal = e.what();
            return E_INVALIDARG;
        }
        if (answer == CEFTDebitPropDlg::kCancel) return S_OK;
        if (answer != CEFTDebitPropDlg::kOk && answer != CEFTDebitPropDlg::kAdvanced) return S_FALSE;
        BSTR packed = vosk::AllocBstrFromAnsi(static_cast<const char*>(block.Pack()));
        if (!packed) return E_OUTOFMEMORY;
        SysFreeString(*pProperties);
        *pProperties = packed;
        *bResult = 1;
        return answer == CEFTDebitPropDlg::kOk ? S_OK : E_NOTIMPL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
