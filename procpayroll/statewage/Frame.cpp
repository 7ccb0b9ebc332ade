#include "procpayroll/statewage/Frame.h"

#include <string>

#include "employee/idl/VoskEmployee.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/Late.h"
#include "procpayroll/statewage/engine.h"

namespace vosk::statewage {

using vosk::procpayroll::Double;
using vosk::procpayroll::Object;
using vosk::procpayroll::Text;
using vosk::procpayroll::Var;

namespace {

// The wage record's getters in the order of DetailMember's indexes.
struct DetailGetter {
    HRESULT (IQWageDetail::*text)(BSTR*) = nullptr;
    HRESULT (IQWageDetail::*number)(double*) = nullptr;
    HRESULT (IQWageDetail::*flag)(LONG*) = nullptr;
    HRESULT (IQWageDetail::*date)(DATE*) = nullptr;
};
#define VOSK_QWD_TEXT(name) {&IQWageDetail::get_##name, nullptr, nullptr, nullptr},
#define VOSK_QWD_NUMBER(name) {nullptr, &IQWageDetail::get_##name, nullptr, nullptr},
#define VOSK_QWD_FLAG(name) {nullptr, nullptr, &IQWageDetail::get_##name, nullptr},
#define VOSK_QWD_DATE(name) {nullptr, nullptr, nullptr, &IQWageDetail::get_##name},
const DetailGetter kDetailGetters[] = {
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
};
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
#undef VOSK_QWD_DATE

void Check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}

// The argument as IDispatch: null for null or an object without it; other failures raise.
IDispatchPtr AsDispatch(IDispatch* p) {
    IDispatchPtr out;
    if (!p) return out;
    HRESULT hr = p->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out));
    if (hr == E_NOINTERFACE) return IDispatchPtr();
    Check(hr);
    return out;
}

// Publishes `text` as the thread's error information and answers hr.
HRESULT Failed(HRESULT hr, const std::string& source, const CString& text) {
    vosk::SetThreadErrorInfo(text.GetString(), source.c_str(), &IID_IQtrWage);
    return hr;
}

// The HRESULT of a COM error, with its error information published again for the caller.
HRESULT Failed(const _com_error& e) {
    IErrorInfo* info = e.ErrorInfo();
    SetErrorInfo(0, info);
    if (info) info->Release();
    return e.Error();
}

}  // namespace

struct WriterCore::Impl final : Outside, Sink {
    explicit Impl(const Layout& l) : layout(l), engine(l, *this, *this) {}
    ~Impl() override {
        if (sink) sink->Release();
        if (progress) progress->Release();
    }

    // Outside
    void Text(Scope scope, int index, std::string& out) override {
        if (scope == Scope::Detail) {
            const DetailGetter& g = kDetailGetters[index];
            if (!detail) _com_issue_error(E_POINTER);
            if (g.text) {
                BSTR b = nullptr;
                Check((detail->*g.text)(&b));
                out += vosk::BstrToAnsi(b);
                SysFreeString(b);
                return;
            }
            _com_issue_error(E_INVALIDARG);
        }
        IDispatch* object = Holder(scope);
        out += vosk::procpayroll::Text(object, OutsideMemberName(scope, index)).GetString();
    }
    double Number(Scope scope, int index) override {
        if (scope == Scope::Detail) {
            const DetailGetter& g = kDetailGetters[index];
            if (!detail) _com_issue_error(E_POINTER);
            if (g.number) {
                double v = 0;
                Check((detail->*g.number)(&v));
                return v;
            }
            if (g.flag) {
                LONG v = 0;
                Check((detail->*g.flag)(&v));
                return v;
            }
            if (g.date) {
                DATE v = 0;
                Check((detail->*g.date)(&v));
                return v;
            }
            _com_issue_error(E_INVALIDARG);
        }
        IDispatch* object = Holder(scope);
        const char* name = OutsideMemberName(scope, index);
        if (scope == Scope::Tax && std::string_view(name) == "Rate")
            return Double(object, name, {_variant_t(periodEnd, VT_DATE)});
        return Double(object, name);
    }
    bool FindPrepItem(const std::string& code) override {
        prepItem = nullptr;
        try {
            IDispatchPtr items = Object(vosk::procpayroll::Use(preparer), "Taxes");
            if (items) prepItem = Object(items, "ItemByKey", {Var(code.c_str())});
        } catch (const _com_error&) {
            prepItem = nullptr;
        }
        return prepItem != nullptr;
    }
    std::string PrepItemValue(int n) override {
        if (!prepItem) return std::string();
        const char* names[] = {"", "StateValue1", "StateValue2", "StateValue3"};
        return vosk::procpayroll::Text(prepItem, names[n]).GetString();
    }
    DATE PeriodEnd() override { return periodEnd; }
    const std::string& TaxCode() override { return taxCode; }
    const std::string& State() override { return stateCode; }
    bool FoundByFallback() override { return byFallback; }

    // Sink
    void Write(const std::string& record, bool endLine) override {
        if (!sink) _com_issue_error(E_POINTER);
        BSTR b = vosk::AllocBstrFromAnsi(record);
        if (!b) _com_issue_error(E_OUTOFMEMORY);
        HRESULT hr = endLine ? sink->WriteRecord(b) : sink->WriteRecordNoEndLine(b);
        SysFreeString(b);
        if (FAILED(hr)) {
            IErrorInfo* info = nullptr;
            if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
            throw _com_error(hr, info);
        }
    }
    void Master(const std::string& line) override {
        if (!sink) _com_issue_error(E_POINTER);
        BSTR b = vosk::AllocBstrFromAnsi(line);
        if (!b) _com_issue_error(E_OUTOFMEMORY);
        HRESULT hr = sink->WriteToMasterTransmittal(b);
        SysFreeString(b);
        Check(hr);
    }
    void Warning(const CString& text) override {
        kvt_bstr_t b(text);
        if (layout.progress) {
            if (!progress) _com_issue_error(E_POINTER);
            Check(progress->AddWarning(b.GetBSTR()));
            return;
        }
        if (!sink) _com_issue_error(E_POINTER);
        Check(sink->ReportWarning(b.GetBSTR()));
    }

    IDispatch* Holder(Scope scope) {
        IDispatchPtr& p = scope == Scope::Company ? company : scope == Scope::Tax ? tax : preparer;
        return vosk::procpayroll::Use(p);
    }

    std::string ProgId() const { return "VoskProcPayroll.QtrWage" + layout.state; }

    // The tax record of `key` in force on the period end: null when the company has none that
    // way; raises the failure of the company's calls.
    IDispatchPtr FindTax(const std::string& key) {
        IDispatchPtr taxes = Object(vosk::procpayroll::Use(company), "Taxes");
        IDispatchPtr item = Object(vosk::procpayroll::Use(taxes), "ItemByKeyDate",
                                   {Var(key.c_str()), _variant_t(periodEnd, VT_DATE)});
        return item;
    }

    const Layout& layout;
    Engine engine;
    IQtrMagMedia* sink = nullptr;
    IKVTProgress* progress = nullptr;
    IDispatchPtr preparer, system, company, tax, prepItem;
    IQWageDetail* detail = nullptr;
    DATE periodEnd = 0;
    std::string taxCode, stateCode;
    bool byFallback = false;
};

WriterCore::WriterCore(const Layout& layout) : state_(std::make_unique<Impl>(layout)) {}
WriterCore::~WriterCore() = default;

HRESULT WriterCore::Make(const char* state, bool progress, std::unique_ptr<WriterCore>* out) {
    const std::string source = std::string("VoskProcPayroll.QtrWage") + state;
    try {
        const Layout& layout = LayoutOf(state);
        if (layout.progress != progress)
            return Failed(E_FAIL, source,
                          CString(("The wage file layout of " + std::string(state) +
                                   (progress ? " does not say progress, as its writer class does."
                                             : " says progress, which its writer class does not answer."))
                                      .c_str()));
        out->reset(new WriterCore(layout));
        return S_OK;
    } catch (const LayoutError& e) {
        return Failed(E_FAIL, source, CString(e.what()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT WriterCore::SupportsErrorInfo(REFIID riid) const {
    if (state_->layout.errorInfoOwn) return riid == IID_IQtrWage ? S_OK : S_FALSE;
    return S_OK;
}

HRESULT WriterCore::PutSink(IDispatch* p) {
    IQtrMagMedia* sink = nullptr;
    if (p) {
        HRESULT hr = p->QueryInterface(IID_IQtrMagMedia, reinterpret_cast<void**>(&sink));
        if (FAILED(hr) && hr != E_NOINTERFACE) return hr;
        if (FAILED(hr)) sink = nullptr;
    }
    if (state_->sink) state_->sink->Release();
    state_->sink = sink;
    return S_OK;
}

HRESULT WriterCore::PutProgress(IDispatch* p) {
    IKVTProgress* progress = nullptr;
    if (p) {
        HRESULT hr = p->QueryInterface(IID_IKVTProgress, reinterpret_cast<void**>(&progress));
        if (FAILED(hr) && hr != E_NOINTERFACE) return hr;
        if (FAILED(hr)) progress = nullptr;
    }
    if (state_->progress) state_->progress->Release();
    state_->progress = progress;
    return S_OK;
}

HRESULT WriterCore::PutPreparer(IDispatch* p) {
    try {
        state_->preparer = AsDispatch(p);
        return S_OK;
    } catch (const _com_error& e) {
        return Failed(e);
    }
}

HRESULT WriterCore::PutPeriodEnd(DATE d) {
    state_->periodEnd = d;
    return S_OK;
}

HRESULT WriterCore::PutTaxCode(BSTR code) {
    state_->taxCode = vosk::BstrToAnsi(code);
    state_->stateCode = state_->taxCode.substr(0, 2);
    return S_OK;
}

namespace {

// Runs one writer call: COM errors leave with their own HRESULT, the engine's with E_FAIL.
template <class F>
HRESULT Guard(const std::string& source, F&& body) {
    try {
        body();
        return S_OK;
    } catch (const _com_error& e) {
        return Failed(e);
    } catch (const WriterError& e) {
        return Failed(E_FAIL, source, CString(e.what()));
    } catch (const LayoutError& e) {
        return Failed(E_FAIL, source, CString(e.what()));
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        return Failed(E_FAIL, source, text);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT WriterCore::FileHeader(IDispatch* system) {
    Impl& s = *state_;
    return Guard(s.ProgId(), [&] {
        s.system = AsDispatch(system);
        vosk::procpayroll::Use(s.preparer);
        s.engine.FileHeader();
    });
}

HRESULT WriterCore::CompanyHeader(IDispatch* company) {
    Impl& s = *state_;
    const std::string source = s.ProgId();
    IDispatchPtr found;
    CString why;
    try {
        s.company = AsDispatch(company);
    } catch (const _com_error& e) {
        return Failed(e);
    }
    if (!s.company) return Failed(E_FAIL, source, CString(("No company was given to the " + s.layout.state + " wage file.").c_str()));
    // The tax record in force on the period end, under the tax code, then under the fallback key.
    std::string keys[2] = {s.taxCode, s.layout.fallback};
    CString code;
    bool byFallback = false;
    for (const std::string& key : keys) {
        if (key.empty()) continue;
        byFallback = &key != &keys[0];
        try {
            found = s.FindTax(key);
            if (found) break;
            why = "it has none";
        } catch (const _com_error& e) {
            why = GetErrorStringFromException(e);
        }
    }
    if (!found) {
        try {
            code = vosk::procpayroll::Text(s.company, "Code");
        } catch (const _com_error&) {
        }
        CString text;
        text.Format("Company %s has no tax record %s in force on %s%s: %s", code.GetString(), s.taxCode.c_str(),
                    COleDateTime(s.periodEnd).Format("%m/%d/%Y").GetString(),
                    s.layout.fallback.empty() ? "" : (" (nor " + s.layout.fallback + ")").c_str(), why.GetString());
        return Failed(E_FAIL, source, text);
    }
    s.tax = found;
    s.byFallback = byFallback;
    return Guard(source, [&] { s.engine.CompanyHeader(); });
}

HRESULT WriterCore::Detail(IDispatch* detail) {
    Impl& s = *state_;
    IQWageDetail* record = nullptr;
    if (detail) {
        HRESULT hr = detail->QueryInterface(IID_IQWageDetail, reinterpret_cast<void**>(&record));
        if (FAILED(hr) && hr != E_NOINTERFACE) return hr;
        if (FAILED(hr)) record = nullptr;
    }
    if (!record) return E_POINTER;
    s.detail = record;
    HRESULT hr = Guard(s.ProgId(), [&] { s.engine.Detail(); });
    s.detail = nullptr;
    record->Release();
    return hr;
}

HRESULT WriterCore::CompanyTrailer() {
    Impl& s = *state_;
    return Guard(s.ProgId(), [&] { s.engine.CompanyTrailer(); });
}

HRESULT WriterCore::FileTrailer() {
    Impl& s = *state_;
    return Guard(s.ProgId(), [&] { s.engine.FileTrailer(); });
}

}  // namespace vosk::statewage
