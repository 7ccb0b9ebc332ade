#include "procpayroll/run/TipAllocation.h"

#include <strings.h>

#include <cstdlib>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"
#include "platform/sql/sql.h"

using namespace vosk::procpayroll;

namespace {

// The procedure's results 0 to 8, and the kind of line each writes.
struct Result {
    const char* text;
    int kind;  // 0 action, 1 warning, 2 error
};
constexpr Result kResults[9] = {
    {"Okay", 0},
    {"No employees found", 0},
    {"No hours found", 0},
    {"The allocation rate is zero", 1},
    {"No trans number for employee", 2},
    {"Company has no tip allocation service", 1},
    {"No gross receipts found", 1},
    {"Shortfall total was zero", 0},
    {"No tip allocation memo code. Setup a company earning code with a type of MemoTipAlloc", 2},
};

thread_local CTipAllocationPropDlg::User t_user;

// A property's text, or `fallback` when the block has none.
CString ValueOr(const CPropertiesBlock& block, const char* key, const char* fallback) {
    CString value = block.GetValue(key);
    return value.IsEmpty() ? CString(fallback) : value;
}

}  // namespace

// ------------------------------------------------------------------------------------- dialog

void CTipAllocationPropDlg::SetUser(User user) {
    t_user = std::move(user);
}

int CTipAllocationPropDlg::DoModal() {
    OnInitDialog();
    int answer = t_user ? t_user(*this) : kOk;
    if (answer == kOk) OnOK();
    return answer;
}

void CTipAllocationPropDlg::OnInitDialog() {
    m_rate = ValueOr(*m_block, "Rate", TipAllocationDefaults::kProposedRate);
    m_recalcVoids = std::atoi(ValueOr(*m_block, "RecalcVoids", TipAllocationDefaults::kRecalcVoids)) != 0;
    m_method = std::atoi(ValueOr(*m_block, "AllocationMethod", TipAllocationDefaults::kAllocationMethod)) != 0 ? 1 : 0;
}

void CTipAllocationPropDlg::OnOK() {
    m_block->SetAt("Rate", m_rate);
    m_block->SetAt("RecalcVoids", m_recalcVoids ? "1" : "0");
    m_block->SetAt("AllocationMethod", m_method != 0 ? "1" : "0");
}

HRESULT CTipAllocation::EditProperties(IUnknown*, BSTR, VARIANT_BOOL, BSTR* pProperties, VARIANT_BOOL* bResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pProperties || !bResult) return E_POINTER;
    try {
        CString text = *pProperties ? CString(vosk::BstrToAnsi(*pProperties).c_str()) : CString();
        CPropertiesBlock block(text, 10, 0, 1);
        // The values a user sets without a screen come as "Edit.<key>" entries (vosk-job --edit):
        // each is put in the box it names before the dialog opens; a key the dialog has no box
        // for is refused and nothing changes.
        for (int i = block.GetCount() - 1; i >= 0; --i) {
            CString key = block.GetKeyAt(i);
            if (key.GetLength() < 5 || strncasecmp(key.GetString(), "Edit.", 5) != 0) continue;
            CString name = key.Mid(5);
            if (name.CompareNoCase("Rate") != 0 && name.CompareNoCase("RecalcVoids") != 0 &&
                name.CompareNoCase("AllocationMethod") != 0)
                return vosk::procpayroll::ProcessorError(E_INVALIDARG, kProgId,
                                                        "The tip allocation properties have no " + name + ".");
            CString value = block.GetValueAt(i);
            block.RemoveKey(key);
            block.SetAt(name, value);
        }
        CTipAllocationPropDlg dialog(&block);
        if (dialog.DoModal() != CTipAllocationPropDlg::kOk) {
            *bResult = 0;
            return S_OK;
        }
        BSTR packed = vosk::AllocBstrFromAnsi(static_cast<const char*>(block.Pack()));
        if (!packed) return E_OUTOFMEMORY;
        SysFreeString(*pProperties);
        *pProperties = packed;
        *bResult = 1;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// --------------------------------------------------------------------------------------- step

CString CTipAllocation::CallText(const CString& calendarId, float rate, int method, int recalcVoids) {
    CString sql;
    sql.Format("{? = call KVT_TipAllocation(%s,%f,%d,%d)}", static_cast<const char*>(AddQuotesAndCleanup(calendarId)),
               static_cast<double>(rate), method, recalcVoids);
    return sql;
}

CString CTipAllocation::ResultLine(long code, int* kind) {
    CString line;
    if (code >= 0 && code <= 8) {
        line.Format("Result Msg: %s", kResults[code].text);
        *kind = kResults[code].kind;
    } else {
        line.Format("Result Value: %d", static_cast<int>(code));
        *kind = 2;
    }
    return line;
}

void CTipAllocation::Run(ProcessorFrame& frame) {
    frame.Start("TipAllocation");
    const CPropertiesBlock& props = frame.Properties();
    CString calendarId = props.GetValue("CalendarId");
    CString level = props.GetValue("Level");
    CString rateText = props.GetValue("Rate");
    float rate = static_cast<float>(std::atof(rateText));
    int recalcVoids = std::atoi(ValueOr(props, "RecalcVoids", TipAllocationDefaults::kRecalcVoids));
    int method = std::atoi(ValueOr(props, "AllocationMethod", TipAllocationDefaults::kAllocationMethod));

    if (level != "Calculated") {
        frame.Action("Manual tip allocation");
        frame.End();
        return;
    }
    frame.Action("Using Calendar ID: " + calendarId);
    frame.Action("Allocation Rate: " + rateText);
    frame.Action(recalcVoids == 1 ? "Recalcing Voids" : "Not Recalcing Voids");
    frame.Action(method == 1 ? "Distributed by Receipts" : "Distributed by Hours");

    auto manager = frame.OpenDatabase();
    CKVTDatabase* db = nullptr;
    try {
        db = manager->GetDatabase();
    } catch (CDBException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
        frame.Fail();
        return;
    }
    // A call that fails answers no value: the result stays -1.
    long code = -1;
    try {
        vosk::sql::BatchResult result = db->Run(CallText(calendarId, rate, method, recalcVoids));
        if (result.returnValue) code = *result.returnValue;
    } catch (CDBException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
    }

    int kind = 0;
    CString line = ResultLine(code, &kind);
    if (kind == 0)
        frame.Action(line);
    else if (kind == 1)
        frame.Warning(line);
    else
        frame.Error(line);
    frame.EndWith(code);
}

VOSK_OBJECT_ROW(CLSID_TipAllocation, CTipAllocation);
