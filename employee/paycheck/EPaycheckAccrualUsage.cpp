// Stage 2, accrual usage: leave taken on this paycheck beyond the year's usage maximum or beyond
// the balance plus the negative balance allowed becomes unpaid time, through the company's
// paycheck extension. No accrual balance is changed here.
#include <limits>
#include <mutex>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckStageKit.h"
#include "outside/kvtmisc/errors.h"
#include "platform/com/objbase.h"

using namespace vosk::paycheck::stages;

namespace {

// The paycheck extension keeps nothing between calls: every answer comes from the paycheck it is
// handed. So one object serves every paycheck of the process (it is free-threaded), made on the
// first paycheck that asks for it rather than on each one (activating it by its ProgID costs
// about as much as a small stage). It is never released: it lives until the process ends, as its
// server stays loaded, and no destructor at exit reaches into a server already unloaded.
HRESULT KeptExtension(IUnknown** out) {
    // The mutex is held through the activation as well, so two paychecks asking first at the same
    // moment cannot each create an object.
    static std::mutex lock;
    static IUnknown* kept = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    // Only a fully started object is stored. After a failure this stays null and the next call
    // tries the whole activation again.
    if (!kept) {
        static const char16_t kProgId[] = u"VuvEvevaderiz.EPaycheckExtension";
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
        IUnknown* made = nullptr;
        if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&made));
        if (SUCCEEDED(hr)) hr = OleRun(made);
        // When the ProgID lookup or the creation failed there is nothing to release; when OleRun
        // failed, the new object still holds the reference released here.
        if (FAILED(hr)) {
            if (made) made->Release();
            return hr;
        }
        kept = made;
    }
    // The process-wide pointer keeps its own reference, and each caller gets one more that it must
    // release.
    kept->AddRef();
    *out = kept;
    return S_OK;
}

}  // namespace

// Caches the shared extension on this paycheck and throws _com_error when it cannot be had. A
// failure leaves the member empty, so a later call asks again.
_com_ptr_t<IUnknown> CEPaycheck::GetPaycheckExtension() {
    if (!m_pPaycheckExtension) {
        IUnknown* made = nullptr;
        HRESULT hr = KeptExtension(&made);
        if (FAILED(hr)) {
            Error(hr, "Failed to create EPaycheck C# COM extension object.", nullptr);
            _com_issue_error(hr);
        }
        // False adopts the reference KeptExtension already added; a second AddRef here would never
        // be balanced.
        m_pPaycheckExtension = _com_ptr_t<IUnknown>(made, false);
    }
    return m_pPaycheckExtension;
}

// Gathers the figures the two checks in EvaluateAccrualUsage compare against. Nothing is caught
// here, so a failed read ends the whole stage, not just this accrual.
CEPaycheck::AccrualLimits CEPaycheck::ReadAccrualLimits(IKVTEntity* accrual, IKVTEntity* code, DATE usageDate) {
    // These figures come from the accrual engine: an accrual record that does not answer them
    // fails the stage with the engine's own error rather than adjusting by a guess.
    AccrualLimits limits;
    bool banking = MemberLong(code, "banking") == 1;
    limits.availableHours = FieldNumber(accrual, "availableHours");
    limits.availableDollars = FieldNumber(accrual, "availableDollars");
    // Banked time counts as available only for codes that bank: 30 hours available and 8 banked
    // give a balance of 38.
    if (banking) {
        limits.availableHours += MemberDouble(accrual, "BankedAvailableHours");
        limits.availableDollars += MemberDouble(accrual, "BankedAvailableDollars");
    }
    limits.usable = links::AsDouble(links::LateCall(accrual, "Usable", {_variant_t(usageDate, VT_DATE)}));
    EntityPtr chart = links::AsEntity(links::LateCall(accrual, "CAccrChart", {_variant_t(usageDate, VT_DATE)}));
    // The chart is optional. The flag lets the caller tell a missing chart, which allows no
    // negative balance, from one that states a maximum.
    limits.hasChart = static_cast<bool>(chart);
    if (chart) limits.chartMaxNegative = MemberDouble(chart, "MaxNegativeBalance");
    limits.allowNegativeOverride = static_cast<LONG>(FieldNumber(accrual, "allowNegativeOverride"));
    limits.maxNegativeOverride = FieldNumber(accrual, "maxNegativeAllowedOverride");
    return limits;
}

// Walks the employee's accruals in force on the check date, splits the usage of each into paid and
// unpaid, and hands any unpaid part to the extension. Errors leave as an HRESULT after being
// reported to the progress sink.
HRESULT CEPaycheck::EvaluateAccrualUsage() {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    // Progress messages are a courtesy: a sink that fails must not stop the stage or replace the
    // error being reported.
    auto quiet = [&](HRESULT (IKVTProgress::*member)(BSTR), const CString& text) {
        try {
            Say(sink, member, text);
        } catch (const _com_error&) {
        }
    };
    // Holds the paycheck for the whole method, since the raw pointer below is used up to the last
    // accrual.
    PaycheckPtr self = GetPaycheckPtr();
    IKVTEPaycheck* pay = self.GetInterfacePtr();
    try {
        if (Read(pay, &IKVTEPaycheck::get_accrualsBlocked) == 1) return S_OK;
        CollectionPtr accruals;
        // Accruals that cannot be read only produce a warning and the stage succeeds, unlike
        // failures further down, which fail it.
        try {
            accruals = EmployeeCollection("Accruals");
            if (Count(accruals) == 0) return S_OK;
        } catch (const _com_error&) {
            quiet(&IKVTProgress::AddWarning, "Failed to get Employee Accruals");
            return S_OK;
        }
        CollectionPtr codes = links::AsCollection(links::LateCall(GetCompany(), "AccrualCodes"));
        if (!codes) _com_issue_error(E_POINTER);
        DATE checkDate = GetCheckDate();
        for (LONG i = 0; i < Count(accruals); ++i) {
            EntityPtr accrual = ItemAt(accruals, i);
            DATE start = FieldNumber(accrual, "startDate"), end = FieldNumber(accrual, "endDate");
            // Both ends are inclusive: an accrual starting or ending exactly on the check date
            // still applies.
            if (!(start <= checkDate && end >= checkDate)) continue;
            CString bcode = FieldText(accrual, "bcode");
            EntityPtr code;
            // A code absent from the company's collection is fetched from the company as a single
            // entity before the stage gives up.
            try {
                code = ItemKey(codes, bcode);
            } catch (const _com_error&) {
                IDispatch* raw = nullptr;
                links::Check(GetCompany()->GetEntity(Bstr("VoskCompany.CAccr"), Bstr(bcode), 0, &raw));
                code = links::AsEntity(_variant_t(raw, false));
                if (!code) _com_issue_error(E_POINTER);
            }
            CString unpaidCode = MemberText(code, "unpaidEarnCode");
            // Only codes that name an unpaid earning and ask for adjustment take part; the action
            // is compared without regard to case.
            if (unpaidCode.IsEmpty() || MemberText(code, "usageAction").CompareNoCase("Adjust") != 0) continue;
            CString usageCode = MemberText(code, "usageCode");
            if (usageCode.IsEmpty()) continue;
            quiet(&IKVTProgress::UpdateInfo, "Pre Checking balance/usage");

            bool dollars = MemberLong(code, "dollars") != 0;
            // A code counts either hours or dollars. The other pair stays 0 throughout, so the
            // sums below can treat both alike.
            double paidHours = 0, paidDollars = 0, unpaidHours = 0, unpaidDollars = 0;
            if (!dollars)
                links::Check(pay->get_CodeHours(Bstr(usageCode), &paidHours));
            else
                links::Check(pay->get_CodeAmount(Bstr(usageCode), &paidDollars));
            // Leaving before the limits are read means an accrual with no usage on this paycheck
            // cannot fail the stage through the accrual engine.
            if (paidHours == 0 && paidDollars == 0) continue;

            // The limits are asked as of this date; any basis other than the two period ends keeps
            // the check date.
            DATE usageDate = checkDate;
            CString basis = MemberText(code, "usageDateBasis");
            if (basis == "PeriodEnd") usageDate = Read(pay, &IKVTEPaycheck::get_endDate);
            else if (basis == "PeriodBegin") usageDate = Read(pay, &IKVTEPaycheck::get_beginDate);
            AccrualLimits limits = ReadAccrualLimits(accrual, code, usageDate);

            CString description;
            double use = dollars ? paidDollars : paidHours;
            // First check, the year's maximum: 50 hours taken with 40 usable leaves 40 paid and 10
            // unpaid.
            if (use > limits.usable) (dollars ? unpaidDollars : unpaidHours) = use - limits.usable;
            paidHours -= unpaidHours;
            paidDollars -= unpaidDollars;
            if (unpaidHours != 0 || unpaidDollars != 0) {
                CString text;
                // These are the figures after the first cut; the negative balance check below may
                // still move more to unpaid.
                text.Format(
                    "Annual Max Usage Adjustment being applied to %s, some hours/dollars will be converted to unpaid "
                    "(%s).\nPaid Hours: %2f\tPaid Dollars: %2f\nUnpaid Hours: %2f\tUnpaid Dollars: %2f",
                    static_cast<const char*>(usageCode.Mid(1)), static_cast<const char*>(unpaidCode), paidHours,
                    paidDollars, unpaidHours, unpaidDollars);
                quiet(&IKVTProgress::AddWarning, text);
                description = "Usage Adj";
            }

            // An override of 1 uses the accrual's own maximum, where 0 means no check at all. An
            // override of 0 uses the chart's, where 0 still means a check with no allowance. With
            // any other value the balance is not checked.
            bool negativeRule = false;
            double allowance = 0;
            if (MemberLong(code, "negativeBalance") == 1) {
                if (limits.allowNegativeOverride == 1) {
                    allowance = limits.maxNegativeOverride;
                    negativeRule = allowance != 0;
                } else if (limits.allowNegativeOverride == 0) {
                    allowance = limits.hasChart ? limits.chartMaxNegative : 0;
                    negativeRule = true;
                }
            }
            if (negativeRule) {
                double paid = dollars ? paidDollars : paidHours;
                double balance = dollars ? limits.availableDollars : limits.availableHours;
                // Second check, on what the first left paid. Continuing with 40 paid, a balance of
                // 30 and an allowance of 4: the excess is 40 - 34 = 6, giving 34 paid and 16
                // unpaid.
                if (balance - paid < 0 && balance + allowance - paid < 0) {
                    double excess = paid - (balance + allowance);
                    if (dollars) {
                        paidDollars -= excess;
                        unpaidDollars += excess;
                    } else {
                        paidHours -= excess;
                        unpaidHours += excess;
                    }
                    CString text;
                    text.Format("Employee usage of %s exceeds negative value by %2f, adjusting paid and unpaid time.",
                                static_cast<const char*>(bcode), excess);
                    quiet(&IKVTProgress::AddWarning, text);
                    // Replaces "Usage Adj" when both checks cut, so the single call below carries
                    // the total under this description.
                    description = "Negative Adj";
                }
            }

            if (unpaidHours != 0 || unpaidDollars != 0) {
                // Runs before the extension is called and outside the inner try, so a _com_error
                // from it is reported only by the outer handler.
                ValidateDetCode("E", unpaidCode, TRUE);
                try {
                    // A method without a result: invoked as a method only.
                    _com_ptr_t<IDispatch> extension = vosk::paycheck::QueryAs<IDispatch>(GetPaycheckExtension(), IID_IDispatch);
                    if (!extension) _com_issue_error(E_NOINTERFACE);
                    OLECHAR name[] = u"AdjustAccrualUsage";
                    LPOLESTR names[] = {name};
                    DISPID id = 0;
                    links::Check(extension->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
                    _variant_t args[] = {_variant_t(static_cast<IDispatch*>(pay)), _variant_t(Bstr(usageCode)),
                                         _variant_t(unpaidHours), _variant_t(unpaidDollars),
                                         _variant_t(static_cast<short>(dollars ? 1 : 0)), _variant_t(Bstr(unpaidCode)),
                                         _variant_t(Bstr(description))};
                    _variant_t result;
                    links::Check(links::LateInvoke(extension, id, DISPATCH_METHOD, args, 7, &result));
                } catch (const _com_error& e) {
                    // Names the step that failed, then rethrows: the outer handler ends the stage,
                    // later accruals are not looked at, and adjustments already made for earlier
                    // ones are not undone here.
                    quiet(&IKVTProgress::AddError, "Failed to decrement code");
                    quiet(&IKVTProgress::AddError, GetErrorStringFromException(e));
                    throw;
                }
            }
        }
        return S_OK;
    } catch (const _com_error& e) {
        ReportFailure(sink, "Caught Exception - Will Report", e);
        // A _com_error can carry a success code such as S_FALSE; E_FAIL replaces it so the caller
        // still sees a failure.
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        // MFC throws this exception by pointer, so the handler has to delete it.
        e->Delete();
        quiet(&IKVTProgress::AddError, "Caught Exception: CMemoryException ");
        return E_OUTOFMEMORY;
    }
}
