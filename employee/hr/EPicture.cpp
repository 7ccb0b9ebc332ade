#include "employee/hr/EPicture.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "employee/paysetup/PaySetupLinks.h"
#include "outside/kvtmisc/classid.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

using namespace vosk::paysetup;

namespace {

namespace fs = std::filesystem;

// Whether `name` can stand as one folder of the document tree: not empty, no separator, no "..".
bool PlainFolderName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

// A path of the installation in this system's form: backslashes become slashes.
std::string LocalPath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string TextOf(HRESULT (IKVTEmployee::*get)(BSTR*), IKVTEmployee* employee) {
    BSTR b = nullptr;
    Check((employee->*get)(&b));
    std::string text = vosk::BstrToAnsi(b);
    SysFreeString(b);
    return text;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

CEPicture::CEPicture() {
    TableName = "EPicture";
    KeyFieldName = "pcode";
    Key2FieldName = "documentType";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "pcode";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by pcode";
}

HRESULT CEPicture::ImplApplyDefaults() {
    return Guard([&]() -> HRESULT {
        Check(put_version(2));
        return S_OK;
    });
}

HRESULT CEPicture::StoreDocument(BSTR bstrDocumentPath, BSTR bstrDocumentType) {
    std::string source = vosk::BstrToAnsi(bstrDocumentPath);
    std::string type = vosk::BstrToAnsi(bstrDocumentType);
    if (type.empty()) type = "Other";

    std::string target;
    std::string refusal;
    HRESULT hr = Guard([&]() -> HRESULT {
        _com_ptr_t<IKVTEmployee> employee = GetEmployee();
        if (!employee) _com_issue_error(E_POINTER);
        std::string id = Trim(TextOf(&IKVTEmployee::get_ID, employee));
        std::string co = TextOf(&IKVTEmployee::get_co, employee);
        // Each part names one folder below the root: none may climb out of it or into another.
        for (const std::string* part : {&co, &id, &type}) {
            if (!PlainFolderName(*part)) {
                refusal = "The name " + *part + " cannot be used as a folder of the document tree.";
                return E_INVALIDARG;
            }
        }

        EntityPtr system = GetSystem();
        if (!system) _com_issue_error(E_POINTER);
        CollectionPtr folders = AsCollection(LateCall(system, "Folders"));
        if (!folders) _com_issue_error(E_POINTER);
        IKVTEntity* raw = nullptr;
        Check(folders->get_ItemByKey(_bstr_t("Documents"), &raw));
        EntityPtr documents(raw, false);
        if (!documents) _com_issue_error(E_POINTER);
        std::string root = LocalPath(AsText(LateCall(documents, "Path")).GetString());

        std::string local = LocalPath(source);
        size_t cut = local.find_last_of('/');
        std::string fileName = cut == std::string::npos ? local : local.substr(cut + 1);
        size_t dot = fileName.find_last_of('.');
        std::string extension = dot == std::string::npos ? fileName : fileName.substr(dot + 1);

        // The root and the company code are joined as they stand (a root names its separator);
        // each level is made in turn, the root itself never.
        std::string folder = root + co;
        for (const std::string* next : {&id, &type}) {
            std::error_code ec;
            fs::create_directory(folder, ec);
            folder += "/" + *next;
        }
        std::error_code ec;
        fs::create_directory(folder, ec);
        if (!fs::is_directory(folder, ec)) {
            refusal = "The folder " + folder + " could not be made.";
            return E_FAIL;
        }

        target = folder + "/" + CreateGuid().GetString() + "." + extension;
        if (!fs::is_regular_file(source, ec) || !fs::copy_file(source, target, fs::copy_options::none, ec) || ec) {
            refusal = "The document " + source + " could not be copied to " + target + ".";
            return E_FAIL;
        }
        try {
            Check(put_version(2));
            Check(put_documentPath(_bstr_t(target.c_str())));
            Check(put_documentType(_bstr_t(type.c_str())));
        } catch (...) {
            // A record that cannot name the copy leaves no copy behind.
            fs::remove(target, ec);
            throw;
        }
        return S_OK;
    });
    if (!refusal.empty()) return Error(hr, refusal.c_str(), "documentPath,");
    return FAILED(hr) ? E_FAIL : S_OK;
}

VOSK_OBJECT_ROW(CLSID_EPicture, CEPicture);
