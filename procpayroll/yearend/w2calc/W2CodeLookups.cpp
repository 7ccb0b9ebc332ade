#include "procpayroll/yearend/w2calc/W2CodeLookups.h"

#include <cstring>

using namespace vosk::procpayroll;

namespace vosk::yearend {

namespace {

// The end date of a dated record; an open end (none stored) is later than every date.
double EndOf(IDispatch* record) {
    DATE end = FieldDate(record, "endDate");
    return end == 0 ? 1e12 : end;
}

// The code column of an earning, deduction or tax record.
CString Key(IDispatch* record, const char* kind) {
    return FieldText(record, *kind == 'E' ? "ecode" : *kind == 'D' ? "dcode" : "tcode");
}

}  // namespace

W2CodeLookups::W2CodeLookups(IDispatch* system, IDispatch* company) : system_(system), company_(company) {}

CString W2CodeLookups::YearEndCode(const CString& code) {
    auto known = yearEndCodes_.find(code);
    if (known != yearEndCodes_.end()) return known->second;
    if (!systemTaxCodes_) systemTaxCodes_ = Object(Use(system_), "TaxCodes");
    IDispatchPtr tax;
    try {
        tax = Object(Use(systemTaxCodes_), "ItemByKey", {Var(code)});
        if (tax && FieldText(tax, "tcode") != code) tax = nullptr;  // codes compare exactly
    } catch (const _com_error&) {
        tax = nullptr;  // a code the system does not keep
    }
    CString result;
    if (tax) {
        result = FieldText(tax, "yearEndCode");
        if (result.IsEmpty()) result = FieldText(tax, "ficaFamilyCode");
    } else if (code.GetLength() > 2 && code.Right(2) == "3P") {
        result = YearEndCode(code.Left(code.GetLength() - 2)) + "3P";
    }
    if (result.IsEmpty()) result = code;
    yearEndCodes_[code] = result;
    return result;
}

IDispatchPtr W2CodeLookups::BestTax(IDispatch* company, const CString& code) {
    IDispatchPtr taxes = Object(Use(company), "TaxCodes");
    IDispatchPtr best;
    double bestEnd = 0;
    LONG count = Long(Use(taxes), "Count");
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr tax = Object(taxes, "ItemByIx", {_variant_t(i)});
        if (FieldText(Use(tax), "tcode") != code) continue;
        double end = EndOf(tax);
        if (!best || end > bestEnd) {
            best = tax;
            bestEnd = end;
        }
    }
    return best;
}

IDispatch* W2CodeLookups::Parent() {
    if (parent_) return parent_.GetInterfacePtr();
    CString parentCode = FieldText(Use(company_), "parentCo");
    if (parentCode.IsEmpty() || parentCode == FieldText(company_, "co") ||
        FieldLong(company_, "consolidationOption") != 1)
        return nullptr;
    IDispatchPtr parent =
        Object(Use(system_), "GetEntity", {Var("VoskCompany.Company"), Var(parentCode), _variant_t(LONG(0))});
    if (parent && Long(parent, "IsNewObject") == 0) parent_ = parent;
    return parent_.GetInterfacePtr();
}

IDispatchPtr W2CodeLookups::FindCompanyTax(const CString& code) {
    IDispatchPtr tax = BestTax(company_, code);
    if (tax) return tax;
    IDispatch* parent = Parent();
    return parent ? BestTax(parent, code) : IDispatchPtr();
}

IDispatchPtr W2CodeLookups::FindCompanyCode(const char* kind, const CString& code, DATE date) {
    const char* collection = std::strcmp(kind, "E") == 0   ? "EarningCodes"
                             : std::strcmp(kind, "D") == 0 ? "DeductionCodes"
                             : std::strcmp(kind, "T") == 0 ? "TaxCodes"
                                                           : nullptr;
    if (!collection) return nullptr;
    IDispatchPtr company = company_;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            IDispatchPtr codes = Object(Use(company), collection);
            IDispatchPtr entry =
                date == 0 ? Object(Use(codes), "ItemByKey", {Var(code)})
                          : Object(Use(codes), "ItemByKeyDate", {Var(code), _variant_t(date, VT_DATE)});
            // Codes compare exactly: a record the database matched in another letter case is not it.
            if (entry && Key(entry, kind) != code) return nullptr;
            return entry;
        } catch (const _com_error&) {
            if (attempt > 0) break;
            company = Parent();
            if (!company) break;
        }
    }
    return nullptr;
}

}  // namespace vosk::yearend
