// Scripts taking part in single lines: the calculation code of the record behind a line just
// posted ("S_" codes run by the company's script runner, other codes by the paycheck script's
// "PaycheckCalculator_ExtendDetail"), and an insurance plan's script expression turned into a
// deduction line.
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLines.h"
#include "outside/kvtmisc/numbers.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;

namespace {

_variant_t Object(IUnknown* object) {
    _com_ptr_t<IDispatch> dispatch = QueryAs<IDispatch>(object, IID_IDispatch);
    return _variant_t(static_cast<IDispatch*>(dispatch.GetInterfacePtr()));
}

// The script expression's value as `host` evaluates it; raises the host's failure.
_variant_t Evaluate(IDispatch* host, const CString& expression) {
    OLECHAR* name = const_cast<OLECHAR*>(u"EvalFn");
    DISPID id = DISPID_UNKNOWN;
    links::Check(host->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    _variant_t result;
    _bstr_t text(expression.GetString());
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = text.GetBSTR();
    args[1].vt = VT_BYREF | VT_VARIANT;
    args[1].pvarVal = &result;
    links::Check(links::LateInvoke(host, id, DISPATCH_METHOD, args, 2, nullptr));
    return result;
}

}  // namespace

bool CEPaycheck::ScriptAmount(const VARIANT& value, double* amount) {
    switch (value.vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL: {
        VARIANT number;
        VariantInit(&number);
        if (FAILED(VariantChangeType(&number, &value, 0, VT_R8))) return false;
        *amount = number.dblVal;
        return true;
    }
    default:
        // Texts, empty and null values, booleans, dates, objects and errors are no amount.
        return false;
    }
}

HRESULT CEPaycheck::EvaluateScriptCalcCode(IKVTEPaycheckDetail* line, const CString& code, IKVTEntity* record) {
    if (code.IsEmpty()) return S_OK;
    if (code.Left(2) == "S_") {
        EntityPtr system = GetSystem();
        EntityPtr company = GetCompany();
        EntityPtr employee = GetEmployee();
        PaycheckPtr self = GetPaycheckPtr();
        _com_ptr_t<IDispatch> runner = GetScriptRunner();
        links::LateCall(runner, "RunCalcCode",
                        {_variant_t(_bstr_t(code.GetString())), Object(system), Object(company), Object(employee),
                         Object(self), Object(line), Object(record)});
        return S_OK;
    }
    if (!line) return S_OK;
    // The script reaches the line by its position in the paycheck's lines.
    CollectionPtr details = GetDetailItems();
    _com_ptr_t<IUnknown> wanted = QueryAs<IUnknown>(line, IID_IUnknown);
    LONG index = -1;
    LONG count = 0;
    links::Check(details->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* raw = nullptr;
        links::Check(details->get_ItemByIx(i, &raw));
        _com_ptr_t<IUnknown> item = QueryAs<IUnknown>(EntityPtr(raw, false), IID_IUnknown);
        if (item && item == wanted) {
            index = i;
            break;
        }
    }
    if (index == -1 || !m_pScriptContext) return S_OK;
    _com_ptr_t<IDispatch> script = m_pScriptContext->GetScript();
    if (!script) return S_OK;
    double hours = 0, rate = 0, amount = 0;
    links::Check(line->get_hours(&hours));
    links::Check(line->get_rate(&rate));
    links::Check(line->get_amount(&amount));
    links::LateCall(script, "CallCalc",
                    {_variant_t(_bstr_t(code.GetString())), _variant_t(static_cast<LONG>(index)),
                     lines::Det(line).ToVariant(), lines::Code(line).ToVariant(), _variant_t(hours), _variant_t(rate),
                     _variant_t(amount)});
    return S_OK;
}

HRESULT CEPaycheck::EvaluateScriptFunction(IKVTEntity* employee, IKVTEntity* plan, const CString& expression,
                                           const CString& code, const CString& text, IKVTEntity* record) {
    (void)employee, (void)text, (void)record;
    if (!m_pScriptContext) return S_OK;
    _com_ptr_t<IDispatch> script = m_pScriptContext->GetScript();
    if (!script) return S_OK;
    _variant_t result = Evaluate(script, expression);
    double amount = 0.0;
    if (!ScriptAmount(result, &amount) || amount == 0.0) return S_OK;
    amount = ::round(amount, 2);

    LONG index = -1;
    HRESULT hr = GetPaycheckPtr()->AddTransaction(_bstr_t("D"), _bstr_t(code.GetString()), 0.0, amount, &index);
    if (FAILED(hr)) _com_issue_errorex(hr, static_cast<IKVTEPaycheck*>(this), IID_IKVTEPaycheck);
    DetailPtr line = lines::At(GetDetailItems(), index);
    CString planText = plan ? lines::RecordText(plan, "ScriptFunction") : CString();
    links::Check(line->put_Comment(_bstr_t(planText.GetString())));
    links::Check(line->put_TransType(_bstr_t("I")));
    return S_OK;
}
