// The system's tax-table entry: one row of STaxTable (a tax code's rule for a filing status over a
// span of dates) with the members the paycheck's tax stage reads and writes, and the calculation
// of a check's tax by the tax engine (outside/taxengine).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"
#include "outside/taxengine/taxengine.h"

namespace vosk::components {

class CSTaxTable : public CRecordEntity<CSTaxTable, IKVTTaxTable>,
                   public CComCoClass<CSTaxTable, &CLSID_STaxTable> {
public:
    VOSK_RECORD_CLASS(CSTaxTable, IKVTTaxTable, "VoskSystem.STaxTable", 106)
    VOSK_RECORD_TEXT(filingStatus, "filingStatus")
    VOSK_RECORD_TEXT(methodCode, "methodCode")
    HRESULT put_methodCode(BSTR newVal) override { return put_Field(CComBSTR(u"methodCode"), newVal); }
    VOSK_RECORD_DOUBLE(rate, "rate")
    HRESULT put_rate(double newVal) override { return put_FieldDouble(CComBSTR(u"rate"), newVal); }

    VOSK_RECORD_TEXT(tcode, "tcode")
    VOSK_RECORD_DATE(startDate, "startDate")
    HRESULT get_endDate(DATE* pVal) override;
    VOSK_RECORD_TEXT(calcMethod, "methodCode")
    HRESULT put_calcMethod(BSTR newVal) override { return put_methodCode(newVal); }
    VOSK_RECORD_TEXT(wageBasis, "wageBasis")
    VOSK_RECORD_TEXT(formula, "formula")
    VOSK_RECORD_DOUBLE(amount1, "amount1")
    VOSK_RECORD_DOUBLE(amount2, "amount2")
    VOSK_RECORD_DOUBLE(amount3, "amount3")
    VOSK_RECORD_DOUBLE(baseAmount, "baseAmount")
    VOSK_RECORD_DOUBLE(percentage, "percentage")
    HRESULT put_percentage(double newVal) override {
        return put_FieldDouble(CComBSTR(u"percentage"), newVal);
    }
    VOSK_RECORD_DOUBLE(rate2, "rate2")
    HRESULT put_rate2(double newVal) override { return put_FieldDouble(CComBSTR(u"rate2"), newVal); }
    VOSK_RECORD_DOUBLE(baseTax, "baseTax")
    HRESULT put_baseTax(double newVal) override { return put_FieldDouble(CComBSTR(u"baseTax"), newVal); }
    VOSK_RECORD_DOUBLE(wageLimit, "wageLimit")
    HRESULT put_wageLimit(double newVal) override { return put_FieldDouble(CComBSTR(u"wageLimit"), newVal); }
    VOSK_RECORD_DOUBLE(taxRate, "rate")
    VOSK_RECORD_LONG(roundingDigits, "roundingDigits")
    VOSK_RECORD_DOUBLE(FlatAmount, "baseTax")
    VOSK_RECORD_TEXT(source, "source")

    HRESULT CalculateTax(double taxable, double blocked, double mtdHours, double ytdHours, double mtdAmount,
                         double ytdAmount, double subject, double fitTotal, double ficaTotal,
                         double exemptions, double exemptions2, double exemptions3, LONG lowWageCredit,
                         double addPercent, double addAmount, double addIncome, double addDeductions,
                         double credits, LONG overrideCalc, LONG companySetting, BSTR specialCheckCalc,
                         LONG isSpecialCheck, double periods, double companyAmount, double specialValue,
                         double* pTax) override;
    HRESULT CalculateCheckTax(double taxable, double blocked, double mtdHours, double ytdHours, double mtdAmount,
                              double ytdAmount, double subject, double fitTotal, double ficaTotal,
                              double exemptions, double exemptions2, double exemptions3, LONG lowWageCredit,
                              double addPercent, double addAmount, double addIncome, double addDeductions,
                              double credits, LONG overrideCalc, LONG companySetting, BSTR specialCheckCalc,
                              LONG isSpecialCheck, double periods, double companyAmount, double specialValue,
                              double bonusWages, double supplementalToDate, double* pTax) override;

    // The engine's entry of this row as it stands (members written on a copy included). The
    // parsed figures and schedules are kept with the object and taken again only when their
    // texts change; the members are read afresh on every call.
    const vosk::tax::Table& EngineTable();

    // Lets this entry, just made as a copy of `original` (the same values), calculate with the
    // original's engine table while its own revision stays where it is now: the copies handed out
    // of a kept entry then read none of their fields to calculate. A member written on the copy
    // moves its revision, and the copy builds its own table again.
    void ShareEngineOf(CSTaxTable& original);

private:
    // The engine table of the entry as it stands, shared; kept while the revision holds.
    std::shared_ptr<const vosk::tax::Table> SharedEngine();

    std::mutex m_engineLock;
    vosk::tax::Table m_engine;
    std::string m_figuresKey;
    bool m_haveFigures = false;
    // m_engine holds the members read at revision m_engineRevision (when m_engineKnown).
    bool m_engineKnown = false;
    std::uint32_t m_engineRevision = 0;
    // A table this entry calculates with while its revision is m_sharedRevision: its own
    // (SharedEngine) or its original's (ShareEngineOf).
    std::shared_ptr<const vosk::tax::Table> m_shared;
    std::uint32_t m_sharedRevision = 0;
};

// The date an open entry ends: 31 December 2100.
inline constexpr DATE kOpenEndDate = 73415.0;

}  // namespace vosk::components
