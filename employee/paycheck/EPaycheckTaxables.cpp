// The taxable wages of a paycheck: for every employee tax, how much of the paycheck's earnings,
// less the deductions exempt from it, the tax applies to (m_Taxable) and in how many hours
// (m_TaxableHours). One run fills both arrays, one element per record of the paycheck's copy of
// the employee's taxes, in its order:
//
//   1. taxes named by the lines that the employee lacks are added to the copy (never saved);
//   2. the earnings pass: each paid earning line against each tax in force, by the line's
//      jurisdiction fields and the earning's taxability, scaled by the tax's percent of gross,
//      in hours for an hours-based table; the shares of slotted taxes are reconciled with the
//      line;
//   3. the deduction pass: each paid deduction line lowers the taxes it is exempt from (with COVID
//      leave pay on the paycheck a figure does not cross zero, and the employer's Social Security
//      keeps the leave pay's share); slotted taxes take a line one tax per slot;
//   4. COVID leave credit taxes get their credit amount in place of wages.
//
// The run holds the entity lock; every failure becomes messages on the progress sink and the
// run's HRESULT, and leaves m_bTaxablesCalculated false so the next reader runs it again.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/PaycheckTaxCodes.h"
#include "employee/paycheck/PaycheckTaxKeep.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/mfc/exceptions.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;
namespace codes = vosk::paycheck::taxcodes;
using namespace vosk::paycheck::taxreads;

namespace {

constexpr int kSlots = 4;

const char* const kMustExist = "'.  This code must exist on the company, please add this code.";
const char* const kDeductionMustExist =
    "' is associated with an employee.  This code must exist on the company, please add this code.";

bool IsHoursBasis(const CString& basis) {
    return basis == "3" || basis == "4";
}

// A line's four jurisdiction fields.
struct TaxFields {
    CString code[kSlots];
    explicit TaxFields(IKVTEPaycheckDetail* line) {
        code[0] = LineText(line, &IKVTEPaycheckDetail::get_tcode1);
        code[1] = LineText(line, &IKVTEPaycheckDetail::get_tcode2);
        code[2] = LineText(line, &IKVTEPaycheckDetail::get_tcode3);
        code[3] = LineText(line, &IKVTEPaycheckDetail::get_tcode4);
    }
};

// Whether an earning line belongs to a tax's jurisdiction: every line for a tax that is neither
// state nor local withholding or has no slot; else the line must name the tax in its first field
// or in the tax's own slot field, or leave that field empty for the employee's default tax (for
// slot 1 only a default state tax). `flag` answers a flag member of the tax.
template <class Flag>
bool InJurisdiction(Flag&& flag, const CString& tcode, LONG slot, const TaxFields& fields) {
    bool state = flag(&IKVTETax::get_IsStateWithholding) != 0;
    bool local = !state && flag(&IKVTETax::get_IsLocalWithholding) != 0;
    if (!state && !local) return true;
    if (slot < 1 || slot > kSlots) return true;
    bool isDefault = flag(&IKVTETax::get_defaultTax) != 0;
    if (state && isDefault && fields.code[0].IsEmpty()) return true;
    if (fields.code[0] == tcode) return true;
    if (slot >= 2) {
        const CString& own = fields.code[slot - 1];
        if (own == tcode || (own.IsEmpty() && isDefault)) return true;
    }
    return false;
}

// The slot of a tax: which of a line's jurisdiction fields names it. Only state and local
// withholding taxes have a jurisdiction on a line; any other tax counts as unslotted whatever its
// company code says (a company code's slot defaults to 1 for every tax).
template <class Flag>
LONG EffectiveSlot(Flag&& flag, IKVTEntity* companyCode) {
    LONG slot = RecordLong(companyCode, column::kCodeSlot);
    if (slot == 0) return 0;
    if (flag(&IKVTETax::get_IsStateWithholding) != 0 || flag(&IKVTETax::get_IsLocalWithholding) != 0)
        return slot;
    return 0;
}

// What a failed table lookup says beyond the stage's own message: the system answers
// E_INVALIDARG when the tax has no table in force for the status on the date, and no other year's
// table stands in for it.
CString MissingTableText(const _com_error& e, const CString& tcode, const CString& status, DATE date) {
    if (e.Error() != E_INVALIDARG) return CString();
    CString text;
    text.Format("The tax %s has no %04d tax table (STaxTable) for filing status '%s': the year's table is not "
                "loaded, and another year's is not used.",
                tcode.GetString(), COleDateTime(date).GetYear(), status.IsEmpty() ? "N/A" : status.GetString());
    return text;
}

bool EndsWithCobraCredit(const CString& tcode) {
    return tcode.GetLength() >= 8 && tcode.Right(8) == "COBRA-CR";
}

CString PaycheckId(IKVTEPaycheck* self) {
    BSTR raw = nullptr;
    links::Check(self->get_ID(&raw));
    return vosk::paycheck::Text(_bstr_t(raw, false));
}

}  // namespace

// Working values of one run.
struct CEPaycheck::TaxablesRun {
    bool slotted = false;        // some company tax code has a detail slot
    LONG lineCount = 0;          // N, read once
    LONG taxCount = 0;           // M, read after the arrays were filled
    bool covidEarnings = false;  // an earning of a COVID type is on the paycheck
    DATE checkDate = 0;
    CString paycheckId;
    // One earning line's slot sums, in money and in hours, and the kind each tax's share was in
    // (-1 when the tax took no share of the line).
    double slotMoney[kSlots] = {};
    double slotHours[kSlots] = {};
    std::vector<int> shareKind;  // 0 money, 1 hours
    std::vector<LONG> shareSlot;
    // What the passes read of each employee tax, read at its first use and kept for the run: the
    // taxes, their company codes and tables stay as they are while the lines are gone through.
    // A read that fails raises before anything is kept.
    struct Tax {
        TaxPtr tax;
        int active = -1;  // -1 until read
        bool codeRead = false;
        CString tcode;
        LONG slot = -1;  // -1 until read
        bool basisRead = false;
        CString basis;  // the wage basis of the tax's table
        std::optional<double> percent;  // the record's percent of gross, as stored
    };
    std::vector<Tax> taxes;

    // Tax k of the employee's taxes (`employeeTaxes`) and what is read of it; the slot and basis
    // raise the lookup failures the passes report.
    Tax& TaxAtIndex(IKVTCollection* employeeTaxes, LONG k);
    KeptTaxTables* keep = nullptr;  // the call's keep, which hands out the taxes in order
    bool Active(CEPaycheck& paycheck, Tax& t) const;
    const CString& Code(CEPaycheck& paycheck, Tax& t);
    LONG Slot(CEPaycheck& paycheck, Tax& t);
    const CString& Basis(CEPaycheck& paycheck, Tax& t);
    double Percent(Tax& t);
};

CEPaycheck::TaxablesRun::Tax& CEPaycheck::TaxablesRun::TaxAtIndex(IKVTCollection* employeeTaxes, LONG k) {
    if (static_cast<size_t>(k) >= taxes.size()) {
        // The taxes come one at a time: room for the run's is made at the first.
        if (taxes.empty()) taxes.reserve(static_cast<size_t>(std::max<LONG>(taxCount, k + 1)));
        taxes.resize(static_cast<size_t>(k) + 1);
    }
    Tax& t = taxes[static_cast<size_t>(k)];
    if (!t.tax) t.tax = KeptTaxTables::TaxAt(keep, employeeTaxes, k);
    return t;
}

bool CEPaycheck::TaxablesRun::Active(CEPaycheck& paycheck, Tax& t) const {
    if (t.active < 0) t.active = paycheck.KeptTaxActive(t.tax, checkDate) ? 1 : 0;
    return t.active == 1;
}

const CString& CEPaycheck::TaxablesRun::Code(CEPaycheck& paycheck, Tax& t) {
    if (!t.codeRead) {
        t.tcode = paycheck.KeptTaxCode(t.tax);
        t.codeRead = true;
    }
    return t.tcode;
}

LONG CEPaycheck::TaxablesRun::Slot(CEPaycheck& paycheck, Tax& t) {
    if (t.slot >= 0) return t.slot;
    const CString& tcode = Code(paycheck, t);
    EntityPtr companyCode;
    try {
        companyCode = paycheck.KeptCompanyTaxCode(t.tax, checkDate);
    } catch (const _com_error& e) {
        paycheck.RaiseLookupFailure(e, "Tax code '" + tcode + "' is associated with employee id '" + paycheckId +
                                           kMustExist);
    }
    t.slot = EffectiveSlot([&](auto get) { return paycheck.KeptTaxFlag(t.tax, get); }, companyCode);
    return t.slot;
}

const CString& CEPaycheck::TaxablesRun::Basis(CEPaycheck& paycheck, Tax& t) {
    if (t.basisRead) return t.basis;
    EntityPtr table;
    try {
        table = paycheck.KeptTaxTableOf(t.tax, checkDate);
    } catch (const _com_error& e) {
        const CString status = FilingStatus(t.tax);
        const CString missing = MissingTableText(e, Code(paycheck, t), status, checkDate);
        if (!missing.IsEmpty()) Send(paycheck.Sink(), &IKVTProgress::AddError, missing);
        paycheck.RaiseLookupFailure(e, "Cannot get tax table for tax code '" + Code(paycheck, t) +
                                           "' Filing Status '" + status + "'.");
    }
    t.basis = RecordText(table, column::kTableWageBasis);
    t.basisRead = true;
    return t.basis;
}

double CEPaycheck::TaxablesRun::Percent(Tax& t) {
    if (!t.percent) t.percent = StoredPercentOfGross(t.tax);
    return *t.percent;
}

void CEPaycheck::RaiseLookupFailure(const _com_error& e, const CString& message) {
    _com_ptr_t<IKVTProgress> sink = Sink();
    Send(sink, &IKVTProgress::AddError, message);
    if (e.Error() == E_ACCESSDENIED) Send(sink, &IKVTProgress::AddError, kRights);
    throw e;
}

// ------------------------------------------------------------------------------ the run

HRESULT CEPaycheck::CalculateTaxables() {
    CSingleLock lock(&EntitySync, TRUE);
    TaxKeepScope keep(*this, false);
    _com_ptr_t<IKVTProgress> sink;
    try {
        // The run writes no company code and no taxability: the answers are kept for it and for
        // the company's next paychecks (see TaxabilityKeep).
        TaxabilityKeep taxability(GetDSN(), links::ReadText(*this, "co"));
        sink = Sink();
        TaxablesRun run;
        run.keep = m_keptTaxTables;
        run.checkDate = GetCheckDate();
        run.paycheckId = PaycheckId(GetPaycheckPtr());
        CollectionPtr companyTaxes = GetCompanyTaxes();
        for (LONG i = CountOf(companyTaxes) - 1; i >= 0; --i) {
            if (RecordLong(ItemAt(companyTaxes, i), "TaxCodeSlot") != 0) {
                run.slotted = true;
                break;
            }
        }
        run.lineCount = CountOf(GetDetailItems());

        // Each run starts afresh: no figure of an earlier run survives.
        m_Taxable.RemoveAll();
        m_TaxableHours.RemoveAll();
        AddTaxesFromDetails(run);
        CollectionPtr taxes = GetEmployeeTaxes();
        while (m_Taxable.GetSize() < CountOf(taxes)) {
            m_Taxable.Add(0.0);
            m_TaxableHours.Add(0.0);
        }
        run.taxCount = CountOf(taxes);
        TaxablesEarningsPass(run);
        TaxablesDeductionPass(run);

        // COVID leave credits take their credit amount in place of wages.
        for (LONG k = 0; k < CountOf(taxes); ++k) {
            TaxPtr tax = KeptTaxTables::TaxAt(m_keptTaxTables, taxes, k);
            if (!KeptTaxActive(tax, run.checkDate)) continue;
            codes::CovidCredit credit = codes::CovidCreditOf(KeptTaxCode(tax).GetString());
            if (credit == codes::CovidCredit::None) continue;
            double amount = CovidCreditAmount(tax, static_cast<int>(credit));
            if (k < m_Taxable.GetSize()) m_Taxable[k] = amount;
        }
        m_bTaxablesCalculated = true;
        return S_OK;
    } catch (const _com_error& e) {
        HRESULT hr = FAILED(e.Error()) ? e.Error() : E_FAIL;
        CString code;
        code.Format("Error Code: 0x%X", static_cast<unsigned>(hr));
        if (hr == E_ACCESSDENIED) code += " (Access Denied - Insufficent Rights?)";
        // A sink that refuses the messages does not change the result.
        try {
            Send(sink, &IKVTProgress::AddError, "Error calculating taxables.");
            _bstr_t desc = e.Description();
            const char* d = static_cast<const char*>(desc);
            if (d && *d) Send(sink, &IKVTProgress::AddError, d);
            Send(sink, &IKVTProgress::AddError, code);
        } catch (const _com_error&) {
        }
        return hr;
    } catch (CMemoryException* e) {
        e->Delete();
        LastError = "Out of memory error in CalculateTaxables()";
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        LastError = "Out of memory error in CalculateTaxables()";
        return E_OUTOFMEMORY;
    } catch (CException* e) {
        e->Delete();
        LastError = "Unexpected failure in CalculateTaxables()";
        return E_FAIL;
    }
}

// ------------------------------------------------------------------------------ taxes of the lines

void CEPaycheck::AddTaxesFromDetails(TaxablesRun& run) {
    CollectionPtr details = GetDetailItems();
    CollectionPtr taxes = GetEmployeeTaxes();
    CollectionPtr companyTaxes = GetCompanyTaxes();
    // The system's codes are asked for only when a line names a tax the employee lacks.
    CollectionPtr systemCodesHeld;
    auto systemCodes = [&]() -> IKVTCollection* {
        if (!systemCodesHeld) systemCodesHeld = links::AsCollection(links::LateCall(GetSystem(), "TaxCodes"));
        return systemCodesHeld;
    };
    _variant_t when(run.checkDate, VT_DATE);
    auto employeeHas = [&](const CString& code) {
        try {
            ItemByKeyDate(taxes, code, run.checkDate);
            return true;
        } catch (const _com_error&) {
            return false;
        }
    };
    // The new record's values; the system code is looked up before the record is made, so a
    // failure never leaves a half-built record in the copy.
    auto addTax = [&](IKVTEntity* companyCode, IKVTEntity* systemCode, LONG isDefault) {
        CString filingStatus = links::AsText(links::LateCall(systemCode, "DefaultFilingStatus", {when, _variant_t(static_cast<LONG>(0))}));
        IKVTEntity* raw = nullptr;
        links::Check(taxes->NewItem(&raw));
        TaxPtr tax = AsTax(EntityPtr(raw, false));
        if (!tax) _com_issue_error(E_POINTER);
        links::Check(tax->put_tcode(_bstr_t(RecordText(companyCode, "tcode").GetString())));
        links::Check(tax->put_filingStatus(_bstr_t(filingStatus.GetString())));
        links::Check(tax->put_defaultTax(isDefault));
        links::Check(tax->put_priority(RecordLong(companyCode, "priority")));
        links::Check(tax->put_percentofgross(0.0));
        links::Check(tax->put_startDate(run.checkDate));
        links::Check(tax->put_endDate(run.checkDate));
    };

    for (LONG i = 0; i < run.lineCount; ++i) {
        lines::DetailPtr line = lines::At(details, i);
        if (lines::DetIs(line, "T") && !lines::Flag(line, &IKVTEPaycheckDetail::get_IsDropped)) {
            CString code = lines::Code(line);
            if (!employeeHas(code)) {
                EntityPtr companyCode;
                try {
                    companyCode = ItemByKeyDate(companyTaxes, code, run.checkDate);
                } catch (const _com_error& e) {
                    RaiseLookupFailure(e, "Tax code '" + code + "' is associated with employee id '" +
                                              run.paycheckId + kMustExist);
                }
                CString tcode = RecordText(companyCode, "tcode");
                EntityPtr systemCode;
                IKVTCollection* system = systemCodes();  // its own failure ends the run
                try {
                    systemCode = ItemByKeyDate(system, tcode, run.checkDate);
                    if (!systemCode) _com_issue_error(E_POINTER);
                } catch (const _com_error& e) {
                    RaiseLookupFailure(e, "Failed to load system tax code '" + tcode + "'.");
                }
                addTax(companyCode, systemCode, 1);
            }
        }
        static HRESULT (IKVTEPaycheckDetail::*const kGet[kSlots])(BSTR*) = {
            &IKVTEPaycheckDetail::get_tcode1, &IKVTEPaycheckDetail::get_tcode2, &IKVTEPaycheckDetail::get_tcode3,
            &IKVTEPaycheckDetail::get_tcode4};
        static HRESULT (IKVTEPaycheckDetail::*const kPut[kSlots])(BSTR) = {
            &IKVTEPaycheckDetail::put_tcode1, &IKVTEPaycheckDetail::put_tcode2, &IKVTEPaycheckDetail::put_tcode3,
            &IKVTEPaycheckDetail::put_tcode4};
        for (int f = 0; f < kSlots; ++f) {
            CString code = LineText(line, kGet[f]);
            if (code.IsEmpty() || employeeHas(code)) continue;
            EntityPtr companyCode, systemCode;
            IKVTCollection* system = systemCodes();  // its own failure ends the run
            try {
                companyCode = ItemByKeyDate(companyTaxes, code, run.checkDate);
                systemCode = ItemByKeyDate(system, code, run.checkDate);
                if (!companyCode || !systemCode) _com_issue_error(E_POINTER);
            } catch (const _com_error&) {
                // A code the company or the system does not know is taken off the line.
                const auto put = kPut[f];  // GCC 12 bounds check misreads a call through arr[i]
                links::Check((line->*put)(_bstr_t("")));
                continue;
            }
            addTax(companyCode, systemCode, 0);
        }
    }
}

// ------------------------------------------------------------------------------ earnings

void CEPaycheck::TaxablesEarningsPass(TaxablesRun& run) {
    CollectionPtr details = GetDetailItems();
    CollectionPtr taxes = GetEmployeeTaxes();
    CollectionPtr earnings = GetCompanyEarnings();
    CollectionPtr companyTaxes = GetCompanyTaxes();
    _variant_t when(run.checkDate, VT_DATE);
    for (LONG i = 0; i < run.lineCount; ++i) {
        lines::DetailPtr line = lines::At(details, i);
        if (!lines::DetIs(line, "E") || !lines::Paid(line)) continue;
        CString ecode = lines::Code(line);
        EntityPtr earning;
        try {
            earning = ItemByKey(earnings, ecode);
        } catch (const _com_error& e) {
            RaiseLookupFailure(e, "Earning code '" + ecode + "' is associated with employee id '" + run.paycheckId +
                                      kMustExist);
        }
        if (!earning) continue;
        if (lines::RecordText(earning, column::kEarnType).Left(5) == "COVID") run.covidEarnings = true;

        for (int s = 0; s < kSlots; ++s) run.slotMoney[s] = run.slotHours[s] = 0;
        run.shareKind.assign(static_cast<size_t>(run.taxCount), -1);
        run.shareSlot.assign(static_cast<size_t>(run.taxCount), 0);
        TaxFields fields(line);
        // The line's amount and hours, read at their first use: no tax's share changes the line.
        std::optional<double> lineAmount, lineHours;
        auto amountOf = [&] { return lineAmount ? *lineAmount : *(lineAmount = lines::Amount(line)); };
        auto hoursOf = [&] { return lineHours ? *lineHours : *(lineHours = lines::Hours(line)); };
        for (LONG k = 0; k < run.taxCount; ++k) {
            TaxablesRun::Tax& t = run.TaxAtIndex(taxes, k);
            if (!run.Active(*this, t)) continue;
            IKVTETax* tax = t.tax;
            const CString tcode = run.Code(*this, t);
            LONG slot = run.Slot(*this, t);
            if (!InJurisdiction([&](auto get) { return KeptTaxFlag(tax, get); }, tcode, slot, fields))
                continue;
            LONG taxable = 0;
            try {
                taxable = EarningTaxable(earning, ecode, when.date, tcode);
            } catch (const _com_error& e) {
                RaiseLookupFailure(e, "Cannot determine if '" + lines::RecordText(earning, column::kEarnCode) +
                                          "' is taxable for tax '" + tcode + "'.");
            }
            // The COBRA premium credit counts only the COBRA earning.
            if (EndsWithCobraCredit(tcode) && lines::RecordText(earning, column::kEarnType) != "COVID Cobra") taxable = 0;
            if (!taxable) continue;

            const CString basis = run.Basis(*this, t);
            double p = PercentOfGross(run.Percent(t));
            double amount = 0, hours = 0;
            bool hoursBased = IsHoursBasis(basis);
            if (basis == "3" || (basis == "4" && RecordLong(earning, "IsHoursWorked") != 0)) {
                amount = hours = ::round(hoursOf() * p / 100, 2);
            } else if (!hoursBased) {
                amount = ::round(amountOf() * p / 100, 2);
                hours = ::round(hoursOf() * p / 100, 2);
            }
            m_Taxable[k] += amount;
            m_TaxableHours[k] += hours;
            if (run.slotted && slot >= 1 && slot <= kSlots) {
                (hoursBased ? run.slotHours : run.slotMoney)[slot - 1] += amount;
                run.shareKind[static_cast<size_t>(k)] = hoursBased ? 1 : 0;
                run.shareSlot[static_cast<size_t>(k)] = slot;
            }
        }
        if (run.slotted) ReconcileSlots(run, line);
    }
}

// The shares of one slot's taxes are rounded apart and may miss the line: the difference goes to
// one tax of the slot that took a share, the first with a figure that is not 0, else the first.
// Money shares are reconciled with the line's amount, shares of hours-based tables with its hours.
void CEPaycheck::ReconcileSlots(TaxablesRun& run, IKVTEPaycheckDetail* line) {
    const double target[2] = {lines::Amount(line), lines::Hours(line)};
    double* sums[2] = {run.slotMoney, run.slotHours};
    bool open[2][kSlots] = {};
    bool any = false;
    for (int kind = 0; kind < 2; ++kind)
        for (int s = 0; s < kSlots; ++s) {
            open[kind][s] = sums[kind][s] != 0 && std::fabs(sums[kind][s] - target[kind]) > 0.005;
            any = any || open[kind][s];
        }
    if (!any) return;
    for (int pass = 0; pass < 2; ++pass) {
        for (LONG k = 0; k < run.taxCount; ++k) {
            int kind = run.shareKind[static_cast<size_t>(k)];
            if (kind < 0) continue;
            int s = static_cast<int>(run.shareSlot[static_cast<size_t>(k)]) - 1;
            if (!open[kind][s]) continue;
            if (pass == 0 && m_Taxable[k] == 0) continue;
            m_Taxable[k] += target[kind] - sums[kind][s];
            sums[kind][s] = target[kind];
            open[kind][s] = false;
        }
    }
}

// ------------------------------------------------------------------------------ deductions

void CEPaycheck::TaxablesDeductionPass(TaxablesRun& run) {
    CollectionPtr details = GetDetailItems();
    CollectionPtr taxes = GetEmployeeTaxes();
    CollectionPtr companyTaxes = GetCompanyTaxes();
    _variant_t when(run.checkDate, VT_DATE);
    for (LONG i = 0; i < run.lineCount; ++i) {
        lines::DetailPtr line = lines::At(details, i);
        if (!lines::DetIs(line, "D") || !lines::Paid(line) || lines::Flag(line, &IKVTEPaycheckDetail::get_IsDirDep))
            continue;
        CString dcode = lines::Code(line);
        EntityPtr deduction;
        try {
            deduction = ItemByKey(GetCompanyDeductions(), dcode);
            if (!deduction) _com_issue_error(E_POINTER);
        } catch (const _com_error& e) {
            RaiseLookupFailure(e, "Deduction code '" + dcode + kDeductionMustExist);
        }
        // The line's amount and hours, read at their first use: no tax's share changes the line.
        std::optional<double> lineAmount, lineHours;
        auto amountOf = [&] { return lineAmount ? *lineAmount : *(lineAmount = lines::Amount(line)); };
        auto hoursOf = [&] { return lineHours ? *lineHours : *(lineHours = lines::Hours(line)); };
        for (LONG j = 0; j < run.taxCount; ++j) {
            TaxablesRun::Tax& entry = run.TaxAtIndex(taxes, j);
            if (!run.Active(*this, entry)) continue;
            IKVTETax* tax = entry.tax;
            const CString tcode = run.Code(*this, entry);
            if (run.Slot(*this, entry) != 0) continue;  // the slot passes take these
            LONG exempt = 0;
            try {
                exempt = DeductionExempt(deduction, dcode, when.date, tcode);
            } catch (const _com_error& e) {
                RaiseLookupFailure(e, "Failed to determine if deduction '" + lines::RecordText(deduction, column::kDedCode) +
                                          "' is exempt from tax code '" + tcode + "'.");
            }
            if (!exempt) continue;
            const CString basis = run.Basis(*this, entry);
            double x = basis == "3" ? hoursOf() : basis == "4" ? 0.0 : amountOf();
            double p = run.Percent(entry);
            if (p >= 0.01 && p <= 99.99) x = ::round(x * p / 100, 2);
            if (!run.covidEarnings) {
                m_Taxable[j] -= x;
                continue;
            }
            // With COVID leave pay on the check the employer's Social Security keeps the leave
            // pay's share of the deduction, and no figure crosses zero.
            if (codes::IsEmployerSocialSecurity(KeptFicaFamilyCode(tax).GetString()))
                x -= x * GetCovidLeaveShare(tax);
            double t = m_Taxable[j];
            double n = t - x;
            if (t == 0 || (t > 0 && n < 0) || (t < 0 && n > 0)) n = 0;
            m_Taxable[j] = n;
        }
        if (run.slotted) DeductionSlotPasses(run, line);
    }
}

// A slotted tax takes a deduction one tax per slot: of the taxes in force that the deduction is
// exempt from, the one with the largest figure (the first on equal figures) loses the line's
// amount. All four slots are served, so a local tax of slot 4 is lowered like the others.
void CEPaycheck::DeductionSlotPasses(TaxablesRun& run, IKVTEPaycheckDetail* line) {
    CollectionPtr taxes = GetEmployeeTaxes();
    CollectionPtr companyTaxes = GetCompanyTaxes();
    _variant_t when(run.checkDate, VT_DATE);
    CString dcode = lines::Code(line);
    // The run's taxes are all in the copy by now: counted once for the line's slots.
    const LONG taxCount = CountOf(taxes);
    for (LONG s = 1; s <= kSlots; ++s) {
        LONG chosen = -1;
        double magnitude = 0.0;
        for (LONG j = 0; j < taxCount; ++j) {
            TaxablesRun::Tax& entry = run.TaxAtIndex(taxes, j);
            if (!run.Active(*this, entry)) continue;
            const CString tcode = run.Code(*this, entry);
            if (run.Slot(*this, entry) != s) continue;
            EntityPtr deduction;
            try {
                deduction = ItemByKey(GetCompanyDeductions(), dcode);
                if (!deduction) _com_issue_error(E_POINTER);
            } catch (const _com_error& e) {
                RaiseLookupFailure(e, "Deduction code '" + dcode + kDeductionMustExist);
            }
            LONG exempt = 0;
            try {
                exempt = DeductionExempt(deduction, dcode, when.date, tcode);
            } catch (const _com_error& e) {
                RaiseLookupFailure(e, "Failed to determine if deduction '" + lines::RecordText(deduction, column::kDedCode) +
                                          "' is exempt from tax code '" + tcode + "'.");
            }
            if (exempt && j < m_Taxable.GetSize() && std::fabs(m_Taxable[j]) > magnitude) {
                chosen = j;
                magnitude = std::fabs(m_Taxable[j]);
            }
        }
        if (chosen >= 0) m_Taxable[chosen] -= lines::Amount(line);
    }
}
