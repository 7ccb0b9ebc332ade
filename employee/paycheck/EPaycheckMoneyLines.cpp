// The lines the money stages make from set-up records (a deduction, the payment of a deduction to
// its payee's bank account, an employee's own direct deposit), the script calculation codes that
// let scripts extend a line, and the year-to-date amount of a code.
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckStageKit.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/mfc/oledatetime.h"

using namespace vosk::paycheck::stages;

namespace {

using Line = IKVTEPaycheckDetail;

// The employee as the comment of a payee payment: the employee's description, else the name.
CString EmployeeDescription(IKVTEntity* employee) {
    _variant_t v;
    if (links::LateTry(employee, "description", {}, &v)) return links::AsText(v);
    CString first = MemberText(employee, "firstname"), last = MemberText(employee, "lastname");
    return last.IsEmpty() ? first : first.IsEmpty() ? last : last + ", " + first;
}

// A payee account is in prenote while its prenote date is a valid date from 1950 on.
bool InPrenote(DATE prenoteDate) {
    COleDateTime d(prenoteDate);
    return d.GetStatus() == COleDateTime::valid && prenoteDate > COleDateTime(1950, 1, 1, 0, 0, 0).m_dt;
}

// A payment line is linked by its identity before the paycheck is saved, so a new line gets one now
// (the database would give it one only when the line is stored).
void GiveIdentity(IKVTEPaycheckDetail* line) {
    _variant_t identity;
    links::Check(line->get_IdentityFieldValue(&identity));
    if (!links::AsText(identity).IsEmpty()) return;
    links::Check(line->put_Field(Bstr("GUIDFIELD"), Bstr(CreateGuid())));
}

}  // namespace

CEPaycheck::DetailPtr CEPaycheck::AddDeductionDetail(IKVTEDed* ded) {
    if (!ded) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    double rate = Read(ded, &IKVTEDed::get_rate);
    DetailPtr line = AddDetail("D", Read(ded, &IKVTEDed::get_dcode), 0, AggressiveRound(rate, 2));
    Line* l = line.GetInterfacePtr();
    links::Check(l->put_rate(rate));
    links::Check(l->put_tcode1(Bstr(Read(ded, &IKVTEDed::get_otc1))));
    links::Check(l->put_tcode2(Bstr(Read(ded, &IKVTEDed::get_otc2))));
    links::Check(l->put_tcode3(Bstr(Read(ded, &IKVTEDed::get_otc3))));
    links::Check(l->put_cc1(Bstr(Read(ded, &IKVTEDed::get_cc1))));
    links::Check(l->put_cc2(Bstr(Read(ded, &IKVTEDed::get_cc2))));
    links::Check(l->put_cc3(Bstr(Read(ded, &IKVTEDed::get_cc3))));
    links::Check(l->put_cc4(Bstr(Read(ded, &IKVTEDed::get_cc4))));
    links::Check(l->put_cc5(Bstr(Read(ded, &IKVTEDed::get_cc5))));
    links::Check(l->put_jobCode(Bstr(Read(ded, &IKVTEDed::get_jobCode))));
    CString agency = Read(ded, &IKVTEDed::get_agency);
    links::Check(l->put_account(Bstr(agency)));
    links::Check(l->put_agency(Bstr(agency)));
    links::Check(l->put_Comment(Bstr(Read(ded, &IKVTEDed::get_miscInfo))));
    return line;
}

CEPaycheck::DetailPtr CEPaycheck::AddDeductionDirectDepositDetail(IKVTEDed* ded) {
    if (!ded) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    bool checking = Read(ded, &IKVTEDed::get_bankChecking) != 0;
    bool prenote = InPrenote(Read(ded, &IKVTEDed::get_prenoteDate));
    const char* code = checking ? (prenote ? "PPD23" : "PPD22") : (prenote ? "PPD33" : "PPD32");
    DetailPtr line = AddDetail("D", code, 0, 0);
    Line* l = line.GetInterfacePtr();
    links::Check(l->put_dirDepTransit(Bstr(Read(ded, &IKVTEDed::get_bankTransit3rdParty))));
    links::Check(l->put_account(Bstr(Read(ded, &IKVTEDed::get_bankAccount3rdParty))));
    links::Check(l->put_Comment(Bstr(EmployeeDescription(GetEmployee()))));
    links::Check(l->put_agency(Bstr(Read(ded, &IKVTEDed::get_agency))));
    links::Check(l->put_TransType(Bstr("M")));
    GiveIdentity(l);
    return line;
}

CEPaycheck::DetailPtr CEPaycheck::AddDirectDepositDetail(IKVTEDirDep* dirDep) {
    if (!dirDep) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    DetailPtr line = AddDetail("D", Read(dirDep, &IKVTEDirDep::get_checking) != 0 ? "PPD22" : "PPD32", 0, 0);
    Line* l = line.GetInterfacePtr();
    links::Check(l->put_dirDepTransit(Bstr(Read(dirDep, &IKVTEDirDep::get_transit))));
    links::Check(l->put_account(Bstr(Read(dirDep, &IKVTEDirDep::get_account))));
    links::Check(l->put_Comment(Bstr(Read(dirDep, &IKVTEDirDep::get_nameOnAccount))));
    links::Check(l->put_isInternational(Read(dirDep, &IKVTEDirDep::get_isInternational)));
    links::Check(l->put_foreignRoutingNumber(Bstr(Read(dirDep, &IKVTEDirDep::get_foreignRoutingNumber))));
    links::Check(l->put_foreignRoutingNumberType(Bstr(Read(dirDep, &IKVTEDirDep::get_foreignRoutingNumberType))));
    links::Check(l->put_foreignBankName(Bstr(Read(dirDep, &IKVTEDirDep::get_foreignBankName))));
    GiveIdentity(l);
    return line;
}

HRESULT CEPaycheck::EvaluateScriptCalcCode(IKVTEPaycheckDetail* line, CString calcCode, IDispatch* record) {
    if (calcCode.IsEmpty()) return S_OK;
    if (!line) return E_POINTER;
    CSingleLock lock(&EntitySync, TRUE);
    return links::Guard([&]() -> HRESULT {
        if (calcCode.Left(2) == "S_") {
            _variant_t none(static_cast<IDispatch*>(nullptr));
            links::LateCall(GetScriptRunner(), "RunCalcCode",
                            {_variant_t(Bstr(calcCode)), _variant_t(static_cast<IDispatch*>(GetSystem())),
                             _variant_t(static_cast<IDispatch*>(GetCompany())),
                             _variant_t(static_cast<IDispatch*>(GetEmployee())),
                             _variant_t(static_cast<IDispatch*>(GetPaycheckPtr())), _variant_t(static_cast<IDispatch*>(line)),
                             record ? _variant_t(record) : none});
            return S_OK;
        }
        _com_ptr_t<IDispatch> script = m_pScriptContext ? m_pScriptContext->GetScript() : _com_ptr_t<IDispatch>();
        if (!script) return S_OK;
        CollectionPtr lines = GetDetailItems();
        LONG index = -1;
        IUnknown* wanted = nullptr;
        links::Check(line->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&wanted)));
        _com_ptr_t<IUnknown> held(wanted, false);
        for (LONG i = 0; i < Count(lines) && index < 0; ++i) {
            EntityPtr item = ItemAt(lines, i);
            IUnknown* unk = nullptr;
            links::Check(item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
            if (unk == wanted) index = i;
            unk->Release();
        }
        if (index < 0) return S_OK;
        links::LateCall(script, "CallCalc",
                        {_variant_t(Bstr(calcCode)), _variant_t(index), _variant_t(Bstr(Read(line, &Line::get_det))),
                         _variant_t(Bstr(Read(line, &Line::get_detCode))), _variant_t(Read(line, &Line::get_hours)),
                         _variant_t(Read(line, &Line::get_rate)), _variant_t(Read(line, &Line::get_amount))});
        return S_OK;
    });
}

double CEPaycheck::GetYtdAmount(CString det, CString detCode, bool includeCurrent) {
    CSingleLock lock(&EntitySync, TRUE);
    bool second = false;
    _variant_t flag;
    if (links::LateTry(GetCompany(), "UseSSToDates", {}, &flag)) second = links::AsLong(flag) == 1;
    double total = 0;
    CollectionPtr ytd = links::EmployeeYearToDate(GetEmployee(), second, GetCheckDate());
    if (ytd) {
        IKVTEntity* raw = nullptr;
        if (SUCCEEDED(ytd->get_ItemByKey2(Bstr(det), Bstr(detCode), &raw)) && raw) {
            EntityPtr record(raw, false);
            total = FieldNumber(record, "amount");
        }
    }
    if (includeCurrent) total += ReadWith<double>(GetPaycheckPtr().GetInterfacePtr(), &IKVTEPaycheck::get_CurrentAmount, det, detCode);
    return ::round(total, 2);
}
