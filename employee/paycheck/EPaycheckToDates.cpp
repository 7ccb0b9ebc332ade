// The to-date figures the stages read: what the employee has accumulated for one kind and code in
// the day, month, quarter or year of the check (or of a given date), optionally with what this
// paycheck carries for the pair, rounded to the cent once.
//
// The company's "UseSSToDates" switch (1) selects the totals of every record of the employee's
// social security number. A pair without a to-date record counts 0. A total that cannot be read
// (the company, the employee or the collection failing) is not taken as 0: wage bases and annual
// limits would be applied as if nothing had been paid. The failure is written to the progress sink
// and raised, so the stage that asked fails.
#include <typeinfo>

#include "employee/accruals/EToDate.h"
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/PaycheckTaxKeep.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/fieldreads.h"

namespace columns = vosk::paycheck::taxreads::column;

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;

namespace {

const char* PeriodName(CEPaycheck::ToDatePeriod period) {
    switch (period) {
    case CEPaycheck::ToDatePeriod::Day: return "day-to-date";
    case CEPaycheck::ToDatePeriod::Month: return "month-to-date";
    case CEPaycheck::ToDatePeriod::Quarter: return "quarter-to-date";
    case CEPaycheck::ToDatePeriod::Year: break;
    }
    return "year-to-date";
}

const char* FieldName(CEPaycheck::ToDateFigure figure) {
    switch (figure) {
    case CEPaycheck::ToDateFigure::Hours: return "hours";
    case CEPaycheck::ToDateFigure::Taxable: return "taxable";
    case CEPaycheck::ToDateFigure::Amount: break;
    }
    return "amount";
}

// The figure's column name as the records are asked for it, made once.
BSTR FieldBstr(CEPaycheck::ToDateFigure figure) {
    static const _bstr_t hours(FieldName(CEPaycheck::ToDateFigure::Hours));
    static const _bstr_t taxable(FieldName(CEPaycheck::ToDateFigure::Taxable));
    static const _bstr_t amount(FieldName(CEPaycheck::ToDateFigure::Amount));
    switch (figure) {
    case CEPaycheck::ToDateFigure::Hours: return static_cast<BSTR>(hours);
    case CEPaycheck::ToDateFigure::Taxable: return static_cast<BSTR>(taxable);
    case CEPaycheck::ToDateFigure::Amount: break;
    }
    return static_cast<BSTR>(amount);
}

// A figure of a to-date record. A record of this framework is read through its own part, without
// the interface's name conversion; a read that fails there is made again through the interface,
// which reports the failure as it always has.
double RecordFigure(IKVTEntity* record, CEPaycheck::ToDateFigure figure) {
    double value = 0.0;
    if (CKVTEntityBase* own = vosk::voskole::EntityPart(record)) {
        // The to-date class has no read rule of its own: a number is read where it is stored, by
        // the figure's place found once.
        if (typeid(*own) == typeid(CComObject<CEToDate>)) {
            static const vosk::voskole::FieldSite kSites[] = {vosk::voskole::FieldSite("hours"),
                                                              vosk::voskole::FieldSite("taxable"),
                                                              vosk::voskole::FieldSite("amount")};
            const int at = figure == CEPaycheck::ToDateFigure::Hours     ? 0
                           : figure == CEPaycheck::ToDateFigure::Taxable ? 1
                                                                         : 2;
            if (vosk::voskole::ReadStoredNumber(*own, kSites[at], &value) == S_OK) return value;
            value = 0.0;
        }
        if (SUCCEEDED(own->ImplGetFieldDouble(FieldName(figure), &value))) return value;
    }
    value = 0.0;
    links::Check(record->get_FieldDouble(FieldBstr(figure), &value));
    return value;
}

CString Reason(const _com_error& e) {
    _bstr_t description = e.Description();
    CString text = description.length() ? CString(static_cast<const char*>(description)) : CString();
    if (text.IsEmpty()) text.Format("error 0x%X", static_cast<unsigned>(e.Error()));
    return text;
}

}  // namespace

CollectionPtr CEPaycheck::ToDateCollection(ToDatePeriod period, DATE date) {
    // A calculation reads the switch once: the company's set-up does not change under it.
    bool ss;
    if (m_bCalculating && m_nUseSSToDates >= 0) {
        ss = m_nUseSSToDates == 1;
    } else {
        ss = links::AsLong(vosk::paycheck::FirstMember(GetCompany(), {"UseSSToDates", "UseSSYTD"})) == 1;
        if (m_bCalculating) m_nUseSSToDates = ss ? 1 : 0;
    }
    // Within a tax calculation the collection is asked for once per period and date.
    if (m_keptTaxTables) {
        for (const KeptTaxTables::ToDates& kept : m_keptTaxTables->toDates)
            if (kept.period == period && kept.ss == ss && kept.date == date) return kept.totals;
    }
    _com_ptr_t<IKVTEmployee> employee = QueryAs<IKVTEmployee>(GetEmployee(), IID_IKVTEmployee);
    if (!employee) _com_issue_error(E_NOINTERFACE);
    IKVTCollection* raw = nullptr;
    HRESULT hr = E_FAIL;
    switch (period) {
    case ToDatePeriod::Day:
        hr = ss ? employee->get_SSDTD(date, &raw) : employee->get_DTD(date, &raw);
        break;
    case ToDatePeriod::Month:
        hr = ss ? employee->get_SSMTD(date, &raw) : employee->get_MTD(date, &raw);
        break;
    case ToDatePeriod::Quarter:
        hr = ss ? employee->get_SSQTD(date, &raw) : employee->get_QTD(date, &raw);
        break;
    case ToDatePeriod::Year:
        hr = ss ? employee->get_SSYTD(date, &raw) : employee->get_YTD(date, &raw);
        break;
    }
    // The employee's own account of the failure goes with it.
    if (FAILED(hr)) _com_issue_errorex(hr, employee, IID_IKVTEmployee);
    CollectionPtr totals(raw, false);
    if (!totals) _com_issue_error(E_POINTER);
    if (m_keptTaxTables) m_keptTaxTables->toDates.push_back({period, ss, date, totals});
    return totals;
}

double CEPaycheck::ToDateRecordFigure(IKVTCollection* totals, const kvt_bstr_t& det, const kvt_bstr_t& detCode,
                                      ToDateFigure figure) {
    IKVTEntity* raw = nullptr;
    HRESULT hr = m_toDates.Find(totals, det.GetBSTR(), detCode.GetBSTR(), &raw);
    EntityPtr record(raw, false);
    // No record of the pair: nothing accumulated.
    if (hr == E_INVALIDARG || (SUCCEEDED(hr) && !record)) return 0.0;
    links::Check(hr);
    if (!QueryAs<IKVTEToDate>(record, IID_IKVTEToDate)) return 0.0;
    return RecordFigure(record, figure);
}

double CEPaycheck::ToDateLookup(ToDatePeriod period, ToDateFigure figure, DATE date, const kvt_bstr_t& det,
                                const kvt_bstr_t& detCode) {
    try {
        CollectionPtr totals = ToDateCollection(period, date);
        return ToDateRecordFigure(totals, det, detCode, figure);
    } catch (const _com_error& e) {
        _com_ptr_t<IKVTProgress> sink = Sink();
        if (sink) {
            CString text;
            text.Format("Could not read the %s %s of %s-%s: %s", PeriodName(period), FieldName(figure),
                        CString(det).GetString(), CString(detCode).GetString(), Reason(e).GetString());
            sink->AddError(_bstr_t(text.GetString()));
        }
        throw;
    }
}

double CEPaycheck::ToDateWithCurrent(ToDatePeriod period, ToDateFigure figure, const kvt_bstr_t& det,
                                     const kvt_bstr_t& detCode, bool bIncludeCurrent) {
    double total = ToDateLookup(period, figure, GetCheckDate().m_dt, det, detCode);
    if (bIncludeCurrent) {
        double current = 0.0;
        PaycheckPtr self = GetPaycheckPtr();
        if (figure == ToDateFigure::Hours)
            links::Check(self->get_CurrentHours(det.GetBSTR(), detCode.GetBSTR(), &current));
        else
            links::Check(self->get_CurrentAmount(det.GetBSTR(), detCode.GetBSTR(), &current));
        total += current;
    }
    // The sum is rounded once, so fractions of a cent on both sides still count.
    return ::round(total, 2);
}

CEPaycheck::ToDateTriple CEPaycheck::ToDateTaxFigures(ToDatePeriod period, ToDateFigure figure, const kvt_bstr_t& det,
                                                       const kvt_bstr_t& detCode, const kvt_bstr_t& twin) {
    ToDateTriple out;
    // What is being read, for the message of a failure.
    ToDateFigure reading = figure;
    const kvt_bstr_t* pair = &detCode;
    try {
        CollectionPtr totals = ToDateCollection(period, GetCheckDate().m_dt);
        // The pair's record, null when it has none (nothing accumulated). A lookup that finds
        // none makes none: the zero record would hold nothing to read, and the posting of the
        // tax's line makes the record it writes (as the posting of a third-party twin's line
        // makes the twin's, which only an employee paid by a third party has). A record the
        // lookup made here would be found there and its zeros read again before each figure
        // was added.
        auto recordOf = [&](const kvt_bstr_t& code) {
            IKVTEntity* raw = nullptr;
            HRESULT hr = m_toDates.Peek(totals, det.GetBSTR(), code.GetBSTR(), &raw);
            EntityPtr record(raw, false);
            if (hr == E_INVALIDARG || (SUCCEEDED(hr) && !record)) return EntityPtr();
            links::Check(hr);
            if (!QueryAs<IKVTEToDate>(record, IID_IKVTEToDate)) return EntityPtr();
            return record;
        };
        auto figureOf = [](IKVTEntity* record, ToDateFigure which) {
            return record ? ::round(RecordFigure(record, which), 2) : 0.0;
        };
        EntityPtr record = recordOf(detCode);
        out.figure = figureOf(record, figure);
        reading = ToDateFigure::Amount;
        out.amount = figure == ToDateFigure::Amount ? out.figure : figureOf(record, ToDateFigure::Amount);
        pair = &twin;
        out.twinAmount = figureOf(recordOf(twin), ToDateFigure::Amount);
    } catch (const _com_error& e) {
        _com_ptr_t<IKVTProgress> sink = Sink();
        if (sink) {
            CString text;
            text.Format("Could not read the %s %s of %s-%s: %s", PeriodName(period), FieldName(reading),
                        CString(det).GetString(), CString(*pair).GetString(), Reason(e).GetString());
            sink->AddError(_bstr_t(text.GetString()));
        }
        throw;
    }
    return out;
}

double CEPaycheck::GetDtdAmount(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent) {
    return ToDateWithCurrent(ToDatePeriod::Day, ToDateFigure::Amount, det, detCode, bIncludeCurrent);
}

double CEPaycheck::GetMtdAmount(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent) {
    return ToDateWithCurrent(ToDatePeriod::Month, ToDateFigure::Amount, det, detCode, bIncludeCurrent);
}

double CEPaycheck::GetMtdHours(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent) {
    return ToDateWithCurrent(ToDatePeriod::Month, ToDateFigure::Hours, det, detCode, bIncludeCurrent);
}

double CEPaycheck::GetQtdAmount(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent) {
    return ToDateWithCurrent(ToDatePeriod::Quarter, ToDateFigure::Amount, det, detCode, bIncludeCurrent);
}

double CEPaycheck::GetQtdTaxable(const kvt_bstr_t& det, const kvt_bstr_t& detCode) {
    return ToDateWithCurrent(ToDatePeriod::Quarter, ToDateFigure::Taxable, det, detCode, false);
}

double CEPaycheck::GetYtdAmount(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent) {
    return ToDateWithCurrent(ToDatePeriod::Year, ToDateFigure::Amount, det, detCode, bIncludeCurrent);
}

double CEPaycheck::GetYtdHours(const kvt_bstr_t& det, const kvt_bstr_t& detCode, bool bIncludeCurrent) {
    return ToDateWithCurrent(ToDatePeriod::Year, ToDateFigure::Hours, det, detCode, bIncludeCurrent);
}

double CEPaycheck::GetMtdAmountAsOf(const COleDateTime& date, const kvt_bstr_t& det, const kvt_bstr_t& detCode) {
    return ::round(ToDateLookup(ToDatePeriod::Month, ToDateFigure::Amount, date.m_dt, det, detCode), 2);
}

double CEPaycheck::GetYtdAmountByEarnType(const CString& earnType, const COleDateTime& date) {
    double total = 0.0;
    try {
        CollectionPtr totals = ToDateCollection(ToDatePeriod::Year, date.m_dt);
        CollectionPtr earnings = links::AsCollection(links::LateCall(GetCompany(), vosk::paycheck::company::kEarningCodes));
        if (!earnings) _com_issue_error(E_POINTER);
        LONG count = 0;
        links::Check(earnings->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* raw = nullptr;
            links::Check(earnings->get_ItemByIx(i, &raw));
            EntityPtr earning(raw, false);
            if (!earning) _com_issue_error(E_POINTER);
            CString type = lines::RecordText(earning, columns::kEarnType);
            // Exact match; a code without an earn type belongs to none.
            if (type.IsEmpty() || type != earnType) continue;
            kvt_bstr_t code(lines::RecordText(earning, "Code"));
            total += ToDateRecordFigure(totals, kvt_bstr_t("E"), code, ToDateFigure::Amount);
        }
    } catch (const _com_error& e) {
        // A partial sum would be taken for the whole: the stage that asked fails instead.
        _com_ptr_t<IKVTProgress> sink = Sink();
        if (sink) {
            CString text;
            text.Format("Could not sum the year-to-date amount of the earn type %s: %s", earnType.GetString(),
                        Reason(e).GetString());
            sink->AddError(_bstr_t(text.GetString()));
        }
        throw;
    }
    return ::round(total, 2);
}

double CEPaycheck::GetYtdAmountByEarnTypeAtCheckDate(const CString& earnType) {
    return GetYtdAmountByEarnType(earnType, GetCheckDate());
}

EntityPtr CEPaycheck::FindEarningByEarnType(const CString& earnType) {
    CollectionPtr earnings = links::AsCollection(links::LateCall(GetCompany(), vosk::paycheck::company::kEarningCodes));
    if (!earnings) _com_issue_error(E_POINTER);
    LONG count = 0;
    links::Check(earnings->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* raw = nullptr;
        links::Check(earnings->get_ItemByIx(i, &raw));
        EntityPtr earning(raw, false);
        if (!earning) _com_issue_error(E_POINTER);
        CString type = lines::RecordText(earning, columns::kEarnType);
        if (!type.IsEmpty() && type == earnType) return earning;
    }
    CString text = "Could not find CEarn with earnType: " + earnType;
    Error(E_FAIL, text.GetString(), "");
    _com_issue_errorex(E_FAIL, static_cast<IKVTEPaycheck*>(this), IID_IKVTEPaycheck);
}
