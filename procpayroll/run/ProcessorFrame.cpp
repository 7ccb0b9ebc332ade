#include "procpayroll/run/ProcessorFrame.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/bstr.h"

namespace vosk::procpayroll {

namespace {

// The argument's interface, or empty when it is null or lacks the interface; any other failure
// of QueryInterface is raised.
template <class I>
_com_ptr_t<I> Wrap(IUnknown* arg) {
    _com_ptr_t<I> p;
    if (!arg) return p;
    I* raw = nullptr;
    HRESULT hr = arg->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&raw));
    if (hr == E_NOINTERFACE) return p;
    if (FAILED(hr)) _com_issue_error(hr);
    p.Attach(raw);
    return p;
}

void Check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

CString SqlEscape(const CString& text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        out += *p;
        if (*p == '\'') out += '\'';
    }
    return CString(out);
}

void StepFault(const char* point) {
    const char* at = std::getenv("VOSK_FAULT_POINT");
    if (at && std::strcmp(at, point) == 0) _com_issue_error(E_ABORT);
}

std::vector<CString> FirstColumn(CKVTDatabase* db, const CString& sql) {
    std::vector<CString> values;
    CKVTRecordset rs(db);
    rs.Open(sql);
    while (!rs.IsEOF()) {
        CString value;
        rs.GetFieldValue(0, value);
        values.push_back(value);
        rs.MoveNext();
    }
    rs.Close();
    return values;
}

HRESULT ProcessorFrame::Begin(IUnknown* pSystem, IUnknown* pJob, IUnknown* pProgress) {
    progress_ = Wrap<IKVTProgress>(pProgress);
    if (!progress_) return E_POINTER;
    system_ = Wrap<IDispatch>(pSystem);
    job_ = Wrap<IKVTSJob>(pJob);
    return S_OK;
}

void ProcessorFrame::Start(const char* title) {
    Check(progress_->put_Min(0));
    Check(progress_->put_Max(100));
    Title(title);
}

void ProcessorFrame::Send(HRESULT (IKVTProgress::*member)(BSTR), const char* text) {
    BSTR b = vosk::AllocBstrFromAnsi(text ? text : "");
    HRESULT hr = (progress_.GetInterfacePtr()->*member)(b);
    SysFreeString(b);
    Check(hr);
}

void ProcessorFrame::Title(const char* text) { Send(&IKVTProgress::UpdateTitle, text); }
void ProcessorFrame::Action(const char* text) { Send(&IKVTProgress::UpdateAction, text); }
void ProcessorFrame::Item(const char* text) { Send(&IKVTProgress::UpdateItem, text); }
void ProcessorFrame::Info(const char* text) { Send(&IKVTProgress::UpdateInfo, text); }
void ProcessorFrame::Warning(const char* text) { Send(&IKVTProgress::AddWarning, text); }

void ProcessorFrame::Error(const char* text) {
    ++errors_;
    Send(&IKVTProgress::AddError, text);
}

void ProcessorFrame::SetMax(LONG max) { Check(progress_->put_Max(max)); }
void ProcessorFrame::SetPos(LONG pos) { Check(progress_->put_Pos(pos)); }

void ProcessorFrame::Goodbye(LONG code) {
    if (goodbye_) return;
    goodbye_ = true;
    Check(progress_->Goodbye(code));
}

void ProcessorFrame::End() { Goodbye(errors_ > 0 ? -1 : 0); }
void ProcessorFrame::Fail() { Goodbye(-1); }

IDispatch* ProcessorFrame::System() const {
    if (!system_) _com_issue_error(E_POINTER);
    return system_.GetInterfacePtr();
}

IKVTSJob* ProcessorFrame::Job() const {
    if (!job_) _com_issue_error(E_POINTER);
    return job_.GetInterfacePtr();
}

const CPropertiesBlock& ProcessorFrame::Properties() {
    if (!properties_) {
        BSTR text = nullptr;
        Check(Job()->get_Properties(&text));
        std::string packed = vosk::BstrToAnsi(text);
        SysFreeString(text);
        properties_ = std::make_unique<CPropertiesBlock>(packed.c_str(), 10, 0, 1);
    }
    return *properties_;
}

CString ProcessorFrame::JobCo() const {
    BSTR text = nullptr;
    Check(Job()->get_Co(&text));
    CString co(vosk::BstrToAnsi(text));
    SysFreeString(text);
    return co;
}

IDispatchPtr ProcessorFrame::LoadCompany() {
    CString co = JobCo();
    return Object(System(), "GetEntity", {Var("VoskCompany.Company"), Var(co), _variant_t(LONG(0))});
}

IDispatchPtr ProcessorFrame::CompanyOrFail(const char* text) {
    IDispatchPtr company;
    try {
        company = LoadCompany();
        // The lookup of a code no company has answers a new, empty company: none either.
        if (company && Has(company, "IsNewObject") && Long(company, "IsNewObject") != 0) company = nullptr;
    } catch (const _com_error&) {
        // A failing lookup counts as no company.
        company = nullptr;
    }
    if (!company) {
        Error(text ? text : "Company number not specified or not found");
        Fail();
    }
    return company;
}

CString ProcessorFrame::Dsn() const { return Text(System(), "DSN"); }

std::unique_ptr<CKVTDatabaseConnectionManager> ProcessorFrame::OpenDatabase() const {
    IDispatchPtr user = Object(System(), "User");
    CString userText = Text(Use(user), "Text");
    CString dsn = Dsn();
    return std::make_unique<CKVTDatabaseConnectionManager>(dsn, userText);
}

}  // namespace vosk::procpayroll
