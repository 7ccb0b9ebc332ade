#include "employee/paycheck/PaycheckTaxReads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paysetup/CompanyLookups.h"
#include "outside/components/company/VoskCompany.h"
#include "outside/components/system/keptlookups.h"
#include "outside/voskole/entitypart.h"

namespace links = vosk::paysetup;
using vosk::paysetup::OwnMembers;

namespace vosk::paycheck::taxreads {

namespace {

EntityPtr Held(IKVTEntity* raw) {
    EntityPtr item(raw, false);
    if (!item) _com_issue_error(E_POINTER);
    return item;
}

_bstr_t Key(const CString& key) {
    return _bstr_t(key.GetString());
}

}  // namespace

EntityPtr ItemAt(IKVTCollection* items, LONG index) {
    if (!items) _com_issue_error(E_POINTER);
    IKVTEntity* raw = nullptr;
    links::Check(items->get_ItemByIx(index, &raw));
    return Held(raw);
}

EntityPtr ItemByKey(IKVTCollection* items, const CString& key) {
    if (!items) _com_issue_error(E_POINTER);
    IKVTEntity* raw = nullptr;
    links::Check(items->get_ItemByKey(Key(key), &raw));
    return EntityPtr(raw, false);
}

EntityPtr ItemByKeyDate(IKVTCollection* items, const CString& key, DATE date) {
    if (!items) _com_issue_error(E_POINTER);
    IKVTEntity* raw = nullptr;
    links::Check(items->get_ItemByKeyDate(Key(key), date, &raw));
    return EntityPtr(raw, false);
}

LONG CountOf(IKVTCollection* items) {
    if (!items) _com_issue_error(E_POINTER);
    LONG count = 0;
    links::Check(items->get_Count(&count));
    return count;
}

TaxPtr AsTax(IKVTEntity* entity) {
    return QueryAs<IKVTETax>(entity, IID_IKVTETax);
}

TaxPtr TaxAt(IKVTCollection* taxes, LONG index) {
    TaxPtr tax = AsTax(ItemAt(taxes, index));
    if (!tax) _com_issue_error(E_POINTER);
    return tax;
}

CString TaxText(IKVTETax* tax, HRESULT (IKVTETax::*get)(BSTR*)) {
    if (!tax) _com_issue_error(E_POINTER);
    BSTR raw = nullptr;
    links::Check((tax->*get)(&raw));
    return Text(_bstr_t(raw, false));
}

namespace {

// A text member of an employee tax that reads one column of its record: read from the column of
// a framework record of ETax, asked through the interface of any other object.
CString OwnText(IKVTETax* tax, const ColumnMember& member, HRESULT (IKVTETax::*get)(BSTR*)) {
    CKVTEntityBase* record = tax ? ColumnRecord(tax, member) : nullptr;
    if (!record) return TaxText(tax, get);
    CString text;
    links::Check(vosk::voskole::ReadFieldText(*record, member.column, &text));
    return text;
}

}  // namespace

CString TaxCode(IKVTETax* tax) {
    static const ColumnMember kTcode{"ETax", "tcode", "tcode"};
    return OwnText(tax, kTcode, &IKVTETax::get_tcode);
}

CString FilingStatus(IKVTETax* tax) {
    static const ColumnMember kStatus{"ETax", "filingStatus", "filingStatus"};
    return OwnText(tax, kStatus, &IKVTETax::get_filingStatus);
}

CString Reciprocal(IKVTETax* tax) {
    static const ColumnMember kReciprocal{"ETax", "reciprocal", "reciprocal"};
    return OwnText(tax, kReciprocal, &IKVTETax::get_reciprocal);
}

CString SpecialCheckCalc(IKVTETax* tax) {
    static const ColumnMember kCalc{"ETax", "specialCheckCalc", "specialCheckCalc"};
    return OwnText(tax, kCalc, &IKVTETax::get_specialCheckCalc);
}

LONG TaxFlag(IKVTETax* tax, HRESULT (IKVTETax::*get)(LONG*)) {
    if (!tax) _com_issue_error(E_POINTER);
    LONG v = 0;
    links::Check((tax->*get)(&v));
    return v;
}

double TaxDouble(IKVTETax* tax, HRESULT (IKVTETax::*get)(double*)) {
    if (!tax) _com_issue_error(E_POINTER);
    double v = 0;
    links::Check((tax->*get)(&v));
    return v;
}

bool IsActive(IKVTEntity* record, DATE date) {
    if (!record) _com_issue_error(E_POINTER);
    LONG active = 0;
    links::Check(record->get_IsActive(date, &active));
    return active != 0;
}

EntityPtr TaxTableOf(IKVTETax* tax, DATE date) {
    if (!tax) _com_issue_error(E_POINTER);
    IKVTEntity* raw = nullptr;
    links::Check(tax->get_TaxTable(date, &raw));
    EntityPtr held(raw, false);
    return links::Query(held, links::kIID_IKVTTaxTable);
}

CString FicaFamilyCode(IKVTETax* tax) {
    if (!tax) _com_issue_error(E_POINTER);
    IKVTEntity* raw = nullptr;
    links::Check(tax->get_STaxCode(&raw));
    EntityPtr code(raw, false);
    if (code) {
        BSTR value = nullptr;
        links::Check(code->get_Field(_bstr_t("ficaFamilyCode"), &value));
        CString family = Text(_bstr_t(value, false));
        family.Trim();
        if (!family.IsEmpty()) return family;
    }
    return TaxCode(tax);
}

double StoredPercentOfGross(IKVTETax* tax) {
    // Asked of every tax for every line: read from the column of a framework record of ETax.
    static const ColumnMember kPercent{"ETax", "percentofgross", "percentofgross"};
    CKVTEntityBase* record = tax ? ColumnRecord(tax, kPercent) : nullptr;
    if (!record) return TaxDouble(tax, &IKVTETax::get_percentofgross);
    double stored = 0;
    links::Check(vosk::voskole::ReadFieldDouble(*record, kPercent.column, &stored));
    return stored;
}

double PercentOfGross(IKVTETax* tax) {
    return PercentOfGross(StoredPercentOfGross(tax));
}

double PercentOfGross(double stored) {
    return (stored < 0.01 || stored > 99.99) ? 100.0 : stored;
}

CString RecordText(IKVTEntity* record, const char* name) {
    if (!record) _com_issue_error(E_POINTER);
    return links::AsText(links::LateCall(record, name));
}

double RecordDouble(IKVTEntity* record, const char* name) {
    if (!record) _com_issue_error(E_POINTER);
    return links::AsDouble(links::LateCall(record, name));
}

LONG RecordLong(IKVTEntity* record, const char* name) {
    if (!record) _com_issue_error(E_POINTER);
    return links::AsLong(links::LateCall(record, name));
}

DATE RecordDate(IKVTEntity* record, const char* name) {
    if (!record) _com_issue_error(E_POINTER);
    return links::AsDouble(links::LateCall(record, name));
}

TaxSetup ReadTaxSetup(IKVTETax* tax) {
    static const ColumnMember kAddPercent{"ETax", "additionalPercentage", "additionalPercentage"};
    static const ColumnMember kAddAmount{"ETax", "additionalAmount", "additionalAmount"};
    static const ColumnMember kExemptions{"ETax", "exemptions", "exemptions"};
    static const ColumnMember kExemptions2{"ETax", "exemptions2", "exemptions2"};
    static const ColumnMember kExemptions3{"ETax", "exemptions3", "exemptions3"};
    static const ColumnMember kW4Year{"ETax", "w4Year", "w4Year"};
    static const ColumnMember kW4Step2{"ETax", "w4Step2", "w4Step2"};
    TaxSetup setup;
    CKVTEntityBase* record = tax ? ColumnRecord(tax, kAddPercent) : nullptr;
    if (!record) {
        setup.addPercent = TaxDouble(tax, &IKVTETax::get_additionalPercentage);
        setup.addAmount = TaxDouble(tax, &IKVTETax::get_additionalAmount);
        setup.exemptions = TaxDouble(tax, &IKVTETax::get_exemptions);
        setup.exemptions2 = TaxDouble(tax, &IKVTETax::get_CalcExemptions2);
        setup.exemptions3 = TaxDouble(tax, &IKVTETax::get_CalcExemptions3);
        return setup;
    }
    links::Check(vosk::voskole::ReadFieldDouble(*record, kAddPercent.column, &setup.addPercent));
    links::Check(vosk::voskole::ReadFieldDouble(*record, kAddAmount.column, &setup.addAmount));
    links::Check(vosk::voskole::ReadFieldDouble(*record, kExemptions.column, &setup.exemptions));
    LONG w4Year = 0, w4Step2 = 0;
    links::Check(vosk::voskole::ReadFieldLong(*record, kW4Year.column, &w4Year));
    links::Check(vosk::voskole::ReadFieldLong(*record, kW4Step2.column, &w4Step2));
    if (w4Year != 0 || w4Step2 != 0) {
        setup.exemptions2 = TaxDouble(tax, &IKVTETax::get_CalcExemptions2);
        setup.exemptions3 = TaxDouble(tax, &IKVTETax::get_CalcExemptions3);
    } else {
        links::Check(vosk::voskole::ReadFieldDouble(*record, kExemptions2.column, &setup.exemptions2));
        links::Check(vosk::voskole::ReadFieldDouble(*record, kExemptions3.column, &setup.exemptions3));
    }
    return setup;
}

CKVTEntityBase* ColumnRecord(IKVTEntity* record, const ColumnMember& member) {
    if (!record) _com_issue_error(E_POINTER);
    CKVTEntityBase* part = vosk::voskole::EntityPart(record);
    return part && part->TableName.CompareNoCase(member.table) == 0 ? part : nullptr;
}

namespace {

// A member read straight from its framework record through the typed field read `read`, or, for
// any other object, asked of the object by name through `byName`.
template <class T, class Stored>
T ReadColumn(IKVTEntity* record, const ColumnMember& member,
             HRESULT (*read)(CKVTEntityBase&, const vosk::voskole::FieldSite&, Stored*),
             T (*byName)(IKVTEntity*, const char*)) {
    CKVTEntityBase* part = ColumnRecord(record, member);
    if (!part) return byName(record, member.member);
    Stored value{};
    links::Check(read(*part, member.column, &value));
    return value;
}

}  // namespace

CString RecordText(IKVTEntity* record, const ColumnMember& member) {
    return ReadColumn<CString, CString>(record, member, &vosk::voskole::ReadFieldText, &RecordText);
}

double RecordDouble(IKVTEntity* record, const ColumnMember& member) {
    return ReadColumn<double, double>(record, member, &vosk::voskole::ReadFieldDouble, &RecordDouble);
}

LONG RecordLong(IKVTEntity* record, const ColumnMember& member) {
    return ReadColumn<LONG, LONG>(record, member, &vosk::voskole::ReadFieldLong, &RecordLong);
}

DATE RecordDate(IKVTEntity* record, const ColumnMember& member) {
    return ReadColumn<DATE, double>(record, member, &vosk::voskole::ReadFieldDate, &RecordDate);
}

namespace {

// The record's interface `Itf` when it has one, else null; E_POINTER for a null record.
template <class Itf>
_com_ptr_t<Itf> CodeInterface(IKVTEntity* record, const IID& iid) {
    if (!record) _com_issue_error(E_POINTER);
    Itf* raw = nullptr;
    if (FAILED(record->QueryInterface(iid, reinterpret_cast<void**>(&raw))) || !raw) return _com_ptr_t<Itf>();
    return _com_ptr_t<Itf>(raw, false);
}

_variant_t ByName(DATE date) { return _variant_t(date, VT_DATE); }
_variant_t ByName(BSTR text) { return _variant_t(text); }

// A company code's answer through its own interface `Itf` when the record has one, else by
// member name with the same arguments.
template <class Itf, class Member, class... Args>
LONG AskCode(IKVTEntity* record, const IID& iid, Member member, const char* name, Args... args) {
    if (auto own = CodeInterface<Itf>(record, iid)) {
        LONG v = 0;
        links::Check(((*own).*member)(args..., &v));
        return v;
    }
    return links::AsLong(links::LateCall(record, name, {ByName(args)...}));
}

}  // namespace

LONG EarningTaxable(IKVTEntity* earning, DATE date, const CString& tcode) {
    _bstr_t code(tcode.GetString());
    return AskCode<IKVTCEarn>(earning, IID_IKVTCEarn, &IKVTCEarn::IsTaxable, "IsTaxable", date, static_cast<BSTR>(code));
}

LONG EarningBlockedFor(IKVTEntity* earning, BSTR tcode) {
    return AskCode<IKVTCEarn>(earning, IID_IKVTCEarn, &IKVTCEarn::IsBlockedFor, "IsBlockedFor", tcode);
}

LONG DeductionExempt(IKVTEntity* deduction, DATE date, const CString& tcode) {
    _bstr_t code(tcode.GetString());
    return AskCode<IKVTCDed>(deduction, IID_IKVTCDed, &IKVTCDed::IsExemptFromTax, "IsExemptFromTax", date,
                             static_cast<BSTR>(code));
}

namespace {

// What the open TaxabilityKeeps of a thread hold: the company they are for, where the tables
// stood when the outermost opened, and the answers by kind ('E' earning, 'D' deduction), code,
// tax and day, each with the earning's blocked taxes it was given for (a record the paycheck holds
// may be older than the table, or changed in memory: it is answered for what it holds).
struct TaxabilityStore {
    static constexpr const char* kTables[3] = {"CCodeTaxability", "CEarn", "CDed"};
    int depth = 0;
    bool keeping = false;  // the open keep has a data source
    std::string dsn;
    CString co;
    vosk::components::KeptLookups::Stamp stamps[3];
    struct Answer {
        std::string blocked;
        LONG value;
    };
    std::unordered_map<std::string, std::vector<Answer>> answers;
    std::string key;  // the question's key, made in place

    static TaxabilityStore& OfThread() {
        thread_local TaxabilityStore store;
        return store;
    }
    void Open(const CString& dsnText, const CString& company) {
        if (depth++ > 0) return;
        keeping = !dsnText.IsEmpty();
        if (!keeping) return;
        vosk::components::KeptLookups::Stamp now[3];
        const std::string source = dsnText.GetString();
        for (int i = 0; i < 3; ++i) now[i] = vosk::components::KeptLookups::Now(source, kTables[i]);
        if (source != dsn || company != co || !std::equal(now, now + 3, stamps)) {
            answers.clear();
            dsn = source;
            co = company;
            std::copy(now, now + 3, stamps);
        }
    }
    void Close() {
        if (depth > 0) --depth;
    }
    bool Open() const { return depth > 0 && keeping; }

    // The answers kept for the question (kind, code, tax, day), made for the first time when none.
    // Kept out of line with the store as an argument: a copy specialised for the thread's store
    // would find the thread's storage again at every step of building the key.
    [[gnu::noipa]] std::vector<Answer>& Of(char kind, const CString& code, DATE date, const CString& tcode) {
        const double day = std::floor(date);
        const std::string& c = code.str();
        const std::string& t = tcode.str();
        key.assign(1, kind).append(c).append(1, '\x1f').append(t);
        key.append(1, '\x1f').append(reinterpret_cast<const char*>(&day), sizeof day);
        // A company asks about a few dozen questions; a keep asked about many more starts over.
        if (answers.size() >= 4096 && answers.find(key) == answers.end()) answers.clear();
        return answers[key];
    }
};

// Whether the earning's blocked taxes are `text`, compared where a framework record of the code
// table holds them; any other object is read by name.
bool BlockedTaxesAre(IKVTEntity* earning, const std::string& text) {
    if (CKVTEntityBase* record = ColumnRecord(earning, column::kEarnBlockedTaxes)) {
        bool same = false;
        HRESULT hr = vosk::voskole::FieldTextIs(*record, column::kEarnBlockedTaxes.column, text, &same);
        links::Check(hr);
        if (hr == S_OK) return same;
    }
    return RecordText(earning, column::kEarnBlockedTaxes).GetString() == text;
}

}  // namespace

TaxabilityKeep::TaxabilityKeep(const CString& dsn, const CString& co) {
    TaxabilityStore::OfThread().Open(dsn, co);
}

TaxabilityKeep::~TaxabilityKeep() {
    TaxabilityStore::OfThread().Close();
}

LONG EarningTaxable(IKVTEntity* earning, const CString& ecode, DATE date, const CString& tcode) {
    TaxabilityStore& store = TaxabilityStore::OfThread();
    if (!store.Open() || !earning) return EarningTaxable(earning, date, tcode);
    for (const TaxabilityStore::Answer& a : store.Of('E', ecode, date, tcode))
        if (BlockedTaxesAre(earning, a.blocked)) return a.value;
    const CString blocked = RecordText(earning, column::kEarnBlockedTaxes);
    const LONG value = EarningTaxable(earning, date, tcode);
    store.Of('E', ecode, date, tcode).push_back(TaxabilityStore::Answer{blocked.GetString(), value});
    return value;
}

LONG DeductionExempt(IKVTEntity* deduction, const CString& dcode, DATE date, const CString& tcode) {
    TaxabilityStore& store = TaxabilityStore::OfThread();
    if (!store.Open() || !deduction) return DeductionExempt(deduction, date, tcode);
    if (const auto& kept = store.Of('D', dcode, date, tcode); !kept.empty()) return kept.front().value;
    const LONG value = DeductionExempt(deduction, date, tcode);
    store.Of('D', dcode, date, tcode).push_back(TaxabilityStore::Answer{std::string(), value});
    return value;
}

namespace {

using DedMember = links::CodeGetter<IKVTCDed>;
using EarnMember = links::CodeGetter<IKVTCEarn>;

// The members' names, in the order of their enumerations.
constexpr const char* kFlagNames[] = {"pretax", "UsePayPeriod", "compensationLimit", "paidViaDirectDeposit"};
constexpr const char* kTextNames[] = {"DedType", "CalendarCode", "DefaultAgency"};
constexpr const char* kNumberNames[] = {"Multiplier", "OvertimeFactor", "RateAdder"};
static_assert(std::size(kFlagNames) == static_cast<size_t>(CompanyCodeMembers::Flag::PaidViaDirectDeposit) + 1);
static_assert(std::size(kTextNames) == static_cast<size_t>(CompanyCodeMembers::Text::DefaultAgency) + 1);
static_assert(std::size(kNumberNames) == static_cast<size_t>(CompanyCodeMembers::Number::RateAdder) + 1);

// A member's getters on the deduction and the earning code's interface (null where that kind lists
// none).
template <class T>
struct Getters {
    HRESULT (IKVTCDed::*ded)(T*);
    HRESULT (IKVTCEarn::*earn)(T*);
};

// The getters of `names`, of the type `dedKind`/`earnKind` pick, looked up by name once.
template <class T, size_t N>
std::array<Getters<T>, N> GettersNamed(const char* const (&names)[N], HRESULT (IKVTCDed::*DedMember::*dedKind)(T*),
                                       HRESULT (IKVTCEarn::*EarnMember::*earnKind)(T*)) {
    std::array<Getters<T>, N> getters{};
    for (size_t i = 0; i < N; ++i) {
        if (const DedMember* m = links::DeductionCodeGetter(names[i])) getters[i].ded = m->*dedKind;
        if (const EarnMember* m = links::EarningCodeGetter(names[i])) getters[i].earn = m->*earnKind;
    }
    return getters;
}

// Made when the library loads (the lists they are looked up in are constants).
const std::array<Getters<LONG>, 4> kFlagGetters = GettersNamed(kFlagNames, &DedMember::flag, &EarnMember::flag);
const std::array<Getters<BSTR>, 3> kTextGetters = GettersNamed(kTextNames, &DedMember::text, &EarnMember::text);
const std::array<Getters<double>, 3> kNumberGetters =
    GettersNamed(kNumberNames, &DedMember::number, &EarnMember::number);

// Asks the code's own interface (`own`, an IKVTCDed when `deduction`, else an IKVTCEarn) for a member
// through its getters into *out: true. False, with nothing asked, when the code answers by name
// only or its kind lacks the member.
template <class T>
bool AskOwn(IUnknown* own, bool deduction, const Getters<T>& getters, T* out) {
    if (!own) return false;
    if (deduction) {
        if (!getters.ded) return false;
        links::Check((static_cast<IKVTCDed*>(own)->*getters.ded)(out));
        return true;
    }
    if (!getters.earn) return false;
    links::Check((static_cast<IKVTCEarn*>(own)->*getters.earn)(out));
    return true;
}

}  // namespace

CompanyCodeMembers::CompanyCodeMembers(IKVTEntity* code) : m_code(code) {
    if (!code) _com_issue_error(E_POINTER);
    void* own = nullptr;
    if (SUCCEEDED(code->QueryInterface(IID_IKVTCDed, &own)) && own) {
        m_own = static_cast<IKVTCDed*>(own);
        m_kind = Kind::Deduction;
    } else if (SUCCEEDED(code->QueryInterface(IID_IKVTCEarn, &own)) && own) {
        m_own = static_cast<IKVTCEarn*>(own);
        m_kind = Kind::Earning;
    }
}

CompanyCodeMembers::~CompanyCodeMembers() {
    if (m_own) m_own->Release();
}

LONG CompanyCodeMembers::Long(Flag member) const {
    const size_t i = static_cast<size_t>(member);
    LONG v = 0;
    if (AskOwn(m_own, m_kind == Kind::Deduction, kFlagGetters[i], &v)) return v;
    return links::AsLong(links::LateCall(m_code, kFlagNames[i]));
}

CString CompanyCodeMembers::Read(Text member) const {
    const size_t i = static_cast<size_t>(member);
    BSTR raw = nullptr;
    if (!AskOwn(m_own, m_kind == Kind::Deduction, kTextGetters[i], &raw))
        return links::AsText(links::LateCall(m_code, kTextNames[i]));
    const _bstr_t held(raw, false);
    return links::TextOfBstr(raw);
}

double CompanyCodeMembers::Figure(Number member) const {
    const size_t i = static_cast<size_t>(member);
    double v = 0;
    if (AskOwn(m_own, m_kind == Kind::Deduction, kNumberGetters[i], &v)) return v;
    return links::AsDouble(links::LateCall(m_code, kNumberNames[i]));
}

CollectionPtr CompanyModules(IKVTEntity* company) {
    return OwnMembers<IKVTCompany>(company, IID_IKVTCompany).Collection(&IKVTCompany::get_Modules, "Modules");
}

_com_ptr_t<IDispatch> CompanyScriptRunner(IKVTEntity* company) {
    const OwnMembers<IKVTCompany> companyOf(company, IID_IKVTCompany);
    if (IKVTCompany* own = companyOf.Own()) {
        IDispatch* runner = nullptr;
        links::Check(own->get_ScriptRunner(&runner));
        const _com_ptr_t<IDispatch> held(runner, false);
        return QueryAs<IDispatch>(runner, IID_IDispatch);
    }
    _variant_t runner = vosk::paycheck::FirstMember(company, {"ScriptRunner", "VBScriptRunner"});
    return QueryAs<IDispatch>(runner.vt == VT_DISPATCH ? runner.pdispVal : nullptr, IID_IDispatch);
}

CString ServiceLevel(IKVTEntity* service) {
    return OwnMembers<IKVTCService>(service, IID_IKVTCService).Text(&IKVTCService::get_Level, "Level");
}

CString ServiceProperties(IKVTEntity* service) {
    return OwnMembers<IKVTCService>(service, IID_IKVTCService).Text(&IKVTCService::get_Properties, "Properties");
}

CString LineText(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
    if (!line) _com_issue_error(E_POINTER);
    return linereads::Text(line, get);
}

void Send(IKVTProgress* sink, HRESULT (IKVTProgress::*member)(BSTR), const CString& text) {
    if (!sink) return;
    _bstr_t b(text.GetString());
    links::Check((sink->*member)(b));
}

}  // namespace vosk::paycheck::taxreads
