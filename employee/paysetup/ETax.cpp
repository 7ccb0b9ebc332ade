#include "employee/paysetup/ETax.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "outside/components/system/VoskSystem.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/fieldreads.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paysetup;

namespace {

// A start date the record can keep: a good date from 1901 on.
bool UsableStartDate(DATE d) {
    COleDateTime t(d);
    return t.GetStatus() == COleDateTime::valid && t.GetYear() >= 1901;
}

DATE Today() {
    return std::floor(static_cast<DATE>(COleDateTime::GetCurrentTime()));
}

HRESULT OutEntity(const EntityPtr& p, IKVTEntity** pVal) {
    if (!p) return E_POINTER;
    return p->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
}

// What a system tax code answers that does not depend on the employee's record: its kind-of-tax
// flags and its dated detail's flags. Every employee has its own tax records for the same few
// codes, so these are read once per code (and date) for the process and shared by all of them.
// An answer holds while the code and detail tables stand as they stood before it was read: this
// process's writes to either table and the data source's outside changes move the stamp, and the
// code's answers are read again from the code.
class SharedCodeFlags {
public:
    struct Stamp {
        std::uint64_t codeWrites = 0, detailWrites = 0, outside = 0;
        bool operator==(const Stamp&) const = default;
    };
    // Where the tables behind the system's codes stand now on the data source.
    static Stamp Now(const CString& dsn) {
        static const CString codeTable = vosk::voskole::TableOfClass("VoskSystem.STaxCode");
        static const CString detailTable = vosk::voskole::TableOfClass("VoskSystem.STaxCodeDetail");
        Stamp s;
        s.codeWrites = vosk::voskole::TableWriteCount(codeTable.GetString());
        s.detailWrites = vosk::voskole::TableWriteCount(detailTable.GetString());
        static const vosk::voskole::TableWatch& watch =
            vosk::voskole::TableWatch::For({codeTable.GetString(), detailTable.GetString()}, false);
        s.outside = watch.OutsideChanges(dsn);
        return s;
    }
    // Each flag of the code at `date` kept under the stamp, given to `take(flag, value)`.
    template <class Take>
    static void FindEach(const std::string& dsn, const std::u16string& code, DATE date, const Stamp& stamp,
                         Take&& take) {
        SharedCodeFlags& kept = The();
        std::lock_guard<std::mutex> guard(kept.lock_);
        auto found = kept.entries_.find(std::tuple<std::u16string_view, DATE, std::string_view>{code, date, dsn});
        if (found == kept.entries_.end() || !(found->second.stamp == stamp)) return;
        const Entry& e = found->second;
        for (int i = 0; i < kFlags; ++i)
            if (e.known[i]) take(i, e.value[i]);
    }
    // Keeps a flag read after `stamp` was taken.
    static void Keep(const std::string& dsn, const std::u16string& code, DATE date, int flag, const Stamp& stamp,
                     LONG value) {
        if (flag >= kFlags) return;
        SharedCodeFlags& kept = The();
        std::lock_guard<std::mutex> guard(kept.lock_);
        if (kept.entries_.size() >= kMaxEntries) kept.entries_.clear();
        Entry& e = kept.entries_[Key{code, date, dsn}];
        if (!(e.stamp == stamp)) e = Entry{stamp};
        e.value[flag] = value;
        e.known[flag] = true;
    }

private:
    static constexpr int kFlags = 8;
    // A long-lived process asking about many dates forgets all at once beyond this many.
    static constexpr std::size_t kMaxEntries = 20000;
    // The code first: the entries of one data source differ in it, so most comparisons end there.
    using Key = std::tuple<std::u16string, DATE, std::string>;
    struct Entry {
        Stamp stamp;
        bool known[kFlags] = {};
        LONG value[kFlags] = {};
    };
    static SharedCodeFlags& The() {
        static auto* kept = new SharedCodeFlags;  // never destroyed: used until the process ends
        return *kept;
    }
    std::mutex lock_;
    std::map<Key, Entry, std::less<>> entries_;  // found through views of the texts, without copies
};

// The CodeTablesStand scopes open on the thread, and the count of outermost ones opened.
struct StandScopes {
    int depth = 0;
    std::uint64_t epoch = 0;
};

StandScopes& Stand() {
    thread_local StandScopes scopes;
    return scopes;
}

// Where the code tables stand for the data source: inside a CodeTablesStand scope, found once
// for the scope on the thread (the scope runs no write of them), so a paycheck's tax records of
// the same data source take it from the first that asked.
SharedCodeFlags::Stamp StampInScope(const CString& dsn, const std::string& dsnKey, const StandScopes& stand) {
    struct Found {
        std::uint64_t epoch = 0;
        std::string dsn;
        SharedCodeFlags::Stamp stamp;
    };
    if (stand.depth == 0) return SharedCodeFlags::Now(dsn);
    thread_local Found found;
    if (found.epoch != stand.epoch || found.dsn != dsnKey) {
        found.stamp = SharedCodeFlags::Now(dsn);
        found.dsn = dsnKey;
        found.epoch = stand.epoch;
    }
    return found.stamp;
}

const vosk::voskole::FieldSite& TcodeSite() {
    static const vosk::voskole::FieldSite site("tcode");
    return site;
}

}  // namespace

CETax::CodeTablesStand::CodeTablesStand() {
    StandScopes& scopes = Stand();
    if (scopes.depth++ == 0) ++scopes.epoch;
}

CETax::CodeTablesStand::~CodeTablesStand() {
    --Stand().depth;
}

// Both texts are the record's memo's (m_shared), set for the record's current code.
struct CETax::SharedCodeKey {
    const std::string* dsn = nullptr;
    const std::u16string* code = nullptr;
    SharedCodeFlags::Stamp stamp;
};

CETax::CETax() {
    // Every employee's taxes are loaded into new records: the descriptor's texts are copied from
    // ones made once, not measured and made again for each record.
    static const CString kTable("ETax"), kKey("tcode"), kParent1("CO"), kParent2("ID"), kGuid("GUIDFIELD");
    static const CString kOrderBy(
        "ORDER BY (select eeTax from staxcodes where staxcodes.tcode = etax.tcode) desc, priority, (select "
        "depositwith from staxcodes where staxcodes.tcode = etax.tcode), tcode");
    TableName = kTable;
    KeyFieldName = kKey;
    ParentFieldName1 = kParent1;
    ParentFieldName2 = kParent2;
    GuidColumnName = kGuid;
    DefaultOrderBy = kOrderBy;
}

// ------------------------------------------------------------------------------ links

IKVTEntity* CETax::GetCompany() {
    return LinkedCompany(m_company, *this, [this] { return ReadText(*this, "co"); });
}

IKVTEntity* CETax::GetEmployee() {
    return LinkedEmployee(
        m_employee, *this, [this] { return ReadText(*this, "co"); },
        [this] { return ReadText(*this, "ID"); });
}

IKVTEntity* CETax::GetSystem() {
    return LinkedSystem(m_system, *this);
}

namespace {

// The system's tax code of key `tcode`: through its interface, which finds the one code; any
// other object by name, from its whole list.
EntityPtr SystemTaxCode(IKVTEntity* system, const CString& tcode) {
    IKVTSystem* own = nullptr;
    IKVTEntity* item = nullptr;
    if (system && SUCCEEDED(system->QueryInterface(IID_IKVTSystem, reinterpret_cast<void**>(&own))) && own) {
        _com_ptr_t<IKVTSystem> held(own, false);
        Check(held->get_TaxCodeByKey(_bstr_t(tcode.GetString()), &item));
        return EntityPtr(item, false);
    }
    CollectionPtr codes = AsCollection(LateCall(system, "TaxCodes"));
    if (!codes) _com_issue_error(E_POINTER);
    Check(codes->get_ItemByKey(_bstr_t(tcode.GetString()), &item));
    return EntityPtr(item, false);
}

}  // namespace

EntityPtr CETax::GetSTaxCode() {
    // The field's text as it stood when the code was found answers the kept code without being
    // converted: most calls ask about a code that has not changed.
    BSTR raw = nullptr;
    Check(ImplGetField("tcode", &raw));
    std::unique_ptr<OLECHAR, void (*)(BSTR)> field(raw, &SysFreeString);
    if (m_sTaxCode && vosk::BstrView(raw) == std::u16string_view(m_sTaxCodeField)) return m_sTaxCode;
    CString tcode = ReadText(*this, "tcode");
    if (m_sTaxCode && m_sTaxCodeKey.CompareNoCase(tcode) == 0) {
        m_sTaxCodeField = vosk::BstrView(raw);
        return m_sTaxCode;
    }
    m_sTaxCode = nullptr;
    for (CodeFlagCache& kept : m_codeFlags) kept = CodeFlagCache{};
    m_detailFlagsKept = false;
    m_detailKept = nullptr;
    try {
        EntityPtr held = SystemTaxCode(GetSystem(), tcode);
        m_sTaxCode = Query(held, kIID_IKVTSTaxCode);
        ++m_codeLookups;
        m_sTaxCodeKey = tcode;
        m_sTaxCodeField = vosk::BstrView(raw);
        return m_sTaxCode;
    } catch (const _com_error& e) {
        HRESULT hr = FAILED(e.Error()) ? e.Error() : E_FAIL;
        if (hr == E_OUTOFMEMORY) return m_sTaxCode;
        CString text = "Couldn't Find Tax Code '" + tcode + "'";
        CString extended = "Cannot get tax code '" + tcode + "' from the system tax code table.";
        if (hr == E_ACCESSDENIED) extended += " Insufficent Rights?";
        Error(hr, text.GetString(), extended.GetString());
        _com_issue_error(hr);
    } catch (CMemoryException* e) {
        e->Delete();
        return m_sTaxCode;
    }
    return m_sTaxCode;
}

EntityPtr CETax::GetCTax() {
    try {
        CString tcode = ReadText(*this, "tcode");
        if (m_cTax && m_cTaxKey.CompareNoCase(tcode) == 0) return m_cTax;
        m_cTax = nullptr;
        CollectionPtr codes = AsCollection(LateCall(GetCompany(), "TaxCodes"));
        if (!codes) return m_cTax;
        IKVTEntity* item = nullptr;
        Check(codes->get_ItemByKey(_bstr_t(tcode.GetString()), &item));
        EntityPtr held(item, false);
        m_cTax = Query(held, kIID_IKVTCTax);
        m_cTaxKey = tcode;
    } catch (const _com_error&) {
    } catch (CMemoryException* e) {
        e->Delete();
    }
    return m_cTax;
}

// ------------------------------------------------------------------------------ kind of tax

LONG CETax::CodeFlag(CodeFlagId flag) {
    static constexpr const char* kMembers[kCodeFlagCount] = {"IsStateWithholding", "IsLocalWithholding",
                                                             "IsFederalWithholding", "IsFICA", "IsFederal"};
    SharedCodeKey shared;
    const bool sharing = ShareCodeKey(&shared);
    if (sharing) {
        CodeFlagCache& memo = m_shared.codeFlags[flag];
        if (memo.known) return memo.value;
        // Every flag the process keeps for the code comes into the memo at once.
        SharedCodeFlags::FindEach(*shared.dsn, *shared.code, 0, shared.stamp, [&](int i, LONG v) {
            if (i < kCodeFlagCount) m_shared.codeFlags[i] = CodeFlagCache{true, v};
        });
        if (memo.known) return memo.value;
    }
    const unsigned lookups = m_codeLookups;
    EntityPtr code = GetSTaxCode();
    if (!code) _com_issue_error(E_POINTER);
    // GetSTaxCode drops the flags whenever it looks the code up again, so what is kept here is
    // always the current code's.
    CodeFlagCache& kept = m_codeFlags[flag];
    if (!kept.known) {
        kept.value = AsLong(LateCall(code, kMembers[flag]));
        kept.known = true;
    }
    // Only a flag of a code looked up after the stamp was taken is shared: the record's own
    // code may be older than the tables.
    if (sharing && m_codeLookups != lookups) {
        KeepCodeFlags(shared, 0, kMembers, m_codeFlags, kCodeFlagCount, code);
        for (int i = 0; i < kCodeFlagCount; ++i) m_shared.codeFlags[i] = m_codeFlags[i];
    }
    return kept.value;
}

void CETax::KeepCodeFlags(const SharedCodeKey& key, DATE date, const char* const* members, CodeFlagCache* flags,
                          int count, IKVTEntity* from) {
    // The next record of the code asks for the other flags too: all are read while the code (or
    // detail) is at hand. One that cannot be read is left for the record that asks for it.
    for (int i = 0; i < count; ++i) {
        try {
            if (!flags[i].known) {
                flags[i].value = AsLong(LateCall(from, members[i]));
                flags[i].known = true;
            }
            SharedCodeFlags::Keep(*key.dsn, *key.code, date, i, key.stamp, flags[i].value);
        } catch (const _com_error&) {
        } catch (CMemoryException* e) {
            e->Delete();
        }
    }
}

bool CETax::ShareCodeKey(SharedCodeKey* key) {
    // Only a code the system answers from a data source is shared; anything unusual takes the
    // record's own path, which reports as it always has.
    try {
        SharedMemo& memo = m_shared;
        const StandScopes& stand = Stand();
        if (stand.depth > 0 && memo.valid && memo.standEpoch == stand.epoch && memo.codeIsAscii) {
            // Found current in this scope: only the record's own code is compared, where it is stored.
            bool same = false;
            if (vosk::voskole::FieldTextIs(*this, TcodeSite(), memo.codeAscii, &same) == S_OK && same) {
                key->stamp = SharedCodeFlags::Stamp{memo.stamp[0], memo.stamp[1], memo.stamp[2]};
                key->dsn = &memo.dsnKey;
                key->code = &memo.code;
                return true;
            }
        }
        BSTR raw = nullptr;
        if (FAILED(ImplGetField("tcode", &raw))) return false;
        std::unique_ptr<OLECHAR, void (*)(BSTR)> field(raw, &SysFreeString);
        if (!memo.dsnKnown) {
            // The record's system, and so its data source, stays for the record's life.
            CKVTEntityBase* system = vosk::voskole::EntityPart(GetSystem());
            if (!system) return false;
            CString dsn = system->GetDSN();
            if (dsn.IsEmpty()) return false;
            memo.dsnKey = dsn.GetString();
            memo.dsn = std::move(dsn);
            memo.dsnKnown = true;
        }
        key->stamp = StampInScope(memo.dsn, memo.dsnKey, stand);
        const std::uint64_t stamp[3] = {key->stamp.codeWrites, key->stamp.detailWrites, key->stamp.outside};
        const std::u16string_view code = vosk::BstrView(raw);
        // What the record knows holds only for the same code text under the same stamp.
        if (!memo.valid || code != std::u16string_view(memo.code) || !std::equal(stamp, stamp + 3, memo.stamp)) {
            memo.valid = false;
            memo.code.assign(code);
            memo.codeIsAscii = std::all_of(code.begin(), code.end(), [](char16_t c) { return c != 0 && c < 0x80; });
            memo.codeAscii.assign(code.begin(), code.end());
            std::copy(stamp, stamp + 3, memo.stamp);
            for (CodeFlagCache& kept : memo.codeFlags) kept = CodeFlagCache{};
            for (CodeFlagCache& kept : memo.detailFlags) kept = CodeFlagCache{};
            memo.detailDate = 0;
            memo.valid = true;
        }
        memo.standEpoch = stand.depth > 0 ? stand.epoch : 0;
        key->dsn = &memo.dsnKey;
        key->code = &memo.code;
        return true;
    } catch (const _com_error&) {
    } catch (CMemoryException* e) {
        e->Delete();
    }
    return false;
}

HRESULT CETax::WithholdingFlag(CodeFlagId member, bool reportThroughError, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    HRESULT hr = Guard([&] {
        *pVal = CodeFlag(member);
        return S_OK;
    });
    if (FAILED(hr) && reportThroughError)
        return Error(hr, LastError.GetString(), LastErrorExtended.GetString());
    return hr;
}

HRESULT CETax::get_IsStateWithholding(LONG* pVal) {
    return WithholdingFlag(kIsStateWithholding, true, pVal);
}

HRESULT CETax::get_IsLocalWithholding(LONG* pVal) {
    return WithholdingFlag(kIsLocalWithholding, true, pVal);
}

HRESULT CETax::get_IsFederalWithholding(LONG* pVal) {
    return WithholdingFlag(kIsFederalWithholding, false, pVal);
}

HRESULT CETax::get_IsFICA(LONG* pVal) {
    return WithholdingFlag(kIsFICA, false, pVal);
}

HRESULT CETax::get_IsFederal(LONG* pVal) {
    return WithholdingFlag(kIsFederal, false, pVal);
}

HRESULT CETax::get_IsOther(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        // Neither federal nor state nor local withholding; the first set flag decides.
        *pVal = CodeFlag(kIsFederal) == 0 && CodeFlag(kIsStateWithholding) == 0 &&
                        CodeFlag(kIsLocalWithholding) == 0
                    ? 1
                    : 0;
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ linked records

HRESULT CETax::get_STaxCode(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] { return OutEntity(GetSTaxCode(), pVal); });
}

EntityPtr CETax::DetailAt(IKVTEntity* code, DATE date) {
    if (!code) _com_issue_error(E_POINTER);
    CollectionPtr details = AsCollection(LateCall(code, "Details"));
    if (!details) _com_issue_error(E_POINTER);
    IKVTEntity* item = nullptr;
    Check(details->get_ItemByDate(date, &item));
    EntityPtr held(item, false);
    EntityPtr detail = Query(held, kIID_IKVTSTaxCodeDetail);
    if (!detail) _com_issue_error(E_NOINTERFACE);
    return detail;
}

HRESULT CETax::get_STaxCodeDetail(DATE checkDate, IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] { return OutEntity(DetailAt(GetSTaxCode(), checkDate), pVal); });
}

HRESULT CETax::get_CTax(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] { return OutEntity(GetCTax(), pVal); });
}

HRESULT CETax::get_description(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        EntityPtr ctax = GetCTax();
        if (!ctax) return E_POINTER;
        *pVal = NewBstr(AsText(LateCall(ctax, "description")).GetString());
        return S_OK;
    });
}

HRESULT CETax::get_FilingStatusText(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        CString status = ReadText(*this, "filingStatus");
        CString text;
        if (status != "N/A") {
            // The exemptions truncated toward zero: M with 2.7 exemptions reads M2.
            text.Format("%s%i", status.GetString(), static_cast<int>(ReadDouble(*this, "exemptions")));
        }
        *pVal = NewBstr(text.GetString());
        return S_OK;
    });
}

LONG CETax::DetailFlagAt(DATE date, DetailFlagId flag) {
    static constexpr const char* kMembers[kDetailFlagCount] = {"AllowsAddlIncomeDeductions", "AllowsTaxCredits"};
    SharedCodeKey shared;
    const bool sharing = date != 0 && ShareCodeKey(&shared);
    if (sharing) {
        if (m_shared.detailDate != date) {
            for (CodeFlagCache& kept : m_shared.detailFlags) kept = CodeFlagCache{};
            m_shared.detailDate = date;
        }
        CodeFlagCache& memo = m_shared.detailFlags[flag];
        if (memo.known) return memo.value;
        SharedCodeFlags::FindEach(*shared.dsn, *shared.code, date, shared.stamp, [&](int i, LONG v) {
            if (i < kDetailFlagCount) m_shared.detailFlags[i] = CodeFlagCache{true, v};
        });
        if (memo.known) return memo.value;
    }
    // GetSTaxCode drops what is kept here whenever it looks the code up again.
    EntityPtr code = GetSTaxCode();
    if (!code) _com_issue_error(E_POINTER);
    bool fresh = false;  // the detail was found after the stamp was taken
    if (!m_detailFlagsKept || m_detailFlagsDate != date) {
        fresh = true;
        for (CodeFlagCache& kept : m_detailFlags) kept = CodeFlagCache{};
        m_detailKept = DetailAt(code, date);
        m_detailFlagsKept = true;
        m_detailFlagsDate = date;
    }
    CodeFlagCache& kept = m_detailFlags[flag];
    if (!kept.known) {
        kept.value = AsLong(LateCall(m_detailKept, kMembers[flag]));
        kept.known = true;
    }
    if (sharing && fresh) {
        KeepCodeFlags(shared, date, kMembers, m_detailFlags, kDetailFlagCount, m_detailKept);
        for (int i = 0; i < kDetailFlagCount; ++i) m_shared.detailFlags[i] = m_detailFlags[i];
    }
    return kept.value;
}

HRESULT CETax::DatedAmount(DATE date, DetailFlagId flag, const char* column, double* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        if (DetailFlagAt(date, flag) != 0) *pVal = ReadDouble(*this, column);
        return S_OK;
    });
}

HRESULT CETax::get_AdditionalIncome(DATE date, double* pVal) {
    return DatedAmount(date, kAllowsAddlIncomeDeductions, "addlIncome", pVal);
}

HRESULT CETax::get_AdditionalDeductions(DATE date, double* pVal) {
    return DatedAmount(date, kAllowsAddlIncomeDeductions, "addlDeductions", pVal);
}

HRESULT CETax::get_TaxCredits(DATE date, double* pVal) {
    return DatedAmount(date, kAllowsTaxCredits, "taxCredits", pVal);
}

bool CETax::UsesW4Certificate() {
    if (ReadLong(*this, "w4Year") == 0 && ReadLong(*this, "w4Step2") == 0) return false;
    return CodeFlag(kIsFederalWithholding) != 0;
}

HRESULT CETax::get_CalcExemptions2(double* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        if (!UsesW4Certificate()) {
            *pVal = ReadDouble(*this, "exemptions2");
            return S_OK;
        }
        LONG year = ReadLong(*this, "w4Year");
        *pVal = year > 0 && year < 2020 ? year : 0;
        return S_OK;
    });
}

HRESULT CETax::get_CalcExemptions3(double* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        if (!UsesW4Certificate()) {
            *pVal = ReadDouble(*this, "exemptions3");
            return S_OK;
        }
        LONG year = ReadLong(*this, "w4Year");
        bool newForm = year == 0 || year >= 2020;
        *pVal = newForm && ReadLong(*this, "w4Step2") != 0 ? 1 : 0;
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ withholding table

namespace {

// The system tax code's entry for the filing status in force at the date; the code's own error,
// naming the code, the status and the year, when it has none.
// A system tax code is asked through its interface; any other object by name.
EntityPtr TableOf(IKVTEntity* taxCode, const CString& filingStatus, DATE checkDate) {
    EntityPtr held;
    IKVTSTaxCode* code = nullptr;
    if (taxCode && SUCCEEDED(taxCode->QueryInterface(IID_IKVTSTaxCode, reinterpret_cast<void**>(&code))) && code) {
        _com_ptr_t<IKVTSTaxCode> own(code, false);
        IKVTTaxTable* raw = nullptr;
        Check(own->TaxTable(checkDate, _bstr_t(filingStatus.GetString()), &raw));
        held = EntityPtr(raw, false);
    } else {
        _variant_t when(checkDate, VT_DATE);
        held = AsEntity(LateCall(taxCode, "TaxTable", {when, _variant_t(filingStatus.GetString())}));
    }
    if (!held) _com_issue_error(E_POINTER);
    EntityPtr table = Query(held, kIID_IKVTTaxTable);
    if (!table) _com_issue_error(E_NOINTERFACE);
    return table;
}

// The entry's method code, read through the tax table's interface (any other object by name).
CString MethodCodeOf(IKVTEntity* table) {
    IKVTTaxTable* entry = nullptr;
    if (table && SUCCEEDED(table->QueryInterface(IID_IKVTTaxTable, reinterpret_cast<void**>(&entry))) && entry) {
        _com_ptr_t<IKVTTaxTable> own(entry, false);
        BSTR raw = nullptr;
        Check(own->get_methodCode(&raw));
        return AsText(_variant_t(_bstr_t(raw, false)));
    }
    return AsText(LateCall(table, "methodCode"));
}

EntityPtr CloneOf(IKVTEntity* table) {
    IKVTEntity* copy = nullptr;
    Check(table->Clone(1, &copy));
    return EntityPtr(copy, false);
}

}  // namespace

// The table the paycheck computes with. Method "O" compares the record's own table with the
// related employee tax's table of the same filing status and date and answers a copy of the one
// with the higher rate (the related one on equal rates), marked "O".
HRESULT CETax::get_TaxTable(DATE checkDate, IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        CString filingStatus = ReadText(*this, "filingStatus");
        EntityPtr code = GetSTaxCode();
        if (!code) return E_POINTER;
        EntityPtr current = TableOf(code, filingStatus, checkDate);
        if (MethodCodeOf(current) != "O") return OutEntity(current, pVal);

        EntityPtr related;
        CString relatedEETax = ReadText(*this, "relatedEETax");
        if (!relatedEETax.IsEmpty()) {
            IDispatch* found = nullptr;
            Check(GetSystem()->GetEntity(_bstr_t("VoskSystem.STaxCode"), _bstr_t(relatedEETax.GetString()), 0,
                                         &found));
            EntityPtr relatedCode = AsEntity(_variant_t(found, false));
            try {
                if (relatedCode) related = TableOf(relatedCode, filingStatus, checkDate);
            } catch (const _com_error&) {
                related = nullptr;  // no related table: the record's own stands
            }
        }
        EntityPtr own = CloneOf(current);
        if (related) current = CloneOf(related);
        if (own && AsDouble(LateCall(own, "rate")) > AsDouble(LateCall(current, "rate")))
            current = CloneOf(own);
        LatePut(current, "methodCode", _variant_t("O"));
        return OutEntity(current, pVal);
    });
}

// ------------------------------------------------------------------------------ defaults

HRESULT CETax::ImplApplyDefaults() {
    return Guard([&] {
        IKVTEntity* company = GetCompany();
        CString option = AsText(LateCall(company, "NewRecordStartDateOption"));
        option.MakeUpper();
        DATE companyDefault = AsDouble(LateCall(company, "NewRecordDefaultStartDate"));
        DATE start = companyDefault;
        if (option == "HIRE DATE")
            start = EmployeeHireDate(GetEmployee());
        else if (option == "CURRENT DATE")
            start = Today();
        if (!UsableStartDate(start)) start = UsableStartDate(companyDefault) ? companyDefault : Today();
        WriteDate(*this, "startDate", start);
        WriteDate(*this, "endDate", kOpenEndDate);
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ tcode written

// Writing a tax code fills what the code decides for a record that has not set it: the default
// priority and, for an empty filing status, one the employee already uses with another tax, else
// the code's default. Failures there are dropped: the write itself has succeeded.
HRESULT CETax::ImplPutFieldV(const char* name, VARIANT newVal) {
    HRESULT hr = _EntityImplClass::ImplPutFieldV(name, newVal);
    if (FAILED(hr) || !name || strcasecmp(name, "TCODE") != 0) return hr;
    m_sTaxCode = nullptr;
    m_cTax = nullptr;
    Guard([&] {
        auto taxCode = [this] {
            EntityPtr code = GetSTaxCode();
            if (!code) _com_issue_error(E_POINTER);
            return code;
        };
        CString filingStatus = ReadText(*this, "filingStatus");
        if (!filingStatus.IsEmpty()) {
            if (ReadLong(*this, "priority") == 0)
                WriteLong(*this, "priority", AsLong(LateCall(taxCode(), "DefaultPriority")));
            return S_OK;
        }
        EntityPtr code = taxCode();
        if (ReadLong(*this, "priority") == 0)
            WriteLong(*this, "priority", AsLong(LateCall(code, "DefaultPriority")));

        DATE start = ReadDate(*this, "startDate");
        _variant_t when(start, VT_DATE);
        CString codeDefault = AsText(LateCall(code, "DefaultFilingStatus", {when, _variant_t(LONG(0))}));
        if (codeDefault == "N/A") {
            WriteText(*this, "filingStatus", "N/A");
            return S_OK;
        }
        CollectionPtr taxes = EmployeeTaxes(GetEmployee());
        LONG count = 0;
        if (taxes) Check(taxes->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            Check(taxes->get_ItemByIx(i, &item));
            EntityPtr tax(item, false);
            BSTR b = nullptr;
            Check(tax->get_Field(_bstr_t("filingStatus"), &b));
            _bstr_t other(b, false);
            CString status(static_cast<const char*>(other));
            if (status == "N/A") continue;
            if (AsLong(LateCall(code, "IsValidFilingStatus", {when, _variant_t(other)})) == 1) {
                WriteText(*this, "filingStatus", status.GetString());
                return S_OK;
            }
        }
        WriteText(*this, "filingStatus", codeDefault.GetString());
        return S_OK;
    });
    return hr;
}

// ------------------------------------------------------------------------------ validation

HRESULT CETax::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError = "";
    LastErrorExtended = "";
    return Guard([&] {
        CSCIsNotEmpty("co", pVal);
        CSCIsNotEmpty("ID", pVal);
        CSCIsNotEmpty("tcode", pVal);
        CSCCheckFixStartEnd(pVal);

        CString tcode = ReadText(*this, "tcode");
        // The filing status and related taxes the code asks for, when the company has the code.
        try {
            DATE start = ReadDate(*this, "startDate");
            CollectionPtr companyCodes = AsCollection(LateCall(GetCompany(), "TaxCodes"));
            IKVTEntity* item = nullptr;
            if (companyCodes &&
                SUCCEEDED(companyCodes->get_ItemByKeyDate(_bstr_t(tcode.GetString()), start, &item)) &&
                item) {
                item->Release();
                EntityPtr code = GetSTaxCode();
                if (!code) _com_issue_error(E_POINTER);
                _variant_t when(start, VT_DATE);
                CString status = ReadText(*this, "filingStatus");
                bool fix = status.IsEmpty() || AsLong(LateCall(code, "IsValidFilingStatus",
                                                               {when, _variant_t(status.GetString())})) != 1;
                if (fix &&
                    AsText(LateCall(code, "DefaultFilingStatus", {when, _variant_t(LONG(0))})) == "N/A")
                    WriteText(*this, "filingStatus", "N/A");
                DATE companyStart = AsDouble(LateCall(GetCompany(), "NewRecordDefaultStartDate"));
                EntityPtr detail = AsEntity(LateCall(code, "Detail", {_variant_t(companyStart, VT_DATE)}));
                if (detail && AsLong(LateCall(detail, "RelatedTaxesRequired")) != 0) {
                    if (ReadText(*this, "relatedEETax").IsEmpty()) {
                        *pVal = 0;
                        LastError +=
                            "This tax requires the use of related taxes, please select an employee tax. ";
                    }
                    if (ReadText(*this, "relatedERTax").IsEmpty())
                        WriteText(*this, "relatedERTax", tcode.GetString());
                }
            }
        } catch (const _com_error&) {
        }

        // Related taxes must be codes of the company at its default start date.
        struct Related {
            const char* column;
            const char* message;
        };
        for (const Related& r : {Related{"relatedEETax", "Related EE Tax does not exist on company\n"},
                                 Related{"relatedERTax", "Related ER Tax does not exist on company\n"}}) {
            CString related = ReadText(*this, r.column);
            if (related.IsEmpty()) continue;
            bool exists = true;
            try {
                IKVTEntity* company = GetCompany();
                DATE companyStart = AsDouble(LateCall(company, "NewRecordDefaultStartDate"));
                CollectionPtr companyCodes = AsCollection(LateCall(company, "TaxCodes"));
                IKVTEntity* item = nullptr;
                if (companyCodes) {
                    Check(companyCodes->get_ItemByKeyDate(_bstr_t(related.GetString()), companyStart, &item));
                    if (item) item->Release();
                }
            } catch (const _com_error&) {
                exists = false;
            }
            if (exists) continue;
            LastError += r.message;
            LastErrorExtended = ReadText(*this, "co") + ":" + ReadText(*this, "ID") + ":" + related;
            LastErrorExtended += r.column;
            LastErrorExtended += ",";
            *pVal = 0;
        }

        // A new Arizona withholding needs the override or a percentage.
        int isNew = 0;
        Check(ImplGetIsNewObject(&isNew));
        if (isNew) {
            LONG state = 0;
            Check(get_IsStateWithholding(&state));
            if (state != 0 && tcode == "AZ" && ReadFlag(*this, "overrideTaxCalc") == 0 &&
                !(ReadDouble(*this, "additionalPercentage") > 0)) {
                LastError +=
                    "AZ withholding requires either Override Tax Calc box checked OR Percentage to be "
                    "entered.\n";
                LastErrorExtended += "overrideTaxCalc,additionalPercentage,";
                *pVal = 0;
            }
        }
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_ETax, CETax);
