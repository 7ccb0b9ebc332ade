// What a payroll run reads of the installation (db/schema/220): the service catalogue (a service,
// its levels, the jobs of a level in their order), the hook points of job classes, and the
// programs the installation offers to the companies' processing objects.
#pragma once

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"

namespace vosk::components {

class CSServiceJob : public CRecordEntity<CSServiceJob, IKVTSServiceJob>,
                     public CComCoClass<CSServiceJob, &CLSID_SServiceJob> {
public:
    VOSK_RECORD_CLASS(CSServiceJob, IKVTSServiceJob, "VoskSystem.SServiceJob", 142)
    VOSK_RECORD_LONG(sequence, "sequence")
    VOSK_RECORD_TEXT(jobClass, "jobClass")
    VOSK_RECORD_TEXT(properties, "properties")
};

class CSServiceLevel : public CRecordEntity<CSServiceLevel, IKVTSServiceLevel>,
                       public CComCoClass<CSServiceLevel, &CLSID_SServiceLevel> {
public:
    VOSK_RECORD_CLASS(CSServiceLevel, IKVTSServiceLevel, "VoskSystem.SServiceLevel", 141)
    VOSK_RECORD_TEXT(serviceLevel, "serviceLevel")
    HRESULT get_JobDefinitions(IKVTCollection** pVal) override {
        return LoadRecords<CSServiceJob>(
            this, "serviceCode = " + SqlText(Text("serviceCode")) + " AND serviceLevel = " + SqlText(Text("serviceLevel")),
            pVal, "ORDER BY position");
    }
};

class CSServiceCatalog : public CRecordEntity<CSServiceCatalog, IKVTSServiceCatalog>,
                         public CComCoClass<CSServiceCatalog, &CLSID_SServiceCatalog> {
public:
    VOSK_RECORD_CLASS(CSServiceCatalog, IKVTSServiceCatalog, "VoskSystem.SServiceCatalog", 140)
    VOSK_RECORD_TEXT(serviceCode, "serviceCode")
    HRESULT get_Levels(IKVTCollection** pVal) override {
        return LoadRecords<CSServiceLevel>(this, "serviceCode = " + SqlText(Text("serviceCode")), pVal);
    }
};

class CSPayrollHook : public CRecordEntity<CSPayrollHook, IKVTSPayrollHook>,
                      public CComCoClass<CSPayrollHook, &CLSID_SPayrollHook> {
public:
    VOSK_RECORD_CLASS(CSPayrollHook, IKVTSPayrollHook, "VoskSystem.SPayrollHook", 143)
    VOSK_RECORD_TEXT(jobClass, "jobClass")
    VOSK_RECORD_TEXT(payrollHookId, "payrollHookId")
    VOSK_RECORD_TEXT(payrollHookCode, "payrollHookCode")
};

class CSProcessingObject : public CRecordEntity<CSProcessingObject, IKVTSProcessingObject>,
                           public CComCoClass<CSProcessingObject, &CLSID_SProcessingObject> {
public:
    VOSK_RECORD_CLASS(CSProcessingObject, IKVTSProcessingObject, "VoskSystem.SProcessingObject", 144)
    VOSK_RECORD_TEXT(program, "program")
    VOSK_RECORD_TEXT(arguments, "arguments")
    VOSK_RECORD_TEXT(extraProperties, "extraProperties")
};

}  // namespace vosk::components
