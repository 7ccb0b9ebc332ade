// The state writers' world: the registered servers over the home's database with the statewage
// fixture (tests/fixtures/statewage: companies, tax records, the preparer), the employees' wage
// records of employees.tsv, a sink that writes what the driver writes (Windows-1252, every line
// and every line feed inside a record ending CR LF), and a run of one writer in the driver's order.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/jobs/progress.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "procpayroll/idl/VoskProcPayroll.h"

namespace vosk::test::statewage {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One employee's wage record, by the property names of IQWageDetail.
struct Employee {
    std::vector<std::pair<std::string, std::string>> values;
    std::string Get(const std::string& name) const {
        for (auto& [k, v] : values)
            if (k == name) return v;
        return std::string();
    }
    void Set(const std::string& name, const std::string& value) {
        for (auto& [k, v] : values)
            if (k == name) {
                v = value;
                return;
            }
        values.emplace_back(name, value);
    }
};

inline std::vector<Employee> LoadEmployees(const std::string& path) {
    std::vector<Employee> out;
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> header;
    auto split = [](const std::string& s) {
        std::vector<std::string> cols;
        size_t at = 0;
        for (;;) {
            size_t tab = s.find('\t', at);
            cols.push_back(s.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        return cols;
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (header.empty()) {
            header = split(line);
            continue;
        }
        std::vector<std::string> cols = split(line);
        Employee e;
        for (size_t i = 0; i < header.size(); ++i) e.values.emplace_back(header[i], i < cols.size() ? cols[i] : "");
        out.push_back(e);
    }
    return out;
}

// A date "yyyy-mm-dd" as a DATE (0 for an empty text).
inline DATE DateOf(const std::string& text) {
    if (text.empty()) return 0;
    int y = 0, m = 0, d = 0;
    std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d);
    // Days from 1899-12-30 (the civil-from-days algorithm).
    auto days = [](int y, int m, int d) {
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<int>(doe);
    };
    return days(y, m, d) - days(1899, 12, 30);
}

// A new wage record ("VoskProcPayroll.QWageDetail") filled from the employee; "*" in state is
// `state`.
inline IQWageDetail* MakeDetail(const Employee& e, const std::string& state) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(u"VoskProcPayroll.QWageDetail", &clsid))) return nullptr;
    IQWageDetail* d = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IQWageDetail, reinterpret_cast<void**>(&d)))) return nullptr;
    for (auto& [name, value] : e.values) {
        std::string v = name == "state" && value == "*" ? state : value;
        kvt_bstr_t b(v.c_str());
#define VOSK_QWD_TEXT(n) \
    if (name == #n) d->put_##n(b.GetBSTR());
#define VOSK_QWD_NUMBER(n) \
    if (name == #n) d->put_##n(std::atof(v.c_str()));
#define VOSK_QWD_FLAG(n) \
    if (name == #n) d->put_##n(std::atoi(v.c_str()));
#define VOSK_QWD_DATE(n) \
    if (name == #n) d->put_##n(DateOf(v));
#include "procpayroll/quarterly/wagefile/WageDetailFields.inc"
#undef VOSK_QWD_TEXT
#undef VOSK_QWD_NUMBER
#undef VOSK_QWD_FLAG
#undef VOSK_QWD_DATE
    }
    return d;
}

// The driver's side of the writer: the data file's bytes as the driver writes them, the calls,
// the warnings and the master transmittal's lines.
class Sink final : public IQtrMagMedia {
public:
    std::string bytes;
    int writes = 0;
    std::vector<std::string> warnings, master;
    bool noProgress = false;  // ReportWarning fails as the driver's does without a progress object

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKVTProcessor || riid == IID_IQtrMagMedia) {
            *ppv = static_cast<IQtrMagMedia*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT Process(IUnknown*, IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT EditProperties(IUnknown*, BSTR, VARIANT_BOOL, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }

    HRESULT WriteRecord(BSTR record) override { return Put(record, true); }
    HRESULT WriteRecordNoEndLine(BSTR record) override { return Put(record, false); }
    HRESULT WriteToMasterTransmittal(BSTR text) override {
        master.push_back(vosk::BstrToAnsi(text));
        return S_OK;
    }
    HRESULT ReportWarning(BSTR text) override {
        if (noProgress) return E_POINTER;
        warnings.push_back(vosk::BstrToAnsi(text));
        return S_OK;
    }

    // The file's lines, without their CR LF.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < bytes.size()) {
            size_t end = bytes.find("\r\n", at);
            if (end == std::string::npos) {
                lines.push_back(bytes.substr(at));
                break;
            }
            lines.push_back(bytes.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

private:
    HRESULT Put(BSTR record, bool endLine) {
        ++writes;
        for (char c : vosk::BstrToAnsi(record)) {
            if (c == '\n') bytes += '\r';
            bytes += c;
        }
        if (endLine) bytes += "\r\n";
        return S_OK;
    }
    ULONG refs_ = 1;
};

inline IQtrWage* CreateWriter(const std::string& state, HRESULT* hr = nullptr) {
    CLSID clsid{};
    std::u16string name = vosk::AnsiToUtf16("VoskProcPayroll.QtrWage" + state);
    HRESULT h = CLSIDFromProgID(name.c_str(), &clsid);
    IQtrWage* writer = nullptr;
    if (SUCCEEDED(h)) h = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IQtrWage, reinterpret_cast<void**>(&writer));
    if (hr) *hr = h;
    return SUCCEEDED(h) ? writer : nullptr;
}

// The error text the thread holds (after a failed call).
inline std::string ErrorText() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return std::string();
    BSTR d = nullptr;
    info->GetDescription(&d);
    std::string text = vosk::BstrToAnsi(d);
    SysFreeString(d);
    info->Release();
    return text;
}

// One company of a run: its code and its employees' records.
struct Company {
    std::string code;
    std::vector<Employee> employees;
};

struct WriterRun {
    HRESULT hr = S_OK;
    std::string failedCall, error;
    Sink sink;
    // The job's progress object, handed to a writer that answers ISetProgress as the driver does;
    // its warnings join the sink's when the run ends.
    std::unique_ptr<vosk::jobs::Progress, void (*)(vosk::jobs::Progress*)> progress{vosk::jobs::Progress::Create(),
                                                                                 [](vosk::jobs::Progress* p) { p->Release(); }};
    bool withProgress = true;
};

// Runs the state's writer over the companies in the driver's order, as the driver gets its
// objects: the companies by GetEntity of the system, the preparer from TaxPreparers.
inline void RunWriter(IDispatch* system, IDispatch* preparer, const std::string& state, const std::vector<Company>& companies,
                      DATE periodEnd, WriterRun* run, const std::string& taxCode = std::string()) {
    IQtrWage* writer = CreateWriter(state, &run->hr);
    if (!writer) {
        run->failedCall = "create";
        run->error = ErrorText();
        return;
    }
    auto call = [&](const char* what, HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(run->hr)) {
            run->hr = hr;
            run->failedCall = what;
            run->error = ErrorText();
        }
        return SUCCEEDED(hr);
    };
    kvt_bstr_t code((taxCode.empty() ? state + "SUI" : taxCode).c_str());
    ISetProgress* setter = nullptr;
    if (run->withProgress && SUCCEEDED(writer->QueryInterface(IID_ISetProgress, reinterpret_cast<void**>(&setter)))) {
        setter->put_progress(run->progress.get());
        setter->Release();
    }
    bool ok = call("put_QtrMagMediaProcessor", writer->put_QtrMagMediaProcessor(&run->sink)) &&
              call("put_STaxPrepInfo", writer->put_STaxPrepInfo(preparer)) &&
              call("put_periodEnd", writer->put_periodEnd(periodEnd)) &&
              call("put_taxCode", writer->put_taxCode(code.GetBSTR())) && call("DoFileHeader", writer->DoFileHeader(system));
    for (const Company& c : companies) {
        if (!ok) break;
        IDispatch* company = nullptr;
        if (!c.code.empty()) {
            DISPID id = 0;
            LPOLESTR names[] = {const_cast<LPOLESTR>(u"GetEntity")};
            system->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
            _variant_t args[3] = {_variant_t(0L), _variant_t(c.code.c_str()), _variant_t("VoskCompany.Company")};
            DISPPARAMS params{reinterpret_cast<VARIANTARG*>(args), nullptr, 3, 0};
            _variant_t result;
            system->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
            if (result.vt == VT_DISPATCH && result.pdispVal) {
                company = result.pdispVal;
                company->AddRef();
            }
        }
        ok = call("DoCompanyHeader", writer->DoCompanyHeader(company));
        if (company) company->Release();
        for (const Employee& e : c.employees) {
            if (!ok) break;
            IQWageDetail* d = MakeDetail(e, state);
            ok = call("DoDetail", writer->DoDetail(d));
            if (d) d->Release();
        }
        ok = ok && call("DoCompanyTrailer", writer->DoCompanyTrailer());
    }
    if (ok) call("DoFileTrailer", writer->DoFileTrailer());
    writer->Release();
    for (const std::string& w : run->progress->Texts("warning")) run->sink.warnings.push_back(w);
}

}  // namespace vosk::test::statewage
