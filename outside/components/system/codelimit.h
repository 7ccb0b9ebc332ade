// The yearly limit of a deduction type over a span of dates (SCodeLimit), read by the paycheck's
// deduction stages through the system's CodeLimits collection.
#pragma once

#include <string>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"

namespace vosk::components {

class CSCodeLimit : public CRecordEntity<CSCodeLimit, IKVTSCodeLimit>,
                    public CComCoClass<CSCodeLimit, &CLSID_SCodeLimit> {
public:
    VOSK_RECORD_CLASS(CSCodeLimit, IKVTSCodeLimit, "VoskSystem.SCodeLimit", 112)
    VOSK_RECORD_TEXT(dedType, "dedType")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
    VOSK_RECORD_DOUBLE(baseLimit, "baseLimit")
    VOSK_RECORD_DOUBLE(compensationLimit, "compensationLimit")
    VOSK_RECORD_DOUBLE(firstAge, "firstAge")
    VOSK_RECORD_DOUBLE(firstAgeLimit, "firstAgeLimit")
    VOSK_RECORD_DOUBLE(secondBandLowerAge, "secondBandLowerAge")
    VOSK_RECORD_DOUBLE(secondBandUpperAge, "secondBandUpperAge")
    VOSK_RECORD_DOUBLE(secondBandLimit, "secondBandLimit")
    VOSK_RECORD_DOUBLE(limitAboveSecondBand, "limitAboveSecondBand")
    VOSK_RECORD_TEXT(sharedTypes, "sharedTypes")
    VOSK_RECORD_TEXT(source, "source")
};

// A dated variable (SVariable): a minimum wage or another figure a paycheck script reads by name
// and code through the system's Variables collection.
class CSVariable : public CRecordEntity<CSVariable, IKVTSVariable>,
                   public CComCoClass<CSVariable, &CLSID_SVariable> {
public:
    VOSK_RECORD_CLASS(CSVariable, IKVTSVariable, "VoskSystem.SVariable", 122)
    VOSK_RECORD_TEXT(name, "name")
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
    VOSK_RECORD_DOUBLE(numberValue, "numberValue")
    VOSK_RECORD_LONG(longValue, "longValue")
    VOSK_RECORD_DATE(dateValue, "dateValue")
    VOSK_RECORD_TEXT(textValue, "textValue")
    VOSK_RECORD_TEXT(source, "source")
};

// A taxable-benefit record (STaxableBenefit): the age bands of a code type's limit, read by the
// paycheck script's code-limit lookups.
class CSTaxableBenefit : public CRecordEntity<CSTaxableBenefit, IKVTSTaxableBenefit>,
                         public CComCoClass<CSTaxableBenefit, &CLSID_STaxableBenefit> {
public:
    static constexpr LONG kBands = 15;

    VOSK_RECORD_CLASS(CSTaxableBenefit, IKVTSTaxableBenefit, "VoskSystem.STaxableBenefit", 123)
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(limitKey, "limitKey")
    VOSK_RECORD_DOUBLE(Limit, "value1")
    VOSK_RECORD_DOUBLE(CatchUpAge, "value3")
    VOSK_RECORD_DOUBLE(CatchUpLimit, "value4")
    VOSK_RECORD_TEXT(source, "source")
    HRESULT get_BandMaxAge(LONG nBand, double* pVal) override { return Band("maxAge", nBand, pVal); }
    HRESULT get_BandValue(LONG nBand, double* pVal) override { return Band("value", nBand, pVal); }

private:
    HRESULT Band(const char* column, LONG nBand, double* pVal) {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        if (nBand < 1 || nBand > kBands) return E_INVALIDARG;
        std::string name = std::string(column) + std::to_string(nBand);
        return this->GetFieldDouble(name.c_str(), pVal);
    }
};

}  // namespace vosk::components
