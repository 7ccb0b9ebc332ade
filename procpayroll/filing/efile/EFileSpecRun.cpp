// The e-file step's specification: the probe that asks what data it wants, and the run of its
// steps over the collected companies and employees.
//
// The run is a new "VoskSystem.SpecEngine" with the specification "EFILE" of the schedule's task
// code and the objects "HQtrData" ("VoskHelp.HQtrData" with the system, period end, schedule,
// progress and the group's company), "TaxPrepInfo", "TaxSched" and "Company". Its steps,
// SetupFileHeader to FileFooter, run in company mode (one group per EIN, by EIN) or in
// wage-listing mode (one group per run of records of an EIN, sorted by EIN then SSN,
// "SetWageDetail" before each record's step). Every step's context is the job's property text
// (company mode's SetupFileHeader: empty).
#include <vector>

#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "procpayroll/filing/efile/EFile.h"

using vosk::procpayroll::Call;
using vosk::procpayroll::Object;
using vosk::procpayroll::ProcessorFrame;
using vosk::procpayroll::Put;
using vosk::procpayroll::Text;
using vosk::procpayroll::Use;
using vosk::procpayroll::Var;

namespace {

_variant_t Dispatch(IDispatch* object) { return _variant_t(object); }

CString EinOf(IQWageDetail* record) {
    kvt_bstr_t ein;
    HRESULT hr = record->get_ein(ein.GetAddress());
    if (FAILED(hr)) _com_issue_error(hr);
    return ein;
}

// Runs one step of the specification with the context text; its answer must be a number.
void Step(IDispatch* engine, const char* name, const CString& context) {
    _variant_t result = Call(engine, "RunStep", {Var(name), Var(context)});
    result.ChangeType(VT_I4);
}

}  // namespace

IDispatchPtr CEFile::StartEngine(IDispatch* taxSched, bool readHelper) {
    ProcessorFrame& frame = *m_frame;
    IDispatchPtr engine;
    try {
        engine = Create("VoskSystem.SpecEngine");
        if (!engine) {
            frame.Error("Unable to create a Spec Engine object!");
            return nullptr;
        }
        auto lastError = [&] {
            try {
                return Text(engine, "LastError");
            } catch (const _com_error& e) {
                return GetErrorStringFromException(e);
            }
        };
        try {
            Call(engine, "Reset");
        } catch (const _com_error&) {
            frame.Error("Initialization of SpecEngine failed! Scripts cannot be run.");
            frame.Error(lastError());
            return nullptr;
        }
        try {
            Call(engine, "Init", {Dispatch(m_system), Dispatch(frame.Progress()), _variant_t(LONG(3))});
        } catch (const _com_error&) {
            frame.Error("Initialization of SpecEngine failed! Cannot generate detail record!");
            frame.Error(lastError());
            return nullptr;
        }
        if (readHelper) Object(engine, "specHelper");
        CString name;
        try {
            if (!taxSched) _com_issue_error(E_POINTER);
            name = Text(taxSched, "TaskCode");
            Call(engine, "LoadSpec", {Var("EFILE"), Var(name), _variant_t(m_periodEnd.m_dt, VT_DATE)});
            frame.Info("Successfully loaded specification: " + name);
        } catch (const _com_error&) {
            CString line;
            line.Format("Cannot find specification for E-File job '%s'.", name.GetString());
            frame.Error(line);
            frame.Error(lastError());
            return nullptr;
        }
    } catch (const _com_error&) {
        frame.Error("Unable to load spec to create E-File report!");
        return nullptr;
    }
    return engine;
}

void CEFile::ProbeSpec() {
    ProcessorFrame& frame = *m_frame;
    IDispatchPtr schedule = Schedule(m_periodEnd);
    IDispatchPtr engine = StartEngine(schedule, false);
    if (!engine) return;
    m_wageListing = false;
    try {
        _variant_t answer = Call(engine, "RunFunction", {Var("IsWageListing")});
        m_wageListing = answer.vt == VT_BOOL && answer.boolVal == VARIANT_TRUE;
        frame.Info(m_wageListing ? "Wage Listing data will be availble to this specification."
                                 : "Wage Listing data will NOT be available for this specification.");
    } catch (const _com_error&) {
        frame.Info("Wage Listing data will NOT be available for this specification (by default).");
    }
    m_overrideTaxCode.Empty();
    try {
        _variant_t answer = Call(engine, "RunFunction", {Var("OverrideTaxCode")});
        if (answer.vt == VT_BSTR)
            m_overrideTaxCode = kvt_bstr_t(answer.bstrVal, true);
        else if (answer.vt != VT_EMPTY && answer.vt != VT_NULL)
            frame.Warning("The specification's OverrideTaxCode answered a value that is not a text; it is not used.");
    } catch (const _com_error&) {
    }
    if (!m_overrideTaxCode.IsEmpty())
        frame.Info("The tax code " + m_overrideTaxCode + " will be used for data selection.");
}

bool CEFile::RunSpec(IDispatch* taxSched) {
    ProcessorFrame& frame = *m_frame;
    frame.Info("Processing EFile Report...");
    IDispatchPtr quarter = Create("VoskHelp.HQtrData");
    if (!quarter) _com_issue_error(E_POINTER);
    Put(quarter, "system", Dispatch(m_system));
    Put(quarter, "periodEnd", _variant_t(m_periodEnd.m_dt, VT_DATE));
    Put(quarter, "taxSched", Dispatch(taxSched));
    Put(quarter, "progress", Dispatch(frame.Progress()));
    IDispatchPtr engine = StartEngine(taxSched, true);
    if (!engine) return false;
    Call(engine, "AddObject", {Var("HQtrData"), Dispatch(quarter), _variant_t(LONG(2))});
    Call(engine, "AddObject", {Var("TaxPrepInfo"), Dispatch(m_preparer), _variant_t(LONG(2))});
    Call(engine, "AddObject", {Var("TaxSched"), Dispatch(taxSched), _variant_t(LONG(2))});
    if (m_wageListing)
        RunWageListingMode(engine, quarter);
    else
        RunCompanyMode(engine, quarter);
    return m_output->Write(Object(engine, "specHelper"), Object(engine, "spec"));
}

void CEFile::RunCompanyMode(IDispatch* engine, IDispatch* quarter) {
    ProcessorFrame& frame = *m_frame;
    // One group per EIN, in the EIN map's order (by EIN) in both passes.
    auto pass = [&](const char* header, const char* footer, LONG flags, const char* label) {
        bool first = true;
        for (const auto& [ein, code] : m_einMap) {
            if (!first) {
                frame.Info(CString("Executing ") + footer);
                Step(engine, footer, m_jobProperties);
            }
            first = false;
            IDispatchPtr company =
                Object(m_system, "GetEntity", {Var("VoskCompany.Company"), Var(code), _variant_t(LONG(0))});
            Call(engine, "AddObject", {Var("Company"), Dispatch(company), _variant_t(flags)});
            Put(quarter, "company", Dispatch(company));
            frame.Info("Company " + code + " is being processed - " + label + ".");
            Step(engine, header, m_jobProperties);
        }
        frame.Info(CString("Executing ") + footer);
        Step(engine, footer, m_jobProperties);
    };
    frame.Info("Executing SetupFileHeader");
    Step(engine, "SetupFileHeader", CString());
    pass("SetupCompanyHeader", "SetupCompanyFooter", 10, "SetupCompanyHeader");
    frame.Info("Executing SetupFileFooter");
    Step(engine, "SetupFileFooter", m_jobProperties);
    frame.Info("Executing FileHeader");
    Step(engine, "FileHeader", m_jobProperties);
    pass("CompanyHeader", "CompanyFooter", 2, "CompanyHeader");
    frame.Info("Executing FileFooter");
    Step(engine, "FileFooter", m_jobProperties);
}

void CEFile::RunWageListingMode(IDispatch* engine, IDispatch* quarter) {
    ProcessorFrame& frame = *m_frame;
    CString previousEin, code;
    IDispatchPtr company;
    // A new EIN opens a group: the footer of the one before, then the header with its company (a
    // record whose EIN names no company keeps the company before it).
    auto changes = [&](IQWageDetail* record, const char* header, const char* footer, const char* label) {
        const CString ein = EinOf(record);
        if (ein == previousEin) return;
        if (!previousEin.IsEmpty()) {
            frame.Info(CString("Executing ") + footer);
            Step(engine, footer, m_jobProperties);
        }
        previousEin = ein;
        auto found = m_einMap.find(ein);
        if (found != m_einMap.end()) {
            code = found->second;
            company = Object(m_system, "GetEntity", {Var("VoskCompany.Company"), Var(code), _variant_t(LONG(0))});
            Call(engine, "AddObject", {Var("Company"), Dispatch(company), _variant_t(LONG(2))});
        }
        Put(quarter, "company", Dispatch(company));
        frame.Info("Company " + code + " is being processed - " + label + ".");
        Step(engine, header, m_jobProperties);
    };
    auto hand = [&](IQWageDetail* record) {
        Call(engine, "RunProcedure", {Var("SetWageDetail"), Dispatch(record)});
    };
    frame.Info("Executing SetupFileHeader");
    Step(engine, "SetupFileHeader", m_jobProperties);
    for (size_t i = 0; i < m_details.Size(); ++i) {
        CComPtr<IQWageDetail> record = WageRecord(i);
        hand(record);
        changes(record, "SetupCompanyHeader", "SetupCompanyFooter", "WL SetupCompanyHeader");
        frame.Info("Executing SetupDetail");
        Step(engine, "SetupDetail", m_jobProperties);
    }
    frame.Info("Executing SetupCompanyFooter");
    Step(engine, "SetupCompanyFooter", m_jobProperties);
    frame.Info("Setting up File Footer");
    Step(engine, "SetupFileFooter", m_jobProperties);
    previousEin.Empty();
    frame.Info("Executing FileHeader");
    Step(engine, "FileHeader", m_jobProperties);
    for (size_t i = 0; i < m_details.Size(); ++i) {
        CComPtr<IQWageDetail> record = WageRecord(i);
        hand(record);
        changes(record, "CompanyHeader", "CompanyFooter", "WL CompanyHeader");
        frame.Info("Pre Detail");
        Step(engine, "Detail", m_jobProperties);
        frame.Info("Post Detail");
    }
    frame.Info("Executing WL CompanyFooter");
    Step(engine, "CompanyFooter", m_jobProperties);
    frame.Info("Executing WL FileFooter");
    Step(engine, "FileFooter", m_jobProperties);
}
