// The lines the stages post from the employee's set-up records (deductions, deposits to a payee's
// or the employee's bank account, fringe earnings, insurance premium shares) and from the taxes the
// tax stage computes. Each makes one line through AddDetail and fills it from its record.
//
// Deposit codes are "PPD" and the ACH transaction code the bank file carries: 22 checking, 32
// savings, 23 and 33 their prenotifications. A deposit to a payee's account is a memo line.
#include <optional>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/EPaycheckDetail.h"
#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paysetup/EDed.h"
#include "employee/paysetup/FieldWrites.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/fieldreads.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::PutText;
using vosk::paycheck::QueryAs;
using vosk::paycheck::TextOf;
using vosk::paycheck::ValueOf;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;

namespace {

// 1 January 1950: a payee account's prenote date before it (the empty date included) is no date at
// all, so the account has not been prenoted yet.
constexpr DATE kPrenoteDateFloor = 18264.0;

_bstr_t Bstr(const CString& text) {
    return _bstr_t(text.GetString());
}


// The deposit code for the account kind.
CString AccountCode(LONG checking) {
    return checking ? "PPD22" : "PPD32";
}

// The deposit code for a payee's account. A payee account that has no prenote date yet gets the
// prenotification instead, a line that stays at 0 while the payment goes by check; the check's
// commit dates the account, and from then on the payee's money is deposited.
CString DepositCode(LONG checking, DATE prenoteDate) {
    if (!(prenoteDate >= kPrenoteDateFloor)) return checking ? "PPD23" : "PPD33";
    return AccountCode(checking);
}

// Fields of a record without members of its own, read by field name.
CString FieldText(IKVTEntity* record, const char* name) {
    BSTR raw = nullptr;
    links::Check(record->get_Field(_bstr_t(name), &raw));
    return vosk::paycheck::Text(_bstr_t(raw, false));
}
LONG FieldLong(IKVTEntity* record, const char* name) {
    LONG value = 0;
    links::Check(record->get_FieldLong(_bstr_t(name), &value));
    return value;
}
DATE FieldDate(IKVTEntity* record, const char* name) {
    DATE value = 0;
    links::Check(record->get_FieldDate(_bstr_t(name), &value));
    return value;
}

}  // namespace

CString CEPaycheck::EmployeeDescription() {
    BSTR raw = nullptr;
    links::Check(GetEmployee()->get_DescFieldValue(&raw));
    return vosk::paycheck::Text(_bstr_t(raw, false));
}

CEPaycheck::DetailPtr CEPaycheck::AddDeductionDetail(IKVTEDed* ded) {
    if (!ded) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    using R = IKVTEDed;
    // The record's texts the line takes, in the order they go to the line.
    enum { kTc1, kTc2, kTc3, kCc1, kCc2, kCc3, kCc4, kCc5, kJob, kAgency, kMisc, kTexts };
    static const vosk::voskole::FieldSite kSites[kTexts] = {
        vosk::voskole::FieldSite("otc1"), vosk::voskole::FieldSite("otc2"),    vosk::voskole::FieldSite("otc3"),
        vosk::voskole::FieldSite("cc1"),  vosk::voskole::FieldSite("cc2"),     vosk::voskole::FieldSite("cc3"),
        vosk::voskole::FieldSite("cc4"),  vosk::voskole::FieldSite("cc5"),     vosk::voskole::FieldSite("jobCode"),
        vosk::voskole::FieldSite("agency"), vosk::voskole::FieldSite("miscInfo")};
    static HRESULT (R::*const kGetters[kTexts])(BSTR*) = {&R::get_otc1, &R::get_otc2, &R::get_otc3,   &R::get_cc1,
                                                          &R::get_cc2,  &R::get_cc3,  &R::get_cc4,    &R::get_cc5,
                                                          &R::get_jobCode, &R::get_agency, &R::get_miscInfo};
    static const vosk::voskole::FieldSite kDcode("dcode");
    // A deduction record of this server has its plain columns read straight from its stored
    // values; the agency (like the rate) may be the company code's, so it is asked of the record,
    // as is every field of any other record.
    CKVTEntityBase* own = vosk::voskole::EntityPart(ded);
    if (own && own->TableName.CompareNoCase("EDed") != 0) own = nullptr;
    // The deduction record of this system answers its rate and agency as its getters do (the
    // code's while the code controls them), without a property call or a text made between.
    // One look-up of the code serves both, read before the line is made.
    CEDed* ownDed = own ? dynamic_cast<CEDed*>(own) : nullptr;
    double rate = 0;
    CString agency;
    if (ownDed) {
        const vosk::paysetup::EntityPtr code = ownDed->FollowedCode();
        rate = ownDed->ControlledNumber("rate", code);
        agency = ownDed->ControlledText("agency", code);
    } else {
        rate = ValueOf(ded, &R::get_rate);
    }
    auto text = [&](const vosk::voskole::FieldSite& site, HRESULT (R::*get)(BSTR*)) {
        if (get == &R::get_agency && ownDed) return agency;
        if (!own || get == &R::get_agency) return TextOf(ded, get);
        CString value;
        links::Check(vosk::voskole::ReadFieldText(*own, site, &value));
        return value;
    };
    DetailPtr line = AddDetail("D", text(kDcode, &R::get_dcode), 0.0, ::AggressiveRound(rate, 2));
    CString texts[kTexts];
    for (int t = 0; t < kTexts; ++t) texts[t] = text(kSites[t], kGetters[t]);
    // A line of this module takes its rate and texts in one write; any other through its
    // properties. The agency goes with the line both as its payee account and as its agency.
    if (CEPaycheckDetail* ownLine = vosk::paycheck::linereads::OwnLine(line.GetInterfacePtr())) {
        using payrecords::FieldWrite;
        static const char* const kNames[] = {
            CKVTEntityBase::KeptFieldName("rate"),   CKVTEntityBase::KeptFieldName("tcode1"),
            CKVTEntityBase::KeptFieldName("tcode2"), CKVTEntityBase::KeptFieldName("tcode3"),
            CKVTEntityBase::KeptFieldName("cc1"),    CKVTEntityBase::KeptFieldName("cc2"),
            CKVTEntityBase::KeptFieldName("cc3"),    CKVTEntityBase::KeptFieldName("cc4"),
            CKVTEntityBase::KeptFieldName("cc5"),    CKVTEntityBase::KeptFieldName("jobCode"),
            CKVTEntityBase::KeptFieldName("account"), CKVTEntityBase::KeptFieldName("agency"),
            CKVTEntityBase::KeptFieldName("Comment")};
        const FieldWrite fields[] = {
            FieldWrite::Number(kNames[0], rate),         FieldWrite::Text(kNames[1], texts[kTc1]),
            FieldWrite::Text(kNames[2], texts[kTc2]),    FieldWrite::Text(kNames[3], texts[kTc3]),
            FieldWrite::Text(kNames[4], texts[kCc1]),    FieldWrite::Text(kNames[5], texts[kCc2]),
            FieldWrite::Text(kNames[6], texts[kCc3]),    FieldWrite::Text(kNames[7], texts[kCc4]),
            FieldWrite::Text(kNames[8], texts[kCc5]),    FieldWrite::Text(kNames[9], texts[kJob]),
            FieldWrite::Text(kNames[10], texts[kAgency]), FieldWrite::Text(kNames[11], texts[kAgency]),
            FieldWrite::Text(kNames[12], texts[kMisc])};
        const HRESULT stored = payrecords::StoreFields(*ownLine, fields, sizeof fields / sizeof fields[0]);
        links::Check(stored);
        if (stored == S_OK) return line;
    }
    links::Check(line->put_rate(rate));
    PutText(line, &IKVTEPaycheckDetail::put_tcode1, texts[kTc1]);
    PutText(line, &IKVTEPaycheckDetail::put_tcode2, texts[kTc2]);
    PutText(line, &IKVTEPaycheckDetail::put_tcode3, texts[kTc3]);
    PutText(line, &IKVTEPaycheckDetail::put_cc1, texts[kCc1]);
    PutText(line, &IKVTEPaycheckDetail::put_cc2, texts[kCc2]);
    PutText(line, &IKVTEPaycheckDetail::put_cc3, texts[kCc3]);
    PutText(line, &IKVTEPaycheckDetail::put_cc4, texts[kCc4]);
    PutText(line, &IKVTEPaycheckDetail::put_cc5, texts[kCc5]);
    PutText(line, &IKVTEPaycheckDetail::put_jobCode, texts[kJob]);
    PutText(line, &IKVTEPaycheckDetail::put_account, texts[kAgency]);
    PutText(line, &IKVTEPaycheckDetail::put_agency, texts[kAgency]);
    PutText(line, &IKVTEPaycheckDetail::put_Comment, texts[kMisc]);
    return line;
}

CEPaycheck::DetailPtr CEPaycheck::AddDeductionDirectDepositDetail(IKVTEDed* ded) {
    if (!ded) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    using R = IKVTEDed;
    LONG checking = ValueOf(ded, &R::get_bankChecking);
    DetailPtr line = AddDetail("D", AccountCode(checking), 0.0, 0.0);
    PutText(line, &IKVTEPaycheckDetail::put_detCode, DepositCode(checking, ValueOf(ded, &R::get_prenoteDate)));
    PutText(line, &IKVTEPaycheckDetail::put_dirDepTransit, TextOf(ded, &R::get_bankTransit3rdParty));
    PutText(line, &IKVTEPaycheckDetail::put_account, TextOf(ded, &R::get_bankAccount3rdParty));
    PutText(line, &IKVTEPaycheckDetail::put_Comment, EmployeeDescription());
    PutText(line, &IKVTEPaycheckDetail::put_agency, TextOf(ded, &R::get_agency));
    PutText(line, &IKVTEPaycheckDetail::put_TransType, "M");
    return line;
}

CEPaycheck::DetailPtr CEPaycheck::AddDirectDepositDetail(IKVTEDirDep* dirDep) {
    if (!dirDep) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    using R = IKVTEDirDep;
    // The employee's own accounts are prenoted apart from the paycheck: never a prenote code here.
    DetailPtr line = AddDetail("D", AccountCode(ValueOf(dirDep, &R::get_checking)), 0.0, 0.0);
    PutText(line, &IKVTEPaycheckDetail::put_dirDepTransit, TextOf(dirDep, &R::get_transit));
    PutText(line, &IKVTEPaycheckDetail::put_account, TextOf(dirDep, &R::get_account));
    PutText(line, &IKVTEPaycheckDetail::put_Comment, TextOf(dirDep, &R::get_nameOnAccount));
    links::Check(line->put_isInternational(ValueOf(dirDep, &R::get_isInternational)));
    PutText(line, &IKVTEPaycheckDetail::put_foreignRoutingNumber, TextOf(dirDep, &R::get_foreignRoutingNumber));
    PutText(line, &IKVTEPaycheckDetail::put_foreignRoutingNumberType,
            TextOf(dirDep, &R::get_foreignRoutingNumberType));
    PutText(line, &IKVTEPaycheckDetail::put_foreignBankName, TextOf(dirDep, &R::get_foreignBankName));
    return line;
}

CEPaycheck::DetailPtr CEPaycheck::AddFringeEarningDetail(IKVTEFringe* fringe) {
    if (!fringe) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    using R = IKVTEFringe;
    DetailPtr line = AddDetail("E", TextOf(fringe, &R::get_ecode), ValueOf(fringe, &R::get_units),
                               ValueOf(fringe, &R::get_amount));
    links::Check(line->put_rate(ValueOf(fringe, &R::get_rate)));
    PutText(line, &IKVTEPaycheckDetail::put_rateCode, TextOf(fringe, &R::get_rateCode));
    PutText(line, &IKVTEPaycheckDetail::put_tcode1, TextOf(fringe, &R::get_otc1));
    PutText(line, &IKVTEPaycheckDetail::put_tcode2, TextOf(fringe, &R::get_otc2));
    PutText(line, &IKVTEPaycheckDetail::put_tcode3, TextOf(fringe, &R::get_otc3));
    PutText(line, &IKVTEPaycheckDetail::put_cc1, TextOf(fringe, &R::get_cc1));
    PutText(line, &IKVTEPaycheckDetail::put_cc2, TextOf(fringe, &R::get_cc2));
    PutText(line, &IKVTEPaycheckDetail::put_cc3, TextOf(fringe, &R::get_cc3));
    PutText(line, &IKVTEPaycheckDetail::put_cc4, TextOf(fringe, &R::get_cc4));
    PutText(line, &IKVTEPaycheckDetail::put_cc5, TextOf(fringe, &R::get_cc5));
    PutText(line, &IKVTEPaycheckDetail::put_jobCode, TextOf(fringe, &R::get_jobCode));
    CString agency = TextOf(fringe, &R::get_agency);
    PutText(line, &IKVTEPaycheckDetail::put_account, agency);
    PutText(line, &IKVTEPaycheckDetail::put_agency, agency);
    PutText(line, &IKVTEPaycheckDetail::put_Comment, TextOf(fringe, &R::get_miscInfo));
    return line;
}

CEPaycheck::DetailPtr CEPaycheck::AddInsuranceDetail(IKVTEIns* ins, LONG employerShare, CString companyCode) {
    if (!ins) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    bool employer = employerShare == 1;
    // The employer's share goes to the employer's own payee account unless the plan pays both
    // shares to one account.
    bool ownAccount = employer && FieldLong(ins, "same3rdPartyAccount") == 0;
    LONG checking = FieldLong(ins, ownAccount ? "bankCheckingER" : "bankChecking");

    // The payee: the agency of the company code, else one named after the plan's code. A code the
    // company does not have names no payee.
    CString agency;
    if (!companyCode.IsEmpty()) {
        try {
            EntityPtr company = GetCompany();
            EntityPtr code = links::CompanyCodeItem(company, employer ? vosk::paycheck::company::kEarningCodes
                                                                      : vosk::paycheck::company::kDeductionCodes,
                                                    companyCode);
            if (code) {
                agency = lines::RecordText(code, "agency");
                if (agency.IsEmpty()) agency.Format(employer ? "ER_%s" : "EE_%s", FieldText(ins, "icode").GetString());
            }
        } catch (const _com_error&) {
            agency.Empty();
        }
    }

    DetailPtr line = AddDetail("D", AccountCode(checking), 0.0, 0.0);
    PutText(line, &IKVTEPaycheckDetail::put_detCode, DepositCode(checking, FieldDate(ins, "prenoteDate")));
    PutText(line, &IKVTEPaycheckDetail::put_dirDepTransit,
            FieldText(ins, ownAccount ? "bankTransit3rdPartyER" : "bankTransit3rdParty"));
    PutText(line, &IKVTEPaycheckDetail::put_account,
            FieldText(ins, ownAccount ? "bankAccount3rdPartyER" : "bankAccount3rdParty"));
    PutText(line, &IKVTEPaycheckDetail::put_Comment, EmployeeDescription());
    PutText(line, &IKVTEPaycheckDetail::put_agency, agency);
    PutText(line, &IKVTEPaycheckDetail::put_TransType, "M");
    return line;
}

CEPaycheck::DetailPtr CEPaycheck::AddTaxDetail(IKVTETax* tax, double hours, double rate, double amount,
                                               CString comment) {
    if (!tax) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    CString tcode = vosk::paycheck::taxreads::TaxCode(tax);
    // The company's tax of the code, looked up once: found, it is the check AddDetail makes of the
    // code (the same list asked by the same key), and the line is made without asking again. Not
    // found, AddDetail checks the code and reports it as it does for any line.
    CollectionPtr taxes;
    EntityPtr companyTax;
    try {
        taxes = GetCompanyTaxes();
        IKVTEntity* raw = nullptr;
        if (taxes && SUCCEEDED(taxes->get_ItemByKey(Bstr(tcode), &raw))) companyTax = EntityPtr(raw, false);
        else if (raw) raw->Release();
    } catch (const _com_error&) {
        companyTax = nullptr;
    }
    // The tax's flag, read once, before the line is made, when the company's tax was found above
    // (the read only looks at the company's record, which making the line leaves as it is): an
    // employer's tax line then takes its letter with its mark, in the one write below. A flag that
    // cannot be read is no answer: its failure is kept and raised once the line is marked, where
    // the read has always raised it, with the error information the failed read left.
    LONG employeeTax = 1;
    std::optional<_com_error> flagFailure;
    if (companyTax) {
        try {
            employeeTax = vosk::paycheck::taxreads::RecordLong(companyTax,
                                                              vosk::paycheck::taxreads::column::kCodeEmployeeTaxFlag);
        } catch (const _com_error& e) {
            flagFailure.emplace(e);
            employeeTax = 1;
        }
    }
    DetailPtr line = companyTax ? NewDetailLine("T", tcode, hours, amount) : AddDetail("T", tcode, hours, amount);
    // A line of this module takes its mark, rate and comment in one write; any other through its
    // properties.
    CEPaycheckDetail* ownLine = vosk::paycheck::linereads::OwnLine(line.GetInterfacePtr());
    const bool employerMarked = ownLine && companyTax && !flagFailure && employeeTax == 0;
    const HRESULT marked = ownLine ? ownLine->MarkCalculated(rate, comment.GetString(), employerMarked) : S_FALSE;
    links::Check(marked);
    if (marked != S_OK) {
        links::Check(line->put_IsCalculated(1));
        links::Check(line->put_rate(rate));
        PutText(line, &IKVTEPaycheckDetail::put_Comment, comment);
    }

    if (flagFailure) {
        // The calls since may have left other information on the thread: the failed read's goes
        // back before its failure is raised.
        IErrorInfo* info = flagFailure->ErrorInfo();
        SetErrorInfo(0, info);
        if (info) info->Release();
        throw *flagFailure;
    }
    if (!companyTax) {
        taxes = GetCompanyTaxes();
        if (!taxes) _com_issue_error(E_POINTER);
        IKVTEntity* raw = nullptr;
        links::Check(taxes->get_ItemByKey(Bstr(tcode), &raw));
        companyTax = EntityPtr(raw, false);
        if (!companyTax) _com_issue_error(E_POINTER);
        employeeTax =
            vosk::paycheck::taxreads::RecordLong(companyTax, vosk::paycheck::taxreads::column::kCodeEmployeeTaxFlag);
    }
    if (employeeTax == 0) {
        // Written with the mark above when it could be; else through the property.
        if (!(employerMarked && marked == S_OK)) links::Check(line->put_IsEmployer(1));
        return line;
    }
    if (PaycheckFlag(&IKVTEPaycheck::get_IsThirdParty) != 1) return line;

    // A check paid by a third party carries both the tax and its third-party variant ("<code>3P").
    CString code = lines::RecordText(companyTax, "Code");
    bool isVariant = code.GetLength() >= 2 && code.Right(2) == "3P";
    CString twin = isVariant ? code.Left(code.GetLength() - 2) : code + "3P";
    try {
        CollectionPtr details = GetDetailItems();
        for (LONG i = 0;; ++i) {
            LONG count = 0;
            links::Check(details->get_Count(&count));
            if (i >= count) break;
            DetailPtr other = lines::At(details, i);
            if (CString(lines::Det(other)) == "T" && CString(lines::Code(other)) == twin) return line;
        }
        if (!isVariant) {
            IKVTEntity* found = nullptr;
            links::Check(taxes->get_ItemByKey(Bstr(twin), &found));
            if (found) found->Release();
        }
        DetailPtr made = AddDetail("T", twin, hours, isVariant ? 0.0 : amount);
        links::Check(made->put_IsCalculated(1));
        links::Check(made->put_rate(rate));
    } catch (const _com_error&) {
        // The company has no such code: the check carries the one line.
    }
    return line;
}
