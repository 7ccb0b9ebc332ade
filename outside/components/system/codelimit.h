// The yearly limit of a deduction type over a span of dates (SCodeLimit), read by the paycheck's
// deduction stages through the system's CodeLimits collection.
#pragma once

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

}  // namespace vosk::components
