#include "employee/hr/EmployeeFutureChanges.h"

#include <vector>

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/ChildRecords.h"
#include "employee/runtime/UnitOfWork.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/mfc/oledatetime.h"

namespace {

using vosk::paysetup::AsCollection;
using vosk::paysetup::AsText;
using vosk::paysetup::Check;
using vosk::paysetup::Guard;
using vosk::paysetup::LateCall;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using RowPtr = _com_ptr_t<IKVTEmployeeFutureChanges>;

CString TakeText(BSTR b) {
    CString s(vosk::BstrToAnsi(b).c_str());
    SysFreeString(b);
    return s;
}

CString Lower(CString s) {
    s.MakeLower();
    return s;
}

// A field of an entity as text, through its own interface.
CString FieldOf(IKVTEntity* entity, const char* name) {
    BSTR b = nullptr;
    Check(entity->get_Field(_bstr_t(name), &b));
    return TakeText(b);
}

CString RowText(IKVTEmployeeFutureChanges* row, HRESULT (IKVTEmployeeFutureChanges::*get)(BSTR*)) {
    BSTR b = nullptr;
    Check((row->*get)(&b));
    return TakeText(b);
}

}  // namespace

CEmployeeFutureChanges::CEmployeeFutureChanges() {
    TableName = "EmployeeFutureChanges";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "fieldName + ' - ' + fieldValue";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by requestDate,fieldName";
}

EntityPtr CEmployeeFutureChanges::FieldEntry(const CString& fieldName) {
    if (!fields_) {
        CollectionPtr list = AsCollection(LateCall(GetCompany(), "EmployeeFields"));
        if (!list) _com_issue_error(E_POINTER);
        fields_ = list;
    }
    IKVTEntity* item = nullptr;
    HRESULT hr = fields_->get_ItemByKey(_bstr_t(fieldName.GetString()), &item);
    if (FAILED(hr) || !item) {
        if (item) item->Release();
        CString text = "The employee field " + fieldName + " is not in the company's list of employee fields.";
        Error(FAILED(hr) ? hr : E_INVALIDARG, text.GetString(), "");
        _com_issue_error(FAILED(hr) ? hr : E_INVALIDARG);
    }
    return EntityPtr(item, false);
}

CString CEmployeeFutureChanges::DataType(const CString& fieldName) {
    return FieldOf(FieldEntry(fieldName), "dataType");
}

CString CEmployeeFutureChanges::NormalizedBit(const CString& fieldName, const CString& value) {
    if (DataType(fieldName).CompareNoCase("bit") != 0) return value;
    if (value == "FALSE") return "0";
    if (value == "TRUE") return "1";
    return value;
}

HRESULT CEmployeeFutureChanges::ImplPutFieldV(const char* name, VARIANT newVal) {
    CString upper(name ? name : "");
    upper.MakeUpper();
    if (upper != "FIELDVALUE") return CKVTEntityBase::ImplPutFieldV(name, newVal);
    VARIANT text;
    VariantInit(&text);
    CString value;
    if (newVal.vt != VT_EMPTY && newVal.vt != VT_NULL) {
        HRESULT hr = VariantChangeType(&text, &newVal, 0, VT_BSTR);
        if (FAILED(hr)) return Error(hr, "The new value cannot be read as text.", "");
        value = vosk::BstrToAnsi(text.bstrVal).c_str();
        VariantClear(&text);
    }
    return CaptureFieldValue(value);
}

// The prior value is the employee's present value; the new value is stored in the form the
// employee itself gives it back in, which a private employee object works out. Both are worked out
// before either is stored, so a failure stores nothing, and the employee the row belongs to is
// only read.
HRESULT CEmployeeFutureChanges::CaptureFieldValue(const CString& text) {
    return Guard([&]() -> HRESULT {
        const CString fieldName = vosk::paysetup::ReadText(*this, "fieldName");
        _com_ptr_t<IKVTEmployee> employee = GetEmployee();
        if (!employee) _com_issue_error(E_POINTER);
        EntityPtr shared(employee);
        const CString prior = NormalizedBit(fieldName, FieldOf(shared, fieldName.GetString()));

        // An empty value leaves the field blank, whatever its type.
        CString canonical;
        if (!text.IsEmpty()) {
            EntityPtr scratch = vosk::paysetup::CreateEntity(CLSID_Employee);
            Check(scratch->InitEmpty());
            Check(scratch->put_Field(_bstr_t(fieldName.GetString()), _bstr_t(text.GetString())));
            canonical = NormalizedBit(fieldName, FieldOf(scratch, fieldName.GetString()));
        }

        _variant_t priorText(prior.GetString());
        Check(CKVTEntityBase::ImplPutFieldV("priorValue", priorText));
        _variant_t newText(canonical.GetString());
        return CKVTEntityBase::ImplPutFieldV("fieldValue", newText);
    });
}

HRESULT CEmployeeFutureChanges::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    return Guard([&]() -> HRESULT {
        const CString fieldName = vosk::paysetup::ReadText(*this, "fieldName");
        EntityPtr entry = FieldEntry(fieldName);
        const CString type = FieldOf(entry, "dataType");
        CString prior = vosk::paysetup::ReadText(*this, "priorValue");
        const CString value = vosk::paysetup::ReadText(*this, "fieldValue");
        if (type.CompareNoCase("datetime") == 0) {
            if (prior.IsEmpty()) {
                _com_ptr_t<IKVTEmployee> employee = GetEmployee();
                DATE d = 0;
                Check(EntityPtr(employee)->get_FieldDate(_bstr_t(fieldName.GetString()), &d));
                COleDateTime when(d);
                if (when.GetStatus() == COleDateTime::valid && d > 1.0) {  // after 1899-12-31
                    Check(CKVTEntityBase::ImplPutFieldDate("priorValue", d, 0));
                    prior = vosk::paysetup::ReadText(*this, "priorValue");
                }
            }
            if (!value.IsEmpty()) {
                DATE parsed = 0;
                _bstr_t parseText(value.GetString());
                if (FAILED(VarDateFromStr(static_cast<const char16_t*>(parseText), 0x400, 0, &parsed))) {
                    *pVal = 0;
                    LastError += "Invalid value specified for " + fieldName + ".";
                }
            }
        }
        const CString allowBlank = FieldOf(entry, "allowBlank");
        if (*pVal && value.IsEmpty() && (allowBlank.IsEmpty() || allowBlank == "0")) {
            *pVal = 0;
            LastError += "FieldValue cannot be blank. ";
        }
        if (*pVal && value.IsEmpty() && prior.IsEmpty()) {
            _com_ptr_t<IKVTEmployee> employee = GetEmployee();
            prior = FieldOf(EntityPtr(employee), fieldName.GetString());
            Check(ImplPutField("priorValue", _bstr_t(prior.GetString())));
        }
        if (*pVal && value.IsEmpty() && prior.IsEmpty()) {
            *pVal = 0;
            LastError += "FieldValue cannot be blank if PriorValue is blank. ";
        }
        return S_OK;
    });
}

namespace vosk::hr {

HRESULT LoadFutureChanges(CKVTEntityBase& source, IKVTCollection** ppCollection) {
    if (!ppCollection) return E_POINTER;
    *ppCollection = nullptr;
    return Guard([&]() -> HRESULT {
        CString filter = "relatedEntity = " + vosk::employee::IdentityLiteral(source);
        return source.ImplLoadCollection("VoskEmployee.EmployeeFutureChanges", ppCollection, 0, filter.GetString());
    });
}

HRESULT RecordFutureChanges(CKVTEntityBase& source, IKVTEntity* employee, const CString& user,
                            const FutureChangeRules& rules, FutureChangeFailure* failure) {
    IKVTCollection* raw = nullptr;
    Check(LoadFutureChanges(source, &raw));
    CollectionPtr rows(raw, false);
    if (!rows) _com_issue_error(E_POINTER);

    BSTR guid = nullptr;
    Check(source.ImplGetGuidColumn(&guid));
    const _bstr_t related(guid, false);
    const DATE effective = vosk::paysetup::ReadDate(source, rules.effectiveDateField);

    CString failedFields;
    CString firstError;
    LONG fieldCount = 0;
    Check(source.ImplGetFieldCount(&fieldCount));
    for (LONG index = 0; index < fieldCount; ++index) {
        BSTR nameText = nullptr;
        Check(source.ImplGetFieldName(index, &nameText));
        const CString name = TakeText(nameText);
        const CString lower = Lower(name);
        bool skipped = false;
        for (const char* s : rules.skipped) skipped = skipped || lower == s;
        if (skipped || (rules.recorded && !rules.recorded(lower))) continue;

        // The source's row of this field, else a new one.
        RowPtr row;
        LONG count = 0;
        Check(rows->get_Count(&count));
        for (LONG i = 0; i < count && !row; ++i) {
            IKVTEntity* item = nullptr;
            Check(rows->get_ItemByIx(i, &item));
            EntityPtr held(item, false);
            RowPtr candidate;
            Check(held->QueryInterface(IID_IKVTEmployeeFutureChanges, reinterpret_cast<void**>(&candidate)));
            if (Lower(RowText(candidate, &IKVTEmployeeFutureChanges::get_FieldName)) != lower) continue;
            if (rules.passOverCompleted) {
                LONG complete = 0;
                Check(candidate->get_requestComplete(&complete));
                if (complete) continue;
            }
            row = candidate;
        }
        if (!row) {
            IKVTEntity* item = nullptr;
            Check(rows->NewItem(&item));
            EntityPtr held(item, false);
            Check(held->QueryInterface(IID_IKVTEmployeeFutureChanges, reinterpret_cast<void**>(&row)));
            if (employee) Check(held->put_Parent(employee));
        }

        Check(row->put_FieldName(_bstr_t(name.GetString())));
        Check(row->put_fieldValue(_bstr_t(vosk::paysetup::ReadText(source, name.GetString()).GetString())));
        Check(row->put_effectiveDate(effective));
        Check(row->put_relatedEntity(related));
        Check(row->put_requestUser(_bstr_t(user.GetString())));
        Check(row->put_requestDate(COleDateTime::GetCurrentTime().m_dt));

        CString value = RowText(row, &IKVTEmployeeFutureChanges::get_fieldValue);
        CString prior = RowText(row, &IKVTEmployeeFutureChanges::get_priorValue);
        const bool same = rules.ignoreCase ? value.CompareNoCase(prior) == 0 : value == prior;
        EntityPtr entity(row);
        if (!same) {
            // A row that cannot be saved stays out; the other fields are still recorded, and the
            // call reports what was left.
            if (FAILED(entity->SaveChanges())) {
                BSTR error = nullptr;
                entity->get_LastError(&error);
                CString text = TakeText(error);
                if (firstError.IsEmpty()) firstError = text.IsEmpty() ? CString("The row was not saved.") : text;
                failedFields += (failedFields.IsEmpty() ? "" : ", ") + name;
            }
        } else {
            LONG isNew = 0;
            Check(entity->get_IsNewObject(&isNew));
            if (!isNew) Check(entity->Delete());
        }
    }
    if (!failedFields.IsEmpty()) {
        failure->text = "Unable to record the future change of " + failedFields + ".";
        failure->extended = firstError;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT DeleteWithFutureChanges(CKVTEntityBase& source, FutureChangeFailure* failure) {
    std::vector<_variant_t> identities;
    HRESULT hr = Guard([&]() -> HRESULT {
        // Rows and source go together: a row left behind would still be applied, for a source
        // that is gone.
        vosk::employee::UnitOfWork unit(source.GetDSN(), "future_changes");
        IKVTCollection* raw = nullptr;
        Check(LoadFutureChanges(source, &raw));
        CollectionPtr rows(raw, false);
        LONG count = 0;
        if (rows) Check(rows->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            Check(rows->get_ItemByIx(i, &item));
            EntityPtr row(item, false);
            _variant_t identity;
            Check(row->get_IdentityFieldValue(&identity));
            HRESULT deleted = row->Delete();
            if (FAILED(deleted)) {
                BSTR error = nullptr;
                row->get_LastError(&error);
                CString text = TakeText(error);
                unit.Rollback();
                failure->text = "Unable to delete a future change of this record.";
                failure->extended = text;
                return deleted;
            }
            identities.push_back(identity);
        }
        HRESULT own = source.CKVTEntityBase::ImplDelete();
        if (FAILED(own)) {
            unit.Rollback();
            return own;
        }
        unit.Commit();
        return own;
    });
    if (FAILED(hr) || identities.empty()) return hr;
    // The employee's cached list no longer shows them. Only an employee the source hangs under is
    // asked; none is made for it.
    Guard([&]() -> HRESULT {
        IKVTEntity* parent = nullptr;
        Check(source.ImplGetParent(&parent));
        EntityPtr held(parent, false);
        IKVTEntity* found = vosk::paysetup::FindOnChain(held, IID_IKVTEmployee);
        if (!found) return S_OK;
        _com_ptr_t<IKVTEmployee> employee;
        Check(found->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&employee)));
        IKVTCollection* cachedRaw = nullptr;
        Check(employee->get_FutureChanges(&cachedRaw));
        CollectionPtr cached(cachedRaw, false);
        for (const _variant_t& identity : identities) {
            IKVTEntity* item = nullptr;
            if (SUCCEEDED(cached->get_ItemByIdentity(identity, &item)) && item) {
                cached->RemoveObject(item);
                item->Release();
            }
        }
        return S_OK;
    });
    return hr;
}

DATE NewRecordStartDate(IKVTEntity* company, IKVTEntity* employee) {
    CString option = AsText(LateCall(company, "NewRecordStartDateOption"));
    option.MakeUpper();
    const DATE today = vosk::paysetup::MidnightToday();
    DATE start = vosk::paysetup::AsDouble(LateCall(company, "NewRecordDefaultStartDate"));
    if (option == "HIRE DATE") {
        Check(employee->get_FieldDate(_bstr_t("hireDate"), &start));
    } else if (option == "CURRENT DATE") {
        start = today;
    }
    if (!vosk::paysetup::IsUsableStartDate(start))
        start = vosk::paysetup::AsDouble(LateCall(company, "NewRecordDefaultStartDate"));
    if (!vosk::paysetup::IsUsableStartDate(start)) start = today;
    return start;
}

CString SystemUserText(IKVTEntity* system) {
    if (!system) return CString();
    IKVTEntity* login = nullptr;
    Check(system->get_User(&login));
    EntityPtr held(login, false);
    if (!held) return CString();
    return AsText(LateCall(held, "Text"));
}

}  // namespace vosk::hr

VOSK_OBJECT_ROW(CLSID_EmployeeFutureChanges, CEmployeeFutureChanges);
