// The paycheck script host's accessors: the held paycheck's transactions, check-level values and
// totals. Each makes the common checks first (a held paycheck, the out pointer, the transaction
// index) and catches nothing by exception: every call answers an HRESULT.
#include <string>

#include "employee/payscript/CPayScript.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/com/bstr.h"

namespace {

template <class I>
struct Ptr {
    I* p = nullptr;
    Ptr() = default;
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    ~Ptr() {
        if (p) p->Release();
    }
    I** operator&() { return &p; }
    I* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

struct Bstr {
    BSTR b = nullptr;
    explicit Bstr(const char16_t* text) : b(vosk::AllocBstr(text)) {}
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b); }
    BSTR* operator&() { return &b; }
    std::u16string_view view() const { return vosk::BstrView(b); }
};

template <class I, class From>
HRESULT As(From* from, I** out) {
    *out = nullptr;
    if (!from) return E_FAIL;
    return from->QueryInterface(vosk_iid_traits<I>::iid, reinterpret_cast<void**>(out));
}

}  // namespace

// ------------------------------------------------------------------------------ checks

HRESULT CCPayScript::Check(const void* out) const {
    if (!HeldPaycheck()) return E_FAIL;
    if (!out) return E_POINTER;
    return S_OK;
}

HRESULT CCPayScript::CheckIndex(LONG nIndex, const void* out) const {
    HRESULT hr = Check(out);
    if (FAILED(hr)) return hr;
    Ptr<IKVTCollection> details;
    LONG count = 0;
    if (FAILED(HeldPaycheck()->get_Details(&details)) || !details || FAILED(details->get_Count(&count)))
        return E_FAIL;
    // A negative index names no detail either.
    if (nIndex < 0 || nIndex >= count) return E_INVALIDARG;
    return S_OK;
}

HRESULT CCPayScript::Detail(LONG nIndex, IKVTEPaycheckDetail** ppDetail) const {
    *ppDetail = nullptr;
    Ptr<IKVTCollection> details;
    HRESULT hr = HeldPaycheck()->get_Details(&details);
    if (FAILED(hr)) return hr;
    if (!details) return E_FAIL;
    Ptr<IKVTEntity> item;
    hr = details->get_ItemByIx(nIndex, &item);
    if (FAILED(hr)) return hr;
    return As(item.p, ppDetail);
}

// ------------------------------------------------------------------------------ transactions

HRESULT CCPayScript::ReportFailure(HRESULT hr) {
    // The failing call's description becomes this class's error, so the script's runtime error and
    // the caller's error information both carry it.
    std::u16string text;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR desc = nullptr;
        if (SUCCEEDED(info->GetDescription(&desc)) && desc) text = std::u16string(vosk::BstrView(desc));
        SysFreeString(desc);
        info->Release();
    }
    if (text.empty()) text = u"The call to AddTransaction failed.";
    AtlReportError(CLSID_CPayScript, text.c_str(), IID_ICPayScript, hr);
    return hr;
}

HRESULT CCPayScript::AddTransaction(BSTR bstrDET, BSTR bstrDETCode, double dHours, double dAmount, LONG* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    hr = HeldPaycheck()->AddTransaction(bstrDET, bstrDETCode, dHours, dAmount, pVal);
    return FAILED(hr) ? ReportFailure(hr) : S_OK;
}

HRESULT CCPayScript::AddOne(BSTR det, BSTR detCode, double hours, double amount, IKVTEPaycheckDetail** ppDetail) {
    LONG index = 0;
    HRESULT hr = HeldPaycheck()->AddTransaction(det, detCode, hours, amount, &index);
    if (FAILED(hr)) return hr;
    return Detail(index, ppDetail);
}

HRESULT CCPayScript::AddAllocatedTransaction(BSTR bstrDET, BSTR bstrDETCode, double dHours, double dAmount,
                                             BSTR bstrComment, BSTR bstrAgency, LONG* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    if (dHours == 0 && dAmount == 0) return S_OK;
    IKVTEPaycheck* paycheck = HeldPaycheck();

    Ptr<IKVTEntity> parent;
    Ptr<IKVTEmployee> employee;
    Ptr<IKVTCollection> allocations;
    DATE checkDate = 0;
    LONG count = 0;
    hr = paycheck->get_Parent(&parent);
    if (SUCCEEDED(hr)) hr = As(parent.p, &employee);
    if (SUCCEEDED(hr)) hr = employee->get_LaborAllocations(&allocations);
    if (SUCCEEDED(hr) && !allocations) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = paycheck->get_checkDate(&checkDate);
    if (SUCCEEDED(hr)) hr = allocations->get_Count(&count);
    if (FAILED(hr)) return ReportFailure(hr);

    // Fills a new detail's cost centres and job from a record (an allocation or the employee), then
    // the comment and agency of the call.
    auto fill = [&](IKVTEPaycheckDetail* detail, auto* from) -> HRESULT {
        Bstr cc[5], job;
        HRESULT r = from->get_cc1(&cc[0]);
        if (SUCCEEDED(r)) r = from->get_cc2(&cc[1]);
        if (SUCCEEDED(r)) r = from->get_cc3(&cc[2]);
        if (SUCCEEDED(r)) r = from->get_cc4(&cc[3]);
        if (SUCCEEDED(r)) r = from->get_cc5(&cc[4]);
        if (SUCCEEDED(r)) r = from->get_jobCode(&job);
        if (SUCCEEDED(r)) r = detail->put_cc1(cc[0].b);
        if (SUCCEEDED(r)) r = detail->put_cc2(cc[1].b);
        if (SUCCEEDED(r)) r = detail->put_cc3(cc[2].b);
        if (SUCCEEDED(r)) r = detail->put_cc4(cc[3].b);
        if (SUCCEEDED(r)) r = detail->put_cc5(cc[4].b);
        if (SUCCEEDED(r)) r = detail->put_jobCode(job.b);
        Bstr empty(u"");
        if (SUCCEEDED(r)) r = detail->put_Comment(bstrComment ? bstrComment : empty.b);
        if (SUCCEEDED(r)) r = detail->put_agency(bstrAgency ? bstrAgency : empty.b);
        return r;
    };

    for (LONG i = 0; i < count; ++i) {
        Ptr<IKVTEntity> item;
        Ptr<IKVTEDept> allocation;
        LONG active = 0;
        double percentage = 0;
        hr = allocations->get_ItemByIx(i, &item);
        if (SUCCEEDED(hr)) hr = As(item.p, &allocation);
        if (SUCCEEDED(hr)) hr = allocation->get_IsActive(checkDate, &active);
        if (FAILED(hr)) return ReportFailure(hr);
        if (!active) continue;
        hr = allocation->get_percentage(&percentage);
        // The shares are not rounded here: the paycheck rounds what it adds.
        Ptr<IKVTEPaycheckDetail> detail;
        if (SUCCEEDED(hr))
            hr = AddOne(bstrDET, bstrDETCode, dHours * percentage / 100, dAmount * percentage / 100, &detail);
        if (SUCCEEDED(hr)) hr = fill(detail.p, allocation.p);
        if (FAILED(hr)) return ReportFailure(hr);
        ++*pVal;
    }
    if (*pVal == 0) {
        Ptr<IKVTEPaycheckDetail> detail;
        hr = AddOne(bstrDET, bstrDETCode, dHours, dAmount, &detail);
        if (SUCCEEDED(hr)) hr = fill(detail.p, employee.p);
        if (FAILED(hr)) return ReportFailure(hr);
        *pVal = 1;
    }
    return S_OK;
}

HRESULT CCPayScript::GetTransactionCount(LONG* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    Ptr<IKVTCollection> details;
    hr = HeldPaycheck()->get_Details(&details);
    if (FAILED(hr)) return hr;
    return details ? details->get_Count(pVal) : E_FAIL;
}

HRESULT CCPayScript::ReadDetailV(LONG nIndex, const char16_t* field, VARIANT* pVal, bool callFailureIsFail) {
    HRESULT hr = CheckIndex(nIndex, pVal);
    if (FAILED(hr)) return hr;
    VariantInit(pVal);
    Ptr<IKVTEPaycheckDetail> detail;
    hr = Detail(nIndex, &detail);
    if (FAILED(hr)) return callFailureIsFail ? E_FAIL : hr;
    Bstr name(field);
    return detail->get_FieldV(name.b, pVal);
}

HRESULT CCPayScript::ReadDetailDouble(LONG nIndex, const char16_t* field, double* pVal) {
    HRESULT hr = CheckIndex(nIndex, pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    Ptr<IKVTEPaycheckDetail> detail;
    if (FAILED(Detail(nIndex, &detail))) return E_FAIL;
    Bstr name(field);
    return detail->get_FieldDouble(name.b, pVal);
}

HRESULT CCPayScript::ReadDetailDate(LONG nIndex, const char16_t* field, DATE* pVal) {
    HRESULT hr = CheckIndex(nIndex, pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    Ptr<IKVTEPaycheckDetail> detail;
    hr = Detail(nIndex, &detail);
    if (FAILED(hr)) return hr;
    Bstr name(field);
    return detail->get_FieldDate(name.b, pVal);
}

// Setters have no out pointer: the index check alone, then one typed property of the detail.
#define VOSK_DETAIL_SETTER(Name, Type, property)                         \
    HRESULT CCPayScript::Set##Name(LONG nIndex, Type newVal) {            \
        static const int kNoOut = 0;                                      \
        HRESULT hr = CheckIndex(nIndex, &kNoOut);                         \
        if (FAILED(hr)) return hr;                                        \
        Ptr<IKVTEPaycheckDetail> detail;                                  \
        hr = Detail(nIndex, &detail);                                     \
        if (FAILED(hr)) return hr;                                        \
        return detail->put_##property(newVal);                            \
    }
#define VOSK_DETAIL_TEXT(Name, property, field)                                                     \
    HRESULT CCPayScript::Get##Name(LONG nIndex, VARIANT* pVal) { return ReadDetailV(nIndex, field, pVal, true); } \
    VOSK_DETAIL_SETTER(Name, BSTR, property)

VOSK_DETAIL_TEXT(Det, det, u"det")
VOSK_DETAIL_TEXT(DetCode, detCode, u"detCode")
VOSK_DETAIL_TEXT(RateCode, rateCode, u"rateCode")
VOSK_DETAIL_TEXT(TCode1, tcode1, u"tcode1")
VOSK_DETAIL_TEXT(TCode2, tcode2, u"tcode2")
VOSK_DETAIL_TEXT(TCode3, tcode3, u"tcode3")
VOSK_DETAIL_TEXT(TCode4, tcode4, u"tcode4")
VOSK_DETAIL_TEXT(Account, account, u"account")
VOSK_DETAIL_TEXT(CC1, cc1, u"cc1")
VOSK_DETAIL_TEXT(CC2, cc2, u"cc2")
VOSK_DETAIL_TEXT(CC3, cc3, u"cc3")
VOSK_DETAIL_TEXT(CC4, cc4, u"cc4")
VOSK_DETAIL_TEXT(CC5, cc5, u"cc5")
VOSK_DETAIL_TEXT(Comment, Comment, u"comment")
VOSK_DETAIL_TEXT(DirDepTransit, dirDepTransit, u"dirDepTransit")
VOSK_DETAIL_TEXT(JobCode, jobCode, u"jobCode")
VOSK_DETAIL_TEXT(Shift, shift, u"shift")
VOSK_DETAIL_TEXT(Wcc, wcc, u"wcc")
VOSK_DETAIL_SETTER(Hours, double, hours)
VOSK_DETAIL_SETTER(Rate, double, rate)
VOSK_DETAIL_SETTER(BeginDate, DATE, beginDate)
VOSK_DETAIL_SETTER(EndDate, DATE, endDate)
#undef VOSK_DETAIL_TEXT

HRESULT CCPayScript::GetHours(LONG nIndex, double* pVal) { return ReadDetailDouble(nIndex, u"hours", pVal); }
HRESULT CCPayScript::GetRate(LONG nIndex, double* pVal) { return ReadDetailDouble(nIndex, u"rate", pVal); }
HRESULT CCPayScript::GetAmount(LONG nIndex, double* pVal) { return ReadDetailDouble(nIndex, u"amount", pVal); }
HRESULT CCPayScript::GetBeginDate(LONG nIndex, DATE* pVal) { return ReadDetailDate(nIndex, u"beginDate", pVal); }
HRESULT CCPayScript::GetEndDate(LONG nIndex, DATE* pVal) { return ReadDetailDate(nIndex, u"endDate", pVal); }
HRESULT CCPayScript::GetSubTrans(LONG nIndex, VARIANT* pVal) { return ReadDetailV(nIndex, u"subTrans", pVal, false); }

// The amount is money: it is stored to the cent by the system's one rounding rule.
HRESULT CCPayScript::SetAmount(LONG nIndex, double newVal) {
    static const int kNoOut = 0;
    HRESULT hr = CheckIndex(nIndex, &kNoOut);
    if (FAILED(hr)) return hr;
    Ptr<IKVTEPaycheckDetail> detail;
    hr = Detail(nIndex, &detail);
    if (FAILED(hr)) return hr;
    return detail->put_amount(round(newVal, 2));
}

HRESULT CCPayScript::GetIsTimeImport(LONG nIndex, LONG* pVal) {
    HRESULT hr = CheckIndex(nIndex, pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    Ptr<IKVTEPaycheckDetail> detail;
    if (FAILED(Detail(nIndex, &detail)) || FAILED(detail->get_IsTimeImportData(pVal))) return E_FAIL;
    return S_OK;
}
#undef VOSK_DETAIL_SETTER

// ------------------------------------------------------------------------------ check-level values

HRESULT CCPayScript::ReadCheckV(const char16_t* field, VARIANT* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    VariantInit(pVal);
    Bstr name(field);
    return HeldPaycheck()->get_FieldV(name.b, pVal);
}

HRESULT CCPayScript::GetBatch(VARIANT* pVal) { return ReadCheckV(u"batch", pVal); }
HRESULT CCPayScript::GetTransactionNumber(VARIANT* pVal) { return ReadCheckV(u"Trans", pVal); }
HRESULT CCPayScript::GetCheckAttributes(VARIANT* pVal) { return ReadCheckV(u"checkAttributes", pVal); }
HRESULT CCPayScript::GetCheckstubMemo(VARIANT* pVal) { return ReadCheckV(u"checkstubMemo", pVal); }
HRESULT CCPayScript::GetCheckUserMemo(VARIANT* pVal) { return ReadCheckV(u"userMemo", pVal); }
HRESULT CCPayScript::GetCheckDedBlocks(VARIANT* pVal) { return ReadCheckV(u"dedBlocks", pVal); }
HRESULT CCPayScript::GetCheckEarnBlocks(VARIANT* pVal) { return ReadCheckV(u"earnBlocks", pVal); }
HRESULT CCPayScript::GetCheckTaxFrequency(VARIANT* pVal) { return ReadCheckV(u"taxFrequency", pVal); }

#define VOSK_CHECK_FIELD(Name, Type, Access, field)        \
    HRESULT CCPayScript::Name(Type* pVal) {                  \
        HRESULT hr = Check(pVal);                            \
        if (FAILED(hr)) return hr;                           \
        *pVal = 0;                                           \
        Bstr name(field);                                    \
        return HeldPaycheck()->get_##Access(name.b, pVal);   \
    }
VOSK_CHECK_FIELD(GetCheckBeginDate, DATE, FieldDate, u"beginDate")
VOSK_CHECK_FIELD(GetCheckDate, DATE, FieldDate, u"checkDate")
VOSK_CHECK_FIELD(GetCheckEndDate, DATE, FieldDate, u"endDate")
VOSK_CHECK_FIELD(GetCheckDedMultiplier, LONG, FieldLong, u"deductionMultiplier")
#undef VOSK_CHECK_FIELD

// Typed properties of the held paycheck; a failing property is the answer (nothing is thrown).
#define VOSK_CHECK_PROPERTY(Name, property)              \
    HRESULT CCPayScript::Name(LONG* pVal) {                \
        HRESULT hr = Check(pVal);                          \
        if (FAILED(hr)) return hr;                         \
        *pVal = 0;                                         \
        return HeldPaycheck()->get_##property(pVal);       \
    }
VOSK_CHECK_PROPERTY(GetCalcOrder, calcOrder)
VOSK_CHECK_PROPERTY(GetCheckAutoPayFlag, autoPay)
VOSK_CHECK_PROPERTY(GetCheckAccrualsBlockedFlag, accrualsBlocked)
VOSK_CHECK_PROPERTY(GetCheckDirDepBlockedFlag, dirDepBlocked)
VOSK_CHECK_PROPERTY(GetCheckDistributionsBlockedFlag, distributionsBlocked)
VOSK_CHECK_PROPERTY(GetCheckSpecialFlag, specialCheck)
VOSK_CHECK_PROPERTY(IsCheckCalculator, IsManualCheckWizard)
VOSK_CHECK_PROPERTY(IsProcessing, IsProcessing)
#undef VOSK_CHECK_PROPERTY

HRESULT CCPayScript::IsPayEntry(LONG* pVal) {
    HRESULT hr = IsProcessing(pVal);
    if (FAILED(hr)) return hr;
    *pVal = *pVal == 0 ? 1 : 0;
    return S_OK;
}

// The getter reads the scope of the check attributes; the setter writes the stored flag.
HRESULT CCPayScript::GetCheckUseOverrideOptions(LONG* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    Bstr scope;
    hr = HeldPaycheck()->get_CheckAttributeScope(&scope);
    if (FAILED(hr)) return hr;
    *pVal = scope.view() != u"C" ? 1 : 0;
    return S_OK;
}

#define VOSK_CHECK_TOTAL(Name, property)                 \
    HRESULT CCPayScript::Name(double* pVal) {              \
        HRESULT hr = Check(pVal);                          \
        if (FAILED(hr)) return hr;                         \
        *pVal = 0;                                         \
        return HeldPaycheck()->get_##property(pVal);       \
    }
VOSK_CHECK_TOTAL(GetGross, TotalPay)
VOSK_CHECK_TOTAL(GetTaxes, TotalTaxes)
VOSK_CHECK_TOTAL(GetDeductions, TotalDeductions)
#undef VOSK_CHECK_TOTAL

#define VOSK_CHECK_SUM(Name, property)                     \
    HRESULT CCPayScript::Name(BSTR key, double* pVal) {      \
        HRESULT hr = Check(pVal);                            \
        if (FAILED(hr)) return hr;                           \
        *pVal = 0;                                           \
        return HeldPaycheck()->get_##property(key, pVal);    \
    }
VOSK_CHECK_SUM(GetTotalHours, CodeHours)
VOSK_CHECK_SUM(GetTotalAmount, CodeAmount)
VOSK_CHECK_SUM(GetEarnTypeHours, EarnTypeHours)
VOSK_CHECK_SUM(GetEarnTypeAmount, EarnTypeAmount)
VOSK_CHECK_SUM(GetDedTypeHours, DedTypeHours)
VOSK_CHECK_SUM(GetDedTypeAmount, DedTypeAmount)
#undef VOSK_CHECK_SUM

#define VOSK_CHECK_SETTER(Name, Type, property)           \
    HRESULT CCPayScript::Name(Type v) {                     \
        IKVTEPaycheck* paycheck = HeldPaycheck();           \
        if (!paycheck) return E_FAIL;                       \
        return paycheck->put_##property(v);                 \
    }
VOSK_CHECK_SETTER(SetCheckAttributes, BSTR, CheckAttributes)
VOSK_CHECK_SETTER(SetCheckBeginDate, DATE, beginDate)
VOSK_CHECK_SETTER(SetCheckDate, DATE, checkDate)
VOSK_CHECK_SETTER(SetCheckEndDate, DATE, endDate)
VOSK_CHECK_SETTER(SetCheckstubMemo, BSTR, checkstubMemo)
VOSK_CHECK_SETTER(SetCheckUserMemo, BSTR, userMemo)
VOSK_CHECK_SETTER(SetCheckDedBlocks, BSTR, dedBlocks)
VOSK_CHECK_SETTER(SetCheckEarnBlocks, BSTR, earnBlocks)
VOSK_CHECK_SETTER(SetCheckTaxFrequency, BSTR, taxFrequency)
VOSK_CHECK_SETTER(SetCheckDedMultiplier, LONG, deductionMultiplier)
VOSK_CHECK_SETTER(SetCheckAutoPayFlag, LONG, autoPay)
VOSK_CHECK_SETTER(SetCheckAccrualsBlockedFlag, LONG, accrualsBlocked)
VOSK_CHECK_SETTER(SetCheckDirDepBlockedFlag, LONG, dirDepBlocked)
VOSK_CHECK_SETTER(SetCheckDistributionsBlockedFlag, LONG, distributionsBlocked)
VOSK_CHECK_SETTER(SetCheckSpecialFlag, LONG, specialCheck)
VOSK_CHECK_SETTER(SetCheckUseOverrideOptions, LONG, useOverrideOptions)
#undef VOSK_CHECK_SETTER

// ------------------------------------------------------------------------------ batch totals

HRESULT CCPayScript::BatchTotal(BSTR bstrBatch, BSTR bstrDET, BSTR bstrDETCode, bool hours, double* pVal) {
    HRESULT hr = Check(pVal);
    if (FAILED(hr)) return hr;
    *pVal = 0;
    IKVTEPaycheck* held = HeldPaycheck();
    Ptr<IKVTEntity> parent;
    Ptr<IKVTEmployee> employee;
    Bstr calendarId;
    Ptr<IKVTCollection> paychecks;
    LONG count = 0;
    hr = held->get_Parent(&parent);
    if (SUCCEEDED(hr)) hr = As(parent.p, &employee);
    if (SUCCEEDED(hr)) hr = held->get_calendarId(&calendarId);
    if (SUCCEEDED(hr)) hr = employee->get_PayEntryBatch(calendarId.b, bstrBatch, &paychecks);
    if (SUCCEEDED(hr) && !paychecks) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = paychecks->get_Count(&count);
    if (FAILED(hr)) return E_FAIL;
    std::u16string_view det = vosk::BstrView(bstrDET), code = vosk::BstrView(bstrDETCode);
    double total = 0;
    for (LONG i = 0; i < count; ++i) {
        Ptr<IKVTEntity> item;
        Ptr<IKVTEPaycheck> paycheck;
        Ptr<IKVTCollection> details;
        LONG lines = 0;
        if (FAILED(paychecks->get_ItemByIx(i, &item)) || FAILED(As(item.p, &paycheck)) ||
            FAILED(paycheck->get_Details(&details)) || !details || FAILED(details->get_Count(&lines)))
            return E_FAIL;
        for (LONG j = 0; j < lines; ++j) {
            Ptr<IKVTEntity> lineItem;
            Ptr<IKVTEPaycheckDetail> line;
            LONG dropped = 0;
            Bstr lineDet, lineCode;
            double value = 0;
            if (FAILED(details->get_ItemByIx(j, &lineItem)) || FAILED(As(lineItem.p, &line)) ||
                FAILED(line->get_IsDropped(&dropped)))
                return E_FAIL;
            if (dropped) continue;
            if (FAILED(line->get_det(&lineDet)) || FAILED(line->get_detCode(&lineCode))) return E_FAIL;
            if (lineDet.view() != det || (!code.empty() && lineCode.view() != code)) continue;
            if (FAILED(hours ? line->get_hours(&value) : line->get_amount(&value))) return E_FAIL;
            total += value;
        }
    }
    // Sums of cents carry binary noise: the total is given back to the cent (hours to 4 places).
    *pVal = round(total, hours ? 4 : 2);
    return S_OK;
}

HRESULT CCPayScript::GetTotalHoursInBatch(BSTR bstrBatch, BSTR bstrDET, BSTR bstrDETCode, double* pVal) {
    return BatchTotal(bstrBatch, bstrDET, bstrDETCode, true, pVal);
}

HRESULT CCPayScript::GetTotalAmountInBatch(BSTR bstrBatch, BSTR bstrDET, BSTR bstrDETCode, double* pVal) {
    return BatchTotal(bstrBatch, bstrDET, bstrDETCode, false, pVal);
}
