// CETax: one tax of an employee's tax set-up (table "ETax"): which system tax code applies from
// startDate to endDate, with the employee's filing status, exemptions, overrides and related
// taxes. Beyond its columns it answers what kind of tax the code is, the code's dated details and
// the withholding table the paycheck computes with.
#pragma once

#include <cstdint>
#include <string>

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/EntityProps.h"
#include "employee/runtime/resource.h"

class CETax : public KVT_ENTITY_COLUMNS(CETax, ETax) {
public:
    KVT_ENTITY_CLASS(CETax, IKVTETax, IDR_ETax)

    CETax();

    // ------------------------------------------------------------------------------ IKVTETax
    HRESULT get_IsStateWithholding(LONG* pVal) override;
    HRESULT get_IsLocalWithholding(LONG* pVal) override;
    HRESULT get_TaxTable(DATE checkDate, IKVTEntity** pVal) override;
    HRESULT get_IsFederalWithholding(LONG* pVal) override;
    HRESULT get_IsFICA(LONG* pVal) override;
    HRESULT get_STaxCode(IKVTEntity** pVal) override;
    HRESULT get_STaxCodeDetail(DATE checkDate, IKVTEntity** pVal) override;
    HRESULT get_CTax(IKVTEntity** pVal) override;
    HRESULT get_IsFederal(LONG* pVal) override;
    HRESULT get_IsOther(LONG* pVal) override;
    HRESULT get_description(BSTR* pVal) override;
    HRESULT get_FilingStatusText(BSTR* pVal) override;
    HRESULT get_AdditionalIncome(DATE date, double* pVal) override;
    HRESULT get_AdditionalDeductions(DATE date, double* pVal) override;
    HRESULT get_TaxCredits(DATE date, double* pVal) override;
    // Inputs 11 and 12 of the withholding calculation. A federal withholding tax with its
    // certificate given (w4Year or w4Step2 set) answers the certificate: the year when it is from
    // 2019 or earlier (else 0), and 1 for a checked Step 2 box on a certificate from 2020 on. Any
    // other tax answers its stored exemptions2 and exemptions3.
    HRESULT get_CalcExemptions2(double* pVal) override;
    HRESULT get_CalcExemptions3(double* pVal) override;

    // Opened by a caller that runs no write of the system's tax code tables while it is open (the
    // paycheck's tax stages): a record's shared answers of its code (SharedCodeKey), found current
    // once inside the scope, are taken as current for the rest of it without asking again where
    // the code tables stand; the record's tcode field is still compared each time. Scopes nest on
    // a thread; the outermost one ends what its answers were found current for.
    class CodeTablesStand {
    public:
        CodeTablesStand();
        ~CodeTablesStand();
        CodeTablesStand(const CodeTablesStand&) = delete;
        CodeTablesStand& operator=(const CodeTablesStand&) = delete;
    };

    // ------------------------------------------------------------------------------ framework
    HRESULT ImplApplyDefaults() override;
    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT ImplPutFieldV(const char* name, VARIANT newVal) override;

private:
    // The system tax code of tcode (null when the system answers no item); raises the lookup's
    // failure after reporting "Couldn't Find Tax Code" through Error.
    vosk::paysetup::EntityPtr GetSTaxCode();
    // The company's record of tcode; null when the company has none (failures are dropped).
    vosk::paysetup::EntityPtr GetCTax();
    IKVTEntity* GetCompany();
    IKVTEntity* GetEmployee();
    IKVTEntity* GetSystem();

    // The kind-of-tax flags of the system tax code.
    enum CodeFlagId { kIsStateWithholding, kIsLocalWithholding, kIsFederalWithholding, kIsFICA, kIsFederal,
                      kCodeFlagCount };
    // A flag of the system tax code, read from the code once and kept with it.
    LONG CodeFlag(CodeFlagId flag);
    // The detail of system tax code `code` (this record's, as GetSTaxCode answers it) at a date.
    vosk::paysetup::EntityPtr DetailAt(IKVTEntity* code, DATE date);
    // The flags of the tax code's detail that allow the dated amounts.
    enum DetailFlagId { kAllowsAddlIncomeDeductions, kAllowsTaxCredits, kDetailFlagCount };
    // A flag of the tax code's detail at `date`, read once and kept with the code for that date.
    LONG DetailFlagAt(DATE date, DetailFlagId flag);
    // One of the three dated amounts: `column` when the detail's `flag` is set, else 0.
    HRESULT DatedAmount(DATE date, DetailFlagId flag, const char* column, double* pVal);
    HRESULT WithholdingFlag(CodeFlagId member, bool reportThroughError, LONG* pVal);
    // What the answers of the code shared by the process are kept under (the system's data
    // source, the tcode field's text, where the code tables stood before the read); false when
    // this record's code is not shared.
    struct SharedCodeKey;
    bool ShareCodeKey(SharedCodeKey* key);
    struct CodeFlagCache;
    // Reads every one of `count` flags named by `members` from `from` into `flags` (those not yet
    // read) and shares them under `key` at `date`.
    void KeepCodeFlags(const SharedCodeKey& key, DATE date, const char* const* members, CodeFlagCache* flags,
                       int count, IKVTEntity* from);
    // True when this is a federal withholding tax whose W-4 certificate fields are filled.
    bool UsesW4Certificate();

    // The caches follow tcode: each remembers the code it was found for and is looked up again
    // when tcode differs, so a changed code never answers for the old one.
    vosk::paysetup::EntityPtr m_sTaxCode;
    CString m_sTaxCodeKey;
    unsigned m_codeLookups = 0;  // times the code was looked up in the system's codes
    std::u16string m_sTaxCodeField;  // the field's own text that m_sTaxCode was last found or confirmed for
    // The flags of m_sTaxCode read so far; cleared whenever the code is looked up again.
    struct CodeFlagCache {
        bool known = false;
        LONG value = 0;
    };
    CodeFlagCache m_codeFlags[kCodeFlagCount];
    // The detail flags read so far for m_detailFlagsDate; cleared with the code's flags.
    bool m_detailFlagsKept = false;  // m_detailKept is the detail at m_detailFlagsDate
    vosk::paysetup::EntityPtr m_detailKept;
    DATE m_detailFlagsDate = 0;
    CodeFlagCache m_detailFlags[kDetailFlagCount];
    // The shared answers this record has had for its code, so a repeat question compares where
    // the code tables stand and the tcode field's text rather than asking the process's store:
    // the system's data source (found once), the field's text and the tables' stamp the answers
    // hold under, and the code's flags and its detail's flags at one date known so far.
    struct SharedMemo {
        bool dsnKnown = false;
        CString dsn;
        std::string dsnKey;
        bool valid = false;  // code and stamp are set
        std::u16string code;
        std::string codeAscii;  // the code as ASCII text, when it is one (codeIsAscii)
        bool codeIsAscii = false;
        std::uint64_t standEpoch = 0;  // the CodeTablesStand scope the stamp was found current in
        std::uint64_t stamp[3] = {};
        CodeFlagCache codeFlags[kCodeFlagCount];
        DATE detailDate = 0;
        CodeFlagCache detailFlags[kDetailFlagCount];
    };
    SharedMemo m_shared;
    vosk::paysetup::EntityPtr m_cTax;
    CString m_cTaxKey;
    vosk::paysetup::RecordLink m_system;
    vosk::paysetup::RecordLink m_company;
    vosk::paysetup::RecordLink m_employee;
};
