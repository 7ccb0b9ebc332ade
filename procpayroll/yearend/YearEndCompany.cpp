#include "procpayroll/yearend/YearEndCompany.h"

#include "outside/kvtmisc/dates.h"
#include "platform/com/objbase.h"
#include "procpayroll/yearend/YearEndRun.h"

using namespace vosk::procpayroll;

namespace vosk::yearend {

namespace {
// The name and address lines of a record's fields into `to` (the company's facts or the
// override address: the same fields by the same names).
template <typename Address>
void ReadNameAndAddress(IUnknown* record, Address& to) {
    to.name = FieldText(record, "name");
    to.address1 = FieldText(record, "address1");
    to.address2 = FieldText(record, "address2");
    to.city = FieldText(record, "city");
    to.state = FieldText(record, "state");
    to.zip = FieldText(record, "zip");
}
}  // namespace

void YearEndAddFederalAndCompanyInfo(CPropertiesBlock& block, const YearEndContext& run) {
    CompanyFacts facts;
    bool fromQuarterlyData = false;
    try {
        IDispatchPtr taxes = Object(run.company, "TaxCodes");
        CString federal;
        for (LONG i = 0; i < Count(taxes); ++i) {
            IDispatchPtr tax = At(taxes, i);
            CString code = FieldText(Use(tax), "tcode");
            COleDateTime start(FieldDate(tax, "startDate")), end(FieldDate(tax, "endDate"));
            if (start > run.periodEnd || (IsGood(end) && end < run.periodEnd)) continue;
            CString yearEnd = run.yearEndCode ? run.yearEndCode(code) : code;
            if (yearEnd == "FITW") {
                federal = code;
                break;
            }
            if (federal.IsEmpty() && yearEnd.Left(4) == "FITW") federal = code;
        }
        if (!federal.IsEmpty()) {
            // The quarterly-data object gives the employer's reporting name and address, and the
            // federal tax's account number.
            CLSID clsid{};
            std::u16string progId = vosk::AnsiToUtf16("VoskHelp.HQtrData");
            HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
            if (FAILED(hr)) _com_issue_error(hr);
            IDispatch* created = nullptr;
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                  reinterpret_cast<void**>(&created));
            if (FAILED(hr)) _com_issue_error(hr);
            IDispatchPtr quarterly(created, false);
            Call(quarterly, "Init",
                 {_variant_t(run.system),
                  _variant_t(run.company),
                  When(run.periodEnd),
                  Var(federal),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  Var(""),
                  _variant_t(run.progress)});
            IDispatchPtr tax = Object(quarterly, "TaxCode");
            facts.ein = FieldText(Use(tax), "taxId");
            facts.name = Text(quarterly, "Name");
            facts.address1 = Text(quarterly, "Address1");
            facts.address2 = Text(quarterly, "Address2");
            facts.city = Text(quarterly, "City");
            facts.state = Text(quarterly, "State");
            facts.zip = Text(quarterly, "Zip");
            fromQuarterlyData = true;
        }
    } catch (const _com_error&) {
        fromQuarterlyData = false;
    }
    if (!fromQuarterlyData) {
        facts.ein = FieldText(run.company, "federalId");
        ReadNameAndAddress(run.company, facts);
    }
    // A federal tax without an account number of its own reports under the company's federal
    // identification number: a payer number left empty would make every form of the company
    // unfileable.
    CString ein = facts.ein;
    ein.Trim();
    if (ein.IsEmpty()) facts.ein = FieldText(run.company, "federalId");
    facts.phone = FieldText(run.company, "phone");
    facts.employerKind = FieldText(run.company, "employerKind");
    facts.include3PSP = FieldLong(run.company, "w2Include3PSP") != 0;

    OverrideAddress address;
    if (run.overrideAddress) {
        address.enabled = FieldLong(run.overrideAddress, "enabled");
        ReadNameAndAddress(run.overrideAddress, address);
        address.phone = FieldText(run.overrideAddress, "phone");
    }
    YearEndWriteCompanyBlock(block, facts, run.overrideAddress ? &address : nullptr);
}

TaxCodeFacts YearEndTaxCodeFacts(IDispatch* system, IDispatch* tax) {
    TaxCodeFacts facts;
    facts.code = FieldText(Use(tax), "tcode");
    facts.description = FieldText(tax, "description");
    facts.ein = FieldText(tax, "taxId");
    facts.localFlag = FieldLong(tax, "localFlag");
    facts.employeeTaxFlag = FieldLong(tax, "employeeTax");
    try {
        IDispatchPtr systemCodes = Object(Use(system), "TaxCodes");
        IDispatchPtr systemCode = Object(Use(systemCodes), "ItemByKey", {Var(facts.code)});
        if (systemCode) {
            // The system code's withholding kind names the year-end type; other codes keep their
            // own type text.
            if (FieldLong(systemCode, "isFederalWithholding") != 0)
                facts.taxType = "FED";
            else if (FieldLong(systemCode, "isStateWithholding") != 0)
                facts.taxType = "SITW";
            else if (FieldLong(systemCode, "isLocalWithholding") != 0)
                facts.taxType = "LOCAL";
            else
                facts.taxType = FieldText(systemCode, "taxType");
            facts.state = FieldText(systemCode, "state");
        }
    } catch (const _com_error&) {
    }
    return facts;
}

IDispatchPtr YearEndFindOverrideAddress(IDispatch* company, std::initializer_list<CString> kinds, DATE date,
                                        const std::function<void(int)>& found) {
    int k = 0;
    for (const CString& kind : kinds) {
        int at = k++;
        if (kind.IsEmpty()) continue;
        IDispatchPtr address;
        try {
            IDispatchPtr addresses = Object(Use(company), "Addresses", {Var("")});
            address = Object(Use(addresses), "ItemByKeyDate", {Var(kind), When(date)});
        } catch (const _com_error&) {
            address = nullptr;  // a kind the company has no address of
        }
        if (!address) continue;
        if (found) found(at);
        return address;
    }
    return nullptr;
}


}  // namespace vosk::yearend
