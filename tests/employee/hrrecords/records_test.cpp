// The employee's HR, ACA and benefit records in the small company's world: every class's column
// properties written through IDispatch, saved, found in their columns and read back from a new
// object; defaults and save checks; the objects a record belongs to; attached documents; the
// review's description and the cost-centre supervisor's name.
#include <gtest/gtest.h>

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "employee/benefits/EmployeeACAData.h"
#include "employee/hr/ECertification.h"
#include "employee/hr/ECostCenterSupervisor.h"
#include "employee/hr/EEvent.h"
#include "employee/hr/EReview.h"
#include "employee/idl/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"
#include "tests/employee/hrrules/world.h"

namespace {

using namespace hrrules_test;

// ------------------------------------------------------------------------------ helpers
struct Property {
    std::string name;
    DISPID id = 0;
    VARTYPE type = VT_EMPTY;
};

// The properties of an interface that have a put, in the interface's order, with the put's type;
// with `own`, only those the interface adds to IKVTEntity.
std::vector<Property> PutProperties(const IID& iid, bool own = true) {
    std::set<std::string> inherited;
    if (own)
        for (const Property& p : PutProperties(IID_IKVTEntity, false)) inherited.insert(p.name);
    std::vector<Property> out;
    ITypeLib* lib = nullptr;
    EXPECT_EQ(LoadRegTypeLib(LIBID_VOSKEMPLOYEELib, 1, 0, 0, &lib), S_OK);
    if (!lib) return out;
    ITypeInfo* info = nullptr;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(iid, &info), S_OK);
    lib->Release();
    if (!info) return out;
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (info->GetFuncDesc(i, &f) != S_OK) continue;
        if (f->invkind == INVOKE_PROPERTYPUT) {
            BSTR name = nullptr;
            info->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr);
            std::string n = Take(name);
            if (!inherited.count(n)) out.push_back({n, f->memid, f->lprgelemdescParam[f->cParams - 1].tdesc.vt});
        }
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
    return out;
}

HRESULT Put(IKVTEntity* e, DISPID id, const _variant_t& value) {
    VARIANT arg = value;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    return e->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

_variant_t Get(IKVTEntity* e, DISPID id, HRESULT* hr) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t out;
    *hr = e->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr);
    return out;
}

template <class T>
EntityPtr CreateDirect() {
    CComObject<T>* p = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
    return EntityPtr(static_cast<IKVTEntity*>(p));
}

std::string Text(HRESULT (IKVTEntity::*get)(BSTR*), IKVTEntity* e) {
    BSTR b = nullptr;
    EXPECT_EQ((e->*get)(&b), S_OK);
    return Take(b);
}

std::u16string U16(const char* text) {
    std::string s(text);
    return std::u16string(s.begin(), s.end());
}

bool Listed(const char* list, const std::string& name) {
    std::istringstream in(list);
    std::string word;
    while (in >> word)
        if (word == name) return true;
    return false;
}

// ------------------------------------------------------------------------------ every class
struct RecordClass {
    const char* progId;  // null for the class the server does not offer
    const CLSID* clsid;
    const IID* iid;
    const char* table;
    const char* guidColumn;
    size_t properties;   // column properties with a put
    const char* numbers;  // long properties that hold numbers, not flags
    const char* guids;    // properties whose column holds a GUID
};

const RecordClass kClasses[] = {
    {"VoskEmployee.EmployeeACAAffordability", &CLSID_EmployeeACAAffordability, &IID_IKVTEmployeeACAAffordability,
     "EmployeeACAAffordability", "GUIDFIELD", 26, "Month PayPeriods year", ""},
    {"VoskEmployee.EmployeeACACoverageDependents", &CLSID_EmployeeACACoverageDependents,
     &IID_IKVTEmployeeACACoverageDependents, "EmployeeACACoverageDependents", "GUIDFIELD", 20, "", "CoverageGuid"},
    {nullptr, &CLSID_EmployeeACAData, &IID_IKVTEmployeeACAData, "EmployeeACAData", "CoverageGuid", 49,
     "CorrectionNumber RecordID SubmissionID year", "CoverageGuid"},
    {"VoskEmployee.ECompanyAsset", &CLSID_ECompanyAsset, &IID_IKVTECompanyAsset, "ECompanyAsset", "GUIDFIELD", 9, "",
     ""},
    {"VoskEmployee.ECostCenterSupervisor", &CLSID_ECostCenterSupervisor, &IID_IKVTECostCenterSupervisor,
     "ECostCenterSupervisors", "GUIDFIELD", 7, "priority", ""},
    {"VoskEmployee.ELeave", &CLSID_ELeave, &IID_IKVTELeave, "ELeave", "GUIDFIELD", 9, "", ""},
    {"VoskEmployee.EDisability", &CLSID_EDisability, &IID_IKVTEDisability, "EDisability", "GUIDFIELD", 5, "", ""},
    {"VoskEmployee.EOsha", &CLSID_EOsha, &IID_IKVTEOsha, "EOsha", "GUIDFIELD", 29,
     "daysMissed daysRestrictedOrTransferred", ""},
    {"VoskEmployee.ECustomTabData", &CLSID_ECustomTabData, &IID_IKVTECustomTabData, "ECustomTabData", "GUIDFIELD", 6,
     "", "guidfield"},
    {"VoskEmployee.ECustomTableData", &CLSID_ECustomTableData, &IID_IKVTECustomTableData, "ECustomTableData", "ROWID",
     54, "int1 int2 int3 int4 int5", ""},
    {"VoskEmployee.EWotc", &CLSID_EWotc, &IID_IKVTEWotc, "EWotc", "GUIDFIELD", 90, "PendingStatusID ApprovalStatusID",
     ""},
    {"VoskEmployee.EEmerg", &CLSID_EEmerg, &IID_IKVTEEmerg, "EEmerg", "GUIDFIELD", 17, "", "guidfield"},
    {"VoskEmployee.EPrevEmpl", &CLSID_EPrevEmpl, &IID_IKVTEPrevEmpl, "EPrevEmpl", "GUIDFIELD", 21, "", "guidfield"},
    {"VoskEmployee.EEVS", &CLSID_EEVS, &IID_IKVTEEVS, "EEVS", "GUIDFIELD", 4, "", ""},
    {"VoskEmployee.EVeteranStatus", &CLSID_EVeteranStatus, &IID_IKVTEVeteranStatus, "EVeteranStatus", "GUIDFIELD", 8,
     "", ""},
    {"VoskEmployee.EEvent", &CLSID_EEvent, &IID_IKVTEEvent, "EEvent", "GUIDFIELD", 14, "", "guidfield"},
    {"VoskEmployee.EWarning", &CLSID_EWarning, &IID_IKVTEWarning, "EWarning", "GUIDFIELD", 10, "", ""},
    {"VoskEmployee.ECertification", &CLSID_ECertification, &IID_IKVTECertification, "ECertification", "GUIDFIELD", 12,
     "", ""},
    {"VoskEmployee.ELicense", &CLSID_ELicense, &IID_IKVTELicense, "ELicense", "GUIDFIELD", 10, "", ""},
    {"VoskEmployee.EEdu", &CLSID_EEdu, &IID_IKVTEEdu, "EEdu", "GUIDFIELD", 20, "", "guidfield"},
    {"VoskEmployee.ESkill", &CLSID_ESkill, &IID_IKVTESkill, "ESkill", "GUIDFIELD", 8, "", "guidfield"},
    {"VoskEmployee.EReview", &CLSID_EReview, &IID_IKVTEReview, "EReview", "GUIDFIELD", 15, "", "guidfield"},
    {"VoskEmployee.EServices", &CLSID_EServices, &IID_IKVTEServices, "EServices", "SERVICEID", 9, "", "serviceID"},
};

EntityPtr NewRecord(const RecordClass& c) {
    if (!c.progId) return CreateDirect<CEmployeeACAData>();
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(U16(c.progId).c_str(), &clsid), S_OK) << c.progId;
    EXPECT_TRUE(clsid == *c.clsid);
    return Create(clsid);
}

std::string GuidText(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "6F9619FF-8B86-D011-B42D-%012X", n);
    return text;
}

// The value written to the i-th property: distinct per property, so that two properties wired
// to one column would show.
_variant_t ValueFor(const RecordClass& c, const Property& p, int i, int serial) {
    if (p.name == "co") return _variant_t("TST");
    if (p.name == "ID") return _variant_t("100");
    if (Listed(c.guids, p.name)) return _variant_t(GuidText(serial * 100 + i).c_str());
    switch (p.type) {
        case VT_BSTR: {
            // two characters, which the narrowest text column (a state code) holds
            const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
            const char text[3] = {digits[i / 36 % 36], digits[i % 36], 0};
            return _variant_t(text);
        }
        case VT_DATE: {
            _variant_t v;
            v.vt = VT_DATE;
            v.date = 45000 + i;  // whole days, which every date column keeps exactly
            return v;
        }
        case VT_R8:
            return _variant_t(i + 0.25);
        case VT_I4:
            return _variant_t(static_cast<LONG>(i + 5));
        default:
            ADD_FAILURE() << p.name << " has a type no column has";
            return _variant_t();
    }
}

// What a property reads after the value was written: a flag keeps only whether it is set.
_variant_t Expected(const RecordClass& c, const Property& p, const _variant_t& written) {
    if (p.type == VT_I4 && !Listed(c.numbers, p.name)) return _variant_t(static_cast<LONG>(1));
    return written;
}

std::string Shown(const _variant_t& v) {
    _variant_t t;
    if (FAILED(VariantChangeType(&t, &v, 0, VT_BSTR))) return "<vt " + std::to_string(v.vt) + ">";
    return vosk::BstrToAnsi(t.bstrVal);
}

bool Same(const _variant_t& a, const _variant_t& b) {
    if (a.vt == VT_BSTR && b.vt == VT_BSTR)
        return vosk::BstrToAnsi(a.bstrVal) == vosk::BstrToAnsi(b.bstrVal) ||
               // GUIDs come back in the database's letter case and may be braced
               Shown(a).find(Shown(b)) != std::string::npos || Shown(b).find(Shown(a)) != std::string::npos;
    _variant_t x, y;
    if (FAILED(VariantChangeType(&x, &a, 0, VT_R8)) || FAILED(VariantChangeType(&y, &b, 0, VT_R8))) return false;
    return std::fabs(x.dblVal - y.dblVal) < 1e-9;
}

class RecordsTest : public RecordWorld {};

TEST_F(RecordsTest, EveryClassKeepsEachPropertyInItsColumnThroughSaveAndReload) {
    int serial = 0;
    for (const RecordClass& c : kClasses) {
        SCOPED_TRACE(c.table);
        ++serial;
        std::vector<Property> props = PutProperties(*c.iid);
        ASSERT_EQ(props.size(), c.properties);

        EntityPtr record = NewRecord(c);
        ASSERT_TRUE(record);
        ASSERT_EQ(record->InitEmpty(), S_OK);
        std::vector<_variant_t> written;
        for (size_t i = 0; i < props.size(); ++i) {
            written.push_back(ValueFor(c, props[i], static_cast<int>(i) + 1, serial));
            EXPECT_EQ(Put(record, props[i].id, written.back()), S_OK) << props[i].name;
        }
        LONG canSave = 0;
        EXPECT_EQ(record->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, 1);
        ASSERT_EQ(record->SaveChanges(), S_OK) << Text(&IKVTEntity::get_LastError, record);
        std::string guid = Text(&IKVTEntity::get_guidColumn, record);
        ASSERT_FALSE(guid.empty());

        // Each value stands in the column of the property's name (letter case aside).
        for (size_t i = 0; i < props.size(); ++i) {
            std::string stored = QueryText(std::string("SELECT ") + props[i].name + " FROM " + c.table + " WHERE " +
                                           c.guidColumn + " = '" + guid + "'");
            EXPECT_FALSE(stored.empty()) << props[i].name;
            if (props[i].type == VT_I4) {
                EXPECT_EQ(stored, Shown(Expected(c, props[i], written[i]))) << props[i].name;
            }
        }

        // A new object of the class reads every value back.
        EntityPtr again = NewRecord(c);
        ASSERT_EQ(again->Load(B(guid.c_str()), 0), S_OK);
        LONG isNew = 1;
        ASSERT_EQ(again->get_IsNewObject(&isNew), S_OK);
        ASSERT_EQ(isNew, 0);
        for (size_t i = 0; i < props.size(); ++i) {
            HRESULT hr = E_FAIL;
            _variant_t read = Get(again, props[i].id, &hr);
            EXPECT_EQ(hr, S_OK) << props[i].name;
            _variant_t want = Expected(c, props[i], written[i]);
            EXPECT_TRUE(Same(read, want)) << props[i].name << ": " << Shown(read) << " for " << Shown(want);
        }
        RunSql(std::string("DELETE FROM ") + c.table);
    }
}

TEST_F(RecordsTest, NewRecordsTakeOnlyTheirClassesDefaultsAndEveryRecordMaySave) {
    struct Case {
        const char* progId;
        const char* zeroed;  // flags the defaults turn off; no other field is touched
    } cases[] = {
        {"VoskEmployee.EmployeeACAAffordability", "AllowRecalc DeclinedCoverage Exclude IsAffordable IsFTE OfferedInsurance"},
        {"VoskEmployee.EmployeeACACoverageDependents",
         "Month1 Month2 Month3 Month4 Month5 Month6 Month7 Month8 Month9 Month10 Month11 Month12"},
        {"VoskEmployee.EPrevEmpl", "canContact contacted"},
        {"VoskEmployee.EEmerg", ""},
        {"VoskEmployee.ECertification", ""},
        {"VoskEmployee.EWotc", ""},
        {"VoskEmployee.ECostCenterSupervisor", ""},
        {"VoskEmployee.EReview", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(U16(c.progId).c_str(), &clsid), S_OK);
        EntityPtr record = Create(clsid);
        ASSERT_EQ(record->InitEmpty(), S_OK);
        ASSERT_EQ(record->ApplyDefaults(), S_OK);
        LONG count = 0;
        ASSERT_EQ(record->get_FieldCount(&count), S_OK);
        for (LONG i = 0; i < count; ++i) {
            BSTR b = nullptr;
            ASSERT_EQ(record->get_FieldName(i, &b), S_OK);
            std::string name = Take(b);
            LONG dirty = 0;
            ASSERT_EQ(record->get_IsDirtyField(B(name.c_str()), &dirty), S_OK);
            bool zeroed = false;
            std::istringstream in(c.zeroed);
            for (std::string w; in >> w;) zeroed = zeroed || strcasecmp(w.c_str(), name.c_str()) == 0;
            EXPECT_EQ(dirty != 0, zeroed) << name;
            if (zeroed) {
                EXPECT_EQ(FieldText(record, name.c_str()), "0") << name;
            }
        }
        // The save check accepts the empty record and clears what an earlier failure left.
        ASSERT_EQ(record->put_LastError(B("earlier")), S_OK);
        ASSERT_EQ(record->put_LastErrorExtended(B("earlier too")), S_OK);
        LONG canSave = 0;
        EXPECT_EQ(record->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, 1);
        EXPECT_EQ(Text(&IKVTEntity::get_LastError, record), "");
        EXPECT_EQ(Text(&IKVTEntity::get_LastErrorExtended, record), "");
    }
}

TEST_F(RecordsTest, TheAcaDataClassIsDeclaredButNotOffered) {
    CLSID clsid{};
    EXPECT_NE(CLSIDFromProgID(u"VoskEmployee.EmployeeACAData", &clsid), S_OK);
    IClassFactory* factory = nullptr;
    EXPECT_NE(DllGetClassObject(CLSID_EmployeeACAData, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory, nullptr);
    IUnknown* object = nullptr;
    EXPECT_NE(CoCreateInstance(CLSID_EmployeeACAData, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object, nullptr);
    // Its interface stays in the type library with every property.
    EXPECT_EQ(PutProperties(IID_IKVTEmployeeACAData).size(), 49u);
}

// ------------------------------------------------------------------------------ documents
TEST_F(RecordsTest, DocumentsOfACertificationAreItsOwnCertificationDocumentsLoadedOnEachCall) {
    EntityPtr cert = Create(CLSID_ECertification);
    ASSERT_EQ(cert->InitEmpty(), S_OK);
    ASSERT_EQ(cert->put_Field(B("co"), B("TST")), S_OK);
    ASSERT_EQ(cert->put_Field(B("ID"), B("100")), S_OK);
    ASSERT_EQ(cert->put_Field(B("certificationCode"), B("CPR")), S_OK);
    ASSERT_EQ(cert->SaveChanges(), S_OK);
    std::string guid = Text(&IKVTEntity::get_guidColumn, cert);
    RunSql("INSERT INTO EPicture (co, ID, pcode, documentType, relatedEntity) VALUES "
           "('TST', '100', 'mine', 'Certification', '" + guid + "'), "
           "('TST', '100', 'licence', 'License', '" + guid + "'), "
           "('TST', '100', 'other', 'Certification', '" + GuidText(7) + "')");

    _com_ptr_t<IKVTECertification> c;
    ASSERT_EQ(cert->QueryInterface(IID_IKVTECertification, reinterpret_cast<void**>(&c)), S_OK);
    EXPECT_EQ(c->get_Documents(nullptr), E_POINTER);
    CollPtr first, second;
    ASSERT_EQ(c->get_Documents(&first), S_OK);
    ASSERT_EQ(c->get_Documents(&second), S_OK);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.GetInterfacePtr(), second.GetInterfacePtr());
    EXPECT_EQ(vosk::test::Column(first, "pcode"), std::vector<std::string>{"mine"});

    // A licence with the same GUID value sees only the licence's document.
    EntityPtr lic = Create(CLSID_ELicense);
    ASSERT_EQ(lic->InitEmpty(), S_OK);
    ASSERT_EQ(lic->put_Field(B("GUIDFIELD"), B(guid.c_str())), S_OK);
    _com_ptr_t<IKVTELicense> l;
    ASSERT_EQ(lic->QueryInterface(IID_IKVTELicense, reinterpret_cast<void**>(&l)), S_OK);
    CollPtr licDocs;
    ASSERT_EQ(l->get_Documents(&licDocs), S_OK);
    EXPECT_EQ(vosk::test::Column(licDocs, "pcode"), std::vector<std::string>{"licence"});

    // A record with nothing attached has an empty list.
    EntityPtr osha = Create(CLSID_EOsha);
    ASSERT_EQ(osha->InitEmpty(), S_OK);
    _com_ptr_t<IKVTEOsha> o;
    ASSERT_EQ(osha->QueryInterface(IID_IKVTEOsha, reinterpret_cast<void**>(&o)), S_OK);
    CollPtr none;
    ASSERT_EQ(o->get_Documents(&none), S_OK);
    LONG n = -1;
    ASSERT_EQ(none->get_Count(&n), S_OK);
    EXPECT_EQ(n, 0);
    RunSql("DELETE FROM EPicture; DELETE FROM ECertification");
}

// ------------------------------------------------------------------------------ owners
TEST_F(RecordsTest, ARecordWithoutAnOwnerMakesItsCompanyAndEmployeeOnce) {
    CComObject<CEEvent>* event = nullptr;
    ASSERT_EQ(CComObject<CEEvent>::CreateInstance(&event), S_OK);
    EntityPtr hold(static_cast<IKVTEntity*>(event));
    ASSERT_EQ(event->InitEmpty(), S_OK);
    ASSERT_EQ(hold->put_Field(B("co"), B("TST")), S_OK);
    ASSERT_EQ(hold->put_Field(B("ID"), B("101")), S_OK);

    EntityPtr company = event->GetCompany();
    ASSERT_TRUE(company);
    EXPECT_NE(company.GetInterfacePtr(), company_);  // a company of its own
    EXPECT_EQ(FieldText(company, "co"), "TST");
    LONG isNew = 1;
    ASSERT_EQ(company->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 0);

    _com_ptr_t<IKVTEmployee> employee = event->GetEmployee();
    ASSERT_TRUE(employee);
    EXPECT_EQ(FieldText(EntityPtr(employee), "lastname"), "Marsh");

    // Asked again, the record answers the same objects; changing its keys loads nothing anew.
    ASSERT_EQ(hold->put_Field(B("ID"), B("100")), S_OK);
    EXPECT_EQ(event->GetCompany().GetInterfacePtr(), company.GetInterfacePtr());
    _com_ptr_t<IKVTEmployee> again = event->GetEmployee();
    EXPECT_EQ(again.GetInterfacePtr(), employee.GetInterfacePtr());
    EXPECT_EQ(FieldText(EntityPtr(again), "lastname"), "Marsh");
    EntityPtr system = event->GetSystem();
    ASSERT_TRUE(system);
    EXPECT_EQ(event->GetSystem().GetInterfacePtr(), system.GetInterfacePtr());
}

TEST_F(RecordsTest, ARecordInAnEmployeesListFindsThatEmployeeAndItsCompany) {
    RunSql("INSERT INTO EEvent (co, ID, eventCode, description) VALUES ('TST', '100', 'HIRE', 'Hired')");
    vosk::test::CompanyEmployee e(company_, "100");
    CollPtr events;
    ASSERT_EQ(e->get_Events(&events), S_OK);
    IKVTEntity* item = nullptr;
    ASSERT_EQ(events->get_ItemByIx(0, &item), S_OK);
    EntityPtr row(item, false);
    auto* record = dynamic_cast<CEEvent*>(row.GetInterfacePtr());
    ASSERT_NE(record, nullptr);
    _com_ptr_t<IKVTEmployee> found = record->GetEmployee();
    EXPECT_EQ(found.GetInterfacePtr(), e.get());
    EntityPtr company = record->GetCompany();
    EXPECT_EQ(company.GetInterfacePtr(), company_);
    EXPECT_EQ(record->GetEmployee().GetInterfacePtr(), e.get());
    RunSql("DELETE FROM EEvent");
}

// ------------------------------------------------------------------------------ own rules
TEST_F(RecordsTest, AReviewDescribesItselfByItsDateAndReviewer) {
    EntityPtr review = Create(CLSID_EReview);
    ASSERT_EQ(review->InitEmpty(), S_OK);
    ASSERT_EQ(review->put_FieldDate(B("date"), 45356), S_OK);  // 2024-03-05
    ASSERT_EQ(review->put_Field(B("reviewer"), B("Smith")), S_OK);
    EXPECT_EQ(Text(&IKVTEntity::get_DescFieldValue, review), "03/05/2024-Smith");
    ASSERT_EQ(review->put_Field(B("reviewer"), B("")), S_OK);
    EXPECT_EQ(Text(&IKVTEntity::get_DescFieldValue, review), "03/05/2024-");
}

TEST_F(RecordsTest, ASupervisorRowIsNamedAfterTheEmployeeItsIdHolds) {
    // The company's employee list describes an employee by the last name.
    struct Case {
        const char* id;
        const char* name;
    } cases[] = {
        {"100", "Quill"},
        {"101", "Marsh"},
        {"999", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EntityPtr row = Create(CLSID_ECostCenterSupervisor);
        ASSERT_EQ(row->InitEmpty(), S_OK);
        ASSERT_EQ(row->put_Field(B("co"), B("TST")), S_OK);
        ASSERT_EQ(row->put_Field(B("ID"), B(c.id)), S_OK);
        _com_ptr_t<IKVTECostCenterSupervisor> s;
        ASSERT_EQ(row->QueryInterface(IID_IKVTECostCenterSupervisor, reinterpret_cast<void**>(&s)), S_OK);
        EXPECT_EQ(s->get_supervisorName(nullptr), E_POINTER);
        BSTR b = nullptr;
        EXPECT_EQ(s->get_supervisorName(&b), S_OK);
        EXPECT_EQ(Take(b), c.name);
    }
}

}  // namespace
