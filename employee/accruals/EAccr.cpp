#include "employee/accruals/EAccr.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "employee/accruals/AccrualEngine.h"
#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/payrolllines.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/atl/objectrow.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paysetup;

namespace {

bool Usable(DATE d) { return IsGood(COleDateTime(d)) != 0; }

// A field of another entity read by name.
DATE DateField(IKVTEntity* record, const char* name) {
    double d = 0;
    Check(record->get_FieldDate(_bstr_t(name), &d));
    return d;
}
CString TextField(IKVTEntity* record, const char* name) {
    BSTR raw = nullptr;
    Check(record->get_Field(_bstr_t(name), &raw));
    _bstr_t text(raw, false);
    return CString(static_cast<const char*>(text));
}
double NumberField(IKVTEntity* record, const char* name) {
    double d = 0;
    Check(record->get_FieldDouble(_bstr_t(name), &d));
    return d;
}

// Members of the company component's records, by name.
LONG MemberLong(IUnknown* object, const char* name) { return AsLong(LateCall(object, name)); }
double MemberDouble(IUnknown* object, const char* name) { return AsDouble(LateCall(object, name)); }
CString MemberText(IUnknown* object, const char* name) { return AsText(LateCall(object, name)); }

// Half a second, in days: two spans closer than this are the same span.
constexpr double kHalfSecond = 0.5 / 86400.0;

// The base frequencies of a frequency-based accrual that follow a calendar period.
bool IsCalendarBaseFrequency(const CString& base) {
    static const char* const kCodes[] = {"M",   "Q1",  "Q2",  "Q3",  "SA1", "SA2", "SA3", "SA4",
                                         "SA5", "SA6", "A01", "A02", "A03", "A04", "A05", "A06",
                                         "A07", "A08", "A09", "A10", "A11", "A12"};
    for (const char* code : kCodes)
        if (base == code) return true;
    return false;
}

}  // namespace

CEAccr::CEAccr() {
    TableName = "EAccr";
    KeyFieldName = "bcode";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by bcode, startDate";
}

CEAccr::~CEAccr() { KillChildCollections(); }

HRESULT CEAccr::ImplPutMode(LONG mode) {
    static const KVTModeTable kTables[] = {
        {0, "EAccr"},
        {1, "EAccrPrecalc"},
    };
    return KVTPutModeSelectingTable(*this, mode, kTables, false);
}

HRESULT CEAccr::KillChildCollections() {
    {
        CSingleLock lock(&m_historySync, TRUE);
        if (m_history) m_history->Release();
        if (m_bankBalances) m_bankBalances->Release();
        m_history = m_bankBalances = nullptr;
    }
    return KVT_ENTITY_BASE(CEAccr, EAccr)::KillChildCollections();
}

// ------------------------------------------------------------------------------ links

IKVTEntity* CEAccr::GetCompany() {
    return LinkedCompany(m_company, *this, [this] { return ReadText(*this, "co"); });
}

IKVTEntity* CEAccr::GetEmployee() {
    return LinkedEmployee(m_employee, *this, [this] { return ReadText(*this, "co"); },
                          [this] { return ReadText(*this, "ID"); });
}

EntityPtr CEAccr::GetCAccr() {
    if (m_heldCode) return m_heldCode;
    CString bcode = ReadText(*this, "bcode");
    // While a step lends the payroll's lines, a code found is kept for the step's run, as its
    // chart is: each run of each accrual asks for its code, and each look in the company's list
    // is a late call and a search by name.
    std::shared_ptr<void>* kept = nullptr;
    if (const vosk::kvtmisc::PayrollLines* lent = vosk::kvtmisc::PayrollLines::Current()) {
        kept = &lent->Kept(std::string("accrual code\x1f") + ReadText(*this, "co").GetString() + "\x1f" +
                           bcode.GetString());
        if (*kept) return *static_cast<EntityPtr*>(kept->get());
    }
    CollectionPtr codes = AsCollection(LateCall(GetCompany(), "AccrualCodes"));
    if (!codes) return EntityPtr();
    IKVTEntity* item = nullptr;
    if (FAILED(codes->get_ItemByKey(_bstr_t(bcode.GetString()), &item)) || !item) {
        SetErrorInfo(0, nullptr);  // the missing code is this record's answer, not the list's
        return EntityPtr();
    }
    EntityPtr code(item, false);
    if (kept) *kept = std::make_shared<EntityPtr>(code);
    return code;
}

EntityPtr CEAccr::CodeOr(HRESULT hr) {
    EntityPtr code = GetCAccr();
    if (!code) {
        CString text;
        text.Format("The company has no accrual code '%s'.", ReadText(*this, "bcode").GetString());
        Error(hr, text.GetString(), "bcode,");
        _com_issue_error(hr);
    }
    return code;
}

HRESULT CEAccr::get_Company(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        IKVTEntity* company = GetCompany();
        return company->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
    });
}

HRESULT CEAccr::get_Employee(IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        IKVTEntity* employee = GetEmployee();
        return employee->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
    });
}

HRESULT CEAccr::get_CAccr(IDispatch** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&] {
        EntityPtr code = CodeOr(E_FAIL);
        IKVTEntity* entity = nullptr;
        HRESULT hr = code->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&entity));
        *pVal = entity;
        return hr;
    });
}

// ------------------------------------------------------------------------------ children

HRESULT CEAccr::get_History(IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock lock(&m_historySync, TRUE);
    if (!m_history) {
        HRESULT hr = ImplLoadCollection("VoskEmployee.EAccrHist", &m_history, 0, nullptr);
        if (FAILED(hr)) {
            if (m_history) m_history->Release();
            m_history = nullptr;
            return hr;
        }
    }
    if (!m_history) return E_FAIL;
    m_history->AddRef();
    *pVal = m_history;
    return S_OK;
}

HRESULT CEAccr::get_BankBalances(IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return Guard([&]() -> HRESULT {
        if (!m_bankBalances) {
            // The employee and code are record values: quoted, so that a quote in them stays text.
            CString filter;
            filter.Format("id = %s AND bcode = %s", AddQuotesAndCleanup(ReadText(*this, "ID")).GetString(),
                          AddQuotesAndCleanup(ReadText(*this, "bcode")).GetString());
            IKVTCollection* loaded = nullptr;
            HRESULT hr = ImplLoadCollection("VoskEmployee.EAccrBankBalance", &loaded, m_nMode, filter.GetString());
            if (FAILED(hr)) {
                if (loaded) loaded->Release();
                return hr;
            }
            m_bankBalances = loaded;
        }
        if (!m_bankBalances) return E_FAIL;
        m_bankBalances->AddRef();
        *pVal = m_bankBalances;
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ defaults and checks

HRESULT CEAccr::ImplApplyDefaults() {
    return Guard([&] {
        IKVTEntity* company = GetCompany();
        CString option = MemberText(company, "rateOptionsStartDateField");
        WriteDate(*this, "startDate", EmployeeRateOptionsStartDate(GetEmployee(), company, option));
        WriteDate(*this, "endDate", kOpenEndDate);
        for (const char* column : {"rate", "amount", "hours", "maximum", "carryOverMaximum", "usedHours",
                                   "usedDollars", "availableHours", "availableDollars"})
            WriteDouble(*this, column, 0);
        return S_OK;
    });
}

HRESULT CEAccr::ImplCanSaveChanges(int* pbCanSave) {
    if (!pbCanSave) return E_POINTER;
    *pbCanSave = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    return Guard([&]() -> HRESULT {
        CSCIsNotEmpty("bcode", pbCanSave, nullptr);
        // Without a code there is nothing to look its frequency up by: the refusal stands as is.
        if (ReadText(*this, "bcode").IsEmpty()) return S_OK;

        // User "ROOT" is exempt from every refusal below. The user is asked only once a refusal
        // is at hand: the common save (a code without a frequency, or a last accrue date filled
        // in) needs no answer, and asking costs a read of the system's users.
        auto exempt = [&] {
            IKVTEntity* rawUser = nullptr;
            Check(ImplGetUser(&rawUser));
            EntityPtr user(rawUser, false);
            CString userName = user ? MemberText(user, "UserName") : CString();
            userName.MakeUpper();
            return userName == "ROOT";
        };

        BSTR rawDate = nullptr;
        Check(ImplGetField("lastAccrueDate", &rawDate));
        const bool noLastAccrueDate = SysStringLen(rawDate) == 0;
        SysFreeString(rawDate);
        EntityPtr accrualCode = GetCAccr();
        if (!accrualCode) {
            if (exempt()) return S_OK;
            accrualCode = CodeOr(E_FAIL);  // raises: the company has no such code
        }
        const CString frequency = MemberText(accrualCode, "frequency");

        if (frequency == "EEAnn" && noLastAccrueDate) {
            if (exempt()) return S_OK;
            LastError = "This accrual requires the entry of a valid Last Accrue Date.";
            LastErrorExtended = "lastAccrueDate,";
            *pbCanSave = 0;
            return S_OK;
        }
        if (!noLastAccrueDate || frequency.IsEmpty()) return S_OK;
        if (exempt()) return S_OK;

        EntityPtr code;
        CollectionPtr codes = AsCollection(LateCall(GetCompany(), "FrequencyCodes"));
        IKVTEntity* item = nullptr;
        HRESULT hr = codes ? codes->get_ItemByKey(_bstr_t(frequency.GetString()), &item) : E_POINTER;
        if (FAILED(hr) || !item) {
            CString text;
            text.Format("The accrual's frequency '%s' is not one of the company's frequency codes.",
                        frequency.GetString());
            return Error(FAILED(hr) ? hr : E_POINTER, text.GetString(), "bcode,");
        }
        code = EntityPtr(item, false);
        const CString base = MemberText(code, "baseFrequency");
        if (!IsCalendarBaseFrequency(base) || MemberLong(code, "allowMakeup") == 0) return S_OK;

        *pbCanSave = 0;
        const CString first = base.Left(1);
        const char* period = base == "M" ? "month" : first == "Q" ? "quarter" : first == "S" ? "semi-annual period" : "year";
        const CString bcode = ReadText(*this, "bcode");
        LastError.Format(
            "Unable to save changes to accrual '%s' because the Last Accrue field was not filled in. The '%s' accrual "
            "is based on frequency '%s' which has a base frequency of '%s' and allows makeup for missed weeks. "
            "Without a last accrue date, We will not be able to correctly determine when the next time to take the "
            "accrual is and it will come out on the next processed check date.\nIn order to control the date it is "
            "taken on you need to enter the last date that it was supposed to happen on. If you are unable to "
            "determine the last date then you can either back date the accrual by at least a year to force it on "
            "the next check date, or enter a date in the current %s to prevent it from happening until the next %s.",
            bcode.GetString(), bcode.GetString(), frequency.GetString(), base.GetString(), period, period);
        LastErrorExtended = "lastAccrueDate,";
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ probation

LONG CEAccr::Months(DATE from, DATE to) {
    COleDateTime a(std::floor(from)), b(std::floor(to));
    LONG months = (b.GetYear() - a.GetYear()) * 12 + (b.GetMonth() - a.GetMonth());
    if (months > 0 && b.GetDay() < a.GetDay()) --months;
    else if (months < 0 && b.GetDay() > a.GetDay()) ++months;
    return months;
}

DATE CEAccr::LengthOfServiceDate() {
    DATE los = ReadDate(*this, "lengthOfService");
    if (Usable(los)) return los;
    IKVTEntity* employee = GetEmployee();
    los = DateField(employee, "adjSeniorityDate");
    if (Usable(los)) return los;
    los = DateField(employee, "hireDate");
    return Usable(los) ? los : 0;
}

CEAccr::Probation CEAccr::EvaluateProbation(const CString& status, LONG period, const CString& basis,
                                            bool terminated, DATE start, DATE serviceDate) {
    Probation p;
    p.status = status;
    bool justOut = false, inProbation = false;
    if (status == "R") {
        justOut = true;
        p.status = "A";
    } else if (status == "P" && period == 0 && basis.IsEmpty()) {
        justOut = true;
        p.status = "A";
    } else if (status != "A" && period != 0 && !terminated) {
        const bool inHours = basis == "HoursWorked" || basis == "HrsWorkedLifeTime";
        const bool known = basis.IsEmpty() || basis == "Days" || basis == "LOS" || inHours;
        if (known && Usable(start) && Usable(serviceDate)) {
            const double span = inHours ? period / 24.0 : static_cast<double>(period);
            const double elapsed = serviceDate - start;
            if (elapsed < span - kHalfSecond) {
                inProbation = true;
                p.status = "P";
            } else {
                justOut = true;
                p.status = "A";
            }
        }
    }
    if (p.status == "P") inProbation = true;
    p.result = inProbation ? InProbation : justOut ? JustOutOfProbation : NotInProbation;
    return p;
}

ProbationStatus CEAccr::ComputeProbationStatus(DATE serviceDate, IKVTEntity* code) {
    const DATE los = LengthOfServiceDate();
    if (los == 0) {
        Error(E_FAIL, "Cannot determine length of service date.", "lengthOfService,");
        _com_issue_error(E_FAIL);
    }
    const CString status = ReadText(*this, "itemStatus");
    const LONG period = MemberLong(code, "probationPeriod");
    const CString basis = MemberText(code, "probationBasis");

    bool terminated = false;
    DATE start = 0;
    const bool evaluates = status != "R" && !(status == "P" && period == 0 && basis.IsEmpty()) && status != "A";
    if (evaluates && period != 0) {
        IKVTEntity* employee = GetEmployee();
        const CString empStatus = TextField(employee, "empStatus");
        // While a step lends the payroll's lines, a status code's type is kept for the step's run,
        // as the accrual codes are (a late call and a search of the company's list each).
        std::shared_ptr<void>* kept = nullptr;
        if (const vosk::kvtmisc::PayrollLines* lent = vosk::kvtmisc::PayrollLines::Current()) {
            kept = &lent->Kept(std::string("employee status type\x1f") + ReadText(*this, "co").GetString() + "\x1f" +
                               empStatus.GetString());
        }
        if (kept && *kept) {
            terminated = *static_cast<const CString*>(kept->get()) == "T";
        } else {
            CollectionPtr statuses = AsCollection(LateCall(GetCompany(), "EmpStatusCodes"));
            IKVTEntity* item = nullptr;
            if (!statuses || FAILED(statuses->get_ItemByKey(_bstr_t(empStatus.GetString()), &item)) || !item) {
                CString text;
                text.Format("The employee's status '%s' is not one of the company's status codes.",
                            empStatus.GetString());
                Error(E_POINTER, text.GetString(), "empStatus,");
                _com_issue_error(E_POINTER);
            }
            EntityPtr statusCode(item, false);
            const CString type = MemberText(statusCode, "statusType");
            if (kept) *kept = std::make_shared<CString>(type);
            terminated = type == "T";
        }
        if (basis.IsEmpty() || basis == "Days")
            start = los;
        else if (basis == "HoursWorked")
            start = ReadDate(*this, "startDate");
        else
            start = DateField(employee, "hireDate");  // "HrsWorkedLifeTime" and "LOS"
    }
    Probation p = EvaluateProbation(status, period, basis, terminated, start, serviceDate);
    if (p.status != status) WriteText(*this, "itemStatus", p.status.GetString());
    return p.result;
}

HRESULT CEAccr::ComputeProbation(DATE dtServiceOptionDate, ProbationStatus* ret) {
    if (!ret) return E_POINTER;
    return Guard([&]() -> HRESULT {
        EntityPtr code = CodeOr(E_FAIL);
        const CString basis = MemberText(code, "probationBasis");
        if (basis.IsEmpty() || basis == "Days" || basis == "HrsWorkedLifeTime" || basis == "HoursWorked" ||
            basis == "LOS") {
            *ret = ComputeProbationStatus(dtServiceOptionDate, code);
            return S_OK;
        }
        // Another basis is the accrual extension's to decide; a new one answers each call.
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(u"VuvEvevaderiz.EAccrExtension", &clsid);
        IDispatch* made = nullptr;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&made));
        if (FAILED(hr)) {
            CString text;
            text.Format("The accrual extension that decides the probation basis '%s' is not available.",
                        basis.GetString());
            return Error(hr, text.GetString(), "");
        }
        _com_ptr_t<IDispatch> extension(made, false);
        _com_ptr_t<IKVTEntity> self = GetOuterEntity();
        IDispatch* accrual = self.GetInterfacePtr();
        *ret = static_cast<ProbationStatus>(AsLong(
            LateCall(extension, "ComputeProbation", {_variant_t(accrual), _variant_t(dtServiceOptionDate, VT_DATE)})));
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ chart and usage

HRESULT CEAccr::get_CAccrChart(DATE serviceDate, IKVTEntity** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (!Usable(serviceDate)) return Error(E_FAIL, "Invalid Service Date!", "LengthOfService");
    return Guard([&]() -> HRESULT {
        const DATE los = LengthOfServiceDate();
        if (los == 0) return Error(E_FAIL, "Invalid LOS Date!", "LengthOfService");
        const LONG months = Months(los, serviceDate);
        CollectionPtr chart = AsCollection(LateCall(CodeOr(E_POINTER), "Chart"));
        if (!chart) _com_issue_error(E_POINTER);
        LONG count = 0;
        Check(chart->get_Count(&count));
        EntityPtr chosen;
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* raw = nullptr;
            Check(chart->get_ItemByIx(i, &raw));
            EntityPtr line(raw, false);
            if (MemberLong(line, "monthsOfService") <= months) chosen = line;
        }
        if (!chosen) return S_FALSE;
        return chosen->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(pVal));
    });
}

HRESULT CEAccr::get_Usable(DATE serviceDate, double* pVal) {
    if (!pVal) return E_POINTER;
    return Guard([&] {
        IKVTEntity* raw = nullptr;
        if (FAILED(get_CAccrChart(serviceDate, &raw))) raw = nullptr;
        EntityPtr line(raw, false);
        double maxUsable = line ? MemberDouble(line, "maxUsable") : 0;
        if (maxUsable != 0) {
            const bool dollars = MemberLong(CodeOr(E_POINTER), "dollarBased") != 0;
            *pVal = maxUsable - ReadDouble(*this, dollars ? "usedDollars" : "usedHours");
        } else {
            *pVal = DBL_MAX;
        }
        return S_OK;
    });
}

HRESULT CEAccr::GetUsableBalance(DATE serviceDate, double hours, double dollars, double* outHours,
                                 double* outDollars) {
    if (!outHours || !outDollars) return E_POINTER;
    return Guard([&] {
        double usable = 0;
        Check(get_Usable(serviceDate, &usable));
        const bool dollarBased = MemberLong(CodeOr(E_POINTER), "dollarBased") != 0;
        if (dollarBased ? usable >= dollars : usable >= hours) {
            *outHours = hours;
            *outDollars = dollars;
            return S_OK;
        }
        const double ratio = hours != 0 ? dollars / hours : 0;
        if (dollarBased) {
            *outDollars = usable;
            // Without hours to keep the proportion by, no hours may be used.
            *outHours = ratio != 0 ? usable / ratio : 0;
        } else {
            *outHours = usable;
            *outDollars = usable * ratio;
        }
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ banked, total, maximum

double CEAccr::BankedSum(const char* column, double* pVal) {
    *pVal = 0;
    if (MemberLong(CodeOr(E_POINTER), "allowBanking") == 0) return 0;
    for (LONG i = 0;; ++i) {
        IKVTCollection* rawList = nullptr;
        Check(get_BankBalances(&rawList));
        CollectionPtr banks(rawList, false);
        LONG count = 0;
        Check(banks->get_Count(&count));
        if (i >= count) break;
        IKVTEntity* raw = nullptr;
        Check(banks->get_ItemByIx(i, &raw));
        EntityPtr row(raw, false);
        if (NumberField(row, "AvailableHours") != 0) *pVal += NumberField(row, column);
    }
    return *pVal;
}

HRESULT CEAccr::get_BankedAvailableDollars(double* pVal) {
    if (!pVal) return E_POINTER;
    return Guard([&] {
        BankedSum("AvailableDollars", pVal);
        return S_OK;
    });
}

HRESULT CEAccr::get_BankedAvailableHours(double* pVal) {
    if (!pVal) return E_POINTER;
    return Guard([&] {
        BankedSum("AvailableHours", pVal);
        return S_OK;
    });
}

HRESULT CEAccr::get_TotalAvailableHours(double* pVal) {
    if (!pVal) return E_POINTER;
    return Guard([&] {
        double total = ReadDouble(*this, "availableHours") + ReadDouble(*this, "probationHours");
        if (MemberLong(CodeOr(E_POINTER), "allowBanking") != 0) {
            double banked = 0;
            Check(get_BankedAvailableHours(&banked));
            total += banked;
        }
        *pVal = total;
        return S_OK;
    });
}

HRESULT CEAccr::get_BalanceMaxOverride(double* pVal) {
    if (!pVal) return E_POINTER;
    return Guard([&] {
        *pVal = MemberLong(CodeOr(E_POINTER), "maxOnBalance") != 0 ? ReadDouble(*this, "maximum") : 0;
        return S_OK;
    });
}

HRESULT CEAccr::get_TotalMaxOverride(double* pVal) {
    if (!pVal) return E_POINTER;
    return Guard([&] {
        *pVal = MemberLong(CodeOr(E_POINTER), "maxOnBalance") != 0 ? 0 : ReadDouble(*this, "maximum");
        return S_OK;
    });
}

// ------------------------------------------------------------------------------ the engine

HRESULT CEAccr::Process(LONG blockAccrualAccumulation, LONG precalc, INT nPass, INT checkSequence, DATE rawCheckDate,
                        DATE rawServiceOptionDate, IKVTCollection* rawParentCollection, IKVTEntity* rawCheck,
                        IKVTEntity* rawCalendar, IKVTProgress* rawProgress, LONG booShowActiveAccrualRelatedWarnings) {
    return Guard([&]() -> HRESULT {
        // The run holds its code: the engine, the bank sums and the save check ask it many times,
        // and each asking would look at the company's list again after the run's own writes.
        struct Held {
            EntityPtr& code;
            ~Held() { code = nullptr; }
        } held{m_heldCode};
        m_heldCode = CodeOr(E_FAIL);
        const CString frequency = MemberText(m_heldCode, "frequency");
        _com_ptr_t<IKVTEAccr> self(GetOuterEntity());
        if (!self) return E_NOINTERFACE;
        // A per-check run that skips (another pass, an accrual not active) changes nothing: no
        // unit of work is begun for it.
        if (frequency.IsEmpty() && CAccrualEngine::SkipsPerCheck(self, nPass, rawCheckDate, rawProgress,
                                                                 booShowActiveAccrualRelatedWarnings))
            return S_FALSE;
        // One run of one accrual is whole or nothing: its history rows, its bank rows, the
        // accruals it hands hours to and the accrual itself. Inside a caller's transaction it is a
        // savepoint of it, unless the caller takes its whole unit back when any run fails (as its
        // collected rows say): the run then writes in the caller's unit. Its history rows go to
        // those the caller collects on this thread (which the caller saves), else to the run's
        // own, saved with the run (as records, one by one, where the company's script hooks their
        // saves); a run that fails takes its rows back.
        using vosk::kvtmisc::AccrualHistoryRows;
        AccrualHistoryRows* rows = AccrualHistoryRows::Current();
        std::optional<vosk::employee::UnitOfWork> unit;
        if (!rows || !rows->WholeByLender()) unit.emplace(GetDSN(), "accrual");
        std::optional<AccrualHistoryRows> ownRows;
        if (!rows && !CAccrualEngine::HasSaveHook(GetCompany(), "EAccrHist")) rows = &ownRows.emplace();
        struct TakenBack {
            AccrualHistoryRows* rows;  // null: the rows are saved as records, with the run's unit
            std::size_t mark;
            bool done = false;
            ~TakenBack() {
                if (!done && rows) rows->Rewind(mark);
            }
        } takenBack{rows, rows ? rows->Mark() : 0};
        long skipped = 0;
        {
            CAccrualEngine engine;
            if (frequency.IsEmpty())
                skipped = engine.ProcessPerCheck(self, blockAccrualAccumulation, nPass, checkSequence, rawCheckDate,
                                                 rawParentCollection, rawCheck, rawCalendar, rawProgress,
                                                 booShowActiveAccrualRelatedWarnings);
            else
                skipped = engine.ProcessFrequencyBased(self, blockAccrualAccumulation, precalc, checkSequence,
                                                       rawCheckDate, rawServiceOptionDate, rawParentCollection,
                                                       rawCalendar, rawProgress, booShowActiveAccrualRelatedWarnings);
        }
        if (ownRows) {
            try {
                CAccrualEngine::SaveHistory(*ownRows, GetDSN());
            } catch (CDBException* e) {
                const CString why = e->m_strError;
                e->Delete();
                return Error(E_FAIL, ("Unable to save the accrual history: " + why).GetString(), "");
            }
        }
        if (unit) unit->Commit();
        takenBack.done = true;
        return skipped == 1 ? S_FALSE : S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EAccr, CEAccr);
