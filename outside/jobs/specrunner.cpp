#include "outside/jobs/specrunner.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "outside/jobs/runner.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "outside/kvtmisc/textfold.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/comdef.h"
#include "platform/com/variant.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"
#include "platform/script/hostobject.h"
#include "platform/sql/sql.h"

namespace vosk::jobs {

namespace {

void Say(IKVTProgress* progress, HRESULT (IKVTProgress::*member)(BSTR), const std::string& text) {
    BSTR b = vosk::AllocBstrFromAnsi(text.c_str());
    (progress->*member)(b);
    SysFreeString(b);
}

std::string DatabaseText(CException* e) {
    char text[512] = "";
    e->GetErrorMessage(text, sizeof text);
    e->Delete();
    return text;
}

// Why a run stops: its text is the job's error line.
struct Stop {
    std::string text;
};

// A member of an object called by name; the failure's description (or its code) raised as Stop.
_variant_t Invoke(IDispatch* object, const char16_t* name, WORD flags, std::vector<_variant_t> args,
                  const std::string& what) {
    _variant_t result;
    LPOLESTR member = const_cast<LPOLESTR>(name);
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &member, 1, 0, &id);
    EXCEPINFO info{};
    if (SUCCEEDED(hr)) {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // the callee only reads them
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        UINT argErr = 0;
        hr = object->Invoke(id, IID_NULL, 0, flags, &params, &result, &info, &argErr);
    }
    std::string description = info.bstrDescription ? vosk::BstrToAnsi(info.bstrDescription) : std::string();
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    if (FAILED(hr)) {
        if (description.empty()) {
            // The engine keeps the text of its last failure.
            VARIANT last;
            VariantInit(&last);
            LPOLESTR lastName = const_cast<LPOLESTR>(u"LastError");
            DISPID lastId = DISPID_UNKNOWN;
            DISPPARAMS none{};
            if (SUCCEEDED(object->GetIDsOfNames(IID_NULL, &lastName, 1, 0, &lastId)) &&
                SUCCEEDED(object->Invoke(lastId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &last, nullptr, nullptr)) &&
                last.vt == VT_BSTR)
                description = vosk::BstrToAnsi(last.bstrVal);
            VariantClear(&last);
        }
        throw Stop{what + ": " + DescribeFailure(hr, description)};
    }
    return result;
}

_variant_t Text(const std::string& text) {
    _variant_t v;
    v.vt = VT_BSTR;
    v.bstrVal = vosk::AllocBstrFromAnsi(text.c_str());
    return v;
}

// One row of a query as an object the program reads by column name (letter case ignored):
// texts (folded as every agency file's texts are), numbers, dates (VT_DATE) and NULL. Created with
// one reference for the caller.
IDispatch* NewRowRecord(const std::vector<vosk::sql::Column>& columns, const std::vector<vosk::sql::Value>& row) {
    auto* record = new vosk::script::HostObject();
    for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
        const vosk::sql::Value& value = row[i];
        _variant_t v;
        switch (value.kind()) {
            case vosk::sql::Value::Kind::Null:
                v.vt = VT_NULL;
                break;
            case vosk::sql::Value::Kind::Integer:
                v = _variant_t(static_cast<LONG>(value.AsInteger()));
                break;
            case vosk::sql::Value::Kind::Double:
                v = _variant_t(value.AsDouble());
                break;
            case vosk::sql::Value::Kind::Date:
                v = _variant_t(value.AsOleDate(), VT_DATE);
                break;
            case vosk::sql::Value::Kind::Text:
                // What a file for an agency may carry: no stored text splits a record or moves a field.
                v = Text(vosk::FoldFileText(vosk::Utf8ToAnsi(value.AsText())));
                break;
        }
        record->add(vosk::AnsiToUtf16(columns[i].name), [v](std::vector<VARIANT*>& args, VARIANT* result, WORD) {
            if (!args.empty()) return DISP_E_BADPARAMCOUNT;
            return result ? VariantCopy(result, &v) : S_OK;
        });
    }
    return record;
}

// The employees of the batch: the columns the program may read, in company and employee order.
const char* const kEmployeeColumns =
    "e.co, e.ID, e.firstname, e.middleName, e.lastname, e.ssn, e.address1, e.address2, e.city, e.state, e.zip, "
    "e.birthDate, e.sex, e.hireDate, e.rehireDate, e.empStatus, e.empType, e.newhireReportDate";

vosk::sql::ResultSet BatchEmployees(CKVTDatabase& db, const std::string& category, const std::string& batch) {
    std::string sql = std::string("SELECT ") + kEmployeeColumns + " FROM EInfo e ";
    if (strcasecmp(category.c_str(), "EVS") == 0)
        sql += "JOIN EVSReport r ON r.co = e.co AND r.id = e.ID WHERE r.reportDate = CAST(? AS datetime)";
    else
        sql += "WHERE e.newhireReportDate = CAST(? AS datetime)";
    sql += " ORDER BY e.co, e.ID";
    vosk::sql::BatchResult r = db.Run(sql.c_str(), {batch});
    return r.resultSets.empty() ? vosk::sql::ResultSet{} : std::move(r.resultSets[0]);
}

// The employer of the batch's employees of company `co`: its name, federal number (fein) and
// address.
vosk::sql::ResultSet Employer(CKVTDatabase& db, const std::string& co) {
    vosk::sql::BatchResult r = db.Run(
        "SELECT co, name, federalId AS fein, address1, address2, city, state, zip FROM Company WHERE co = ?", {co});
    return r.resultSets.empty() ? vosk::sql::ResultSet{} : std::move(r.resultSets[0]);
}

// The staging name of a file: beside it, named for the process that writes it.
std::string StagingName(const std::string& name, long long pid) { return name + ".part-" + std::to_string(pid); }

// Removes the staging files of `name` that earlier runs left (their process died before the
// rename; a job is run by one worker at a time, so none of them is still being written).
void RemoveDeadStaging(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path target(name);
    const std::string prefix = target.filename().string() + ".part-";
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.compare(0, prefix.size(), prefix) == 0 && file != StagingName(target.filename().string(), getpid())) {
            std::error_code removed;
            fs::remove(it->path(), removed);
        }
    }
}

// Writes `bytes` beside `name`, pushes them to the disk, renames the file onto it and pushes the
// folder's entry too: after a power cut the file is there whole or not at all.
void WriteWhole(const std::string& name, const std::string& bytes) {
    namespace fs = std::filesystem;
    const fs::path target(name);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw Stop{"The file " + name + " is no regular file: nothing is written over it."};
    RemoveDeadStaging(name);
    const std::string part = StagingName(name, getpid());
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Stop{"The file " + name + " cannot be written: " + std::strerror(errno)};
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    const int why = ok ? 0 : errno;
    ok = ok && ::fsync(fd) == 0;
    const int syncWhy = ok ? 0 : errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        fs::remove(part, ec);
        throw Stop{"The file " + name + " cannot be written: " + std::strerror(why ? why : syncWhy ? syncWhy : EIO)};
    }
    KillPoint("SpecRunner.Written");
    fs::rename(part, target, ec);
    if (ec) {
        fs::remove(part, ec);
        throw Stop{"The file " + name + " cannot be put in place: " + ec.message()};
    }
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    KillPoint("SpecRunner.Renamed");
}

}  // namespace

void RunSpecRunnerJob(const std::string& job, IUnknown* system, const std::string& dsn, const std::string& properties,
                      IKVTProgress* progress) {
    (void)job;
    IDispatch* engine = nullptr;
    try {
        CPropertiesBlock props(properties.c_str(), 10, 0, 1);
        const std::string specId = static_cast<const char*>(props.GetValue("specid"));
        const std::string batch = static_cast<const char*>(props.GetValue("newhirebatch"));
        const std::string fileName = static_cast<const char*>(props.GetValue("filename"));
        if (specId.empty()) throw Stop{"The job names no specification (specid)."};
        if (fileName.empty()) throw Stop{"The job names no file to write (filename)."};
        if (batch.empty()) throw Stop{"The job names no batch (newhirebatch)."};

        CKVTDatabase db(dsn.empty() ? "Vosk" : dsn.c_str());
        std::string category, name;
        vosk::sql::ResultSet employees;
        try {
            vosk::sql::BatchResult spec = db.Run("SELECT category, name FROM SSpec WHERE specId = ?", {specId});
            if (spec.resultSets.empty() || spec.resultSets[0].rows.empty())
                throw Stop{"There is no specification " + specId + "."};
            category = spec.resultSets[0].rows[0][0].AsText();
            name = spec.resultSets[0].rows[0][1].AsText();
            employees = BatchEmployees(db, category, batch);
        } catch (CException* e) {
            throw Stop{"The batch " + batch + " cannot be read: " + DatabaseText(e)};
        }
        Say(progress, &IKVTProgress::UpdateTitle, "Spec Runner");
        Say(progress, &IKVTProgress::UpdateInfo, "Specification " + category + " " + name + ", batch " + batch + ": " +
                                                     std::to_string(employees.rows.size()) + " employees");

        IUnknown* made = nullptr;
        HRESULT hr = CreateByProgId("VoskSystem.SpecEngine", &made);
        if (SUCCEEDED(hr)) {
            hr = made->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&engine));
            made->Release();
        }
        if (FAILED(hr)) throw Stop{"The specification engine cannot be created: " + DescribeFailure(hr, "")};
        IDispatch* systemDisp = nullptr;
        if (system) system->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&systemDisp));
        IDispatch* progressDisp = nullptr;
        progress->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&progressDisp));
        // The variants take the references over.
        _variant_t systemArg(systemDisp, false), progressArg(progressDisp, false);
        Invoke(engine, u"Init", DISPATCH_METHOD, {systemArg, progressArg, _variant_t(LONG(3))},
               "The specification engine cannot start");
        Invoke(engine, u"LoadSpec", DISPATCH_METHOD,
               {Text(category), Text(name), _variant_t(COleDateTime::GetCurrentTime().m_dt, VT_DATE)},
               "The specification " + name + " cannot be loaded");
        const _variant_t context = Text(properties);
        auto step = [&](const char* stepName, const std::string& what) {
            Invoke(engine, u"RunStep", DISPATCH_METHOD, {Text(stepName), context}, what);
        };
        step("FileHeader", "The step FileHeader failed");
        std::map<std::string, vosk::sql::ResultSet> employers;
        for (const auto& row : employees.rows) {
            _variant_t record(NewRowRecord(employees.columns, row), false);
            Invoke(engine, u"AddObject", DISPATCH_METHOD, {Text("Employee"), record, _variant_t(LONG(2))},
                   "The employee cannot be handed to the specification");
            const std::string co = row[0].AsText();
            auto employer = employers.find(co);
            if (employer == employers.end()) {
                try {
                    employer = employers.emplace(co, Employer(db, co)).first;
                } catch (CException* e) {
                    throw Stop{"The company " + co + " cannot be read: " + DatabaseText(e)};
                }
            }
            if (!employer->second.rows.empty()) {
                _variant_t company(NewRowRecord(employer->second.columns, employer->second.rows[0]), false);
                Invoke(engine, u"AddObject", DISPATCH_METHOD, {Text("Employer"), company, _variant_t(LONG(2))},
                       "The employer cannot be handed to the specification");
            }
            step("Detail", "The step Detail failed for employee " + row[1].AsText() + " of company " + row[0].AsText());
        }
        step("FileFooter", "The step FileFooter failed");

        const _variant_t helper =
            Invoke(engine, u"specHelper", DISPATCH_PROPERTYGET, {}, "The specification's reports cannot be read");
        if (helper.vt != VT_DISPATCH || !helper.pdispVal) throw Stop{"The specification's reports cannot be read."};
        const _variant_t data = Invoke(helper.pdispVal, u"ReportData", DISPATCH_PROPERTYGET, {Text("OUTPUTFILE1")},
                                       "The specification's output cannot be read");
        const std::string bytes = data.vt == VT_BSTR && data.bstrVal ? vosk::BstrToAnsi(data.bstrVal) : std::string();
        WriteWhole(fileName, bytes);
        Say(progress, &IKVTProgress::UpdateInfo, "Wrote " + fileName);
        engine->Release();
        engine = nullptr;
        progress->Goodbye(0);
    } catch (const Stop& stop) {
        if (engine) engine->Release();
        Say(progress, &IKVTProgress::AddError, stop.text);
        progress->Goodbye(-1);
    }
}

}  // namespace vosk::jobs
