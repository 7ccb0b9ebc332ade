// CECobraElectionSettingDetail: an item of a COBRA election (table "ECobraElectionSettingDetail"):
// one of the company's earning, deduction or tax codes, named by the pair `det` ("E", "D", "T")
// and `detCode`, with the dependents covered under it as its child list.
//
// The pair is also the one virtual field "detAndCode" (det followed by detCode), which the
// by-name field operations answer in any letter case; it is no column.
#pragma once

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CECobraElectionSettingDetail
    : public KVT_ENTITY_BASE(CECobraElectionSettingDetail, ECobraElectionSettingDetail) {
public:
    KVT_ENTITY_CLASS(CECobraElectionSettingDetail, IKVTECobraElectionSettingDetail,
                     IDR_ECobraElectionSettingDetail)

    CECobraElectionSettingDetail();
    ~CECobraElectionSettingDetail() override;

    HRESULT get_detAndCode(BSTR* pVal) override;
    HRESULT put_detAndCode(BSTR newVal) override;
    // The dependents covered under this item (rows whose cobraElectionID is its identity), loaded
    // on first use and kept until KillChildCollections.
    HRESULT get_CoveredDependents(IKVTCollection** pVal) override;

    // A new item ends 12/31/2100 and is "Eligible".
    HRESULT ImplApplyDefaults() override;
    // Refuses a blank code, and a code that the company's list of its kind lacks ("E" earning,
    // "D" deduction unless it begins with "PPD", "T" tax; another kind is not checked). Each
    // refusal appends its text and a line feed to LastError and "detCode," to LastErrorExtended.
    HRESULT ImplCanSaveChanges(int* pVal) override;
    HRESULT KillChildCollections() override;

    HRESULT ImplGetFieldV(const char* name, VARIANT* pvar) override;
    // A text of two characters or more splits into det (the first) and detCode (the rest); a
    // shorter one empties both; a value that is not text is refused with E_FAIL.
    HRESULT ImplPutFieldV(const char* name, VARIANT newVal) override;
    HRESULT ImplGetFieldType(BSTR bstrFieldName, LONG* pFieldType) override;
    HRESULT ImplGetFieldPrecision(BSTR bstrFieldName, double* pPrecision) override;
    HRESULT ImplGetIsDirtyField(BSTR bstrField, int* pVal) override;

private:
    IKVTEntity* GetCompany();

    vosk::paysetup::RecordLink m_company;
    IKVTCollection* m_coveredDependents = nullptr;
};
