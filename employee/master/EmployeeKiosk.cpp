#include "employee/master/EmployeeKiosk.h"

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::employee {

namespace {

constexpr const char* kSettingsProgId = "VoskEmployee.EmployeeKioskElectionSettings";
constexpr const char* kMessagesProgId = "VoskEmployee.EmployeeKioskMessages";

// A BSTR owned for the length of a scope.
struct Text {
    explicit Text(const char* text) : b(vosk::AllocBstrFromAnsi(text)) {}
    ~Text() { SysFreeString(b); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    BSTR b;
};

// `value` inside a quoted T-SQL text literal.
std::string QuotedLiteralBody(const std::string& value) {
    std::string out;
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

}  // namespace

HRESULT GetKioskElectionSettings(CKVTEntityBase& employee, IKVTEntity** ppSettings) {
    if (!ppSettings) return E_POINTER;
    *ppSettings = nullptr;
    BSTR id = nullptr;
    HRESULT hr = employee.ImplGetField("id", &id);
    if (FAILED(hr)) return hr;
    Text progId(kSettingsProgId);
    IDispatch* disp = nullptr;
    hr = employee.ImplGetEntity(progId.b, id, 0, &disp);
    SysFreeString(id);
    if (FAILED(hr)) return hr;
    hr = disp->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(ppSettings));
    disp->Release();
    return hr;
}

HRESULT GetKioskMessages(CKVTEntityBase& employee, BSTR type, IKVTCollection** ppMessages) {
    if (!ppMessages) return E_POINTER;
    *ppMessages = nullptr;
    std::string wanted = vosk::BstrToAnsi(type);
    CString filter;
    if (!wanted.empty()) filter = CString(("messageType = '" + QuotedLiteralBody(wanted) + "'").c_str());
    return employee.ImplLoadCollection(kMessagesProgId, ppMessages, 0,
                                       filter.IsEmpty() ? nullptr : filter.GetString());
}

HRESULT AddKioskPayStubMessage(CKVTEntityBase& employee, IDispatch* check) {
    if (!check) return S_OK;
    _com_ptr_t<IKVTEntity> paycheck;
    {
        IUnknown* p = nullptr;
        if (FAILED(check->QueryInterface(IID_IKVTEPaycheck, reinterpret_cast<void**>(&p))) || !p) return S_OK;
        p->Release();
        IKVTEntity* e = nullptr;
        if (FAILED(check->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&e))) || !e) return S_OK;
        paycheck.Attach(e);
    }
    try {
        Text payStub(kPayStubNotification);
        _com_ptr_t<IKVTCollection> messages;
        {
            IKVTCollection* c = nullptr;
            HRESULT hr = GetKioskMessages(employee, payStub.b, &c);
            if (FAILED(hr)) return hr;
            messages.Attach(c);
        }
        _com_ptr_t<IKVTEntity> message;
        {
            IKVTEntity* e = nullptr;
            HRESULT hr = messages->NewItem(&e);
            if (FAILED(hr)) return hr;
            message.Attach(e);
        }
        // The paycheck's values, in the order a message is filled. Each step runs while the
        // ones before it succeeded.
        HRESULT hr = S_OK;
        auto step = [&](IKVTEntity*, auto&& call) {
            if (FAILED(hr)) return;
            hr = call();
        };
        Text calendarId("calendarId"), trans("Trans"), checkDate("checkDate");
        Text entityGuid("entityGuid"), sendDate("messageSendDate"), created("createdDateTime"),
            messageType("messageType");
        BSTR calendar = nullptr, guid = nullptr;
        DATE date = 0;
        step(paycheck, [&] { return paycheck->get_Field(calendarId.b, &calendar); });
        step(message, [&] { return message->put_Field(calendarId.b, calendar); });
        step(paycheck, [&] { return paycheck->get_Field(trans.b, &guid); });
        step(message, [&] { return message->put_Field(entityGuid.b, guid); });
        step(paycheck, [&] { return paycheck->get_FieldDate(checkDate.b, &date); });
        step(message, [&] { return message->put_FieldDate(sendDate.b, date); });
        step(message, [&] {
            return message->put_FieldDate(created.b, static_cast<DATE>(COleDateTime::GetCurrentTime()));
        });
        step(message, [&] { return message->put_Field(messageType.b, payStub.b); });
        // Filling the message fails with the failure's own code; a refused save with E_FAIL. The
        // employee's texts stay as they were: the failing record's reason is in the error
        // information it published.
        bool filled = SUCCEEDED(hr);
        step(message, [&] { return message->SaveChanges(); });
        SysFreeString(calendar);
        SysFreeString(guid);
        if (FAILED(hr)) return filled ? E_FAIL : hr;
        return S_OK;
    } catch (const _com_error& e) {
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    }
}

}  // namespace vosk::employee
