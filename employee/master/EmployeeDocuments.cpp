// CEmployee: members that change data beside the employee row: the reset of its new-hire
// reporting marks, the values of the company's custom tab fields, and documents filed in the
// installation's document tree.
#include <filesystem>
#include <string>
#include <system_error>

#include "employee/master/Employee.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "employee/paysetup/RecordLinks.h"
#include "outside/kvtmisc/database.h"
#include "platform/com/bstr.h"

using vosk::paysetup::AsCollection;
using vosk::paysetup::AsLong;
using vosk::paysetup::AsText;
using vosk::paysetup::Check;
using vosk::paysetup::CollectionPtr;
using vosk::paysetup::EntityPtr;
using vosk::paysetup::Guard;
using vosk::paysetup::LateCall;

namespace {

namespace fs = std::filesystem;

constexpr const char* kCustomTabDataProgId = "VoskEmployee.ECustomTabData";
// The calendar mark of an employee whose new-hire report is to be made again.
constexpr const char* kNewHireResetMark = "22222222-2222-2222-2222-222222222222";

CString Ansi(BSTR b) {
    return CString(vosk::BstrToAnsi(b).c_str());
}

// A record's item of `collection` by key; raises _com_error (E_POINTER when none comes back).
EntityPtr ItemByKey(const CollectionPtr& collection, const char* key) {
    if (!collection) _com_issue_error(E_POINTER);
    IKVTEntity* item = nullptr;
    Check(collection->get_ItemByKey(_bstr_t(key), &item));
    if (!item) _com_issue_error(E_POINTER);
    return EntityPtr(item, false);
}

// The data source and login text of the system object, for a connection of one's own.
void SystemConnection(IKVTEntity* system, CString* dsn, CString* user) {
    BSTR text = nullptr;
    Check(system->get_DSN(&text));
    *dsn = Ansi(text);
    SysFreeString(text);
    IKVTEntity* login = nullptr;
    Check(system->get_User(&login));
    EntityPtr held(login, false);
    user->Empty();
    if (held) {
        _variant_t value;
        Check(payrecords::GetPropertyById(held, DISPID_VALUE, {}, &value));
        *user = AsText(value);
    }
}

// The new-hire reset: `sql` with the employee's row identity in place of %s, on a connection of
// its own. `report` turns a database failure into the member's answer.
template <class Report>
HRESULT ResetNewHire(CEmployee& employee, LONG* bStatus, const char* sql, Report&& report) {
    if (!bStatus) return E_POINTER;
    return Guard([&]() -> HRESULT {
        VARIANT identity;
        VariantInit(&identity);
        Check(static_cast<IKVTEmployee&>(employee).get_IdentityFieldValue(&identity));
        _variant_t held;
        held.Attach(identity);
        if (held.vt != VT_BSTR) held.ChangeType(VT_BSTR);
        CString guid = Ansi(held.bstrVal);
        *bStatus = 1;
        CString dsn, user;
        SystemConnection(employee.GetSystem(), &dsn, &user);
        CString statement;
        statement.Format(sql, payrecords::SqlQuoted(guid).GetString());
        try {
            CKVTDatabaseConnectionManager connection(dsn, user);
            CKVTDatabase* db = connection.GetDatabase();
            db->SetQueryTimeout(0);
            db->ExecuteSQL(statement);
        } catch (CDBException* e) {
            *bStatus = 0;
            return report(e);
        }
        return S_OK;
    });
}

// Whether `name` can stand as one folder of the document tree: no separators, no "..".
bool PlainFolderName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
           name.find("..") == std::string::npos;
}

// A folder text of the installation in this system's form: backslashes become slashes.
std::string LocalPath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

// ================================================================================== new-hire marks

HRESULT CEmployee::ResetNewHireCalendarID(LONG* bStatus) {
    return ResetNewHire(
        *this, bStatus, "Update EINFO Set newHireCalendarId = NULL WHERE GuidField = '%s'",
        [this](CDBException* e) { return Error(E_FAIL, e, "Unable to resest newHireCalendarId."); });
}

HRESULT CEmployee::ResetNewHireInformation(LONG* bStatus) {
    CString sql;
    sql.Format("Update EINFO Set newHireCalendarId = '%s', newHireReportDate = NULL WHERE GuidField = '%%s'",
               kNewHireResetMark);
    return ResetNewHire(*this, bStatus, sql.GetString(), [this](CDBException* e) {
        return Error(E_FAIL, e, "Unable to resest newHireInformation.");
    });
}

// ================================================================================== custom tabs

HRESULT CEmployee::SetCustomTabFieldValue(BSTR bstrTabName, BSTR bstrFieldName, BSTR bstrFieldValue) {
    HRESULT hr = Guard([&]() -> HRESULT {
        EntityPtr tab = ItemByKey(AsCollection(LateCall(GetCompany(), "CustomTabs")),
                                  vosk::BstrToAnsi(bstrTabName).c_str());
        EntityPtr field =
            ItemByKey(AsCollection(LateCall(tab, "Fields")), vosk::BstrToAnsi(bstrFieldName).c_str());
        CString tabId = AsText(LateCall(tab, "TabId"));
        CString fieldId = AsText(LateCall(field, "FieldId"));
        CString fieldTabId = AsText(LateCall(field, "TabId"));

        CString filter;
        filter.Format("tabId = '%s' AND fieldId = '%s' ", payrecords::SqlQuoted(tabId).GetString(),
                      payrecords::SqlQuoted(fieldId).GetString());
        IKVTCollection* loaded = nullptr;
        Check(ImplLoadCollection(kCustomTabDataProgId, &loaded, 0, filter.GetString()));
        CollectionPtr rows(loaded, false);
        LONG count = 0;
        Check(rows->get_Count(&count));
        IKVTEntity* item = nullptr;
        if (count > 0) {
            Check(rows->get_ItemByIx(0, &item));
        } else {
            Check(rows->NewItem(&item));
        }
        EntityPtr row(item, false);
        if (!row) _com_issue_error(E_POINTER);
        if (count == 0) {
            Check(row->put_Field(_bstr_t("fieldId"), _bstr_t(fieldId.GetString())));
            Check(row->put_Field(_bstr_t("tabId"), _bstr_t(fieldTabId.GetString())));
        }
        Check(row->put_Field(_bstr_t("fieldValue"), bstrFieldValue));
        Check(row->SaveChanges());
        return S_OK;
    });
    return FAILED(hr) ? E_FAIL : S_OK;
}

// ================================================================================== documents

HRESULT CEmployee::StoreDocument(IKVTEntity* pDocument, BSTR bstrDocumentPath, BSTR bstrDocumentType,
                                 BSTR bstrEntityID) {
    if (!pDocument) return E_POINTER;
    std::string source = vosk::BstrToAnsi(bstrDocumentPath);
    std::string type = vosk::BstrToAnsi(bstrDocumentType);
    if (type.empty()) type = "Other";
    // The type names a folder: it may not climb out of the employee's tree or reach into another.
    if (!PlainFolderName(type)) {
        std::string text = "The document type " + type + " cannot name a folder.";
        return Error(E_INVALIDARG, text.c_str(), "documentType,");
    }

    CString target;
    HRESULT hr = Guard([&]() -> HRESULT {
        _com_ptr_t<IUnknown> picture;
        Check(pDocument->QueryInterface(IID_IKVTEPicture, reinterpret_cast<void**>(&picture)));
        std::string id = Text(&CEmployee::get_ID).Trim().GetString();
        std::string co = Text(&CEmployee::get_co).GetString();
        if (!PlainFolderName(id) || !PlainFolderName(co)) _com_issue_error(E_INVALIDARG);

        EntityPtr documents = ItemByKey(AsCollection(LateCall(GetSystem(), "Folders")), "Documents");
        std::string root = LocalPath(AsText(LateCall(documents, "Path")).GetString());

        std::size_t cut = source.find_last_of("/\\");
        std::string fileName = cut == std::string::npos ? source : source.substr(cut + 1);
        if (fileName.empty() || fileName == "." || fileName == "..") _com_issue_error(E_INVALIDARG);

        // The tree is root + company (joined as they stand), then employee, then document type. A
        // level that exists already is fine; one that cannot be made shows in the copy.
        std::string folder = root + co + "/" + id + "/" + type;
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::string path = folder + "/" + fileName;
        target = path.c_str();
        // A document record must point at a file that is there.
        if (!fs::copy_file(source, path, fs::copy_options::overwrite_existing, ec) || ec) return S_FALSE;

        Check(pDocument->put_FieldLong(_bstr_t("version"), 2));
        Check(pDocument->put_Field(_bstr_t("documentPath"), _bstr_t(path.c_str())));
        Check(pDocument->put_Field(_bstr_t("documentType"), _bstr_t(type.c_str())));
        Check(pDocument->put_Field(_bstr_t("relatedEntity"), bstrEntityID));
        Check(pDocument->SaveChanges());
        return S_OK;
    });
    if (hr == S_FALSE) {
        CString text = CString("Unable to copy the document ") + source.c_str() + " to " + target + ".";
        return Error(E_FAIL, text.GetString(), nullptr);
    }
    return FAILED(hr) ? E_FAIL : S_OK;
}
