// The filing-specification engine ("VoskSystem.SpecEngine"): loads a specification (an SSpec row
// holding a VBScript program) and runs its functions and steps in the VBScript engine, with the
// objects the caller hands it and a report holder (specHelper) the program fills.
//
// The program sees, besides what AddObject gives it: "specHelper" (the report holder), and the
// "System" and "Progress" objects Init was given. A step (RunStep) is a procedure of the step's
// name that takes the step's context text as its one argument; a program without it has nothing
// to do at that step. RunFunction calls a function without arguments, RunProcedure a procedure
// with one; both fail when the program has no such procedure.
//
// Every failure sets LastError (and the thread's error information) to its text: a missing
// specification names category, name and date; a script error names the procedure, the error
// and its line.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"

namespace vosk::components {

inline constexpr UINT IDR_SSPEC = 194;
inline constexpr UINT IDR_SPECENGINE = 195;
inline constexpr UINT IDR_SSPECBYNAME = 412;

// The members of a filing specification's record (SSpec, db/schema/400).
template <class T>
class CSpecRecord : public CRecordEntity<T, IKVTSSpec> {
public:
    VOSK_RECORD_TEXT(specId, "specId")
    VOSK_RECORD_TEXT(name, "name")
    VOSK_RECORD_TEXT(category, "category")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
    VOSK_RECORD_TEXT(Label, "Label")
    VOSK_RECORD_LONG(batchSize, "batchSize")
    VOSK_RECORD_LONG(fileSize, "fileSize")
    VOSK_RECORD_TEXT(batchArchive, "batchArchive")
    VOSK_RECORD_TEXT(reportArchive, "reportArchive")
    VOSK_RECORD_TEXT(script, "script")

    // The data source a record made without a parent loads from.
    void SetDsn(const std::string& dsn) { this->m_strDSN = dsn.c_str(); }
};

// A filing specification, keyed by its identifier.
class CSSpec : public CSpecRecord<CSSpec>, public CComCoClass<CSSpec, &CLSID_SSpec> {
public:
    VOSK_RECORD_CLASS(CSSpec, IKVTSSpec, "VoskSystem.SSpec", IDR_SSPEC)
};

// The same record keyed by its name: the lists the system's specs hands out, which are searched
// by the specification's name (ItemByKey).
class CSSpecByName : public CSpecRecord<CSSpecByName>, public CComCoClass<CSSpecByName, &CLSID_SSpecByName> {
public:
    VOSK_RECORD_CLASS(CSSpecByName, IKVTSSpec, "VoskSystem.SSpecByName", IDR_SSPECBYNAME)
};

// What a run produced (IKVTSpecHelper). Keys compare exactly; reportKeys lists every key given
// data, a file name or a batch key, in the order each was first given one.
class CSpecHelper : public CComObjectRootEx<CComMultiThreadModel>,
                    public IDispatchImpl<IKVTSpecHelper, &IID_IKVTSpecHelper, nullptr, 1, 0, CComponentTypeInfoHolder>,
                    public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CSpecHelper)
    COM_INTERFACE_ENTRY(IKVTSpecHelper)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    HRESULT SetReportData(BSTR key, BSTR text) override;
    HRESULT AppendReportData(BSTR key, BSTR text) override;
    HRESULT get_ReportData(BSTR key, BSTR* pVal) override;
    HRESULT SetReportFileName(BSTR key, BSTR fileName) override;
    HRESULT get_ReportFileName(BSTR key, BSTR* pVal) override;
    HRESULT SetBatchKey(BSTR key, BSTR batchKey) override;
    HRESULT get_BatchKey(BSTR key, BSTR* pVal) override;
    HRESULT get_reportKeys(BSTR* pVal) override;
    HRESULT AddRelatedFile(BSTR report, BSTR directory, BSTR fileName, BSTR content) override;
    HRESULT get_relatedFileCount(LONG* pVal) override;
    HRESULT get_RelatedFileReport(LONG index, BSTR* pVal) override;
    HRESULT get_RelatedFileDirectory(LONG index, BSTR* pVal) override;
    HRESULT get_RelatedFileName(LONG index, BSTR* pVal) override;
    HRESULT get_RelatedFileContent(LONG index, BSTR* pVal) override;
    HRESULT Clear() override;

private:
    struct Report {
        std::u16string data, fileName, batchKey;
    };
    struct RelatedFile {
        std::u16string report, directory, name, content;
    };
    Report& Touch(BSTR key);
    const Report* Find(BSTR key) const;
    HRESULT Related(LONG index, std::u16string RelatedFile::*part, BSTR* pVal);

    std::mutex m_lock;
    std::map<std::u16string, Report> m_reports;
    std::vector<std::u16string> m_order;  // keys, as first given
    std::vector<RelatedFile> m_related;
};

class SpecScript;

class CSpecEngine : public CComObjectRootEx<CComMultiThreadModel>,
                    public IDispatchImpl<IKVTSpecEngine, &IID_IKVTSpecEngine, nullptr, 1, 0, CComponentTypeInfoHolder>,
                    public ISupportErrorInfo,
                    public CComCoClass<CSpecEngine, &CLSID_SpecEngine> {
public:
    CSpecEngine();
    ~CSpecEngine();

    DECLARE_REGISTRY_RESOURCEID(IDR_SPECENGINE)
    BEGIN_COM_MAP(CSpecEngine)
    COM_INTERFACE_ENTRY(IKVTSpecEngine)
    COM_INTERFACE_ENTRY(IKVTScriptHost)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    // Forgets the loaded specification, the objects handed to it, what it produced and the last
    // error; Init's system and progress stay.
    HRESULT Reset() override;
    // Hands `object` to the program as `name`. A name given again is the new object from then on
    // (with the new flags); a null object takes it away. Flags: 2, the object is reached by its
    // name; 8, its members are the program's names too.
    HRESULT AddObject(BSTR name, IDispatch* object, LONG flags) override;
    HRESULT RunFunction(BSTR name, VARIANT* pResult) override;
    HRESULT RunProcedure(BSTR name, VARIANT argument) override;
    // The system (its DSN names the database the specifications are read from; without one, the
    // installation's) and the progress object; the mode is the caller's and is not read.
    HRESULT Init(IDispatch* system, IDispatch* progress, LONG mode) override;
    // The specification of `category` and `name` in force on `date` (the latest start on or before
    // it), its program started. Fails when there is none or its program does not compile or run.
    HRESULT LoadSpec(BSTR category, BSTR name, DATE date) override;
    HRESULT get_LastError(BSTR* pVal) override;
    HRESULT get_specHelper(IKVTSpecHelper** pVal) override;
    // The loaded specification's record; E_UNEXPECTED before LoadSpec.
    HRESULT get_spec(IKVTSSpec** pVal) override;
    HRESULT RunStep(BSTR step, BSTR context, VARIANT* pResult) override;

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
    // Calls the program's procedure `name` with `args` (in order); S_FALSE when it has none.
    HRESULT Invoke(BSTR name, std::vector<VARIANT>& args, VARIANT* pResult);
    std::string Dsn();

    std::recursive_mutex m_lock;
    IDispatch* m_system = nullptr;    // counted
    IDispatch* m_progress = nullptr;  // counted
    CComObject<CSpecHelper>* m_helper = nullptr;  // counted
    IKVTSSpec* m_spec = nullptr;      // counted
    std::unique_ptr<SpecScript> m_script;
    std::string m_lastError;
    IUnknown* m_pUnkMarshaler = nullptr;
};

}  // namespace vosk::components
