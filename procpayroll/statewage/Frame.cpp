#include "procpayroll/statewage/Frame.h"

#include <map>
#include <string>

#include "employee/idl/VoskEmployee.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/textfold.h"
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

    // Outside. Every text read from a record goes through the files' one text fold: a letter with
    // marks in its plain letters, a line break or another control character left out, whatever
    // wrote the record, so no stored text can split a record or shift a field.
    void Text(Scope scope, int index, std::string& out) override {
        if (scope == Scope::Detail) {
            const DetailGetter& g = kDetailGetters[index];
            if (!detail) _com_issue_error(E_POINTER);
            if (g.text) {
                BSTR b = nullptr;
                Check((detail->*g.text)(&b));
                out += vosk::FoldFileText(vosk::BstrToAnsi(b));
                SysFreeString(b);
                return;
            }
            _com_issue_error(E_INVALIDARG);
        }
        IDispatch* object = Holder(scope);
        out += vosk::FoldFileText(vosk::procpayroll::Text(object, OutsideMemberName(scope, index)).GetString());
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
        return vosk::FoldFileText(vosk::procpayroll::Text(prepItem, names[n]).GetString());
    }
    DATE PeriodEnd() override { return periodEnd; }
    const std::string& TaxCode() override { return taxCode; }
    const std::string& State() override { return stateCode; }
    bool FoundByFallback() override { return byFallback; }
    // Looked up once a company: a second record's rate serves the company's whole trailer.
    double OtherRate(const std::string& key) override {
        auto known = otherRates.find(key);
        if (known != otherRates.end()) return known->second;
        double rate = 0;
        try {
            IDispatchPtr item = FindTax(key);
            if (item) rate = Double(item, "Rate", {_variant_t(periodEnd, VT_DATE)});
        } catch (const _com_error&) {
            rate = 0;
        }
        otherRates.emplace(key, rate);
        return rate;
    }
    bool HasTax(const std::string& key) override {
        auto known = otherFound.find(key);
        if (known != otherFound.end()) return known->second;
        bool found = false;
        try {
            found = FindTax(key) != nullptr;
        } catch (const _com_error&) {
            found = false;
        }
        return otherFound.emplace(key, found).first->second;
    }
    double Liabilities(const std::string& code, const std::string& type) override {
        double sum = 0;
        for (const ListItem& item : LiabilityItems(code, type)) sum += item.amount;
        return sum;
    }
    // Read once a company, as the rates are.
    const std::vector<ListItem>& LiabilityItems(const std::string& code, const std::string& type) override {
        auto known = liabilities.find(code + "\t" + type);
        if (known != liabilities.end()) return known->second;
        CString filter = "co = " + AddQuotesAndCleanup(vosk::procpayroll::Text(vosk::procpayroll::Use(company), "Code")) +
                         " and tcode = " + AddQuotesAndCleanup(code.c_str()) + " and TransType = " + AddQuotesAndCleanup(type.c_str());
        const DATE first = FirstDayInQuarter(COleDateTime(periodEnd)).m_dt;
        IDispatchPtr list = Object(vosk::procpayroll::Use(system), "TaxLiabilities",
                                   {_variant_t(first, VT_DATE), _variant_t(periodEnd, VT_DATE), Var(filter), _variant_t(0L)});
        std::vector<ListItem> items;
        const LONG count = vosk::procpayroll::Long(vosk::procpayroll::Use(list), "Count");
        for (LONG i = 0; i < count; ++i) {
            IDispatchPtr item = Object(list, "ItemByIx", {_variant_t(i)});
            ListItem one;
            one.amount = Double(vosk::procpayroll::Use(item), "Amount");
            one.date = Double(item, "LiabilityDate");
            items.push_back(one);
        }
        return liabilities.emplace(code + "\t" + type, std::move(items)).first->second;
    }
    // Read once a company, as the rates are.
    std::string OtherTaxText(const std::string& key, int index) override {
        const std::string name = key + "\t" + OutsideMemberName(Scope::Tax, index);
        auto known = otherTexts.find(name);
        if (known != otherTexts.end()) return known->second;
        std::string text;
        try {
            IDispatchPtr item = FindTax(key);
            if (item) text = vosk::FoldFileText(vosk::procpayroll::Text(item, OutsideMemberName(Scope::Tax, index)).GetString());
        } catch (const _com_error&) {
            text.clear();
        }
        return otherTexts.emplace(name, text).first->second;
    }
    // Run once a company; a procedure that fails is the company's warning, and answers no row.
    std::string ProcedureValue(const std::string& procedure, const std::string& key) override {
        auto known = procedureRows.find(procedure);
        if (known == procedureRows.end()) known = procedureRows.emplace(procedure, RunProcedure(procedure)).first;
        auto row = known->second.find(key);
        return row == known->second.end() ? std::string() : row->second;
    }
    std::map<std::string, std::string> RunProcedure(const std::string& procedure) {
        std::map<std::string, std::string> rows;
        CString code, why;
        try {
            code = vosk::procpayroll::Text(vosk::procpayroll::Use(company), "Code");
            IDispatchPtr user = Object(vosk::procpayroll::Use(system), "User");
            CKVTDatabaseConnectionManager connection(vosk::procpayroll::Text(system, "DSN"),
                                                     vosk::procpayroll::Text(vosk::procpayroll::Use(user), "Text"));
            CKVTRecordset rs(connection.GetDatabase());
            CString sql;
            sql.Format("{call %s(%s, %s, %s)}", procedure.c_str(),
                       QuotedSQLDateFormat(FirstDayInQuarter(COleDateTime(periodEnd))).GetString(),
                       QuotedSQLDateFormat(COleDateTime(periodEnd)).GetString(), AddQuotesAndCleanup(code).GetString());
            rs.Open(sql);
            for (; !rs.IsEOF(); rs.MoveNext()) {
                CString ssn, value;
                rs.GetFieldValue(0, ssn);
                rs.GetFieldValue(1, value);
                std::string digits;
                for (char c : std::string(ssn.GetString()))
                    if (c >= '0' && c <= '9') digits += c;
                rows[digits] = value.GetString();  // a key that repeats keeps its last row
            }
            rs.Close();
            return rows;
        } catch (const _com_error& e) {
            why = GetErrorStringFromException(e);
        } catch (CException* e) {
            why = GetErrorStringFromException(e);
            e->Delete();
        }
        CString text;
        text.Format("Company %s: %s could not be run: %s; its employees are written without its values.", code.GetString(),
                    procedure.c_str(), why.GetString());
        Warning(text);
        return {};
    }
    // The folder of the role itself (a new temporary file is the "Temp" role's Path).
    std::string FolderPath(const std::string& role) override {
        IDispatchPtr folders = Object(vosk::procpayroll::Use(system), "FileLocations");
        IDispatchPtr folder = Object(vosk::procpayroll::Use(folders), "ItemByKey", {Var(role.c_str())});
        std::string path = vosk::procpayroll::Text(vosk::procpayroll::Use(folder), "Folder").GetString();
        if (!path.empty() && path.back() != '/') path += '/';
        return path;
    }
    double EmployeeQtd(const std::string& type, const std::string& code) override {
        try {
            IDispatchPtr totals = Employee() ? Object(employee, "QTD", {_variant_t(periodEnd, VT_DATE)}) : nullptr;
            IDispatchPtr item = totals ? Object(totals, "ItemByKey2", {Var(type.c_str()), Var(code.c_str())}) : nullptr;
            return item ? Double(item, "amount") : 0;
        } catch (const _com_error&) {
            return 0;
        }
    }
    double EmployeeTaxFlat(const std::string& code) override {
        try {
            IDispatchPtr taxes = Employee() ? Object(employee, "Taxes") : nullptr;
            IDispatchPtr tax = taxes ? Object(taxes, "ItemByKey", {Var(code.c_str())}) : nullptr;
            IDispatchPtr table = tax ? Object(tax, "TaxTable", {_variant_t(periodEnd, VT_DATE)}) : nullptr;
            return table ? ::round(Double(table, "FlatAmount"), 2) : 0;
        } catch (const _com_error&) {
            return 0;
        }
    }
    // The employee of the wage record being written, found once by its SSN as the record holds
    // it; null when the company has none by that SSN.
    IDispatch* Employee() {
        if (!employeeSought) {
            employeeSought = true;
            try {
                BSTR b = nullptr;
                Check(detail ? detail->get_ssn(&b) : E_POINTER);
                std::string ssn = vosk::BstrToAnsi(b);
                SysFreeString(b);
                employee = Object(vosk::procpayroll::Use(company), "EmployeeBySSN", {Var(ssn.c_str())});
            } catch (const _com_error&) {
                employee = nullptr;
            }
        }
        return employee.GetInterfacePtr();
    }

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
    IDispatchPtr preparer, system, company, tax, prepItem, employee;
    bool employeeSought = false;
    std::map<std::string, double> otherRates;
    std::map<std::string, bool> otherFound;
    std::map<std::string, std::string> otherTexts;
    std::map<std::string, std::vector<ListItem>> liabilities;
    std::map<std::string, std::map<std::string, std::string>> procedureRows;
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
    s.otherRates.clear();
    s.otherFound.clear();
    s.liabilities.clear();
    s.procedureRows.clear();
    s.otherTexts.clear();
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
    s.employee = nullptr;
    s.employeeSought = false;
    HRESULT hr = Guard(s.ProgId(), [&] { s.engine.Detail(); });
    s.detail = nullptr;
    s.employee = nullptr;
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
