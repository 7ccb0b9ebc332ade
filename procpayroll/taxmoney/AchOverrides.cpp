#include "procpayroll/taxmoney/AchOverrides.h"

#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/script/site.h"
#include "platform/script/vbscript.h"

namespace vosk::procpayroll::taxmoney {

// The Sub names of rows 3 and 4 have no "Sub" ending: setups store their bodies under these names.
const AchOverrideField kAchOverrideFields[kAchOverrideCount] = {
    {"Batch Header / Company Name", "AchTrans.BatchCompanyName", "BatchCompanyNameSub"},
    {"Batch Header / Company ID", "AchTrans.BatchCompanyID", "BatchCompanyIDSub"},
    {"Batch Header / Company Data", "AchTrans.BatchCompanyData", "BatchCompanyDataSub"},
    {"Batch Header / Company Entry Description", "AchTrans.BatchCompanyEntryDescription",
     "BatchCompanyEntryDescription"},
    {"Batch Header / Company Entry Description Date", "AchTrans.BatchCompanyEntryDescriptionDate",
     "BatchCompanyEntryDescriptionDate"},
    {"Detail Record / Individual Name", "AchTrans.DetailIndividualName", "DetailIndividualNameSub"},
    {"Detail Record / Individual ID", "AchTrans.DetailIndividualID", "DetailIndividualIDSub"},
    {"Detail Record / Discretionary", "AchTrans.DetailDiscretionary", "DetailDiscretionarySub"},
};

std::string BuildAchScript(const std::string& setupScript, const std::string& discretionaryScripts,
                           const std::string& baseScript) {
    CPropertiesBlock bodies(discretionaryScripts.c_str(), 10, 0, 1);
    std::string text = setupScript;
    for (const AchOverrideField& field : kAchOverrideFields) {
        text += "\n\nSub ";
        text += field.sub;
        text += " \n";
        text += static_cast<const char*>(bodies.GetValue(field.label));
        text += "\n\nEnd Sub\n";
    }
    text += "\n";
    text += baseScript;
    return text;
}

std::string AchBaseScript() {
    return "' The values of the ACH transfer in hand and the overrides the setup's Subs compute.\n"
           "Class KVTAchTransValues\n"
           "    Public Co, TransCode, ID, Name, Discretionary, EntryDesc, Addendum, ProcessId, AccountID\n"
           "    Public AchMemo, EntryType, CoName, CoEIN, ImmediateDestinationABA, ImmediateDestinationName\n"
           "    Public ImmediateOriginABA, ImmediateOriginName, OriginatingDFI, UseSBFedID, CoNameOnly\n"
           "    Public UseSBNameEachBatch, ForceCompanyIdChar\n"
           "    Public BatchCompanyName, BatchCompanyID, BatchCompanyData, BatchCompanyEntryDescription\n"
           "    Public BatchCompanyEntryDescriptionDate, DetailIndividualName, DetailIndividualID\n"
           "    Public DetailDiscretionary\n"
           "End Class\n"
           "\n"
           "Dim AchTrans\n"
           "Set AchTrans = New KVTAchTransValues\n"
           "\n"
           "Function KVTAchDigits(text)\n"
           "    Dim i, c\n"
           "    KVTAchDigits = \"\"\n"
           "    For i = 1 To Len(text)\n"
           "        c = Mid(text, i, 1)\n"
           "        If c >= \"0\" And c <= \"9\" Then KVTAchDigits = KVTAchDigits & c\n"
           "    Next\n"
           "End Function\n"
           "\n"
           "' The batch's company name and ID as the bureau's options give them.\n"
           "Sub KVTAchCompanyDefaults()\n"
           "    Dim mark\n"
           "    mark = AchTrans.ForceCompanyIdChar & \"\"\n"
           "    If mark = \"\" Then mark = \"1\"\n"
           "    If AchTrans.UseSBFedID = 1 Then\n"
           "        AchTrans.BatchCompanyID = mark & Right(KVTAchDigits(AchTrans.ImmediateOriginABA & \"\"), 9)\n"
           "    Else\n"
           "        AchTrans.BatchCompanyID = mark & KVTAchDigits(AchTrans.CoEIN & \"\")\n"
           "    End If\n"
           "    If AchTrans.UseSBNameEachBatch = 1 Then\n"
           "        AchTrans.BatchCompanyName = UCase(AchTrans.ImmediateOriginName & \"\")\n"
           "    Else\n"
           "        AchTrans.BatchCompanyName = UCase(AchTrans.CoName & \"\")\n"
           "    End If\n"
           "End Sub\n"
           "\n"
           "Sub ClearAchTrans()\n"
           "    Set AchTrans = New KVTAchTransValues\n"
           "End Sub\n"
           "Sub SetCo(v)\n    AchTrans.Co = v\nEnd Sub\n"
           "Sub SetTransCode(v)\n    AchTrans.TransCode = v\nEnd Sub\n"
           "Sub SetID(v)\n    AchTrans.ID = v\nEnd Sub\n"
           "Sub SetName(v)\n    AchTrans.Name = v\nEnd Sub\n"
           "Sub SetDiscretionary(v)\n    AchTrans.Discretionary = v\nEnd Sub\n"
           "Sub SetEntryDesc(v)\n    AchTrans.EntryDesc = v\nEnd Sub\n"
           "Sub SetAddendum(v)\n    AchTrans.Addendum = v\nEnd Sub\n"
           "Sub SetProcessId(v)\n    AchTrans.ProcessId = v\nEnd Sub\n"
           "Sub SetAccountID(v)\n    AchTrans.AccountID = v\nEnd Sub\n"
           "Sub SetAchMemo(v)\n    AchTrans.AchMemo = v\nEnd Sub\n"
           "Sub SetEntryType(v)\n    AchTrans.EntryType = v\nEnd Sub\n"
           "Sub SetCoName(v)\n    AchTrans.CoName = v\n    KVTAchCompanyDefaults\nEnd Sub\n"
           "Sub SetCoEIN(v)\n    AchTrans.CoEIN = v\n    KVTAchCompanyDefaults\nEnd Sub\n"
           "Sub SetImmediateDestinationABA(v)\n    AchTrans.ImmediateDestinationABA = v\nEnd Sub\n"
           "Sub SetImmediateDestinationName(v)\n    AchTrans.ImmediateDestinationName = v\nEnd Sub\n"
           "Sub SetImmediateOriginABA(v)\n    AchTrans.ImmediateOriginABA = v\nEnd Sub\n"
           "Sub SetImmediateOriginName(v)\n    AchTrans.ImmediateOriginName = v\nEnd Sub\n"
           "Sub SetOriginatingDFI(v)\n    AchTrans.OriginatingDFI = v\nEnd Sub\n"
           "Sub SetUseSBFedID(v)\n    AchTrans.UseSBFedID = v\n    KVTAchCompanyDefaults\nEnd Sub\n"
           "Sub SetCoNameOnly(v)\n    AchTrans.CoNameOnly = v\nEnd Sub\n"
           "Sub SetUseSBNameEachBatch(v)\n    AchTrans.UseSBNameEachBatch = v\n    KVTAchCompanyDefaults\nEnd Sub\n"
           "Sub SetForceCompanyIdChar(v)\n    AchTrans.ForceCompanyIdChar = v\n    KVTAchCompanyDefaults\nEnd Sub\n";
}

namespace {

// The site of the engine: keeps the last script error's texts.
class AchScriptSite final : public vosk::script::ErrorKeepingSite {};

class VBScriptAchRunner final : public AchScriptRunner {
public:
    explicit VBScriptAchRunner(IActiveScript* engine) : engine_(engine) {}
    ~VBScriptAchRunner() override { Close(); }

    void Initialise() override {
        Check(engine_ ? engine_->SetScriptSite(&site_) : E_UNEXPECTED, "The script engine could not be started.");
        IActiveScriptParse* parse = Parser();
        HRESULT hr = parse->InitNew();
        parse->Release();
        Check(hr, "The script engine could not be started.");
    }

    void Load(const std::string& text) override {
        BSTR code = vosk::AllocBstrFromAnsi(text);
        IActiveScriptParse* parse = Parser();
        EXCEPINFO ei{};
        site_.failed = false;
        HRESULT hr = parse->ParseScriptText(code, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &ei);
        parse->Release();
        SysFreeString(code);
        Free(ei);
        Check(hr, "The script could not be loaded.");
        Check(engine_->SetScriptState(SCRIPTSTATE_CONNECTED), "The script could not be started.");
        if (dispatch_) dispatch_->Release();
        dispatch_ = nullptr;
        Check(engine_->GetScriptDispatch(nullptr, &dispatch_), "The script could not be started.");
    }

    void Run(const std::string& sub) override { Call(sub, nullptr); }
    void RunText(const std::string& sub, const std::string& value) override {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = vosk::AllocBstrFromAnsi(value);
        Call(sub, &arg);
    }
    void RunLong(const std::string& sub, long value) override {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = static_cast<LONG>(value);
        Call(sub, &arg);
    }
    void RunFlag(const std::string& sub, long value) override { RunLong(sub, value); }

    std::string Evaluate(const std::string& expression) override {
        if (!engine_) Fail("The script engine is shut down.");
        BSTR code = vosk::AllocBstrFromAnsi(expression);
        IActiveScriptParse* parse = Parser();
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO ei{};
        site_.failed = false;
        HRESULT hr = parse->ParseScriptText(code, nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &result,
                                            &ei);
        parse->Release();
        SysFreeString(code);
        Free(ei);
        if (FAILED(hr) || site_.failed) {
            VariantClear(&result);
            Check(FAILED(hr) ? hr : E_FAIL, "The expression could not be evaluated.");
        }
        std::string value;
        if (result.vt != VT_EMPTY && result.vt != VT_NULL) {
            VARIANT text;
            VariantInit(&text);
            hr = VariantChangeType(&text, &result, 0, VT_BSTR);
            VariantClear(&result);
            if (FAILED(hr)) Fail(expression + " does not give a text.");
            value = vosk::BstrToAnsi(text.bstrVal);
            VariantClear(&text);
        }
        return value;
    }

    std::string ErrorDescription() override { return site_.description; }
    std::string ErrorText() override { return site_.place; }

    void Shutdown() override {
        if (!engine_) Fail("The script engine is shut down.");
        HRESULT hr = engine_->Close();
        Close();
        if (FAILED(hr)) Fail("The script engine did not close.");
    }

private:
    void Close() {
        if (dispatch_) dispatch_->Release();
        dispatch_ = nullptr;
        if (engine_) {
            engine_->Close();
            engine_->Release();
        }
        engine_ = nullptr;
    }
    IActiveScriptParse* Parser() {
        IActiveScriptParse* parse = nullptr;
        if (!engine_ || FAILED(engine_->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse))))
            Fail("The script engine could not be started.");
        return parse;
    }
    static void Free(EXCEPINFO& ei) {
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
    }
    [[noreturn]] void Fail(const std::string& description) {
        site_.description = description;
        site_.place.clear();
        throw AchScriptError(description);
    }
    void Check(HRESULT hr, const char* fallback) {
        if (SUCCEEDED(hr) && !site_.failed) return;
        site_.failed = false;
        if (site_.description.empty()) site_.description = fallback;
        throw AchScriptError(site_.description);
    }
    void Call(const std::string& sub, VARIANT* arg) {
        struct Cleared {
            VARIANT* v;
            ~Cleared() {
                if (v) VariantClear(v);
            }
        } cleared{arg};
        if (!dispatch_) Fail("No script is loaded.");
        BSTR name = vosk::AllocBstrFromAnsi(sub);
        LPOLESTR member = name;
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, &member, 1, 0, &id);
        SysFreeString(name);
        if (FAILED(hr)) Fail("The script has no procedure " + sub + ".");
        DISPPARAMS params{arg, nullptr, arg ? 1u : 0u, 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO ei{};
        UINT argErr = 0;
        site_.failed = false;
        site_.description.clear();
        hr = dispatch_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &ei, &argErr);
        VariantClear(&result);  // the value of a Sub is not read
        if ((FAILED(hr) || site_.failed) && !site_.failed && ei.bstrDescription)
            site_.description = vosk::BstrToAnsi(ei.bstrDescription);
        Free(ei);
        Check(hr, "The procedure failed.");
    }

    IActiveScript* engine_ = nullptr;
    IDispatch* dispatch_ = nullptr;
    AchScriptSite site_;
};

}  // namespace

std::unique_ptr<AchScriptRunner> MakeVBScriptAchRunner() {
    IActiveScript* engine = nullptr;
    if (FAILED(vosk::script::CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine))) || !engine)
        return nullptr;
    // A script's call may run at most five minutes, as the company's scripts may.
    vosk::script::SetTimeLimit(engine, 300u * 1000u);
    return std::make_unique<VBScriptAchRunner>(engine);
}

}  // namespace vosk::procpayroll::taxmoney
