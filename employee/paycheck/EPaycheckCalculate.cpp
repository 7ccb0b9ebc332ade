// CEPaycheck::Calculate: the calculation driver, its preparation, the stage passes with their script
// events, the steps after a pass (calculated state, negative net warning, net-to-gross search) and
// the closing stages; and the revert copy the driver works with.
//
// The calculation holds the entity lock for the whole call and refuses a call nested in a running
// calculation. It prepares the lines (net-to-gross line, revert copy), then runs the stages of a
// full pass in order: recurring pays, accrual usage, gross pay, the credit checks, other recurring
// and special pays, overtime premium, prevailing wage, automatic labor distribution, matching
// deductions, pretax deductions and insurance, special deductions, taxes, regular deductions and
// insurance, arrears, workers' compensation, the negative-net check, direct deposits, the 401(k)
// match. Each stage but the credit checks and the overtime premium is preceded by its script event
// ("EPaycheck_Pre..." to the company's script runner, "PaycheckCalculator_Pre..." to the script
// host). Manual and reversal checks (outside the manual-check wizard) take the taxes-only path.
// The net-to-gross search doubles, then halves, to the cent (at most 80 passes). The closing
// stages (balances, year-to-dates, agencies) run once.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckEventRunner.h"
#include "employee/paycheck/EPaycheckDetailsCollection.h"
#include "employee/paycheck/PaycheckLimits.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paycheck/ProgressCollector.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/script/vbscript.h"

namespace columns = vosk::paycheck::taxreads::column;

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;

namespace {

constexpr const char* kDetailProgId = "VoskEmployee.EPaycheckDetail";
constexpr const char* kAccessDenied = " (Access Denied - Insufficent Rights?)";

CString CodeLine(HRESULT hr) {
    CString line;
    line.Format("Last Error Code 0x%X", static_cast<unsigned>(hr));
    return line;
}

std::string TextOf(BSTR text) {
    _bstr_t held(text, false);
    const char* s = static_cast<const char*>(held);
    return s ? s : "";
}

// Writes a line to the sink; the sink's own failure is raised.
void Write(IKVTProgress* sink, HRESULT (IKVTProgress::*member)(BSTR), const CString& text) {
    if (!sink) return;
    _bstr_t b(static_cast<const char*>(text));
    links::Check((sink->*member)(b));
}

// The description and the access hint of a caught error, each dropped when the sink refuses it.
void DescribeError(IKVTProgress* sink, const _com_error& e) {
    if (!sink) return;
    try {
        _bstr_t desc = e.Description();
        const char* d = static_cast<const char*>(desc);
        if (d && *d) Write(sink, &IKVTProgress::AddError, d);
        if (e.Error() == E_ACCESSDENIED) Write(sink, &IKVTProgress::AddError, kAccessDenied);
    } catch (const _com_error&) {
    }
}

// The error lines the collector holds, one a line.
std::string CollectedErrors(IKVTProgressCollector* collector) {
    BSTR raw = nullptr;
    if (!collector || FAILED(collector->get_Errors(&raw))) return std::string();
    return TextOf(raw);
}

// Hands the caller the error lines a failed calculation wrote (those after `before`) as the
// failure's error information, so that a script calling Calculate reads in its error the text the
// log shows. A failure that wrote no error line leaves the thread's information as it is.
void PublishFailure(IKVTProgressCollector* collector, const std::string& before, HRESULT hr) {
    std::string own = CollectedErrors(collector);
    if (!before.empty() && own.compare(0, before.size(), before) == 0) own.erase(0, before.size());
    while (!own.empty() && own[0] == '\n') own.erase(0, 1);
    if (own.empty()) return;
    std::u16string text = vosk::AnsiToUtf16(own);
    AtlReportError(CLSID_EPaycheck, text.c_str(), IID_IKVTEPaycheck, hr);
}

}  // namespace

// The net-to-gross line and its search bracket, for one call of Calculate.
struct CEPaycheck::GrossUp {
    DetailPtr line;
    double low = -DBL_MAX;
    double high = DBL_MAX;
    bool again = false;
    int passes = 0;
};

_com_ptr_t<IKVTProgress> CEPaycheck::Sink() {
    return QueryAs<IKVTProgress>(m_pProgress, IID_IKVTProgress);
}

LONG CEPaycheck::PaycheckFlag(HRESULT (IKVTEPaycheck::*get)(LONG*)) {
    LONG v = 0;
    links::Check((GetPaycheckPtr().GetInterfacePtr()->*get)(&v));
    return v;
}

// ------------------------------------------------------------------------------ the driver

// What a calculation's events hand to the script runner. The paycheck's employee, company and
// system stay the same objects while it is calculated (no stage moves the paycheck to other
// parents), so they are found at the first event and held, counted, until the calculation ends; a
// search that fails keeps nothing, and the next event searches (and fails) again.
struct CEPaycheck::CalcEventTargets {
    bool known = false;
    PaycheckPtr self;
    EntityPtr employee, company, system;
};

HRESULT CEPaycheck::Calculate(PaycheckCalculateMode Mode, IDispatch* pProgress) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CSingleLock lock(&EntitySync, TRUE);

    // A paycheck being calculated refuses a second calculation, also one nested on this thread
    // (from a script or a save run by the running calculation): it would replace the running
    // call's progress sink and script context.
    if (m_nCalcState == 2 || m_bCalculating) {
        try {
            _com_ptr_t<IKVTProgress> caller = QueryAs<IKVTProgress>(pProgress, IID_IKVTProgress);
            if (caller) {
                caller->AddError(_bstr_t("Calculate failed, called Calculate() on already calculating paycheck"));
                caller->AddError(_bstr_t(static_cast<const char*>(CodeLine(E_FAIL))));
            }
        } catch (const _com_error&) {
        }
        return E_FAIL;
    }
    m_toDates.Clear();
    m_nUseSSToDates = -1;
    m_calendarMemo = CalendarMemo{};
    ForgetCompanyChain();

    // The progress sink: the caller's collector, else a new collector around the caller's object.
    _com_ptr_t<IKVTProgressCollector> collector;
    if (pProgress) {
        IKVTProgressCollector* raw = nullptr;
        HRESULT hr = pProgress->QueryInterface(IID_IKVTProgressCollector, reinterpret_cast<void**>(&raw));
        if (SUCCEEDED(hr)) {
            collector = _com_ptr_t<IKVTProgressCollector>(raw, false);
        } else if (hr != E_NOINTERFACE) {
            return hr;
        }
    }
    if (!collector) {
        IKVTProgressCollector* made = nullptr;
        if (SUCCEEDED(CProgressCollector::Create(nullptr, &made))) {
            collector = _com_ptr_t<IKVTProgressCollector>(made, false);
            if (pProgress) {
                IKVTProgress* inner = nullptr;
                if (SUCCEEDED(pProgress->QueryInterface(IID_IKVTProgress, reinterpret_cast<void**>(&inner)))) {
                    collector->SetInnerProgress(inner);
                    inner->Release();
                }
            }
        }
    }
    if (!collector) return Error(E_FAIL, "No progress reporting interface!", nullptr);

    // What the collector held before: the failure's text is what this calculation adds.
    const std::string errorsBefore = CollectedErrors(collector);
    auto failed = [&](HRESULT hr) {
        PublishFailure(collector, errorsBefore, hr);
        return hr;
    };
    m_bCalculating = true;
    m_pProgress = QueryAs<IDispatch>(collector, IID_IDispatch);
    m_bRunnerProgressSet = false;
    // Every way out empties the sink and lets the script host go (before the entity lock).
    struct End {
        CEPaycheck& p;
        ~End() {
            p.m_pProgress = nullptr;
            p.m_pScriptContext.reset();
            p.m_bCalculating = false;
            p.m_nUseSSToDates = -1;
            p.m_calendarMemo = CalendarMemo{};
            p.ForgetCompanyChain();
        }
    } end{*this};
    // The calculation's own event targets, in force until it ends, the ones before it put back then.
    struct EventScope {
        CEPaycheck& paycheck;
        CalcEventTargets* before;
        CalcEventTargets own;
        explicit EventScope(CEPaycheck& p) : paycheck(p), before(p.m_calcEventTargets) {
            paycheck.m_calcEventTargets = &own;
        }
        ~EventScope() { paycheck.m_calcEventTargets = before; }
        EventScope(const EventScope&) = delete;
        EventScope& operator=(const EventScope&) = delete;
    } eventScope(*this);

    _com_ptr_t<IKVTProgress> sink = Sink();
    try {
        PaycheckPtr self = GetPaycheckPtr();
        BSTR id = nullptr;
        links::Check(self->get_ID(&id));
        Write(sink, &IKVTProgress::UpdateItem, CString("Calculating Employee # ") + TextOf(id).c_str());
        if (Mode == PaycheckCalculateModeProcess) m_nIsProcessing = 1;
        EntityPtr employee = GetEmployee();
        DATE checkDate = 0;
        links::Check(self->get_checkDate(&checkDate));
        // The employee is this system's own record: read through its interface.
        double hireDate = vosk::paysetup::OwnMembers<IKVTEmployee>(employee, IID_IKVTEmployee)
                              .Double(&IKVTEmployee::get_hireDate, "hireDate");
        if (hireDate > checkDate)
            Write(sink, &IKVTProgress::AddWarning,
                  "WARNING: Employee is being paid before hire date! If taxes are not setup properly, this can "
                  "cause incorrect reporting. ");
    } catch (const _com_error& e) {
        return failed(FAILED(e.Error()) ? e.Error() : E_FAIL);
    }

    bool passesBegan = false;
    auto fail = [&](HRESULT hr) {
        // A calculation that failed in or after a pass leaves the lines as they were before it,
        // so the paycheck can be calculated again.
        if (passesBegan) RestoreAfterFailure();
        return failed(hr);
    };
    try {
        m_pScriptContext = std::make_unique<CPayScriptContext>();
        if (!m_pScriptContext->Start(GetOuterEntity(), m_pProgress, m_pPayScriptHost)) {
            Write(sink, &IKVTProgress::AddError, "Unable to start paycheck calculation scripting engine.");
            _com_issue_error(E_FAIL);
        }
        if (m_nCalcState > 4) {
            Write(sink, &IKVTProgress::AddWarning, "Calculate called on calculated paycheck");
            _com_issue_error(E_FAIL);
        }
        if (m_nCalcState == 4) {
            HRESULT hr = E_FAIL;
            try {
                hr = GetPaycheckPtr()->RevertPaycheck();
            } catch (const _com_error&) {
                hr = E_FAIL;
            }
            if (FAILED(hr)) {
                Write(sink, &IKVTProgress::AddError, "Check is already calculated and RevertPaycheck() failed.");
                _com_issue_error(E_FAIL);
            }
        }
        HRESULT loaded = E_FAIL;
        try {
            loaded = LoadDetails();
        } catch (const _com_error&) {
            loaded = E_FAIL;
        }
        if (FAILED(loaded)) {
            Write(sink, &IKVTProgress::AddError, "Failed to load pay detail items.");
            _com_issue_error(E_FAIL);
        }
        // The pay type's settings; without them the check is still calculated, with a warning.
        try {
            LoadCheckAttributes();
        } catch (const _com_error&) {
            Write(sink, &IKVTProgress::AddWarning,
                  "Failed to load paycheck attributes (check type).  Check may not calculate properly.");
        }

        GrossUp grossUp;
        HRESULT prepared = Prepare(grossUp);
        // The Pennsylvania check's failure to read the employee's taxes ends the call with its code.
        if (FAILED(prepared)) return failed(prepared);
        if (prepared == S_FALSE) {
            m_nCalcState = 3;
            Write(sink, &IKVTProgress::UpdateAction, "Skipping... Paycheck has no data.");
            return S_OK;
        }

        // Figures beyond what a paycheck holds are refused before and after the passes, naming
        // the line: a stored check whose lines and totals disagree cannot be mended afterwards.
        const double maxHours = vosk::paycheck::limits::MaxHours(GetCompany());
        auto refuseBeyondLimits = [&](double gross, double net) {
            CString refusal = vosk::paycheck::limits::PaycheckRefusal(GetDetailItems(), maxHours, gross, net);
            if (refusal.IsEmpty()) return;
            Write(sink, &IKVTProgress::AddError, refusal);
            _com_issue_error(E_INVALIDARG);
        };
        refuseBeyondLimits(0, 0);

        passesBegan = true;
        do {
            RunPass(pProgress);
        } while (AfterPass(grossUp));
        {
            PaycheckPtr self = GetPaycheckPtr();
            double gross = 0, net = 0;
            links::Check(self->get_gross(&gross));
            links::Check(self->get_net(&net));
            refuseBeyondLimits(gross, net);
        }

        auto closing = [&](const char* event, HRESULT hr, const char* failure) {
            (void)event;
            if (FAILED(hr)) {
                Write(sink, &IKVTProgress::AddError, failure);
                _com_issue_error(hr);
            }
        };
        FireCalcEvent("PreUpdateBalances");
        closing("PreUpdateBalances", UpdateBalances(), "Failed to update balances.");
        FireCalcEvent("PreUpdateYearToDates");
        closing("PreUpdateYearToDates", GetPaycheckPtr()->UpdateYearToDates(0), "Failed to update year to dates.");
        FireCalcEvent("PreFindAgencies");
        closing("PreFindAgencies", FindAgencies(pProgress), "Failed to update agencies.");
        return S_OK;
    } catch (const _com_error& e) {
        HRESULT hr = FAILED(e.Error()) ? e.Error() : E_FAIL;
        try {
            Write(sink, &IKVTProgress::AddError, CodeLine(hr));
        } catch (const _com_error&) {
        }
        return fail(hr);
    } catch (CMemoryException* e) {
        e->Delete();
        return fail(E_OUTOFMEMORY);
    } catch (...) {
        try {
            Write(sink, &IKVTProgress::AddError, "Unknown exception calculating paycheck!");
        } catch (const _com_error&) {
        }
        return fail(E_FAIL);
    }
}

void CEPaycheck::RestoreAfterFailure() {
    // What the closing stages had added for this check goes too.
    m_closingPostings.TakeBack();
    if (m_pRevertDetails) {
        m_pDetails = m_pRevertDetails;
        m_pRevertDetails = nullptr;
    }
    m_bTaxablesCalculated = false;
    m_nCalcState = m_pDetails ? 1 : 0;
}

// ------------------------------------------------------------------------------ preparation

// The resident code that a Pennsylvania local non-resident line carries in its comment: from the
// employee's tax set-up, else from the employee's entered paychecks, else the resident code the user
// typed when the company knows it; otherwise an error line. Only a failure to read the employee's
// taxes is returned (the calculation ends with it); other COM errors are raised.
HRESULT CEPaycheck::CheckPaLocalNonResident(IKVTEPaycheckDetail* line, const CString& code) {
    _com_ptr_t<IKVTProgress> sink = Sink();
    auto setComment = [&](const CString& text) {
        links::Check(line->put_Comment(_bstr_t(static_cast<const char*>(text))));
        _com_ptr_t<IKVTEntity> entity = QueryAs<IKVTEntity>(line, IID_IKVTEntity);
        if (!entity) _com_issue_error(E_NOINTERFACE);
        links::Check(entity->SaveChanges());
    };

    // 1-3: the employee's tax of this code active at the check date.
    EntityPtr taken;
    try {
        DATE checkDate = GetCheckDate().m_dt;
        CollectionPtr taxes = GetEmployeeTaxes();
        if (!taxes) _com_issue_error(E_POINTER);
        for (LONG i = 0;; ++i) {
            LONG count = 0;
            links::Check(taxes->get_Count(&count));
            if (i >= count) break;
            IKVTEntity* raw = nullptr;
            links::Check(taxes->get_ItemByIx(i, &raw));
            EntityPtr record(raw, false);
            LONG active = 0;
            links::Check(record->get_IsActive(checkDate, &active));
            if (!active) continue;
            if (links::AsText(links::LateCall(record, "tcode")) == code) {
                taken = record;
                break;
            }
        }
    } catch (const _com_error& e) {
        Write(sink, &IKVTProgress::AddError, CString("Cannot get employee tax table for '") + code + "'");
        if (e.Error() == E_ACCESSDENIED) Write(sink, &IKVTProgress::AddError, "Insufficent Rights?");
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    }
    if (taken) {
        CString related = links::AsText(links::LateCall(taken, "relatedEETax"));
        if (!related.IsEmpty()) setComment(related);
        return S_OK;
    }

    // 4: the related code of the employee's entered paychecks; every value a quoted literal.
    EntityPtr system = GetSystem();
    BSTR dsnText = nullptr;
    links::Check(system->get_DSN(&dsnText));
    CString dsn = TextOf(dsnText).c_str();
    CString user;
    _com_ptr_t<IKVTEntity> userEntity;
    links::Check(system->get_User(&userEntity));
    if (userEntity) user = links::AsText(vosk::paycheck::FirstMember(userEntity, {"DatabaseUser", "GetDatabaseUser", "Text"}));
    CString co = links::AsText(vosk::paycheck::FirstMember(GetCompany(), {"co", "Co"}));
    CString id = links::AsText(links::LateCall(GetEmployee(), "ID"));
    const CString joins =
        " FROM dbo.EPayEntry INNER JOIN dbo.EPayEntryDetail ON dbo.EPayEntry.Trans = dbo.EPayEntryDetail.Trans"
        " INNER JOIN dbo.ETax ON dbo.EPayEntry.co = dbo.ETax.co AND dbo.EPayEntry.id = dbo.ETax.id"
        " AND dbo.EPayEntry.checkDate >= dbo.ETax.startDate AND  dbo.EPayEntry.checkDate <= dbo.ETax.endDate"
        " AND dbo.EPayEntryDetail.detCode = dbo.ETax.tcode";
    const CString queries[] = {
        "SELECT DISTINCT dbo.ETax.relatedEETax" + joins + " WHERE (dbo.ETax.co = " + AddQuotesAndCleanup(co) +
            ") AND (dbo.ETax.id = " + AddQuotesAndCleanup(id) + ") AND (dbo.ETax.tcode = " +
            AddQuotesAndCleanup(code) + ") ",
        "SELECT DISTINCT relatedEETax" + joins + " WHERE (dbo.EPayEntry.co = " + AddQuotesAndCleanup(co) +
            ") AND (dbo.EPayEntry.id = " + AddQuotesAndCleanup(id) +
            ") AND (LEN(dbo.ETax.tcode) = 10) AND (LEFT(dbo.ETax.tcode, 2) = 'PA') AND"
            " (RIGHT(dbo.ETax.tcode, 1) = 'N') "};
    for (const CString& sql : queries) {
        CString related;
        try {
            CKVTDatabaseConnectionManager connection(dsn.GetString(), user.GetString());
            CKVTRecordset rs(connection.GetDatabase());
            rs.Open(sql.GetString());
            if (!rs.IsEOF()) rs.GetFieldValue(0, related);
            rs.Close();
        } catch (CDBException* e) {
            // No related code from the database: the comment decides.
            e->Delete();
            related.Empty();
        }
        if (!related.IsEmpty()) {
            setComment(related);
            return S_OK;
        }
    }

    // The resident code typed into the comment, when the company knows it.
    BSTR commentText = nullptr;
    links::Check(line->get_Comment(&commentText));
    CString typed = TextOf(commentText).c_str();
    typed.MakeUpper();
    if (typed.GetLength() == 10 && typed.Left(3) == "PA-" && typed.Right(1) == "R") {
        bool known = false;
        try {
            CollectionPtr codes = GetCompanyTaxes();
            IKVTEntity* found = nullptr;
            known = codes && SUCCEEDED(codes->get_ItemByKey(_bstr_t(typed.GetString()), &found)) && found;
            if (found) found->Release();
        } catch (const _com_error&) {
            known = false;
        }
        if (known) {
            setComment(typed);
            return S_OK;
        }
        setComment("");
        Write(sink, &IKVTProgress::AddError,
              CString("PA Local NonResident Codes require a related Resident Code entered in the comment field. "
                      "Related EE Tax Code ") + typed + " does not exist for this Company.");
        return S_OK;
    }
    Write(sink, &IKVTProgress::AddError,
          CString("PA Local NonResident Codes require a related Resident Code entered in the comment field. "
                  "No Related EE Tax for ") + code + " or Related EE Tax Code " + typed +
              " does not exist for this Company.");
    return S_OK;
}

// The overtime premium settings of the company's "Payroll" module in effect at the check date; off
// when the company, its modules or the record cannot be read, or the module is not at level "Full".
void CEPaycheck::ReadOvertimePremiumSettings() {
    m_bOvertimePremium = false;
    m_sPremiumCode.Empty();
    m_sPremiumOvertimes.Empty();
    m_sPremiumDoubleTimes.Empty();
    try {
        CollectionPtr modules = vosk::paycheck::taxreads::CompanyModules(GetCompany());
        if (!modules) return;
        IKVTEntity* raw = nullptr;
        links::Check(modules->get_ItemByKeyDate(_bstr_t("Payroll"), GetCheckDate().m_dt, &raw));
        EntityPtr record(raw, false);
        if (!record) return;
        if (vosk::paycheck::taxreads::ServiceLevel(record).CompareNoCase("Full") != 0) return;
        CPropertiesBlock properties(vosk::paycheck::taxreads::ServiceProperties(record).GetString(), 10, 0, 1);
        m_bOvertimePremium = properties.GetValue("EnableRROP") == "1";
        m_sPremiumCode = properties.GetValue("OTPremiumEarnCode");
        m_sPremiumOvertimes = properties.GetValue("SelectedOvertimes");
        m_sPremiumDoubleTimes = properties.GetValue("SelectedDoubleTimes");
    } catch (const _com_error&) {
        // Settings that cannot be read leave the premium off.
        m_bOvertimePremium = false;
    }
}

// The company's default regular earning code; a company that does not name one gives its first
// earning code of the type "Reg". E_FAIL when it has neither.
CString CEPaycheck::DefaultRegularEarningCode() {
    EntityPtr company = GetCompany();
    for (const char* member : {"DefaultRegularEarningCode", "GetDefaultRegularEarningCode"})
        if (links::LateHas(company, member)) return links::AsText(links::LateCall(company, member));
    CollectionPtr codes = GetCompanyEarnings();
    if (!codes) _com_issue_error(E_FAIL);
    LONG count = 0;
    links::Check(codes->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* raw = nullptr;
        links::Check(codes->get_ItemByIx(i, &raw));
        EntityPtr record(raw, false);
        if (vosk::paycheck::lines::OptionalText(record, columns::kEarnType).CompareNoCase("Reg") == 0)
            return vosk::paycheck::lines::RecordText(record, columns::kEarnCode);
    }
    _com_issue_error(E_FAIL);
}

HRESULT CEPaycheck::Prepare(GrossUp& grossUp) {
    _com_ptr_t<IKVTProgress> sink = Sink();
    PaycheckPtr self = GetPaycheckPtr();
    const LONG noCalc = PaycheckFlag(&IKVTEPaycheck::get_IsNocalc);
    bool hasData = false;
    bool hasEarnings = false;
    try {
        for (LONG i = 0;; ++i) {
            LONG count = 0;
            links::Check(GetDetailItems()->get_Count(&count));
            if (i >= count) break;
            IKVTEntity* raw = nullptr;
            links::Check(GetDetailItems()->get_ItemByIx(i, &raw));
            DetailPtr line = QueryAs<IKVTEPaycheckDetail>(EntityPtr(raw, false), IID_IKVTEPaycheckDetail);
            if (!line) _com_issue_error(E_NOINTERFACE);
            double hours = 0, amount = 0, rate = 0;
            BSTR det = nullptr;
            links::Check(line->get_hours(&hours));
            links::Check(line->get_amount(&amount));
            links::Check(line->get_rate(&rate));
            links::Check(line->get_det(&det));
            const std::string kind = TextOf(det);
            if (kind == "E") hasEarnings = true;
            if (hours == 0.0 && amount == 0.0 && !(noCalc && kind == "T" && rate != 0.0)) continue;
            BSTR codeText = nullptr;
            links::Check(line->get_detCode(&codeText));
            CString code = TextOf(codeText).c_str();
            if (code.GetLength() == 10 && code.Left(3) == "PA-" && code.Right(1) == "N") {
                HRESULT hr = CheckPaLocalNonResident(line, code);
                if (FAILED(hr)) return hr;
            }
            hasData = true;
        }
    } catch (const _com_error&) {
        Write(sink, &IKVTProgress::AddError,
              "Failure in determining whether or not there are detail items on the paycheck.");
        _com_issue_error(E_FAIL);
    }

    LONG autoPay = 0;
    links::Check(self->get_autoPay(&autoPay));
    if (!hasData && autoPay == 1) {
        try {
            EntityPtr employee = GetEmployee();
            if (links::AsDouble(links::LateCall(employee, "defaultHours")) != 0.0) {
                hasData = true;
            } else {
                _variant_t at(static_cast<DATE>(GetRateStartDate().m_dt), VT_DATE);
                hasData = links::AsDouble(links::LateCall(employee, "Salary", {at})) != 0.0;
            }
        } catch (const _com_error&) {
            // An employee whose pay cannot be read has nothing to pay automatically.
        }
    }

    LONG wizard = PaycheckFlag(&IKVTEPaycheck::get_IsManualCheckWizard);
    double net = 0;
    links::Check(self->get_net(&net));
    if (wizard == 1 && net != 0.0) {
        if (hasEarnings) {
            Write(sink, &IKVTProgress::AddError, "Earnings may not be entered in grid with net to gross calculation.");
            _com_issue_error(E_FAIL);
        }
        CString code = DefaultRegularEarningCode();
        IKVTEntity* raw = nullptr;
        links::Check(GetDetailItems()->NewItem(&raw));
        DetailPtr line = QueryAs<IKVTEPaycheckDetail>(EntityPtr(raw, false), IID_IKVTEPaycheckDetail);
        if (!line) _com_issue_error(E_NOINTERFACE);
        links::Check(line->put_det(_bstr_t("E")));
        links::Check(line->put_detCode(_bstr_t(static_cast<const char*>(code))));
        links::Check(line->put_hours(0.0));
        links::Check(line->put_amount(::round(net, 2)));
        grossUp.line = line;
        hasData = true;
    }
    if (!hasData) return S_FALSE;

    // The lines as they are now are what a revert, and every further net-to-gross pass, start from;
    // without that copy a second pass would stack its lines on the first one's.
    links::Check(SaveDetailsForRevert());
    ReadOvertimePremiumSettings();
    return S_OK;
}

// ------------------------------------------------------------------------------ a pass

void CEPaycheck::RunStage(HRESULT hr, const char* failure) {
    if (SUCCEEDED(hr)) return;
    Write(Sink(), &IKVTProgress::AddError, failure);
    _com_issue_error(hr);
}

void CEPaycheck::RunPass(IDispatch* pProgress) {
    (void)pProgress;
    _com_ptr_t<IKVTProgress> sink = Sink();
    try {
        m_nCalcState = 2;
        bool kindSet = PaycheckFlag(&IKVTEPaycheck::get_IsManual) || PaycheckFlag(&IKVTEPaycheck::get_IsThirdParty) ||
                       PaycheckFlag(&IKVTEPaycheck::get_IsReversal) || PaycheckFlag(&IKVTEPaycheck::get_IsNocalc);
        bool full = !kindSet || PaycheckFlag(&IKVTEPaycheck::get_IsManualCheckWizard) != 0;
        if (full) {
            Write(sink, &IKVTProgress::UpdateItem, "Proceding to calculate paycheck");
            auto row = [&](const char* event, const char* failure, auto&& stage) {
                FireCalcEvent(event);
                RunStage(stage(), failure);
            };
            auto insurance = [&] {
                LONG blocked = 0;
                links::Check(GetPaycheckPtr()->get_blockInsurance(&blocked));
                return blocked == 0;
            };
            row("PrePostRecurring", "Failed to post recurring pays.", [&] { return PostRecurring(0); });
            row("PreEvaluateAccrualUsage", "Failed to evaluate employee accrual usage.",
                [&] { return EvaluateAccrualUsage(); });
            row("PreCalculatePay", "Failed to calculate gross pay.", [&] { return CalculatePay(); });
            CheckCovidCredits();
            row("PrePostOtherRecurringPay", "Failed to post recurring pays (2).", [&] { return PostRecurring(1); });
            row("PrePostSpecialPays", "Failed to post special pays.", [&] { return PostSpecialPays(); });
            if (m_bOvertimePremium) RropOvertimePremium(m_sPremiumCode, m_sPremiumOvertimes, m_sPremiumDoubleTimes);
            row("PrePrevailingWage", "Failed in Prevailing Wage Distribution.", [&] { return PrevailingWage(); });
            row("PreAutoDistribution", "Failed in Auto Labor Distribution.", [&] { return AutoDistribution(); });
            row("PrePostMatchingDeductions", "Failed to post matching deductions.",
                [&] { return PostMatchingDeductions(); });
            row("PrePostPretaxDeductions", "Failed to post pretax deductions.", [&] { return PostDeductions(1); });
            if (insurance())
                row("PrePostPretaxInsurance", "Failed to post pretax insurance.", [&] { return PostInsurance(1); });
            row("PrePostSpecialDeductions", "Failed to post special deductions.",
                [&] { return PostSpecialDeductions(); });
            row("PreCalculateTaxes", "Failed to calculate taxes.", [&] { return CalculateTaxes(0); });
            row("PrePostDeductions", "Failed to post regular deductions.", [&] { return PostDeductions(0); });
            if (insurance()) row("PrePostInsurance", "Failed to post insurance.", [&] { return PostInsurance(0); });
            row("PreMakeupShortfall", "Failed to makeup arrear deductions.", [&] { return MakeupShortfall(); });
            row("PreDoWC", "Failed in workers comp calculation.", [&] { return DoWC(); });
            row("PreCheckCalculation", "Failed in 'CheckCalculation' (making sure paycheck is not < 0)",
                [&] { return CheckCalculation(); });
            row("PreDirectDeposits", "Failed to post direct deposits.", [&] { return DirectDeposits(); });
            row("Pre401kMatch", "Failed to post employer 401k match.", [&] { return Do401kMatch(); });
            FireCalcEvent("PostCheckCalculation");
            return;
        }
        bool taxesOnly = false;
        if (PaycheckFlag(&IKVTEPaycheck::get_IsManual) == 1 || PaycheckFlag(&IKVTEPaycheck::get_IsReversal) == 1)
            taxesOnly = PaycheckFlag(&IKVTEPaycheck::get_IsManualCheckWizard) == 0;
        else
            taxesOnly = PaycheckFlag(&IKVTEPaycheck::get_IsThirdParty) == 1;
        if (taxesOnly) {
            RunStage(CalculateTaxes(1), "Failed to calculate taxes.");
            RunStage(CalculateEmployerTaxes(), "Failed to calculate employer taxes.");
        }
    } catch (const _com_error& e) {
        Write(sink, &IKVTProgress::AddError, "Failed to calculate paycheck!");
        // A script stopped at its time limit keeps its own code to the caller.
        _com_issue_error(e.Error() == vosk::script::kScriptTimedOut ? e.Error() : E_FAIL);
    }
}

// ------------------------------------------------------------------------------ after a pass

bool CEPaycheck::AfterPass(GrossUp& grossUp) {
    _com_ptr_t<IKVTProgress> sink = Sink();
    try {
        SetCalculatedState();
    } catch (const _com_error&) {
        Write(sink, &IKVTProgress::AddError, "Failed to set calculated state.");
        throw;
    }
    if (!PaycheckFlag(&IKVTEPaycheck::get_IsManual) && !PaycheckFlag(&IKVTEPaycheck::get_IsReversal) &&
        !PaycheckFlag(&IKVTEPaycheck::get_IsNocalc)) {
        double net = 0;
        links::Check(GetPaycheckPtr()->get_NetPay(&net));
        if (net < 0.0 && sink) {
            CString id = links::AsText(links::LateCall(GetEmployee(), "ID"));
            Write(sink, &IKVTProgress::AddWarning,
                  CString("Warning: Employee ") + id +
                      ".  The net amount for this check is negative.  Please make sure that this is correct.");
        }
    }
    try {
        return GrossUpStep(grossUp);
    } catch (const _com_error& e) {
        Write(sink, &IKVTProgress::AddError, "Failed in gross up.");
        DescribeError(sink, e);
        throw;
    }
}

// The search for the gross amount that gives the wanted net: the amount doubles until the net
// passes the wanted one (or halves towards 0 while it stays above), then the bracket is halved to
// the cent. It stops when the net is hit, when the bracket is a cent wide, or after a bounded number
// of passes; the last two keep the last pass's lines and warn.
bool CEPaycheck::GrossUpStep(GrossUp& g) {
    g.again = false;
    PaycheckPtr self = GetPaycheckPtr();
    if (PaycheckFlag(&IKVTEPaycheck::get_IsManualCheckWizard) != 1 || !g.line) return false;
    double target = 0, actual = 0;
    links::Check(self->get_net(&target));
    if (target == 0.0) return false;
    links::Check(self->get_NetPay(&actual));
    if (actual == target) return false;

    ++g.passes;
    double amount = 0;
    links::Check(g.line->get_amount(&amount));
    double low = g.low, high = g.high;
    if (target > actual)
        low = amount;
    else
        high = amount;
    double next;
    if (high == DBL_MAX)
        next = amount * 2.0;
    else if (low == -DBL_MAX)
        next = ::round(high / 2.0, 2);
    else
        next = low + ::round((high - low) / 2.0, 2);
    next = ::round(next, 2);
    const bool centWide = low != -DBL_MAX && high != DBL_MAX && ::round(high - low, 2) <= 0.01;
    if (centWide || next == amount || g.passes >= kMaxGrossUpPasses || !std::isfinite(next)) {
        Write(Sink(), &IKVTProgress::AddWarning,
              CString("Warning: Employee ") + links::AsText(links::LateCall(GetEmployee(), "ID")) +
                  ".  The net to gross calculation could not reach the net of " + fmt(target, 2) +
                  " to the cent; the net is " + fmt(actual, 2) + ".");
        return false;
    }
    g.low = low;
    g.high = high;
    links::Check(self->RevertPaycheck());
    links::Check(g.line->put_amount(next));
    links::Check(SaveDetailsForRevert());
    g.again = true;
    return true;
}

// ------------------------------------------------------------------------------ revert copy, state

HRESULT CEPaycheck::RevertPaycheck() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CSingleLock lock(&EntitySync, TRUE);
    if ((m_nCalcState != 3 && m_nCalcState != 4) || !m_pDetails || !m_pRevertDetails) return E_FAIL;
    // The check's amounts leave the employee's balances and to-date totals with its lines, so that
    // a calculation that follows sees them as the first one did.
    m_closingPostings.TakeBack();
    m_pDetails = m_pRevertDetails;
    m_pRevertDetails = nullptr;
    m_bTaxablesCalculated = false;
    m_nCalcState = 1;
    return S_OK;
}

HRESULT CEPaycheck::SaveDetailsForRevert() {
    if (!m_pDetails) return E_FAIL;
    CSingleLock lock(&EntitySync, TRUE);
    try {
        CComObject<CEPaycheckDetailsCollection>* made = nullptr;
        HRESULT hr = CComObject<CEPaycheckDetailsCollection>::CreateInstance(&made);
        if (FAILED(hr)) return hr;
        CollectionPtr working(static_cast<IKVTCollection*>(made));
        _com_ptr_t<IKVTEntity> self = GetOuterEntity();
        links::Check(working->put_Owner(self));
        links::Check(working->put_ClassId(_bstr_t(kDetailProgId)));
        links::Check(working->put_Mode(m_nMode));
        CollectionPtr copy = m_pDetails;
        LONG count = 0;
        links::Check(copy->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* raw = nullptr;
            if (FAILED(copy->get_ItemByIx(i, &raw)) || !raw) return E_FAIL;
            EntityPtr line(raw, false);
            IKVTEntity* clone = nullptr;
            if (FAILED(line->Clone(0, &clone)) || !clone) return E_FAIL;
            EntityPtr held(clone, false);
            hr = working->Add(held);
            if (FAILED(hr)) return hr;
        }
        // Only a complete copy replaces the working lines: a failure leaves them as they were.
        m_pRevertDetails = copy;
        m_pDetails = working;
        return S_OK;
    } catch (const _com_error& e) {
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    }
}

HRESULT CEPaycheck::SetCalculatedState() {
    m_nCalcState = 4;
    const LONG noCalc = PaycheckFlag(&IKVTEPaycheck::get_IsNocalc);
    LONG count = 0;
    links::Check(GetDetailItems()->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* raw = nullptr;
        links::Check(GetDetailItems()->get_ItemByIx(i, &raw));
        DetailPtr line = QueryAs<IKVTEPaycheckDetail>(EntityPtr(raw, false), IID_IKVTEPaycheckDetail);
        if (!line) _com_issue_error(E_NOINTERFACE);
        double hours = 0, amount = 0, rate = 0;
        links::Check(line->get_hours(&hours));
        links::Check(line->get_amount(&amount));
        if (hours != 0.0 || amount != 0.0) return S_OK;
        if (noCalc) {
            BSTR det = nullptr;
            links::Check(line->get_det(&det));
            links::Check(line->get_rate(&rate));
            if (TextOf(det) == "T" && rate != 0.0) return S_OK;
        }
    }
    m_nCalcState = 3;
    return S_OK;
}

// ------------------------------------------------------------------------------ script events


namespace {

constexpr IID kIID_IKVTSVBScript = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0025");

// Raises `hr`, the failure of a call through `iid` of `object`, after taking the error
// information the object left for it off the thread, as a call by name takes it.
[[noreturn]] void RaiseCallFailure(IUnknown* object, const IID& iid, HRESULT hr) {
    ISupportErrorInfo* support = nullptr;
    if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) support = nullptr;
    _com_ptr_t<ISupportErrorInfo> held(support, false);
    if (support && support->InterfaceSupportsErrorInfo(iid) == S_OK) {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
    }
    _com_issue_error(hr);
}

// Fires `name` in the paycheck's script host: through the host's interface when it is this
// system's own host, else by member name. A failure is raised with the host's code.
void FireScriptEvent(IDispatch* script, const _bstr_t& name) {
    ICPayScript* raw = nullptr;
    if (FAILED(script->QueryInterface(IID_ICPayScript, reinterpret_cast<void**>(&raw)))) raw = nullptr;
    _com_ptr_t<ICPayScript> host(raw, false);
    if (!host) {
        links::LateCall(script, "Fire", {_variant_t(name)});
        return;
    }
    HRESULT hr = host->Fire(name);
    if (FAILED(hr)) RaiseCallFailure(host, IID_ICPayScript, hr);
}

// Fires `name` in the company's script runner with the four objects: through the runner's own
// interface when it has it (a call by name costs a look-up and a conversion of every argument at
// each of the twenty-odd events of a check), else by member name. A failure is raised with the
// runner's code.
void FireRunnerEvent(IDispatch* runner, const _bstr_t& name, IDispatch* system, IDispatch* company,
                     IDispatch* employee, IDispatch* paycheck) {
    using vosk::paycheck::script::EventRunner;
    EventRunner* raw = nullptr;
    if (FAILED(runner->QueryInterface(kIID_IKVTSVBScript, reinterpret_cast<void**>(&raw)))) raw = nullptr;
    _com_ptr_t<EventRunner> own(raw, false);
    if (!own) {
        links::LateCall(runner, "FireEvent",
                        {_variant_t(name), _variant_t(system), _variant_t(company), _variant_t(employee),
                         _variant_t(paycheck)});
        return;
    }
    HRESULT hr = own->FireEvent(name, system, company, employee, paycheck);
    if (FAILED(hr)) RaiseCallFailure(own, kIID_IKVTSVBScript, hr);
}

// The name a script host is given for an event: `prefix` followed by the event. Event names are
// plain ASCII, widened as they are; any other text is converted as every text argument is.
_bstr_t EventName(const char* prefix, const CString& event) {
    const char* name = event;
    const size_t head = std::strlen(prefix), tail = std::strlen(name);
    for (size_t i = 0; i < tail; ++i)
        if (static_cast<unsigned char>(name[i]) >= 0x80) return _bstr_t(static_cast<const char*>(CString(prefix) + event));
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(head + tail));
    if (!text) _com_issue_error(E_OUTOFMEMORY);
    for (size_t i = 0; i < head; ++i) text[i] = static_cast<unsigned char>(prefix[i]);
    for (size_t i = 0; i < tail; ++i) text[head + i] = static_cast<unsigned char>(name[i]);
    return _bstr_t(text, false);
}


// The names of one prefix, made once per thread: a calculation fires the same two dozen events at
// every check. The hosts take a name as an [in] text and keep no hold on it. A name outside the
// first few dozen is made for its call alone.
class EventNames {
public:
    explicit EventNames(const char* prefix) : prefix_(prefix) {}
    const _bstr_t& Of(const CString& event, _bstr_t& fresh) {
        const std::string_view key(event.GetString(), static_cast<size_t>(event.GetLength()));
        auto it = names_.find(key);
        if (it != names_.end()) return it->second;
        if (names_.size() >= kMost) return fresh = EventName(prefix_, event);
        return names_.emplace(std::string(key), EventName(prefix_, event)).first->second;
    }

private:
    static constexpr size_t kMost = 64;
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    const char* prefix_;
    std::unordered_map<std::string, _bstr_t, Hash, std::equal_to<>> names_;
};

const _bstr_t& RunnerEventName(const CString& event, _bstr_t& fresh) {
    thread_local EventNames names("EPaycheck_");
    return names.Of(event, fresh);
}

const _bstr_t& ScriptEventName(const CString& event, _bstr_t& fresh) {
    thread_local EventNames names("PaycheckCalculator_");
    return names.Of(event, fresh);
}

}  // namespace

// A script stopped at its time limit may have left the check half done: the calculation fails.
// The runner has written its message (the event, the limit and the line where the script stopped)
// to the sink and to the company's texts; it becomes the paycheck's error as well.
void CEPaycheck::FailForScriptTimeLimit(const CString& event, IKVTEntity* company) {
    CString message = CString("Script error in EPaycheck_") + event + ": the script ran past its time limit.";
    try {
        BSTR text = nullptr;
        if (company && SUCCEEDED(company->get_LastError(&text)) && SysStringLen(text)) {
            message = TextOf(text).c_str();
            BSTR extended = nullptr;
            if (SUCCEEDED(company->get_LastErrorExtended(&extended)) && SysStringLen(extended))
                message += CString(" ") + TextOf(extended).c_str();
            else
                SysFreeString(extended);
        } else {
            SysFreeString(text);
        }
    } catch (const _com_error&) {
    }
    Error(vosk::script::kScriptTimedOut, static_cast<const char*>(message), nullptr);
    _com_issue_error(vosk::script::kScriptTimedOut);
}

_com_ptr_t<IDispatch> CEPaycheck::GetScriptRunner() {
    if (!m_pScriptRunner) {
        m_pScriptRunner = vosk::paycheck::taxreads::CompanyScriptRunner(GetCompany());
        if (!m_pScriptRunner) _com_issue_error(E_POINTER);
    }
    if (!m_bRunnerProgressSet) {
        // Each calculation hands the runner its own sink, so that no runner writes to the sink of a
        // calculation that has ended.
        _variant_t sink(static_cast<IDispatch*>(m_pProgress.GetInterfacePtr()));
        links::LateCall(m_pScriptRunner, "SetProgress", {sink, _variant_t(1L)});
        m_bRunnerProgressSet = true;
    }
    return m_pScriptRunner;
}

void CEPaycheck::FireCalcEvent(CString event) {
    // The sink is taken only when a failure is written: most events have no handler and none fails.
    CalcEventTargets found;
    CalcEventTargets* targets = m_calcEventTargets ? m_calcEventTargets : &found;
    try {
        if (!targets->known) {
            CalcEventTargets read;
            read.self = GetPaycheckPtr();
            read.employee = GetEmployee();
            read.company = GetCompany();
            read.system = GetSystem();
            read.known = true;
            *targets = std::move(read);
        }
        _com_ptr_t<IDispatch> runner = GetScriptRunner();
        _bstr_t fresh;
        FireRunnerEvent(runner, RunnerEventName(event, fresh), targets->system, targets->company,
                        targets->employee, targets->self);
    } catch (const _com_error& e) {
        if (e.Error() == vosk::script::kScriptTimedOut) FailForScriptTimeLimit(event, targets->company);
        Write(Sink(), &IKVTProgress::AddWarning, CString("Error firing EPaycheck_") + event + " script!");
    }

    if (!m_pScriptContext) return;
    _com_ptr_t<IDispatch> script = m_pScriptContext->GetScript();
    if (!script) return;
    try {
        _bstr_t fresh;
        FireScriptEvent(script, ScriptEventName(event, fresh));
    } catch (const _com_error& e) {
        _com_ptr_t<IKVTProgress> sink = Sink();
        CString scriptError;
        try {
            scriptError = links::AsText(links::LateCall(script, "scriptError"));
        } catch (const _com_error&) {
            scriptError.Empty();
        }
        if (sink) {
            if (!scriptError.IsEmpty()) Write(sink, &IKVTProgress::AddWarning, scriptError);
            Write(sink, &IKVTProgress::AddWarning, CString("Error firing PaycheckCalculator_") + event + " script!");
        }
        // An event stopped at the company's time limit fails the check, as the runner's do: a
        // check is never paid without an event's work.
        if (e.Error() == vosk::script::kScriptTimedOut) {
            CString message = CString("Script error in PaycheckCalculator_") + event + ": " +
                              (scriptError.IsEmpty() ? CString("the script ran past its time limit.") : scriptError);
            Error(vosk::script::kScriptTimedOut, static_cast<const char*>(message), nullptr);
            _com_issue_error(vosk::script::kScriptTimedOut);
        }
        DescribeError(sink, e);
    }
}

// ------------------------------------------------------------------------------ negative paycheck

HRESULT CEPaycheck::CheckCalculation() {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    try {
        try {
            PaycheckPtr self = GetPaycheckPtr();
            _com_ptr_t<IUnknown> extension = GetPaycheckExtension();
            _variant_t progress(static_cast<IDispatch*>(sink.GetInterfacePtr()));
            // The dropped lines of the check, counted: from the lines' kept figures where they
            // hold, which the extension's read of the net then finds current.
            auto dropped = [&] {
                const LONG kept = KeptDroppedLines();
                if (kept >= 0) return kept;
                CollectionPtr details = GetDetailItems();
                LONG count = 0, n = 0;
                links::Check(details->get_Count(&count));
                for (LONG i = 0; i < count; ++i)
                    if (vosk::paycheck::lines::Flag(vosk::paycheck::lines::At(details, i), &IKVTEPaycheckDetail::get_IsDropped))
                        ++n;
                return n;
            };
            // The extension settles a negative net by dropping deductions. A deduction taken before
            // the taxes (pretax, section 125) lowered the taxable wages: once it is dropped the taxes
            // are worked out again, so that the check neither carries the taxes of wages it does not
            // pay nor nets more than its gross, and the extension looks at the net those taxes
            // leave. That ends when it drops nothing more, at the latest once every line is dropped.
            LONG before = dropped();
            for (;;) {
                links::LateCall(extension, "HandleNegativePaycheck",
                                {_variant_t(static_cast<IDispatch*>(self.GetInterfacePtr())), progress});
                const LONG after = dropped();
                if (after <= before) break;
                before = after;
                links::Check(RecalcTaxes());
            }
        } catch (const _com_error& e) {
            Write(sink, &IKVTProgress::AddError, "Failed to handle negative paycheck");
            Write(sink, &IKVTProgress::AddError, GetErrorStringFromException(e));
            throw;
        }
        return S_OK;
    } catch (const _com_error& e) {
        DescribeError(sink, e);
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
}
