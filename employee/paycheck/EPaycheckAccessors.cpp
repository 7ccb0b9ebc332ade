// CEPaycheck's cached accessors: the company's code collections, the employee tax copy, the detail
// lines, the check date and the start dates, each fetched once and kept for the paycheck's life.
#include <string>
#include <string_view>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckOwnLists.h"
#include "outside/components/company/VoskCompany.h"
#include "platform/com/bstr.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;
namespace co = vosk::paycheck::company;
namespace linereads = vosk::paycheck::linereads;

CollectionPtr CEPaycheck::CompanyCodes(CollectionPtr& cache, const char* member) {
    if (!cache) {
        // This system's company answers through its interface; any other by name.
        if (vosk::paycheck::ownlists::CompanyCodes(GetCompany(), member, cache)) return cache;
        _variant_t codes = links::LateCall(GetCompany(), member);
        IUnknown* object = codes.vt == VT_DISPATCH ? codes.pdispVal : codes.vt == VT_UNKNOWN ? codes.punkVal : nullptr;
        // An answer that is no collection leaves the cache empty, to be asked again.
        cache = QueryAs<IKVTCollection>(object, IID_IKVTCollection);
    }
    return cache;
}

CollectionPtr CEPaycheck::GetCompanyEarnings() {
    return CompanyCodes(m_pCompanyEarnings, co::kEarningCodes);
}

CollectionPtr CEPaycheck::GetCompanyDeductions() {
    return CompanyCodes(m_pCompanyDeductions, co::kDeductionCodes);
}

CollectionPtr CEPaycheck::GetCompanyTaxes() {
    return CompanyCodes(m_pCompanyTaxes, co::kTaxCodes);
}

CollectionPtr CEPaycheck::GetEmployeeTaxes() {
    if (m_pEmployeeTaxes) return m_pEmployeeTaxes;
    EntityPtr employee = GetEmployee();
    _com_ptr_t<IKVTEmployee> ee = QueryAs<IKVTEmployee>(employee, IID_IKVTEmployee);
    if (!ee) _com_issue_error(E_NOINTERFACE);
    IKVTCollection* raw = nullptr;
    links::Check(ee->get_Taxes(&raw));
    CollectionPtr taxes(raw, false);
    if (!taxes) _com_issue_error(E_POINTER);
    raw = nullptr;
    links::Check(taxes->Copy(&raw));
    CollectionPtr copy(raw, false);
    if (!copy) _com_issue_error(E_POINTER);
    // A copy of a collection shares its records; the paycheck's holds records of its own (clones
    // under the same identities), so that neither side sees the other's changes.
    LONG count = 0;
    links::Check(copy->get_Count(&count));
    std::vector<EntityPtr> clones;
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* item = nullptr;
        links::Check(copy->get_ItemByIx(i, &item));
        EntityPtr held(item, false);
        IKVTEntity* clone = nullptr;
        links::Check(held->Clone(0, &clone));
        clones.emplace_back(clone, false);
    }
    links::Check(copy->put_DeleteOnRemove(0));
    for (LONG i = count - 1; i >= 0; --i) links::Check(copy->RemoveIx(i));
    for (const EntityPtr& clone : clones) links::Check(copy->Add(clone));
    // The copy is kept before it is detached from the employee's collection: a failure of the
    // two calls below leaves it cached, and later calls hand it out as it is.
    m_pEmployeeTaxes = copy;
    links::Check(m_pEmployeeTaxes->SetUnowned());
    links::Check(m_pEmployeeTaxes->put_Owner(employee));
    return m_pEmployeeTaxes;
}

CollectionPtr CEPaycheck::GetDetailItems() {
    // The working collection is held as the collection it is: handed out as held, not asked again.
    if (m_pDetails) return m_pDetails;
    IKVTCollection* raw = nullptr;
    links::Check(GetPaycheckPtr()->get_Details(&raw));
    CollectionPtr details(raw, false);
    return QueryAs<IKVTCollection>(details, IID_IKVTCollection);
}

COleDateTime& CEPaycheck::GetCheckDate() {
    if (static_cast<DATE>(m_dtCheckDate) == 0.0) {
        DATE d = 0;
        links::Check(GetPaycheckPtr()->get_checkDate(&d));
        m_dtCheckDate = COleDateTime(d);
    }
    return m_dtCheckDate;
}

namespace {

// The company's start-date option: this system's company answers it through its interface (what
// a call by name of the first of `names` would answer); any other company is asked by name for the
// first of `names` it has, as FirstMember finds and reads it. Read afresh at each call.
CString StartDateOption(IUnknown* company, HRESULT (IKVTCompany::*option)(BSTR*),
                        std::initializer_list<const char*> names) {
    const links::OwnMembers<IKVTCompany> companyOf(company, IID_IKVTCompany);
    if (companyOf.Own()) return companyOf.Text(option, *names.begin());
    return links::AsText(vosk::paycheck::FirstMember(company, names));
}

}  // namespace

COleDateTime& CEPaycheck::StartDate(COleDateTime& cache, HRESULT (IKVTCompany::*optionOf)(BSTR*),
                                    std::initializer_list<const char*> names) {
    if (static_cast<DATE>(cache) != 0.0) return cache;
    CString option = StartDateOption(GetCompany(), optionOf, names);
    BSTR raw = nullptr;
    links::Check(GetPaycheckPtr()->get_batch(&raw));
    _bstr_t batch(raw, false);
    EntityPtr employee = GetEmployee();
    _com_ptr_t<IKVTEmployee> ee = QueryAs<IKVTEmployee>(employee, IID_IKVTEmployee);
    if (!ee) _com_issue_error(E_NOINTERFACE);
    raw = nullptr;
    links::Check(ee->get_ID(&raw));
    _bstr_t id(raw, false);
    // Start dates of the same option (several company options mostly name the same one) take
    // the answer an earlier one was given.
    const std::u16string_view batchText = vosk::BstrView(batch.GetBSTR());
    const std::u16string_view idText = vosk::BstrView(id.GetBSTR());
    for (int i = 0; i < m_startDateAnswerCount; ++i) {
        const StartDateAnswer& a = m_startDateAnswers[i];
        if (a.option == option && a.batch == batchText && a.id == idText) {
            cache = COleDateTime(a.date);
            return cache;
        }
    }
    DATE d = 0;
    links::Check(ee->get_RateOptionsStartDate(id, batch, _bstr_t(option.GetString()), &d));
    // A date of 0 is not kept (the start date is asked again), so neither is its answer.
    constexpr int kAnswers = static_cast<int>(sizeof m_startDateAnswers / sizeof m_startDateAnswers[0]);
    if (d != 0.0 && m_startDateAnswerCount < kAnswers)
        m_startDateAnswers[m_startDateAnswerCount++] = StartDateAnswer{option, std::u16string(batchText),
                                                                       std::u16string(idText), d};
    cache = COleDateTime(d);
    return cache;
}

COleDateTime& CEPaycheck::GetRateStartDate() {
    return StartDate(m_dtRateStartDate, &IKVTCompany::get_RateStartDateOption, {co::kRateStartDateOption});
}

COleDateTime& CEPaycheck::GetDeductionStartDate() {
    return StartDate(m_dtDeductionStartDate, &IKVTCompany::get_DeductionStartDateOption,
                     {"DeductionStartDateOption", "DedStartDateOption"});
}

COleDateTime& CEPaycheck::GetAutoPayStartDate() {
    return StartDate(m_dtAutoPayStartDate, &IKVTCompany::get_AutoPayStartDateOption,
                     {"AutoPayStartDateOption"});
}

COleDateTime& CEPaycheck::GetWorkCompStartDate() {
    return StartDate(m_dtWorkCompStartDate, &IKVTCompany::get_WorkCompStartDateOption,
                     {"WorkCompStartDateOption"});
}

COleDateTime& CEPaycheck::GetLaborDistStartDate() {
    return StartDate(m_dtLaborDistStartDate, &IKVTCompany::get_LaborDistStartDateOption,
                     {"LaborDistStartDateOption"});
}

COleDateTime& CEPaycheck::GetPrevailingWageStartDate() {
    return StartDate(m_dtPrevailingWageStartDate, &IKVTCompany::get_PrevailingWageStartDateOption,
                     {"PrevailingWageStartDateOption"});
}

COleDateTime& CEPaycheck::GetInsuranceStartDate() {
    return StartDate(m_dtInsuranceStartDate, &IKVTCompany::get_InsuranceStartDateOption,
                     {"InsuranceStartDateOption"});
}

void CEPaycheck::LookupDetailRate(IKVTEPaycheckDetail* line) {
    if (!line) _com_issue_error(E_POINTER);
    // This system's company answers the option through its interface, any other by name; asked
    // afresh for each line.
    const LONG option = links::OwnMembers<IKVTCompany>(GetCompany(), IID_IKVTCompany)
                            .Long(&IKVTCompany::get_RateLookupOption, co::kRateLookupOption);
    if (option == 1) {
        BSTR raw = nullptr;
        links::Check(line->get_det(&raw));
        kvt_bstr_t det(raw, false);
        if (det == "E") {
            LookupRate(line);
            return;
        }
    }
    LookupRateByRateCode(line);
}

CEPaycheck::DetailPtr CEPaycheck::CollectTaxDetails(const kvt_bstr_t& code) {
    CSingleLock lock(&EntitySync, TRUE);
    // Reading the lines changes neither the collection nor its lines: it is fetched once.
    CollectionPtr details = GetDetailItems();
    LONG count = 0;
    links::Check(details->get_Count(&count));
    const std::u16string_view wanted = vosk::BstrView(code.GetBSTR());
    // The code as ASCII where it is (codes are): each line's code is then compared where it is
    // stored, without making its text.
    std::string wantedAscii;
    bool asciiCode = true;
    for (char16_t c : wanted) {
        if (c >= 0x80) {
            asciiCode = false;
            break;
        }
        wantedAscii += static_cast<char>(c);
    }
    for (LONG i = count - 1; i >= 0; --i) {
        IKVTEntity* raw = nullptr;
        links::Check(details->get_ItemByIx(i, &raw));
        EntityPtr item(raw, false);
        DetailPtr line = QueryAs<IKVTEPaycheckDetail>(item, IID_IKVTEPaycheckDetail);
        if (!line) _com_issue_error(E_POINTER);
        if (!linereads::TextIs(line, &IKVTEPaycheckDetail::get_det, "T")) continue;
        if (asciiCode) {
            if (!linereads::TextIs(line, &IKVTEPaycheckDetail::get_detCode, wantedAscii)) continue;
        } else {
            BSTR text = nullptr;
            links::Check(line->get_detCode(&text));
            const bool same = vosk::BstrView(text) == wanted;
            SysFreeString(text);
            if (!same) continue;
        }
        LONG flag = 0;
        links::Check(line->get_IsMemo(&flag));
        if (flag) continue;
        links::Check(line->get_IsDropped(&flag));
        if (flag) continue;
        return line;
    }
    return DetailPtr();
}
