// What an employee's deduction (CEDed) and earning (CEFringe) share: a record that names one of
// the company's codes and follows it.
//
// Some fields are company-controlled: while the record's `tabled` is 1 or the code locks the
// field (its lock flag is 1), reading the field answers the code's current value, writing it
// stores the code's value instead of the given one, and the field's right is lowered to read-only.
// The routing sits in the framework's typed field operations, so the column properties, the
// generic Field/FieldDouble accessors and the record's own reads all follow it; the framework's
// own operations under the column name reach the stored value.
//
// Also shared: the per-check and yearly limits, the goal, the comment text, the due test by the
// company's frequency codes and the start date of a new record.
#pragma once

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>

#include "employee/paysetup/CompanyLookups.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/fieldreads.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"

namespace vosk::paysetup {

// A company-controlled field: the record's column, the code's member giving its value and the
// code's member locking it.
struct ControlledField {
    const char* column;
    const char* codeMember;
    const char* lockMember;
    bool text;
};

// Traits: kCodeColumn (the record's column naming the code), kCodes (the company's member with
// the code collection), kCodeTable (the table behind that collection), kCodeIID (the code's
// interface), kStartOption (the company's member with the start-date option of new records),
// kFields (the controlled fields).
template <class Base, class Traits>
class CompanyCodedRecord : public Base {
public:
    // ------------------------------------------------------------------------------ routing
    HRESULT ImplGetField(const char* name, BSTR* pVal) override {
        int i = ControlledIndex(name, true);
        if (i < 0) return Base::ImplGetField(name, pVal);
        if (!pVal) return E_POINTER;
        return Guard([&] {
            EntityPtr code = LookupCode();
            if (!code) return E_FAIL;
            if (IsControlled(code, i)) {
                *pVal = NewBstr(CodeMemberText(code, Traits::kCodeIID, Traits::kFields[i].codeMember).GetString());
                return S_OK;
            }
            return CKVTEntityBase::ImplGetField(Traits::kFields[i].column, pVal);
        });
    }
    HRESULT ImplGetFieldDouble(const char* name, double* pVal) override {
        int i = ControlledIndex(name, false);
        if (i < 0) return Base::ImplGetFieldDouble(name, pVal);
        if (!pVal) return E_POINTER;
        return Guard([&] {
            EntityPtr code = LookupCode();
            if (!code) return E_FAIL;
            return ControlledDouble(code, i, pVal);
        });
    }
    HRESULT ImplPutField(const char* name, BSTR newVal) override {
        int i = ControlledIndex(name, true);
        if (i < 0) return Base::ImplPutField(name, newVal);
        const ControlledField& f = Traits::kFields[i];
        // An empty calculation code is stored at once: a record without a code must be able to
        // clear it.
        if (strcasecmp(f.column, "calcCode") == 0 && SysStringLen(newVal) == 0)
            return CKVTEntityBase::ImplPutField(f.column, newVal);
        return Guard([&] {
            EntityPtr code = LookupCode();
            if (!code) return E_FAIL;
            if (!IsControlled(code, i)) return CKVTEntityBase::ImplPutField(f.column, newVal);
            _bstr_t value(CodeMemberText(code, Traits::kCodeIID, f.codeMember).GetString());
            return CKVTEntityBase::ImplPutField(f.column, value.GetBSTR());
        });
    }
    HRESULT ImplPutFieldDouble(const char* name, double newVal) override {
        int i = ControlledIndex(name, false);
        if (i < 0) return Base::ImplPutFieldDouble(name, newVal);
        const ControlledField& f = Traits::kFields[i];
        return Guard([&] {
            EntityPtr code = LookupCodeFor(f.column);
            if (!code) return E_FAIL;
            double value = IsControlled(code, i) ? CodeMemberDouble(code, Traits::kCodeIID, f.codeMember) : newVal;
            return CKVTEntityBase::ImplPutFieldDouble(f.column, value);
        });
    }
    // A controlled field is read-only (1) where the framework would let it be written; with no
    // code to follow, or when the code cannot be looked up, the framework's rights stand.
    HRESULT ImplGetFieldRights(BSTR bstrField, LONG* pVal) override {
        HRESULT hr = Base::ImplGetFieldRights(bstrField, pVal);
        if (FAILED(hr) || !pVal || *pVal <= 1) return hr;
        std::string name = vosk::BstrToAnsi(bstrField);
        int i = ControlledIndex(name.c_str(), true);
        if (i < 0) i = ControlledIndex(name.c_str(), false);
        if (i < 0) return hr;
        Guard([&] {
            EntityPtr code = LookupCode();
            if (code && IsControlled(code, i)) *pVal = 1;
            return S_OK;
        });
        return hr;
    }

    // ------------------------------------------------------------------------------ limits
    HRESULT CheckCurrentAmountBounds(double dAmount, double* dNewAmount) override {
        if (!dNewAmount) return E_POINTER;
        *dNewAmount = dAmount;
        return Guard([&] {
            double x = dAmount;
            // Both bounds follow the same code: it is looked up once for the two.
            double minimum = 0, maximum = 0;
            const int mi = ControlledIndex("minimum", false), ma = ControlledIndex("maximum", false);
            if (mi >= 0 && ma >= 0) {
                EntityPtr code = LookupCode();
                if (!code) return E_FAIL;
                Check(ControlledDouble(code, mi, &minimum));
                Check(ControlledDouble(code, ma, &maximum));
            } else {
                minimum = ReadDouble(*this, "minimum");
                maximum = ReadDouble(*this, "maximum");
            }
            double goal = ReadDouble(*this, "goal"), paid = ReadDouble(*this, "paidTowardsGoal");
            if (minimum != 0 && x < minimum) x = minimum;
            if (maximum != 0 && x > maximum) x = maximum;
            // The goal comes last, so it can take the amount below the minimum.
            if (goal != 0 && paid + x > goal) x = paid >= goal ? 0 : goal - paid;
            *dNewAmount = x;
            return S_OK;
        });
    }
    // CheckCurrentAmountBounds, then CheckYearToDateBounds with the year to date `ytd()` gives
    // while the record has an annual maximum, as one call: the code is looked up once for the
    // three limits. For a caller holding the record itself (the paycheck's deduction stage).
    template <class Ytd>
    HRESULT BoundAmount(double dAmount, Ytd&& ytd, double* dNewAmount) {
        if (!dNewAmount) return E_POINTER;
        *dNewAmount = dAmount;
        const int mi = ControlledIndex("minimum", false), ma = ControlledIndex("maximum", false),
                  an = ControlledIndex("annualMaximum", false);
        if (mi < 0 || ma < 0 || an < 0) {
            return Guard([&] {
                Check(CheckCurrentAmountBounds(dAmount, dNewAmount));
                if (ReadDouble(*this, "annualMaximum") != 0)
                    Check(CheckYearToDateBounds(*dNewAmount, ytd(), dNewAmount));
                return S_OK;
            });
        }
        double x = dAmount, minimum = 0, maximum = 0, annual = 0;
        HRESULT hr = Guard([&] {
            EntityPtr code = LookupCode();
            if (!code) return E_FAIL;
            // The record's own `tabled` flag is read once for the three limits.
            const bool tabled = Tabled();
            Check(ControlledDouble(code, mi, &minimum, tabled));
            Check(ControlledDouble(code, ma, &maximum, tabled));
            double goal = StoredDouble(GoalSite()), paid = StoredDouble(PaidSite());
            if (minimum != 0 && x < minimum) x = minimum;
            if (maximum != 0 && x > maximum) x = maximum;
            if (goal != 0 && paid + x > goal) x = paid >= goal ? 0 : goal - paid;
            Check(ControlledDouble(code, an, &annual, tabled));
            return S_OK;
        });
        if (FAILED(hr)) return hr;
        *dNewAmount = x;
        if (annual != 0) {
            const double toDate = ytd();
            if (toDate + x > annual) *dNewAmount = toDate >= annual ? 0 : annual - toDate;
        }
        return S_OK;
    }
    // A controlled text field (a column of kFields) as the record's field read answers it, without
    // a BSTR between: the code's value while the code controls the field, else the stored text.
    // A failure is raised.
    CString ControlledText(const char* column) {
        const int i = ControlledIndex(column, true);
        if (i < 0) return ReadText(*this, column);
        return ControlledText(column, FollowedCode());
    }
    // The code the record follows (LookupCode), for several reads of its controlled fields with
    // one look-up; a failure is raised, and so is a record without a code. The reads below take
    // it; a caller holds it only for reads that nothing can change in between.
    EntityPtr FollowedCode() {
        EntityPtr code = LookupCode();
        if (!code) _com_issue_error(E_FAIL);
        return code;
    }
    // ControlledText of a controlled text column with the code FollowedCode gave.
    CString ControlledText(const char* column, IKVTEntity* code) {
        const int i = ControlledIndex(column, true);
        if (i < 0) return ReadText(*this, column);
        if (IsControlled(code, i)) return CodeMemberText(code, Traits::kCodeIID, Traits::kFields[i].codeMember);
        CString text;
        Check(vosk::voskole::ReadFieldText(*this, ColumnSite(i), &text));
        return text;
    }
    // A controlled number column as the record's number read answers it, with the code
    // FollowedCode gave. A failure is raised.
    double ControlledNumber(const char* column, IKVTEntity* code) {
        double value = 0;
        const int i = ControlledIndex(column, false);
        if (i < 0) {
            Check(Base::ImplGetFieldDouble(column, &value));
            return value;
        }
        Check(ControlledDouble(code, i, &value));
        return value;
    }
    HRESULT CheckYearToDateBounds(double dCurrentAmount, double dYTD, double* dNewAmount) override {
        if (!dNewAmount) return E_POINTER;
        *dNewAmount = dCurrentAmount;
        return Guard([&] {
            double annualMaximum = ReadDouble(*this, "annualMaximum");
            if (annualMaximum != 0 && dYTD + dCurrentAmount > annualMaximum)
                *dNewAmount = dYTD >= annualMaximum ? 0 : annualMaximum - dYTD;
            return S_OK;
        });
    }
    HRESULT get_GoalBalance(double* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        return Guard([&] {
            *pVal = GoalBalance();
            return S_OK;
        });
    }
    HRESULT put_GoalBalance(double newVal) override {
        return Guard([&] {
            WriteDouble(*this, "paidTowardsGoal", ReadDouble(*this, "goal") - newVal);
            return S_OK;
        });
    }
    HRESULT get_RateText(BSTR* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        return Guard([&] {
            double rate = ReadDouble(*this, "rate");
            CString text = ReadText(*this, "calcCode").Find('%') >= 0 ? fmt(rate, 0) + "%" : fmt(rate, 2);
            CString frequency = ReadText(*this, "frequency");
            if (!frequency.IsEmpty()) text = text + "/" + frequency;
            *pVal = NewBstr(text.GetString());
            return S_OK;
        });
    }

protected:
    // The record's company, employee and code.
    IKVTEntity* GetCompany() {
        return LinkedCompany(m_company, *this, [this] { return ReadText(*this, "co"); });
    }
    IKVTEntity* GetEmployee() {
        return LinkedEmployee(
            m_employee, *this, [this] { return ReadText(*this, "co"); },
            [this] { return ReadText(*this, "ID"); });
    }
    // The company's code named by the record; null when the company's item lacks the code's
    // interface; _com_error when the lookup fails (the company's collections fail for a code they
    // do not hold). The record follows changes of its code column and of the company's codes: the
    // code found is kept only while the same company is asked for the same code, its code table
    // and data source stand as they stood when it was looked up, and the kept item still answers
    // to the code.
    EntityPtr LookupCode() {
        IKVTEntity* company = GetCompany();
        // The kept code's key is compared where the record stores its code (an ASCII key only);
        // the text is read only when that cannot tell.
        if (m_code.item && m_code.company == company && m_code.keyAscii && StoredCodeIs(*this, OwnCodeSite(), m_code.key) &&
            m_code.stamp == CodeStamp(m_code.dsn) && StillKeyed(m_code.item, m_code.key, true))
            return m_code.item;
        const CString key = ReadText(*this, Traits::kCodeColumn);
        if (m_code.item && m_code.company == company && m_code.key == key && m_code.stamp == CodeStamp(m_code.dsn) &&
            StillKeyed(m_code.item, key, m_code.keyAscii))
            return m_code.item;
        m_code = KeptCode();
        CString dsn;
        if (company) {
            BSTR raw = nullptr;
            if (SUCCEEDED(company->get_DSN(&raw))) dsn = vosk::BstrToAnsi(raw).c_str();
            SysFreeString(raw);
        }
        // Taken before the look-up, so a change while it runs makes the next use look again.
        const CodeStamp stamp(dsn);
        EntityPtr held = CompanyCodeItem(company, Traits::kCodes, key);
        EntityPtr code = Query(held, Traits::kCodeIID);
        if (code && !dsn.IsEmpty()) m_code = KeptCode{code, company, key, IsAscii(key), dsn, stamp};
        return code;
    }
    // The lookup of a setter; a class may report the failure for a field (the deduction's rate).
    virtual EntityPtr LookupCodeFor(const char* column) { return LookupCode(); }

    // A controlled number field read with its code already looked up: the code's value while the
    // code controls the field, else the stored one.
    HRESULT ControlledDouble(IKVTEntity* code, int i, double* pVal) { return ControlledDouble(code, i, pVal, Tabled()); }
    // The same with the record's `tabled` flag already read.
    HRESULT ControlledDouble(IKVTEntity* code, int i, double* pVal, bool tabled) {
        if (tabled || CodeMemberLong(code, Traits::kCodeIID, Traits::kFields[i].lockMember) == 1) {
            *pVal = CodeMemberDouble(code, Traits::kCodeIID, Traits::kFields[i].codeMember);
            return S_OK;
        }
        return CKVTEntityBase::ImplGetFieldDouble(Traits::kFields[i].column, pVal);
    }

    bool IsControlled(IKVTEntity* code, int i) {
        return Tabled() || CodeMemberLong(code, Traits::kCodeIID, Traits::kFields[i].lockMember) == 1;
    }
    // The record's own `tabled` flag (no controlled field): read where it is stored, as the
    // record's flag read answers it (any number other than 0 is set).
    bool Tabled() {
        static const vosk::voskole::FieldSite site("tabled");
        double v = 0;
        Check(vosk::voskole::ReadFieldDouble(*this, site, &v));
        return v != 0;
    }
    int ControlledIndex(const char* name, bool text) const {
        if (!name) return -1;
        // Most names asked are no controlled field: the first letters, compared without regard to
        // case, rule most out before the whole comparison.
        const unsigned char first = static_cast<unsigned char>(name[0]) | 0x20;
        int i = 0;
        for (const ControlledField& f : Traits::kFields) {
            if (f.text == text && (static_cast<unsigned char>(f.column[0]) | 0x20) == first &&
                strcasecmp(f.column, name) == 0)
                return i;
            ++i;
        }
        return -1;
    }

    double GoalBalance() { return ReadDouble(*this, "goal") - ReadDouble(*this, "paidTowardsGoal"); }

    // The goal and payee pieces of the comment; a space follows each non-empty stage.
    CString GoalAndPayeeComment() {
        CString text;
        double balance = GoalBalance();
        if (balance > 0)
            text.Format("%1.2f remaining of original goal amount (%1.2f)", balance,
                        ReadDouble(*this, "goal"));
        if (!text.IsEmpty()) text += " ";
        CString agency = ReadText(*this, "agency");
        if (!agency.IsEmpty()) {
            CString misc = ReadText(*this, "miscInfo");
            CString payee;
            if (misc.IsEmpty())
                payee.Format("Paid to %s", agency.GetString());
            else
                payee.Format("Paid to %s, re:%s", agency.GetString(), misc.GetString());
            text += payee;
        }
        if (!text.IsEmpty()) text += " ";
        return text;
    }

    // Whether the record is due by its frequency code on a check: due when the company has no
    // such code (any failure of the lookup counts as none), else as the code's due test says.
    LONG DueByFrequency(DATE checkDate, DATE beginDate, DATE endDate) {
        // Most records name no frequency the company keeps: the miss is answered without raising.
        EntityPtr frequency;
        try {
            IKVTEntity* item = nullptr;
            const HRESULT hr = CompanyListItem(GetCompany(), CompanyList::FrequencyCodes,
                                               _bstr_t(ReadText(*this, "frequency").GetString()), nullptr, &item);
            frequency = EntityPtr(item, false);
            if (FAILED(hr)) frequency = nullptr;
        } catch (const _com_error&) {
            frequency = nullptr;
        }
        if (!frequency) return 1;
        DATE last = ReadDate(*this, "lastDate");
        return AsLong(
            LateCall(frequency, "IsDue",
                     {_variant_t(last, VT_DATE), _variant_t(checkDate, VT_DATE),
                      _variant_t(beginDate, VT_DATE), _variant_t(endDate, VT_DATE), _variant_t(LONG(0))}));
    }

    // The start date of a new record: the employee's date for the company's option of this kind
    // of record, with an empty batch.
    DATE OptionStartDate() {
        IKVTEntity* company = GetCompany();
        CString option = AsText(LateCall(company, Traits::kStartOption));
        return EmployeeRateOptionsStartDate(GetEmployee(), company, option);
    }

    // The found code as IKVTEntity; E_FAIL when there is none.
    HRESULT OutCode(IKVTEntity** pVal) {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        return Guard([&] {
            EntityPtr code = LookupCode();
            if (!code) return E_FAIL;
            return code->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
        });
    }

    RecordLink m_company;
    RecordLink m_employee;

private:
    // Where the company's code table and its data source stand: the company reads its code list
    // again when either moves.
    struct CodeStamp {
        std::uint64_t writes = 0, outside = 0;
        CodeStamp() = default;
        explicit CodeStamp(const CString& dsn)
            : writes(Writes().Count()), outside(dsn.IsEmpty() ? 0 : Watch().OutsideChanges(dsn)) {}
        // The code table's write count, the table found once by its name: its counts live as
        // long as the process, so the handle reads the count of the moment at every call.
        static const vosk::voskole::TableWrites& Writes() {
            static const vosk::voskole::TableWrites writes(Traits::kCodeTable);
            return writes;
        }
        // The codes kept are records, which load more of the set-up as they are used.
        static const vosk::voskole::TableWatch& Watch() {
            static const vosk::voskole::TableWatch& watch = vosk::voskole::TableWatch::For(Traits::kCodeTable, true);
            return watch;
        }
        bool operator==(const CodeStamp&) const = default;
    };
    // The code LookupCode found last, with what it was found for.
    struct KeptCode {
        EntityPtr item;
        IKVTEntity* company = nullptr;  // compared only
        CString key;
        bool keyAscii = false;
        CString dsn;
        CodeStamp stamp;
    };
    static bool IsAscii(const CString& text) {
        for (const char* p = text.GetString(); *p; ++p)
            if (static_cast<unsigned char>(*p) >= 0x80) return false;
        return true;
    }
    // The places of the controlled fields' columns in this record's class, by their index.
    static const vosk::voskole::FieldSite& ColumnSite(int i) {
        struct Sites {
            std::unique_ptr<vosk::voskole::FieldSite> at[std::size(Traits::kFields)];
            Sites() {
                for (std::size_t k = 0; k < std::size(Traits::kFields); ++k)
                    at[k] = std::make_unique<vosk::voskole::FieldSite>(Traits::kFields[k].column);
            }
        };
        static const Sites sites;
        return *sites.at[i];
    }
    // The code column's place in this record's class and in the company code's.
    static const vosk::voskole::FieldSite& OwnCodeSite() {
        static const vosk::voskole::FieldSite site(Traits::kCodeColumn);
        return site;
    }
    // The goal and what was paid towards it, which the record reads where they are stored (no
    // controlled field, no read rule of the record's class).
    static const vosk::voskole::FieldSite& GoalSite() {
        static const vosk::voskole::FieldSite site("goal");
        return site;
    }
    static const vosk::voskole::FieldSite& PaidSite() {
        static const vosk::voskole::FieldSite site("paidTowardsGoal");
        return site;
    }
    double StoredDouble(const vosk::voskole::FieldSite& site) {
        double v = 0;
        Check(vosk::voskole::ReadFieldDouble(*this, site, &v));
        return v;
    }
    static const vosk::voskole::FieldSite& CodeItemSite() {
        static const vosk::voskole::FieldSite site(Traits::kCodeColumn);
        return site;
    }
    // Whether the record's code column holds the ASCII text `key` exactly, compared where stored;
    // false when that cannot be told there (the caller reads the text).
    static bool StoredCodeIs(CKVTEntityBase& record, const vosk::voskole::FieldSite& site, const CString& key) {
        bool same = false;
        return vosk::voskole::FieldTextIs(record, site, std::string_view(key.GetString(), key.GetLength()), &same) ==
                   S_OK &&
               same;
    }
    // Whether the kept code still answers to `key` (its code may have been changed in memory): an
    // ASCII key is compared where a framework record stores it, else the code is read.
    static bool StillKeyed(IKVTEntity* item, const CString& key, bool keyAscii) {
        if (keyAscii) {
            if (CKVTEntityBase* part = vosk::voskole::EntityPart(item)) {
                bool same = false;
                const HRESULT hr = vosk::voskole::FieldTextIs(*part, CodeItemSite(),
                                                              std::string_view(key.GetString(), key.GetLength()), &same);
                if (hr == S_OK) return same;
            }
        }
        BSTR raw = nullptr;
        if (FAILED(item->get_Field(_bstr_t(Traits::kCodeColumn), &raw))) return false;
        _bstr_t held(raw, false);
        return CString(static_cast<const char*>(held)) == key;
    }
    KeptCode m_code;
};

}  // namespace vosk::paysetup
