#include "employee/paysetup/RecordLinks.h"

#include "platform/com/codepage.h"

namespace payrecords {

using vosk::paysetup::EntityPtr;
using vosk::paysetup::LinkTo;

HRESULT GetProperty(IDispatch* obj, const char16_t* name, std::initializer_list<VARIANT> args,
                    VARIANT* result) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    return GetPropertyById(obj, id, args, result);
}

namespace {

// The record's own link to its surroundings: its parent chain and its text fields, read through
// its interface.
IKVTEntity* LinkOf(RecordLink& link, LinkTo kind, IKVTEntity* self) {
    return vosk::paysetup::Linked(
        link, kind,
        [self] {
            IKVTEntity* parent = nullptr;
            vosk::paysetup::Check(self->get_Parent(&parent));
            return EntityPtr(parent, false);
        },
        [self](const char* name) {
            BSTR value = nullptr;
            vosk::paysetup::Check(self->get_Field(_bstr_t(name), &value));
            return _bstr_t(value, false);
        });
}

}  // namespace

IKVTEntity* LinkCompany(RecordLink& link, IKVTEntity* self) {
    return LinkOf(link, LinkTo::Company, self);
}

IKVTEntity* LinkEmployee(RecordLink& link, IKVTEntity* self) {
    return LinkOf(link, LinkTo::Employee, self);
}

IKVTEntity* LinkSystem(RecordLink& link, IKVTEntity* self) {
    return LinkOf(link, LinkTo::System, self);
}

DATE RateOptionsStartDate(IKVTEntity* employee, IKVTEntity* company, const char16_t* option) {
    CString text(option ? vosk::Utf16ToAnsi(option).c_str() : "");
    return vosk::paysetup::EmployeeRateOptionsStartDate(employee, company, text);
}

CString SqlQuoted(const CString& text) {
    CString out = text;
    out.Replace("'", "''");
    return out;
}

}  // namespace payrecords
