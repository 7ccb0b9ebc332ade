#include "procpayroll/run/SnapshotAccruals.h"

#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "procpayroll/run/CalendarEntry.h"

using namespace vosk::procpayroll;

namespace {

// Members of the company component's records that this step names.
constexpr const char* kCompanyEmployees = "Employees";
constexpr const char* kCompanyAccrualCodes = "AccrualCodes";
constexpr const char* kCalendarAccrualsBlocked = "accrualsBlocked";

CString ComText(const _com_error& e) {
    return GetErrorStringFromException(e);
}

_variant_t AsArg(IDispatch* object) {
    return _variant_t(object, true);  // a null object passes as an empty object reference
}

}  // namespace

void CSnapshotAccruals::Run(ProcessorFrame& frame) {
    const CPropertiesBlock& props = frame.Properties();
    IDispatchPtr company = frame.CompanyOrFail();
    if (!company) return;

    CString calendarId = props.GetValue("CalendarId");
    frame.Title("Calendar ID = " + calendarId);
    IDispatchPtr calendar;
    try {
        calendar = FindCalendarEntry(company, calendarId);
    } catch (const _com_error& e) {
        frame.Error("Calendar entry not specified or not found");
        frame.Error(ComText(e));
        throw;
    }
    if (!calendar) {
        frame.Error("Calendar entry not specified or not found");
        frame.Fail();
        return;
    }
    if (FieldLong(calendar, kCalendarAccrualsBlocked) != 0) {
        frame.Info("Accruals fully blocked - nothing to do");
        frame.End();
        return;
    }

    IDispatchPtr employee;
    CString employeeId;
    if (props.GetValue("EmployeeId", employeeId)) {
        frame.Title("Filter by Employee ID = " + employeeId);
        try {
            employee = Object(Use(Object(company, kCompanyEmployees)), "ItemByKey", {Var(employeeId)});
        } catch (const _com_error& e) {
            frame.Error("Unable to find employee with the requested id: " + employeeId);
            frame.Error(ComText(e));
            throw;
        }
    } else {
        frame.Info("No employee id filter specified");
    }
    IDispatchPtr code;
    CString bcode;
    if (props.GetValue("Bcode", bcode)) {
        frame.Title("Filter by Bcode = " + bcode);
        try {
            code = Object(Use(Object(company, kCompanyAccrualCodes)), "ItemByKey", {Var(bcode)});
        } catch (const _com_error& e) {
            frame.Error("Unable to find accrual with the requested bcode: " + bcode);
            frame.Error(ComText(e));
            throw;
        }
    } else {
        frame.Info("No bcode filter specified");
    }

    frame.Action("Capturing accrual balances in EAccrBalanceHistory");
    IDispatchPtr extension;
    {
        CLSID clsid{};
        std::u16string progId = vosk::AnsiToUtf16(kExtensionProgId);
        HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
        IUnknown* unknown = nullptr;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
        if (SUCCEEDED(hr)) {
            hr = OleRun(unknown);
            IDispatch* dispatch = nullptr;
            if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
            unknown->Release();
            if (SUCCEEDED(hr)) extension.Attach(dispatch);
        }
        if (FAILED(hr)) {
            CString line;
            line.Format("CSnapshotAccruals: Failed to create Company C# COM extension object (0x%X)",
                        static_cast<unsigned>(hr));
            frame.Error(line);
            frame.Fail();
            return;
        }
    }
    try {
        Call(extension, kSnapshotMember,
             {AsArg(company), AsArg(calendar), AsArg(frame.Progress()), AsArg(employee), AsArg(code)});
    } catch (const _com_error& e) {
        frame.Error("Failed to snapshot accrual balances");
        frame.Error(ComText(e));
        frame.Fail();
        return;
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_SnapshotAccruals, CSnapshotAccruals);
