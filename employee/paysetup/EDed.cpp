#include "employee/paysetup/EDed.h"

#include <cmath>
#include <cstdint>

#include "outside/components/system/keptlookups.h"
#include "outside/kvtmisc/banking.h"
#include "platform/atl/objectrow.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paysetup;

namespace {

// A flag of the company's deduction code: through the code's own interface when it has it, else by
// the member's name.
LONG CodeFlagOf(IKVTEntity* code, const char* name) {
    return CodeMemberLong(code, kIID_IKVTCDed, name);
}

// A frequency name a company answered "not found" for: the company (compared only, with its
// data source and code, so a company made later at the same address is not taken for it) and
// the stamp of its codes when it answered (this process's writes of them and the data source's
// changes of any company table: codes are records, which load more of the set-up).
struct FrequencyMiss {
    IKVTEntity* company = nullptr;
    CString dsn, co, key;
    vosk::components::KeptLookups::Stamp stamp;
    bool Same(const FrequencyMiss& o) const {
        return company == o.company && stamp == o.stamp && key == o.key && co == o.co && dsn == o.dsn;
    }
};

// The last few misses of this thread (the deductions of a payroll name a handful of frequencies).
struct FrequencyMisses {
    static constexpr int kMost = 8;
    FrequencyMiss at[kMost];
    int used = 0, next = 0;
};
thread_local FrequencyMisses t_misses;

bool KnownMiss(const FrequencyMiss& m) {
    for (int i = 0; i < t_misses.used; ++i)
        if (t_misses.at[i].Same(m)) return true;
    return false;
}

void NoteMiss(const FrequencyMiss& m) {
    t_misses.at[t_misses.next] = m;
    t_misses.next = (t_misses.next + 1) % FrequencyMisses::kMost;
    if (t_misses.used < FrequencyMisses::kMost) ++t_misses.used;
}

}  // namespace

CEDed::CEDed() {
    TableName = "EDed";
    KeyFieldName = "dcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy =
        "order by priority,(select isnull(priority, 0) from CDed where CDed.dcode = EDed.dcode and CDed.co = "
        "EDed.co),dcode, startDate";
}

// ------------------------------------------------------------------------------ the code

// A rate that cannot be written because the code cannot be looked up says which code failed.
EntityPtr CEDed::LookupCodeFor(const char* column) {
    if (strcasecmp(column, "rate") != 0) return LookupCode();
    try {
        return LookupCode();
    } catch (const _com_error& e) {
        HRESULT hr = FAILED(e.Error()) ? e.Error() : E_FAIL;
        CString text = "Failed to retrieve CDed with dcode='" + ReadText(*this, "dcode") + "'";
        Error(hr, text.GetString(), nullptr);
        _com_issue_error(hr);
    }
}

HRESULT CEDed::get_CDed(IKVTEntity** pVal) {
    return OutCode(pVal);
}

HRESULT CEDed::get_description(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    EntityPtr code;
    HRESULT hr = Guard([&] {
        code = LookupCode();
        return S_OK;
    });
    if (FAILED(hr)) {
        CString text = "Failed to retrieve CDed with dcode='";
        Guard([&] {
            text += ReadText(*this, "dcode");
            return S_OK;
        });
        text += "'";
        return Error(hr, text.GetString(), nullptr);
    }
    if (!code) return E_POINTER;
    return Guard([&] {
        *pVal = NewBstr(AsText(LateCall(code, "description")).GetString());
        return S_OK;
    });
}

HRESULT CEDed::CodeFlag(const char* member, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        EntityPtr code = LookupCode();
        if (!code) return E_FAIL;
        *pVal = CodeFlagOf(code, member);
        return S_OK;
    });
}

HRESULT CEDed::get_IsPretax(LONG* pVal) {
    return CodeFlag("pretax", pVal);
}

HRESULT CEDed::get_Is401k(LONG* pVal) {
    return CodeFlag("is401k", pVal);
}

// Points the record at a code and copies the code's settings through the record's own fields,
// so each controlled field ends with the code's value.
HRESULT CEDed::SetupNewDeduction(BSTR newVal) {
    return Guard([&] {
        Check(ImplPutField("dcode", newVal));
        EntityPtr code = LookupCode();
        if (!code) return E_FAIL;
        _bstr_t calcCode(AsText(LateCall(code, "calcCode")).GetString());
        Check(ImplPutField("calcCode", calcCode.GetBSTR()));
        WriteFlag(*this, "tabled", AsLong(LateCall(code, "tabled")) != 0 ? 1 : 0);
        for (const char* f : {"rate", "frequency", "minimum", "maximum", "annualMaximum", "agency"}) {
            if (ControlledIndex(f, true) >= 0)
                WriteText(*this, f, AsText(LateCall(code, f)).GetString());
            else
                WriteDouble(*this, f, AsDouble(LateCall(code, f)));
        }
        // The code's priority as a whole number, truncated toward zero.
        double priority = AsDouble(LateCall(code, "Priority"));
        WriteLong(*this, "priority", static_cast<LONG>(std::trunc(priority * 100 / 100)));
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ insurance

HRESULT CEDed::get_IsInsurance(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_isInsurance;
    return S_OK;
}

HRESULT CEDed::put_IsInsurance(LONG newVal) {
    m_isInsurance = newVal;
    return S_OK;
}

HRESULT CEDed::ImplGetIsDirty(int* pVal) {
    HRESULT hr = CompanyCodedRecord::ImplGetIsDirty(pVal);
    if (FAILED(hr)) return hr;
    if (m_isInsurance == 1) *pVal = 0;
    return hr;
}

// ------------------------------------------------------------------------------ paycheck members

HRESULT CEDed::get_IsTimeForEvent(DATE checkDate, DATE beginDate, DATE endDate, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return Guard([&] {
        int active = 0;
        Check(ImplIsActive(checkDate, &active));
        if (!active) return S_OK;
        // Due by the company's frequency code of the record's frequency; due when the company has
        // no such code (any failure of the lookup counts as none). A name the company answered
        // "not found" for is not asked again until its frequency codes (or its data source) may
        // have changed: most records name no frequency the company keeps.
        EntityPtr frequency;
        try {
            FrequencyMiss miss;
            miss.company = GetCompany();
            miss.key = ControlledText("frequency");
            if (miss.company) {
                BSTR raw = nullptr;
                if (SUCCEEDED(miss.company->get_DSN(&raw))) miss.dsn = vosk::BstrToAnsi(raw).c_str();
                SysFreeString(raw);
            }
            static const vosk::voskole::FieldSite kCo("co");
            const bool keep = !miss.dsn.IsEmpty() && vosk::voskole::ReadFieldText(*this, kCo, &miss.co) == S_OK;
            if (keep) {
                // Taken before the look-up, so a change while it runs makes the next use look again.
                miss.stamp = vosk::components::KeptLookups::Now(miss.dsn.GetString(), "CFrequencyCode");
                if (KnownMiss(miss)) {
                    *pVal = 1;
                    return S_OK;
                }
            }
            IKVTEntity* item = nullptr;
            const HRESULT hr =
                CompanyListItem(miss.company, CompanyList::FrequencyCodes, _bstr_t(miss.key.GetString()), nullptr, &item);
            frequency = EntityPtr(item, false);
            if (FAILED(hr)) frequency = nullptr;
            if (hr == E_INVALIDARG && !frequency && keep) NoteMiss(miss);
        } catch (const _com_error&) {
            frequency = nullptr;
        }
        if (!frequency) {
            *pVal = 1;
            return S_OK;
        }
        DATE last = ReadDate(*this, "lastDate");
        *pVal = AsLong(LateCall(frequency, "IsDue",
                                {_variant_t(last, VT_DATE), _variant_t(checkDate, VT_DATE), _variant_t(beginDate, VT_DATE),
                                 _variant_t(endDate, VT_DATE), _variant_t(LONG(0))}));
        return S_OK;
    });
}

HRESULT CEDed::get_Comment(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        CString text = GoalAndPayeeComment();
        double arrear = ReadDouble(*this, "arrear");
        if (arrear > 0) {
            CString owed;
            owed.Format("$%1.2f owed by employee will be made up at first opportunity", arrear);
            text += owed;
        }
        *pVal = NewBstr(text.GetString());
        return S_OK;
    });
}

// After a check took the deduction: the last date, the goal, the arrear and the prenote date.
// Goal and annual maximum are compared in cents, so sums of amounts that reach them exactly clear
// the arrear although their doubles differ by binary error.
HRESULT CEDed::UpdateBalances(DATE checkDate, double dAmount, double dDropped, LONG bUpdateLastTaken) {
    // The balances and the payee's account are no controlled fields and have no read rule of
    // their own: they are read where they are stored, by places found once.
    static const vosk::voskole::FieldSite kGoal("goal"), kPaid("paidTowardsGoal"), kArrear("arrear"),
        kPayeeAccount("bankAccount3rdParty");
    auto stored = [this](const vosk::voskole::FieldSite& site) {
        double v = 0;
        Check(vosk::voskole::ReadFieldDouble(*this, site, &v));
        return v;
    };
    return Guard([&] {
        if (dAmount == 0 && dDropped == 0) return S_OK;
        if (bUpdateLastTaken != 0) WriteDate(*this, "lastDate", checkDate);
        double goal = stored(kGoal);
        if (goal != 0) {
            double paid = stored(kPaid) + dAmount;
            WriteDouble(*this, "paidTowardsGoal", paid);
            if (SameCents(paid, goal)) {
                WriteDouble(*this, "arrear", 0);
                dDropped = 0;
            }
        }
        // The annual maximum may be the company code's: it is read only when there is an arrear
        // to clear, so a record without one needs no code.
        if (stored(kArrear) != 0 && ReadDouble(*this, "annualMaximum") != 0) {
            double annualMaximum = ReadDouble(*this, "annualMaximum");
            double ytd = 0;
            try {
                IKVTEntity* employee = GetEmployee();
                bool second = AsLong(LateCall(GetCompany(), "UseSSYTD")) == 1;
                CollectionPtr totals = EmployeeYearToDate(employee, second, checkDate);
                IKVTEntity* item = nullptr;
                if (totals) {
                    Check(totals->get_ItemByKey2(_bstr_t("D"), _bstr_t(ReadText(*this, "dcode").GetString()),
                                                 &item));
                    EntityPtr total(item, false);
                    if (total) ytd = AsDouble(LateCall(total, "amount"));
                }
            } catch (const _com_error&) {
                ytd = 0;
            }
            if (SameCents(ytd + dAmount, annualMaximum)) {
                WriteDouble(*this, "arrear", 0);
                dDropped = 0;
            }
        }
        if (dDropped != 0) {
            try {
                EntityPtr code = LookupCode();
                if (code && CodeFlagOf(code, "arrears") == 1)
                    WriteDouble(*this, "arrear", ReadDouble(*this, "arrear") + dDropped);
            } catch (const _com_error&) {
            }
        }
        CString payeeAccount;
        Check(vosk::voskole::ReadFieldText(*this, kPayeeAccount, &payeeAccount));
        if (!payeeAccount.IsEmpty()) {
            try {
                EntityPtr code = LookupCode();
                if (code && CodeFlagOf(code, "electronicPayment") == 1) {
                    COleDateTime prenote(ReadDate(*this, "prenoteDate"));
                    bool set = prenote.GetStatus() == COleDateTime::valid &&
                               static_cast<DATE>(prenote) != 0 &&
                               prenote >= COleDateTime(1950, 1, 1, 0, 0, 0);
                    if (!set) WriteDate(*this, "prenoteDate", checkDate);
                }
            } catch (const _com_error&) {
            }
        }
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ defaults, checks

HRESULT CEDed::ImplApplyDefaults() {
    return Guard([&] {
        WriteDate(*this, "startDate", OptionStartDate());
        WriteDate(*this, "endDate", kOpenEndDate);
        WriteText(*this, "calcCode", "");
        WriteText(*this, "jobCode", "");
        WriteFlag(*this, "bankChecking", 1);
        return S_OK;
    });
}

HRESULT CEDed::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError = "";
    LastErrorExtended = "";
    return Guard([&] {
        CSCIsNotEmpty("co", pVal);
        CSCIsNotEmpty("ID", pVal);
        CSCIsNotEmpty("dcode", pVal);
        CSCCheckFixStartEnd(pVal);
        CString dcode = ReadText(*this, "dcode");
        EntityPtr code;
        try {
            code = LookupCode();
        } catch (const _com_error&) {
            code = nullptr;
        }
        if (!code) {
            *pVal = 0;
            LastError += dcode.IsEmpty() ? CString("You cannot save a blank deduction code\n")
                                         : dcode + " is an invalid deduction code\n";
            LastErrorExtended += "dcode,";
            return S_OK;
        }
        if (CodeFlagOf(code, "electronicPayment") != 0) {
            CSCIsNotEmpty("bankAccount3rdParty", pVal);
            CSCIsNotEmpty("bankTransit3rdParty", pVal);
            CString transit = ReadText(*this, "bankTransit3rdParty");
            if (!transit.IsEmpty() && !isValidBankTransit(transit)) {
                *pVal = 0;
                LastError += "The EFT Agency's Transit Routing Number " + transit + " is invalid.";
                LastErrorExtended += "bankTransit3rdParty,";
            }
            // The payment goes into a bank file whose account field holds 17 characters: a longer
            // number is refused, never cut.
            CString account = ReadText(*this, "bankAccount3rdParty");
            if (vosk::banking::AchAccountText(account.GetString()).size() > vosk::banking::kAchAccountWidth) {
                *pVal = 0;
                LastError += "The EFT Agency's Account Number " + account + " of employee " + ReadText(*this, "ID") +
                             " is longer than 17 characters.";
                LastErrorExtended += "bankAccount3rdParty,";
            }
        }
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EDed, CEDed);
