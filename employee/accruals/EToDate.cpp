#include "employee/accruals/EToDate.h"

#include <limits>
#include <string>

#include "employee/accruals/EToDateCollection.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/OwnClass.h"

#include "outside/kvtmisc/sqlformat.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/sql/sql.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/newrecords.h"
#include "outside/voskole/tablewrites.h"
#include "platform/mfc/sync.h"

namespace {

using vosk::paysetup::Check;

// A text property of `obj` read late-bound, as a quoted SQL literal.
CString QuotedProperty(IKVTEntity* obj, const char16_t* name) {
    _variant_t value;
    Check(payrecords::GetProperty(obj, name, {}, &value));
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return AddQuotesAndCleanup("");
    Check(VariantChangeType(&value, &value, 0, VT_BSTR));
    return AddQuotesAndCleanup(vosk::BstrToAnsi(value.bstrVal).c_str());
}

// A field of the record itself, as a quoted SQL literal.
CString QuotedField(CKVTEntityBase& record, const char* name) {
    BSTR b = nullptr;
    Check(record.ImplGetField(name, &b));
    CString quoted = AddQuotesAndCleanup(vosk::BstrToAnsi(b).c_str());
    SysFreeString(b);
    return quoted;
}

}  // namespace

CEToDate::CEToDate() {
    // Copies of texts made once: a paycheck makes dozens of these records.
    static const CString kKey("det"), kKey2("detCode"), kCompany("CO"), kEmployee("ID");
    KeyFieldName = kKey;
    Key2FieldName = kKey2;
    ParentFieldName1 = kCompany;
    ParentFieldName2 = kEmployee;
}

HRESULT CEToDate::Init() {
    ClearState();
    if (!GetClassInitialized()) {
        CSingleLock lock(&GetClassLock(), TRUE);
        // Another record of the class may have declared the columns while this one waited.
        if (!GetClassInitialized()) {
            struct Column {
                const char* name;
                short type;
                ULONG precision;
                short scale;
            };
            static const Column kColumns[] = {
                {"co", SQL_VARCHAR, 10, 0},      {"ID", SQL_VARCHAR, 10, 0},   {"det", SQL_VARCHAR, 1, 0},
                {"detCode", SQL_VARCHAR, 10, 0}, {"hours", SQL_DOUBLE, 15, 0}, {"taxable", SQL_DOUBLE, 15, 0},
                {"amount", SQL_DOUBLE, 15, 0},
            };
            for (const Column& c : kColumns) {
                CODBCFieldInfo info;
                info.m_strName = c.name;
                info.m_nSQLType = c.type;
                info.m_nPrecision = c.precision;
                info.m_nScale = c.scale;
                AddFieldToFieldArray(info);
            }
            if (GetClassEntityName().IsEmpty()) GetClassEntityName() = "EToDate";
            SetClassInitialized();
        }
    }
    ClearFieldStatus();
    return S_OK;
}

namespace {

// The procedures of a period key, by the key's size: the year, the quarter, the month and the day
// of the year. The divisor splits a key into the year and the period within it (1: a year alone).
struct PeriodProcedures {
    LONG lastKey;
    LONG divisor;
    const char* plain;
    const char* ss;
};
const PeriodProcedures kPeriods[] = {
    {9998, 1, "KVT_EYtd", "KVT_EToDate_SSYTD"},
    {99998, 10, "KVT_EQtd", "KVT_EToDate_SSQTD"},
    {999998, 100, "KVT_EMtd", "KVT_EToDate_SSMTD"},
    {std::numeric_limits<LONG>::max(), 1000, "KVT_EToDate_DTD", "KVT_EToDate_SSDTD"},
};

// Whether the system carries the newer procedure set (its NewStoredProcedures setting is 1); a
// system that does not know the setting carries the older.
bool NewProcedures(IKVTEntity* system) {
    if (!system) return false;
    try {
        _variant_t value = vosk::paysetup::LateCall(system, "NumericSetting", {_variant_t("NewStoredProcedures")});
        return vosk::paysetup::AsLong(value) == 1;
    } catch (const _com_error& e) {
        if (e.Error() == DISP_E_UNKNOWNNAME) return false;
        throw;
    }
}

}  // namespace

CString CEToDate::BuildBulkLoadSQL(const char*, const char*) {
    LONG k = m_nMode;
    CString sql;
    if (k == 0) return sql;
    _com_ptr_t<IKVTEntity> self = GetOuterEntity();
    CString co = QuotedField(*this, "co");
    CString id = QuotedField(*this, "ID");
    // The SS totals: the same periods for every record of the employee's social security number.
    const bool ss = k < 0;
    const LONG key = ss ? -k : k;
    const PeriodProcedures* period = kPeriods;
    while (key > period->lastKey) ++period;
    CString owner = co;
    CString people = id;
    if (ss) {
        IKVTEntity* employee = payrecords::LinkEmployee(m_employee, self);
        people += ", " + QuotedProperty(employee, u"ssn");
        if (period->divisor == 1000) {
            // The day total looks across the parent company's family; a company without a parent
            // heads its own.
            CString parent = QuotedProperty(payrecords::LinkCompany(m_company, self), u"parentCo");
            if (parent != "''") owner = parent;
        } else if (NewProcedures(payrecords::LinkSystem(m_system, self))) {
            // The newer procedure set takes the parent company after the company and the
            // employee's tax form as well: last for the year, after the period otherwise.
            static const char* const kNewer[] = {"DunMarsh_EToDate_SSYTD", "DunMarsh_EToDate_SSQTD",
                                                 "DunMarsh_EToDate_SSMTD"};
            CString parent = QuotedProperty(payrecords::LinkCompany(m_company, self), u"parentCo");
            CString taxForm = QuotedProperty(employee, u"taxForm");
            std::string text = "{call ";
            text += kNewer[period - kPeriods];
            text += " (";
            text += std::string(co.GetString()) + ", " + parent.GetString() + ", " + people.GetString() + ", ";
            if (period->divisor == 1) {
                text += std::string(taxForm.GetString()) + ", " + std::to_string(key);
            } else {
                text += std::to_string(key / period->divisor) + ", " + std::to_string(key % period->divisor) + ", " +
                        taxForm.GetString();
            }
            text += ")}";
            sql = text.c_str();
            return sql;
        }
    }
    // "{call procedure (owner, people, year[, period])}", put together piece by piece.
    std::string text = "{call ";
    text += ss ? period->ss : period->plain;
    text += " (";
    text += owner.GetString();
    text += ", ";
    text += people.GetString();
    text += ", ";
    if (period->divisor == 1) {
        text += std::to_string(key);
    } else {
        text += std::to_string(key / period->divisor);
        text += ", ";
        text += std::to_string(key % period->divisor);
    }
    text += ")}";
    sql = text.c_str();
    return sql;
}

// ================================================================================== collection

namespace {

using vosk::paysetup::AsLong;
using vosk::paysetup::LateCall;

void PutText(IKVTEntity* record, const char* name, const char* value) {
    Check(record->put_Field(_bstr_t(name), _bstr_t(value)));
}

void ZeroFigures(IKVTEntity* record) {
    for (const char* name : {"hours", "amount", "taxable"}) Check(record->put_FieldDouble(_bstr_t(name), 0));
}

double Figure(IKVTEntity* record, const char* name) {
    double value = 0;
    Check(record->get_FieldDouble(_bstr_t(name), &value));
    return value;
}

CString Text(IKVTEntity* record, const char* name) {
    BSTR b = nullptr;
    Check(record->get_Field(_bstr_t(name), &b));
    CString text(vosk::BstrToAnsi(b).c_str());
    SysFreeString(b);
    return text;
}

}  // namespace

namespace {

// The progid the employee's to-date views name their items by.
constexpr char kToDateProgId[] = "VoskEmployee.EToDate";

// The value a put of a key on a text field stores (CKVTEntityBase::ImplPutField): the key's whole
// text in UTF-8. A key of plain ASCII without a NUL (every kind and code a payroll uses) is the same
// bytes in UTF-8 and is copied unit for unit; any other key goes through the put's own conversion
// (vosk::BstrToUtf8, as Coerce converts a text put), so a zero record holds its keys exactly as a
// record the keys were put on does and the collection finds it again by them.
vosk::sql::Value KeptValue(BSTR key) {
    const std::u16string_view text = vosk::BstrView(key);
    std::string bytes(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0 || c >= 0x80) return vosk::sql::Value::Text(vosk::BstrToUtf8(key));
        bytes[i] = static_cast<char>(c);
    }
    return vosk::sql::Value::Text(std::move(bytes));
}

// The fields a zero record is given, by index. The class declares its columns once, in a fixed
// order, so the indices found on the first record hold for every later one.
struct ZeroFields {
    int det, detCode, hours, amount, taxable;

    static const ZeroFields& Of(CKVTEntityBase& record) {
        static const ZeroFields fields = [&record] {
            ZeroFields f{};
            f.det = record.FieldIndex("det");
            f.detCode = record.FieldIndex("detCode");
            f.hours = record.FieldIndex("hours");
            f.amount = record.FieldIndex("amount");
            f.taxable = record.FieldIndex("taxable");
            return f;
        }();
        return fields;
    }
};

}  // namespace

// A member of the collection, so the next lookup of these keys finds it.
//
// A record of this server's to-date class under an owner is made as the collection's NewItem makes
// one (the collection's mode, the owner as parent, the owner's fields, no defaults, joined to the
// collection) with the steps run on the object itself: it is set up once and takes the owner's
// fields once. With a pattern (an untouched copy of such a record, under the same owner), the
// record is made as a clone of the pattern is, with its keys put in: every field, its state and
// the record's own are then those the steps would give, as the keys are the only fields two zero
// records of one owner differ in (the mode, which the record takes from its own collection, plays
// no part in a zero record's values: the class has no defaults and takes the owner's fields). The
// pattern holds its values as one row, which each copy shares (CopyValues) rather than copying
// each value. A kind the copy holds already is left as it is: patterns are kept per kind, the
// first record of a kind copied from another kind's pattern and then kept, untouched, as its own.
HRESULT CEToDateCollection::NewZeroItem(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity,
                                        ToDateZeroPatterns* pattern) {
    if (m_pOwner && vosk::employee::IsOwnClass<kToDateProgId, CLSID_EToDate>(m_strClassId)) {
        using Kind = ToDateZeroPatterns::Kind;
        // The keys go into the fields as the values a put of them stores.
        auto put = [](CKVTEntityBase& record, int field, BSTR text) {
            Check(record.StoreFieldValue(field, KeptValue(text)));
        };
        // A record in the collection's mode, set up before its parent joins so it takes the
        // owner's fields once; `held` takes its first reference.
        auto start = [this](_com_ptr_t<IKVTEntity>& held) -> CEToDate& {
            CComObject<CEToDate>* object = nullptr;
            Check(CComObject<CEToDate>::CreateInstance(&object));
            IKVTEntity* entity = static_cast<IKVTEToDate*>(object);
            held = entity;
            Check(object->ImplPutMode(m_nMode));
            Check(object->Init());
            object->m_pParent = m_pOwner;
            return *object;
        };
        const std::u16string_view kind = vosk::BstrView(bstrKey);
        auto usable = [this](const Kind& k) { return k.part && k.part->m_pParent.GetInterfacePtr() == m_pOwner; };
        // The pattern to copy (the kind's under this owner, else another kind's under it) and the
        // place a pattern of the kind is kept in when there is none (null: none is kept).
        Kind* like = nullptr;
        Kind* slot = nullptr;
        if (pattern) {
            std::vector<Kind>& kinds = pattern->kinds;
            if (pattern->last < kinds.size() && kinds[pattern->last].det == kind && usable(kinds[pattern->last])) {
                like = &kinds[pattern->last];
            } else {
                kinds.reserve(ToDateZeroPatterns::kKinds);  // room for all, so no pattern moves
                Kind* stale = nullptr;  // one under another owner, the kind's first
                for (Kind& k : kinds) {
                    if (!usable(k)) {
                        if (!stale || (k.det == kind && stale->det != kind)) stale = &k;
                    } else if (k.det == kind) {
                        like = &k;
                        break;
                    } else if (!like) {
                        like = &k;
                    }
                }
                if (!like || like->det != kind) {
                    slot = stale;
                    if (!slot && kinds.size() < ToDateZeroPatterns::kKinds) slot = &kinds.emplace_back();
                }
                Kind* used = slot ? slot : like;
                if (used) pattern->last = static_cast<std::size_t>(used - kinds.data());
            }
        }
        // The copy of `record`, a zero record as made that nobody else holds yet, kept as the
        // pattern of its kind.
        auto keep = [kind](CKVTEntityBase& record, Kind& into) {
            IKVTEntity* copy = nullptr;
            if (FAILED(record.ImplClone(FALSE, &copy)) || !copy) return;
            into.record.Attach(copy);
            into.part = vosk::voskole::EntityPart(copy);
            into.det.assign(kind);
            if (!into.part || FAILED(vosk::voskole::HoldAsRow(*into.part))) into.part = nullptr;
        };
        if (like) {
            // The clone's steps: the pattern's values and state (its descriptor, source, rights
            // and side are a fresh record's).
            _com_ptr_t<IKVTEntity> held;
            CEToDate& record = start(held);
            IKVTEntity* entity = held.GetInterfacePtr();
            Check(vosk::voskole::CopyValues(record, *like->part));
            Check(ImplAdd(entity));
            const ZeroFields& fields = ZeroFields::Of(record);
            if (like->det != kind) put(record, fields.det, bstrKey);
            put(record, fields.detCode, bstrKey2);
            if (slot) keep(record, *slot);
            *ppEntity = held.Detach();
            return S_OK;
        }
        _com_ptr_t<IKVTEntity> held;
        CEToDate& record = start(held);
        IKVTEntity* entity = held.GetInterfacePtr();
        Check(record.ImplInitEmpty());
        Check(ImplAdd(entity));
        const ZeroFields& fields = ZeroFields::Of(record);
        put(record, fields.det, bstrKey);
        put(record, fields.detCode, bstrKey2);
        for (int figure : {fields.hours, fields.amount, fields.taxable})
            Check(record.StoreFieldValue(figure, vosk::sql::Value::Double(0.0)));
        if (slot) keep(record, *slot);
        *ppEntity = held.Detach();
        return S_OK;
    }
    IKVTEntity* record = nullptr;
    Check(ImplNewItem(&record));
    _com_ptr_t<IKVTEntity> held(record, false);
    Check(record->put_Field(_bstr_t("det"), bstrKey));
    Check(record->put_Field(_bstr_t("detCode"), bstrKey2));
    ZeroFigures(record);
    *ppEntity = held.Detach();
    return S_OK;
}

HRESULT CEToDateCollection::AddMissing(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity, ToDateZeroPatterns* pattern) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!ppEntity) return E_POINTER;
    *ppEntity = nullptr;
    if (vosk::BstrView(bstrKey).empty()) return E_INVALIDARG;
    return Call([&] {
        try {
            return NewZeroItem(bstrKey, bstrKey2, ppEntity, pattern);
        } catch (const _com_error&) {
            return E_FAIL;
        }
    });
}

HRESULT CEToDateCollection::ImplItemByKey2(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity) {
    if (!ppEntity) return E_POINTER;
    HRESULT hr = CKVTCollectionBase::ImplItemByKey2(bstrKey, bstrKey2, ppEntity);
    if (SUCCEEDED(hr) && *ppEntity) return hr;
    std::string code = vosk::BstrToAnsi(bstrKey2);
    try {
        if (!vosk::BstrView(bstrKey).empty()) return NewZeroItem(bstrKey, bstrKey2, ppEntity, nullptr);
        // The sum over the company's code group: the company and the employee are found from the
        // collection's owner upwards.
        IKVTEntity* company =
            m_pOwner ? vosk::paysetup::FindOnChain(m_pOwner, payrecords::kIID_IKVTCompany) : nullptr;
        IKVTEntity* employee = m_pOwner ? vosk::paysetup::FindOnChain(m_pOwner, IID_IKVTEmployee) : nullptr;
        if (!company || !employee) _com_issue_error(E_FAIL);
        _variant_t groups = LateCall(company, "CodeGroups");
        if (groups.vt != VT_DISPATCH || !groups.pdispVal) _com_issue_error(E_FAIL);
        _com_ptr_t<IKVTCollection> groupList;
        Check(groups.pdispVal->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&groupList)));
        _com_ptr_t<IKVTEntity> group;
        Check(groupList->get_ItemByKey(bstrKey2, &group));
        if (!group) _com_issue_error(E_FAIL);

        _com_ptr_t<IKVTEntity> total;
        Check(CoCreateInstance(CLSID_EToDate, nullptr, CLSCTX_ALL, IID_IKVTEntity,
                               reinterpret_cast<void**>(&total)));
        PutText(total, "ID", Text(employee, "ID").GetString());
        PutText(total, "co", Text(company, "co").GetString());
        PutText(total, "det", "");
        PutText(total, "detCode", code.c_str());
        ZeroFigures(total);
        double hours = 0, amount = 0, taxable = 0;
        LONG count = 0;
        ImplGetCount(&count);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            Check(ImplItemByIx(i, &item));
            _com_ptr_t<IKVTEntity> row(item, false);
            _variant_t member = LateCall(
                group, "IsCodeInGroup",
                {_variant_t(Text(row, "det").GetString()), _variant_t(Text(row, "detCode").GetString())});
            if (AsLong(member) == 0) continue;
            hours += Figure(row, "hours");
            amount += Figure(row, "amount");
            taxable += Figure(row, "taxable");
        }
        Check(total->put_FieldDouble(_bstr_t("hours"), hours));
        Check(total->put_FieldDouble(_bstr_t("amount"), amount));
        Check(total->put_FieldDouble(_bstr_t("taxable"), taxable));
        *ppEntity = total.Detach();
        return S_OK;
    } catch (const _com_error&) {
        return E_FAIL;
    }
}

VOSK_OBJECT_ROW(CLSID_EToDate, CEToDate);
