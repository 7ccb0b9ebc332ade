// What a check's pay type sets on the paycheck before it is calculated, and the two
// pre-calculation entry points.
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckAttributeReads.h"
#include "employee/paycheck/PaycheckLines.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;

void CEPaycheck::LoadCheckAttributes() {
    PaycheckPtr self = GetPaycheckPtr();
    IKVTEntity* raw = nullptr;
    links::Check(self->get_CheckAttributeObj(&raw));
    EntityPtr attribute(raw, false);
    if (!attribute) return;
    using P = IKVTEPaycheck;
    using S = vosk::paycheck::attributes::Setting;
    const vosk::paycheck::attributes::Reads reads(attribute);
    P* p = self.GetInterfacePtr();
    // Some settings are the pay type's alone; the others only fill what the paycheck leaves empty.
    auto text = [&](HRESULT (P::*get)(BSTR*), HRESULT (P::*put)(BSTR), S setting, bool always) {
        if (!always) {
            BSTR current = nullptr;
            links::Check((p->*get)(&current));
            if (!vosk::paycheck::Text(_bstr_t(current, false)).IsEmpty()) return;
        }
        links::Check((p->*put)(_bstr_t(reads.Text(setting).GetString())));
    };
    auto number = [&](HRESULT (P::*get)(LONG*), HRESULT (P::*put)(LONG), S setting, bool always) {
        if (!always) {
            LONG current = 0;
            links::Check((p->*get)(&current));
            if (current != 0) return;
        }
        links::Check((p->*put)(reads.Long(setting)));
    };
    auto real = [&](HRESULT (P::*get)(double*), HRESULT (P::*put)(double), S setting) {
        double current = 0;
        links::Check((p->*get)(&current));
        if (current != 0.0) return;
        links::Check((p->*put)(reads.Double(setting)));
    };
    number(&P::get_specialCheck, &P::put_specialCheck, S::specialCheck, false);
    text(&P::get_taxFrequency, &P::put_taxFrequency, S::taxFrequency, false);
    number(&P::get_deductionMultiplier, &P::put_deductionMultiplier, S::deductionMultiplier, true);
    text(&P::get_dedBlocks, &P::put_dedBlocks, S::dedBlocks, false);
    text(&P::get_earnBlocks, &P::put_earnBlocks, S::earnBlocks, false);
    text(&P::get_taxBlocks, &P::put_taxBlocks, S::taxBlocks, true);
    number(&P::get_dirDepBlocked, &P::put_dirDepBlocked, S::dirDepBlocked, false);
    number(&P::get_accrualsBlocked, &P::put_accrualsBlocked, S::accrualsBlocked, true);
    number(&P::get_distributionsBlocked, &P::put_distributionsBlocked, S::distributionsBlocked, true);
    text(&P::get_userMemo, &P::put_userMemo, S::userMemo, true);
    text(&P::get_checkstubMemo, &P::put_checkstubMemo, S::checkstubMemo, false);
    number(&P::get_blockInsurance, &P::put_blockInsurance, S::blockInsurance, false);
    text(&P::get_dirDepBlocks, &P::put_dirDepBlocks, S::dirDepBlocks, false);
    real(&P::get_ovFITWPercent, &P::put_ovFITWPercent, S::ovFITWPercent);
    real(&P::get_ovSITWPercent, &P::put_ovSITWPercent, S::ovSITWPercent);
    // 99 marks a check whose weeks are not counted as weeks worked.
    bool weeksBlocked = reads.Long(S::weeksWorkedBlocked) != 0;
    links::Check(p->put_wwType(weeksBlocked ? 99 : 0));
    if (weeksBlocked) {
        _com_ptr_t<IKVTProgress> sink = Sink();
        if (sink) links::Check(sink->UpdateInfo(_bstr_t("Blocking weeks worked on paycheck.")));
    }
    links::Check(p->put_blockAdditionalTax(reads.Long(S::blockAdditionalTax)));
}

HRESULT CEPaycheck::PreCalculate(IDispatch* pProgress) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return links::Guard([&]() -> HRESULT {
        PaycheckPtr self = GetPaycheckPtr();
        // A calculation that failed is not stored as a pre-calculation: its lines are the ones from
        // before, and the failure would pass for a result.
        HRESULT calculated = self->Calculate(PaycheckCalculateModeEntry, pProgress);
        if (FAILED(calculated)) return calculated;
        // The record keeps its table and row; only its mode says it is a pre-calculation.
        links::Check(CKVTEntityBase::ImplPutMode(PaycheckCalculateModePrecalc));
        links::Check(self->put_Mode(PaycheckCalculateModePrecalc));
        links::Check(self->SaveChanges());
        IKVTCollection* raw = nullptr;
        links::Check(self->get_Details(&raw));
        CollectionPtr details(raw, false);
        if (!details) return E_POINTER;
        return details->Save();
    });
}

HRESULT CEPaycheck::PrecalcLabor(IDispatch* pProgress) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CSingleLock lock(&EntitySync, TRUE);
    HRESULT hr = ImplPutMode(PaycheckCalculateModePrecalc);
    if (FAILED(hr)) return hr;
    // The pre-calculation's row is already in that table.
    MarkStored();
    return links::Guard([&]() -> HRESULT {
        _com_ptr_t<IKVTProgress> progress = QueryAs<IKVTProgress>(pProgress, IID_IKVTProgress);
        return BuildLaborDistribution(progress);
    });
}
