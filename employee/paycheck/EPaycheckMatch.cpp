// Lines that mirror other money: the matching deductions of earnings that carry one, the
// employer's 401(k) match of the employee's deferral, and the make-up deduction a tax amount is
// turned into.
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckStageKit.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paycheck::stages;

namespace {
using Line = IKVTEPaycheckDetail;
}  // namespace

// ------------------------------------------------------------------------------ matching deductions

HRESULT CEPaycheck::PostMatchingDeductions() {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return RunReported(sink, nullptr, [&] {
        PaycheckPtr self = GetPaycheckPtr();
        for (LONG i = 0; i < Count(GetDetailItems()); ++i) {
            auto line = As<Line>(ItemAt(GetDetailItems(), i), IID_IKVTEPaycheckDetail);
            Line* l = line.GetInterfacePtr();
            if (Read(l, &Line::get_det) != "E") continue;
            // An earning that is not paid takes nothing back.
            if (Read(l, &Line::get_IsDropped) != 0) continue;
            CollectionPtr earnings = GetCompanyEarnings();
            if (!earnings) _com_issue_error(E_FAIL);
            EntityPtr earning = ItemKey(earnings, Read(l, &Line::get_detCode));
            CString matching = MemberText(earning, "matchingDeduction");
            if (matching.IsEmpty()) continue;
            if (ReadWith<LONG>(self.GetInterfacePtr(), &IKVTEPaycheck::get_IsBlocked, "D", matching) != 0) continue;
            DetailPtr copy = CopyDetail(l);
            links::Check(copy->put_det(Bstr("D")));
            links::Check(copy->put_detCode(Bstr(MemberText(earning, "matchingDeduction"))));
            links::Check(copy->put_IsMatching(1));
            links::Check(EvaluateScriptCalcCode(l, "Matching", nullptr));
            links::Check(EvaluateScriptCalcCode(l, "S_Matching", nullptr));
        }
    });
}

// ------------------------------------------------------------------------------ 401(k) match

HRESULT CEPaycheck::Do401kMatch() {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return RunReported(sink, "Error posting ER 401(k) Match.", [&] {
        EntityPtr plan = links::AsEntity(links::LateCall(GetCompany(), "Plan401k"));
        if (!plan) return;
        LONG isNew = 0;
        links::Check(plan->get_IsNewObject(&isNew));
        if (isNew) return;  // the company keeps no plan
        // The method: "-1"/"None" no match, "0"/"Flat" one percentage with a cap, else tiers.
        CString method = MemberText(plan, "matchMethod");
        method.Trim();
        if (method == "-1" || method.CompareNoCase("None") == 0) return;
        if (MemberLong(plan, "stopAtLimit") != 0) return;
        PaycheckPtr self = GetPaycheckPtr();
        auto codeAmount = [&](const CString& code) {
            double v = 0;
            links::Check(self->get_CodeAmount(Bstr(code), &v));
            return v;
        };
        double deferral = codeAmount(MemberText(plan, "deferralCode"));
        double compensation = codeAmount(MemberText(plan, "compensationCode"));
        auto tier = [&](const char* name, int n) {
            CString member;
            member.Format("%s%d", name, n);
            return MemberDouble(plan, member);
        };
        double match = 0;
        if (method == "0" || method.CompareNoCase("Flat") == 0) {
            match = deferral * tier("MatchPercent", 1) / 100;
            double cap = compensation * tier("PercentOfPay", 1) / 100;
            if (match > cap) match = cap;
        } else {
            double remaining = deferral;
            for (int n = 1; n <= 10; ++n) {
                double ofPay = tier("PercentOfPay", n), percent = tier("MatchPercent", n);
                if (!(remaining > 0.001) || ofPay == 0 || percent == 0) continue;
                double slice = compensation * ofPay / 100;
                if (slice > remaining) slice = remaining;
                match += slice * percent / 100;
                remaining -= slice;
            }
        }
        DetailPtr line = AddDetail("E", MemberText(plan, "matchCode").Mid(1), 0, match);
        CString agency = MemberText(plan, "matchAgency");
        if (line && !agency.IsEmpty()) {
            links::Check(line->put_account(Bstr(agency)));
            links::Check(line->put_agency(Bstr(agency)));
        }
    });
}

// ------------------------------------------------------------------------------ tax make-up

HRESULT CEPaycheck::TaxAutoMakeup(CString taxCode, double amount) {
    return links::Guard([&]() -> HRESULT {
        DATE checkDate = GetCheckDate();
        CollectionPtr taxes = GetCompanyTaxes();
        if (!taxes) _com_issue_error(E_FAIL);
        EntityPtr tax = ItemKeyDate(taxes, taxCode, checkDate);
        if (MemberLong(tax, "autoMakeup") != 1) return S_FALSE;

        CString dcode = "T" + taxCode;
        EntityPtr code;
        try {
            code = DeductionCode(dcode);
        } catch (const _com_error&) {
            CollectionPtr codes = GetCompanyDeductions();
            if (!codes) _com_issue_error(E_FAIL);
            IKVTEntity* raw = nullptr;
            links::Check(codes->NewItem(&raw));
            code = EntityPtr(raw, false);
            links::Check(code->put_Field(Bstr("dcode"), Bstr(dcode)));
            links::Check(code->put_Field(Bstr("description"), Bstr(taxCode + " Tax Makeup")));
            // A make-up code is taken again from later arrears, before the other deductions.
            links::Check(code->put_Field(Bstr("makeup"), Bstr("1")));
            links::Check(code->put_Field(Bstr("arrears"), Bstr("1")));
            CString priority;
            priority.Format("%ld", static_cast<long>(links::AsLong(vosk::paycheck::FirstMember(tax, {"priority", "Priority"}))));
            links::Check(code->put_Field(Bstr("priority"), Bstr(priority)));
            links::Check(code->SaveChanges());
        }

        CollectionPtr deductions = EmployeeCollection("Deductions");
        _com_ptr_t<IKVTEDed> ded;
        try {
            ded = As<IKVTEDed>(ItemKeyDate(deductions, dcode, checkDate), IID_IKVTEDed);
        } catch (const _com_error&) {
            IKVTEntity* raw = nullptr;
            links::Check(deductions->NewItem(&raw));
            ded = As<IKVTEDed>(EntityPtr(raw, false), IID_IKVTEDed);
            links::Check(ded->put_dcode(Bstr(MemberText(code, "dcode"))));
            links::Check(ded->put_startDate(checkDate));
            links::Check(ded->put_endDate(links::kOpenEndDate));
            links::Check(ded->put_rate(100));
            links::Check(ded->put_calcCode(Bstr("%")));
        }
        links::Check(ded->put_goal(Read(ded.GetInterfacePtr(), &IKVTEDed::get_goal) + amount));
        links::Check(ded->put_paidTowardsGoal(Read(ded.GetInterfacePtr(), &IKVTEDed::get_paidTowardsGoal) + amount));
        AddDetail("D", Read(ded.GetInterfacePtr(), &IKVTEDed::get_dcode), 0, -amount);
        return S_OK;
    });
}

HRESULT CEPaycheck::I_TaxAutoMakeup(BSTR bstrDETCode, double dAmount, LONG* makeupEnabled) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!makeupEnabled) return E_POINTER;
    CSingleLock lock(&EntitySync, TRUE);
    *makeupEnabled = 1;
    HRESULT hr = TaxAutoMakeup(vosk::paycheck::Text(bstrDETCode), dAmount);
    if (hr == S_FALSE) *makeupEnabled = 0;
    return hr;
}
