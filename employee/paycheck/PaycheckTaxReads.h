// Reads of the records the paycheck's tax side works with: the employee's tax records (through
// their own interface), the company's code records and the tax-table entries (outside servers,
// reached through their own interfaces or straight through their framework record for the members
// that read one stored column when they are this system's records, by member name otherwise), and
// the progress sink. Every failure is raised as _com_error.
#pragma once

#include "employee/paycheck/PaycheckLinks.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/voskole/fieldreads.h"

namespace vosk::paycheck::taxreads {

using TaxPtr = _com_ptr_t<IKVTETax>;

inline constexpr const char* kRights = "Insufficent Rights?";

// The item at an index, and the items found by key or by key and date; a missing item makes the
// collection raise its failure. An empty answer is E_POINTER.
EntityPtr ItemAt(IKVTCollection* items, LONG index);
EntityPtr ItemByKey(IKVTCollection* items, const CString& key);
EntityPtr ItemByKeyDate(IKVTCollection* items, const CString& key, DATE date);
LONG CountOf(IKVTCollection* items);
// The employee tax at an index of the paycheck's copy of the employee's taxes.
TaxPtr TaxAt(IKVTCollection* taxes, LONG index);
TaxPtr AsTax(IKVTEntity* entity);

// Members of an employee tax. Its code, filing status, reciprocal and special-check calculation are read
// from the columns of a framework record of ETax (each member reads its column), through the
// interface of any other object.
CString TaxCode(IKVTETax* tax);
CString FilingStatus(IKVTETax* tax);
CString SpecialCheckCalc(IKVTETax* tax);
CString Reciprocal(IKVTETax* tax);
LONG TaxFlag(IKVTETax* tax, HRESULT (IKVTETax::*get)(LONG*));
double TaxDouble(IKVTETax* tax, HRESULT (IKVTETax::*get)(double*));
CString TaxText(IKVTETax* tax, HRESULT (IKVTETax::*get)(BSTR*));
bool IsActive(IKVTEntity* record, DATE date);
// The withholding set-up the stage passes to a tax's table, as the tax's members answer it
// (additionalPercentage, additionalAmount, exemptions, CalcExemptions2, CalcExemptions3). A
// framework record of ETax is read from its columns through one look-up of the record; one with a
// W-4 certificate (w4Year or w4Step2 set) asks CalcExemptions2 and 3, which answer the
// certificate. Any other object is asked through its interface.
struct TaxSetup {
    double addPercent = 0, addAmount = 0, exemptions = 0, exemptions2 = 0, exemptions3 = 0;
};
TaxSetup ReadTaxSetup(IKVTETax* tax);
// The tax's table entry at the date, null when the entity it answers is no table entry.
EntityPtr TaxTableOf(IKVTETax* tax, DATE date);
// The code a tax stands for in the Social Security and Medicare families: the family code its
// system tax code names (`ficaFamilyCode`, for a share kept under a code of its own), else its own
// code.
CString FicaFamilyCode(IKVTETax* tax);
// The tax's stored percent of gross, as its getter answers it.
double StoredPercentOfGross(IKVTETax* tax);
// A percent of gross outside 0.01 .. 99.99 counts as the whole (100): the tax's, or a stored
// percent already read.
double PercentOfGross(IKVTETax* tax);
double PercentOfGross(double stored);

// Members of an outside record by name; E_POINTER for a null record.
CString RecordText(IKVTEntity* record, const char* name);
double RecordDouble(IKVTEntity* record, const char* name);
LONG RecordLong(IKVTEntity* record, const char* name);
DATE RecordDate(IKVTEntity* record, const char* name);

// The members the deduction, agency and workers' compensation stages read of a company deduction or
// earning code: through the interface of the code's kind when it is this system's code (asked for
// once; the getters are those the employee's records read the code by, CompanyLookups.h), else by
// the member's name (a script's object, another component's, a member the kind lacks). A failure
// is raised with the member's own code; E_POINTER for a null code.
class CompanyCodeMembers {
public:
    enum class Flag { Pretax, UsePayPeriod, CompensationLimit, PaidViaDirectDeposit };
    enum class Text { DedType, CalendarCode, DefaultAgency };
    enum class Number { Multiplier, OvertimeFactor, RateAdder };  // an earning code's
    explicit CompanyCodeMembers(IKVTEntity* code);
    ~CompanyCodeMembers();
    CompanyCodeMembers(const CompanyCodeMembers&) = delete;
    CompanyCodeMembers& operator=(const CompanyCodeMembers&) = delete;
    // Whether the code is this system's deduction code.
    bool IsDeductionCode() const { return m_kind == Kind::Deduction; }
    LONG Long(Flag member) const;
    CString Read(Text member) const;
    double Figure(Number member) const;

private:
    enum class Kind { Other, Deduction, Earning };
    IKVTEntity* m_code;
    IUnknown* m_own = nullptr;  // the code's IKVTCDed or IKVTCEarn, held
    Kind m_kind = Kind::Other;
};

// The company's modules (its services by their other name), and a service record's level and
// properties: through the company's and the record's own interfaces, else by the member's name.
CollectionPtr CompanyModules(IKVTEntity* company);
CString ServiceLevel(IKVTEntity* service);
// The company's script runner: its ScriptRunner through the company's own interface, else the
// first of ScriptRunner and VBScriptRunner the object has. Null when it hands out none.
_com_ptr_t<IDispatch> CompanyScriptRunner(IKVTEntity* company);
CString ServiceProperties(IKVTEntity* service);

// A member of an outside record whose getter reads one stored column as it stands, with no rule
// of its own. The paycheck reads these by the thousand: a framework record of `table` (every
// class over that table answers the member with that read) is read from its values through the
// column's field site, with no IDispatch look-up, call or VARIANT; any other object (a script's,
// another component's) is asked by the member's name. Both give the same answer.
struct ColumnMember {
    ColumnMember(const char* table, const char* member, const char* column)
        : table(table), member(member), column(column) {}
    ColumnMember(const ColumnMember&) = delete;
    ColumnMember& operator=(const ColumnMember&) = delete;
    const char* table;
    const char* member;
    vosk::voskole::FieldSite column;
};
// The framework record behind `record` when it is one of the member's table, else null; E_POINTER
// for a null record.
CKVTEntityBase* ColumnRecord(IKVTEntity* record, const ColumnMember& member);
CString RecordText(IKVTEntity* record, const ColumnMember& member);
double RecordDouble(IKVTEntity* record, const ColumnMember& member);
LONG RecordLong(IKVTEntity* record, const ColumnMember& member);
DATE RecordDate(IKVTEntity* record, const ColumnMember& member);

// The members the paycheck reads most: the system's tax-table entries (STaxTable; its endDate is
// not one, as an empty end reads as the open end), the company's tax codes (CTax) and its earning
// and deduction codes (CEarn, CDed).
namespace column {
inline const ColumnMember kTableStart{"STaxTable", "startDate", "startDate"};
inline const ColumnMember kTableCode{"STaxTable", "tcode", "tcode"};
inline const ColumnMember kTableCalcMethod{"STaxTable", "calcMethod", "methodCode"};
inline const ColumnMember kTableWageBasis{"STaxTable", "wageBasis", "wageBasis"};
inline const ColumnMember kTableWageLimit{"STaxTable", "wageLimit", "wageLimit"};
inline const ColumnMember kTableRate{"STaxTable", "rate", "rate"};
inline const ColumnMember kTableAmount1{"STaxTable", "amount1", "amount1"};
inline const ColumnMember kTableAmount2{"STaxTable", "amount2", "amount2"};
inline const ColumnMember kTableAmount3{"STaxTable", "amount3", "amount3"};
inline const ColumnMember kTableBaseAmount{"STaxTable", "baseAmount", "baseAmount"};
inline const ColumnMember kTablePercentage{"STaxTable", "percentage", "percentage"};
inline const ColumnMember kTableRounding{"STaxTable", "roundingDigits", "roundingDigits"};
inline const ColumnMember kCodeEmployeeTax{"CTax", "IsEmployeeTax", "employeeTax"};
inline const ColumnMember kCodeEmployeeTaxFlag{"CTax", "EmployeeTaxFlag", "employeeTax"};
inline const ColumnMember kCodeCalcAmount{"CTax", "CalcAmount", "calcAmount"};
inline const ColumnMember kCodeCalcSetting{"CTax", "CalcSetting", "calcSetting"};
inline const ColumnMember kCodeCompanyRate{"CTax", "CompanyRate", "companyRate"};
inline const ColumnMember kCodeOverrideWageLimit{"CTax", "OverrideWageLimit", "overrideWageLimit"};
inline const ColumnMember kCodeSlot{"CTax", "TaxCodeSlot", "taxCodeSlot"};
inline const ColumnMember kEarnCode{"CEarn", "ecode", "ecode"};
inline const ColumnMember kEarnType{"CEarn", "earnType", "earnType"};
inline const ColumnMember kEarnCodeByCode{"CEarn", "Code", "ecode"};
inline const ColumnMember kEarnMatchingDeduction{"CEarn", "matchingDeduction", "matchingDeduction"};
inline const ColumnMember kEarnBlockedTaxes{"CEarn", "blockedTaxes", "blockedTaxes"};
inline const ColumnMember kDedCode{"CDed", "dcode", "dcode"};
inline const ColumnMember kDedType{"CDed", "DedType", "dedType"};
}  // namespace column

// The company code records' computed answers the tax stages ask for every line and tax: an
// earning's IsTaxable (on the check date) and IsBlockedFor, a deduction's IsExemptFromTax. A code
// record of the company's server is called through its own interface; any other object (a
// script's, another component's) is asked by the member's name. The answer is 1 or 0 as the member
// gives it; a failure is raised with the member's own code and description. E_POINTER for a null
// record.
LONG EarningTaxable(IKVTEntity* earning, DATE date, const CString& tcode);
LONG EarningBlockedFor(IKVTEntity* earning, BSTR tcode);
LONG DeductionExempt(IKVTEntity* deduction, DATE date, const CString& tcode);

// The same two answers for the company's code found by the key `code` in the company's list,
// kept on the thread while a TaxabilityKeep is open (asked of the record as above otherwise). A
// paycheck asks them of every line and tax in its taxable-wage run and again in its labor build,
// and the next paycheck of the company asks the same. An answer depends on the code's record
// (its company, code and blocked taxes) and the taxability rows in force on the day: it is kept by
// code, tax and day for the company on the data source while neither the taxability table nor
// the earning and deduction code tables have been written (by this process or by anyone else)
// since the keep's stamps were taken; a keep opened after any of them moved starts empty. A
// failure keeps nothing.
LONG EarningTaxable(IKVTEntity* earning, const CString& ecode, DATE date, const CString& tcode);
LONG DeductionExempt(IKVTEntity* deduction, const CString& dcode, DATE date, const CString& tcode);

// Opens the keep of the answers above on the thread for the company `co` on data source `dsn`
// (nothing is kept without a data source) until it ends; a keep opened inside another is the
// outer one. Nothing run while it is open may write the company's earning or deduction codes or
// their taxability: the stamps are taken when the outermost keep opens.
class TaxabilityKeep {
public:
    TaxabilityKeep(const CString& dsn, const CString& co);
    ~TaxabilityKeep();
    TaxabilityKeep(const TaxabilityKeep&) = delete;
    TaxabilityKeep& operator=(const TaxabilityKeep&) = delete;
};

// A line's text members.
CString LineText(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*));

// A message to the sink (nothing without one); the sink's own failure is raised.
void Send(IKVTProgress* sink, HRESULT (IKVTProgress::*member)(BSTR), const CString& text);

}  // namespace vosk::paycheck::taxreads
