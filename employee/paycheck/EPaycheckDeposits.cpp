// Stage 18, direct deposits: the net pay spread over the employee's deposit accounts, zero prenote
// lines for accounts still being verified, the payee payment lines of deductions paid to a third
// party's account, and the settling of every linked payment line at its line's current amount.
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckStageKit.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "outside/kvtmisc/numbers.h"

using namespace vosk::paycheck::stages;

namespace {
using Line = IKVTEPaycheckDetail;
using CodeMembers = vosk::paycheck::taxreads::CompanyCodeMembers;
namespace linereads = vosk::paycheck::linereads;
}  // namespace

HRESULT CEPaycheck::DirectDeposits() {
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return RunReported(sink, "Error posting direct deposits.", [&] {
        PaycheckPtr self = GetPaycheckPtr();
        IKVTEPaycheck* pay = self.GetInterfacePtr();
        if (Read(pay, &IKVTEPaycheck::get_dirDepBlocked) != 0) return;
        DATE checkDate = GetCheckDate();
        DATE begin = Read(pay, &IKVTEPaycheck::get_beginDate), end = Read(pay, &IKVTEPaycheck::get_endDate);
        double remaining = Read(pay, &IKVTEPaycheck::get_NetPay);
        CollectionPtr deposits = EmployeeCollection("DirectDeposits");

        // The deposit pass: each eligible account in order takes its share of what is left.
        if (remaining > 0.0) {
            LONG special = Read(pay, &IKVTEPaycheck::get_IsSpecialCheck);
            for (LONG i = 0; i < Count(deposits); ++i) {
                auto dd = As<IKVTEDirDep>(ItemAt(deposits, i), IID_IKVTEDirDep);
                IKVTEDirDep* d = dd.GetInterfacePtr();
                bool eligible = true;
                if (special != 0 && Read(d, &IKVTEDirDep::get_excludeSpecial) != 0) eligible = false;
                CString block;
                block.Format("DD%i", static_cast<int>(Read(d, &IKVTEDirDep::get_sequence)));
                if (ReadWith<LONG>(pay, &IKVTEPaycheck::get_IsBlocked, "DD", block) != 0) eligible = false;
                if (ReadWith<LONG>(d, &IKVTEDirDep::get_IsTimeForEvent, checkDate, begin, end) == 0) eligible = false;
                if (!eligible) continue;
                double record = Read(d, &IKVTEDirDep::get_amount);
                double amount = record;
                if (Read(d, &IKVTEDirDep::get_IsFlat)) {
                    amount = record > remaining ? remaining : record;
                } else if (Read(d, &IKVTEDirDep::get_IsPercentage)) {
                    amount = record * remaining / 100.0;
                } else if (Read(d, &IKVTEDirDep::get_IsLeaveFlat)) {
                    amount = remaining - record;
                }
                amount = ::round(amount, 2);
                if (amount > remaining) amount = remaining;
                if (amount < 0.01) continue;
                remaining -= amount;
                DetailPtr line = AddDirectDepositDetail(d);
                links::Check(line->put_amount(amount));
                EvaluateScriptCalcCode(line, "PPD", d);
                EvaluateScriptCalcCode(line, "S_PPD", d);
            }
        }

        // The prenote pass: an active account still in its prenote period gets a zero line.
        for (LONG i = 0; i < Count(deposits); ++i) {
            auto dd = As<IKVTEDirDep>(ItemAt(deposits, i), IID_IKVTEDirDep);
            IKVTEDirDep* d = dd.GetInterfacePtr();
            LONG active = 0;
            links::Check(EntityPtr(dd)->get_IsActive(checkDate, &active));
            if (!active || ReadWith<LONG>(d, &IKVTEDirDep::get_IsTimeForEvent, checkDate, begin, end) != 0) continue;
            DetailPtr line = AddDirectDepositDetail(d);
            links::Check(line->put_amount(0));
            links::Check(line->put_detCode(Bstr(Read(d, &IKVTEDirDep::get_checking) != 0 ? "PPD23" : "PPD33")));
        }

        // The paycheck's lines: the passes below add lines to this collection (the count is read
        // afresh each round) but nothing in them puts another collection in its place.
        CollectionPtr lines = GetDetailItems();

        // The payee pass: deductions paid to a third party's account get their payment line.
        for (LONG i = 0; i < Count(lines); ++i) {
            auto line = As<Line>(ItemAt(lines, i), IID_IKVTEPaycheckDetail);
            Line* l = line.GetInterfacePtr();
            if (!linereads::TextIs(l, &Line::get_det, "D")) continue;
            CString code = Read(l, &Line::get_detCode);
            if (code.Left(3) == "PPD" || Read(l, &Line::get_TransType) == "X" || Read(l, &Line::get_amount) <= 0) continue;
            if (CodeMembers(DeductionCode(code)).Long(CodeMembers::Flag::PaidViaDirectDeposit) != 1) continue;
            if (!Read(l, &Line::get_relatedGuidfield).IsEmpty()) continue;
            try {
                auto ded = As<IKVTEDed>(ItemKeyDate(EmployeeCollection("Deductions"), code, checkDate), IID_IKVTEDed);
                DetailPtr payment = AddDeductionDirectDepositDetail(ded);
                links::Check(payment->put_amount(0));
                _variant_t identity;
                links::Check(EntityPtr(payment)->get_IdentityFieldValue(&identity));
                links::Check(l->put_relatedGuidfield(Bstr(links::AsText(identity))));
            } catch (const _com_error&) {
                if (!sink) continue;
                EntityPtr service;
                CollectionPtr services = links::AsCollection(links::LateCall(GetCompany(), "Services"));
                if (services) service = ItemKeyDate(services, "Payroll", checkDate);
                CString level = service ? links::AsText(vosk::paycheck::FirstMember(service, {"Level", "serviceType"}))
                                        : CString();
                if (level != "Setup") {
                    CString id = links::AsText(links::LateCall(GetEmployee(), "ID"));
                    CString text;
                    text.Format(
                        "Failed to locate employee deduction record %s for employee %s. To pay a deduction paid via "
                        "direct deposit, the code must be setup and active on Employee > Deductions page.",
                        static_cast<const char*>(code), static_cast<const char*>(id));
                    Say(sink, &IKVTProgress::AddError, text);
                }
            }
        }

        // The settle pass: every linked payment line carries its line's amount as it is now; a
        // prenote payment stays at 0 (an insurance payee in prenote records the prenote date).
        for (LONG i = 0; i < Count(lines); ++i) {
            auto line = As<Line>(ItemAt(lines, i), IID_IKVTEPaycheckDetail);
            Line* l = line.GetInterfacePtr();
            // Most lines link none: the empty link is told without making its text.
            if (linereads::TextIs(l, &Line::get_relatedGuidfield, "")) continue;
            CString related = Read(l, &Line::get_relatedGuidfield);
            if (related.IsEmpty() || Read(l, &Line::get_TransType) == "X") continue;
            IKVTEntity* raw = nullptr;
            // A link that names no line of this paycheck is passed over.
            HRESULT found = lines->get_ItemByIdentity(_variant_t(Bstr(related)), &raw);
            if (found == E_INVALIDARG || (SUCCEEDED(found) && !raw)) continue;
            links::Check(found);
            auto linked = As<Line>(EntityPtr(raw, false), IID_IKVTEPaycheckDetail);
            CString linkedCode = Read(linked.GetInterfacePtr(), &Line::get_detCode).Left(5);
            if (linkedCode != "PPD23" && linkedCode != "PPD33") {
                links::Check(linked->put_amount(Read(l, &Line::get_amount)));
            } else if (Read(l, &Line::get_TransType) == "I") {
                try {
                    EntityPtr enrolment = ItemKeyDate(EmployeeCollection("Insurance"), Read(l, &Line::get_Comment), checkDate);
                    links::LatePut(enrolment, "prenoteDate", _variant_t(checkDate, VT_DATE));
                } catch (const _com_error&) {
                }
            }
        }
    });
}
