#include "employee/paycheck/EPaycheckDetail.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "employee/paycheck/PaycheckLimits.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paysetup/CompanyLookups.h"
#include "employee/paysetup/FieldWrites.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/voskole/fieldreads.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/setupstate.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"

namespace columns = vosk::paycheck::taxreads::column;

using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;

namespace {

// Field names are ASCII and compared without regard to case. Read a byte at a time: nearly every
// name a line is asked for differs from the ones looked for in its first letters.
bool SameName(const char* a, const char* b) {
    if (!a) return false;
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x != y) {
            // the same letter in the other case, or no match
            const unsigned lower = x | 0x20u;
            if (lower != (y | 0x20u) || lower < 'a' || lower > 'z') return false;
        }
        if (!x) return true;
    }
}

// Whether a write of the field can change what a line answers for the paycheck's sums: its kind
// letter, det, detCode (or both through detAndCode), amount and hours. Rates, comments, labor and
// agency fields and the like are written often during a calculation and change no sum.
bool FigureField(const char* name) {
    static const char* const kFigureFields[] = {"TransType", "det", "detCode", "detAndCode", "amount", "hours"};
    for (const char* field : kFigureFields)
        if (SameName(name, field)) return true;
    return false;
}

std::atomic<std::uint64_t> g_lineSerials{0};
std::atomic<std::uint64_t> g_lineChanges{0};
std::atomic<std::uint64_t> g_lineNumberChanges{0};

// A text field as links::ReadText gives it: converted from the field's text, up to its first 0.
CString TextOf(BSTR b) {
    std::string text = vosk::BstrToAnsi(b);
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return CString(std::move(text));
}

// The stored columns a line reads of itself most, through their field sites: none of them is a
// name the line computes ("detAndCode", "description"), so the stored value is what the line's own
// read by name answers, without looking the name up on every read.
const vosk::voskole::FieldSite kTransTypeField("TransType");
const vosk::voskole::FieldSite kDetField("det");
const vosk::voskole::FieldSite kDetCodeField("detCode");
const vosk::voskole::FieldSite kAmountField("amount");
const vosk::voskole::FieldSite kHoursField("hours");

CString StoredText(CKVTEntityBase& line, const vosk::voskole::FieldSite& site) {
    CString text;
    links::Check(vosk::voskole::ReadFieldText(line, site, &text));
    return text;
}

double StoredNumber(CKVTEntityBase& line, const vosk::voskole::FieldSite& site) {
    double value = 0;
    links::Check(vosk::voskole::ReadFieldDouble(line, site, &value));
    return value;
}

}  // namespace

std::uint64_t CEPaycheckDetail::Changes() {
    return g_lineChanges.load(std::memory_order_acquire);
}

void CEPaycheckDetail::NumberChanging() {
    m_nNumberStamp = g_lineNumberChanges.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void CEPaycheckDetail::Changed() {
    m_nFigureStamp = g_lineChanges.fetch_add(1, std::memory_order_acq_rel) + 1;
}

namespace {
// The texts every line object starts with and the tables of its modes, made once: a line object is
// made for every detail line a calculation adds, and a copy of a text costs less than making it
// again from its characters. They are constants: a line's own copies change, these never do.
struct LineNames {
    const CString tables[4] = {"EPayHistDetail", "EPayEntryDetail", "EPayPrecalcDetail", "EPayManualDetail"};
    const CString key{"subTrans"};
    const CString parent1{"TRANS"};
    const CString parent2{"CO"};
    const CString guidColumn{"GUIDFIELD"};
    const CString guidFields{"TRANS"};
    const CString order{"ORDER BY subTrans"};
};

const LineNames& Names() {
    static const LineNames names;
    return names;
}
}  // namespace

CEPaycheckDetail::CEPaycheckDetail() : m_nSerial(g_lineSerials.fetch_add(1, std::memory_order_relaxed) + 1) {
    const LineNames& names = Names();
    TableName = names.tables[0];
    KeyFieldName = names.key;
    ParentFieldName1 = names.parent1;
    ParentFieldName2 = names.parent2;
    GuidColumnName = names.guidColumn;
    GuidFieldNames = names.guidFields;
    DefaultOrderBy = names.order;
    // The line's own read rule answers only its two computed names, which no line table stores:
    // the typed reads of the stored fields take the stored value without a VARIANT between, and
    // a computed name still reaches ImplGetFieldV.
    plainFieldReads_ = true;
}

HRESULT CEPaycheckDetail::ImplPutMode(LONG mode) {
    Changed();
    NumberChanging();
    if (mode != m_nMode) {
        if (mode < 0 || mode > 3) return E_INVALIDARG;
        // A line just made, without a parent and not yet set up, is a new record holding nothing:
        // its set-up, which comes with its first use, starts it so. Making it new would set it up
        // here, and its start under a parent would then set it up a second time. The first line
        // of the class is set up here, so the class's fields are read from the history table.
        if (vosk::voskole::IsSetUp(*this) || m_pParent || !GetClassInitialized()) {
            HRESULT hr = ImplForceNewObject();
            if (FAILED(hr)) return hr;
        }
        TableName = Names().tables[mode];
    }
    return CKVTEntityBase::ImplPutMode(mode);
}

// ------------------------------------------------------------------------------ links

_com_ptr_t<IKVTEPaycheckDetail> CEPaycheckDetail::GetDetailPtr() {
    return QueryAs<IKVTEPaycheckDetail>(static_cast<IKVTEPaycheckDetail*>(this), IID_IKVTEPaycheckDetail);
}

_com_ptr_t<IKVTEPaycheck> CEPaycheckDetail::GetPaycheck() {
    IKVTEntity* parent = nullptr;
    links::Check(ImplGetParent(&parent));
    EntityPtr held(parent, false);
    return QueryAs<IKVTEPaycheck>(held, IID_IKVTEPaycheck);
}

namespace {
// The innermost CompanyOfBatch standing on this thread, null when none does.
thread_local CEPaycheckDetail::CompanyOfBatch* t_companyOfBatch = nullptr;
}  // namespace

CEPaycheckDetail::CompanyOfBatch::CompanyOfBatch(IKVTEntity* parent, IKVTEntity* company)
    : parent_(parent), company_(company), outer_(t_companyOfBatch) {
    t_companyOfBatch = this;
}

CEPaycheckDetail::CompanyOfBatch::~CompanyOfBatch() {
    t_companyOfBatch = outer_;
}

EntityPtr CEPaycheckDetail::GetCompany() {
    IKVTEntity* parent = nullptr;
    links::Check(ImplGetParent(&parent));
    EntityPtr held(parent, false);
    // The company found once for the lines of the paycheck being checked, for a line of it.
    if (const CompanyOfBatch* batch = t_companyOfBatch; batch && parent && parent == batch->parent_)
        return EntityPtr(batch->company_);
    return EntityPtr(links::FindOnChain(held, links::kIID_IKVTCompany));
}

namespace {
int StoredIndex(CKVTEntityBase& line, const vosk::voskole::FieldSite& site, vosk::voskole::Kind kind);
}  // namespace

// ------------------------------------------------------------------------------ kind letters

HRESULT CEPaycheckDetail::GetLetter(const char* letter, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Call([&] {
        *pVal = StoredText(*this, kTransTypeField) == letter ? 1 : 0;
        return S_OK;
    });
}

HRESULT CEPaycheckDetail::PutLetter(const char* letter, LONG v) {
    if (!v) return S_OK;
    // As put_TransType writes the letter: the letter is ASCII, so its text is its UTF-8.
    return Call([&]() -> HRESULT {
        const int i = StoredIndex(*this, kTransTypeField, vosk::voskole::Kind::Text);
        if (i < 0) return put_TransType(_bstr_t(letter));
        Changed();
        return StoreFieldValue(i, vosk::sql::Value::Text(letter));
    });
}

// ------------------------------------------------------------------------------ typed writes

namespace {
using vosk::voskole::FieldSite;
const FieldSite kTransField("Trans");
const FieldSite kCommentField("comment");
const FieldSite kAccountField("account");
const FieldSite kAgencyField("agency");
const FieldSite kRateCodeField("rateCode");
const FieldSite kJobCodeField("jobCode");
const FieldSite kCc1Field("cc1");
const FieldSite kCc2Field("cc2");
const FieldSite kCc3Field("cc3");
const FieldSite kCc4Field("cc4");
const FieldSite kCc5Field("cc5");
const FieldSite kTcode1Field("tcode1");
const FieldSite kTcode2Field("tcode2");
const FieldSite kTcode3Field("tcode3");
const FieldSite kTcode4Field("tcode4");
const FieldSite kRateField("rate");

// The field's index where the class keeps it as `kind`, else -1.
int StoredIndex(CKVTEntityBase& line, const FieldSite& site, vosk::voskole::Kind kind) {
    const int i = vosk::voskole::FieldIndexAt(line, site);
    if (i < 0) return -1;
    const CKVTFieldInfoArray& defs = line.GetClassFieldInfo();
    if (i >= defs.GetSize() || vosk::voskole::KindOf(defs[i].m_nSQLType) != kind) return -1;
    return i;
}
}  // namespace

// As ImplPutFieldV writes the column: the figure count moves first, then the value coerced as a
// text column takes a text (its UTF-8) or a number column a double is stored.
HRESULT CEPaycheckDetail::PutStoredText(const FieldSite& site, BSTR v, bool figure) {
    return Call([&]() -> HRESULT {
        const int i = StoredIndex(*this, site, vosk::voskole::Kind::Text);
        if (i < 0) return ImplPutField(KeptFieldName(site.Name()), v);
        if (figure) Changed();
        return StoreFieldValue(i, vosk::sql::Value::Text(vosk::BstrToUtf8(v)));
    });
}

HRESULT CEPaycheckDetail::PutStoredNumber(const FieldSite& site, double v, bool figure) {
    return Call([&]() -> HRESULT {
        const int i = StoredIndex(*this, site, vosk::voskole::Kind::Double);
        if (i < 0) return ImplPutFieldDouble(KeptFieldName(site.Name()), v);
        if (figure) Changed();
        return StoreFieldValue(i, vosk::sql::Value::Double(v));
    });
}

const FieldSite kSubTransField("subTrans");

HRESULT CEPaycheckDetail::GetSubTrans(LONG* pVal) {
    return Call([&] { return vosk::voskole::ReadFieldLong(*this, kSubTransField, pVal); });
}

HRESULT CEPaycheckDetail::PutSubTrans(LONG v) {
    NumberChanging();
    return Call([&]() -> HRESULT {
        const int i = StoredIndex(*this, kSubTransField, vosk::voskole::Kind::Integer);
        if (i < 0) return ImplPutFieldLong(KeptFieldName(kSubTransField.Name()), v);
        return StoreFieldValue(i, vosk::sql::Value::Integer(v));
    });
}

HRESULT CEPaycheckDetail::put_TransType(BSTR v) { return PutStoredText(kTransTypeField, v, true); }
HRESULT CEPaycheckDetail::put_Trans(BSTR v) { return PutStoredText(kTransField, v, false); }
HRESULT CEPaycheckDetail::put_Comment(BSTR v) { return PutStoredText(kCommentField, v, false); }
HRESULT CEPaycheckDetail::put_account(BSTR v) { return PutStoredText(kAccountField, v, false); }
HRESULT CEPaycheckDetail::put_agency(BSTR v) { return PutStoredText(kAgencyField, v, false); }
HRESULT CEPaycheckDetail::put_rateCode(BSTR v) { return PutStoredText(kRateCodeField, v, false); }
HRESULT CEPaycheckDetail::put_jobCode(BSTR v) { return PutStoredText(kJobCodeField, v, false); }
HRESULT CEPaycheckDetail::put_cc1(BSTR v) { return PutStoredText(kCc1Field, v, false); }
HRESULT CEPaycheckDetail::put_cc2(BSTR v) { return PutStoredText(kCc2Field, v, false); }
HRESULT CEPaycheckDetail::put_cc3(BSTR v) { return PutStoredText(kCc3Field, v, false); }
HRESULT CEPaycheckDetail::put_cc4(BSTR v) { return PutStoredText(kCc4Field, v, false); }
HRESULT CEPaycheckDetail::put_cc5(BSTR v) { return PutStoredText(kCc5Field, v, false); }
HRESULT CEPaycheckDetail::put_tcode1(BSTR v) { return PutStoredText(kTcode1Field, v, false); }
HRESULT CEPaycheckDetail::put_tcode2(BSTR v) { return PutStoredText(kTcode2Field, v, false); }
HRESULT CEPaycheckDetail::put_tcode3(BSTR v) { return PutStoredText(kTcode3Field, v, false); }
HRESULT CEPaycheckDetail::put_tcode4(BSTR v) { return PutStoredText(kTcode4Field, v, false); }
HRESULT CEPaycheckDetail::put_amount(double v) { return PutStoredNumber(kAmountField, v, true); }
HRESULT CEPaycheckDetail::put_hours(double v) { return PutStoredNumber(kHoursField, v, true); }
HRESULT CEPaycheckDetail::put_rate(double v) { return PutStoredNumber(kRateField, v, false); }

HRESULT CEPaycheckDetail::get_IsCalculated(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Call([&] {
        CString kind = StoredText(*this, kTransTypeField);
        *pVal = kind == "C" || (m_bMadeByCalculation && kind == "R") ? 1 : 0;
        return S_OK;
    });
}

HRESULT CEPaycheckDetail::put_IsCalculated(LONG v) {
    if (!v) return S_OK;
    HRESULT hr = PutLetter("C", v);
    if (SUCCEEDED(hr)) m_bMadeByCalculation = true;
    return hr;
}

HRESULT CEPaycheckDetail::MarkCalculated(double rate, const char* comment, bool employer) {
    return Call([&]() -> HRESULT {
        const int kind = StoredIndex(*this, kTransTypeField, vosk::voskole::Kind::Text);
        const int rateAt = StoredIndex(*this, kRateField, vosk::voskole::Kind::Double);
        const int commentAt = StoredIndex(*this, kCommentField, vosk::voskole::Kind::Text);
        if (kind < 0 || rateAt < 0 || commentAt < 0) return S_FALSE;
        // As put_IsCalculated(1): the letter (a figure field: the count moves), then the mark. An
        // employer's tax line takes its own letter at once: the calculated one would only be
        // written over by it (the mark stays the object's, so the line still reads as calculated).
        Changed();
        HRESULT hr = StoreFieldValue(kind, vosk::sql::Value::Text(employer ? "R" : "C"));
        if (FAILED(hr)) return hr;
        m_bMadeByCalculation = true;
        hr = StoreFieldValue(rateAt, vosk::sql::Value::Double(rate));
        if (FAILED(hr)) return hr;
        return StoreFieldValue(commentAt, vosk::sql::Value::Text(vosk::AnsiToUtf8(comment ? comment : "")));
    });
}

HRESULT CEPaycheckDetail::get_IsDirDep(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Call([&] {
        CString det = StoredText(*this, kDetField);
        CString code = StoredText(*this, kDetCodeField);
        *pVal = det == "D" && std::strncmp(code.GetString(), "PPD", 3) == 0 ? 1 : 0;
        return S_OK;
    });
}

HRESULT CEPaycheckDetail::FindCodeRecord(EntityPtr& record) {
    return FindCodeRecord(record, StoredText(*this, kDetField), StoredText(*this, kDetCodeField));
}

HRESULT CEPaycheckDetail::FindCodeRecord(EntityPtr& record, const CString& det, const CString& code, bool missingIsNone) {
    record = EntityPtr();
    using vosk::paysetup::CompanyList;
    const CompanyList list = det == "E"   ? CompanyList::EarningCodes
                             : det == "D" ? CompanyList::DeductionCodes
                             : det == "T" ? CompanyList::TaxCodes
                                          : CompanyList{};
    if (list == CompanyList{}) return S_FALSE;
    EntityPtr company = GetCompany();
    if (!company) _com_issue_error(E_POINTER);
    IKVTEntity* found = nullptr;
    const _bstr_t key(code.GetString());
    if (det == "T") {
        _com_ptr_t<IKVTEPaycheck> paycheck = GetPaycheck();
        if (!paycheck) _com_issue_error(E_POINTER);
        DATE checkDate = 0;
        links::Check(paycheck->get_checkDate(&checkDate));
        links::Check(vosk::paysetup::CompanyListItem(company, list, key, &checkDate, &found));
    } else {
        const HRESULT hr = vosk::paysetup::CompanyListItem(company, list, key, nullptr, &found);
        if (FAILED(hr)) {
            if (found) found->Release();
            if (missingIsNone) return S_FALSE;
            links::Check(hr);
        }
    }
    record = EntityPtr(found, false);
    return record ? S_OK : S_FALSE;
}

HRESULT CEPaycheckDetail::get_CDETRec(IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Call([&] {
        EntityPtr record;
        HRESULT hr = FindCodeRecord(record);
        if (hr != S_OK) return hr;
        *pVal = record.Detach();
        return S_OK;
    });
}

LONG CEPaycheckDetail::MemoByCode(const CString& det, const CString& code) {
    // Only an earning's or a deduction's type marks a memo line: a tax line's code (or any other
    // line's) answers no, and is not looked up for it.
    if (det != "E" && det != "D") return 0;
    try {
        EntityPtr record;
        if (FindCodeRecord(record, det, code, true) != S_OK) return 0;
        if (links::Query(record, links::kIID_IKVTCEarn))
            return vosk::paycheck::lines::RecordText(record, columns::kEarnType).Find("Memo") >= 0 ? 1 : 0;
        if (links::Query(record, links::kIID_IKVTCDed))
            return vosk::paycheck::lines::RecordText(record, columns::kDedType).Find("Memo") >= 0 ? 1 : 0;
        return 0;
    } catch (const _com_error&) {
        // A code the company cannot answer for is no memo code.
        return 0;
    }
}

LONG CEPaycheckDetail::MemoOfKind(const CString& kind) {
    if (kind == "M") return 1;
    return MemoOfKind(kind, StoredText(*this, kDetField), StoredText(*this, kDetCodeField));
}

LONG CEPaycheckDetail::MemoOfKind(const CString& kind, const CString& det, const CString& code) {
    if (kind == "M") return 1;
    if (m_bInternalState && det == m_strMemoDet && code == m_strMemoDetCode) return m_nMemo;
    LONG memo = MemoByCode(det, code);
    m_strMemoDet = det;
    m_strMemoDetCode = code;
    m_nMemo = memo;
    return memo;
}

HRESULT CEPaycheckDetail::get_IsMemo(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Call([&] {
        *pVal = MemoOfKind(StoredText(*this, kTransTypeField));
        return S_OK;
    });
}

bool CEPaycheckDetail::IsPaid() {
    CString kind = StoredText(*this, kTransTypeField);
    // In the order the three flags are asked one by one: the memo rule may remember the code.
    if (kind == "X" || MemoOfKind(kind) != 0) return false;
    return kind != "R";
}

void CEPaycheckDetail::ReadFigures(vosk::paycheck::lines::Figures& f) {
    CString kind = StoredText(*this, kTransTypeField);
    BSTR raw = nullptr;
    links::Check(ImplGetField("det", &raw));
    f.det = kvt_bstr_t(raw, false);
    raw = nullptr;
    links::Check(ImplGetField("detCode", &raw));
    f.code = kvt_bstr_t(raw, false);
    f.amount = StoredNumber(*this, kAmountField);
    f.hours = StoredNumber(*this, kHoursField);
    const CString det = TextOf(f.det.GetBSTR());
    const CString code = TextOf(f.code.GetBSTR());
    f.dropped = kind == "X";
    // As IsPaid: a dropped line is not asked for its memo answer.
    f.paid = !f.dropped && MemoOfKind(kind, det, code) == 0 && kind != "R";
    f.dirDep = det == "D" && std::strncmp(code.GetString(), "PPD", 3) == 0;
}

HRESULT CEPaycheckDetail::put_IsMemo(LONG v) {
    return Call([&] {
        LONG timeImport = 0;
        links::Check(GetDetailPtr()->get_IsTimeImportData(&timeImport));
        if (!timeImport) return v ? GetDetailPtr()->put_TransType(_bstr_t("M")) : S_OK;
        // A time-import line keeps its letter: its memo mark lives in the memo cache for as long
        // as its det and detCode stay as they are.
        if (v == 1) {
            Changed();
            m_strMemoDet = StoredText(*this, kDetField);
            m_strMemoDetCode = StoredText(*this, kDetCodeField);
            m_nMemo = 1;
        }
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ computed fields

HRESULT CEPaycheckDetail::ImplGetFieldCount(LONG* pnCount) {
    if (!pnCount) return E_POINTER;
    HRESULT hr = CKVTEntityBase::ImplGetFieldCount(pnCount);
    if (FAILED(hr)) return hr;
    *pnCount += 2;
    return hr;
}

HRESULT CEPaycheckDetail::ImplGetFieldName(LONG nField, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    LONG count = 0;
    if (SUCCEEDED(ImplGetFieldCount(&count))) {
        if (nField == count - 2) {
            *pVal = vosk::AllocBstrFromAnsi("detAndCode");
            return S_OK;
        }
        if (nField == count - 1) {
            *pVal = vosk::AllocBstrFromAnsi("description");
            return S_OK;
        }
    }
    return CKVTEntityBase::ImplGetFieldName(nField, pVal);
}

HRESULT CEPaycheckDetail::ImplGetFieldType(BSTR bstrFieldName, LONG* pFieldType) {
    if (!pFieldType) return E_POINTER;
    std::string name = vosk::BstrToAnsi(bstrFieldName);
    if (SameName(name.c_str(), "detAndCode") || SameName(name.c_str(), "description")) {
        *pFieldType = 1;
        return S_OK;
    }
    return CKVTEntityBase::ImplGetFieldType(bstrFieldName, pFieldType);
}

HRESULT CEPaycheckDetail::ImplGetFieldPrecision(BSTR bstrFieldName, double* pPrecision) {
    if (!pPrecision) return E_POINTER;
    std::string name = vosk::BstrToAnsi(bstrFieldName);
    if (SameName(name.c_str(), "detAndCode")) {
        HRESULT hr = CKVTEntityBase::ImplGetFieldPrecision(_bstr_t("detCode"), pPrecision);
        if (FAILED(hr)) return hr;
        *pPrecision += 1;
        return S_OK;
    }
    if (SameName(name.c_str(), "description")) {
        *pPrecision = 50;
        return S_OK;
    }
    return CKVTEntityBase::ImplGetFieldPrecision(bstrFieldName, pPrecision);
}

HRESULT CEPaycheckDetail::ImplGetFieldV(const char* name, VARIANT* pvar) {
    // Every read of a stored field comes through here: the two computed names both begin with
    // "d", and no other name is compared with them.
    if (!name || (static_cast<unsigned char>(name[0]) | 0x20u) != 'd') return CKVTEntityBase::ImplGetFieldV(name, pvar);
    if (SameName(name, "detAndCode")) {
        if (!pvar) return E_POINTER;
        return links::Guard([&] {
            CString text = StoredText(*this, kDetField) + StoredText(*this, kDetCodeField);
            VariantInit(pvar);
            pvar->vt = VT_BSTR;
            pvar->bstrVal = vosk::AllocBstrFromAnsi(text.GetString());
            return S_OK;
        });
    }
    if (SameName(name, "description")) {
        if (!pvar) return E_POINTER;
        return links::Guard([&] {
            EntityPtr record;
            CString text;
            if (FindCodeRecord(record) == S_OK && record) {
                BSTR raw = nullptr;
                links::Check(record->get_Field(_bstr_t("description"), &raw));
                text = vosk::paycheck::Text(raw);
                SysFreeString(raw);
            }
            VariantInit(pvar);
            pvar->vt = VT_BSTR;
            pvar->bstrVal = vosk::AllocBstrFromAnsi(text.GetString());
            return S_OK;
        });
    }
    return CKVTEntityBase::ImplGetFieldV(name, pvar);
}

HRESULT CEPaycheckDetail::ImplPutFieldV(const char* name, VARIANT newVal) {
    if (FigureField(name)) Changed();
    if (SameName(name, "subTrans")) NumberChanging();
    if (SameName(name, "det") || SameName(name, "detCode")) {
        // Changing the code of a memo line marks it as edited.
        int i = FieldIndex("TransType");
        if (i >= 0) {
            VARIANT kind;
            VariantInit(&kind);
            if (SUCCEEDED(CKVTEntityBase::ImplGetFieldV("TransType", &kind))) {
                bool memo = kind.vt == VT_BSTR && vosk::BstrToAnsi(kind.bstrVal) == "M";
                VariantClear(&kind);
                if (memo) {
                    _variant_t edited("U");
                    HRESULT hr = CKVTEntityBase::ImplPutFieldV("TransType", edited);
                    if (FAILED(hr)) return hr;
                }
            }
        }
        return CKVTEntityBase::ImplPutFieldV(name, newVal);
    }
    if (SameName(name, "detAndCode")) {
        return links::Guard([&] {
            CString text = CrackString(newVal);
            links::Check(CKVTEntityBase::ImplPutFieldV("TransType", _variant_t("")));
            CString det = text.IsEmpty() ? CString() : text.Left(1);
            CString code = text.GetLength() > 1 ? text.Mid(1) : CString();
            links::Check(CKVTEntityBase::ImplPutFieldV("det", _variant_t(det.GetString())));
            links::Check(CKVTEntityBase::ImplPutFieldV("detCode", _variant_t(code.GetString())));
            return S_OK;
        });
    }
    if (SameName(name, "description")) return S_OK;
    return CKVTEntityBase::ImplPutFieldV(name, newVal);
}

HRESULT CEPaycheckDetail::StartLine(const char* det, const char* detCode, double hours, double amount,
                                    const char* identity) {
    return Call([&]() -> HRESULT {
        // A memo line's letter, compared where it is stored; a letter stored as another kind of
        // value is read as a VARIANT.
        bool memo = false;
        if (vosk::voskole::FieldTextIs(*this, kTransTypeField, "M", &memo) != S_OK) {
            static const char* const kTransType = KeptFieldName("TransType");
            VARIANT kind;
            VariantInit(&kind);
            HRESULT hr = CKVTEntityBase::ImplGetFieldV(kTransType, &kind);
            if (FAILED(hr)) return hr;
            memo = kind.vt == VT_BSTR && vosk::BstrView(kind.bstrVal) == u"M";
            VariantClear(&kind);
        }
        if (memo) return S_FALSE;
        using payrecords::FieldWrite;
        static const char* const kDet = KeptFieldName("det");
        static const char* const kDetCode = KeptFieldName("detCode");
        static const char* const kHours = KeptFieldName("hours");
        static const char* const kAmount = KeptFieldName("amount");
        // The identity column is the class's own unless the record was given another.
        static const char* const kGuidField = KeptFieldName("GUIDFIELD");
        const char* const kIdentity = std::strcmp(GuidColumnName.GetString(), kGuidField) == 0
                                          ? kGuidField
                                          : KeptFieldName(GuidColumnName.GetString());
        const FieldWrite fields[] = {FieldWrite::Text(kDet, det), FieldWrite::Text(kDetCode, detCode),
                                     FieldWrite::Number(kHours, hours), FieldWrite::Number(kAmount, amount),
                                     FieldWrite::Text(kIdentity, identity)};
        // Each write moves the figures' count on, as the property's write of a figure field does.
        return payrecords::StoreFields(
            *this, fields, sizeof fields / sizeof fields[0],
            [](void* line) { static_cast<CEPaycheckDetail*>(line)->Changed(); }, this);
    });
}

// ------------------------------------------------------------------------------ save check

HRESULT CEPaycheckDetail::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    return links::Guard([&] {
        *pVal = 1;
        LastError.Empty();
        LastErrorExtended.Empty();
        auto refuse = [&](const CString& text, const char* fields) {
            *pVal = 0;
            LastError += text;
            LastErrorExtended += fields;
        };
        // The line's own interface, asked for only by a check that writes a field.
        auto self = [this] { return GetDetailPtr(); };
        // The company among the line's parents, found once for the check.
        EntityPtr company;
        bool companyFound = false;
        auto companyOf = [&]() -> const EntityPtr& {
            if (!companyFound) {
                company = GetCompany();
                companyFound = true;
            }
            return company;
        };
        CString kind = StoredText(*this, kTransTypeField);
        if (kind.IsEmpty() || (m_nMode == PaycheckCalculateModeEntry && kind == "C")) {
            links::Check(self()->put_TransType(_bstr_t("Y")));
            kind = "Y";
        }
        CString det = StoredText(*this, kDetField);
        CString code = StoredText(*this, kDetCodeField);
        using vosk::paysetup::CompanyList;
        struct Family {
            const char* det;
            CompanyList list;
            const char* noun;
        };
        static const Family kFamilies[] = {
            {"E", CompanyList::EarningCodes, "earning"},
            {"D", CompanyList::DeductionCodes, "deduction"},
            {"T", CompanyList::TaxCodes, "tax"},
        };
        // The kind is one letter: told apart without a comparison of texts.
        const char kindOf = det.GetLength() == 1 ? det[0] : '\0';
        const Family* family = nullptr;
        for (const Family& f : kFamilies)
            if (kindOf == f.det[0]) family = &f;
        if (!family) {
            refuse("You cannot save a blank detail entry.  Please enter a code.\n", "det,detCode,");
            return S_OK;
        }
        {
            double amount = 0, hours = 0;
            amount = StoredNumber(*this, kAmountField);
            hours = StoredNumber(*this, kHoursField);
            // Only an earning line's hours are bounded, so only such a line reads the company's bound.
            double maxHours = kindOf == 'E' && hours != 0 ? vosk::paycheck::limits::MaxHours(companyOf())
                                                       : vosk::paycheck::limits::kDefaultMaxHours;
            CString refusal = vosk::paycheck::limits::LineRefusal(det, code, amount, hours, maxHours);
            if (!refusal.IsEmpty()) {
                refuse(refusal + "\n", std::fabs(amount) > vosk::paycheck::limits::kMaxAmount ? "amount," : "hours,");
                return S_OK;
            }
        }
        if (kindOf == 'D' && std::strncmp(code.GetString(), "PPD", 3) == 0) return S_OK;
        EntityPtr record;
        try {
            const EntityPtr& company = companyOf();
            if (!company) _com_issue_error(E_POINTER);
            // The code's list asked by its number: as the list's ItemByKey answers.
            IKVTEntity* found = nullptr;
            const HRESULT hr =
                vosk::paysetup::CompanyListItem(company, family->list, _bstr_t(code.GetString()), nullptr, &found);
            record = EntityPtr(found, false);
            links::Check(hr);
            if (!record) _com_issue_error(E_FAIL);
        } catch (const _com_error&) {
            CString text;
            if (code.IsEmpty())
                text.Format("You cannot save a blank %s code\n", family->noun);
            else
                text.Format("%s is an invalid %s code\n", code.GetString(), family->noun);
            refuse(text, "detCode,");
            return S_OK;
        }
        if (kindOf == 'E' && vosk::paycheck::lines::OptionalText(record, columns::kEarnType).Find("Memo") >= 0) links::Check(self()->put_IsMemo(1));
        if (kindOf == 'D' && vosk::paycheck::lines::OptionalText(record, columns::kDedType).Find("Memo") >= 0) links::Check(self()->put_IsMemo(1));
        if (kindOf == 'T') {
            // 0 marks a tax the employer pays. The company's own code record answers its flag from
            // its stored column, read straight; any other object is asked by the member's name.
            bool employer = false;
            if (CKVTEntityBase* stored = vosk::paycheck::taxreads::ColumnRecord(record, columns::kCodeEmployeeTax)) {
                LONG flag = 1;
                employer = SUCCEEDED(vosk::voskole::ReadFieldLong(*stored, columns::kCodeEmployeeTax.column, &flag)) &&
                           flag == 0;
            } else {
                CString flag = vosk::paycheck::lines::OptionalText(record, "EmployeeTaxFlag");
                employer = !flag.IsEmpty() && links::AsLong(_variant_t(flag.GetString())) == 0;
            }
            // A line that holds the employer's letter already keeps it: writing it again would
            // change nothing (the letter is all the write stores). Only the tax family gets here,
            // and nothing above wrote its letter after `kind` was read.
            if (employer && kind != "R") links::Check(self()->put_IsEmployer(1));
        }
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EPaycheckDetail, CEPaycheckDetail);
